/*
 * Checks the mapping from names to message numbers, first on one thread and then with several
 * threads racing to register the same names. Registrations last for the whole process, so the
 * tests compare numbers with each other and with the range limits, not with fixed values.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/registered_message.h"

using namespace platform;

TEST(RegisteredMessageTest, OneNamePerNumberInTheRegisteredRange) {
  uint32_t clicked = RegisterWindowMessage("RegisteredMessageTest.Clicked");
  uint32_t other = RegisterWindowMessage("RegisteredMessageTest.Other");
  EXPECT_GE(clicked, kFirstRegisteredMessage);
  EXPECT_LE(clicked, kLastRegisteredMessage);
  EXPECT_GE(other, kFirstRegisteredMessage);
  EXPECT_NE(clicked, other);
  EXPECT_EQ(RegisterWindowMessage("RegisteredMessageTest.Clicked"), clicked);
  EXPECT_EQ(RegisterWindowMessage("registeredmessagetest.CLICKED"), clicked);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(RegisteredMessageTest, ThreadsRegisteringTheSameNamesAgreeOnTheNumbers) {
  constexpr int kThreads = 8, kNames = 50;
  std::vector<std::vector<uint32_t>> seen(kThreads, std::vector<uint32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kNames; ++n) {
        // Each thread writes only its own row, sized before it starts, so the results need no
        // lock.
        seen[t][n] = RegisterWindowMessage(("RegisteredMessageTest.Shared" + std::to_string(n)).c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<uint32_t> distinct(seen[0].begin(), seen[0].end());
  // Row 0 must hold 50 different numbers; the row comparison below then extends that to the other
  // threads.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}
