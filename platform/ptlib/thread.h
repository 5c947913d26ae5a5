// Threads with names that the trace shows, sync points and mutexes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/base.h"
#include "platform/base/lock_notes.h"
#include "platform/base/sync.h"

namespace platform {

// Names the calling thread for the trace; an empty name forgets it.
void SetCurrentThreadName(std::string name);
// The name given to the calling thread, or the empty text for a thread that was never named.
std::string CurrentThreadName();

// How a thread asks the system to run it. A priority above normal needs the right to lower the nice value; the
// first refusal in the process is traced and the thread runs at the normal priority.
struct ThreadOptions {
  ThreadPriority priority = ThreadPriority::Normal;
  // The stack the thread asks for in bytes (0: the system's default). It is never smaller than kMinimumStack:
  // sizes that suffice elsewhere are too small for this system's libraries and the sanitizer builds.
  size_t stackSize = 0;
};

// A thread that runs one body under a name and starts at once. It is never killed: the owner waits for its end,
// or lets a thread that does not end go on alone. "%0x" in the name stands for the thread's id in hexadecimal.
class NamedThread {
 public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr size_t kMinimumStack = 1024 * 1024;
#else
  static constexpr size_t kMinimumStack = 256 * 1024;
#endif

  NamedThread(std::string name, std::function<void()> body);
  NamedThread(std::string name, ThreadOptions options, std::function<void()> body);
  ~NamedThread();  // waits for the end of the body, unless the thread was let go
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;

  // The name as the thread carries it ("%0x" replaced).
  const std::string& Name() const;
  bool WaitForEnd(int timeoutMs = kInfinite);
  bool IsEnded() { return WaitForEnd(0); }
  // Kernel id of the thread; 0 when it could not start.
  uint32_t ThreadId() const;
  // False when the system refused the thread; the body then never runs and the thread counts as ended.
  bool Started() const;
  // The stack size the thread was given in bytes.
  size_t StackSize() const;
  // Leaves the thread to end on its own; this object may then go, and what the body uses must stay alive.
  void LetGo();

  struct State;

 private:
  std::shared_ptr<State> state_;
  bool joinable_ = false;
  bool letGo_ = false;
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
  bool TryLock(int timeoutMs) {
    // The timed lock goes through pthread_mutex_clocklock, which the thread checker does not intercept.
    lock_notes::BeforeUnseenLock(mutex_.native_handle());
    const bool taken = mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs));
    lock_notes::AfterUnseenLock(mutex_.native_handle(), taken);
    return taken;
  }
  void Unlock() { mutex_.unlock(); }
  // For std::lock_guard and friends.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_timed_mutex mutex_;
};

}  // namespace platform
