/*
 * Moves audio between a raw PCM channel and encoded frames. An encoder's Read fills the sample
 * buffer from the channel, tests it for silence, applies the record gain and calls the subclass's
 * EncodeFrame; a decoder's Write decodes into the same buffer, or fills it with silence, applies
 * the play gain and writes it out. One recursive mutex guards the channel pointer and is held for
 * the whole of each Read or Write. A channel must be attached before either can succeed.
 */
#include "phoneproto/media/H323Codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "phoneproto/media/MediaSettings.h"
#include "platform/ptlib/ptrace.h"

#include <spandsp.h>


namespace {

// A raw read of this many bytes stands for the whole frame that was asked for.
constexpr unsigned kFullFrameRead = 160;

// sample × scale, truncated toward zero and held inside the 16-bit range: a gain above unity must not turn a
// loud sample into a full-scale click of the other sign.
int16_t Scale(int16_t sample, float scale) {
  // 20000 at a scale of 2.0 gives 40000 and is held at 32767. The clamp must come before the cast,
  // because converting an out-of-range double to int16_t is undefined.
  const double value = std::trunc(double(sample) * double(scale));
  return int16_t(std::clamp(value, -32768.0, 32767.0));
}

// The setting is a percentage: 150 becomes 1.5, and 100 becomes exactly 1.0, for which Read and
// Write skip the scaling loop.
float ReadScale(const char* name) { return float(double(ReadMediaSetting(name, kDefaultSoundScale)) / 100.0); }

}  // namespace

H323Codec::H323Codec(const char* mediaFormat, Direction direction)
    : direction_(direction), mediaFormat_(mediaFormat ? mediaFormat : "") {}

H323Codec::~H323Codec() = default;

bool H323Codec::AttachChannel(platform::PChannel* channel, bool autoDelete) {
  std::lock_guard<std::recursive_mutex> hold(rawChannelMutex_);
  // The old channel has to go before its pointer and ownership flag are overwritten. This call
  // takes the mutex again, which is why it is recursive. Passing null detaches and returns false.
  CloseRawDataChannel();
  rawDataChannel_ = channel;
  deleteChannel_ = autoDelete;
  return channel != nullptr && channel->IsOpen();
}

bool H323Codec::CloseRawDataChannel() {
  std::lock_guard<std::recursive_mutex> hold(rawChannelMutex_);
  if (!rawDataChannel_) return false;
  const bool closed = rawDataChannel_->Close();
  // A channel that is not owned is closed but stays attached, so its pointer must remain valid
  // until another is attached or this codec is destroyed.
  if (deleteChannel_) {
    delete rawDataChannel_;
    rawDataChannel_ = nullptr;
  }
  return closed;
}

bool H323Codec::ReadRaw(void* buffer, unsigned size, unsigned& length) {
  if (!rawDataChannel_) {
    PTRACE(1, "Codec\tNo audio channel for read");
    return false;
  }
  if (!rawDataChannel_->Read(buffer, int(size))) {
    PTRACE(1, "Codec\tAudio read failed: " << rawDataChannel_->GetErrorText(platform::PChannel::LastReadError));
    return false;
  }
  const int count = rawDataChannel_->GetLastReadCount();
  // With 480 bytes asked for and 160 delivered, the last 320 are zeroed and length becomes 480.
  // Other short counts are reported as they are, and the caller decides what to do with them.
  if (count == int(kFullFrameRead) && size > kFullFrameRead) {
    // Counts as the whole frame; what the channel did not deliver is silence, not the previous frame.
    std::memset(static_cast<uint8_t*>(buffer) + kFullFrameRead, 0, size - kFullFrameRead);
    length = size;
  } else {
    length = unsigned(std::max(count, 0));
  }
  return true;
}

bool H323Codec::WriteRaw(void* buffer, unsigned length, const void* mark) {
  if (!rawDataChannel_) {
    PTRACE(1, "Codec\tNo audio channel for write");
    return false;
  }
  if (rawDataChannel_->Write(buffer, int(length), mark)) return true;
  PTRACE(1, "Codec\tWrite failed: " << rawDataChannel_->GetErrorText(platform::PChannel::LastWriteError));
  return false;
}

