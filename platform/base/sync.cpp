/*
 * Builds waits, bounded thread joins and a message queue on mutexes and condition variables. State
 * changes under the object's lock and waits re-test a condition, so a wake-up is only a hint to
 * look again. WaitForEither leaves a pointer to a stack record with both objects, and whichever
 * fires marks its bit there. Locks nest in one order: semaphore, event, waiter record. Posted
 * messages are queued, while timer ticks are made on the spot when the owner finds the queue
 * empty.
 */
#include "platform/base/sync.h"

#include <algorithm>

namespace platform {

void Event::Set() {
  std::lock_guard guard(lock_);
  set_ = true;
  if (manual_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard guard(lock_);
  set_ = false;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock guard(lock_);
  if (timeoutMs < 0) {
    changed_.wait(guard, [this] { return set_; });
  } else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
    return false;
  }
  // Cleared under the same hold of the lock that saw it set, so two waiters cannot both consume
  // one Set.
  if (!manual_) set_ = false;
  return true;
}

// Lives on the stack of one WaitForEither call. The objects hold plain pointers to it, so its
// entries must be taken out before that call returns.
struct MultiWaiter {
  std::mutex lock;
  std::condition_variable fired;
  unsigned bits = 0;
};

// The caller holds lock_, which keeps every registered waiter alive here, since a wait needs that
// lock to remove itself. The bit stays in the record, so a mark made before the waiter sleeps is
// still found.
void Waitable::WakeWaitersLocked(unsigned bit) {
  for (auto& [waiter, mine] : waiters_) {
    if (mine != bit) continue;
    std::lock_guard guard(waiter->lock);
    waiter->bits |= bit;
    waiter->fired.notify_all();
  }
}

bool Semaphore::TryAcquire() {
  std::lock_guard guard(lock_);
  if (count_ <= 0) return false;
  --count_;
  return true;
}

bool Semaphore::Acquire(int timeoutMs) {
  std::unique_lock guard(lock_);
  auto available = [this] { return count_ > 0; };
  if (timeoutMs < 0) {
    changed_.wait(guard, available);
  } else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), available)) {
    return false;
  }
  --count_;
  return true;
}

bool Semaphore::Release(int count) {
  if (count <= 0) return false;
  std::lock_guard guard(lock_);
  if (count_ + count > maximum_) return false;
  count_ += count;
  // Several units may have come at once, so all waiters wake and re-test the count.
  changed_.notify_all();
  WakeWaitersLocked(1);
  return true;
}

void PulseEvent::Set() {
  std::lock_guard guard(lock_);
  set_ = true;
  changed_.notify_all();
  WakeWaitersLocked(2);
}

void PulseEvent::Reset() {
  std::lock_guard guard(lock_);
  set_ = false;
}

void PulseEvent::Pulse() {
  std::lock_guard guard(lock_);
  ++pulses_;
  changed_.notify_all();
  WakeWaitersLocked(2);
}

bool PulseEvent::Wait(int timeoutMs) {
  std::unique_lock guard(lock_);
  // Tells a pulse during this wait from an earlier one: a wait that starts at 4 ends once it reads
  // 5, while one starting after that pulse notes 5 and sleeps on.
  uint64_t seen = pulses_;
  auto woken = [this, seen] { return set_ || pulses_ != seen; };
  if (timeoutMs < 0) {
    changed_.wait(guard, woken);
    return true;
  }
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), woken);
}

