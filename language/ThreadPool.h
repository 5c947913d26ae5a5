// Runs jobs on threads of their own, at most a fixed number at a time, the job of highest priority first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace xku {

struct PoolJob {
  uint64_t sequence = 0;
  int priority = 0;
  std::function<void()> work;
  std::function<void()> cleanUp;  // runs after the work, or instead of it when the job is dropped
};

class ThreadPool {
 public:
  explicit ThreadPool(int maximum);
  ~ThreadPool();  // stops and waits for running jobs
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  bool Run();
  void Enqueue(std::unique_ptr<PoolJob> job);
  // Ends the dispatcher; jobs not started yet are dropped (their clean-up runs).
  void Stop();
  // True when no job runs or waits within timeoutMs (negative: without limit).
  bool Wait(int timeoutMs);

 private:
  struct Entry {
    std::unique_ptr<PoolJob> job;
    bool operator<(const Entry& other) const { return job->priority < other.job->priority; }
  };
  std::unique_ptr<PoolJob> DequeueLocked();
  void RunMainThread();
  void ThreadProc(PoolJob* job);
  void ReapLocked();

  const int maximum_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Entry> queue_;  // a max-heap on priority
  int running_ = 0;
  bool stopping_ = false;
  std::thread dispatcher_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> ended_;
};

}  // namespace xku
