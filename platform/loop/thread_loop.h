// A thread's own loop of work items: any thread posts a function, the owning thread runs them in post order.
// A thread registers its loop by creating it; code that must later call back on that thread (telephony
// events, replies) takes a poster from ThreadLoop::Current(). Items that never run are freed when the loop
// ends, and posts after that fail, so a poster may outlive its loop safely.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

using LoopItem = std::function<void()>;

namespace detail {
struct LoopQueue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<LoopItem> items;
  bool closed = false;
  // Held while wake runs and while it changes; the loop's end clears wake under it first. Not the queue's
  // lock: an owner woken while the poster still held that would at once wait for it again.
  std::mutex wakeLock;
  std::function<void()> wake;  // called after each post
};
}  // namespace detail

// A handle that posts to one loop; empty when made from a thread without a loop.
class LoopPoster {
 public:
  LoopPoster() = default;
  // False when there is no loop or it has ended; the item is then freed here without running.
  bool Post(LoopItem item) const;
  bool Empty() const { return !queue_; }
  bool SameLoop(const LoopPoster& other) const { return queue_ == other.queue_; }

 private:
  friend class ThreadLoop;
  explicit LoopPoster(std::shared_ptr<detail::LoopQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::LoopQueue> queue_;
};

class ThreadLoop {
 public:
  ThreadLoop();   // becomes the calling thread's loop (the one before it comes back when this one ends)
  ~ThreadLoop();  // items still queued are freed without running
  ThreadLoop(const ThreadLoop&) = delete;
  ThreadLoop& operator=(const ThreadLoop&) = delete;

  // The calling thread's loop, or an empty poster.
  static LoopPoster Current();
  LoopPoster Poster() const { return LoopPoster(queue_); }

  // Runs the next item, waiting at most timeoutMs for one (negative: without limit); false on time-out.
  bool RunOne(int timeoutMs);
  // Runs items until done() holds (checked after each item and at the start); false when timeoutMs passed.
  bool RunUntil(const std::function<bool()>& done, int timeoutMs);
  // Runs what is queued now without waiting; the number of items run.
  size_t RunPending();
  // For a thread whose loop is another queue: wake runs on the posting thread after each post (never once the
  // loop's end has begun) and should only post a message that makes the owner call RunPending.
  void SetWake(std::function<void()> wake);

 private:
  std::shared_ptr<detail::LoopQueue> queue_;
  ThreadLoop* previous_ = nullptr;
};

}  // namespace platform
