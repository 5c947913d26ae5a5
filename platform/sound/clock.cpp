// The shared clock of the virtual devices: one thread, running while a virtual device is open.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/base.h"
#include "platform/sound/backend.h"

namespace platform::sound::detail {
namespace {

constexpr Clock::time_point kNever = Clock::time_point::max();

class SharedClock {
 public:
  void Attach(ClockedDevice* device) {
    std::lock_guard devices(devicesLock_);
    devices_.push_back(device);
    if (running_) return;
    running_ = true;
    // The thread ends by itself once the last device is gone.
    std::thread([this] { Run(); }).detach();
  }

  void Detach(ClockedDevice* device) {
    {
      std::lock_guard devices(devicesLock_);  // a running pass over the devices ends first
      devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
      if (!devices_.empty()) return;
    }
    Poke();  // so that the thread sees it has nothing left to keep
  }

  void Due(Clock::time_point due) {
    if (NextTick(due) >= plannedWake_.load()) return;
    Poke();
  }

 private:
  void Poke() {
    std::lock_guard wake(wakeLock_);
    poked_ = true;
    woken_.notify_one();
  }

  void Run() {
    pthread_setname_np(pthread_self(), "SoundClock");
    // The clock stands for a sound card's interrupt: the audio threads it wakes run at the highest priority,
    // and at a lower one they would take its processor at each wake-up before it has woken the rest.
    SetCurrentThreadPriority(ThreadPriority::Highest);  // refused without the right: the normal nice value
    std::unique_lock devices(devicesLock_);
    for (;;) {
      if (devices_.empty()) {
        running_ = false;
        return;
      }
      {
        // Until the pass below has seen every device, a buffer queued meanwhile pokes the thread.
        std::lock_guard wake(wakeLock_);
        plannedWake_ = kNever;
        poked_ = false;
      }
      const Clock::time_point now = Clock::now();
      Clock::time_point next = kNever;
      for (ClockedDevice* device : devices_) next = std::min(next, device->CompleteDue(now));
      devices.unlock();
      {
        std::unique_lock wake(wakeLock_);
        const Clock::time_point at = next == kNever ? kNever : NextTick(next);
        plannedWake_ = at;
        if (at == kNever)
          woken_.wait(wake, [&] { return poked_; });
        else
          woken_.wait_until(wake, at, [&] { return poked_; });
      }
      devices.lock();
    }
  }

  std::mutex devicesLock_;  // the list, and a pass over it
  std::vector<ClockedDevice*> devices_;
  bool running_ = false;
  std::mutex wakeLock_;  // the thread's sleep
  std::condition_variable woken_;
  bool poked_ = false;
  std::atomic<Clock::time_point> plannedWake_{kNever};
};

// Never destroyed: a device left open at exit never finds its clock gone.
SharedClock& TheClock() {
  static SharedClock& clock = *new SharedClock;
  return clock;
}

}  // namespace

Clock::time_point NextTick(Clock::time_point time) {
  if (time == kNever) return kNever;
  const auto since = time.time_since_epoch();
  const auto ticks = (since + kClockPeriod - Clock::duration(1)) / kClockPeriod;
  return Clock::time_point(ticks * kClockPeriod);
}

void AttachToClock(ClockedDevice* device) { TheClock().Attach(device); }
void DetachFromClock(ClockedDevice* device) { TheClock().Detach(device); }
void ClockDue(Clock::time_point due) { TheClock().Due(due); }

}  // namespace platform::sound::detail
