/*
 * Converts bytes to Base64 text and back inside one object that owns a raw-byte buffer and a text
 * buffer. Either direction first stores its input in the buffer of that side, sizes the other,
 * then works through groups: three bytes become four characters, four characters go back to bytes.
 * A new call clears what the previous one left. The reverse table is shared by all objects and
 * filled before the first decode; encoding reads the alphabet directly.
 */
#include "client/support/Base64.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kFill = '=';
constexpr unsigned char kBad = 254;
constexpr unsigned char kFillCode = 255;
constexpr unsigned long kChunk = 4096;
}  // namespace

unsigned char CBase64::m_DecodeTable[256];
bool CBase64::m_Init = false;

CBase64::~CBase64() {
  std::free(decoded_);
  std::free(encoded_);
}

// The once flag lets several threads decode at the same time in separate objects without seeing a
// half-filled table.
void CBase64::BuildTable() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::memset(m_DecodeTable, kBad, sizeof m_DecodeTable);
    m_DecodeTable[static_cast<unsigned char>(kFill)] = kFillCode;
    m_DecodeTable[static_cast<unsigned char>(kFill) | 0x80] = kFillCode;
    for (unsigned i = 0; i < 64; ++i) {
      unsigned char c = static_cast<unsigned char>(kAlphabet[i]);
      m_DecodeTable[c] = static_cast<unsigned char>(i);
      // The top bit of a character is ignored: 65 ('A') and 193 both give 0.
      m_DecodeTable[c | 0x80] = static_cast<unsigned char>(i);
    }
    m_Init = true;
  });
}

// Buffers only grow, to the next multiple of 4096 above the request; a new buffer starts zeroed and empty.
void CBase64::Grow(unsigned char*& buffer, unsigned long& capacity, unsigned long& used, unsigned long size) {
  // Strictly greater, so at least one zero byte remains past the requested size and ends the text
  // as a C string.
  if (buffer && capacity > size) {
    std::memset(buffer, 0, capacity);
    used = 0;
    return;
  }
  // A request of 4095 gets 4096 bytes, one of 4096 gets 8192.
  unsigned long wanted = (size / kChunk + 1) * kChunk;
  std::free(buffer);
  buffer = static_cast<unsigned char*>(std::calloc(wanted, 1));
  // A failed allocation leaves null and capacity 0; callers test the pointer before writing.
  capacity = buffer ? wanted : 0;
  used = 0;
}

void CBase64::AllocEncode(unsigned long size) { Grow(encoded_, encodedCapacity_, encodedUsed_, size); }
void CBase64::AllocDecode(unsigned long size) { Grow(decoded_, decodedCapacity_, decodedUsed_, size); }

void CBase64::SetDecodeBuffer(const unsigned char* data, unsigned long length) {
  AllocDecode(length);
  if (!decoded_) return;
  std::memcpy(decoded_, data, length);
  decodedUsed_ = length;
}

void CBase64::SetEncodeBuffer(const unsigned char* data, unsigned long length) {
  AllocEncode(length);
  if (!encoded_) return;
  encodedUsed_ = 0;
  for (unsigned long i = 0; i < length; ++i)
    if (!_IsBadMimeChar(data[i])) encoded_[encodedUsed_++] = data[i];
}

// Bytes 7 to 13 (bell to carriage return) and the space are dropped before grouping, so a line
// break does not shift the groups of four.
bool CBase64::_IsBadMimeChar(unsigned char c) { return (c >= 7 && c <= 13) || c == ' '; }

// Splits 24 bits into four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5, 46, which is
// "TWFu".
void CBase64::_EncodeRaw(unsigned char* out, const unsigned char* in) {
  out[0] = static_cast<unsigned char>(kAlphabet[in[0] >> 2]);
  out[1] = static_cast<unsigned char>(kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)]);
  out[2] = static_cast<unsigned char>(kAlphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)]);
  out[3] = static_cast<unsigned char>(kAlphabet[in[2] & 0x3F]);
}

void CBase64::_EncodeToBuffer(const unsigned char* group, unsigned count, unsigned char* out) {
  unsigned char bytes[3] = {};
  std::memcpy(bytes, group, count);
  _EncodeRaw(out, bytes);
  // A group of count bytes fills count + 1 characters; the rest is fill, so "M" alone becomes
  // "TQ==".
  for (unsigned i = count + 1; i < 4; ++i) out[i] = kFill;
}

void CBase64::_DecodeRaw(unsigned char* out, const unsigned char* in) {
  unsigned char v[4];
  // Fill contributes zero bits.
  for (int i = 0; i < 4; ++i) v[i] = in[i] == kFillCode ? 0 : (in[i] & 0x3F);
  out[0] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
  out[1] = static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2));
  out[2] = static_cast<unsigned char>((v[2] << 6) | v[3]);
}

unsigned CBase64::_DecodeToBuffer(const unsigned char* group, unsigned count, unsigned char* out) {
  unsigned char codes[4] = {kFillCode, kFillCode, kFillCode, kFillCode};
  for (unsigned i = 0; i < count; ++i) codes[i] = m_DecodeTable[group[i]];
  unsigned char bytes[3];
  _DecodeRaw(bytes, codes);
  unsigned produced = count == 4 ? 3 : count;
  std::memcpy(out, bytes, produced > 3 ? 3 : produced);
  return produced > 3 ? 3 : produced;
}

void CBase64::Encode(const char* text) {
  Encode(reinterpret_cast<const unsigned char*>(text ? text : ""), text ? std::strlen(text) : 0);
}

void CBase64::Encode(const unsigned char* data, unsigned long length) {
  // Keeps the input, so DecodedMessage returns it after an encode. The data must not point into
  // this object's own buffers, which are cleared or freed first.
  SetDecodeBuffer(data, length);
  // Room for four characters per started group of three: one byte needs 4 and reserves 6.
  AllocEncode(length * 2 + 4);
  if (!encoded_ || !decoded_) return;
  for (unsigned long i = 0; i < length; i += 3) {
    unsigned count = length - i >= 3 ? 3 : static_cast<unsigned>(length - i);
    _EncodeToBuffer(data + i, count, encoded_ + encodedUsed_);
    encodedUsed_ += 4;
  }
}

void CBase64::Decode(const char* text) {
  Decode(reinterpret_cast<const unsigned char*>(text ? text : ""), text ? std::strlen(text) : 0);
}

void CBase64::Decode(const unsigned char* data, unsigned long length) {
  BuildTable();
  SetEncodeBuffer(data, length);
  // A group never yields more bytes than it has characters, so the input length is enough room.
  AllocDecode(length);
  if (!encoded_ || !decoded_) return;
  for (unsigned long i = 0; i < encodedUsed_; i += 4) {
    unsigned count = encodedUsed_ - i >= 4 ? 4 : static_cast<unsigned>(encodedUsed_ - i);
    decodedUsed_ += _DecodeToBuffer(encoded_ + i, count, decoded_ + decodedUsed_);
  }
}
