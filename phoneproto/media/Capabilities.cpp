/*
 * Turns a media payload code and packet time into a capability, which holds the packet sizes and
 * payload type and makes matching encoders or decoders. CreatePayloadCapability picks the subclass
 * and converts milliseconds to frames; CreateCodec later reads those counts for G.711, so they
 * must be set before a codec is made. MaxPacketMs gives the limit that the setters' clamp imposes.
 */
#include "phoneproto/media/Capabilities.h"

#include <algorithm>
#include <new>

#include "phoneproto/media/AudioCodecs.h"

namespace {
// Frames per packet until the owner sets its packet time: G.711 in 1 ms frames, G.729A in 10 ms frames.
constexpr unsigned kG711RxFrames = 240;
constexpr unsigned kG711TxFrames = 30;
// At 10 ms a frame, 24 frames are 240 ms received and 2 frames are 20 ms sent.
constexpr unsigned kG729RxFrames = 24;
constexpr unsigned kG729TxFrames = 2;
constexpr unsigned kG711SamplesPerFrame = 8;
}  // namespace

H323AudioCapability::H323AudioCapability(const char* mediaFormat, unsigned rxFrames, unsigned txFrames)
    : mediaFormat_(mediaFormat),
      rxFramesInPacket_(std::min(rxFrames, kMaxFramesInPacket)),
      txFramesInPacket_(std::min(txFrames, kMaxFramesInPacket)) {}

// A type below kNoPayloadType overrides the media format's; the initial value, kNoPayloadType
// itself, falls through to the format.
unsigned H323AudioCapability::GetPayloadType() const {
  return payloadType_ < platform::OpalMediaFormat::kNoPayloadType ? payloadType_ : mediaFormat_.GetPayloadType();
}

void H323AudioCapability::SetTxFramesInPacket(unsigned frames) {
  txFramesInPacket_ = std::min(frames, kMaxFramesInPacket);
}

void H323AudioCapability::SetRxFramesInPacket(unsigned frames) {
  rxFramesInPacket_ = std::min(frames, kMaxFramesInPacket);
}

H323_G711Capability::H323_G711Capability(Mode mode, Speed speed)
    : H323AudioCapability(mode == ALaw ? platform::kMediaFormatG711ALaw : platform::kMediaFormatG711uLaw,
                          kG711RxFrames, kG711TxFrames),
      mode_(mode),
      speed_(speed) {}

// The direction picks the frame count: 20 frames in the packet give a codec frame of 20 × 8 = 160
// samples. The result is null when the object cannot be allocated.
H323Codec* H323_G711Capability::CreateCodec(H323Codec::Direction direction) const {
  const unsigned frames = direction == H323Codec::Encoder ? txFramesInPacket_ : rxFramesInPacket_;
  const unsigned samples = frames * kG711SamplesPerFrame;
  if (mode_ == ALaw) return new (std::nothrow) H323_ALawCodec(direction, speed_ == At56k, samples);
  return new (std::nothrow) H323_muLawCodec(direction, speed_ == At56k, samples);
}

H323_G729ACapability::H323_G729ACapability()
    : H323AudioCapability(platform::kMediaFormatG729A, kG729RxFrames, kG729TxFrames) {}

H323Codec* H323_G729ACapability::CreateCodec(H323Codec::Direction direction) const {
  return new (std::nothrow) H323_G729ACodec(direction);
}

std::unique_ptr<H323AudioCapability> CreatePayloadCapability(uint32_t payloadCode, uint32_t packetTime) {
  std::unique_ptr<H323AudioCapability> capability;
  switch (payloadCode) {
    case kG711ALaw64k:
    case kG711ALaw56k:
    case kG711uLaw64k:
    case kG711uLaw56k: {
      // A packet of no time would make a codec of no samples, whose loop never waits for anything.
      if (packetTime == 0) return nullptr;
      const bool aLaw = payloadCode == kG711ALaw64k || payloadCode == kG711ALaw56k;
      const bool at56k = payloadCode == kG711ALaw56k || payloadCode == kG711uLaw56k;
      capability = std::make_unique<H323_G711Capability>(aLaw ? H323_G711Capability::ALaw : H323_G711Capability::muLaw,
                                                         at56k ? H323_G711Capability::At56k : H323_G711Capability::At64k);
      capability->SetTxFramesInPacket(packetTime);
      capability->SetRxFramesInPacket(packetTime);
      break;
    }
    case kG729AnnexA:
      // Less than 10 ms would divide down to zero frames.
      if (packetTime < kG729FrameMs) return nullptr;
      capability = std::make_unique<H323_G729ACapability>();
      // A partial frame is dropped: 25 ms becomes 2 frames, so 20 ms are sent.
      capability->SetTxFramesInPacket(packetTime / kG729FrameMs);
      break;
    default:
      return nullptr;
  }
  return capability;
}

// G.729A gets 256 × 10 = 2560 ms; every other code gets 256 ms, including codes that
// CreatePayloadCapability refuses.
uint32_t MaxPacketMs(uint32_t payloadCode) {
  return H323AudioCapability::kMaxFramesInPacket * (payloadCode == kG729AnnexA ? kG729FrameMs : 1);
}
