// The dialled-number history of the dial boxes: the last 30 calls of the call log, each number indexed to the
// entry first added with it.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <string>

struct DialedNumber {
  std::string number, name, company;
  int direction = -1;     // 0 missed, 1 in, 2 out, -1 other
  std::string timeText;   // empty: the store makes one
};

class DialHistory {
 public:
  static constexpr size_t kMaxEntries = 30;

  // 0 when the call log's direction text holds "Missed", else 1 for "In", 2 for "Out", else -1 (any case).
  static int DirectionCode(const std::string& direction);
  // Month/day/year hour:minute:second and "AM" or "PM", on a 12-hour clock (12:30 after noon is 12:30:0 PM).
  static std::string TimeText(const std::tm& local);

  // Adds the entry, or, when it has no time and its number is known, updates that entry's number, name and
  // company.
  void SaveDialedNumber(DialedNumber entry);
  void Clear();
  const std::deque<DialedNumber>& Entries() const { return entries_; }
  // The entry first added with the number that is still held, or null.
  const DialedNumber* Find(const std::string& number) const;

 private:
  std::deque<DialedNumber> entries_;
  uint64_t firstSerial_ = 0;                 // the serial of entries_.front()
  std::map<std::string, uint64_t> index_;   // number -> serial of its entry
};
