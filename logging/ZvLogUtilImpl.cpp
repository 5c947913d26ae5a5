#include "logging/ZvLogUtilImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/TempCharBuffer.h"
#include "logging/ZvMarlGlobal.h"
#include "platform/base/base.h"

ZvLogUtil::~ZvLogUtil() = default;
int ZvLogUtil::GetVersion() { return 3; }

namespace zvmarl {

namespace {
std::string TextOrEmpty(const char* text) { return text ? text : ""; }

// Writes the decimal digits of a number of the clock or calendar at out, padded on the left to width, as "%*d"
// would give them with that pad ("%02d" for the pad '0', "%4d" for ' '); returns the end.
char* PutNumber(char* out, int value, int width, char pad) {
  char digits[16];
  int count = 0;
  bool negative = value < 0;
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0 && count < 12);
  if (negative) digits[count++] = '-';
  while (count < width && count < static_cast<int>(sizeof digits)) digits[count++] = pad;
  while (count > 0) *out++ = digits[--count];
  return out;
}
// The texts of a line's date and time (to the second), kept from the line before while they stay the same.
class Stamps {
 public:
  std::string_view Date(const platform::LocalTime& now, bool longDate) {
    if (now.day != day_ || now.month != month_ || now.year != year_ || longDate != longDate_) {
      year_ = now.year;
      month_ = now.month;
      day_ = now.day;
      longDate_ = longDate;
      char* at = date_;
      if (longDate) {
        at = PutNumber(at, now.year, 4, ' ');
        *at++ = '-';
        at = PutNumber(at, now.month, 2, '0');
        *at++ = '-';
      } else {
        at = PutNumber(at, now.month, 2, '0');
        *at++ = '/';
      }
      at = PutNumber(at, now.day, 2, '0');
      dateLength_ = static_cast<size_t>(at - date_);
    }
    return {date_, dateLength_};
  }
  std::string_view Time(const platform::LocalTime& now) {
    if (now.second != second_ || now.minute != minute_ || now.hour != hour_) {
      hour_ = now.hour;
      minute_ = now.minute;
      second_ = now.second;
      char* at = PutNumber(time_, now.hour, 2, '0');
      *at++ = ':';
      at = PutNumber(at, now.minute, 2, '0');
      *at++ = ':';
      at = PutNumber(at, now.second, 2, '0');
      timeLength_ = static_cast<size_t>(at - time_);
    }
    return {time_, timeLength_};
  }

 private:
  int year_ = -1, month_ = -1, day_ = -1;
  bool longDate_ = false;
  int hour_ = -1, minute_ = -1, second_ = -1;
  // Wide enough for any int the calendar or clock could give.
  char date_[64] = {};
  char time_[48] = {};
  size_t dateLength_ = 0, timeLength_ = 0;
};
}  // namespace

ZvLogUtilImpl::ZvLogUtilImpl(const char* path) {
  ReportScope scope(std::string("[ZvLogUtilImpl]<init> File \"") + (path ? path : "") + "\".");
  auto first = std::make_unique<Header>();
  for (int level = 0; level < 6; ++level) first->levelText[level] = "Level" + std::to_string(level);
  header_.store(first.get(), std::memory_order_release);
  headers_.push_back(std::move(first));
  if ((global_ = ZvMarlGlobal::Get())) {
    slot_ = global_->AcquireFileInfoSlot(path);
    valid_ = slot_ >= 0;
  }
}

ZvLogUtilImpl::~ZvLogUtilImpl() {
  ReportScope scope("[ZvLogUtilImpl]<destroy>");
  CriticalSectionLock guard(lock_);
  if (valid_) global_->ReleaseFileInfoSlot(slot_);
  valid_ = false;
}

template <class Change>
void ZvLogUtilImpl::ChangeHeader(Change change) {
  CriticalSectionLock guard(lock_);
  auto next = std::make_unique<Header>(*headers_.back());
  change(*next);
  header_.store(next.get(), std::memory_order_release);
  headers_.push_back(std::move(next));
}

void ZvLogUtilImpl::SetTraceLevel(int level) {
  if (level < -1 || level > 5) return;
  CriticalSectionLock guard(lock_);
  traceLevel_ = level;
}

