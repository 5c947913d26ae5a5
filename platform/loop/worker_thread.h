// A worker thread with a cooperative stop flag and a synchronous hand-over of work to the loop of the thread
// that made it (the program's main thread): the worker waits until the loop has run the work.
//
// A worker that frees itself when it ends must not be touched from outside after it was started, except through
// its done event and while the loop's thread knows it lives (its last hand-over clears what points at it).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/sync.h"
#include "platform/loop/thread_loop.h"

namespace platform {

class WorkerThread {
 public:
  WorkerThread();
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Set before Start: the worker deletes itself once its body has ended.
  void SetFreeOnTerminate(bool free) { freeOnTerminate_ = free; }
  bool Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Set once the body has ended; it outlives a worker that frees itself.
  std::shared_ptr<Event> DoneEvent() const { return done_; }
  // Waits, bounded, for the body of a worker that does not free itself.
  bool WaitFor(int timeoutMs = kInfinite);
  // From the loop's thread: no later hand-over runs, and one the worker waits for now returns unrun, so the
  // loop's thread may wait for the worker without running its loop.
  void DetachFromLoop();

 protected:
  virtual void Execute() = 0;
  // Runs work on the loop and returns when it ran (true), or unrun (false) when the loop is gone or the worker
  // was detached from it.
  bool Synchronize(const std::function<void()>& work);
  // For destructors of derived workers that do not free themselves: stop and wait before their members go.
  void TerminateAndWait();

 private:
  struct HandOver;
  void Run();

  LoopPoster loop_;
  std::atomic<bool> terminated_{false};
  bool freeOnTerminate_ = false;
  std::shared_ptr<Event> done_ = std::make_shared<Event>(true, false);
  Thread thread_;
  std::mutex startLock_;  // the body frees the worker only once Start has finished with it
  std::mutex handOverLock_;
  std::shared_ptr<HandOver> pending_;
  bool detached_ = false;
};

}  // namespace platform
