#include "lss/src/zvsip/ReLoop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <openssl/crypto.h>

#include "lss/src/zvsip/Re.h"

namespace zvsip {
namespace {

struct LoopState {
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  std::thread::id loopId;
  int holders = 0;
  bool ready = false;
  bool finished = false;
  mqueue* queue = nullptr;
  std::deque<std::function<void()>> pending;

  ~LoopState() {
    std::unique_lock<std::mutex> guard(lock);
    if (!thread.joinable()) return;
    pending.emplace_back([] { re_cancel(); });
    if (queue) mqueue_push(queue, 0, nullptr);
    guard.unlock();
    thread.join();
  }
};

LoopState& State() {
  static LoopState state;
  return state;
}

void Drain(int, void*, void*) {
  LoopState& state = State();
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      if (state.pending.empty()) return;
      work = std::move(state.pending.front());
      state.pending.pop_front();
    }
    work();
  }
}

void RunLoop() {
  LoopState& state = State();
  mqueue* queue = nullptr;
  bool ok = libre_init() == 0 && mqueue_alloc(&queue, Drain, nullptr) == 0;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.queue = ok ? queue : nullptr;
    state.ready = true;
    if (ok && !state.pending.empty()) mqueue_push(queue, 0, nullptr);
  }
  state.changed.notify_all();
  if (ok) re_main(nullptr);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.queue = nullptr;
    state.pending.clear();
  }
  mem_deref(queue);
  // libre draws its random tags from OpenSSL, which keeps per-thread state until told the thread is done;
  // libre_close shuts OpenSSL's bookkeeping down, so this comes first.
  OPENSSL_thread_stop();
  libre_close();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.finished = true;
  }
  state.changed.notify_all();
}

}  // namespace

void AcquireLoop() {
  LoopState& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  if (state.holders++ > 0) return;
  if (state.thread.joinable()) {
    // The previous loop was told to stop; let it finish before a fresh one starts.
    std::thread old = std::move(state.thread);
    guard.unlock();
    old.join();
    guard.lock();
  }
  state.ready = false;
  state.finished = false;
  state.thread = std::thread(RunLoop);
  state.loopId = state.thread.get_id();
  state.changed.wait_for(guard, std::chrono::seconds(10), [&] { return state.ready; });
}

void ReleaseLoop() {
  LoopState& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  if (state.holders <= 0 || --state.holders > 0) return;
  state.pending.emplace_back([] { re_cancel(); });
  if (state.queue) mqueue_push(state.queue, 0, nullptr);
  if (std::this_thread::get_id() == state.loopId) return;
  // Let the loop end now rather than at exit, when OpenSSL may be gone already. Bounded: a callback still
  // running may be waiting for a lock of this caller; then the next start or the exit joins the thread.
  if (!state.changed.wait_for(guard, std::chrono::seconds(2), [&] { return state.finished; })) return;
  std::thread old = std::move(state.thread);
  guard.unlock();
  old.join();
}

void Post(std::function<void()> work) {
  LoopState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.holders <= 0) return;
  state.pending.push_back(std::move(work));
  if (state.queue) mqueue_push(state.queue, 0, nullptr);
}

bool OnLoopThread() {
  LoopState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.thread.joinable() && std::this_thread::get_id() == state.loopId;
}

bool RunAndWait(std::function<void()> work, int timeoutMs) {
  if (OnLoopThread()) {
    work();
    return true;
  }
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  Post([done, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> guard(done->lock);
    done->done = true;
    done->changed.notify_all();
  });
  std::unique_lock<std::mutex> guard(done->lock);
  return done->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done->done; });
}

}  // namespace zvsip
