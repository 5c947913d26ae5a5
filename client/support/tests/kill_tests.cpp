/*
 * Checks CProcessTerminator against real child processes: a copy of a sleeper program is started
 * under the name zvLSS and Kill is called on that name. The folder of the copy decides whether it
 * counts as the suite's own, and the child's exit code tells which signal ended it. Waits run at
 * ten times speed unless a test resets this.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "client/support/Paths.h"
#include "client/support/ServiceHelper.h"
#include "platform/base/base.h"
#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::TempRoot;

class Terminator : public ::testing::Test {
 protected:
  void SetUp() override { support::SetWaitSpeed(10); }
  // Puts normal speed back so that the setting does not carry over to later tests.
  void TearDown() override { support::SetWaitSpeed(1); }

  // A copy of the sleeper named zvLSS in folder, started.
  std::unique_ptr<Child> Start(const fs::path& folder, const char* mode) {
    fs::create_directories(folder);
    fs::copy_file(BinDir() / "support_test_sleeper", folder / "zvLSS", fs::copy_options::overwrite_existing);
    auto child = std::make_unique<Child>(folder / "zvLSS", std::vector<std::string>{mode});
    // Kill must not run before the child reports that it is up.
    EXPECT_TRUE(child->WaitForLine("ready"));
    return child;
  }

  TempRoot root_;
};

TEST_F(Terminator, KillsAProgramThatIgnoresTheRequestAfterTheWait) {
  auto child = Start(platform::AppDir(), "ignore");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(CProcessTerminator().Kill("zvLSS.exe"));
  // The scaled wait is 5000 / 10 = 500 ms; the bound of 400 leaves some slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));  // 5 s at ten times speed
  EXPECT_EQ(child->Wait(5000), 128 + SIGKILL);
}

TEST_F(Terminator, AProgramThatEndsOnTheRequestIsNotKilled) {
  auto child = Start(platform::AppDir(), "exit");
  EXPECT_TRUE(CProcessTerminator().Kill("ZVLSS.EXE"));
  // SIGTERM here, not SIGKILL, shows that the first request was enough. The upper-case name also
  // checks that case is ignored.
  EXPECT_EQ(child->Wait(5000), 128 + SIGTERM);
}

TEST_F(Terminator, LeavesSameNamedProgramsElsewhereAlone) {
  support::SetWaitSpeed(1);  // a wait would now take the full 5 s
  auto child = Start(root_.path() / "elsewhere", "exit");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CProcessTerminator().Kill("zvLSS.exe"));
  EXPECT_FALSE(CProcessTerminator().Kill("nosuchprogram.exe"));
  EXPECT_FALSE(CProcessTerminator().Kill(nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(child->Wait(100), -1);  // still running
}

}  // namespace
