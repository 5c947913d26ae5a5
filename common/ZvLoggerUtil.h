// The logging front end of a deliverable: one logging object, per-thread names and indentation, and the
// entry/exit trace. Each deliverable compiles its own copy, with its own level texts (ZV_LOGGER_LEVEL_PREFIX).
#pragma once

#include <map>
#include <string>

#include "common/Lockable.h"

class ZvLogUtil;

class IndentDataItem {
 public:
  static constexpr int INDENT_STEP = 2;
  explicit IndentDataItem(unsigned threadId) : threadId_(threadId) {}
  virtual ~IndentDataItem() = default;
  virtual void AddIndent() { indent_ += INDENT_STEP; }
  virtual void SubtractIndent() { indent_ = indent_ > INDENT_STEP ? indent_ - INDENT_STEP : 0; }

  unsigned threadId_;
  int indent_ = 0;
  char name_[21] = {};
};

class ZvLoggerUtil {
 public:
  static void InitLogger(const char* logFile, int level, bool enable, int locationWidth);
  static void CleanupLogger();
  static void SetLogLevel(int level, bool enable, int locationWidth);
  static void LogText(int level, const char* text);
  static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static int GetLocationWidth();
  static void SetThreadLogName(const char* name);
  static void RemoveIndentData();
  static int GetIndentDataCount();
  static void LogMemoryUsage(const char* prefix);
  // True when a line at level would reach the file: lets callers skip formatting.
  static bool Enabled(int level);
  static int GetLevel();

  // Name and indentation of the calling thread (creating its item).
  static void ThreadData(std::string& name, int& indent);
  static void ChangeIndent(bool add);
};

// The source position of a trace call.
class LogLocation {
 public:
  LogLocation(int level, const char* sourcePath, int line);
  void print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void printText(const char* message) const;

  std::string file_;
  int line_;
  int level_;
};

// Writes "[+]" on Enter and the matching "[-]" on destruction; lines between are indented by two more.
class EnterExitLog {
 public:
  EnterExitLog(int level, const char* sourcePath, int line) : location_(level, sourcePath, line) {}
  virtual ~EnterExitLog();
  void Enter(const char* prefix, const char* format = nullptr, ...) __attribute__((format(printf, 3, 4)));

 private:
  LogLocation location_;
  char* prefix_ = nullptr;
  char* detail_ = nullptr;
};

// Trace helpers: one line at a level with the caller's source position; formatting is skipped when the level
// is off.
#define ZV_TRACE(level, ...)                                                \
  do {                                                                      \
    if (ZvLoggerUtil::Enabled(level)) LogLocation(level, __FILE__, __LINE__).print(__VA_ARGS__); \
  } while (0)
#define ZV_FATAL(...) ZV_TRACE(0, __VA_ARGS__)
#define ZV_ERROR(...) ZV_TRACE(1, __VA_ARGS__)
#define ZV_WARN(...) ZV_TRACE(2, __VA_ARGS__)
#define ZV_INFO(...) ZV_TRACE(3, __VA_ARGS__)
#define ZV_DEBUG(...) ZV_TRACE(4, __VA_ARGS__)
#define ZV_TRACE5(...) ZV_TRACE(5, __VA_ARGS__)

#define ZV_CONCAT_(a, b) a##b
#define ZV_CONCAT(a, b) ZV_CONCAT_(a, b)
// Entry and exit trace of the enclosing scope.
#define ZV_ENTER_EXIT(level, prefix, ...)                                   \
  EnterExitLog ZV_CONCAT(zvEnterExit_, __LINE__)(level, __FILE__, __LINE__); \
  if (ZvLoggerUtil::Enabled(level)) ZV_CONCAT(zvEnterExit_, __LINE__).Enter(prefix __VA_OPT__(, ) __VA_ARGS__)
