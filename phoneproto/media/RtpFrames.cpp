/*
 * Builds and edits RTP and RTCP packets inside growable byte buffers. A data frame computes its
 * header length from the header bits, so the payload moves when those change. A control frame
 * keeps a cursor, compoundOffset_, on one packet of the compound, and its accessors work on that
 * packet. The next packet's place follows from the current length field, so a packet needs its
 * final size before WriteNextCompound is called.
 */
#include "phoneproto/media/RtpFrames.h"

#include <cstring>

#include "platform/ptlib/ptrace.h"

RTP_DataFrame::RTP_DataFrame(int payloadSize)
    : PBYTEArray(size_t(kMinHeaderSize) + size_t(payloadSize > 0 ? payloadSize : 0)),
      payloadSize_(payloadSize > 0 ? payloadSize : 0) {
  (*this)[0] = 0x80;  // version 2, no padding, no extension, no contributing sources
}

int RTP_DataFrame::GetHeaderSize() const {
  // Two contributing sources give 12 + 8 = 20 bytes; an extension then has its length at byte 22,
  // and a length of 3 words adds 4 + 12, for 36 in all.
  int size = kMinHeaderSize + 4 * GetContribSrcCount();
  if (GetExtension()) size += 4 + 4 * int(Get16(size_t(size) + 2));
  return size;
}

void RTP_DataFrame::SetMarker(bool marker) {
  if (marker)
    (*this)[1] |= 0x80;
  else
    (*this)[1] &= 0x7f;
}

void RTP_DataFrame::SetPayloadType(unsigned type) {
  // A type of 128 or more would reach into the marker bit.
  if (!PAssert(type <= kMaxPayloadType, "Invalid parameter")) return;
  (*this)[1] = uint8_t(((*this)[1] & 0x80) | type);
}

bool RTP_DataFrame::SetPayloadSize(int size) {
  if (size < 0) size = 0;
  payloadSize_ = size;
  return SetMinSize(size_t(GetHeaderSize()) + size_t(size));
}

void RTP_DataFrame::Put16(size_t at, uint16_t v) {
  (*this)[at] = uint8_t(v >> 8);
  (*this)[at + 1] = uint8_t(v);
}

void RTP_DataFrame::Put32(size_t at, uint32_t v) {
  Put16(at, uint16_t(v >> 16));
  Put16(at + 2, uint16_t(v));
}

std::string PayloadTypeName(unsigned type) {
  static const char* const kNames[] = {
      "PCMU", "FS1016", "G721", "GSM", "G7231", "DVI4_8k", "DVI4_16k", "LPC", "PCMA", "G722", "L16_Stereo",
      "L16_Mono", "G723", "CN", "MPA", "G728", "DVI4_11k", "DVI4_22k", "G729", "KestrinCN", nullptr, nullptr,
      nullptr, nullptr, nullptr, "CelB", "JPEG", nullptr, nullptr, nullptr, nullptr, "H261", "MPV", "MP2T", "H263",
  };
  // A gap in the table and a number past its end both fall to the bracketed form: 20 gives
  // "[pt=20]", 96 gives "[pt=96]".
  if (type < sizeof(kNames) / sizeof(kNames[0]) && kNames[type]) return kNames[type];
  return "[pt=" + std::to_string(type) + "]";
}

RTP_ControlFrame::RTP_ControlFrame(int size) : PBYTEArray(size_t(size > 4 ? size : 4)) { (*this)[0] = 0x80; }

void RTP_ControlFrame::SetCount(unsigned count) {
  // The count has the low five bits of a byte whose upper three, version and padding, are kept.
  if (!PAssert(count < 32, "Invalid parameter")) return;
  (*this)[compoundOffset_] = uint8_t(((*this)[compoundOffset_] & 0xe0) | count);
}

int RTP_ControlFrame::GetPayloadSize() const {
  // The field counts 32-bit words behind the 4-byte header: 6 means 24 bytes.
  return 4 * (((*this)[compoundOffset_ + 2] << 8) | (*this)[compoundOffset_ + 3]);
}

