// The log front end over the real logging library, in a private application folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "addincommon/AddinLog.h"
#include "testing/fixtures.h"

namespace {

class AddinLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root.path() / "Trace Log");
    file = (root.path() / "Trace Log" / "zvMarlIETB.log").string();
  }
  // The file once the last user has gone (its lines are then written), waiting a bounded time for the marker.
  std::string Logged(const std::string& marker) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
      text = testing_support::ReadFile(file);
      if (text.find(marker) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  testing_support::TempRoot root;
  std::string file;
};

TEST_F(AddinLogTest, TheLevelDecidesWhatIsWrittenUnderTheHostsPrefix) {
  LogStart(file, "<<IEToolbar42>>");
  SetLogEnabled(true);
  SetLogLevel(kLogWarn);
  LogFatal("fatal %d", 1);
  LogError("error %s", "two");
  LogWarn("warn three");
  LogInfo("info four");
  LogDebug("debug five");
  LogTrace("trace six");
  SetLogLevel(kLogTrace);
  LogTrace("marker");
  LogStop();
  const std::string text = Logged("marker");
  EXPECT_NE(text.find("<<IEToolbar42>>[FATAL]"), std::string::npos);
  EXPECT_NE(text.find("fatal 1"), std::string::npos);
  EXPECT_NE(text.find("<<IEToolbar42>>[ERROR]"), std::string::npos);
  EXPECT_NE(text.find("<<IEToolbar42>>[ WARN]"), std::string::npos);
  EXPECT_NE(text.find("warn three"), std::string::npos);
  EXPECT_EQ(text.find("info four"), std::string::npos);
  EXPECT_EQ(text.find("debug five"), std::string::npos);
  EXPECT_EQ(text.find("trace six"), std::string::npos);
  EXPECT_NE(text.find("<<IEToolbar42>>[TRACE]"), std::string::npos);
  // Off after the last user: nothing more is written.
  LogFatal("after the end");
  EXPECT_EQ(testing_support::ReadFile(file).find("after the end"), std::string::npos);
}

TEST_F(AddinLogTest, ASecondInstanceKeepsLoggingWhenTheFirstGoes) {
  LogStart(file, "<<OLToolBar>>");
  LogStart(file, "<<ignored>>");
  SetLogEnabled(true);
  SetLogLevel(kLogInfo);
  LogStop();
  LogInfo("still here");
  LogStop();
  const std::string text = Logged("still here");
  EXPECT_NE(text.find("<<OLToolBar>>[ INFO]"), std::string::npos);
  EXPECT_NE(text.find("still here"), std::string::npos);
  EXPECT_EQ(text.find("<<ignored>>"), std::string::npos);
}

// A host whose log folder is missing still starts and stops the log: that pair leaves nothing behind, so the
// next host's stop closes its log and the host after it logs to its own file.
TEST_F(AddinLogTest, AStartWhoseLogCannotBeMadeStillCountsItsStop) {
  LogStart((root.path() / "missing" / "zvMarlIETB.log").string(), "<<IEToolbar>>");
  LogStop();
  LogStart(file, "<<IEToolbar>>");
  LogStop();
  const std::string next = (root.path() / "Trace Log" / "zvMarlOLToolbar.log").string();
  LogStart(next, "<<OLToolBar>>");
  SetLogEnabled(true);
  SetLogLevel(kLogInfo);
  LogInfo("own file");
  LogStop();
  file = next;
  EXPECT_NE(Logged("own file").find("<<OLToolBar>>[ INFO]"), std::string::npos);
}

TEST_F(AddinLogTest, PasswordsInLoggedPayloadsAreMasked) {
  struct Case { const char* payload; const char* masked; };
  const Case cases[] = {
      {"ViewClass=DirQueryResult\r\nPhonePassword1=s3cret\r\nPhoneName1=SEP1\r\n",
       "ViewClass=DirQueryResult\r\nPhonePassword1=*****\r\nPhoneName1=SEP1\r\n"},
      {"password=a=b\nUser=ann\n", "password=*****\nUser=ann\n"},
      {"VoiceMailPASSWORD=1\r\n", "VoiceMailPASSWORD=*****\r\n"},
      {"Note=my password is x\r\n", "Note=my password is x\r\n"},  // a value that speaks of one is no key
      {"Password\r\n", "Password\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswords(c.payload), c.masked) << c.payload;
  EXPECT_EQ(MaskPasswords(nullptr), "");

  LogStart(file, "<<IEToolbar1>>");
  SetLogEnabled(true);
  SetLogLevel(kLogTrace);
  LogPayload(kLogTrace, "Received message from zvDatabaseServer with payload: ",
             "ViewClass=DirQueryResult\r\nCount=1\r\nPhonePassword1=s3cret-value\r\nPhoneName1=SEP1\r\n");
  LogStop();
  const std::string text = Logged("PhoneName1=SEP1");
  EXPECT_NE(text.find("Received message from zvDatabaseServer"), std::string::npos);
  EXPECT_NE(text.find("PhonePassword1=*****"), std::string::npos);
  EXPECT_EQ(text.find("s3cret-value"), std::string::npos);
}

// Threads of the plug-in (its hub read task, its recovery thread) log while the last instance stops or while the
// process exits: each line is written or dropped, never handed to an object that has gone.
TEST_F(AddinLogTest, LinesOfOtherThreadsAsTheLastUserStopsAreWrittenOrDropped) {
  for (int round = 0; round < 20; ++round) {
    LogStart(file, "<<IEToolbar>>");
    SetLogEnabled(true);
    SetLogLevel(kLogTrace);
    std::atomic<int> written{0};
    std::atomic<bool> stopped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        while (!stopped) {
          LogTrace("line %d", written.load());
          ++written;
        }
      });
    }
    while (written < 50) std::this_thread::yield();
    LogStop();
    stopped = true;
    for (auto& thread : threads) thread.join();
  }
}

TEST_F(AddinLogTest, AThreadStillLoggingAsTheProcessExitsLetsItExitCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        LogStart(file, "<<IEToolbar>>");
        SetLogEnabled(true);
        SetLogLevel(kLogTrace);
        std::atomic<int> written{0};
        std::thread([&] {
          for (;;) {
            LogTrace("late line");
            ++written;
          }
        }).detach();
        while (written < 50) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
