// The dialled-number history and the flag countries.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "addincommon/Countries.h"
#include "addincommon/DialHistory.h"

namespace {

DialedNumber Row(const std::string& number, const std::string& name, const std::string& time = "1/2/2026 9:00") {
  DialedNumber entry;
  entry.number = number;
  entry.name = name;
  entry.company = name + " Ltd";
  entry.direction = 1;
  entry.timeText = time;
  return entry;
}

TEST(DialHistory, KeepsTheLastThirtyAndUpdatesTheFirstEntryOfANumber) {
  DialHistory history;
  for (int i = 1; i <= 31; ++i) history.SaveDialedNumber(Row("n" + std::to_string(i), "p" + std::to_string(i)));
  ASSERT_EQ(history.Entries().size(), 30u);
  EXPECT_EQ(history.Entries().front().number, "n2");
  EXPECT_EQ(history.Entries().back().number, "n31");
  EXPECT_EQ(history.Find("n1"), nullptr);
  // After the drop the index still reaches the entry that carries the number.
  history.SaveDialedNumber(Row("n5", "renamed", ""));
  ASSERT_EQ(history.Entries().size(), 30u);
  EXPECT_EQ(history.Entries()[3].name, "renamed");
  EXPECT_EQ(history.Entries()[3].timeText, "1/2/2026 9:00");
  history.SaveDialedNumber(Row("", "nobody", ""));
  EXPECT_EQ(history.Entries().size(), 30u);
}

TEST(DialHistory, DuplicatesAndUntimedRows) {
  DialHistory history;
  history.SaveDialedNumber(Row("200", "first"));
  history.SaveDialedNumber(Row("200", "second"));
  ASSERT_EQ(history.Entries().size(), 2u);  // each timed row is its own entry
  DialedNumber update = Row("200", "updated", "");
  update.direction = 2;
  history.SaveDialedNumber(update);
  ASSERT_EQ(history.Entries().size(), 2u);
  EXPECT_EQ(history.Entries()[0].name, "updated");
  EXPECT_EQ(history.Entries()[0].company, "updated Ltd");
  EXPECT_EQ(history.Entries()[0].direction, 1);  // time and direction stay
  EXPECT_EQ(history.Entries()[1].name, "second");
  // An untimed new number gets the time it was added, on a 12-hour clock.
  history.SaveDialedNumber(Row("300", "new", ""));
  ASSERT_EQ(history.Entries().size(), 3u);
  EXPECT_TRUE(std::regex_match(history.Entries()[2].timeText,
                               std::regex(R"(\d{1,2}/\d{1,2}/\d{4} (1[0-2]|[1-9]):\d{1,2}:\d{1,2} (AM|PM))")))
      << history.Entries()[2].timeText;
  history.Clear();
  EXPECT_TRUE(history.Entries().empty());
  EXPECT_EQ(history.Find("200"), nullptr);
}

TEST(DialHistory, TimeTextAndDirectionCodes) {
  struct TimeCase { int hour, minute, second; const char* text; };
  const TimeCase times[] = {
      {0, 5, 9, "3/7/2009 12:5:9 AM"},  {9, 5, 0, "3/7/2009 9:5:0 AM"},  {11, 59, 59, "3/7/2009 11:59:59 AM"},
      {12, 30, 0, "3/7/2009 12:30:0 PM"}, {13, 0, 0, "3/7/2009 1:0:0 PM"}, {23, 1, 2, "3/7/2009 11:1:2 PM"},
  };
  for (const auto& c : times) {
    std::tm t{};
    t.tm_year = 109;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(DialHistory::TimeText(t), c.text);
  }
  struct DirectionCase { const char* text; int code; };
  const DirectionCase directions[] = {
      {"Missed", 0}, {"missed inbound", 0}, {"Inbound", 1}, {"IN", 1}, {"Outbound", 2}, {"out", 2}, {"", -1},
      {"Transfer", -1},
  };
  for (const auto& c : directions) EXPECT_EQ(DialHistory::DirectionCode(c.text), c.code) << c.text;
}

TEST(FlagCountries, OneTableServesBothLookups) {
  struct Case { int command; bool found; const char* label; const char* code; int bitmap; };
  const Case cases[] = {
      {32897, true, "US", "1", 414}, {32904, true, "CA", "1", 391},   {32898, true, "UK", "44", 389},
      {32919, true, "TW", "886", 408}, {32921, true, "VN", "84", 410}, {32901, false, "", "", 0},
      {0, false, "", "", 0},           {32922, false, "", "", 0},
  };
  for (const auto& c : cases) {
    for (bool flagForm : {false, true}) {
      std::string first = "keep", second = "keep", code = "keep";
      int bitmap = -7;
      const bool found = flagForm ? LookupFlagCountry(c.command, first, second, code, bitmap)
                                  : CountryLookup(c.command, first, second, code, bitmap);
      EXPECT_EQ(found, c.found) << c.command;
      if (c.found) {
        EXPECT_EQ(first, c.label);
        EXPECT_EQ(second, c.label);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(bitmap, c.bitmap);
      } else {
        EXPECT_EQ(first, "keep");
        EXPECT_EQ(code, "keep");
        EXPECT_EQ(bitmap, -7);
      }
    }
  }
  EXPECT_EQ(FlagCountries().size(), 24u);
  // The commands are the range 32897 to 32921 without the "no filter" command.
  std::vector<int> commands;
  for (const auto& row : FlagCountries()) commands.push_back(row.command);
  std::sort(commands.begin(), commands.end());
  std::vector<int> expected;
  for (int c = 32897; c <= 32921; ++c)
    if (c != 32901) expected.push_back(c);
  EXPECT_EQ(commands, expected);
}

}  // namespace
