// Audio capabilities: the codec kinds that a soft phone offers, with their frames per RTP packet and payload
// type, and the codecs they create.
#pragma once

#include "phoneproto/media/H323Codec.h"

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
