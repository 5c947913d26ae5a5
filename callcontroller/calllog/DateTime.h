// Dates and times as the call model keeps them: a double counting days since 30 December 1899, the time of
// day as its fraction. A span between two of them is the same kind of number.
#pragma once

#include <cstdint>

using TDateTime = double;

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMillisecondsPerDay = 86400000.0;

struct TTimeParts {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The value of a calendar date and time of day (local time); 0 when the date does not exist.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);
// The time of day of a value, to the millisecond (rounded to the nearest one).
TTimeParts DecodeTime(TDateTime value);
// The calendar date of a value.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Whole days of a value (the date part); the time of day is the rest.
int64_t WholeDays(TDateTime value);
// The time of day 23:59:59.999, the start value of every minimum of the statistics.
TDateTime LastMomentOfDay();
// The local time now.
TDateTime Now();

// Whole seconds of a span, rounded at 500 ms; a span of a day or more keeps its whole days.
int SpanSeconds(TDateTime span);