int WaitForEither(Semaphore& semaphore, PulseEvent& event, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline for the whole call, so losing a unit to another thread and waiting again does not
  // extend the timeout.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  MultiWaiter waiter;
  auto remove = [&waiter](Waitable& from) {
    std::erase_if(from.waiters_, [&waiter](const auto& entry) { return entry.first == &waiter; });
  };
  for (;;) {
    {
      // Registered with the event before the semaphore is tested: a pulse from then on reaches this wait.
      std::lock_guard guard(event.lock_);
      if (event.set_) return 1;
      event.waiters_.emplace_back(&waiter, 2u);
    }
    {
      std::lock_guard guard(semaphore.lock_);
      if (semaphore.count_ > 0) {
        --semaphore.count_;
        // The event's lock is taken inside the semaphore's; code that needs both must keep this
        // order. The entry has to go because waiter dies with the return.
        std::lock_guard other(event.lock_);
        remove(event);
        return 0;
      }
      semaphore.waiters_.emplace_back(&waiter, 1u);
    }
    unsigned bits;
    {
      std::unique_lock guard(waiter.lock);
      auto fired = [&waiter] { return waiter.bits != 0; };
      if (timeoutMs < 0) {
        waiter.fired.wait(guard, fired);
      } else {
        waiter.fired.wait_until(guard, deadline, fired);
      }
      bits = waiter.bits;
      waiter.bits = 0;
    }
    {
      // Entries are removed with waiter.lock released: a waker locks the object first and the
      // waiter second, so the reverse could deadlock.
      std::lock_guard guard(semaphore.lock_);
      remove(semaphore);
    }
    {
      std::lock_guard guard(event.lock_);
      remove(event);
    }
    // When both fired, the event wins and the unit stays in the semaphore.
    if (bits & 2u) return 1;
    if (bits == 0) return -1;
    // Released: take the unit unless another thread was quicker, then wait again.
    if (semaphore.TryAcquire()) return 0;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return -1;
  }
}

Thread::~Thread() {
  // Destroying a joinable std::thread ends the program, so the body is let go; whatever it uses
  // must outlive this object.
  if (thread_.joinable()) thread_.detach();
}

