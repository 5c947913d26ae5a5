// Audio capabilities: the codec kinds that a soft phone offers, with their frames per RTP packet and payload
// type, and the codecs they create.
#pragma once

#include <cstdint>
#include <memory>

#include "phoneproto/media/H323Codec.h"

// Media payload codes of the phone protocol, and the length of a G.729A frame.
enum PayloadCode : uint32_t {
  kG711ALaw64k = 2,
  kG711ALaw56k = 3,
  kG711uLaw64k = 4,
  kG711uLaw56k = 5,
  kG729AnnexA = 12,
};
inline constexpr uint32_t kG729FrameMs = 10;

class H323AudioCapability {
 public:
  static constexpr unsigned kMaxFramesInPacket = 256;

  H323AudioCapability(const char* mediaFormat, unsigned rxFrames, unsigned txFrames);
  virtual ~H323AudioCapability() = default;

  // A new codec owned by the caller: an encoder for sending, a decoder for receiving.
  virtual H323Codec* CreateCodec(H323Codec::Direction direction) const = 0;

  const platform::OpalMediaFormat& GetMediaFormat() const { return mediaFormat_; }
  // The type set on the capability, else the media format's.
  unsigned GetPayloadType() const;
  void SetPayloadType(unsigned type) { payloadType_ = type; }
  unsigned GetTxFramesInPacket() const { return txFramesInPacket_; }
  unsigned GetRxFramesInPacket() const { return rxFramesInPacket_; }
  // Values above 256 are taken as 256.
  void SetTxFramesInPacket(unsigned frames);
  void SetRxFramesInPacket(unsigned frames);

 protected:
  platform::OpalMediaFormat mediaFormat_;
  unsigned payloadType_ = platform::OpalMediaFormat::kNoPayloadType;
  unsigned rxFramesInPacket_;
  unsigned txFramesInPacket_;
};

class H323_G711Capability : public H323AudioCapability {
 public:
  enum Mode { ALaw, muLaw };
  enum Speed { At64k, At56k };

  explicit H323_G711Capability(Mode mode = muLaw, Speed speed = At64k);
  // Frames of 8 samples (1 ms): a codec frame is the packet's frames × 8 samples.
  H323Codec* CreateCodec(H323Codec::Direction direction) const override;
  Mode GetMode() const { return mode_; }
  Speed GetSpeed() const { return speed_; }

 private:
  Mode mode_;
  Speed speed_;
};

class H323_G729ACapability : public H323AudioCapability {
 public:
  H323_G729ACapability();
  H323Codec* CreateCodec(H323Codec::Direction direction) const override;
};

// The capability of a media payload code of the phone protocol (2, 3: G.711 A-law at 64 and 56 kbit/s; 4, 5:
// mu-law; 12: G.729 Annex A) with packetTime milliseconds of audio per transmitted packet (G.711 receives the
// same, G.729A keeps its default); null for any other code, a G.711 packet of no time or a G.729A packet
// shorter than one frame.
std::unique_ptr<H323AudioCapability> CreatePayloadCapability(uint32_t payloadCode, uint32_t packetTime);

// The longest packet time, in milliseconds, that the capability of a payload code carries: its most frames per
// packet (G.711 frames of 1 ms, G.729A frames of 10 ms). Longer packet times are sent as this long.
uint32_t MaxPacketMs(uint32_t payloadCode);
