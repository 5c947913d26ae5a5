/*
 * Covers window handles and the messages posted through them. A registered window forwards each
 * post to a MessageQueue, and the tests read that queue as the owning thread would. The first
 * group checks order, refusal and the end of a window, including an unregister that has to wait
 * for a running post. The second group follows heap objects carried in wparam and uses a
 * live-instance count to show that each is freed once, whether it is taken, refused or left in the
 * queue.
 */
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
  // Must stay ahead of registration: members are initialised in declaration order, and the poster
  // copies this pointer. That copy also keeps the queue alive for as long as the poster exists.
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
  // Each window is unregistered at the end of its round, so a table that recycled freed handles
  // would repeat one here.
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
  // Closing the queue does not unregister the window, so the failure below comes from the poster's
  // own result and not from the handle lookup.
  EXPECT_TRUE(IsWindow(window.handle()));
  EXPECT_FALSE(PostWindowMessage(window.handle(), 0x8066));
}

TEST(WindowTest, UnregisterWaitsForAPostInProgress) {
  Event entered(true), release(true);
  std::atomic<bool> posterDone{false};
  // The table's lock is held shared while this poster runs, and UnregisterWindow needs it
  // exclusively, so blocking in here holds the owner back.
  WindowHandle h = RegisterWindow([&](uint32_t, uintptr_t, intptr_t) {
    entered.Set();
    release.Wait(5000);
    posterDone = true;
    return true;
  });
  std::thread poster([&] { PostWindowMessage(h, 1); });
  // The owner may start only once the post is inside the poster; if it unregistered first, the
  // post would find no window and nothing would be tested.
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

namespace {

// Counts its instances, so a test sees every object freed exactly once.
struct Carried {
  // Shared by the tests below, so each has to bring it back to 0 before it ends.
  static inline std::atomic<int> alive{0};
  explicit Carried(int v) : value(v) { ++alive; }
  ~Carried() { --alive; }
  int value;
};
struct OtherType {};

}  // namespace

TEST(OwnedPostTest, ReceiverTakesTheObjectOnce) {
  QueuedWindow window;
  ASSERT_TRUE(PostOwnedMessage(window.handle(), 0x1632, std::make_unique<Carried>(5)));
  EXPECT_EQ(PostedObjectsPending(window.handle()), 1u);
  ThreadMessage m;
  ASSERT_TRUE(window.queue->Get(m, 1000));
  EXPECT_EQ(m.id, 0x1632u);
  EXPECT_EQ(m.lparam, 0);
  EXPECT_EQ(TakePostedObject<OtherType>(window.handle(), m.wparam), nullptr);  // the wrong type takes nothing
  EXPECT_EQ(TakePostedObject<Carried>(window.handle() + 1, m.wparam), nullptr);  // nor another window
  // The two refused takes left the record in place, so this one still succeeds. It erases the
  // record, which is why the same wparam yields null afterwards.
  std::unique_ptr<Carried> object = TakePostedObject<Carried>(window.handle(), m.wparam);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->value, 5);
  EXPECT_EQ(TakePostedObject<Carried>(window.handle(), m.wparam), nullptr);
  EXPECT_EQ(PostedObjectsPending(window.handle()), 0u);
  object.reset();
  EXPECT_EQ(Carried::alive, 0);
}

TEST(OwnedPostTest, FailedPostsFreeTheirObject) {
  struct Case {
    const char* what;
    bool closeQueue;
    bool goneWindow;
  } cases[] = {{"refusing queue", true, false}, {"gone window", false, true}};
  // A refusing queue fails after the object was recorded, so the record has to be withdrawn again;
  // a gone window fails before anything is recorded. In both cases the unique_ptr inside
  // PostOwnedMessage still owns the object and deletes it.
  for (const auto& c : cases) {
    auto window = std::make_unique<QueuedWindow>();
    WindowHandle handle = window->handle();
    if (c.closeQueue) window->queue->Close();
    if (c.goneWindow) window.reset();
    EXPECT_FALSE(PostOwnedMessage(handle, 0x1635, std::make_unique<Carried>(1))) << c.what;
    EXPECT_EQ(Carried::alive, 0) << c.what;
    EXPECT_EQ(PostedObjectsPending(handle), 0u) << c.what;
  }
  // A null object is turned down before the handle is looked up, so it does not matter whether
  // window 1 exists.
  EXPECT_FALSE(PostOwnedMessage<Carried>(1, 0x1635, nullptr));
}

TEST(OwnedPostTest, ObjectsStillQueuedAreFreedWithTheWindow) {
  auto window = std::make_unique<QueuedWindow>();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostOwnedMessage(window->handle(), 0x0A35, std::make_unique<Carried>(i)));
  ThreadMessage first;
  ASSERT_TRUE(window->queue->Get(first, 1000));
  std::unique_ptr<Carried> taken = TakePostedObject<Carried>(window->handle(), first.wparam);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(Carried::alive, 3);
  // Unregistering frees the two objects that still have a record; the taken one has none left, so
  // the count goes from 3 to 1.
  window.reset();
  EXPECT_EQ(Carried::alive, 1);  // only the one its handler took
  EXPECT_EQ(taken->value, 0);
}

TEST(OwnedPostTest, EachPostingThreadsMessagesArriveInItsOrder) {
  QueuedWindow window;
  constexpr int kThreads = 3, kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // objects and plain numbers mixed, as a listener posts them
        if (i % 2) {
          // Values rise within each thread and do not overlap between threads: thread 2 posts 600
          // to 899. lparam carries the thread's index for the check below.
          PostOwnedMessage(window.handle(), 0x1A53, std::make_unique<Carried>(t * kEach + i), t);
        } else {
          PostWindowMessage(window.handle(), 0x1A56, static_cast<uintptr_t>(t * kEach + i), t);
        }
      }
    });
  for (auto& t : threads) t.join();
  std::vector<int> last(kThreads, -1);
  ThreadMessage m;
  int received = 0;
  while (window.queue->Get(m, 0) && m.id != 0) {
    // The temporary unique_ptr lives until the end of this statement, so the value is read before
    // the object is freed.
    int value = m.id == 0x1A53 ? TakePostedObject<Carried>(window.handle(), m.wparam)->value
                               : static_cast<int>(m.wparam);
    // This catches reordering but would let a gap through; the total of 900 below catches lost
    // messages.
    EXPECT_GT(value, last[m.lparam]);
    last[m.lparam] = value;
    ++received;
  }
  EXPECT_EQ(received, kThreads * kEach);
  EXPECT_EQ(Carried::alive, 0);
}
