#include "platform/loop/thread_loop.h"

#include <chrono>

// Plug-in modules compile this layer in too; the one visible symbol binds every copy to the program's
// per-thread loop, so that a plug-in finds the loop of the thread its host calls it on.
extern "C" __attribute__((visibility("default"))) void* zv_platform_loop_current() {
  thread_local platform::ThreadLoop* current = nullptr;
  return &current;
}

namespace platform {
namespace {
ThreadLoop*& CurrentLoop() { return *static_cast<ThreadLoop**>(zv_platform_loop_current()); }
}  // namespace

bool LoopPoster::Post(LoopItem item) const {
  if (!queue_) return false;
  bool queued = false;
  {
    std::lock_guard guard(queue_->lock);
    if (!queue_->closed) {
      queue_->items.push_back(std::move(item));
      queued = true;
    }
  }
  // item, when not queued, is destroyed outside the lock, in case what it owns posts again.
  if (!queued) return false;
  // The owner is woken once the queue's lock is free for it to take the item.
  queue_->arrived.notify_one();
  std::lock_guard guard(queue_->wakeLock);
  if (queue_->wake) queue_->wake();
  return true;
}

ThreadLoop::ThreadLoop() : queue_(std::make_shared<detail::LoopQueue>()), previous_(CurrentLoop()) {
  CurrentLoop() = this;
}

ThreadLoop::~ThreadLoop() {
  if (CurrentLoop() == this) CurrentLoop() = previous_;
  {
    std::lock_guard guard(queue_->wakeLock);
    queue_->wake = nullptr;
  }
  std::deque<LoopItem> dropped;
  {
    std::lock_guard guard(queue_->lock);
    queue_->closed = true;
    dropped.swap(queue_->items);
  }
}

LoopPoster ThreadLoop::Current() {
  ThreadLoop* current = CurrentLoop();
  return current ? current->Poster() : LoopPoster();
}

bool ThreadLoop::RunOne(int timeoutMs) {
  LoopItem item;
  {
    std::unique_lock guard(queue_->lock);
    auto ready = [&] { return !queue_->items.empty(); };
    if (timeoutMs < 0) {
      queue_->arrived.wait(guard, ready);
    } else if (timeoutMs == 0) {
      // A wait of no time would still cost a system call, and RunPending ends with one.
      if (!ready()) return false;
    } else if (!queue_->arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
      return false;
    }
    item = std::move(queue_->items.front());
    queue_->items.pop_front();
  }
  if (item) item();
  return true;
}

bool ThreadLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    RunOne(static_cast<int>(left.count()));
  }
  return true;
}

size_t ThreadLoop::RunPending() {
  size_t count = 0;
  while (RunOne(0)) ++count;
  return count;
}

void ThreadLoop::SetWake(std::function<void()> wake) {
  std::lock_guard guard(queue_->wakeLock);
  queue_->wake = std::move(wake);
}

}  // namespace platform
