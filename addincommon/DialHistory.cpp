/*
 * Keeps a bounded list of dialled numbers and loads such a list into a dial box. FromCallLog turns
 * a call-log row into an entry, SaveDialedNumber stores entries, and Find looks them up by number.
 * Entries carry consecutive serials, and the index holds serials instead of positions. A position
 * is the serial less that of the front entry, so dropping the oldest entry leaves the other index
 * rows valid. LoadRedialingList does not touch the store; it works on the records it is handed.
 */
#include "addincommon/DialHistory.h"

#include <cctype>
#include <utility>

#include "addincommon/AddinLog.h"

namespace {
bool Contains(const std::string& text, const char* word) {
  std::string lower, wanted;
  for (unsigned char c : text) lower += char(std::tolower(c));
  for (const char* p = word; *p; ++p) wanted += char(std::tolower(static_cast<unsigned char>(*p)));
  return lower.find(wanted) != std::string::npos;
}
}  // namespace

int DialHistory::DirectionCode(const std::string& direction) {
  // The order matters: "Missed Incoming" gives 0 although it also holds "In".
  if (Contains(direction, "Missed")) return 0;
  if (Contains(direction, "In")) return 1;
  if (Contains(direction, "Out")) return 2;
  return -1;
}

std::string DialHistory::TimeText(const std::tm& t) {
  // Hours 0 and 12 both show as 12, and 13 shows as 1. Nothing is padded, so 09:05:03 reads "9:5:3
  // AM".
  const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  return std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) + "/" + std::to_string(t.tm_year + 1900) +
         " " + std::to_string(hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec) +
         (t.tm_hour < 12 ? " AM" : " PM");
}

const DialedNumber* DialHistory::Find(const std::string& number) const {
  const auto it = index_.find(number);
  if (it == index_.end()) return nullptr;
  return &entries_[size_t(it->second - firstSerial_)];
}

DialedNumber DialHistory::FromCallLog(const CallLogEntry& row) {
  DialedNumber number;
  number.number = row.otherPartyNumber;
  number.name = row.otherPartyName;
  number.company = row.otherPartyCompany;
  number.direction = DirectionCode(row.direction);
  number.timeText = row.dateTime;
  return number;
}

void DialHistory::SaveDialedNumber(DialedNumber entry) {
  if (entry.number.empty()) {
    LogDebug("SaveDialedNumber - number zero length - quit");
    return;
  }
  LogDebug("SaveDialedNumber - number=%s", entry.number.c_str());
  // Only an entry without a time can update a known one, whose direction and time then stay as
  // they were.
  if (entry.timeText.empty()) {
    if (const auto it = index_.find(entry.number); it != index_.end()) {
      LogDebug("SaveDialedNumber - number exists - update");
      DialedNumber& known = entries_[size_t(it->second - firstSerial_)];
      known.number = entry.number;
      known.name = entry.name;
      known.company = entry.company;
      return;
    }
  }
  LogDebug("SaveDialedNumber - add new");
  if (entry.timeText.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    entry.timeText = TimeText(local);
  }
  if (entries_.size() >= kMaxEntries) {
    const auto it = index_.find(entries_.front().number);
    // The number may already be indexed to a later entry, whose row must survive when an older
    // duplicate is dropped.
    if (it != index_.end() && it->second == firstSerial_) index_.erase(it);
    entries_.pop_front();
    ++firstSerial_;
  }
  // With 30 entries from serial 0, the drop leaves 29 and a first serial of 1, so the new entry
  // gets 30, at position 29.
  const uint64_t serial = firstSerial_ + entries_.size();
  // Indexed before the move below empties the entry. emplace keeps an existing row, so a duplicate
  // does not take over the number.
  index_.emplace(entry.number, serial);
  entries_.push_back(std::move(entry));
}

void DialHistory::Clear() {
  entries_.clear();
  index_.clear();
  firstSerial_ = 0;
}

void LoadRedialingList(IDialBoxHost& host, const DialedNumbers* records) {
  if (!host.WindowUsable()) {
    LogDebug("LoadRedialingList - main window destroyed - quit");
    return;
  }
  if (!records) {
    LogError("CMFToolbar::LoadRedialingList - param NULL - quit");
    return;
  }
  LogDebug("CMFToolbar::LoadRedialingList - count:%d", static_cast<int>(records->size()));
  const bool changeActive = std::exchange(host.DialBoxChangeActive(), false);
  const bool historyShown = std::exchange(host.HistoryShown(), false);
  for (const DialedNumber& record : *records) {
    host.InsertDialBoxItem(-1, record.number, record.direction == 1 ? kIncomingCallImage : -1, -1);
  }
  host.DialBoxChangeActive() = changeActive;
  host.HistoryShown() = historyShown;
}
