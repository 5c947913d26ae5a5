// RTP data packets and RTCP compound packets as byte buffers that know their wire layout (all fields
// big-endian), and the names under which payload types are traced.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ptlib/bytearray.h"

class RTP_DataFrame : public platform::PBYTEArray {
 public:
  static constexpr int kMinHeaderSize = 12;
  static constexpr int kReceiveSize = 2048;  // payload room of a frame that receives
  static constexpr unsigned kMaxPayloadType = 127;

  enum PayloadTypes {
    PCMU = 0, FS1016 = 1, G721 = 2, GSM = 3, G7231 = 4, DVI4_8k = 5, DVI4_16k = 6, LPC = 7, PCMA = 8, G722 = 9,
    L16_Stereo = 10, L16_Mono = 11, G723 = 12, CN = 13, MPA = 14, G728 = 15, DVI4_11k = 16, DVI4_22k = 17,
    G729 = 18, KestrinCN = 19, CelB = 25, JPEG = 26, H261 = 31, MPV = 32, MP2T = 33, H263 = 34,
  };

  explicit RTP_DataFrame(int payloadSize = kReceiveSize);
  const char* GetClass() const { return "RTP_DataFrame"; }

  unsigned GetVersion() const { return (*this)[0] >> 6; }
  bool GetPadding() const { return ((*this)[0] & 0x20) != 0; }
  bool GetExtension() const { return ((*this)[0] & 0x10) != 0; }
  int GetContribSrcCount() const { return (*this)[0] & 0x0f; }
  bool GetMarker() const { return ((*this)[1] & 0x80) != 0; }
  unsigned GetPayloadType() const { return (*this)[1] & 0x7f; }
  uint16_t GetSequenceNumber() const { return uint16_t(Get16(2)); }
  uint32_t GetTimestamp() const { return Get32(4); }
  uint32_t GetSyncSource() const { return Get32(8); }
  // Bytes in front of the payload; an extension whose length field lies beyond the buffer counts as empty.
  int GetHeaderSize() const;
  int GetPayloadSize() const { return payloadSize_; }
  uint8_t* GetPayloadPtr() { return GetPointer() + GetHeaderSize(); }

  void SetMarker(bool marker);
  void SetPayloadType(unsigned type);  // below 128; other values are refused with an assertion
  void SetSequenceNumber(uint16_t n) { Put16(2, n); }
  void SetTimestamp(uint32_t t) { Put32(4, t); }
  void SetSyncSource(uint32_t s) { Put32(8, s); }
  // Grows the buffer to hold the header and size payload bytes; false when it cannot grow.
  bool SetPayloadSize(int size);

 private:
  uint32_t Get16(size_t at) const { return at + 2 <= GetSize() ? ((*this)[at] << 8) | (*this)[at + 1] : 0; }
  uint32_t Get32(size_t at) const { return (Get16(at) << 16) | Get16(at + 2); }
  void Put16(size_t at, uint16_t v);
  void Put32(size_t at, uint32_t v);

  int payloadSize_;
};

// The trace name of a payload type: its name, or "[pt=" number "]" when it has none.
std::string PayloadTypeName(unsigned type);

class RTP_ControlFrame : public platform::PBYTEArray {
 public:
  static constexpr int kSessionSize = 2048;

  enum PayloadTypes {
    e_IntraFrameRequest = 192,
    e_SenderReport = 200,
    e_ReceiverReport = 201,
    e_SourceDescription = 202,
    e_Goodbye = 203,
    e_ApplDefined = 204,
  };
  enum DescriptionTypes {
    e_END = 0, e_CNAME = 1, e_NAME = 2, e_EMAIL = 3, e_PHONE = 4, e_LOC = 5, e_TOOL = 6, e_NOTE = 7, e_PRIV = 8,
  };
  static constexpr int kReportBlockSize = 24;
  static constexpr int kSenderInfoSize = 20;

  // Where one source-description chunk (the source, then items of type, length and text up to an end item)
  // begins in the buffer; an offset rather than a pointer, as the buffer may move when it grows.
  struct SourceDescription {
    int offset;
  };

  explicit RTP_ControlFrame(int size = kSessionSize);
  const char* GetClass() const { return "RTP_ControlFrame"; }

  unsigned GetCount() const { return (*this)[compoundOffset_] & 0x1f; }
  void SetCount(unsigned count);  // below 32
  unsigned GetPayloadType() const { return (*this)[compoundOffset_ + 1]; }
  void SetPayloadType(unsigned type) { (*this)[compoundOffset_ + 1] = uint8_t(type); }
  int GetPayloadSize() const;
  bool SetPayloadSize(int bytes);  // at most 0xFFFF words
  uint8_t* GetPayloadPtr() { return GetPointer() + compoundOffset_ + 4; }
  int GetCompoundOffset() const { return compoundOffset_; }
  int GetCompoundSize() const { return compoundSize_; }

  bool ReadNextCompound();
  bool WriteNextCompound();

  SourceDescription AddSourceDescription(uint32_t src);
  // Adds an item to the last chunk; the chunk keeps one end item and is padded once, behind it.
  void AddSourceDescriptionItem(SourceDescription chunk, unsigned type, const std::string& text);

 private:
  int compoundOffset_ = 0;
  int compoundSize_ = 0;
};
