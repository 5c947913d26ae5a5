// The call statistics of one run: counters, ringing, talking and hold times with their histograms, calls by
// hour. Kept in memory from start-up, written to the registry once when the program closes; nothing reads them
// back.
#pragma once

#include <array>

#include "callcontroller/calllog/DateTime.h"

constexpr int kHistogramBuckets = 6;  // 15-second buckets, the last for 75 s and more
constexpr int kHistogramBucketSeconds = 15;
constexpr int kHoursPerDay = 24;

// The bucket of a duration in whole seconds.
int HistogramBucket(int seconds);

class TCallStatistics {
 public:
  TCallStatistics();
  // Every counter and histogram entry 0, the averages and maxima 0, the minima 23:59:59.999.
  void Reset();
  // Writes the values to HKEY_LOCAL_MACHINE "...\zvLocalCallController\Statistics", creating the key; nothing
  // when it cannot be opened. False then.
  bool Save() const;

  int CallsReceived = 0;
  int CallsAbandoned = 0;
  int CallsNoAnswer = 0;
  int CallsTransfered = 0;
  int CallsHeld = 0;
  int CallsConferenced = 0;
  TDateTime RingAvg = 0, RingMin = 0, RingMax = 0;
  TDateTime ConnectAvg = 0, ConnectMin = 0, ConnectMax = 0;
  TDateTime HoldAvg = 0, HoldMin = 0, HoldMax = 0;
  int CallsTotal = 0;
  int CallsOriginated = 0;
  int CallsAnswered = 0;
  std::array<int, kHistogramBuckets> AnswerTime{};
  std::array<int, kHistogramBuckets> ConnectTime{};
  std::array<int, kHistogramBuckets> HeldTime{};
  std::array<int, kHoursPerDay> InboundByHour{};
  std::array<int, kHoursPerDay> OutboundByHour{};
  // Calls that had a ringing time: the count RingAvg is the mean over (not saved).
  int RingSamples = 0;
};
