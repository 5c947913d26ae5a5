/*
 * Writes the library's log through one shared logger object, which the first InitLogger creates
 * and the last CleanupLogger destroys. Log calls compare their level with an atomic threshold
 * without locking, format their text, then take the lock to hand it to the logger. EnterExit uses
 * the same path for its scope lines, indented by a per-thread depth. Failures inside the logging
 * code go to the debug output instead.
 */
#include "language/XkuLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/TempCharBuffer.h"
#include "logging/ZvMarl.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"

namespace xku {
namespace {

constexpr int kEntryExitLevel = 4;

struct State {
  std::mutex lock;  // guards the logger's life; lines are serialised by the logging library
  ZvLogUtil* logger = nullptr;
  // InitLogger calls not yet matched by CleanupLogger; a call that fails to create the logger
  // counts too.
  int users = 0;
  // Highest level written; -1 turns off levels 0 to 5. Atomic because it is read without the lock.
  std::atomic<int> level{-1};
};

State& Global() {
  static State* state = new State;  // pool threads may still log while statics are destroyed
  return *state;
}

thread_local int t_depth = 0;

void Debugger(const char* text) {
  std::string line = text;
  line += '\n';
  platform::DebugOutput(line);
}

// The level test comes first so that suppressed lines cost no formatting. The logger is tested
// again under the lock, since CleanupLogger may have destroyed it after the level was read.
void Print(int level, const char* levelName, const char* format, va_list args) {
  State& state = Global();
  if (level > state.level.load(std::memory_order_relaxed)) return;
  try {
    char text[4096] = {};
    safeVsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.logger) state.logger->LogText(level, text);
  } catch (...) {
    std::string message = std::string("zvXKULanguage ZvLoggerUtil::") + levelName + " exception";
    Debugger(message.c_str());
  }
}

// Takes finished text, so a percent sign in it is not read as a format and Print's 4096-byte
// buffer does not cut it.
void PrintLine(int level, const char* text) {
  State& state = Global();
  if (level > state.level.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.logger) state.logger->LogText(level, text);
}

// Two spaces per enclosing scope: depth 1 gives none, depth 3 gives four.
std::string Indent() { return std::string(t_depth > 1 ? 2 * (t_depth - 1) : 0, ' '); }

}  // namespace

void Log::InitLogger(const char* logDirectory, const char* prefix) {
  State& state = Global();
  try {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.users;
    // Later users share the open logger; their directory and prefix are not applied.
    if (state.logger) return;
    std::filesystem::path folder;
    if (logDirectory && *logDirectory) {
      folder = logDirectory;
    } else {
      // The suite's installation folder as the call controller's key records it; without it the
      // application folder stands in for the system drive's root.
      folder = platform::AppDir();
      platform::RegKey key;
      if (platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvLocalCallController",
                                 platform::KEY_QUERY_VALUE, key) == platform::ERROR_SUCCESS) {
        std::string appPath;
        // A path of 256 characters or more is refused like a failed read, and the application
        // folder stays in use.
        if (key.ReadString("AppPath", appPath) == platform::ERROR_SUCCESS && appPath.size() < 256) {
          folder = appPath;
          Debugger(appPath.c_str());
        } else {
          Debugger("ZvLoggerUtil::InitLogger - failed to read AppPath registry key");
        }
      }
    }
    std::filesystem::path file = folder / "Trace Log" / "zvXkuLanguage.log";
    // The error_code overload reports failure without throwing; if the folder is missing, creating
    // the logger decides the outcome.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    state.logger = CreateZvLogUtil(file.string().c_str());
    if (!state.logger) {
      state.level = -1;
      return;
    }
    state.level = 5;
    state.logger->SetTraceLevel(5);
    state.logger->ShowTime(true, true);
  } catch (...) {
    Debugger("zvXKULanguage init logger exception");
    return;
  }
  // Called after the try block has released the lock, because SetLogEntryPrefix takes the same
  // non-recursive mutex.
  SetLogEntryPrefix(prefix);
}

void Log::SetLogEntryPrefix(const char* prefix) {
  static const char* const kTags[6] = {"[FATAL]", "[ERROR]", "[ WARN]", "[ INFO]", "[DEBUG]", "[TRACE]"};
  State& state = Global();
  try {
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.logger) return;
    std::string thread = "<" + std::to_string(platform::CurrentThreadId()) + ">";
    for (int level = 0; level < 6; ++level) {
      // With prefix "App" on thread 42, level 2 is named "App[ WARN]<42>". A null prefix counts as
      // empty.
      std::string name = std::string(prefix ? prefix : "") + kTags[level] + thread;
      state.logger->SetLevelName(level, name.c_str());
    }
  } catch (...) {
    Debugger("zvXKULanguage ZvLoggerUtil::SetLogEntryPrefix exception");
  }
}

void Log::CleanupLogger() {
  State& state = Global();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.users > 0) --state.users;
  if (state.logger && state.users == 0) {
    // Lowered before the logger goes, so that new log calls return at the level test without
    // waiting for the lock.
    state.level = -1;
    DestroyZvLogUtil(state.logger);
    state.logger = nullptr;
  }
}

void Log::SetLevel(int level) {
  State& state = Global();
  std::lock_guard<std::mutex> guard(state.lock);
  // Without a logger the level must stay at -1, so the request is ignored.
  if (!state.logger) return;
  state.level = level;
  state.logger->SetTraceLevel(level);
}

int Log::Level() { return Global().level; }

bool Log::Open() {
  State& state = Global();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.logger != nullptr;
}

// Each function forwards its variable arguments to Print; #function supplies its name for Print's
// exception message.
#define XKU_LOG_LEVEL(function, level)          \
  void Log::function(const char* format, ...) { \
    va_list args;                               \
    va_start(args, format);                     \
    Print(level, #function, format, args);      \
    va_end(args);                               \
  }
XKU_LOG_LEVEL(Fatal, 0)
XKU_LOG_LEVEL(Error, 1)
XKU_LOG_LEVEL(Warn, 2)
XKU_LOG_LEVEL(Info, 3)
XKU_LOG_LEVEL(Debug, 4)
XKU_LOG_LEVEL(Trace, 5)
#undef XKU_LOG_LEVEL

EnterExit::EnterExit(const char* name, const char* format, ...) {
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
  // Raised before the level test because the destructor lowers it unconditionally; the depth stays
  // balanced even if the level changes within the scope.
  ++t_depth;
  if (kEntryExitLevel > Log::Level()) return;
  char arguments[4096] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    safeVsnprintf(arguments, sizeof arguments, format, args);
    va_end(args);
  }
  std::string line = Indent() + "[+]" + name_;
  if (arguments[0]) line += std::string(" - ") + arguments;
  // Name and arguments hold at most 4095 characters each, 8196 with the marks, so only an indent
  // above 2043 spaces reaches this limit.
  if (line.size() > 10239) line.resize(10239);
  PrintLine(kEntryExitLevel, line.c_str());
}

EnterExit::~EnterExit() {
  // Written before the depth drops, so the exit line is indented like its entry line.
  if (kEntryExitLevel <= Log::Level()) PrintLine(kEntryExitLevel, (Indent() + "[-]" + name_).c_str());
  --t_depth;
}

}  // namespace xku
