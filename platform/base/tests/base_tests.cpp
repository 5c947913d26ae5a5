#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

// Texts posted one behind the other with the same id and wparam share a message while it is queued and within
// the limit; anything else in between, a taken message or a full one starts a new message. Order is kept.
TEST(Sync, AppendedTextsShareTheLastMessageOnlyWhenTheyMayJoinIt) {
  struct Post {
    uint32_t id;
    uintptr_t wparam;
    const char* text;
    bool takeFirst;  // the owner takes what is queued before this post
  };
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::vector<std::string> messages;  // "<id>/<wparam>:<text>" of each message the owner gets
  } cases[] = {
      {"same id and wparam join", {{1, 0, "ab", false}, {1, 0, "cd", false}}, {"1/0:abcd"}},
      {"another wparam", {{1, 0, "ab", false}, {1, 1, "cd", false}, {1, 0, "ef", false}},
       {"1/0:ab", "1/1:cd", "1/0:ef"}},
      {"another id", {{1, 0, "ab", false}, {2, 0, "cd", false}}, {"1/0:ab", "2/0:cd"}},
      {"beyond the limit", {{1, 0, "abc", false}, {1, 0, "def", false}, {1, 0, "g", false}},
       {"1/0:abc", "1/0:defg"}},
      {"longer than the limit alone", {{1, 0, "abcdefgh", false}, {1, 0, "i", false}}, {"1/0:abcdefgh", "1/0:i"}},
      {"taken already", {{1, 0, "ab", false}, {1, 0, "cd", true}}, {"1/0:ab", "1/0:cd"}},
  };
  constexpr size_t kLimit = 4;
  for (const Case& c : cases) {
    platform::MessageQueue queue;
    std::vector<std::string> got;
    auto take = [&] {
      std::vector<platform::ThreadMessage> all;
      queue.PeekAll(all, 100);
      for (auto& m : all) got.push_back(std::to_string(m.id) + "/" + std::to_string(m.wparam) + ":" + m.text);
    };
    for (const Post& post : c.posts) {
      if (post.takeFirst) take();
      ASSERT_TRUE(queue.PostAppend(post.id, post.wparam, post.text, kLimit)) << c.name;
    }
    take();
    EXPECT_EQ(got, c.messages) << c.name;
  }
}

// A batch take ends at the quit: what follows it is left for the queue's next owner.
TEST(Sync, BatchTakeEndsAtQuit) {
  platform::MessageQueue queue;
  queue.Post(1);
  queue.PostQuit();
  queue.Post(2);
  std::vector<platform::ThreadMessage> batch;
  EXPECT_EQ(queue.PeekAll(batch, 10), 2u);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch.back().id, platform::kMsgQuit);
  platform::ThreadMessage rest;
  ASSERT_TRUE(queue.Peek(rest));
  EXPECT_EQ(rest.id, 2u);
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

TEST(Sync, SemaphoreKeepsItsCountWithinTheMaximum) {
  platform::Semaphore semaphore(1, 1);
  EXPECT_TRUE(semaphore.TryAcquire());
  EXPECT_FALSE(semaphore.TryAcquire());
  EXPECT_FALSE(semaphore.Acquire(20));
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release());  // past the maximum: refused, count unchanged
  EXPECT_TRUE(semaphore.Acquire(0));
  EXPECT_FALSE(semaphore.TryAcquire());
}

TEST(Sync, PulseWakesWaitersButLeavesNothingBehind) {
  platform::PulseEvent event;
  event.Pulse();
  EXPECT_FALSE(event.Wait(30));  // nobody waited at the pulse
  std::atomic<bool> woken{false};
  std::thread waiter([&] { woken = event.Wait(5000); });
  // The waiter may not wait yet at the first pulses: pulse until it has seen one.
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    event.Pulse();
    return woken.load();
  }, 5000));
  waiter.join();
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));  // manual reset: stays set
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Sync, WaitForEitherTakesTheSemaphoreOrSeesTheEvent) {
  platform::Semaphore semaphore(1, 1);
  platform::PulseEvent event;
  EXPECT_EQ(platform::WaitForEither(semaphore, event, 0), 0);
  EXPECT_FALSE(semaphore.TryAcquire());  // the wait took the unit
  EXPECT_EQ(platform::WaitForEither(semaphore, event, 30), -1);
  event.Set();
  EXPECT_EQ(platform::WaitForEither(semaphore, event, 0), 1);
  event.Reset();

  // Two waiters, one release: exactly one takes the unit; a pulse then wakes the other.
  std::atomic<int> taken{0}, pulsed{0}, timedOut{0};
  auto wait = [&] {
    int result = platform::WaitForEither(semaphore, event, 5000);
    (result == 0 ? taken : result == 1 ? pulsed : timedOut)++;
  };
  std::thread first(wait), second(wait);
  ASSERT_TRUE(semaphore.Release());
  EXPECT_TRUE(testing_support::WaitUntil([&] { return taken.load() == 1; }, 5000));
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    event.Pulse();
    return pulsed.load() == 1;
  }, 5000));
  first.join();
  second.join();
  EXPECT_EQ(taken.load(), 1);
  EXPECT_EQ(timedOut.load(), 0);
  EXPECT_FALSE(semaphore.TryAcquire());
}

}  // namespace