bool Thread::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  // A new event for each run, since a body left behind by a timed-out Join still sets the old one.
  // The thread shares ownership, so it can signal after this object is gone.
  done_ = std::make_shared<Event>(true, false);
  try {
    thread_ = std::thread([body = std::move(body), done = done_] {
      body();
      done->Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Waits on done_ because std::thread has no timed join. Having nothing to join counts as success,
// even when an earlier call timed out and detached the thread.
bool Thread::Join(int timeoutMs) {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  if (!done_->Wait(timeoutMs)) {
    thread_.detach();
    return false;
  }
  thread_.join();
  return true;
}

BriefLock::BriefLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

BriefLock::~BriefLock() { pthread_mutex_destroy(&mutex_); }
void BriefLock::lock() { pthread_mutex_lock(&mutex_); }
bool BriefLock::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
void BriefLock::unlock() { pthread_mutex_unlock(&mutex_); }

bool MessageQueue::Post(ThreadMessage message) {
  bool wake;
  {
    std::lock_guard guard(lock_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
    // The owner counts itself in waiters_ before its wait lets the lock go, so it either finds
    // this message or is seen here.
    wake = waiters_ > 0;
  }
  if (wake) arrived_.notify_one();
  return true;
}

// A text longer than limit still goes through, in a message of its own. With limit 4, "abc" then
// "def" would make 6 bytes, so "def" starts a new message, which "g" then fills exactly.
bool MessageQueue::PostAppend(uint32_t id, uintptr_t wparam, std::string_view text, size_t limit) {
  const size_t room = std::max(limit, text.size());
  std::string fresh;  // made outside the lock when no spare is there
  std::unique_lock guard(lock_);
  for (;;) {
    if (closed_) return false;
    ThreadMessage* last = queue_.empty() ? nullptr : &queue_.back();
    if (last && last->id == id && last->wparam == wparam && last->text.size() + text.size() <= limit) {
      last->text.append(text);
      // No wake-up: a waiting owner was woken by the post that queued this message, as it waits only on an
      // empty queue.
      return true;
    }
    if (fresh.capacity() < room && !spares_.empty() && spares_.back().capacity() >= room) {
      fresh = std::move(spares_.back());
      spares_.pop_back();
    }
    if (fresh.capacity() >= room) break;
    // Room for the texts that may follow, so that appending them never moves the ones already in; allocated
    // without holding up the other posting threads, and the queue looked at again.
    guard.unlock();
    fresh.reserve(room);
    // The queue may have been closed or changed meanwhile; fresh now has the room, so the next
    // pass ends the loop.
    guard.lock();
  }
  // A spare still holds its old text; clearing drops that but keeps the capacity.
  fresh.clear();
  fresh.append(text);
  queue_.push_back(ThreadMessage{id, wparam, 0, std::move(fresh)});
  const bool wake = waiters_ > 0;
  guard.unlock();
  if (wake) arrived_.notify_one();
  return true;
}

void MessageQueue::Recycle(std::vector<ThreadMessage>& done, uint32_t id) {
  // Enough for the messages a busy owner takes in one go; more would only hold memory.
  constexpr size_t kMaxSpares = 64;
  std::lock_guard guard(lock_);
  for (auto& message : done) {
    if (spares_.size() >= kMaxSpares) break;
    if (message.id == id && message.text.capacity() > 0) spares_.push_back(std::move(message.text));
  }
}

bool MessageQueue::TakeLocked(ThreadMessage& message, bool allowTimers) {
  if (!queue_.empty()) {
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  if (!allowTimers) return false;
  auto now = Clock::now();
  Timer* next = nullptr;
  for (auto& timer : timers_) {
    // The longest overdue timer goes first: at 20, with timers due at 10 and 15, the one due at 10
    // ticks.
    if (timer.due <= now && (!next || timer.due < next->due)) next = &timer;
  }
  if (!next) return false;
  // Like a window timer, a late tick is delivered once, not once per missed interval.
  next->due = now + next->interval;
  message = ThreadMessage{kMsgTimer, next->id, 0, {}};
  return true;
}

bool MessageQueue::Get(ThreadMessage& message) {
  std::unique_lock guard(lock_);
  while (!TakeLocked(message, true)) {
    ++waiters_;
    if (timers_.empty()) {
      arrived_.wait(guard);
    } else {
      auto due = timers_.front().due;
      for (auto& timer : timers_) due = std::min(due, timer.due);
      arrived_.wait_until(guard, due);
    }
    --waiters_;
  }
  return message.id != kMsgQuit;
}

bool MessageQueue::Get(ThreadMessage& message, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock guard(lock_);
  while (!TakeLocked(message, true)) {
    auto until = deadline;
    for (auto& timer : timers_) until = std::min(until, timer.due);
    // Tested after TakeLocked, so a timeout of 0 or less still takes what is ready. Returning true
    // keeps false for quit alone.
    if (Clock::now() >= deadline) {
      message = ThreadMessage{};
      return true;
    }
    ++waiters_;
    arrived_.wait_until(guard, until);
    --waiters_;
  }
  return message.id != kMsgQuit;
}

bool MessageQueue::Peek(ThreadMessage& message) {
  std::lock_guard guard(lock_);
  return TakeLocked(message, true);
}

size_t MessageQueue::PeekAll(std::vector<ThreadMessage>& out, size_t max) {
  std::lock_guard guard(lock_);
  size_t taken = 0;
  ThreadMessage message;
  while (taken < max && TakeLocked(message, true)) {
    out.push_back(std::move(message));
    ++taken;
    if (out.back().id == kMsgQuit) break;  // what follows is for the queue's next owner
  }
  return taken;
}

void MessageQueue::SetTimer(uintptr_t timerId, uint32_t intervalMs) {
  {
    std::lock_guard guard(lock_);
    auto interval = std::chrono::milliseconds(intervalMs);
    auto due = Clock::now() + interval;
    for (auto& timer : timers_) {
      if (timer.id == timerId) {
        timer.interval = interval;
        timer.due = due;
        arrived_.notify_one();
        return;
      }
    }
    timers_.push_back(Timer{timerId, interval, due});
  }
  // An owner that found no timers sleeps without a limit and would miss the first tick without
  // this wake-up.
  arrived_.notify_one();
}

void MessageQueue::KillTimer(uintptr_t timerId) {
  std::lock_guard guard(lock_);
  // Ticks are not queued ahead, so none can be taken for this timer once it is erased.
  std::erase_if(timers_, [timerId](const Timer& timer) { return timer.id == timerId; });
}

size_t MessageQueue::Pending() {
  std::lock_guard guard(lock_);
  return queue_.size();
}

void MessageQueue::Close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  queue_.clear();
  timers_.clear();
}

}  // namespace platform
