/*
 * Converts between calendar times and a double that counts days. Dates pass through a day number
 * relative to 1970, which kEpochOffsetDays shifts to the start of the TDateTime count. Splitting a
 * value begins by rounding it to whole milliseconds, both for the date and for the time of day. A
 * value a hair below midnight thus moves to the next day in both parts, and SpanSeconds can add
 * the two together.
 */
#include "callcontroller/calllog/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Days from 1 January of year 1 (proleptic Gregorian) to the date.
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  // The year is taken to begin in March, which puts the leap day at its end: February 2024 counts
  // as the last month of 2023.
  year -= month <= 2 ? 1 : 0;
  // An era is 400 years, or 146097 days, after which the calendar repeats. The shift for negative
  // years makes the division round down.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // The term with 153 gives the days before a month counted from March: April is month 1, (153 +
  // 2) / 5 = 31; May is month 2, 308 / 5 = 61.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365. For the last day of an era, 146096 - 100 +
  // 4 - 1 = 145999 gives year 399; without the last term it would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Reverses the month formula: day 31 gives (155 + 2) / 153 = 1, April, and the line below makes
  // it the 1st.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// 30 December 1899 counted from 1 January 1970; a constant, so values made during static start-up are right.
constexpr int64_t kEpochOffsetDays = DaysFromCivil(1899, 12, 30);

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Milliseconds of a value, counted from its day's start, rounded to the nearest.
int64_t MillisecondsOfDay(TDateTime value) {
  int64_t total = std::llround(value * kMillisecondsPerDay);
  int64_t ms = total % static_cast<int64_t>(kMillisecondsPerDay);
  return ms < 0 ? ms + static_cast<int64_t>(kMillisecondsPerDay) : ms;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  // The month is checked before DaysInMonth uses it as an array index. The 0 for an impossible
  // date equals the value of 30 December 1899, so the result alone cannot tell them apart.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
  double days = static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffsetDays);
  double time = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return days + time / kMillisecondsPerDay;
}

TTimeParts DecodeTime(TDateTime value) {
  int64_t ms = MillisecondsOfDay(value);
  TTimeParts parts;
  parts.millisecond = static_cast<int>(ms % 1000);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.minute = static_cast<int>(ms / 60000 % 60);
  // No remainder is needed here, because ms is already below one day.
  parts.hour = static_cast<int>(ms / 3600000);
  return parts;
}

int64_t WholeDays(TDateTime value) {
  return std::llround(value * kMillisecondsPerDay) / static_cast<int64_t>(kMillisecondsPerDay);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  CivilFromDays(WholeDays(value) + kEpochOffsetDays, year, month, day);
}

TDateTime LastMomentOfDay() { return (kMillisecondsPerDay - 1) / kMillisecondsPerDay; }

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same clock reading as the seconds, so the two cannot belong to different
  // moments.
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, ms);
}

int SpanSeconds(TDateTime span) {
  if (span <= 0) return 0;
  TTimeParts parts = DecodeTime(span);
  // Two days and 10 s give 2 * 86400 + 10 = 172810. One millisecond under a day gives 86399 and
  // rounds up to 86400.
  int64_t seconds = WholeDays(span) * static_cast<int64_t>(kSecondsPerDay) + parts.hour * 3600 +
                    parts.minute * 60 + parts.second + (parts.millisecond >= 500 ? 1 : 0);
  return static_cast<int>(seconds);
}
