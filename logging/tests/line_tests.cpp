/*
 * Checks the logging object through real files: header layout, level filter, length limit and the
 * exported functions around it. The LineTest cases set up a log inside a callback given to
 * LogAndRead and compare the file once the log is destroyed and its queue written. The Exports
 * cases create logs directly and use state shared by the whole process, the log slots and the list
 * of thread-end callbacks. Each of them therefore gives back what it took before it ends, or later
 * tests would find slots or entries in use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "log_test_support.h"
#include "platform/base/base.h"

namespace {

using logtest::LogAndRead;

class LineTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root;
  std::filesystem::path file = root.path() / "line.log";
};

TEST_F(LineTest, DefaultHeader) {
  std::string content = LogAndRead(file, [](ZvLogUtil* log) { log->LogText(3, "hello"); });
  // regex_match has to fit the whole file, so a second line or a line end without the carriage
  // return fails here too.
  EXPECT_TRUE(std::regex_match(content, std::regex(R"(Level3@\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d\*\* hello\r\n)")))
      << content;
}

TEST_F(LineTest, HeaderPartsAsTable) {
  // One row sets up a fresh log and gives the regular expression its single line must match in
  // full; name only labels a failure.
  struct Case {
    const char* name;
    std::function<void(ZvLogUtil*)> configure;
    const char* pattern;
  } cases[] = {
      {"nothing shown", logtest::NoHeader, "text\r\n"},
      {"time only",
       [](ZvLogUtil* log) {
         log->ShowLevelName(false);
         log->ShowDate(false);
       },
       R"(\d\d:\d\d:\d\d\*\* text\r\n)"},
      {"level only, no separator without date and time",
       [](ZvLogUtil* log) {
         // The @ stands between the level and the date or time, so it disappears when both are
         // off, while the ** before the text stays.
         log->ShowDate(false);
         log->ShowTime(false, false);
       },
       R"(Level3\*\* text\r\n)"},
      {"milliseconds and short date by command",
       [](ZvLogUtil* log) {
         log->ShowTime(true, true);
         // Level -1 names no level: the text is taken as a command. This one changes the date from
         // year-month-day to month/day.
         log->SetLevelName(-1, "SetPrefixDateEx 1 0");
         log->SetLevelName(3, "INFO");
         log->SetLevelSeparator(" ");
         log->SetPrefixSeparator("  ");
       },
       R"(INFO \d\d/\d\d \d\d:\d\d:\d\d\.\d{3}  text\r\n)"},
      {"date command with one number changes nothing",
       [](ZvLogUtil* log) {
         log->ShowTime(false, false);
         // The four-digit year in the pattern shows that the incomplete command left the date
         // format alone.
         log->SetLevelName(-1, "SetPrefixDateEx 1");
       },
       R"(Level3@\d{4}-\d\d-\d\d\*\* text\r\n)"},
      {"empty line end and null texts",
       [](ZvLogUtil* log) {
         logtest::NoHeader(log);
         log->SetLineEnd("");
         // A null name must be accepted. The level is hidden in this row, so the name itself does
         // not show in the result.
         log->SetLevelName(3, nullptr);
       },
       "text"},
  };
  for (auto& c : cases) {
    // Each row starts without the file of the row before; on the first pass there is nothing to
    // remove, which is no error.
    std::filesystem::remove(file);
    std::string content = LogAndRead(file, [&](ZvLogUtil* log) {
      c.configure(log);
      log->LogText(3, "text");
    });
    EXPECT_TRUE(std::regex_match(content, std::regex(c.pattern))) << c.name << ": " << content;
  }
}

// Each line carries the time it was logged at, also when the line before it on the same thread came in an
// earlier second: the written stamp is never one kept from an earlier line.
TEST_F(LineTest, EachLineCarriesItsOwnSecond) {
  // Builds the same layout as the default date and time header, so that the stamps can be compared
  // as plain strings.
  auto text = [](const platform::LocalTime& t) {
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d@%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return std::string(out);
  };
  std::vector<std::pair<std::string, std::string>> around;  // the clock just before and just after each line
  std::string content = LogAndRead(file, [&](ZvLogUtil* log) {
    log->ShowLevelName(false);
    for (int i = 0; i < 3; ++i) {
      // The second may change while the line is being logged, so the clock is read on both sides
      // and either reading is accepted later.
      platform::LocalTime before = platform::GetLocalTime();
      log->LogText(3, "x");
      platform::LocalTime after = platform::GetLocalTime();
      around.emplace_back(text(before), text(after));
      // The next line comes in the next second.
      ASSERT_TRUE(testing_support::WaitUntil([&] { return platform::GetLocalTime().second != after.second; }));
    }
  });
  auto lines = testing_support::SplitLines(content);
  // The loop below indexes around by line number, so the counts must agree before it runs.
  ASSERT_EQ(lines.size(), around.size()) << content;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The level name is hidden, so the stamp starts the line and ends just before the "** "
    // separator.
    const std::string stamp = lines[i].substr(0, lines[i].find("** "));
    EXPECT_TRUE(stamp == around[i].first || stamp == around[i].second)
        << "line " << i << ": " << lines[i] << ", clock " << around[i].first << " .. " << around[i].second;
  }
}

TEST_F(LineTest, TraceLevelFilters) {
  std::string content = LogAndRead(file, [](ZvLogUtil* log) {
    logtest::NoHeader(log);
    // A message passes when its level is not above the trace level: with 2 set, level 3 is dropped
    // and level 2 is written.
    log->SetTraceLevel(2);
    log->SetTraceLevel(6);  // ignored
    log->LogText(3, "dropped");
    log->LogText(2, "kept");
    log->LogText(6, "out of range");
    log->LogText(-1, "out of range");
    // With -1 set even level 0 lies above the limit, which turns the log off entirely.
    log->SetTraceLevel(-1);
    log->LogText(0, "off");
    log->ClearLogFile();  // not even the clear command passes
  });
  // A clear that got through would have removed this line as well.
  EXPECT_EQ(content, "kept\r\n");
}

TEST_F(LineTest, OverlongTextKeepsItsLineEnd) {
  std::string content = LogAndRead(file, [](ZvLogUtil* log) {
    logtest::NoHeader(log);
    log->LogText(3, std::string(9000, 'a').c_str());
    log->LogF(3, "%s", std::string(9000, 'b').c_str());
    log->LogText(3, "next");
  });
  auto lines = testing_support::SplitLines(content);
  ASSERT_EQ(lines.size(), 3u);
  // SplitLines takes off the two line end characters, so they are added back: 8189 characters of
  // text and 2 of line end make 8191. Had the cut taken the line end too, "next" would be joined
  // to the line before it.
  EXPECT_EQ(lines[0].size() + 2, 8191u);
  EXPECT_EQ(lines[1].size() + 2, 8191u);
  EXPECT_EQ(lines[2], "next");
}

TEST_F(LineTest, LogFDoesNotFormatFilteredLevels) {
  std::string content = LogAndRead(file, [](ZvLogUtil* log) {
    logtest::NoHeader(log);
    log->SetTraceLevel(1);
    // A level above the trace level returns before touching the arguments.
    log->LogF(4, "%s", static_cast<const char*>(nullptr) + 1);
    log->LogF(1, "%d-%s", 7, "x");
  });
  EXPECT_EQ(content, "7-x\r\n");
}

TEST(Exports, VersionsAndSlotsRunOut) {
  testing_support::TempRoot root;
  EXPECT_EQ(GetZvMarlVersion(), 3);
  std::vector<ZvLogUtil*> logs;
  // Twenty different paths take all the slots, which makes the next new path fail.
  for (int i = 0; i < 20; ++i) {
    logs.push_back(CreateZvLogUtil((root.path() / ("f" + std::to_string(i) + ".log")).c_str()));
    ASSERT_NE(logs.back(), nullptr) << i;
  }
  EXPECT_EQ(logs[0]->GetVersion(), 3);
  EXPECT_EQ(CreateZvLogUtil((root.path() / "twenty-first.log").c_str()), nullptr);
  // The same path again shares its slot.
  ZvLogUtil* again = CreateZvLogUtil((root.path() / "f3.log").c_str());
  EXPECT_NE(again, nullptr);
  // Gives up only the second handle; logs[3] still uses the slot.
  DestroyZvLogUtil(again);
  EXPECT_EQ(CreateZvLogUtil((root.path() / "missing-dir" / "x.log").c_str()), nullptr);
  for (auto* log : logs) DestroyZvLogUtil(log);
  // The path refused above is accepted once the slots have been given back.
  ZvLogUtil* after = CreateZvLogUtil((root.path() / "twenty-first.log").c_str());
  EXPECT_NE(after, nullptr);
  DestroyZvLogUtil(after);
  DestroyZvLogUtil(nullptr);
}

// The body is empty because only the function's address matters: it lies in the test program
// itself.
void MainProgramCallback(void*, const char*) {}

std::atomic<int> threadEnds{0};
std::string endedName;
// Called when a thread that logged ends. The test reads both variables only after joining that
// thread.
void CountingCallback(void*, const char* name) {
  endedName = name;
  ++threadEnds;
}
// Each N makes a separate function, which gives the test as many different callbacks as it needs
// without writing them out.
template <int N>
void Numbered(void*, const char*) {}
template <int... N>
std::vector<ZvMarlDetachThreadCallback> NumberedCallbacks(std::integer_sequence<int, N...>) {
  return {&Numbered<N>...};
}

TEST(Exports, DetachCallbacksOnlyFromMainProgramAndAtMostTen) {
  // free belongs to the C library and not to the main program, so it is refused. Its type differs
  // from a callback's, hence the casts.
  EXPECT_FALSE(SubscribeZvMarlDetachThreadEvent(reinterpret_cast<ZvMarlDetachThreadCallback>(reinterpret_cast<void*>(&std::free))));
  EXPECT_TRUE(SubscribeZvMarlDetachThreadEvent(&MainProgramCallback));
  EXPECT_TRUE(SubscribeZvMarlDetachThreadEvent(&MainProgramCallback));  // again, without a second entry
  EXPECT_TRUE(UnsubscribeZvMarlDetachThreadEvent(&MainProgramCallback));
  // One removal was enough after two subscriptions, so the second subscription added no entry.
  EXPECT_FALSE(UnsubscribeZvMarlDetachThreadEvent(&MainProgramCallback));
  EXPECT_EQ(BelongExecuteModule(reinterpret_cast<const void*>(&MainProgramCallback)), 1);
  EXPECT_EQ(BelongExecuteModule(reinterpret_cast<const void*>(&CreateZvLogUtil)), 0);

  auto callbacks = NumberedCallbacks(std::make_integer_sequence<int, 11>());
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(SubscribeZvMarlDetachThreadEvent(callbacks[i])) << i;
  // Ten entries fill the list. The eleventh callback is refused until callbacks[4] leaves, and
  // then it gets in.
  EXPECT_FALSE(SubscribeZvMarlDetachThreadEvent(callbacks[10]));
  EXPECT_TRUE(UnsubscribeZvMarlDetachThreadEvent(callbacks[4]));
  EXPECT_TRUE(SubscribeZvMarlDetachThreadEvent(callbacks[10]));
  // The list is the process's: the tests after this one find it empty again.
  for (auto callback : callbacks) UnsubscribeZvMarlDetachThreadEvent(callback);
}

TEST(Exports, ThreadEndFiresCallbacksForThreadsThatLogged) {
  testing_support::TempRoot root;
  ASSERT_TRUE(SubscribeZvMarlDetachThreadEvent(&CountingCallback));
  ZvLogUtil* log = CreateZvLogUtil((root.path() / "t.log").c_str());
  ASSERT_NE(log, nullptr);
  std::thread([&] { log->LogText(3, "from a thread"); }).join();
  // The count starts at zero and no other test subscribes this callback, so exactly one thread end
  // must have been reported by the time join returns.
  EXPECT_EQ(threadEnds, 1);
  EXPECT_EQ(endedName, "zvMarl");
  DestroyZvLogUtil(log);
  UnsubscribeZvMarlDetachThreadEvent(&CountingCallback);
}

}  // namespace
