/*
 * Sends messages between ports and checks what arrives. A port opened on a thread gives out an
 * address, PostToPort delivers through that address from any thread, and Get on the port takes
 * messages out in order. The address is a plain value that can outlive its port or process, so
 * posts through a stale one must report Gone.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/base/base.h"
#include "platform/loop/process_port.h"

namespace platform {
namespace {

TEST(ProcessPort, DeliversInOrderFromAnotherThread) {
  auto port = ProcessPort::Open();
  ASSERT_TRUE(port);
  EXPECT_EQ(port->address().pid, CurrentProcessId());
  EXPECT_TRUE(port->address().ProcessLives());
  LoopAddress target = port->address();
  std::thread poster([&] {
    for (uint32_t i = 1; i <= 3; ++i) {
      // For i = 2 this posts id 1235, wparam 20 and lparam -2, so a lost sign would show.
      EXPECT_EQ(PostToPort(target, PortMessage{1233 + i, 10 * i, -static_cast<int64_t>(i)}), PostResult::Sent);
    }
  });
  poster.join();
  for (uint32_t i = 1; i <= 3; ++i) {
    PortMessage got;
    ASSERT_TRUE(port->Get(got, 5000));
    EXPECT_EQ(got.id, 1233 + i);
    EXPECT_EQ(got.wparam, 10 * i);
    EXPECT_EQ(got.lparam, -static_cast<int64_t>(i));
  }
  PortMessage none;
  EXPECT_FALSE(port->Get(none, 20));
}

TEST(ProcessPort, PostFailsWhenTheTargetIsGone) {
  LoopAddress closed;
  {
    auto port = ProcessPort::Open();
    ASSERT_TRUE(port);
    closed = port->address();
  }
  EXPECT_EQ(PostToPort(closed, PortMessage{1234, 0, 0}), PostResult::Gone);
  EXPECT_EQ(PostToPort(LoopAddress{}, PortMessage{1234, 0, 0}), PostResult::Gone);

  // A process that ended: its address no longer lives, even though its pid might be reused later.
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Filled in before waitpid: until the child is reaped, its pid cannot pass to another process.
  LoopAddress dead{static_cast<uint32_t>(child), static_cast<uint32_t>(child), ProcessStartTime(child)};
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(dead.ProcessLives());
  EXPECT_EQ(PostToPort(dead, PortMessage{1234, 0, 0}), PostResult::Gone);
}

TEST(ProcessPort, AddressesOfThreadsDiffer) {
  auto mine = ProcessPort::Open();
  ASSERT_TRUE(mine);
  LoopAddress other;
  std::thread([&] {
    auto port = ProcessPort::Open();
    ASSERT_TRUE(port);
    other = port->address();
  }).join();
  // The pid is shared, so some other part of the address must tell the two ports apart.
  EXPECT_FALSE(mine->address() == other);
  EXPECT_EQ(mine->address().pid, other.pid);
}

}  // namespace
}  // namespace platform
