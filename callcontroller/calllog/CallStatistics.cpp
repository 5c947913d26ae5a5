/*
 * Puts the call statistics into their starting state and writes them out as registry values. The
 * constructor goes through Reset, so a new object and a reset one are alike. Save only reads the
 * fields and can be repeated, each time replacing the stored values. HistogramBucket gives an
 * index that fits the three duration histograms for whatever number of seconds it gets.
 */
#include "callcontroller/calllog/CallStatistics.h"

#include <cstring>
#include <string>
#include <vector>

#include "callcontroller/settings/Settings.h"

namespace {

constexpr const char* kStatisticsKey = "Software\\Kestrin Systems\\zvLocalCallController\\Statistics";

// A span as the 8 bytes of its double, in the machine's order.
std::vector<uint8_t> SpanBytes(TDateTime span) {
  std::vector<uint8_t> bytes(sizeof span);
  std::memcpy(bytes.data(), &span, sizeof span);
  return bytes;
}

}  // namespace

// Integer division picks the bucket and both ends are clamped: 74 / 15 = 4, 75 / 15 = 5, and 90000
// / 15 = 6000 becomes 5. A negative duration lands in bucket 0.
int HistogramBucket(int seconds) {
  int bucket = seconds / kHistogramBucketSeconds;
  if (bucket < 0) return 0;
  return bucket < kHistogramBuckets - 1 ? bucket : kHistogramBuckets - 1;
}

TCallStatistics::TCallStatistics() { Reset(); }

void TCallStatistics::Reset() {
  CallsReceived = CallsAbandoned = CallsNoAnswer = CallsTransfered = CallsHeld = CallsConferenced = 0;
  // RingSamples has to go back to 0 together with RingAvg, as it is the count behind that mean.
  CallsTotal = CallsOriginated = CallsAnswered = RingSamples = 0;
  RingAvg = RingMax = ConnectAvg = ConnectMax = HoldAvg = HoldMax = 0;
  // The first sample sets each minimum.
  RingMin = ConnectMin = HoldMin = LastMomentOfDay();
  AnswerTime.fill(0);
  ConnectTime.fill(0);
  HeldTime.fill(0);
  InboundByHour.fill(0);
  OutboundByHour.fill(0);
}

bool TCallStatistics::Save() const {
  TRegistry reg;
  reg.RootKey = platform::RegRoot::LocalMachine;
  if (!reg.OpenKey(kStatisticsKey, true)) return false;
  // The order of these tables is the order in which the values are created, and the test compares
  // it name by name.
  const std::pair<const char*, int> counters[] = {
      {"CallsTotal", CallsTotal},           {"CallsReceived", CallsReceived},     {"CallsAnswered", CallsAnswered},
      {"CallsAbandoned", CallsAbandoned},   {"CallsNoAnswer", CallsNoAnswer},     {"CallsTransfered", CallsTransfered},
      {"CallsHeld", CallsHeld},             {"CallsOriginated", CallsOriginated}, {"CallsConferenced", CallsConferenced},
  };
  bool written = true;
  // The write stands to the left of && so that it still runs after an earlier one has failed. One
  // failure makes the result false, but the remaining values are stored.
  for (const auto& [name, value] : counters) written = reg.WriteInteger(name, value) && written;
  const std::pair<const char*, TDateTime> spans[] = {
      {"RingAvg", RingAvg},       {"RingMin", RingMin},       {"RingMax", RingMax},
      {"ConnectAvg", ConnectAvg}, {"ConnectMin", ConnectMin}, {"ConnectMax", ConnectMax},
      {"HoldAvg", HoldAvg},       {"HoldMin", HoldMin},       {"HoldMax", HoldMax},
  };
  for (const auto& [name, value] : spans) written = reg.WriteBinary(name, SpanBytes(value)) && written;
  for (int i = 0; i < kHistogramBuckets; ++i) {
    written = reg.WriteInteger("AnswerTime" + std::to_string(i), AnswerTime[static_cast<size_t>(i)]) && written;
    written = reg.WriteInteger("ConnectTime" + std::to_string(i), ConnectTime[static_cast<size_t>(i)]) && written;
    written = reg.WriteInteger("HeldTime" + std::to_string(i), HeldTime[static_cast<size_t>(i)]) && written;
  }
  for (int hour = 0; hour < kHoursPerDay; ++hour) {
    written = reg.WriteInteger("Inbound" + std::to_string(hour), InboundByHour[static_cast<size_t>(hour)]) && written;
    written =
        reg.WriteInteger("Outbound" + std::to_string(hour), OutboundByHour[static_cast<size_t>(hour)]) && written;
  }
  reg.CloseKey();
  return written;
}
