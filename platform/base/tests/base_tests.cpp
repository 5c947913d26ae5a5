#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/base.h"
#include "platform/base/sync.h"
#include "testing/fixtures.h"

namespace {

int LocalFunction() { return 1; }

TEST(Base, MainModuleTellsProgramFromLibraries) {
  EXPECT_EQ(platform::BelongsToMainModule(reinterpret_cast<const void*>(&LocalFunction)), 1);
  EXPECT_EQ(platform::BelongsToMainModule(reinterpret_cast<const void*>(&std::printf)), 0);
  int onStack = 0;
  EXPECT_EQ(platform::BelongsToMainModule(&onStack), -1);
  EXPECT_EQ(platform::ModulePathOf(reinterpret_cast<const void*>(&LocalFunction)), platform::MainModulePath());
}

TEST(Base, MachineRootFollowsEnvironment) {
  testing_support::TempRoot root;
  EXPECT_EQ(platform::MachineRoot(), root.path());
  EXPECT_TRUE(std::filesystem::is_directory(platform::RuntimeDir()));
  EXPECT_EQ(platform::AppDir(), root.path() / "app");
  EXPECT_EQ(platform::SafeFileName("Global\\ZvMarl/Mutex"), "Global_ZvMarl_Mutex");
  EXPECT_EQ(platform::SafeFileName(".."), "_..");
}

TEST(Base, ProcessAliveKnowsReusedPids) {
  uint32_t self = platform::CurrentProcessId();
  uint64_t start = platform::ProcessStartTime(self);
  EXPECT_NE(start, 0u);
  EXPECT_TRUE(platform::ProcessAlive(self, start));
  EXPECT_FALSE(platform::ProcessAlive(self, start + 1));
  EXPECT_FALSE(platform::ProcessAlive(0, 0));
}

TEST(Base, ThreadExitHooksRunInOrderOnTheEndingThread) {
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread worker([&] {
    platform::AtThreadExit([&] { order.push_back(1); ranOn = std::this_thread::get_id(); });
    platform::AtThreadExit([&] { order.push_back(2); });
  });
  auto id = worker.get_id();
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(ranOn, id);
}

TEST(Sync, AutoResetEventWakesOneWait) {
  platform::Event event(false, false);
  EXPECT_FALSE(event.Wait(10));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  platform::Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
}

TEST(Sync, QueueKeepsPostOrderAndEndsAtQuit) {
  platform::MessageQueue queue;
  for (uint32_t i = 1; i <= 100; ++i) queue.Post(1000 + i, i);
  queue.PostQuit();
  platform::ThreadMessage message;
  for (uint32_t i = 1; i <= 100; ++i) {
    ASSERT_TRUE(queue.Get(message));
    EXPECT_EQ(message.id, 1000 + i);
    EXPECT_EQ(message.wparam, i);
  }
  EXPECT_FALSE(queue.Get(message));
  EXPECT_EQ(message.id, platform::kMsgQuit);
  queue.Close();
  EXPECT_FALSE(queue.Post(1));
}

TEST(Sync, TimerTicksWhileQueueIsIdle) {
  platform::MessageQueue queue;
  platform::ThreadMessage message;
  // Taken before the timer is set, so a thread held up between the two cannot shorten the measured wait.
  uint64_t start = platform::TickCount64();
  queue.SetTimer(7, 20);
  ASSERT_TRUE(queue.Get(message, 2000));
  EXPECT_EQ(message.id, platform::kMsgTimer);
  EXPECT_EQ(message.wparam, 7u);
  EXPECT_GE(platform::TickCount64() - start, 15u);
  queue.KillTimer(7);
  ASSERT_TRUE(queue.Get(message, 60));
  EXPECT_EQ(message.id, 0u);  // timed out: the timer is gone
}

TEST(Sync, ThreadJoinIsBoundedAndNeverKills) {
  platform::Event release(true, false);
  std::atomic<bool> finished{false};
  {
    platform::Thread thread;
    ASSERT_TRUE(thread.Start([&] {
      release.Wait();
      finished = true;
    }));
    EXPECT_FALSE(thread.Join(50));  // still blocked: left running, not killed
  }
  release.Set();
  EXPECT_TRUE(testing_support::WaitUntil([&] { return finished.load(); }, 5000));
}

}  // namespace
