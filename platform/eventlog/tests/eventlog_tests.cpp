#include "platform/eventlog/eventlog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"

namespace {

using namespace platform;
using testing_support::ReadFile;
using testing_support::SplitLines;
using testing_support::TempRoot;

std::vector<std::string> EventLines() {
  if (!std::filesystem::exists(EventLogPath())) return {};
  return SplitLines(ReadFile(EventLogPath()), "\n");
}

TEST(CutUtf8, KeepsWholeSequences) {
  struct Case {
    std::string text;
    size_t max;
    std::string expect;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"", 0, ""},
      {"ab\xC3\xA9", 3, "ab"},             // two-byte sequence would be split
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
      {"a\xE2\x82\xAC" "b", 3, "a"},       // three-byte sequence
      {"a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80x", 2, ""},        // four-byte sequence at the start
  };
  for (const Case& c : cases) EXPECT_EQ(CutUtf8(c.text, c.max), c.expect) << c.text << " / " << c.max;
}

TEST(EventSource, WritesOneLinePerEntryOfEachType) {
  TempRoot root;
  EventSource source("QDZVTLR");
  struct Case {
    uint16_t type;
    uint32_t id;
    const char* line;
  } cases[] = {
      {EVENTLOG_SUCCESS, 3, " QDZVTLR SUCCESS 0x00000003 done"},
      {EVENTLOG_ERROR_TYPE, 0xC0000001, " QDZVTLR ERROR 0xC0000001 done"},
      {EVENTLOG_WARNING_TYPE, 0x80000002, " QDZVTLR WARNING 0x80000002 done"},
      {EVENTLOG_INFORMATION_TYPE, 0x40000004, " QDZVTLR INFORMATION 0x40000004 done"},
  };
  for (const Case& c : cases) EXPECT_TRUE(source.Report(c.type, c.id, "done"));
  std::vector<std::string> lines = EventLines();
  ASSERT_EQ(lines.size(), 4u);
  const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .*)");
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], stamp)) << lines[i];
    EXPECT_EQ(lines[i].substr(23), cases[i].line);
  }
}

TEST(EventSource, RefusesOtherTypesWithoutAnEntry) {
  TempRoot root;
  EventSource source("QDZVTLR");
  for (uint16_t type : {3, 5, 8, 16}) EXPECT_FALSE(source.Report(type, 1, "x")) << type;
  EXPECT_TRUE(EventLines().empty());
}

TEST(EventSource, KeepsLineBreaksInsideOneLineAndCutsLongTexts) {
  TempRoot root;
  EventSource source("QDZVTLR");
  EXPECT_TRUE(source.Report(EVENTLOG_ERROR_TYPE, 1, "first\nsecond\\third"));
  std::string longText(254, 'x');
  longText += "\xC3\xA9tail";  // the 255th byte starts a two-byte sequence
  EXPECT_TRUE(source.Report(EVENTLOG_ERROR_TYPE, 1, longText));
  std::vector<std::string> lines = EventLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" first\\nsecond\\\\third"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" " + std::string(254, 'x'))) << lines[1];
}

TEST(EventSource, EntriesOfManyThreadsStayWhole) {
  TempRoot root;
  EventSource source("QDZVTLR");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&source, t] {
      for (int i = 0; i < 50; ++i) source.Report(EVENTLOG_ERROR_TYPE, 1, std::string(200, 'a' + t));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = EventLines();
  ASSERT_EQ(lines.size(), 200u);
  const std::regex whole(R"(.* QDZVTLR ERROR 0x00000001 (a{200}|b{200}|c{200}|d{200}))");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
