// Bounded, cooperative stops of the add-in's worker threads.
#include "mailaddin/WorkerThread.h"

#include "platform/com/com.h"

namespace mailaddin {

// A zero bound still lets a finished worker be joined; a running one is told to stop and detached.
WorkerThread::~WorkerThread() { StopAndJoin(std::chrono::milliseconds(0)); }

bool WorkerThread::Start(Body body) {
  if (Running()) return false;
  // A worker that ended by itself is still joinable, and assigning over a joinable std::thread
  // terminates the process.
  if (thread_.joinable()) thread_.join();
  shared_ = std::make_shared<Shared>();
  platform::com::ModuleLock();  // the module stays loaded while a worker runs in it
  thread_ = std::thread([shared = shared_, body = std::move(body)] {
    body(shared->stop);
    platform::com::ModuleUnlock();
    // Setting done under the lock keeps the notification from falling between a waiter's check and
    // its sleep.
    std::lock_guard guard(shared->lock);
    shared->done = true;
    shared->ended.notify_all();
  });
  return true;
}

void WorkerThread::RequestStop() {
  if (shared_) shared_->stop = true;
}

bool WorkerThread::StopAndJoin(std::chrono::milliseconds bound) {
  if (!thread_.joinable()) return true;
  shared_->stop = true;
  bool ended;
  {
    std::unique_lock guard(shared_->lock);
    ended = shared_->ended.wait_for(guard, bound, [&] { return shared_->done; });
  }
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();  // it holds only the shared state
  }
  shared_.reset();
  return ended;
}

bool WorkerThread::Running() const {
  // StopAndJoin drops the state even after an overrun, so this is false and Start may run a new
  // worker beside the detached one.
  if (!shared_) return false;
  std::lock_guard guard(shared_->lock);
  return !shared_->done;
}

OneShotTimer::~OneShotTimer() { Cancel(); }

void OneShotTimer::Start(std::chrono::milliseconds delay, platform::LoopPoster loop, std::function<void()> work) {
  Cancel();
  shared_ = std::make_shared<Shared>();
  thread_ = std::thread([shared = shared_, delay, loop = std::move(loop), work = std::move(work)]() mutable {
    std::unique_lock guard(shared->lock);
    // True means cancelled, so nothing is posted; false means the delay ran out.
    if (shared->changed.wait_for(guard, delay, [&] { return shared->cancelled.load(); })) return;
    guard.unlock();
    loop.Post([shared, work = std::move(work)] {
      // Checked again because Cancel may come after the post but before the loop runs it; the
      // captured state outlives the timer.
      if (!shared->cancelled) work();
    });
  });
}

void OneShotTimer::Cancel() {
  if (shared_) {
    std::lock_guard guard(shared_->lock);
    shared_->cancelled = true;
    shared_->changed.notify_all();
  }
  if (thread_.joinable()) thread_.join();  // the thread only waits and posts
}

}  // namespace mailaddin
