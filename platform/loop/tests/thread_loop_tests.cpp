#include "platform/loop/thread_loop.h"

#include "platform/base/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(ThreadLoopTest, ItemsFromOtherThreadsRunOnTheOwnerInPostOrder) {
  platform::ThreadLoop loop;
  std::vector<int> ran;
  std::thread::id owner = std::this_thread::get_id();
  bool allOnOwner = true;
  std::thread poster([&, poster = loop.Poster()] {
    for (int i = 0; i < 100; ++i)
      poster.Post([&, i] {
        ran.push_back(i);
        allOnOwner = allOnOwner && std::this_thread::get_id() == owner;
      });
  });
  poster.join();
  ASSERT_TRUE(loop.RunUntil([&] { return ran.size() == 100; }, 5000));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_TRUE(allOnOwner);
  EXPECT_FALSE(loop.RunOne(0));
}

TEST(ThreadLoopTest, ItemsThatNeverRunAreFreedAndLaterPostsFail) {
  auto owned = std::make_shared<int>(1);
  platform::LoopPoster poster;
  {
    platform::ThreadLoop loop;
    poster = platform::ThreadLoop::Current();
    ASSERT_TRUE(poster.Post([owned] {}));
    EXPECT_EQ(owned.use_count(), 2);
  }
  EXPECT_EQ(owned.use_count(), 1);  // freed with the loop, never run
  EXPECT_FALSE(poster.Post([owned] {}));
  EXPECT_EQ(owned.use_count(), 1);
  EXPECT_TRUE(platform::ThreadLoop::Current().Empty());
}

// A loop driven by another queue: each post from any thread wakes that queue, and an ended loop wakes nothing.
TEST(ThreadLoopTest, WakeMessagesDriveALoopFromAnotherQueue) {
  platform::MessageQueue queue;
  platform::LoopPoster poster;
  std::vector<int> ran;
  {
    platform::ThreadLoop loop;
    constexpr uint32_t kRun = 0x8001;
    loop.SetWake([&queue] { queue.Post(kRun); });
    poster = loop.Poster();
    std::thread other([&] {
      for (int i = 0; i < 3; ++i) poster.Post([&ran, i] { ran.push_back(i); });
    });
    other.join();
    platform::ThreadMessage message;
    while (ran.size() < 3) {
      ASSERT_TRUE(queue.Get(message, 2000));
      ASSERT_EQ(message.id, kRun);
      loop.RunPending();
    }
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  size_t pending = queue.Pending();
  EXPECT_FALSE(poster.Post([] {}));
  EXPECT_EQ(queue.Pending(), pending);
}

// The owner that a wake brings takes the item at once, while the posting thread is still in the wake: a wake
// run under the queue's lock made the owner wait for that lock, two more thread switches for every post.
TEST(ThreadLoopTest, TheOwnerAWakeBringsTakesTheItemWhileTheWakeRuns) {
  constexpr uint32_t kRun = 0x8001;
  platform::MessageQueue queue;
  std::promise<void> ran;
  std::future<void> ranSeen = ran.get_future();
  bool ranDuringWake = false;
  platform::ThreadLoop loop;
  loop.SetWake([&] {
    queue.Post(kRun);
    ranDuringWake = ranSeen.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  std::thread other([&, poster = loop.Poster()] { poster.Post([&] { ran.set_value(); }); });
  platform::ThreadMessage message;
  EXPECT_TRUE(queue.Get(message, 10000));
  EXPECT_EQ(message.id, kRun);
  EXPECT_EQ(loop.RunPending(), 1u);
  other.join();
  EXPECT_TRUE(ranDuringWake);
}

TEST(ThreadLoopTest, EachThreadHasItsOwnCurrentLoop) {
  platform::ThreadLoop outer;
  {
    platform::ThreadLoop inner;
    EXPECT_TRUE(platform::ThreadLoop::Current().SameLoop(inner.Poster()));
  }
  EXPECT_TRUE(platform::ThreadLoop::Current().SameLoop(outer.Poster()));
  bool empty = false;
  std::thread([&] { empty = platform::ThreadLoop::Current().Empty(); }).join();
  EXPECT_TRUE(empty);
}

}  // namespace
