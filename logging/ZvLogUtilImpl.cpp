#include "logging/ZvLogUtilImpl.h"

#include <cstdio>
#include <cstring>

#include "common/TempCharBuffer.h"
#include "logging/ZvMarlGlobal.h"
#include "platform/base/base.h"

ZvLogUtil::~ZvLogUtil() = default;
int ZvLogUtil::GetVersion() { return 3; }

namespace zvmarl {

namespace {
std::string TextOrEmpty(const char* text) { return text ? text : ""; }
}  // namespace

ZvLogUtilImpl::ZvLogUtilImpl(const char* path) {
  ReportScope scope(std::string("[ZvLogUtilImpl]<init> File \"") + (path ? path : "") + "\".");
  for (int level = 0; level < 6; ++level) levelText_[level] = "Level" + std::to_string(level);
  if (ZvMarlGlobal* global = ZvMarlGlobal::Get()) {
    slot_ = global->AcquireFileInfoSlot(path);
    valid_ = slot_ >= 0;
  }
}

ZvLogUtilImpl::~ZvLogUtilImpl() {
  ReportScope scope("[ZvLogUtilImpl]<destroy>");
  CriticalSectionLock guard(lock_);
  if (valid_) ZvMarlGlobal::Get()->ReleaseFileInfoSlot(slot_);
  valid_ = false;
}

void ZvLogUtilImpl::SetTraceLevel(int level) {
  if (level < -1 || level > 5) return;
  CriticalSectionLock guard(lock_);
  traceLevel_ = level;
}

void ZvLogUtilImpl::SetLevelName(int level, const char* text) {
  if (level >= 0 && level <= 5) {
    CriticalSectionLock guard(lock_);
    levelText_[level] = TextOrEmpty(text);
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
  CriticalSectionLock guard(lock_);
  showLevelText_ = show;
}

void ZvLogUtilImpl::ShowDate(bool show) {
  CriticalSectionLock guard(lock_);
  showDate_ = show;
}

void ZvLogUtilImpl::ShowTime(bool show, bool milliseconds) {
  CriticalSectionLock guard(lock_);
  showTime_ = show;
  milliseconds_ = milliseconds;
}

void ZvLogUtilImpl::SetLevelSeparator(const char* text) {
  CriticalSectionLock guard(lock_);
  levelSeparator_ = TextOrEmpty(text);
}

void ZvLogUtilImpl::SetPrefixSeparator(const char* text) {
  CriticalSectionLock guard(lock_);
  prefixSeparator_ = TextOrEmpty(text);
}

void ZvLogUtilImpl::SetLineEnd(const char* text) {
  CriticalSectionLock guard(lock_);
  lineEnd_ = TextOrEmpty(text);
}

void ZvLogUtilImpl::SetDateFormat(bool showDate, bool longDate) {
  CriticalSectionLock guard(lock_);
  showDate_ = showDate;
  longDate_ = longDate;
}

std::string ZvLogUtilImpl::AssembleLine(int level, const char* text) {
  bool clear = text && std::strcmp(text, ZVMARL_CLEAR_COMMAND) == 0;
  Header h;
  {
    CriticalSectionLock guard(lock_);
    if (level < 0 || level > 5 || level > traceLevel_) return {};
    h = Header{showLevelText_,    showDate_, longDate_, showTime_, milliseconds_, clear ? "" : levelText_[level],
               levelSeparator_, prefixSeparator_, lineEnd_};
  }
  platform::LocalTime now = platform::GetLocalTime();

  std::string line;
  line.reserve(64 + (text ? std::strlen(text) : 0) + h.lineEnd.size());
  if (h.showLevelText) {
    line += clear ? "****************" : h.levelText;
    if (h.showDate || h.showTime) line += h.levelSeparator;
  }
  char part[32];
  if (h.showDate) {
    if (h.longDate) {
      std::snprintf(part, sizeof part, "%4d-%02d-%02d", now.year, now.month, now.day);
    } else {
      std::snprintf(part, sizeof part, "%02d/%02d", now.month, now.day);
    }
    line += part;
    if (h.showTime) line += h.levelSeparator;
  }
  if (h.showTime) {
    if (h.milliseconds) {
      std::snprintf(part, sizeof part, "%02d:%02d:%02d.%03d", now.hour, now.minute, now.second,
                    now.milliseconds);
    } else {
      std::snprintf(part, sizeof part, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    }
    line += part;
  }
  if (h.showLevelText || h.showDate || h.showTime) line += h.prefixSeparator;
  if (line.size() > kMaxLine) line.resize(kMaxLine);

  // An overlong text loses its end, never the line end: every line stays one line of the file.
  size_t room = kMaxLine - line.size();
  size_t end = std::min(h.lineEnd.size(), room);
  room -= end;
  if (text) line.append(text, std::min(std::strlen(text), room));
  line.append(h.lineEnd, 0, end);
  return line;
}

void ZvLogUtilImpl::LogText(int level, const char* text) {
  if (!valid_) return;
  WatchThread();
  std::string line = AssembleLine(level, text);
  if (line.empty()) return;
  bool clear = text && std::strcmp(text, ZVMARL_CLEAR_COMMAND) == 0;
  ZvMarlGlobal::Get()->Post(slot_, std::move(line), clear);
}

void ZvLogUtilImpl::LogF(int level, const char* format, ...) {
  {
    CriticalSectionLock guard(lock_);
    if (level < 0 || level > 5 || level > traceLevel_) return;
  }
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
