// Date-time values, span seconds and the statistics a run leaves in the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callcontroller/calllog/CallStatistics.h"
#include "callcontroller/calllog/DateTime.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

// One millisecond as a fraction of a day.
constexpr double kMs = 1.0 / kMillisecondsPerDay;

TEST(DateTimeValues, CountDaysFromTheEndOf1899) {
  struct Case {
    int year, month, day, hour, minute, second, ms;
    double value;
  };
  // 1 March 1900 is 61 because 1 January is 2 and 59 days follow, 1900 not being a leap year. Six
  // in the morning adds 0.25. Dates before the start count down, and the impossible 29 February
  // 2023 gives 0.
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},       {1899, 12, 31, 0, 0, 0, 0, 1.0},
      {1900, 3, 1, 0, 0, 0, 0, 61.0},        {2000, 1, 1, 0, 0, 0, 0, 36526.0},
      {2000, 1, 1, 12, 0, 0, 0, 36526.5},    {2024, 2, 29, 6, 0, 0, 0, 45351.25},
      {1899, 12, 29, 0, 0, 0, 0, -1.0},      {2023, 2, 29, 0, 0, 0, 0, 0.0},  // no such day
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms), c.value)
        << c.year << "-" << c.month << "-" << c.day;
  }
  // 600 ms has no exact form as a fraction of a day, so DecodeTime must round; cutting off could
  // yield 599.
  TDateTime value = EncodeDateTime(2026, 12, 17, 9, 59, 59, 600);
  TTimeParts parts = DecodeTime(value);
  EXPECT_EQ(parts.hour, 9);
  EXPECT_EQ(parts.minute, 59);
  EXPECT_EQ(parts.second, 59);
  EXPECT_EQ(parts.millisecond, 600);
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  // Packing the date into one number checks its three parts in a single comparison.
  EXPECT_EQ(year * 10000 + month * 100 + day, 20261217);
}

TEST(SpanSeconds, RoundsAtHalfASecondAndKeepsWholeDays) {
  struct Case {
    const char* name;
    TDateTime span;
    int seconds;
  };
  // The pairs at 499 and 500 ms fix the rounding point. The 25-hour cases would come out as 3600
  // if the whole days were lost. The last one subtracts two large values, whose small
  // floating-point error the rounding to milliseconds has to absorb.
  const Case cases[] = {
      {"zero", 0, 0},
      {"20 s of ringing", 20.0 / kSecondsPerDay, 20},
      {"499 ms down", (5000 + 499) * kMs, 5},
      {"500 ms up", (5000 + 500) * kMs, 6},
      {"one hour, two minutes, three seconds", (3723.0) / kSecondsPerDay, 3723},
      {"just under a day", (kMillisecondsPerDay - 1) * kMs, 86400},
      {"a 25-hour call", 25.0 * 3600 / kSecondsPerDay, 90000},
      {"two days and 10 s", 2.0 + 10.0 / kSecondsPerDay, 172810},
      {"a span made of two times", EncodeDateTime(2026, 1, 2, 10, 0, 0) - EncodeDateTime(2026, 1, 1, 9, 0, 0), 90000},
  };
  for (const Case& c : cases) EXPECT_EQ(SpanSeconds(c.span), c.seconds) << c.name;
}

TEST(Histogram, HasFifteenSecondBucketsAndOneForTheRest) {
  // The values sit on both sides of each bucket border, such as 14 and 15 or 74 and 75. 90000 s, a
  // call of 25 hours, has to stay in the last bucket.
  const std::pair<int, int> cases[] = {{0, 0},  {14, 0}, {15, 1}, {20, 1}, {29, 1}, {30, 2}, {44, 2},
                                       {45, 3}, {59, 3}, {60, 4}, {74, 4}, {75, 5}, {100, 5}, {90000, 5}};
  for (const auto& [seconds, bucket] : cases) EXPECT_EQ(HistogramBucket(seconds), bucket) << seconds;
}

TEST(CallStatistics, StartWithMinimaThatTheFirstSampleSets) {
  TCallStatistics stats;
  // Values of each kind are changed first, so the checks test Reset itself and not just the
  // constructor.
  stats.CallsTotal = 3;
  stats.RingMin = 0.001;
  stats.HeldTime[2] = 4;
  stats.OutboundByHour[23] = 1;
  stats.Reset();
  EXPECT_EQ(stats.CallsTotal, 0);
  EXPECT_EQ(stats.HeldTime[2], 0);
  EXPECT_EQ(stats.OutboundByHour[23], 0);
  for (TDateTime minimum : {stats.RingMin, stats.ConnectMin, stats.HoldMin}) {
    TTimeParts parts = DecodeTime(minimum);
    // A day has 86400000 ms, so its last moment is 86399999 when put together again from the
    // decoded parts.
    EXPECT_EQ(parts.hour * 3600000 + parts.minute * 60000 + parts.second * 1000 + parts.millisecond, 86399999);
    // DecodeTime drops whole days, so it alone would not notice a minimum that is a day too large.
    EXPECT_LT(minimum, 1.0);
  }
  EXPECT_EQ(stats.RingMax, 0);
  EXPECT_EQ(stats.ConnectAvg, 0);
}