H323AudioCodec::H323AudioCodec(const char* mediaFormat, Direction direction)
    : H323Codec(mediaFormat, direction),
      samplesPerFrame_(mediaFormat_.GetFrameTime() ? mediaFormat_.GetFrameTime() : 8) {
  SetSilenceDetectionMode(AdaptiveSilenceDetection, 0, 80, 3200, 4800);
}

// Cleanup of the channel happens here, since the base destructor does nothing. An owned channel is
// deleted by the second call.
H323AudioCodec::~H323AudioCodec() {
  Close();
  CloseRawDataChannel();
}

// Closes the channel without detaching or deleting it. Because Read and Write hold the same mutex
// during their channel calls, this waits for a frame in progress to finish.
void H323AudioCodec::Close() {
  std::lock_guard<std::recursive_mutex> hold(rawChannelMutex_);
  if (rawDataChannel_) rawDataChannel_->Close();
}

void H323AudioCodec::SetSilenceDetectionMode(SilenceDetectionMode mode, unsigned threshold, unsigned signalDeadband,
                                             unsigned silenceDeadband, unsigned adaptivePeriod) {
  const unsigned n = samplesPerFrame_ ? samplesPerFrame_ : 1;
  // Rounding up keeps a nonzero period at one frame or more: 80 samples are 10 frames of 8
  // samples, or 1 frame of 160.
  signalDeadbandFrames_ = (signalDeadband + n - 1) / n;
  silenceDeadbandFrames_ = (silenceDeadband + n - 1) / n;
  adaptiveThresholdFrames_ = (adaptivePeriod + n - 1) / n;
  silenceDetectMode_ = mode;
  if (mode == AdaptiveSilenceDetection) {
    // Zero means that no threshold has been learned yet; AdaptThreshold sets it from the first
    // frame with a usable level.
    levelThreshold_ = 0;
    signalMinimum_ = UINT_MAX;
    silenceMaximum_ = 0;
    signalFramesReceived_ = 0;
    silenceFramesReceived_ = 0;
    inTalkBurst_ = false;
  } else {
    levelThreshold_ = threshold;
  }
}

bool H323AudioCodec::DetectSilence() {
  if (silenceDetectMode_ == NoSilenceDetection) return false;
  unsigned level = GetAverageSignalLevel();
  if (level == UINT_MAX) return false;  // no level known: never silence
  // A logarithmic level: the mu-law code of the mean magnitude, complemented so that louder is larger.
  level = unsigned(linear_to_ulaw(int(std::min(level, 32767u)))) ^ 0xffu;
  // Level runs from 0 for digital silence to 127 for full scale; a mean magnitude of 1000 gives
  // 49.
  const bool haveSignal = level > levelThreshold_;
  // framesReceived_ counts consecutive frames that disagree with the current state, and one
  // agreeing frame resets it. With deadbands of 10 and 400 frames, speech starts after 10 loud
  // frames and ends after 400 quiet ones, so short pauses between words are still sent.
  if (haveSignal == inTalkBurst_) {
    framesReceived_ = 0;
  } else if (++framesReceived_ >= (inTalkBurst_ ? silenceDeadbandFrames_ : signalDeadbandFrames_)) {
    inTalkBurst_ = !inTalkBurst_;
    framesReceived_ = 0;
    signalFramesReceived_ = silenceFramesReceived_ = 0;
    PTRACE(4, "Codec\tSilence detection transition: " << (inTalkBurst_ ? "Talk" : "Silent") << " level=" << level
                                                      << " threshold=" << levelThreshold_);
  }
  // Adapting comes after the decision, so a moved threshold takes effect from the next frame.
  if (silenceDetectMode_ == AdaptiveSilenceDetection) AdaptThreshold(level, haveSignal);
  return !inTalkBurst_;
}

