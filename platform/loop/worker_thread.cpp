#include "platform/loop/worker_thread.h"

#include <condition_variable>

namespace platform {

struct WorkerThread::HandOver {
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;  // run, or dropped by a loop that ended
  bool abandoned = false;
};

namespace {
// Marks the hand-over finished when the loop has dropped the last copy of the posted work, run or not.
struct FinishOnRelease {
  explicit FinishOnRelease(std::shared_ptr<void> state, std::function<void()> finish)
      : state(std::move(state)), finish(std::move(finish)) {}
  ~FinishOnRelease() { finish(); }
  std::shared_ptr<void> state;
  std::function<void()> finish;
};
}  // namespace

WorkerThread::WorkerThread() : loop_(ThreadLoop::Current()) {}

WorkerThread::~WorkerThread() = default;

bool WorkerThread::Start() {
  std::lock_guard guard(startLock_);
  return thread_.Start([this] { Run(); });
}

void WorkerThread::Run() {
  Execute();
  std::shared_ptr<Event> done = done_;
  if (freeOnTerminate_) {
    { std::lock_guard guard(startLock_); }
    delete this;
  }
  done->Set();
}

bool WorkerThread::WaitFor(int timeoutMs) {
  if (thread_.Id() == std::this_thread::get_id()) return true;  // a worker that frees itself, from its destructor
  if (!done_->Wait(timeoutMs)) return false;
  return thread_.Join(timeoutMs < 0 ? kInfinite : 1000);
}

void WorkerThread::TerminateAndWait() {
  Terminate();
  DetachFromLoop();
  WaitFor();
}

void WorkerThread::DetachFromLoop() {
  std::lock_guard guard(handOverLock_);
  detached_ = true;
  if (pending_) {
    std::lock_guard state(pending_->lock);
    pending_->abandoned = true;
    pending_->changed.notify_all();
  }
}

bool WorkerThread::Synchronize(const std::function<void()>& work) {
  auto handOver = std::make_shared<HandOver>();
  {
    std::lock_guard guard(handOverLock_);
    if (detached_) return false;
    pending_ = handOver;
  }
  bool ran = false;
  {
    auto finish = std::make_shared<FinishOnRelease>(handOver, [handOver] {
      std::lock_guard state(handOver->lock);
      handOver->finished = true;
      handOver->changed.notify_all();
    });
    // The work and the flag are the worker's: the posted item touches them only while the worker waits.
    loop_.Post([finish, handOver, &work, &ran] {
      {
        std::lock_guard state(handOver->lock);
        if (handOver->abandoned) return;
      }
      work();
      ran = true;
    });
  }
  {
    std::unique_lock state(handOver->lock);
    handOver->changed.wait(state, [&] { return handOver->finished || handOver->abandoned; });
  }
  std::lock_guard guard(handOverLock_);
  pending_.reset();
  return ran;
}

}  // namespace platform
