// The logging front end: line layout, thread names, location column and entry/exit indentation.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "common/ZvLoggerUtil.h"
#include "platform/base/base.h"
#include "log_test_support.h"

namespace {

// TearDown runs before the members are destroyed, so the logger is shut down while root still
// exists.
class FrontEndTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ZvLoggerUtil::CleanupLogger();
    // The name a test gave the main thread is not the next test's.
    ZvLoggerUtil::RemoveIndentData();
  }
  // Everything after the header ("Sipora[INFO ] 12/16 21:00:00.000  ").
  std::vector<std::string> Bodies() {
    // The logger is shut down before the file is read, so a test calls this last. TearDown then
    // cleans up a second time, which CleanupLogger has to tolerate.
    ZvLoggerUtil::CleanupLogger();
    std::vector<std::string> out;
    std::regex header(R"(Sipora\[(FATAL|ERROR|WARN |INFO |DEBUG|TRACE)\] \d\d/\d\d \d\d:\d\d:\d\d\.\d{3}  (.*))");
    for (auto& line : testing_support::SplitLines(testing_support::ReadFile(file))) {
      std::smatch match;
      // A line with a wrong header fails the test but still adds an empty body, so the bodies
      // after it keep their index.
      EXPECT_TRUE(std::regex_match(line, match, header)) << line;
      out.push_back(match[2]);
    }
    return out;
  }
  testing_support::TempRoot root;
  std::filesystem::path file = root.path() / "front.log";
};

// Gives the id column of the calling thread, so it must run on the thread that logs. Short ids are
// filled with zeros: 26 gives "001A ".
std::string Tid() {
  char text[16];
  std::snprintf(text, sizeof text, "%04X ", platform::CurrentThreadId());
  return text;
}

TEST_F(FrontEndTest, NestedEntryExitIndentsByTwo) {
  ZvLoggerUtil::InitLogger(file.c_str(), 5, true, 0);
  ZvLoggerUtil::SetThreadLogName("main-thread");
  {
    ZV_ENTER_EXIT(5, "[Outer]", " %d", 1);
    {
      ZV_ENTER_EXIT(5, "[Inner]");
      ZV_INFO("inside");
    }
  }
  ZV_INFO("after");
  auto bodies = Bodies();
  // The thread name fills 20 columns: 11 characters of main-thread and 9 blanks.
  std::string prefix = Tid() + "main-thread         ";
  std::vector<std::string> expected{
      "SubscribeZvMarlDetachThreadEvent : success",
      prefix + "[Outer][+] 1",
      prefix + "  [Inner][+]",
      prefix + "    inside",
      prefix + "  [Inner][-]",
      prefix + "[Outer][-] 1",
      prefix + "after",
  };
  EXPECT_EQ(bodies, expected);
}

TEST_F(FrontEndTest, LocationColumnAndUnnamedThread) {
  ZvLoggerUtil::InitLogger(file.c_str(), 5, true, 50);  // acts as 30
  EXPECT_EQ(ZvLoggerUtil::GetLocationWidth(), 30);
  ZvLoggerUtil::InitLogger(file.c_str(), 5, true, 10);  // a second call changes nothing
  EXPECT_EQ(ZvLoggerUtil::GetLocationWidth(), 30);
  std::string tid;
  std::thread([&] {
    // Taken inside the thread, because Tid on the main thread would give another id.
    tid = Tid();
    LogLocation(3, "C:\\src\\ipc\\SIPoraClient.cpp", 120).print("short %s", "enough");
    LogLocation(3, "/src/ipc/AVeryLongFileNameForTheColumn.cpp", 7).print("cut");
    LogLocation(3, "/src/ipc/AVeryLongFileNameForTheColumn.CPP", 7).print("cut");
    LogLocation(3, "/src/ipc/AVeryLongFileNameForTheColumn.h", 7).print("kept");
    LogLocation(9, "x.cpp", 1).print("bad level");
  }).join();
  auto bodies = Bodies();
  // One line comes from the subscription and four from the thread; level 9 adds none.
  ASSERT_EQ(bodies.size(), 5u);
  std::string blanks(20, ' ');
  // File name and line number take 21 characters, and 9 blanks fill the column up to 30.
  EXPECT_EQ(bodies[1], tid + blanks + "SIPoraClient.cpp(120)         short enough");
  // With .cpp the text would take 36 characters, so the extension is dropped, in small or capital
  // letters. The remaining 32 still overrun the column and are not cut further.
  EXPECT_EQ(bodies[2], tid + blanks + "AVeryLongFileNameForTheColumn(7)cut");
  EXPECT_EQ(bodies[3], tid + blanks + "AVeryLongFileNameForTheColumn(7)cut");
  EXPECT_EQ(bodies[4], tid + blanks + "AVeryLongFileNameForTheColumn.h(7)kept");
}

TEST_F(FrontEndTest, DisabledLogWritesNothingAndSkipsFormatting) {
  ZvLoggerUtil::InitLogger(file.c_str(), 5, false, 0);
  EXPECT_FALSE(ZvLoggerUtil::Enabled(0));
  int formatted = 0;
  auto count = [&] { return ++formatted; };
  ZV_INFO("%d", count());
  {
    ZV_ENTER_EXIT(5, "[Off]", "%d", count());
  }
  EXPECT_EQ(formatted, 0);
  ZvLoggerUtil::SetLogLevel(2, true, 0);
  ZV_INFO("%d", count());  // above the level
  ZV_WARN("%d", count());
  // Only the warning evaluated its argument; the macros skip it while logging is off and for
  // levels above the limit.
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(Bodies(), (std::vector<std::string>{Tid() + std::string(20, ' ') + "1"}));
}

TEST_F(FrontEndTest, IndentDataGoesWithItsThread) {
  ZvLoggerUtil::InitLogger(file.c_str(), 5, true, 0);
  // The later count is compared with this one, not with zero, since other threads may hold entries
  // of their own.
  int before = ZvLoggerUtil::GetIndentDataCount();
  std::thread([] {
    ZvLoggerUtil::SetThreadLogName("short-lived");
    ZV_INFO("x");
  }).join();
  EXPECT_EQ(ZvLoggerUtil::GetIndentDataCount(), before);
}

}  // namespace
