// The desktop client's logging front end over the logging library: one log, "Trace Log\zvPopup.log" under the
// installation folder, and a printf-style call per level.
#pragma once

#include <atomic>

class ZvLogUtil;

class ZvLoggerUtil {
 public:
  static constexpr int kMaxLine = 16383;  // longer texts are cut

  static void InitLogger();
  static void CleanupLogger();

  static void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // True when a line at lineLevel would be written: lets callers skip building its text.
  static bool Enabled(int lineLevel) { return logUtil && level >= lineLevel; }

  static void SetLogLevel(int level);
  static void Enable();
  static void Disable();

  static std::atomic<ZvLogUtil*> logUtil;
  static std::atomic<int> level;  // -1 off; 0 FATAL .. 5 TRACE
};

// Entry and exit lines of a scope at trace level: "[+]", the gap and the name, then "[-]" the same way.
class ZvTraceScope {
 public:
  explicit ZvTraceScope(const char* name, const char* gap = " ") : name_(name), gap_(gap) {
    ZvLoggerUtil::Trace("[+]%s%s", gap_, name_);
  }
  ~ZvTraceScope() { ZvLoggerUtil::Trace("[-]%s%s", gap_, name_); }
  ZvTraceScope(const ZvTraceScope&) = delete;
  ZvTraceScope& operator=(const ZvTraceScope&) = delete;

 private:
  const char* name_;
  const char* gap_;
};
