// One-shot and periodic timers whose expiry posts a message to a task queue.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/portlib/task.h"

namespace platform {

class Timer;

// What a firing timer posts: type kEvent, subtype kNotify, with the timer's user data and the timer itself.
class TimerMessage : public TaskMessage {
 public:
  TimerMessage(intptr_t userData, Timer* timer)
      : TaskMessage(kEvent, kNotify), userData_(userData), timer_(timer) {}
  intptr_t UserData() const { return userData_; }
  Timer* Source() const { return timer_; }

 private:
  intptr_t userData_;
  Timer* timer_;
};

// A timer bound to a queue and a user datum. Stop is synchronous: once it returns, the timer posts nothing
// more, so the owner may free what the user datum names. Destroying a timer stops it. A task that handles the
// timer's message may start the same timer again.
class Timer {
 public:
  Timer(TaskMessageQueue& queue, intptr_t userData) : queue_(queue), userData_(userData) {}
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Fires once after the delay; a delay of 0 posts before the call returns.
  void OneShot(int seconds, int microseconds);
  // Fires after firstDelay, then every period.
  void Periodic(std::chrono::microseconds firstDelay, std::chrono::microseconds period);
  void Stop();
  bool IsArmed();
  intptr_t UserData() const { return userData_; }

 private:
  friend class TimerService;
  void Arm(std::chrono::microseconds delay, std::chrono::microseconds period);

  TaskMessageQueue& queue_;
  const intptr_t userData_;
  // Owned by the timer service and changed under its lock.
  bool armed_ = false;
  bool firing_ = false;
  std::chrono::steady_clock::time_point due_;
  std::chrono::microseconds period_{0};
};

}  // namespace platform
