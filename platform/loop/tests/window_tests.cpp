#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/sync.h"
#include "platform/loop/window.h"
#include "testing/fixtures.h"

using namespace platform;

namespace {

// A window whose messages land on a thread queue, as a window owner would register it.
struct QueuedWindow {
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  WindowRegistration registration{[q = queue](uint32_t id, uintptr_t w, intptr_t l) { return q->Post(id, w, l); }};
  WindowHandle handle() const { return registration.handle(); }
};

}  // namespace

TEST(WindowTest, PostReachesTheOwnersQueueInOrder) {
  QueuedWindow window;
  ASSERT_NE(window.handle(), 0u);
  EXPECT_TRUE(IsWindow(window.handle()));
  EXPECT_TRUE(PostWindowMessage(window.handle(), 0x8064, 7, -5));
  EXPECT_TRUE(PostWindowMessage(window.handle(), 0x8065, 8, 0x7FFFFFFF));
  ThreadMessage m;
  ASSERT_TRUE(window.queue->Get(m, 1000));
  EXPECT_EQ(m.id, 0x8064u);
  EXPECT_EQ(m.wparam, 7u);
  EXPECT_EQ(m.lparam, -5);
  ASSERT_TRUE(window.queue->Get(m, 1000));
  EXPECT_EQ(m.id, 0x8065u);
  EXPECT_EQ(m.lparam, 0x7FFFFFFF);
}

TEST(WindowTest, GoneWindowsRefusePostsAndHandlesAreNeverReused) {
  WindowHandle old;
  std::vector<WindowHandle> seen;
  {
    QueuedWindow window;
    old = window.handle();
    seen.push_back(old);
  }
  EXPECT_FALSE(IsWindow(old));
  EXPECT_FALSE(PostWindowMessage(old, 0x8064));
  EXPECT_FALSE(PostWindowMessage(0, 0x8064));
  EXPECT_FALSE(IsWindow(0));
  for (int i = 0; i < 50; ++i) {
    QueuedWindow window;
    for (WindowHandle h : seen) EXPECT_NE(window.handle(), h);
    seen.push_back(window.handle());
  }
  EXPECT_EQ(RegisterWindow({}), 0u);
}

TEST(WindowTest, RefusingQueueMakesThePostFail) {
  QueuedWindow window;
  window.queue->Close();
  EXPECT_TRUE(IsWindow(window.handle()));
  EXPECT_FALSE(PostWindowMessage(window.handle(), 0x8066));
}

TEST(WindowTest, UnregisterWaitsForAPostInProgress) {
  Event entered(true), release(true);
  std::atomic<bool> posterDone{false};
  WindowHandle h = RegisterWindow([&](uint32_t, uintptr_t, intptr_t) {
    entered.Set();
    release.Wait(5000);
    posterDone = true;
    return true;
  });
  std::thread poster([&] { PostWindowMessage(h, 1); });
  ASSERT_TRUE(entered.Wait(5000));
  std::atomic<bool> unregistered{false};
  std::thread owner([&] {
    UnregisterWindow(h);
    unregistered = true;
  });
  // The owner must not get past unregistering while the poster still runs.
  EXPECT_FALSE(testing_support::WaitUntil([&] { return unregistered.load(); }, 200));
  release.Set();
  owner.join();
  poster.join();
  EXPECT_TRUE(posterDone.load());
  EXPECT_FALSE(IsWindow(h));
}

TEST(WindowTest, PostsFromManyThreadsAllArrive) {
  QueuedWindow window;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) PostWindowMessage(window.handle(), 0x8065, i);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(window.queue->Pending(), size_t(kThreads * kEach));
}
