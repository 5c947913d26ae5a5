// TCP connections on loopback: partial block reads on a time-out, a close from another thread that wakes a
// blocked read, and failures to connect.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ptlib/tcpsocket.h"

namespace {

using platform::TcpListener;
using platform::TcpSocket;
using Result = TcpSocket::ReadResult;

// Connect can finish before Accept is called on the same thread, because the kernel completes the
// handshake for a listening socket and queues the connection.
struct Pair {
  Pair() {
    EXPECT_TRUE(listener.Listen("127.0.0.1", 0));
    EXPECT_TRUE(client.Connect("127.0.0.1", listener.Port()));
    server = std::make_unique<TcpSocket>(listener.Accept(5000));
  }
  TcpListener listener;
  TcpSocket client;
  std::unique_ptr<TcpSocket> server;
};

TEST(TcpSocket, ABlockReadEndsOnItsTimeOutWithWhatArrived) {
  Pair p;
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_TRUE(p.client.Write(data, 3));
  uint8_t in[8] = {};
  size_t count = 0;
  EXPECT_EQ(p.server->Read(in, 8, 100, count), Result::TimedOut);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(in[2], 3);
  // The three bytes of the timed-out read were handed over and are not delivered again, so the
  // poll finds nothing until the client writes more.
  EXPECT_EQ(p.server->Read(in, 8, 0, count), Result::TimedOut) << "a time-out of 0 polls";
  ASSERT_TRUE(p.client.Write(data, 3));
  EXPECT_EQ(p.server->Read(in, 3, 1000, count), Result::Complete);

  uint8_t local[4], remote[4];
  uint16_t localPort = 0, remotePort = 0;
  ASSERT_TRUE(p.client.LocalAddress(local, localPort));
  ASSERT_TRUE(p.server->RemoteAddress(remote, remotePort));
  // Both sides describe the same end of the connection, the client's.
  EXPECT_EQ(localPort, remotePort);
  EXPECT_EQ(platform::Ipv4Text(local), "127.0.0.1");
}

TEST(TcpSocket, CloseFromAnotherThreadWakesABlockedRead) {
  Pair p;
  std::thread closer([&] {
    // The pause gives the main thread time to block in Read. That read has no time limit, so only
    // the close can end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.client.Close();
  });
  uint8_t in[4];
  size_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.client.Read(in, 4, -1, count), Result::Closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  closer.join();
  EXPECT_FALSE(p.client.IsOpen());
  EXPECT_FALSE(p.client.Write(in, 1));
  EXPECT_EQ(p.server->Read(in, 4, 5000, count), Result::Closed) << "the peer sees the end";
}

TEST(TcpSocket, ConnectFailures) {
  uint16_t port;
  {
    TcpListener gone;
    ASSERT_TRUE(gone.Listen("127.0.0.1", 0));
    // The port was free a moment ago and its listener ends with this block, so a connection to it
    // is refused.
    port = gone.Port();
  }
  TcpSocket refused;
  EXPECT_FALSE(refused.Connect("127.0.0.1", port));
  EXPECT_NE(refused.ErrorCode(), 0);
  TcpSocket badBinding;
  EXPECT_FALSE(badBinding.Connect("127.0.0.1", port, "not an address"));
  TcpSocket noHost;
  EXPECT_FALSE(noHost.Connect("", port));
}

}  // namespace