void ZvLogUtilImpl::SetLevelName(int level, const char* text) {
  if (level >= 0 && level <= 5) {
    ChangeHeader([&](Header& h) { h.levelText[level] = TextOrEmpty(text); });
    return;
  }
  if (level != -1 || !text) return;
  static constexpr char kCommand[] = "SetPrefixDateEx ";
  if (std::strncmp(text, kCommand, sizeof kCommand - 1) != 0) return;
  int show = 0, longForm = 0;
  if (std::sscanf(text + sizeof kCommand - 1, "%d %d", &show, &longForm) == 2) {
    SetDateFormat(show != 0, longForm != 0);
  }
}

void ZvLogUtilImpl::ShowLevelName(bool show) {
  ChangeHeader([&](Header& h) { h.showLevelText = show; });
}

void ZvLogUtilImpl::ShowDate(bool show) {
  ChangeHeader([&](Header& h) { h.showDate = show; });
}

void ZvLogUtilImpl::ShowTime(bool show, bool milliseconds) {
  ChangeHeader([&](Header& h) {
    h.showTime = show;
    h.milliseconds = milliseconds;
  });
}

void ZvLogUtilImpl::SetLevelSeparator(const char* text) {
  ChangeHeader([&](Header& h) { h.levelSeparator = TextOrEmpty(text); });
}

void ZvLogUtilImpl::SetPrefixSeparator(const char* text) {
  ChangeHeader([&](Header& h) { h.prefixSeparator = TextOrEmpty(text); });
}

void ZvLogUtilImpl::SetLineEnd(const char* text) {
  ChangeHeader([&](Header& h) { h.lineEnd = TextOrEmpty(text); });
}

void ZvLogUtilImpl::SetDateFormat(bool showDate, bool longDate) {
  ChangeHeader([&](Header& h) {
    h.showDate = showDate;
    h.longDate = longDate;
  });
}

bool ZvLogUtilImpl::AssembleLine(int level, const char* text, std::string& out) {
  if (level < 0 || level > 5 || level > traceLevel_.load(std::memory_order_relaxed)) return false;
  bool clear = text && std::strcmp(text, ZVMARL_CLEAR_COMMAND) == 0;
  platform::LocalTime now = platform::GetLocalTime();
  const size_t textLength = text ? std::strlen(text) : 0;
  const size_t base = out.size();
  std::string& line = out;
  const Header& h = *header_.load(std::memory_order_acquire);
  if (h.showLevelText) {
    line += clear ? "****************" : h.levelText[level];
    if (h.showDate || h.showTime) line += h.levelSeparator;
  }
  // The date and the time to the second are written once a second per thread and copied from then on.
  thread_local Stamps stamps;
  if (h.showDate) {
    line.append(stamps.Date(now, h.longDate));
    if (h.showTime) line += h.levelSeparator;
  }
  if (h.showTime) {
    line.append(stamps.Time(now));
    if (h.milliseconds) {
      char part[20];
      part[0] = '.';
      char* at = PutNumber(part + 1, now.milliseconds, 3, '0');
      line.append(part, static_cast<size_t>(at - part));
    }
  }
  if (h.showLevelText || h.showDate || h.showTime) line += h.prefixSeparator;
  const std::string& lineEnd = h.lineEnd;
  if (line.size() - base > kMaxLine) line.resize(base + kMaxLine);

  // An overlong text loses its end, never the line end: every line stays one line of the file.
  size_t room = kMaxLine - (line.size() - base);
  size_t end = std::min(lineEnd.size(), room);
  room -= end;
  if (text) line.append(text, std::min(textLength, room));
  line.append(lineEnd, 0, end);
  return true;
}

void ZvLogUtilImpl::LogText(int level, const char* text) {
  if (!valid_) return;
  WatchThread();
  // Assembled behind room for its length, in a buffer of the thread's that keeps its size from line to line.
  thread_local std::string line;
  line.assign(kLineLengthBytes, '\0');
  if (!AssembleLine(level, text, line) || line.size() == kLineLengthBytes) return;
  bool clear = text && std::strcmp(text, ZVMARL_CLEAR_COMMAND) == 0;
  global_->Post(slot_, line, clear);
}

void ZvLogUtilImpl::LogF(int level, const char* format, ...) {
  if (level < 0 || level > 5 || level > traceLevel_.load(std::memory_order_relaxed)) return;
  // Formatted on the stack: a pooled buffer would be zeroed (8 KiB) on every line.
  char buffer[kMaxLine + 1];
  va_list args;
  va_start(args, format);
  safeVsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LogText(level, buffer);
}

void ZvLogUtilImpl::ClearLogFile() { LogText(0, ZVMARL_CLEAR_COMMAND); }

}  // namespace zvmarl
