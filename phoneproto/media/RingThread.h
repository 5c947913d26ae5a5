// The tone player behind CreateToneThread: a queue of generated tones and wave files played on a sound output
// device (8000 Hz, 16-bit, mono) in frames of 30 ms, on a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "phoneproto/ZvLankoApi.h"
#include "phoneproto/media/AudioSource.h"
#include "phoneproto/media/SoundChannel.h"
#include "phoneproto/media/ThreadKeeper.h"
#include "platform/ptlib/thread.h"

class RingThread : public ITone {
 public:
  static constexpr int kFrameBytes = 480;  // 30 ms
  static constexpr int kFrameMs = 30;
  static constexpr size_t kStackSize = 10000;
  static constexpr int kEndWaitMs = 10000;
  // Between two aborts of a write that still blocks while Destroy waits.
  static constexpr int kAbortRoundMs = 30;

  RingThread(std::string deviceName, IToneCallback* callback);

  void Destroy() override;
  void PrepareDestroy() override;
  void PlayWavFile(const char* fileName, uint32_t value) override;
  void PlayTone(int tone, uint32_t duration) override;
  void Stop() override;
  bool HasError() override { return m_ended.load(); }

  // How long Destroy waits for the thread in all (for tests).
  void SetEndWait(int ms) { m_endWaitMs = ms; }

 private:
  ~RingThread() override;
  void Main();

  std::string m_deviceName;
  PSoundChannel m_sound;
  LockedAudioSource m_source;
  AudioDelay m_delay;
  std::atomic<bool> m_prepareStopFlag{false};
  std::atomic<bool> m_ended{false};
  IToneCallback* m_toneCallback;
  // Keeps Destroy's abort of a blocked write apart from the loop's close of the device.
  std::mutex m_soundLock;
  bool m_soundClosed = false;
  int m_endWaitMs = kEndWaitMs;
  ThreadKeeper m_keeper;
  std::unique_ptr<platform::NamedThread> m_thread;
};
