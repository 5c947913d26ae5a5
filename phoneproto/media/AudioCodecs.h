// The codecs of the soft phone: G.711 A-law and mu-law (one byte per sample) and G.729 Annex A (10 bytes per
// 10 ms frame, voice activity detection off).
#pragma once

#include <cstdint>

#include "phoneproto/media/H323Codec.h"

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

class H323_ALawCodec : public H323StreamedAudioCodec {
 public:
  // The 56 kbit/s flag changes nothing but the creation trace.
  H323_ALawCodec(Direction direction, bool at56kbps, unsigned samplesPerFrame);
  uint8_t EncodeSample(int16_t sample) override;
  int16_t DecodeSample(uint8_t code) override;
  bool Is56k() const { return sevenBit_; }

 private:
  bool sevenBit_;
};

class H323_muLawCodec : public H323StreamedAudioCodec {
 public:
  H323_muLawCodec(Direction direction, bool at56kbps, unsigned samplesPerFrame);
  uint8_t EncodeSample(int16_t sample) override;
  int16_t DecodeSample(uint8_t code) override;
  bool Is56k() const { return sevenBit_; }

 private:
  bool sevenBit_;
};

class H323_G729ACodec : public H323FramedAudioCodec {
 public:
  static constexpr unsigned kFrameSamples = 80;
  static constexpr unsigned kFrameBytes = 10;
  static constexpr unsigned kSidFrameBytes = 2;

  explicit H323_G729ACodec(Direction direction);
  ~H323_G729ACodec() override;

  bool EncodeFrame(uint8_t* buffer, unsigned& length) override;
  bool DecodeFrame(const uint8_t* buffer, unsigned length, unsigned& written, unsigned& decodedBytes) override;
  using H323FramedAudioCodec::DecodeFrame;

 private:
  bcg729EncoderChannelContextStruct_struct* encoder_ = nullptr;
  bcg729DecoderChannelContextStruct_struct* decoder_ = nullptr;
};
