#include "platform/portlib/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

// One thread per process watches every armed timer in due order.
class TimerService {
 public:
  static TimerService& Instance() {
    static TimerService* service = new TimerService;  // timers may outlive static destruction order
    return *service;
  }

  void Arm(Timer& timer, std::chrono::microseconds delay, std::chrono::microseconds period) {
    std::unique_lock guard(lock_);
    RemoveLocked(timer);
    timer.armed_ = true;
    timer.period_ = period;
    timer.due_ = Clock::now() + delay;
    schedule_.emplace(timer.due_, &timer);
    changed_.notify_all();
  }

  void Stop(Timer& timer) {
    std::unique_lock guard(lock_);
    RemoveLocked(timer);
    // A post in progress must be over before Stop returns.
    fired_.wait(guard, [&] { return !timer.firing_; });
  }

  bool IsArmed(Timer& timer) {
    std::lock_guard guard(lock_);
    return timer.armed_;
  }

  // Posts on the caller's thread, with the same exclusion against Stop as the service thread.
  void FireNow(Timer& timer) {
    std::unique_lock guard(lock_);
    RemoveLocked(timer);
    fired_.wait(guard, [&] { return !timer.firing_; });
    Post(timer, guard);
  }

 private:
  using Clock = std::chrono::steady_clock;

  TimerService() {
    std::thread([this] { Loop(); }).detach();
  }

  // Posts without the lock (the queue may be full); Stop waits while firing_ is set.
  void Post(Timer& timer, std::unique_lock<std::mutex>& guard) {
    timer.firing_ = true;
    guard.unlock();
    timer.queue_.Send(std::make_unique<TimerMessage>(timer.userData_, &timer));
    guard.lock();
    timer.firing_ = false;
    fired_.notify_all();
  }

  void RemoveLocked(Timer& timer) {
    if (!timer.armed_) return;
    auto range = schedule_.equal_range(timer.due_);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == &timer) {
        schedule_.erase(it);
        break;
      }
    }
    timer.armed_ = false;
  }

  void Loop() {
    std::unique_lock guard(lock_);
    for (;;) {
      if (schedule_.empty()) {
        changed_.wait(guard);
        continue;
      }
      auto first = schedule_.begin();
      if (first->first > Clock::now()) {
        Clock::time_point due = first->first;  // the entry may go while we wait
        changed_.wait_until(guard, due);
        continue;
      }
      Timer& timer = *first->second;
      schedule_.erase(first);
      timer.armed_ = false;
      if (timer.period_.count() > 0) {
        timer.armed_ = true;
        timer.due_ += timer.period_;
        schedule_.emplace(timer.due_, &timer);
      }
      Post(timer, guard);
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable fired_;
  std::multimap<Clock::time_point, Timer*> schedule_;
};

Timer::~Timer() { Stop(); }

void Timer::Arm(std::chrono::microseconds delay, std::chrono::microseconds period) {
  TimerService::Instance().Arm(*this, delay, period);
}

void Timer::OneShot(int seconds, int microseconds) {
  auto delay = std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
  if (delay.count() <= 0) {
    TimerService::Instance().FireNow(*this);
    return;
  }
  Arm(delay, std::chrono::microseconds(0));
}

void Timer::Periodic(std::chrono::microseconds firstDelay, std::chrono::microseconds period) {
  Arm(firstDelay, period);
}

void Timer::Stop() { TimerService::Instance().Stop(*this); }

bool Timer::IsArmed() { return TimerService::Instance().IsArmed(*this); }

}  // namespace platform
