// A worker thread of the add-in that is stopped cooperatively: it is asked to stop, and the join waits a
// bounded time. A worker that overruns is left to end on its own: it keeps only what it shares with this
// object's state (never the add-in), and nothing waits for it again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/loop/thread_loop.h"

namespace mailaddin {

class WorkerThread {
 public:
  using Body = std::function<void(const std::atomic<bool>& stopAsked)>;
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // False when a worker still runs.
  bool Start(Body body);
  void RequestStop();
  // Asks the worker to stop and waits at most bound for it; true when it ended (or none ran), false when it
  // overran and was let go.
  bool StopAndJoin(std::chrono::milliseconds bound);
  bool Running() const;

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> stop{false};
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// A one-shot timer of a thread with a loop: the work is posted to that loop once the delay has passed, unless
// the timer is cancelled (or started again) first. The loop's thread runs on meanwhile.
class OneShotTimer {
 public:
  OneShotTimer() = default;
  ~OneShotTimer();  // cancels
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void Start(std::chrono::milliseconds delay, platform::LoopPoster loop, std::function<void()> work);
  void Cancel();

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace mailaddin
