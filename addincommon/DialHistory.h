// The dialled-number history of the dial boxes: the last 30 calls of the call log, each number indexed to the
// entry first added with it.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <string>

#include "addincommon/Records.h"

struct DialedNumber {
  std::string number, name, company;
  int direction = -1;     // 0 missed, 1 in, 2 out, -1 other
  std::string timeText;   // empty: the store makes one
};

using DialedNumbers = std::deque<DialedNumber>;

// What the browser toolbar's window gives LoadRedialingList: whether it may still be used, the two flags of its
// dial box, and the dial box's list.
class IDialBoxHost {
 public:
  virtual ~IDialBoxHost() = default;
  // False once the window is gone or being destroyed.
  virtual bool WindowUsable() = 0;
  virtual bool& DialBoxChangeActive() = 0;
  virtual bool& HistoryShown() = 0;
  // Inserts an item at position (-1: at the end) with its image and selected-image keys (-1: none, the same).
  virtual void InsertDialBoxItem(int position, const std::string& text, int image, int selectedImage) = 0;
};

// The image key of an incoming call's item.
constexpr int kIncomingCallImage = 255;

// Appends the records' numbers to the dial box's list in their order, incoming calls with their image; the two
// flags are clear while it loads and as they were afterwards. A null list or a window no longer usable changes
// nothing.
void LoadRedialingList(IDialBoxHost& host, const DialedNumbers* records);

class DialHistory {
 public:
  static constexpr size_t kMaxEntries = 30;

  // 0 when the call log's direction text holds "Missed", else 1 for "In", 2 for "Out", else -1 (any case).
  static int DirectionCode(const std::string& direction);
  // A call-log row as the history keeps it: the other party's number, name and company, the direction's code and
  // the row's time.
  static DialedNumber FromCallLog(const CallLogEntry& row);
  // Month/day/year hour:minute:second and "AM" or "PM", on a 12-hour clock (12:30 after noon is 12:30:0 PM).
  static std::string TimeText(const std::tm& local);

  // Adds the entry, or, when it has no time and its number is known, updates that entry's number, name and
  // company.
  void SaveDialedNumber(DialedNumber entry);
  void Clear();
  const DialedNumbers& Entries() const { return entries_; }
  // The entry first added with the number that is still held, or null.
  const DialedNumber* Find(const std::string& number) const;

 private:
  DialedNumbers entries_;
  uint64_t firstSerial_ = 0;                 // the serial of entries_.front()
  std::map<std::string, uint64_t> index_;   // number -> serial of its entry
};
