/*
 * Enqueue puts jobs on a heap, and one dispatcher thread, started by Run, gives each job a new
 * worker thread while fewer than maximum_ run. A finishing worker lowers running_ and leaves its
 * id in ended_, which wakes the dispatcher to join it and start the next job. lock_ guards all of
 * this state. Jobs enqueued before Run simply stay queued until Run or Stop.
 */
#include "language/ThreadPool.h"

#include <algorithm>
#include <atomic>

#include "language/XkuLog.h"

namespace xku {
namespace {
std::atomic<uint64_t> g_sequence{0};
}

ThreadPool::ThreadPool(int maximum) : maximum_(maximum) { Log::Debug("ThreadPool::ThreadPool - constr- max:%d", maximum); }

// Stop comes first so that no new worker can start while Wait counts the running ones down.
// Joining under lock_ cannot deadlock: a worker lowers running_ in its last locked section, so at
// zero none needs the lock again.
ThreadPool::~ThreadPool() {
  Stop();
  Wait(-1);
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& worker : workers_) worker.join();
}

bool ThreadPool::Run() {
  std::lock_guard<std::mutex> guard(lock_);
  if (dispatcher_.joinable()) {
    Log::Debug("ThreadPool::Run - Pool has already run");
    return true;
  }
  stopping_ = false;
  Log::Debug("ThreadPool::Run - start Pool thread");
  try {
    dispatcher_ = std::thread(&ThreadPool::RunMainThread, this);
  } catch (...) {
    return false;
  }
  return true;
}

void ThreadPool::Enqueue(std::unique_ptr<PoolJob> job) {
  EnterExit trace("ThreadPool::Enqueue");
  job->sequence = ++g_sequence;
  std::lock_guard<std::mutex> guard(lock_);
  queue_.push_back(Entry{std::move(job)});
  std::push_heap(queue_.begin(), queue_.end());
  changed_.notify_all();
}

// pop_heap moves the highest priority to the back: with 1, 5 and 3 queued, 5 is taken. Returns
// null on an empty queue.
std::unique_ptr<PoolJob> ThreadPool::DequeueLocked() {
  if (queue_.empty()) return nullptr;
  std::pop_heap(queue_.begin(), queue_.end());
  auto job = std::move(queue_.back().job);
  queue_.pop_back();
  return job;
}

void ThreadPool::ReapLocked() {
  for (auto id : ended_) {
    auto worker = std::find_if(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (worker != workers_.end()) {
      worker->join();  // it only has to return: it needs this lock no more
      workers_.erase(worker);
    }
  }
  ended_.clear();
}

void ThreadPool::RunMainThread() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return stopping_ || !ended_.empty() || (!queue_.empty() && running_ < maximum_); });
    ReapLocked();
    if (stopping_) break;
    while (running_ < maximum_) {
      auto job = DequeueLocked();
      if (!job) break;
      PoolJob* raw = job.release();
      try {
        workers_.emplace_back(&ThreadPool::ThreadProc, this, raw);
        // Counted after the start, yet the worker cannot lower running_ first, because lock_ is
        // held here.
        ++running_;
        Log::Debug("ThreadPool::ChangeNumRunningThread - add:%d", 1);
      } catch (...) {
        // A job whose thread cannot be started is dropped.
        std::unique_ptr<PoolJob> dropped(raw);
        if (dropped->cleanUp) dropped->cleanUp();
      }
    }
  }
}

void ThreadPool::ThreadProc(PoolJob* raw) {
  std::unique_ptr<PoolJob> job(raw);
  if (job->work) job->work();
  if (job->cleanUp) job->cleanUp();
  // Destroys the job, and whatever its functions captured, before lock_ is taken.
  job.reset();
  std::lock_guard<std::mutex> guard(lock_);
  --running_;
  Log::Debug("ThreadPool::ChangeNumRunningThread - add:%d", -1);
  ended_.push_back(std::this_thread::get_id());
  changed_.notify_all();
}

void ThreadPool::Stop() {
  std::vector<Entry> dropped;
  std::thread dispatcher;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!dispatcher_.joinable()) {
      Log::Debug("ThreadPool::Stop - Pool not running quit");
    } else {
      Log::Debug("ThreadPool::Stop");
    }
    stopping_ = true;
    dropped.swap(queue_);
    dispatcher.swap(dispatcher_);
    changed_.notify_all();
  }
  // Joined without lock_, which the dispatcher must reacquire to see stopping_.
  if (dispatcher.joinable()) dispatcher.join();
  for (auto& entry : dropped) {
    if (entry.job->cleanUp) entry.job->cleanUp();
  }
}

bool ThreadPool::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // Without a dispatcher nothing will start queued jobs, so they do not count as pending.
  auto idle = [&] { return running_ == 0 && (queue_.empty() || !dispatcher_.joinable()); };
  bool done = true;
  if (timeoutMs < 0) {
    changed_.wait(guard, idle);
  } else {
    done = changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), idle);
  }
  Log::Debug("ThreadPool::Wait - time:%d", timeoutMs);
  return done;
}

}  // namespace xku