void H323AudioCodec::AdaptThreshold(unsigned level, bool haveSignal) {
  // A first level of 49 sets the threshold to 24. Levels 0 and 1 are passed over because halving
  // them would leave it at zero, still unlearned.
  if (levelThreshold_ == 0) {
    // The first frames with any level set where silence lies.
    if (level > 1) levelThreshold_ = level / 2;
    return;
  }
  if (haveSignal) {
    signalMinimum_ = std::min(signalMinimum_, level);
    ++signalFramesReceived_;
  } else {
    silenceMaximum_ = std::max(silenceMaximum_, level);
    ++silenceFramesReceived_;
  }
  // From a threshold of 40, a signal-only period whose quietest level is 60 raises it to 45; a
  // silence-only period whose loudest level is 20 lowers it to 31. The added 1 keeps the threshold
  // off zero, which would restart learning.
  if (signalFramesReceived_ + silenceFramesReceived_ < adaptiveThresholdFrames_) return;
  // Once per period: a period of signal only moves the threshold a quarter of the way up to the quietest
  // signal, a period of silence only moves it half way down to the loudest silence, a mixed period leaves it.
  if (silenceFramesReceived_ == 0 && signalMinimum_ > levelThreshold_)
    levelThreshold_ += (signalMinimum_ - levelThreshold_) / 4;
  else if (signalFramesReceived_ == 0)
    levelThreshold_ = (levelThreshold_ + silenceMaximum_) / 2 + 1;
  signalMinimum_ = UINT_MAX;
  silenceMaximum_ = 0;
  signalFramesReceived_ = silenceFramesReceived_ = 0;
}

H323FramedAudioCodec::H323FramedAudioCodec(const char* mediaFormat, Direction direction)
    : H323AudioCodec(mediaFormat, direction),
      sampleBuffer_(samplesPerFrame_),
      bytesPerFrame_(mediaFormat_.GetFrameSize()),
      playScale_(ReadScale(kPlaySoundScale)),
      recordScale_(ReadScale(kRecordSoundScale)) {}

// The count and the buffer must change together, since the sample loops index the buffer up to
// samplesPerFrame_.
void H323FramedAudioCodec::SetSamplesPerFrame(unsigned samples) {
  samplesPerFrame_ = samples;
  sampleBuffer_.assign(samples, 0);
}

bool H323FramedAudioCodec::Read(uint8_t* buffer, unsigned& length, RTP_DataFrame&) {
  std::lock_guard<std::recursive_mutex> hold(rawChannelMutex_);
  if (direction_ != Encoder) {
    PTRACE(1, "Codec\tAttempt to decode from encoder");
    return false;
  }
  const unsigned wanted = 2 * samplesPerFrame_;
  unsigned count = 0;
  if (!ReadRaw(sampleBuffer_.data(), wanted, count)) {
    if (rawDataChannel_ && rawDataChannel_->IsOpen())
      PTRACE(1, "Codec\tAudio read failed: " << rawDataChannel_->GetErrorText());
    return false;
  }
  if (count != wanted) {
    PTRACE(1, "Codec\tRead truncated frame of raw data. Wanted " << wanted << " and got " << count);
    return false;
  }
  // Silence is judged before the record gain is applied, so the gain setting does not shift the
  // levels that the threshold was learned from.
  if (DetectSilence()) {
    length = 0;
    return true;
  }
  if (recordScale_ != 1.0f) {
    for (auto& sample : sampleBuffer_) sample = Scale(sample, recordScale_);
  }
  // The length passed in is not consulted: the caller's buffer must have room for a whole encoded
  // frame.
  length = bytesPerFrame_;
  return EncodeFrame(buffer, length);
}