bool RTP_ControlFrame::SetPayloadSize(int bytes) {
  // Rounded up to whole words, so asking for 7 bytes makes GetPayloadSize return 8.
  const int words = (bytes + 3) / 4;
  if (!PAssert(bytes >= 0 && words <= 0xffff, "Invalid parameter")) return false;
  compoundSize_ = compoundOffset_ + 4 + 4 * words;
  if (!SetMinSize(size_t(compoundSize_) + 1)) return false;
  (*this)[compoundOffset_ + 2] = uint8_t(words >> 8);
  (*this)[compoundOffset_ + 3] = uint8_t(words);
  return true;
}

bool RTP_ControlFrame::ReadNextCompound() {
  // The cursor moves even when the answer is false; after that it no longer stands on a complete
  // packet.
  compoundOffset_ += 4 + GetPayloadSize();
  const int size = int(GetSize());
  if (compoundOffset_ + 4 > size) return false;
  return compoundOffset_ + 4 + GetPayloadSize() <= size;
}

bool RTP_ControlFrame::WriteNextCompound() {
  // The cursor moves only after the buffer has grown, so a failure leaves the current packet
  // selected. compoundSize_ takes in the new packet at its first SetPayloadSize.
  const int next = compoundOffset_ + 4 + GetPayloadSize();
  if (!SetMinSize(size_t(next) + 4)) return false;
  compoundOffset_ = next;
  (*this)[next] = 0x80;
  (*this)[next + 1] = 0;
  (*this)[next + 2] = 0;
  (*this)[next + 3] = 0;
  return true;
}

RTP_ControlFrame::SourceDescription RTP_ControlFrame::AddSourceDescription(uint32_t src) {
  SetPayloadType(e_SourceDescription);
  const unsigned index = GetCount();
  SetCount(index + 1);
  const int offset = index > 0 ? GetPayloadSize() : 0;
  // The source takes four bytes and the end item with its padding four more: offset + 7 rounds up
  // to offset + 8.
  SetPayloadSize(offset + 7);
  const int chunkAt = compoundOffset_ + 4 + offset;
  uint8_t* chunk = GetPointer() + chunkAt;
  chunk[0] = uint8_t(src >> 24);
  chunk[1] = uint8_t(src >> 16);
  chunk[2] = uint8_t(src >> 8);
  chunk[3] = uint8_t(src);
  chunk[4] = e_END;
  return SourceDescription{chunkAt};
}

void RTP_ControlFrame::AddSourceDescriptionItem(SourceDescription chunk, unsigned type, const std::string& text) {
  const int length = int(text.size() > 255 ? 255 : text.size());  // the item's length is one byte
  const int payloadAt = compoundOffset_ + 4;
  const int payloadEnd = payloadAt + GetPayloadSize();
  const int chunkAt = chunk.offset;
  // Refuses a chunk outside the current packet, such as one kept from before WriteNextCompound.
  if (chunkAt < payloadAt || chunkAt + 4 >= payloadEnd || size_t(payloadEnd) > GetSize()) return;
  int item = chunkAt + 4;
  while (item + 2 <= payloadEnd && (*this)[item] != e_END) item += 2 + (*this)[item + 1];
  if (item >= payloadEnd) return;  // no end item: not a chunk this frame built
  // Only the last chunk grows: its padded end is the end of the payload.
  if (payloadAt + (item + 1 - payloadAt + 3) / 4 * 4 != payloadEnd) return;
  // The new item takes the end item's place; the end item and the padding come once, behind it.
  const int end = item + 2 + length;
  // For "abc" in an empty chunk at payload byte 0, the item starts at 4 and end is 9; 10 bytes
  // round up to 12, and bytes 9 to 11 are zeroed below.
  if (!SetPayloadSize(end + 1 - payloadAt)) return;
  // Fetched after the resize, which may have moved the buffer.
  uint8_t* const bytes = GetPointer();
  bytes[item] = uint8_t(type);
  bytes[item + 1] = uint8_t(length);
  std::memcpy(bytes + item + 2, text.data(), size_t(length));
  std::memset(bytes + end, e_END, size_t(payloadAt + GetPayloadSize() - end));
}
