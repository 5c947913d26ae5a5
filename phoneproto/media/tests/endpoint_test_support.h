// Shared pieces of the endpoint and recorder tests: event sinks that record what they were told and can be held
// inside a callback, RTP data packets built from the wire layout, and a look at the process's threads.
#pragma once

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "phoneproto/ZvLankoApi.h"
#include "phoneproto/media/ZvRtpImp.h"

namespace endpoint_test {

// Waits, bounded, for a condition that other threads make true.
class Waiter {
 public:
  template <typename F>
  void Update(F change) {
    {
      std::lock_guard hold(lock_);
      change();
    }
    changed_.notify_all();
  }
  template <typename P>
  bool WaitFor(P predicate, int timeoutMs = 5000) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), predicate);
  }
  std::mutex& Lock() { return lock_; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

struct RtpSink : ZvRtpEvent {
  int version = 1;
  Waiter waiter;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<std::pair<uint32_t, uint32_t>> finished;  // user data, tag
  int plays = 0;
  int captures = 0;
  uint32_t lastUserData = 0;
  std::vector<int16_t> lastCapture;
  std::vector<int16_t> lastPlay;
  // While set, play callbacks wait until it is cleared: a thread held inside its hook.
  std::atomic<bool> holdPlay{false};
  std::atomic<bool> inPlay{false};
  // Called from inside every hook callback (for callers that use the endpoint from there).
  std::function<void()> duringHook;

  int GetCallbackVersion() override { return version; }
  void fire_RtpError(uint32_t userData, int code, const char* text) override {
    waiter.Update([&] {
      lastUserData = userData;
      errors.emplace_back(code, text);
    });
  }
  void fire_PlayAudio(uint32_t userData, const int16_t* samples, int length, int) override {
    waiter.Update([&] { inPlay = true; });
    waiter.WaitFor([&] { return !holdPlay.load(); }, 60000);
    if (duringHook) duringHook();
    waiter.Update([&] {
      lastUserData = userData;
      ++plays;
      lastPlay.assign(samples, samples + length / 2);
    });
  }
  void fire_CaptureAudio(uint32_t userData, const int16_t* samples, int length, int) override {
    if (duringHook) duringHook();
    waiter.Update([&] {
      lastUserData = userData;
      ++captures;
      lastCapture.assign(samples, samples + length / 2);
    });
  }
  void fire_OnFinishInjectAudio(uint32_t userData, uint32_t tag) override {
    waiter.Update([&] { finished.emplace_back(userData, tag); });
  }
  void Unhold() {
    waiter.Update([&] { holdPlay = false; });
  }
};

// Sessions search this range for a free pair of ports.
constexpr uint16_t kFirstPort = 30000;
constexpr uint16_t kLastPort = 60000;

struct EndpointDeleter {
  void operator()(ZvRtp* endpoint) const { endpoint->Release(); }
};
using Endpoint = std::unique_ptr<ZvRtpImp, EndpointDeleter>;

inline Endpoint MakeEndpoint(RtpSink* sink) { return Endpoint(static_cast<ZvRtpImp*>(CreateZvRtp(sink))); }

// An RTP data packet as the wire carries it (version 2, no CSRC, no extension).
inline std::vector<uint8_t> DataPacket(unsigned payloadType, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                                       const std::vector<uint8_t>& payload, bool marker = false) {
  std::vector<uint8_t> bytes{0x80, uint8_t((marker ? 0x80 : 0) | (payloadType & 0x7f)), uint8_t(sequence >> 8),
                             uint8_t(sequence), uint8_t(timestamp >> 24), uint8_t(timestamp >> 16),
                             uint8_t(timestamp >> 8), uint8_t(timestamp), uint8_t(ssrc >> 24), uint8_t(ssrc >> 16),
                             uint8_t(ssrc >> 8), uint8_t(ssrc)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

inline bool AnyBeginsWith(const std::vector<std::string>& texts, const std::string& prefix) {
  for (const auto& text : texts)
    if (text.rfind(prefix, 0) == 0) return true;
  return false;
}

// Bytes that differ from their neighbours and from those 256 further on.
inline std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 256 + i / 65536);
  return bytes;
}
inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The names (as the kernel keeps them, 15 characters) of the process's threads that begin with the prefix.
inline std::vector<std::string> ThreadsNamed(const std::string& prefix) {
  std::vector<std::string> names;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return names;
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  ::closedir(tasks);
  return names;
}

// Whether every thread whose name begins with the prefix is gone within the time: the kernel still lists a
// thread for a moment after pthread_join has returned, while it finishes the thread's exit.
inline bool ThreadsGone(const std::string& prefix, int timeoutMs = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ThreadsNamed(prefix).empty()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace endpoint_test
