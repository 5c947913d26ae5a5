#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ipc/src/FifoBuffer.h"
#include "ipc/src/SIPoraConnection.h"
#include "platform/portlib/socket.h"

namespace {

TEST(FifoBuffer, AppendsWholeOrNothing) {
  FifoBuffer fifo(16);
  EXPECT_EQ(fifo.Append("0123456789abcdef", 16), 16);
  EXPECT_EQ(fifo.GetFreeSize(), 0);
  EXPECT_EQ(fifo.Append("x", 1), 0);
  EXPECT_EQ(fifo.GetLength(), 16);
  fifo.Clear();
  EXPECT_EQ(fifo.Append("0123456789abcdefg", 17), 0);
  EXPECT_EQ(fifo.GetLength(), 0);
}

TEST(FifoBuffer, AdjustRemovesFromTheFrontOrRefuses) {
  FifoBuffer fifo(64);
  fifo.Append("abcdef", 6);
  EXPECT_EQ(fifo.Adjust(-7), 0);
  EXPECT_EQ(fifo.GetLength(), 6);
  EXPECT_EQ(fifo.Adjust(-2), -2);
  EXPECT_EQ(std::string(fifo.GetData(), 4), "cdef");
  EXPECT_EQ(fifo.Adjust(-4), -4);
  EXPECT_EQ(fifo.GetLength(), 0);
  EXPECT_EQ(fifo.GetFreeSize(), 64);

  // Bytes written straight into the free space are committed by a positive delta.
  std::memcpy(fifo.GetFreePointer(), "xyz", 3);
  EXPECT_EQ(fifo.Adjust(3), 3);
  EXPECT_EQ(std::string(fifo.GetData(), 3), "xyz");
  EXPECT_EQ(fifo.Adjust(62), 0);
}

// Consuming many small frames from a full buffer must not move the rest each time.
TEST(FifoBuffer, ConsumingSmallFramesIsLinear) {
  FifoBuffer fifo;
  std::string frame(20, 'f');
  int frames = 0;
  while (fifo.Append(frame.data(), 20) == 20) ++frames;
  ASSERT_EQ(frames, FifoBuffer::kCapacity / 20);
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 20; ++round) {
    int removed = 0;
    while (fifo.GetLength() > 0) {
      ASSERT_EQ(fifo.GetData()[0], 'f');
      fifo.Adjust(-20);
      ++removed;
    }
    ASSERT_EQ(removed, frames);
    while (fifo.Append(frame.data(), 20) == 20) {
    }
  }
  // Moving the rest each time would copy about 20 * 15360^2 * 10 bytes (minutes); this takes milliseconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Free space is what is not in use, wherever the used bytes lie: bytes removed from the front make room
// for an append, in both kinds of FIFO, and the bytes in use stay whole and in order.
TEST(FifoBuffer, RemovedBytesMakeRoomForAppends) {
  struct Case {
    FifoBuffer::Appenders appenders;
    int in, out, append, appended;
  };
  using A = FifoBuffer::Appenders;
  const int k = FifoBuffer::kCapacity;
  const Case cases[] = {
      {A::kConsumerOnly, 200000, 100000, 150000, 150000},
      {A::kOtherThreads, 200000, 100000, 150000, 150000},
      {A::kConsumerOnly, 200000, 100000, k - 100000, k - 100000},  // exactly the free space
      {A::kConsumerOnly, 200000, 100000, k - 100000 + 1, 0},
      {A::kOtherThreads, 200000, 100000, k - 100000 + 1, 0},
      {A::kConsumerOnly, k, 10000, 10000, 10000},  // a skip too small to be moved at once
      {A::kConsumerOnly, k, k - 10, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out, " << c.append << " appended");
    FifoBuffer fifo(k, c.appenders);
    std::string bytes(2 * static_cast<size_t>(k), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    ASSERT_EQ(fifo.Append(bytes.data(), c.in), c.in);
    ASSERT_EQ(fifo.Adjust(-c.out), -c.out);
    EXPECT_EQ(fifo.GetFreeSize(), k - (c.in - c.out));
    EXPECT_EQ(fifo.Append(bytes.data() + c.in, c.append), c.appended);
    int length = c.in - c.out + c.appended;
    ASSERT_EQ(fifo.GetLength(), length);
    EXPECT_TRUE(std::string(fifo.GetData(), static_cast<size_t>(length)) == bytes.substr(c.out, length));
  }
}

// The receive step writes GetFreeSize bytes at GetFreePointer: all of it lies inside the buffer.
TEST(FifoBuffer, TheWholeFreeSizeCanBeWrittenAtTheFreePointer) {
  FifoBuffer fifo(8192);
  std::string front(8192, 'f');
  ASSERT_EQ(fifo.Append(front.data(), 8192), 8192);
  ASSERT_EQ(fifo.Adjust(-2000), -2000);  // skipped, not moved: 6192 bytes remain
  int free = fifo.GetFreeSize();
  ASSERT_EQ(free, 2000);
  std::memset(fifo.GetFreePointer(), 'n', static_cast<size_t>(free));
  EXPECT_EQ(fifo.Adjust(free), free);
  EXPECT_EQ(std::string(fifo.GetData(), 8192), std::string(6192, 'f') + std::string(2000, 'n'));
}

// A send writes its frame on the sending thread when the socket takes it, without the write task (none runs
// here). What a socket whose peer does not read cannot take stays in the send FIFO, the sends never waiting for
// the network, until the write task's drain writes it; the peer gets every frame whole and in order.
TEST(SIPoraConnection, SendsWriteAtOnceAndLeaveWhatTheSocketCannotTakeToTheDrain) {
  auto listener = platform::TcpListener::Listen(0, 4, "127.0.0.1");
  ASSERT_NE(listener, nullptr);
  auto peer = platform::TcpConnection::Connect("127.0.0.1", listener->Port());
  ASSERT_NE(peer, nullptr);
  SIPoraConnection connection;
  connection.SetSocket(listener->Accept());
  ASSERT_NE(connection.Socket(), nullptr);

  constexpr int kFrame = 1000;
  auto frame = [](int i) {
    std::string bytes(kFrame, static_cast<char>('a' + i % 26));
    std::memcpy(bytes.data(), &i, sizeof i);
    return bytes;
  };
  auto read = [&](std::string& into, int size) {
    into.resize(static_cast<size_t>(size));
    for (int got = 0; got < size;) {
      int n = peer->Read(into.data() + got, size - got, 5000);
      if (n <= 0) return false;
      got += n;
    }
    return true;
  };
  ASSERT_EQ(connection.QueueEncoded(frame(0).data(), kFrame), SIPORA_OK);
  std::string first;
  ASSERT_TRUE(read(first, kFrame)) << "the frame did not go out on the sending thread";
  EXPECT_EQ(first, frame(0));

  // The peer reads nothing now: the socket's buffers fill and the rest waits in the FIFO.
  auto sends = std::async(std::launch::async, [&] {
    int sent = 1;
    while (connection.SendFifo().GetLength() < 10 * kFrame && sent < 200000) {
      if (connection.QueueEncoded(frame(sent).data(), kFrame) != SIPORA_OK) return -sent;
      ++sent;
    }
    return sent;
  });
  if (sends.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    peer->Close();  // lets a send that waits for the network go, so that the test can end
    FAIL() << "a send waited for the network";
  }
  const int sent = sends.get();
  ASSERT_GT(sent, 1) << "send " << -sent << " failed";
  ASSERT_GE(connection.SendFifo().GetLength(), 10 * kFrame);

  auto received = std::async(std::launch::async, [&] {
    std::string bytes;
    return read(bytes, (sent - 1) * kFrame) ? bytes : std::string();
  });
  connection.Drain();
  EXPECT_EQ(connection.SendFifo().GetLength(), 0);
  const std::string bytes = received.get();
  ASSERT_EQ(bytes.size(), static_cast<size_t>(sent - 1) * kFrame);
  for (int i = 1; i < sent; ++i) {
    ASSERT_EQ(bytes.compare(static_cast<size_t>(i - 1) * kFrame, kFrame, frame(i)), 0) << "frame " << i;
  }
}

}  // namespace
