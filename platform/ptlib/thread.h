// Threads with names that the trace shows, sync points and mutexes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/base/sync.h"

namespace platform {

// Names the calling thread for the trace; an empty name forgets it.
void SetCurrentThreadName(std::string name);
// The name given to the calling thread, or the empty text for a thread that was never named.
std::string CurrentThreadName();

// A thread that runs one body under a name and starts at once. It is never killed: the owner waits for its end.
class NamedThread {
 public:
  NamedThread(std::string name, std::function<void()> body);
  ~NamedThread();  // waits for the end of the body
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;

  const std::string& Name() const { return name_; }
  bool WaitForEnd(int timeoutMs = kInfinite);
  bool IsEnded() { return ended_.Wait(0); }
  // Kernel id of the thread; 0 until it has started.
  uint32_t ThreadId() const { return id_.load(); }

 private:
  std::string name_;
  Event ended_{true, false};
  std::atomic<uint32_t> id_{0};
  Thread thread_;
};

// A sync point: one waiter is released per signal.
class SyncPoint {
 public:
  void Signal() { event_.Set(); }
  bool Wait(int timeoutMs = kInfinite) { return event_.Wait(timeoutMs); }

 private:
  Event event_{false, false};
};

// A recursive mutex that can also be taken with a time limit.
class TimedMutex {
 public:
  void Lock() { mutex_.lock(); }
  bool TryLock(int timeoutMs) { return mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs)); }
  void Unlock() { mutex_.unlock(); }
  // For std::lock_guard and friends.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_timed_mutex mutex_;
};

}  // namespace platform
