// Programs run to their end: exit status, output, a program that cannot start, and the bounded wait.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/base/process.h"
#include "testing/fixtures.h"

namespace {

using platform::ProgramResult;
using Outcome = ProgramResult::Outcome;

// Each row runs one command, and an empty failure text also stands for expected success, so
// Succeeded() and Failure() are held to agree. Both output streams are expected in one text, in
// the order written.
TEST(RunProgram, TheExitTheOutputAndWhyARunFailed) {
  struct Case {
    std::vector<std::string> argv;
    Outcome outcome;
    int code;
    std::string output, failure;
  } cases[] = {
      {{"/bin/sh", "-c", "echo registered; echo warned >&2"}, Outcome::Exited, 0, "registered\nwarned\n", ""},
      {{"/bin/sh", "-c", "echo first; echo 'no loadable module' >&2; exit 2"}, Outcome::Exited, 2,
       "first\nno loadable module\n", "it exited with 2: no loadable module"},
      {{"/bin/sh", "-c", "exit 1"}, Outcome::Exited, 1, "", "it exited with 1"},
      {{"/bin/sh", "-c", "kill -TERM $$"}, Outcome::Signalled, 15, "", "it was ended by signal 15"},
      {{"/nonexistent/zvregsvr", "x"}, Outcome::NotStarted, 0, "", "it could not be started"},
      {{}, Outcome::NotStarted, 0, "", "it could not be started"},
  };
  for (const Case& c : cases) {
    const ProgramResult run = platform::RunProgram(c.argv, 20000);
    // The empty argv row has no back() to read, so it gets a name of its own for the failure
    // messages.
    const std::string name = c.argv.empty() ? "(none)" : c.argv.back();
    EXPECT_EQ(run.outcome, c.outcome) << name;
    EXPECT_EQ(run.code, c.code) << name;
    EXPECT_EQ(run.output, c.output) << name;
    EXPECT_EQ(run.Failure(), c.failure) << name;
    EXPECT_EQ(run.Succeeded(), c.failure.empty()) << name;
  }
}

// The program, or what it started, waits on a pipe of the test's until the test lets it go.
class HeldProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = (root_.path() / "hold").string();
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  }
  void Release() {
    // Opening a FIFO for writing blocks until a reader has it open, so Release() returns only once
    // the shell has reached its read.
    int fd = ::open(fifo_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
  }
  testing_support::TempRoot root_;
  std::string fifo_;
};

TEST_F(HeldProgram, AProgramThatDoesNotEndInTimeIsLeftRunningAndTheWaitEnds) {
  const auto start = std::chrono::steady_clock::now();
  // With no writer yet, the shell blocks on the FIFO after its echo, so the 300 ms limit must end
  // the wait while the output so far is kept.
  const ProgramResult run = platform::RunProgram({"/bin/sh", "-c", "echo waiting; read x < '" + fifo_ + "'"}, 300);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.outcome, Outcome::TimedOut);
  EXPECT_EQ(run.output, "waiting\n");
  EXPECT_EQ(run.Failure(), "it did not end in time: waiting");
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  Release();  // the program reads its line and ends; it is reaped in the background
}

TEST_F(HeldProgram, TheExitIsSeenWhileAProgramItStartedKeepsTheOutputOpen) {
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult run =
      platform::RunProgram({"/bin/sh", "-c", "(read x < '" + fifo_ + "') & echo started; exit 4"}, 20000);
  // The background reader inherits the output and holds it open. A wait for the end of the output
  // would last the full 20 s limit, so a bound of 15 s tells the two apart.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(run.outcome, Outcome::Exited);
  EXPECT_EQ(run.code, 4);
  EXPECT_EQ(run.output, "started\n");
  Release();
}

}  // namespace
