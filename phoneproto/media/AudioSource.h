// Audio sources of the media engine: synthesized tones and WAV or raw files delivering 16-bit PCM at 8000 Hz
// mono, a queue that plays them one after another, its locked form that the audio threads read and mix from,
// the louder-sample mix and a pacer that keeps a loop at the rate of its audio.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ptlib/file.h"
#include "platform/ptlib/wavfile.h"

inline constexpr int kBytesPerMillisecond = 16;
inline constexpr int kBytesPerSecond = 16000;
inline constexpr int kSampleRate = 8000;
// Longest tone a source synthesizes (ten minutes, 9.6 MB); longer requests get an empty source.
inline constexpr uint32_t kMaxToneMilliseconds = 600000;

void GenerateTone(uint8_t tone, void* buffer, int length, int startOffset);
void MixLouderSamples(void* destination, const void* source, int length);
bool CheckWavFile(platform::PWAVFile& file);

class IAudioSource {
 public:
  virtual ~IAudioSource() = default;
  // Bytes delivered; 0 when the source has nothing more.
  virtual int32_t Read(void* buffer, int length) = 0;
  virtual bool IsEmpty() = 0;
};

class AudioSourceFactory {
 public:
  virtual ~AudioSourceFactory() = default;
  virtual IAudioSource* Create() = 0;  // owned by the caller; null when it cannot be made
  virtual uint32_t GetTag() { return 0; }
};

class AudioSourceFactoryForTone : public AudioSourceFactory {
 public:
  AudioSourceFactoryForTone(int tone, uint32_t duration) : m_tone(uint8_t(tone)), m_duration(duration) {}
  IAudioSource* Create() override;

 private:
  uint8_t m_tone;
  uint32_t m_duration;
};

class AudioSourceFactoryForWavFile : public AudioSourceFactory {
 public:
  AudioSourceFactoryForWavFile(std::string fileName, uint32_t tag, int32_t repeatCount, int32_t pauseSeconds)
      : m_fileName(std::move(fileName)), m_tag(tag), m_repeatCount(repeatCount), m_pause(pauseSeconds) {}
  IAudioSource* Create() override;
  uint32_t GetTag() override { return m_tag; }

 private:
  std::string m_fileName;
  uint32_t m_tag;
  int32_t m_repeatCount;
  int32_t m_pause;
};

class AudioSourceForTone : public IAudioSource {
 public:
  AudioSourceForTone(uint8_t tone, uint32_t duration);
  int32_t Read(void* buffer, int length) override;
  bool IsEmpty() override { return !m_samples || m_position >= m_size; }

 private:
  int64_t m_size = 0;
  int64_t m_position = 0;
  std::unique_ptr<uint8_t[]> m_samples;
};

class PcmFile_AudioSource : public IAudioSource {
 public:
  PcmFile_AudioSource(const char* fileName, int32_t repeatCount, int32_t pauseSeconds);
  ~PcmFile_AudioSource() override;
  int32_t Read(void* buffer, int length) override;
  bool IsEmpty() override { return m_ended; }

 private:
  int64_t Position() const;

  std::unique_ptr<platform::PFile> m_file;
  bool m_ended = true;
  int32_t m_repeatCount;
  int64_t m_dataLength = 0;
  int64_t m_pauseLength = 0;
  int64_t m_pausePlayed = 0;
};

class IAudioSourceCallBack {
 public:
  virtual ~IAudioSourceCallBack() = default;
  virtual void OnSourceFinished(uint32_t tag) = 0;
};

class AudioSourceProxy : public IAudioSource {
 public:
  explicit AudioSourceProxy(IAudioSourceCallBack* callback = nullptr) : m_callback(callback) {}
  ~AudioSourceProxy() override { Clear(); }
  AudioSourceProxy(const AudioSourceProxy&) = delete;
  AudioSourceProxy& operator=(const AudioSourceProxy&) = delete;

  void QueueWavFile(const char* fileName, uint32_t tag, int32_t repeatCount, int32_t pauseSeconds);
  void QueueTone(int tone, uint32_t duration);
  void QueueStop();
  void TryToLoad();
  void ReleaseCurrent();
  void Clear();
  bool IsStopped() const { return m_stopped; }

  int32_t Read(void* buffer, int length) override;
  bool IsEmpty() override { return !m_current && m_queue.empty(); }

 private:
  void Enqueue(std::unique_ptr<AudioSourceFactory> entry);
  // Takes the first entry: a stop entry sets stopped, a factory makes the current source.
  void TakeFirst();

  std::deque<std::unique_ptr<AudioSourceFactory>> m_queue;  // a null entry is a stop entry
  std::unique_ptr<IAudioSource> m_current;
  uint32_t m_currentTag = 0;
  bool m_stopped = false;
  IAudioSourceCallBack* m_callback;
};

class LockedAudioSource {
 public:
  explicit LockedAudioSource(IAudioSourceCallBack* callback = nullptr) : m_proxy(callback) {}
  ~LockedAudioSource() { Clear(); }

  void QueueWavFile(const char* fileName, uint32_t tag, int32_t repeatCount, int32_t pauseSeconds);
  void QueueTone(int tone, uint32_t duration);
  void QueueStop();
  void ReleaseCurrent();
  void Clear();

  // False once the queue has stopped; the buffer then holds zeros.
  bool Read(void* buffer, int length);
  // Mixes queued audio into the caller's buffer; false once stopped.
  bool Mix(void* buffer, int length);
  bool HasAudio();
  int32_t GetLastReadSize();
  bool IsStopSeen() const { return m_stopSeen.load(); }

 private:
  static constexpr int kMixPiece = 1000;

  std::recursive_mutex m_lock;
  AudioSourceProxy m_proxy;
  std::atomic<bool> m_stopSeen{false};
  int32_t m_lastReadSize = 0;
  uint8_t m_mixBuffer[kMixPiece];
};

class AudioDelay {
 public:
  // Paces a loop that handles frameTime milliseconds of audio per call; true when it is a frame or more late.
  bool Delay(int frameTime);

 private:
  int64_t m_lastTime = 0;  // whole milliseconds of the steady clock, so that the rounding never adds up
  bool m_first = true;
  int32_t m_balance = 0;
};