bool H323FramedAudioCodec::Write(const uint8_t* buffer, unsigned length, const RTP_DataFrame& frame,
                                 unsigned& written) {
  std::lock_guard<std::recursive_mutex> hold(rawChannelMutex_);
  if (direction_ != Decoder) {
    PTRACE(1, "Codec\tAttempt to encode from decoder");
    return false;
  }
  written = 0;
  unsigned decodedBytes = 2 * samplesPerFrame_;
  bool decoded = false;
  if (length != 0) {
    // Bytes beyond one frame are left for the caller, who learns from written how many were taken.
    length = std::min(length, bytesPerFrame_);
    written = bytesPerFrame_;
    decoded = DecodeFrame(buffer, length, written, decodedBytes);
  }
  // A lost or undecodable frame still plays a full frame of silence, which keeps the output in
  // step with time, and reports no bytes taken.
  if (!decoded) {
    decodedBytes = 2 * samplesPerFrame_;
    DecodeSilenceFrame(sampleBuffer_.data(), decodedBytes);
    written = 0;
  }
  // Holds a decoder's reported size to what the sample buffer contains before it is scaled and
  // written.
  decodedBytes = std::min<unsigned>(decodedBytes, 2 * samplesPerFrame_);
  if (playScale_ != 1.0f) {
    for (unsigned i = 0; i < decodedBytes / 2; ++i) sampleBuffer_[i] = Scale(sampleBuffer_[i], playScale_);
  }
  if (WriteRaw(sampleBuffer_.data(), decodedBytes, &frame)) return true;
  PTRACE(1, "Codec\tWrite failed: " << (rawDataChannel_ ? rawDataChannel_->GetErrorText() : std::string()));
  return false;
}

// Works on the samples left by the last raw read. Widening to int lets the magnitude of -32768 be
// represented as 32768.
unsigned H323FramedAudioCodec::GetAverageSignalLevel() {
  if (samplesPerFrame_ == 0) return 0;
  uint64_t sum = 0;
  for (unsigned i = 0; i < samplesPerFrame_; ++i) sum += unsigned(std::abs(int(sampleBuffer_[i])));
  return unsigned(sum / samplesPerFrame_);
}

// Lets a subclass override the shorter form alone; decodedBytes then stays at the full frame that
// Write set.
bool H323FramedAudioCodec::DecodeFrame(const uint8_t* buffer, unsigned length, unsigned& written,
                                       unsigned&) {
  return DecodeFrame(buffer, length, written);
}

bool H323FramedAudioCodec::DecodeFrame(const uint8_t*, unsigned, unsigned&) {
  PAssert(false, "Unimplemented function");
  return false;
}

void H323FramedAudioCodec::DecodeSilenceFrame(void* buffer, unsigned length) { std::memset(buffer, 0, length); }

H323StreamedAudioCodec::H323StreamedAudioCodec(const char* mediaFormat, Direction direction,
                                               unsigned samplesPerFrame, unsigned bits)
    : H323FramedAudioCodec(mediaFormat, direction), bitsPerSample_(bits) {
  // The base constructor sized the buffer from the media format, so it is resized here to the
  // caller's frame. For 240 samples of 8 bits, bytesPerFrame_ is 240.
  SetSamplesPerFrame(samplesPerFrame);
  bytesPerFrame_ = (samplesPerFrame * bits + 7) / 8;
}

bool H323StreamedAudioCodec::EncodeFrame(uint8_t* buffer, unsigned& length) {
  for (unsigned i = 0; i < samplesPerFrame_; ++i) buffer[i] = EncodeSample(sampleBuffer_[i]);
  length = bytesPerFrame_;
  return true;
}

bool H323StreamedAudioCodec::DecodeFrame(const uint8_t* buffer, unsigned length, unsigned& written,
                                         unsigned& decodedBytes) {
  // One byte decodes to one sample, so a short packet of 100 bytes yields 200 bytes of audio.
  // Older samples past that point stay in the buffer, but Write goes by decodedBytes and does not
  // play them.
  length = std::min(length, samplesPerFrame_);
  for (unsigned i = 0; i < length; ++i) sampleBuffer_[i] = DecodeSample(buffer[i]);
  written = length;
  decodedBytes = 2 * length;
  return true;
}
