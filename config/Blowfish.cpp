/*
 * Implements the Blowfish block cipher and a hexadecimal text form on top of it. The constructor
 * mixes the key into the subkeys and S-boxes, after which the object is only read. Encrypt and
 * Decrypt walk a buffer in 8-byte blocks and send each through the same rounds, differing only in
 * subkey order. The two hex functions check their input, convert between text and bytes, and build
 * a cipher object for each call.
 */
#include "config/Blowfish.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "config/BlowfishTables.h"
#include "platform/base/base.h"

namespace xku {
namespace {

constexpr size_t kMaxKeyBytes = 56;

// Lengths 8 and 16 pass, 0 and 12 throw. EachBlock calls this before it changes any byte.
void CheckBuffer(size_t length) {
  if (length == 0 || length % 8 != 0) throw std::invalid_argument("Incorrect buffer length");
}

uint32_t ReadBigEndian(const uint8_t* bytes) {
  // Widened before shifting, since a byte promoted to int could be shifted into the sign bit.
  // Bytes 12 34 56 78 (hex) give 0x12345678.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

void WriteBigEndian(uint32_t value, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

// Value of one digit as the password texts write them; -1 for anything else (lower case included).
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks common to both directions; reports and answers false when the conversion must give the empty text.
bool Acceptable(const char* operation, std::string_view key, const char* text, size_t limit) {
  const std::string prefix = std::string("XkuConfig::") + operation + " error: ";
  if (key.empty()) {
    platform::DebugOutput(prefix + "key empty");
    return false;
  }
  if (text == nullptr || *text == '\0') {
    platform::DebugOutput(prefix + "input empty");
    return false;
  }
  if (key.size() > kMaxKeyBytes) {
    platform::DebugOutput(prefix + "key length not in 0 to 56 bytes");
    return false;
  }
  // Has to follow the null test above, because strlen reads the text.
  if (std::strlen(text) > limit) {
    platform::DebugOutput(prefix + "input too long");
    return false;
  }
  return true;
}

}  // namespace

Blowfish::Blowfish(std::string_view key) {
  if (key.empty()) throw std::invalid_argument("Incorrect key length");
  if (key.size() > kMaxKeyBytes) key = key.substr(0, kMaxKeyBytes);
  std::memcpy(p_, kBlowfishInitialP, sizeof p_);
  std::memcpy(s_, kBlowfishInitialS, sizeof s_);
  size_t at = 0;
  for (uint32_t& word : p_) {
    uint32_t data = 0;
    for (int i = 0; i < 4; ++i) {
      // The key repeats without a gap across words: "abc" gives "abca", then "bcab". The cast
      // stops a char above 0x7F from being sign-extended over the bytes already gathered.
      data = (data << 8) | static_cast<uint8_t>(key[at]);
      at = (at + 1) % key.size();
    }
    word ^= data;
  }
  // Each result is enciphered again with the tables as replaced so far, and left and right carry
  // on from the subkeys into the S-boxes. The order is therefore part of the algorithm: 9 + 4 *
  // 128 = 521 encipherments.
  uint32_t left = 0, right = 0;
  for (size_t i = 0; i < 18; i += 2) {
    EncryptBlock(left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (size_t i = 0; i < 256; i += 2) {
      EncryptBlock(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

uint32_t Blowfish::F(uint32_t x) const {
  // Each byte of x picks from its own box: 0x12345678 uses entries 0x12, 0x34, 0x56 and 0x78. The
  // additions wrap modulo 2^32 as intended, so the mix of + and ^ must keep its grouping.
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

// The sixteen rounds; deciphering runs them with the subkeys in reverse order.
void Blowfish::Rounds(uint32_t& left, uint32_t& right, bool reverse) const {
  // In reverse, rounds 0 to 15 use subkeys 17 down to 2, and the final steps use 1 and 0.
  const auto subkey = [&](int i) { return p_[reverse ? 17 - i : i]; };
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; ++i) {
    l ^= subkey(i);
    r ^= F(l);
    std::swap(l, r);
  }
  // The loop also swaps after its last round; this takes that swap back before the two final
  // subkeys are applied.
  std::swap(l, r);
  right = r ^ subkey(16);
  left = l ^ subkey(17);
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const { Rounds(left, right, false); }
void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const { Rounds(left, right, true); }

// Runs one block routine over every 8-byte block, words read and written big-endian.
template <typename Block>
void EachBlock(uint8_t* data, size_t length, Block block) {
  CheckBuffer(length);
  for (size_t at = 0; at < length; at += 8) {
    uint32_t l = ReadBigEndian(data + at), r = ReadBigEndian(data + at + 4);
    // Nothing is carried from one block to the next.
    block(l, r);
    WriteBigEndian(l, data + at);
    WriteBigEndian(r, data + at + 4);
  }
}

void Blowfish::Encrypt(uint8_t* data, size_t length) const {
  EachBlock(data, length, [this](uint32_t& l, uint32_t& r) { EncryptBlock(l, r); });
}

void Blowfish::Decrypt(uint8_t* data, size_t length) const {
  EachBlock(data, length, [this](uint32_t& l, uint32_t& r) { DecryptBlock(l, r); });
}

std::string BlowFishHexEncrypt(std::string_view key, const char* text) {
  if (!Acceptable("BlowFishHexEncrypt", key, text, kMaxPlainForCipher)) return {};
  const size_t length = std::strlen(text);
  // At least one zero byte is always added, which decryption uses as the end mark: 5 characters
  // take 8 bytes, 8 take 16.
  std::vector<uint8_t> buffer(length + 8 - length % 8, 0);
  std::memcpy(buffer.data(), text, length);
  Blowfish(key).Encrypt(buffer.data(), buffer.size());
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(buffer.size() * 2);
  for (uint8_t byte : buffer) {
    // High half first and in upper case, the only letters DigitValue accepts: 0xAF becomes "AF".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string BlowFishHexDecrypt(std::string_view key, const char* hex) {
  if (!Acceptable("BlowFishHexDecrypt", key, hex, kMaxCipherDigits)) return {};
  // An odd last digit is ignored: 17 digits give 8 bytes.
  const size_t count = std::strlen(hex) / 2;
  std::vector<uint8_t> buffer(count, 0);
  for (size_t i = 0; i < count; ++i) {
    // "7F" gives 0x7F, "7x" gives 0x07 and "x7" gives 0.
    uint8_t byte = 0;
    for (size_t j = 0; j < 2; ++j) {
      const int value = DigitValue(hex[2 * i + j]);
      if (value < 0) break;  // a foreign character ends the pair with what was read so far
      byte = static_cast<uint8_t>(byte * 16 + value);
    }
    buffer[i] = byte;
  }
  // Throws when the byte count is no positive multiple of 8, as with 10 digits. A wrong key is not
  // detected: it just yields other bytes.
  Blowfish(key).Decrypt(buffer.data(), buffer.size());
  // Up to the first zero byte, never beyond the deciphered bytes.
  size_t end = 0;
  while (end < buffer.size() && buffer[end] != 0) ++end;
  return std::string(reinterpret_cast<const char*>(buffer.data()), end);
}

}  // namespace xku
