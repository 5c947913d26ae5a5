// The client socket against a peer on a loopback port: its events run on the owner's loop and nowhere else,
// a read event waits for the owner to read, and nothing of a closed connection reaches the owner.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/loop/thread_loop.h"
#include "platform/net/client_socket.h"
#include "testing/tcp_peer.h"

namespace {

using platform::ClientSocket;
using platform::SocketErrorKind;

constexpr int kWaitMs = 5000;

// Wires a socket to a real loop and a peer. The handlers write what happened into events_, and
// nothing runs until a test lets the loop run.
class ClientSocketTest : public ::testing::Test {
 protected:
  // The poster counts before it passes the item on, so a test can see that the watcher has posted
  // something without running the loop.
  ClientSocketTest()
      : socket_([this, poster = loop_.Poster()](std::function<void()> item) {
          ++posted_;
          return poster.Post(std::move(item));
        }) {
    socket_.OnConnect = [this] { events_.push_back("connect"); threads_.push_back(platform::CurrentThreadId()); };
    socket_.OnDisconnect = [this] { events_.push_back("disconnect"); };
    socket_.OnError = [this](SocketErrorKind kind, int& code) {
      events_.push_back("error " + std::to_string(static_cast<int>(kind)) + (code ? " code" : " no code"));
    };
  }
  // The peer's Accept is not enough: Connected turns true only when the posted connect event has
  // run on the loop, which Run drives. Afterwards events_ holds "connect".
  void Connect() {
    socket_.Address = "127.0.0.1";
    socket_.Port = peer_.Port();
    ASSERT_TRUE(socket_.Open());
    ASSERT_TRUE(peer_.Accept());
    ASSERT_TRUE(Run([this] { return socket_.Connected(); }));
  }
  bool Run(const std::function<bool()>& done) { return loop_.RunUntil(done, kWaitMs); }

  // Declared before socket_, so it is destroyed after it: the watcher may post to the loop until
  // the socket's destructor has joined it.
  platform::ThreadLoop loop_;
  testing_support::TcpPeer peer_;
  std::atomic<int> posted_{0};  // before the socket, whose watcher counts into it until it is closed
  ClientSocket socket_;
  std::vector<std::string> events_;
  std::vector<uint32_t> threads_;
};

TEST_F(ClientSocketTest, ReadsAtTheOwnersPaceOnTheOwnersThread) {
  Connect();
  std::string read;
  int reads = 0;
  socket_.OnRead = [&] {
    ++reads;
    threads_.push_back(platform::CurrentThreadId());
    read += socket_.Receive(1);  // one byte a time: the rest must be announced again
  };
  ASSERT_TRUE(peer_.Write("hello"));
  ASSERT_TRUE(Run([&] { return read == "hello"; }));
  // Five bytes at one byte per event. Each handler leaves the rest in the system's buffer, and
  // re-arming announces it again.
  EXPECT_EQ(reads, 5);
  for (uint32_t thread : threads_) EXPECT_EQ(thread, platform::CurrentThreadId());
  EXPECT_GT(socket_.LocalPort(), 0);
  EXPECT_EQ(socket_.Send("back"), 4u);
  EXPECT_EQ(peer_.ReadUntil([](const std::string& got) { return got.size() >= 4; }), "back");
}

TEST_F(ClientSocketTest, DropsTheEventsOfAClosedConnection) {
  Connect();
  bool read = false;
  socket_.OnRead = [&] { read = true; };
  ASSERT_TRUE(peer_.Write("late"));
  peer_.CloseConnection();
  // Closed before the loop ran what the watcher posted for it.
  uint64_t end = platform::TickCount64() + kWaitMs;
  while (posted_ < 2 && platform::TickCount64() < end) platform::SleepMs(1);
  ASSERT_EQ(posted_, 2);
  socket_.Close();
  // The queued read event does run here, but its session is older than the one Close set, so
  // OnRead is not called.
  loop_.RunPending();
  EXPECT_FALSE(read);
  EXPECT_EQ(events_, std::vector<std::string>{"connect"});
  EXPECT_FALSE(socket_.Active());
  EXPECT_EQ(socket_.LocalPort(), -1);
  EXPECT_EQ(socket_.Send("x"), 0u);
}

TEST_F(ClientSocketTest, ReportsThePeerClosingAfterWhatItSent) {
  Connect();
  std::string read;
  // Seven bytes, at most three at a time, need at least three events, such as "bye", " no" and
  // "w". The disconnect must wait for the last of them.
  socket_.OnRead = [&] { read += socket_.Receive(3); };
  ASSERT_TRUE(peer_.Write("bye now"));
  peer_.CloseConnection();
  ASSERT_TRUE(Run([&] { return events_.size() == 2; }));
  EXPECT_EQ(read, "bye now");
  EXPECT_EQ(events_, (std::vector<std::string>{"connect", "disconnect"}));
  EXPECT_FALSE(socket_.Active());
}

TEST_F(ClientSocketTest, ReportsAResetAsAFailedDisconnect) {
  Connect();
  peer_.ResetConnection();
  ASSERT_TRUE(Run([&] { return events_.size() == 2; }));
  // The kind's number is part of the text: Disconnect is 4, so "error 4 code" is expected.
  // OnDisconnect must not fire as well, or it would add its own entry.
  EXPECT_EQ(events_[1], "error " + std::to_string(static_cast<int>(SocketErrorKind::Disconnect)) + " code");
  EXPECT_FALSE(socket_.Active());
}

TEST_F(ClientSocketTest, ReportsAnAddressItCannotUse) {
  socket_.Address = "not-an-address";
  socket_.Port = peer_.Port();
  // Open succeeds even with a bad address, because the text is parsed on the watcher thread; the
  // failure comes later as a Lookup event.
  ASSERT_TRUE(socket_.Open());
  // The socket counts as active until the posted failure runs, and the loop has not run yet.
  EXPECT_FALSE(socket_.Open());  // already opening
  ASSERT_TRUE(Run([&] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<std::string>{"error " + std::to_string(static_cast<int>(SocketErrorKind::Lookup)) +
                                              " code"});
  EXPECT_FALSE(socket_.Active());
}

TEST(ClientSocket, CannotOpenWithoutALoop) {
  ClientSocket socket({});
  socket.Address = "127.0.0.1";
  socket.Port = 1;
  // An empty poster is refused before a socket is made, so no connection to the port is tried.
  EXPECT_FALSE(socket.Open());
  EXPECT_FALSE(socket.Active());
}

}  // namespace
