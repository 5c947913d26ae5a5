#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/src/FifoBuffer.h"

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

}  // namespace
