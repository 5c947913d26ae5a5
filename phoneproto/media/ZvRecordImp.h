// The recorder behind CreateZvRecord: a wave input device (8000 Hz, 16-bit, mono) into a WAV or raw file, in
// blocks of 480 bytes, on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "phoneproto/ZvLankoApi.h"
#include "phoneproto/media/SoundChannel.h"
#include "phoneproto/media/ThreadKeeper.h"
#include "platform/ptlib/file.h"
#include "platform/ptlib/thread.h"

class ZvRecordImp : public ZvRecord {
 public:
  enum State { kIdle = 0, kStarted = 1, kRecording = 2, kStopped = 3 };
  enum StartResult { kStartDone = 0, kDeviceFailed = 2, kFileFailed = 3 };
  static constexpr int kSupportedCallbackVersion = 1;
  static constexpr int kBlockBytes = 480;  // 30 ms
  static constexpr int kFirstWaitMs = 10000;
  static constexpr int kSecondWaitMs = 5000;
  static constexpr size_t kStackSize = 30000;

  explicit ZvRecordImp(ZvRecordEvent* events);

  void Release() override;
  int GetCallbackVersions(int* supported, int* owner) override;
  void SetUserData(uint32_t userData) override;
  uint32_t GetUserData() override;
  int Start(const char* deviceName, int bufferCount, const char* fileName, bool wav) override;
  void SetPause(bool pause) override;
  void Stop() override { StopRecord(); }
  uint32_t GetCaptureSize() override;

  int GetState() const { return m_state.load(); }
  // How long the stop waits for the thread, before and after closing the device.
  void SetThreadEndWaits(int firstMs, int secondMs) {
    m_firstWaitMs = firstMs;
    m_secondWaitMs = secondMs;
  }

 private:
  ~ZvRecordImp() override;
  void StartRecord();
  void StopRecord();
  void AddToSize(uint32_t bytes);

  ZvRecordEvent* m_events;
  int m_ownerCallbackVersion;
  std::atomic<uint32_t> m_userData{0};
  std::atomic<int> m_state{kIdle};
  std::atomic<bool> m_pause{false};
  std::string m_deviceName;
  std::unique_ptr<PSoundChannel> m_channel;
  std::string m_fileName;
  bool m_wav = true;
  std::unique_ptr<platform::PFile> m_file;
  uint32_t m_captureSize = 0;
  std::recursive_mutex m_mainLock;
  std::mutex m_sizeLock;
  std::unique_ptr<platform::NamedThread> m_recordThread;
  ThreadKeeper m_keeper;
  int m_firstWaitMs = kFirstWaitMs;
  int m_secondWaitMs = kSecondWaitMs;
};
