/*
 * Runs workers that hand a function over to the thread owning the loop and wait until it has run
 * or can no longer run. The worker picks up the current loop when it is constructed, so each test
 * creates the loop first. Also covered is a worker that deletes itself and is observed only
 * through its done event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/loop/thread_loop.h"
#include "platform/loop/worker_thread.h"

namespace {

class Worker : public platform::WorkerThread {
 public:
  explicit Worker(std::function<void(Worker&)> body) : body_(std::move(body)) {}
  // The wait belongs in this class: Execute uses body_, which is destroyed before the base
  // destructor runs.
  ~Worker() override { TerminateAndWait(); }
  bool HandOver(const std::function<void()>& work) { return Synchronize(work); }

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(Worker&)> body_;
};

TEST(WorkerThread, HandOverRunsOnTheLoopWhileTheWorkerWaits) {
  platform::ThreadLoop loop;
  std::thread::id ranOn;
  std::atomic<int> result{-1};
  Worker worker([&](Worker& self) {
    bool ran = self.HandOver([&] { ranOn = std::this_thread::get_id(); });
    result = ran ? 1 : 0;
  });
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(loop.RunOne(5000));
  EXPECT_TRUE(worker.WaitFor(5000));
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WorkerThread, WaitingHandOverReturnsUnrunWhenTheLoopEndsOrTheWorkerIsDetached) {
  for (bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detached" : "loop ended");
    auto loop = std::make_unique<platform::ThreadLoop>();
    std::atomic<bool> posted{false}, ran{false};
    std::atomic<int> result{-1};
    Worker worker([&](Worker& self) {
      posted = true;
      result = self.HandOver([&] { ran = true; }) ? 1 : 0;
    });
    ASSERT_TRUE(worker.Start());
    // The loop is not run: the worker waits in its hand-over until it is released.
    while (!posted) std::this_thread::yield();
    // posted is set before the hand-over begins, so the release may come before or during the
    // wait. Both orders must give 0: a late hand-over is refused or its item is dropped.
    if (detach) {
      worker.DetachFromLoop();
    } else {
      loop.reset();
    }
    EXPECT_TRUE(worker.WaitFor(5000));
    EXPECT_EQ(result.load(), 0);
    if (loop) loop->RunPending();  // the dropped hand-over does nothing once the worker let go of it
    EXPECT_FALSE(ran.load());
  }
}

TEST(WorkerThread, FreeOnTerminateWorkerSetsItsDoneEvent) {
  platform::ThreadLoop loop;
  std::atomic<bool> ran{false};
  auto* worker = new Worker([&](Worker&) { ran = true; });
  worker->SetFreeOnTerminate(true);
  // Fetched before Start, because the worker may already have deleted itself when Start returns.
  std::shared_ptr<platform::Event> done = worker->DoneEvent();
  ASSERT_TRUE(worker->Start());
  EXPECT_TRUE(done->Wait(5000));  // the worker is gone by now (the sanitizer sees a leak otherwise)
  EXPECT_TRUE(ran.load());
}

}  // namespace
