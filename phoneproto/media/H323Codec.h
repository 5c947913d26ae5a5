// The codec framework of the media engine: a codec reads raw 16-bit PCM frames from its channel and encodes them,
// or decodes frames and writes the raw audio to its channel, with the playback and record gains of the settings.
#pragma once

#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "phoneproto/media/RtpFrames.h"
#include "platform/ptlib/channel.h"
#include "platform/ptlib/mediaformat.h"

inline constexpr const char* kPlaySoundScale = "PlaySoundScale";
inline constexpr const char* kRecordSoundScale = "RecordSoundScale";
inline constexpr int kDefaultSoundScale = 100;  // percent

class H323Codec {
 public:
  enum Direction { Encoder = 0, Decoder = 1 };

  H323Codec(const char* mediaFormat, Direction direction);
  virtual ~H323Codec();
  H323Codec(const H323Codec&) = delete;
  H323Codec& operator=(const H323Codec&) = delete;

  virtual void Close() = 0;
  // Encoder: one raw frame from the channel into buffer; length 0 with true is a silent frame not to be sent.
  virtual bool Read(uint8_t* buffer, unsigned& length, RTP_DataFrame& frame) = 0;
  // Decoder: one frame (length 0 for a lost one) to the channel; written is the count of bytes taken.
  virtual bool Write(const uint8_t* buffer, unsigned length, const RTP_DataFrame& frame, unsigned& written) = 0;
  virtual unsigned GetFrameRate() const { return 1; }
  // Closes (and deletes when owned) a channel attached before; true when the new channel is open.
  virtual bool AttachChannel(platform::PChannel* channel, bool autoDelete = true);
  virtual bool CloseRawDataChannel();

  bool ReadRaw(void* buffer, unsigned size, unsigned& length);
  bool WriteRaw(void* buffer, unsigned length, const void* mark);

  Direction GetDirection() const { return direction_; }
  const platform::OpalMediaFormat& GetMediaFormat() const { return mediaFormat_; }
  platform::PChannel* GetRawDataChannel() const { return rawDataChannel_; }

 protected:
  Direction direction_;
  platform::OpalMediaFormat mediaFormat_;
  platform::PChannel* rawDataChannel_ = nullptr;
  bool deleteChannel_ = false;
  std::recursive_mutex rawChannelMutex_;
};

class H323AudioCodec : public H323Codec {
 public:
  enum SilenceDetectionMode { NoSilenceDetection = 0, FixedSilenceDetection = 1, AdaptiveSilenceDetection = 2 };

  H323AudioCodec(const char* mediaFormat, Direction direction);
  ~H323AudioCodec() override;

  void Close() override;
  unsigned GetFrameRate() const override { return samplesPerFrame_; }
  // The periods are given in samples and kept in frames, rounded up.
  void SetSilenceDetectionMode(SilenceDetectionMode mode, unsigned threshold = 0, unsigned signalDeadband = 80,
                               unsigned silenceDeadband = 3200, unsigned adaptivePeriod = 4800);
  SilenceDetectionMode GetSilenceDetectionMode() const { return silenceDetectMode_; }
  // True when the frame just read is silence and is not to be sent.
  virtual bool DetectSilence();
  // Mean magnitude of the frame just read; UINT_MAX when no level is known.
  virtual unsigned GetAverageSignalLevel() { return UINT_MAX; }

 protected:
  unsigned samplesPerFrame_;
  SilenceDetectionMode silenceDetectMode_ = AdaptiveSilenceDetection;
  unsigned signalDeadbandFrames_ = 0;
  unsigned silenceDeadbandFrames_ = 0;
  unsigned adaptiveThresholdFrames_ = 0;
  bool inTalkBurst_ = false;
  unsigned framesReceived_ = 0;
  unsigned levelThreshold_ = 0;
  unsigned signalMinimum_ = UINT_MAX;
  unsigned silenceMaximum_ = 0;
  unsigned signalFramesReceived_ = 0;
  unsigned silenceFramesReceived_ = 0;

 private:
  void AdaptThreshold(unsigned level, bool haveSignal);
};

class H323FramedAudioCodec : public H323AudioCodec {
 public:
  H323FramedAudioCodec(const char* mediaFormat, Direction direction);

  bool Read(uint8_t* buffer, unsigned& length, RTP_DataFrame& frame) override;
  bool Write(const uint8_t* buffer, unsigned length, const RTP_DataFrame& frame, unsigned& written) override;
  unsigned GetAverageSignalLevel() override;

  virtual bool EncodeFrame(uint8_t* buffer, unsigned& length) = 0;
  virtual bool DecodeFrame(const uint8_t* buffer, unsigned length, unsigned& written, unsigned& decodedBytes);
  virtual bool DecodeFrame(const uint8_t* buffer, unsigned length, unsigned& written);
  virtual void DecodeSilenceFrame(void* buffer, unsigned length);

  float GetPlayScale() const { return playScale_; }
  float GetRecordScale() const { return recordScale_; }
  unsigned GetBytesPerFrame() const { return bytesPerFrame_; }

 protected:
  // Resizes the frame buffer after a subclass has set its own frame length.
  void SetSamplesPerFrame(unsigned samples);

  std::vector<int16_t> sampleBuffer_;
  unsigned bytesPerFrame_;
  float playScale_;
  float recordScale_;
};

class H323StreamedAudioCodec : public H323FramedAudioCodec {
 public:
  H323StreamedAudioCodec(const char* mediaFormat, Direction direction, unsigned samplesPerFrame, unsigned bits);

  bool EncodeFrame(uint8_t* buffer, unsigned& length) override;
  bool DecodeFrame(const uint8_t* buffer, unsigned length, unsigned& written, unsigned& decodedBytes) override;
  using H323FramedAudioCodec::DecodeFrame;

  virtual uint8_t EncodeSample(int16_t sample) = 0;
  virtual int16_t DecodeSample(uint8_t code) = 0;

 protected:
  unsigned bitsPerSample_;
};
