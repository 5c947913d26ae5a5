// Events, threads with a cooperative stop, and thread message queues with timers.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

constexpr int kInfinite = -1;

// A manual- or auto-reset event.
class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false)
      : manual_(manualReset), set_(initiallySet) {}
  void Set();
  void Reset();
  // True when the event was set within timeoutMs (kInfinite waits without limit); an auto-reset event is
  // cleared by the wait that sees it.
  bool Wait(int timeoutMs = kInfinite);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  const bool manual_;
  bool set_;
};

// One wait on several objects: each object it waits on marks which of them fired.
struct MultiWaiter;
class Semaphore;
class PulseEvent;

// What a counting semaphore and a pulse event share: the waits of WaitForEither registered with them.
class Waitable {
 public:
  Waitable() = default;
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;

 protected:
  friend int WaitForEither(Semaphore& semaphore, PulseEvent& event, int timeoutMs);
  void WakeWaitersLocked(unsigned bit);
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<MultiWaiter*, unsigned>> waiters_;
};

// A counting semaphore with a maximum count.
class Semaphore : public Waitable {
 public:
  Semaphore(int initialCount, int maximumCount) : count_(initialCount), maximum_(maximumCount) {}
  bool TryAcquire();
  // True when a unit was taken within timeoutMs (kInfinite waits without limit).
  bool Acquire(int timeoutMs = kInfinite);
  // False, with the count unchanged, when the release would pass the maximum.
  bool Release(int count = 1);

 private:
  friend int WaitForEither(Semaphore& semaphore, PulseEvent& event, int timeoutMs);
  int count_;
  const int maximum_;
};

// A manual-reset event that can also be pulsed: a pulse wakes the threads that wait at that moment and leaves
// the event as it was, so a thread that starts waiting afterwards does not see it.
class PulseEvent : public Waitable {
 public:
  explicit PulseEvent(bool initiallySet = false) : set_(initiallySet) {}
  void Set();
  void Reset();
  void Pulse();
  bool Wait(int timeoutMs = kInfinite);

 private:
  friend int WaitForEither(Semaphore& semaphore, PulseEvent& event, int timeoutMs);
  bool set_;
  uint64_t pulses_ = 0;
};

// Waits until a unit of the semaphore is taken (0) or the event is set or pulsed (1); -1 when timeoutMs
// passed first. The semaphore is tested first.
int WaitForEither(Semaphore& semaphore, PulseEvent& event, int timeoutMs = kInfinite);

// A thread that is asked to stop and joined within a bound; it is never killed. When the bound passes, the
// thread is left to finish on its own (detached) and Join reports false.
class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Start(std::function<void()> body);
  bool Running() const { return thread_.joinable() && !done_->Wait(0); }
  bool Join(int timeoutMs = kInfinite);
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  std::thread thread_;
  std::shared_ptr<Event> done_ = std::make_shared<Event>(true, false);
};

// A mutex for holds of a few dozen instructions: a thread that finds it held tries again for a moment before it
// sleeps, since a sleep and a wake-up cost far more than the hold itself.
class BriefLock {
 public:
  BriefLock();
  ~BriefLock();
  BriefLock(const BriefLock&) = delete;
  BriefLock& operator=(const BriefLock&) = delete;
  void lock();
  bool try_lock();
  void unlock();

 private:
  pthread_mutex_t mutex_;
};

// Message numbers with a meaning of their own to a message queue.
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgTimer = 0x0113;

struct ThreadMessage {
  uint32_t id = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  std::string text;  // an owned payload; freed with the message if it is never taken
};

// The message queue of one thread. Any thread posts; the owner takes messages in post order. Timers are
// checked whenever the queue is empty and come as kMsgTimer with the timer id as wparam.
class MessageQueue {
 public:
  bool Post(ThreadMessage message);
  bool Post(uint32_t id, uintptr_t wparam = 0, intptr_t lparam = 0) {
    return Post(ThreadMessage{id, wparam, lparam, {}});
  }
  void PostQuit() { Post(kMsgQuit); }
  // Appends text to the text of the last queued message when that message has this id and wparam and its text
  // then stays within limit bytes; otherwise posts a new message with the text. Many small texts thus reach
  // the owner in few messages, in post order.
  bool PostAppend(uint32_t id, uintptr_t wparam, std::string_view text, size_t limit);
  // Gives back the texts of the messages with this id that the owner is done with, for PostAppend to fill
  // again, under one hold of the lock: the owner and the posting threads then do not allocate and free a
  // buffer for every message between them.
  void Recycle(std::vector<ThreadMessage>& done, uint32_t id);
  // Waits for the next message; false when it is kMsgQuit (the message is still returned).
  bool Get(ThreadMessage& message);
  // As Get, but gives up after timeoutMs; then message.id is 0 and the result is true.
  bool Get(ThreadMessage& message, int timeoutMs);
  // Takes a message without waiting; false when there is none (timers included).
  bool Peek(ThreadMessage& message);
  // Takes, without waiting, what that many calls of Peek would take, under one hold of the lock: appends up
  // to max messages to out, the last being kMsgQuit when one came, and returns how many.
  size_t PeekAll(std::vector<ThreadMessage>& out, size_t max);
  // Starts or restarts a periodic timer; the first tick comes intervalMs from now.
  void SetTimer(uintptr_t timerId, uint32_t intervalMs);
  void KillTimer(uintptr_t timerId);
  size_t Pending();
  // After Close every post fails and pending messages are dropped.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    uintptr_t id;
    std::chrono::milliseconds interval;
    Clock::time_point due;
  };
  bool TakeLocked(ThreadMessage& message, bool allowTimers);

  // What every post reads or changes comes first and together, so that a post from another processor moves as
  // few lines of memory to it as it can.
  BriefLock lock_;
  int waiters_ = 0;  // a post wakes the owner only when it waits
  bool closed_ = false;
  std::deque<ThreadMessage> queue_;
  std::condition_variable_any arrived_;
  std::vector<Timer> timers_;
  std::vector<std::string> spares_;  // emptied texts given back by the owner
};

}  // namespace platform
