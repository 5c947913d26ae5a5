/*
 * Converts between 16-bit PCM and the bytes sent on the wire, using spandsp for G.711 and bcg729
 * for G.729A. The G.711 classes supply the conversion of one sample and leave the framing to their
 * streamed base. The G.729A class converts whole frames through the sample buffer of its framed
 * base, with a library context that lives as long as the codec.
 */
#include "phoneproto/media/AudioCodecs.h"

#include <cstring>

#include "platform/ptlib/ptrace.h"

#include <spandsp.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace {
constexpr unsigned kG711Bits = 8;
const char* DirectionWord(H323Codec::Direction direction) { return direction == H323Codec::Encoder ? "en" : "de"; }
const char* SpeedWord(bool at56kbps) { return at56kbps ? "56k" : "64k"; }
}  // namespace

H323_ALawCodec::H323_ALawCodec(Direction direction, bool at56kbps, unsigned samplesPerFrame)
    : H323StreamedAudioCodec(platform::kMediaFormatG711ALaw, direction, samplesPerFrame, kG711Bits),
      sevenBit_(at56kbps) {
  PTRACE(3, "Codec\tG711 ALaw " << DirectionWord(direction) << "coder created for at " << SpeedWord(at56kbps) << ", "
                                << samplesPerFrame << " samples");
}

uint8_t H323_ALawCodec::EncodeSample(int16_t sample) { return linear_to_alaw(sample); }
int16_t H323_ALawCodec::DecodeSample(uint8_t code) { return alaw_to_linear(code); }

H323_muLawCodec::H323_muLawCodec(Direction direction, bool at56kbps, unsigned samplesPerFrame)
    : H323StreamedAudioCodec(platform::kMediaFormatG711uLaw, direction, samplesPerFrame, kG711Bits),
      sevenBit_(at56kbps) {
  PTRACE(3, "Codec\tG711 uLaw " << DirectionWord(direction) << "coder created for at " << SpeedWord(at56kbps)
                                << ", frame of " << samplesPerFrame << " samples");
}

uint8_t H323_muLawCodec::EncodeSample(int16_t sample) { return linear_to_ulaw(sample); }
int16_t H323_muLawCodec::DecodeSample(uint8_t code) { return ulaw_to_linear(code); }

H323_G729ACodec::H323_G729ACodec(Direction direction)
    : H323FramedAudioCodec(platform::kMediaFormatG729A, direction) {
  SetSamplesPerFrame(kFrameSamples);
  bytesPerFrame_ = kFrameBytes;
  // Only the context for this direction is created. The other pointer stays null, which is how
  // EncodeFrame and DecodeFrame refuse a call in the wrong direction and how the destructor knows
  // what to close.
  if (direction == Encoder)
    encoder_ = initBcg729EncoderChannel(0);  // no voice activity detection: every frame is sent
  else
    decoder_ = initBcg729DecoderChannel();
  PTRACE(3, "Codec\tG729A " << DirectionWord(direction) << "coder created");
}

H323_G729ACodec::~H323_G729ACodec() {
  if (encoder_) closeBcg729EncoderChannel(encoder_);
  if (decoder_) closeBcg729DecoderChannel(decoder_);
}

bool H323_G729ACodec::EncodeFrame(uint8_t* buffer, unsigned& length) {
  if (!encoder_) return false;
  uint8_t bits = 0;
  bcg729Encoder(encoder_, sampleBuffer_.data(), buffer, &bits);
  // The library reports the encoded size in bytes, despite the name of the variable, so it is
  // passed on unconverted.
  length = bits;
  return true;
}

bool H323_G729ACodec::DecodeFrame(const uint8_t* buffer, unsigned length, unsigned& written,
                                  unsigned& decodedBytes) {
  if (!decoder_) return false;
  // A full frame, or a comfort-noise frame from a sender that detects silence; anything else is not a frame.
  const bool sid = length >= kSidFrameBytes && length < kFrameBytes;
  // With 22 bytes left, successive calls use 10, 10 and 2. A remainder of 3 to 9 bytes also counts
  // as comfort noise and uses 2; a single byte is refused before the decoder sees it.
  const unsigned used = sid ? kSidFrameBytes : kFrameBytes;
  if (length < kSidFrameBytes) return false;
  bcg729Decoder(decoder_, buffer, uint8_t(used), 0, sid ? 1 : 0, 0, sampleBuffer_.data());
  written = used;
  // Counted in bytes of PCM: 80 samples make 160.
  decodedBytes = 2 * kFrameSamples;
  return true;
}
