/*
 * Exercises server tasks, message queues, timers, TCP connections, shared containers and regular
 * expressions with real threads, clocks and loopback sockets. Timer tests take expiries from a
 * queue through NextTimer, and two socket tests start from ConnectOverLoopback. Waits bounded at
 * 5000 ms let a missing event fail the test instead of hanging it, while the short ones, 10 to 100
 * ms, show that nothing arrives or no room appears.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/portlib/containers.h"
#include "platform/portlib/regex.h"
#include "platform/portlib/socket.h"
#include "platform/portlib/task.h"
#include "platform/portlib/timer.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// The task's thread fills seen without a lock, so a test may read it only after got is set, and
// must set expected before Start.
class RecordingTask : public ServerTask {
 public:
  // Stops the thread while seen and got still exist, because HandleMessage uses both.
  ~RecordingTask() override { WaitUntilShutDown(); }
  std::vector<int> seen;
  Event got{true, false};
  size_t expected = 1;

 protected:
  bool HandleMessage(TaskMessage& message) override {
    seen.push_back(message.Subtype());
    if (seen.size() >= expected) got.Set();
    return true;
  }
};

TEST(ServerTask, HandlesMessagesInOrderAndStops) {
  RecordingTask task;
  task.expected = 3;
  ASSERT_TRUE(task.Start());
  for (uint8_t i = 1; i <= 3; ++i) task.PostMessage(std::make_unique<TaskMessage>(TaskMessage::kUserStart, i));
  ASSERT_TRUE(task.got.Wait(5000));
  EXPECT_EQ(task.seen, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(task.WaitUntilShutDown(5000));
  EXPECT_FALSE(task.IsRunning());
}

TEST(TaskMessageQueue, IsBoundedAndClosable) {
  TaskMessageQueue queue(2);
  EXPECT_TRUE(queue.Send(std::make_unique<TaskMessage>(200, 1), 0));
  EXPECT_TRUE(queue.Send(std::make_unique<TaskMessage>(200, 2), 0));
  // With two messages held and no receiver, this send waits out its 20 ms and the third message is
  // dropped.
  EXPECT_FALSE(queue.Send(std::make_unique<TaskMessage>(200, 3), 20));
  EXPECT_EQ(queue.Receive(0)->Subtype(), 1);
  EXPECT_EQ(queue.Receive(0)->Subtype(), 2);
  EXPECT_EQ(queue.Receive(10), nullptr);
  queue.Close();
  // No timeout is given, yet this returns at once: a closed queue also ends the wait for room.
  EXPECT_FALSE(queue.Send(std::make_unique<TaskMessage>(200, 4)));
}

// The cast relies on the queue receiving nothing but timer messages; the two checks record a
// mismatch but do not stop it. Null means that nothing came in time.
std::unique_ptr<TimerMessage> NextTimer(TaskMessageQueue& queue, int timeoutMs) {
  auto message = queue.Receive(timeoutMs);
  if (!message) return nullptr;
  EXPECT_EQ(message->Type(), TaskMessage::kEvent);
  EXPECT_EQ(message->Subtype(), TaskMessage::kNotify);
  return std::unique_ptr<TimerMessage>(static_cast<TimerMessage*>(message.release()));
}

TEST(Timer, OneShotPostsItsUserDataOnce) {
  TaskMessageQueue queue;
  // Declared after the queue and so destroyed before it, which keeps the timer from posting to a
  // queue that is gone.
  Timer timer(queue, 42);
  timer.OneShot(0, 20000);
  auto fired = NextTimer(queue, 5000);
  ASSERT_NE(fired, nullptr);
  EXPECT_EQ(fired->UserData(), 42);
  EXPECT_EQ(fired->Source(), &timer);
  // Waits 100 ms more, five times the 20 ms delay, to catch a second post.
  EXPECT_EQ(queue.Receive(100), nullptr);
  EXPECT_FALSE(timer.IsArmed());
}

TEST(Timer, ZeroDelayPostsBeforeReturning) {
  TaskMessageQueue queue;
  Timer timer(queue, 7);
  timer.OneShot(0, 0);
  // A zero delay posts on the calling thread, so the message can be counted without waiting.
  EXPECT_EQ(queue.Count(), 1u);
}

TEST(Timer, StopIsSynchronousForPeriodicTimers) {
  TaskMessageQueue queue;
  Timer timer(queue, 1);
  timer.Periodic(1ms, 1ms);
  ASSERT_NE(NextTimer(queue, 5000), nullptr);
  ASSERT_NE(NextTimer(queue, 5000), nullptr);
  timer.Stop();
  // Messages posted before Stop may still be queued, so the count is compared with itself later,
  // not with zero. At a period of 1 ms, a live timer would add about 30 in the sleep.
  size_t after = queue.Count();
  std::this_thread::sleep_for(30ms);  // the absence of posts is what is tested
  EXPECT_EQ(queue.Count(), after);
}

TEST(Timer, HandlerMayRearmItsTimer) {
  TaskMessageQueue queue;
  Timer timer(queue, 3);
  timer.OneShot(0, 1000);
  for (int i = 0; i < 3; ++i) {
    auto fired = NextTimer(queue, 5000);
    ASSERT_NE(fired, nullptr);
    // Each message names its timer, so the receiver can arm it again for 1 ms; the last round
    // leaves it armed.
    fired->Source()->OneShot(0, 1000);
  }
  timer.Stop();
}

// A connection to a listener on 127.0.0.1 and the listener's end of it; the server is null when either failed.
struct LoopbackPair {
  std::unique_ptr<TcpListener> listener;
  std::unique_ptr<TcpConnection> client, server;
};
// Port 0 picks a free port, which Port then reports. Connecting before Accept on one thread works
// because the system completes the connection in the listener's backlog.
LoopbackPair ConnectOverLoopback() {
  LoopbackPair pair;
  pair.listener = TcpListener::Listen(0, 20, "127.0.0.1");
  if (pair.listener) pair.client = TcpConnection::Connect("127.0.0.1", pair.listener->Port());
  if (pair.client) pair.server = pair.listener->Accept();
  return pair;
}

TEST(TcpConnection, CloseFromAnotherThreadWakesABlockedRead) {
  auto [listener, client, server] = ConnectOverLoopback();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->RemoteIp(), "127.0.0.1");
  EXPECT_EQ(client->LocalIp(), "127.0.0.1");

  char byte = 0;
  EXPECT_EQ(client->Read(&byte, 1, 20), TcpConnection::kTimedOut);
  // Starts at a value other than the expected 0, so a read that never stored its result would
  // show.
  std::atomic<int> result{-1};
  std::thread reader([&] { result = client->Read(&byte, 1); });
  // Gives the reader time to block. If it has not yet done so, Read still returns 0 after Close.
  std::this_thread::sleep_for(20ms);
  client->Close();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(client->IsOk());
  EXPECT_EQ(server->Read(&byte, 1, 5000), 0);  // the peer sees the end of stream
}

TEST(TcpConnection, WritesReachThePeerAndConnectFailsWithoutListener) {
  auto listener = TcpListener::Listen(0, 20, "127.0.0.1");
  ASSERT_NE(listener, nullptr);
  int port = listener->Port();
  auto client = TcpConnection::Connect("localhost", port);
  ASSERT_NE(client, nullptr);
  auto server = listener->Accept();
  ASSERT_TRUE(client->WriteAll("hello", 5));
  char text[8] = {};
  int got = 0;
  while (got < 5) {
    // TCP may deliver the five bytes in pieces, say 2 and then 3, so each read asks only for the
    // rest. The bytes after them stay zero and end the string.
    int n = server->Read(text + got, 5 - got, 5000);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(server->RemotePort() > 0, true);

  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    listener->Close();
  });
  EXPECT_EQ(listener->Accept(), nullptr);
  closer.join();
  // Close only wakes the blocked Accept; the descriptor goes with the object, and the port must be
  // free of its listener before the refused connect.
  listener.reset();
  EXPECT_EQ(TcpConnection::Connect("127.0.0.1", port), nullptr);
}

// WriteNow never waits for room: when the peer reads nothing, the socket's buffers fill and it takes no more.
TEST(TcpConnection, WriteNowTakesWhatFitsWithoutWaiting) {
  auto [listener, client, server] = ConnectOverLoopback();
  ASSERT_NE(server, nullptr);
  const std::string block(65536, 'w');
  long taken = 0;
  int put = 0;
  // Bounded far above any socket buffer: a WriteNow that waited would never come back here.
  for (int i = 0; i < 100000 && (put = client->WriteNow(block.data(), static_cast<int>(block.size()))) > 0; ++i) {
    taken += put;
  }
  // Zero shows that the loop ended on a full socket, not on its limit of 100000 rounds.
  EXPECT_EQ(put, 0);
  EXPECT_GT(taken, 0);
  char byte = 0;
  // The peer can still read, so the zero above meant no room rather than a broken connection.
  EXPECT_EQ(server->Read(&byte, 1, 5000), 1);
  client->Close();
  EXPECT_EQ(client->WriteNow("x", 1), 0);
}

class Named : public Containable {
 public:
  explicit Named(std::string name) : name(std::move(name)) {}
  const char* ContainableType() const override { return "Named"; }
  size_t Hash() const override { return std::hash<std::string>()(name); }
  // Tells equal from unequal only: a different name gives 1 whichever sorts first, so this cannot
  // order items. Equal names also hash alike, as a hash lookup needs.
  int CompareTo(const Containable& other) const override {
    auto* named = dynamic_cast<const Named*>(&other);
    if (!named) return -1;
    return named->name == name ? 0 : 1;
  }
  std::string name;
};

TEST(LockedHashBag, KeepsDuplicatesAndRemovesByReference) {
  LockedHashBag bag;
  Named a("x"), b("x"), c("y");
  bag.Insert(&a);
  bag.Insert(&b);
  bag.Insert(&c);
  EXPECT_EQ(bag.Count(), 3u);
  Named probe("x");
  EXPECT_NE(bag.Find(probe), nullptr);
  // Both a and b equal the probe, so only removal by address can pick b; the later Remove by value
  // must then find a.
  EXPECT_TRUE(bag.RemoveReference(&b));
  EXPECT_FALSE(bag.RemoveReference(&b));
  EXPECT_EQ(bag.Remove(probe), &a);
  EXPECT_EQ(bag.Remove(probe), nullptr);
  bag.Insert(new Named("z"));
  EXPECT_TRUE(bag.Destroy(Named("z")));
  EXPECT_EQ(bag.Snapshot(), std::vector<Containable*>{&c});
}

TEST(LockedHashMap, InsertsOnceAndIsSafeAcrossThreads) {
  LockedHashMap<std::string, int> map;
  EXPECT_TRUE(map.Insert("a", 1));
  EXPECT_FALSE(map.Insert("a", 2));
  EXPECT_EQ(map.Find("a").value(), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) map.Insert(std::to_string(t) + "/" + std::to_string(i), i);
    });
  }
  for (auto& thread : threads) thread.join();
  // Keys such as "2/17" differ between threads, so 4 x 500 inserts plus "a" make 2001; a lost
  // insert would lower the count.
  EXPECT_EQ(map.Count(), 2001u);
  EXPECT_EQ(map.Remove("a").value(), 1);
  EXPECT_FALSE(map.Remove("a").has_value());
}

TEST(Regex, SearchesWithGroupsAndMatchesWhole) {
  Regex call("^Call\\.Phone\\.(\\w+)$");
  ASSERT_TRUE(call.Ok());
  std::vector<std::string> groups;
  ASSERT_TRUE(call.Search("Call.Phone.x42", &groups));
  EXPECT_EQ(groups, (std::vector<std::string>{"Call.Phone.x42", "x42"}));
  EXPECT_FALSE(call.Search("call.phone.x42"));
  EXPECT_TRUE(Regex("^call\\.", true).Search("CALL.x"));
  EXPECT_TRUE(Regex("b+").Search("abbc"));
  // The search finds "bb" inside "abbc", but a whole match must also cover the "a" and the "c".
  EXPECT_FALSE(Regex("b+").MatchesWhole("abbc"));
  EXPECT_TRUE(Regex("a.*c").MatchesWhole("abbc"));
  // A pattern that does not compile is reported through Ok and Error, and searching with it finds
  // nothing.
  Regex bad("(unclosed");
  EXPECT_FALSE(bad.Ok());
  EXPECT_FALSE(bad.Error().empty());
  EXPECT_FALSE(bad.Search("unclosed"));
}

}  // namespace
