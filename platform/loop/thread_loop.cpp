#include "platform/loop/thread_loop.h"

#include <chrono>

namespace platform {
namespace {
thread_local ThreadLoop* current = nullptr;
}  // namespace

bool LoopPoster::Post(LoopItem item) const {
  if (!queue_) return false;
  {
    std::lock_guard guard(queue_->lock);
    if (!queue_->closed) {
      queue_->items.push_back(std::move(item));
      queue_->arrived.notify_one();
      if (queue_->wake) queue_->wake();
      return true;
    }
  }
  // item is destroyed here, outside the lock, in case what it owns posts again.
  return false;
}

ThreadLoop::ThreadLoop() : queue_(std::make_shared<detail::LoopQueue>()), previous_(current) { current = this; }

ThreadLoop::~ThreadLoop() {
  if (current == this) current = previous_;
  std::deque<LoopItem> dropped;
  {
    std::lock_guard guard(queue_->lock);
    queue_->closed = true;
    queue_->wake = nullptr;
    dropped.swap(queue_->items);
  }
}

LoopPoster ThreadLoop::Current() { return current ? current->Poster() : LoopPoster(); }

bool ThreadLoop::RunOne(int timeoutMs) {
  LoopItem item;
  {
    std::unique_lock guard(queue_->lock);
    auto ready = [&] { return !queue_->items.empty(); };
    if (timeoutMs < 0) {
      queue_->arrived.wait(guard, ready);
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
  std::lock_guard guard(queue_->lock);
  queue_->wake = std::move(wake);
}

}  // namespace platform
