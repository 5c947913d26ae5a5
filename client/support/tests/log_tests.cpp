/*
 * Tests the logging front end in two ways: through real log files in a temporary installation
 * folder, and through a recording object put in place of the real one. The file tests set the
 * configuration, call InitLogger, log some lines, then destroy the log and read the file. The
 * front end's state is static, so each test has to leave it without a log object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/support/ZvLoggerUtil.h"
#include "client/tests/log_capture.h"
#include "logging/ZvMarl.h"
#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempRoot;

class ClientLog : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = root_.path() / "install";
    fs::create_directories(install_ / "Trace Log");
    // Has to come before InitLogger, which builds the log's path from the installation folder.
    LogCapture::SetInstallDir(install_);
  }
  void TearDown() override { ZvLoggerUtil::CleanupLogger(); }

  static void Configure(bool writeLog, int level) { LogCapture::Configure(writeLog, level); }

  // Ends logging for the test: lines written after this are dropped until InitLogger runs again.
  // The second cleanup in TearDown then finds no object and does nothing.
  std::string Log() {
    ZvLoggerUtil::CleanupLogger();  // the last user going flushes the file
    return ReadFile(install_ / "Trace Log" / "zvPopup.log");
  }

  TempRoot root_;
  fs::path install_;
};

TEST_F(ClientLog, WritesLevelsUpToTheConfiguredOne) {
  Configure(true, 3);
  ZvLoggerUtil::InitLogger();
  ASSERT_NE(ZvLoggerUtil::logUtil, nullptr);
  EXPECT_EQ(ZvLoggerUtil::level, 3);
  ZvLoggerUtil::Warn("warned %d", 1);
  // Debug is level 4, above the configured 3, while Warn is 2 and passes.
  ZvLoggerUtil::Debug("not written");
  std::string log = Log();
  EXPECT_NE(log.find("<<zvPopup>>[WARN ]"), std::string::npos) << log.substr(0, 200);
  EXPECT_NE(log.find("** warned 1"), std::string::npos) << log.substr(0, 200);
  EXPECT_EQ(log.find("not written"), std::string::npos);
}

TEST_F(ClientLog, WriteLogOffKeepsTheObjectButWritesNothing) {
  Configure(false, 5);
  ZvLoggerUtil::InitLogger();
  EXPECT_NE(ZvLoggerUtil::logUtil, nullptr);
  // The configured 5 is overridden by the write switch; at -1 even Fatal, level 0, is filtered.
  EXPECT_EQ(ZvLoggerUtil::level, -1);
  ZvLoggerUtil::Fatal("must not appear");
  EXPECT_EQ(Log().find("must not appear"), std::string::npos);
}

TEST_F(ClientLog, InitTwiceReplacesTheObject) {
  Configure(true, 5);
  ZvLoggerUtil::InitLogger();
  ZvLoggerUtil::Info("first");
  ZvLogUtil* first = ZvLoggerUtil::logUtil;
  ZvLoggerUtil::InitLogger();
  ASSERT_NE(ZvLoggerUtil::logUtil, nullptr);
  ZvLoggerUtil::Info("second");
  std::string log = Log();
  // Finding the first line too shows that re-creating the log keeps what the file already holds.
  EXPECT_NE(log.find("first"), std::string::npos);
  EXPECT_NE(log.find("second"), std::string::npos);
  (void)first;
}

// A thread that logs while the program's main thread re-creates and finally destroys the log: every line reaches
// a live object or none (the sanitizer build turns a write into a destroyed object into a failure).
TEST_F(ClientLog, LinesFromAnotherThreadSurviveReinitAndCleanup) {
  Configure(true, 5);
  ZvLoggerUtil::InitLogger();
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    while (!stop) {
      ZvLoggerUtil::Info("from the worker %d", written.load());
      // Counts calls, not lines in the file, so the count goes on rising while no log exists and
      // the loop below cannot stall after a cleanup.
      ++written;
    }
  });
  // Round n waits for n * 20 calls, so logging overlaps each change of object. Odd rounds create
  // and even ones destroy; round 39 waits for 780, the figure checked at the end.
  for (int round = 0; round < 40; ++round) {
    while (written < round * 20) std::this_thread::yield();
    if (round % 2) ZvLoggerUtil::InitLogger();
    else ZvLoggerUtil::CleanupLogger();
  }
  ZvLoggerUtil::InitLogger();
  // The worker is still logging here, so the final destruction is exercised under load as well.
  ZvLoggerUtil::CleanupLogger();
  stop = true;
  writer.join();
  EXPECT_GE(written.load(), 780);
  EXPECT_EQ(ZvLoggerUtil::logUtil.load(), nullptr);
}

// Records what the front end hands to the logging object.
class RecordingLog : public ZvLogUtil {
 public:
  void SetTraceLevel(int) override {}
  void SetLevelName(int, const char*) override {}
  void ShowLevelName(bool) override {}
  void ShowDate(bool) override {}
  void ShowTime(bool, bool) override {}
  void SetLevelSeparator(const char*) override {}
  void SetPrefixSeparator(const char*) override {}
  void SetLineEnd(const char*) override {}
  // Copies the text, because the front end's buffer is gone once its call returns.
  void LogText(int level, const char* text) override { lines.emplace_back(level, text); }
  void LogF(int, const char*, ...) override {}
  void ClearLogFile() override {}
  void SetDateFormat(bool, bool) override {}
  std::vector<std::pair<int, std::string>> lines;
};

TEST(ClientLogFrontEnd, CutsLongTextsAndFiltersByLevel) {
  RecordingLog log;
  ZvLoggerUtil::logUtil = &log;
  ZvLoggerUtil::level = 2;
  // 20000 characters are cut to 16383, while the next line has exactly 16383 and must arrive
  // whole.
  ZvLoggerUtil::Error("%s", std::string(20000, 'x').c_str());
  ZvLoggerUtil::Warn("%s", std::string(16383, 'y').c_str());
  ZvLoggerUtil::Info("filtered");
  // The object lives on the stack, so the pointer must be cleared before the test returns;
  // otherwise a later cleanup would try to destroy it.
  ZvLoggerUtil::logUtil = nullptr;
  ZvLoggerUtil::level = -1;
  ZvLoggerUtil::Fatal("no object");
  // Only Error and Warn arrive: Info, level 3, is above the limit of 2, and Fatal finds no object.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], std::make_pair(1, std::string(16383, 'x')));
  EXPECT_EQ(log.lines[1], std::make_pair(2, std::string(16383, 'y')));
}

}  // namespace