// Lists the names in the order Save writes them; a value added there needs its name at the same
// place here. The bounds 6 and 24 are written out, so a change to the constants in the header
// makes the test fail.
std::vector<std::string> ExpectedNames() {
  std::vector<std::string> names = {"CallsTotal",      "CallsReceived", "CallsAnswered",   "CallsAbandoned",
                                    "CallsNoAnswer",   "CallsTransfered", "CallsHeld",     "CallsOriginated",
                                    "CallsConferenced", "RingAvg",      "RingMin",         "RingMax",
                                    "ConnectAvg",      "ConnectMin",    "ConnectMax",      "HoldAvg",
                                    "HoldMin",         "HoldMax"};
  for (int i = 0; i < 6; ++i) {
    // The three histograms alternate: AnswerTime0, ConnectTime0, HeldTime0, then AnswerTime1.
    for (const char* name : {"AnswerTime", "ConnectTime", "HeldTime"}) names.push_back(name + std::to_string(i));
  }
  for (int hour = 0; hour < 24; ++hour) {
    names.push_back("Inbound" + std::to_string(hour));
    names.push_back("Outbound" + std::to_string(hour));
  }
  return names;
}

TEST(CallStatistics, SaveWritesCountersAsDwordsAndSpansAsEightByteDoublesInOrder) {
  testing_support::TempRoot root;
  TCallStatistics stats;
  stats.CallsTotal = 7;
  stats.CallsConferenced = 2;
  stats.RingMax = 20.0 / kSecondsPerDay;
  stats.ConnectAvg = 1.5;  // a day and a half
  // The indexes include the last bucket and the last hour, which a loop ending one too early would
  // miss.
  stats.AnswerTime[1] = 3;
  stats.ConnectTime[5] = 1;
  stats.InboundByHour[9] = 4;
  stats.OutboundByHour[23] = 5;
  ASSERT_TRUE(stats.Save());

  // Reads through the registry layer directly, so that the stored types and raw bytes can be
  // checked.
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine,
                                   "Software\\Kestrin Systems\\zvLocalCallController\\Statistics", platform::KEY_READ,
                                   key),
            platform::ERROR_SUCCESS);
  std::vector<std::string> names;
  std::string name;
  platform::RegValue value;
  // The first index without a value ends the loop, and the comparison below then catches a missing
  // or extra name.
  for (uint32_t i = 0; key.EnumValue(i, name, &value) == platform::ERROR_SUCCESS; ++i) {
    names.push_back(name);
    // The type is told from the name alone, which works because no counter or histogram name
    // contains Avg, Min or Max.
    bool span = name.find("Avg") != std::string::npos || name.find("Min") != std::string::npos ||
                name.find("Max") != std::string::npos;
    EXPECT_EQ(value.type, span ? platform::REG_BINARY : platform::REG_DWORD) << name;
    EXPECT_EQ(value.data.size(), span ? 8u : 4u) << name;
  }
  EXPECT_EQ(names, ExpectedNames());

  auto dword = [&](const char* n) {
    uint32_t v = 0;
    EXPECT_EQ(key.ReadDword(n, v), platform::ERROR_SUCCESS) << n;
    return v;
  };
  auto span = [&](const char* n) {
    platform::RegValue v;
    EXPECT_EQ(key.GetValue(n, v), platform::ERROR_SUCCESS) << n;
    // With a wrong size d stays -1, which none of the expected spans equals, so the comparison
    // fails instead of using partial data.
    double d = -1;
    if (v.data.size() == sizeof d) std::memcpy(&d, v.data.data(), sizeof d);
    return d;
  };
  EXPECT_EQ(dword("CallsTotal"), 7u);
  EXPECT_EQ(dword("CallsConferenced"), 2u);
  EXPECT_EQ(dword("AnswerTime1"), 3u);
  EXPECT_EQ(dword("ConnectTime5"), 1u);
  EXPECT_EQ(dword("Inbound9"), 4u);
  EXPECT_EQ(dword("Outbound23"), 5u);
  // An hour without calls is still written, as 0.
  EXPECT_EQ(dword("Inbound23"), 0u);
  EXPECT_DOUBLE_EQ(span("RingMax"), 20.0 / kSecondsPerDay);
  EXPECT_DOUBLE_EQ(span("ConnectAvg"), 1.5);
  // A minimum that got no sample is saved with its start value, so whoever reads the key has to
  // expect 23:59:59.999 there.
  EXPECT_DOUBLE_EQ(span("HoldMin"), LastMomentOfDay());

}

}  // namespace
