#include "addincommon/AddinLog.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "logging/ZvMarl.h"
#include "platform/base/utf.h"

namespace {

constexpr size_t kLineBuffer = 10240;
const char* const kLevelTexts[] = {"[FATAL]", "[ERROR]", "[ WARN]", "[ INFO]", "[DEBUG]", "[TRACE]"};

struct LogState {
  // Writers hold it shared while they use the object; making and destroying the object hold it alone, so that no
  // line is being written to an object as it goes.
  std::shared_mutex lock;
  std::atomic<ZvLogUtil*> log{nullptr};
  std::atomic<int> users{0};
  std::atomic<bool> enabled{true};
  std::atomic<int> level{kLogTrace};
};
// Never destroyed (its storage goes with the module): threads of the plug-in may still log while the process
// exits.
LogState& State() {
  alignas(LogState) static unsigned char storage[sizeof(LogState)];
  static LogState* state = new (storage) LogState;
  return *state;
}

// Destroys the object; the caller holds the lock alone.
void CloseLog(LogState& state) {
  ZvLogUtil* log = state.log.exchange(nullptr);
  if (!log) return;
  state.enabled = false;
  DestroyZvLogUtil(log);
}

// At exit the logging library deletes every object still alive, while the plug-in's threads (a hub read task)
// may still log: the object goes here first, before the library's end, under the lock that writers hold.
struct CloseAtExit {
  ~CloseAtExit() {
    auto& state = State();
    std::unique_lock guard(state.lock);
    CloseLog(state);
  }
} closeAtExit;

void Write(int level, const char* format, va_list args) {
  auto& state = State();
  if (!state.enabled || state.level < level || !state.log) return;
  char buffer[kLineBuffer] = {};
  std::vsnprintf(buffer, sizeof buffer, format, args);  // a longer text is cut to fit
  // Payload texts and the cut may bring bytes that are no UTF-8: the log file stays UTF-8 (U+FFFD for them).
  const std::string line = platform::Utf8FromUtf16(platform::Utf16FromUtf8(buffer));
  std::shared_lock guard(state.lock);
  ZvLogUtil* log = state.log;
  if (!log) return;
  try {
    log->LogText(level, line.c_str());
  } catch (...) {
  }
}

bool HoldsPassword(const std::string& key) {
  std::string lower;
  for (unsigned char c : key) lower += char(std::tolower(c));
  return lower.find("password") != std::string::npos;
}

}  // namespace

void LogStart(const std::string& logFile, const std::string& prefix) {
  auto& state = State();
  std::unique_lock guard(state.lock);
  ++state.users;
  if (state.log) return;
  ZvLogUtil* log = CreateZvLogUtil(logFile.c_str());
  if (!log) {
    state.level = -1;
    return;
  }
  log->SetTraceLevel(state.level);
  log->ShowTime(true, true);
  for (int level = 0; level <= kLogTrace; ++level) log->SetLevelName(level, (prefix + kLevelTexts[level]).c_str());
  state.log = log;
}

void LogStop() {
  auto& state = State();
  std::unique_lock guard(state.lock);
  // Every start counts, also one whose log could not be made: else the count stays up and the log made by a
  // later start is never closed (nor its last lines written) when that user stops.
  if (state.users == 0) return;
  if (--state.users > 0) return;
  CloseLog(state);
}

void SetLogEnabled(bool enabled) { State().enabled = enabled; }

bool GetLogEnabled() { return State().enabled; }

void SetLogLevel(int level) {
  auto& state = State();
  std::unique_lock guard(state.lock);
  state.level = level;
  if (ZvLogUtil* log = state.log) log->SetTraceLevel(level);
}

int GetLogLevel() { return State().level; }

#define ZV_ADDIN_LOG_WRAPPER(name, level) \
  void name(const char* format, ...) {   \
    va_list args;                        \
    va_start(args, format);              \
    Write(level, format, args);          \
    va_end(args);                        \
  }
ZV_ADDIN_LOG_WRAPPER(LogFatal, kLogFatal)
ZV_ADDIN_LOG_WRAPPER(LogError, kLogError)
ZV_ADDIN_LOG_WRAPPER(LogWarn, kLogWarn)
ZV_ADDIN_LOG_WRAPPER(LogInfo, kLogInfo)
ZV_ADDIN_LOG_WRAPPER(LogDebug, kLogDebug)
ZV_ADDIN_LOG_WRAPPER(LogTrace, kLogTrace)
#undef ZV_ADDIN_LOG_WRAPPER

std::string MaskPasswords(const char* payload) {
  if (!payload) return {};
  std::string out;
  const std::string text(payload);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    const size_t lineEnd = end == std::string::npos ? text.size() : end;
    const std::string line = text.substr(at, lineEnd - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && HoldsPassword(line.substr(0, eq)))
      out += line.substr(0, eq + 1) + "*****";
    else
      out += line;
    // The line ends as they came.
    size_t next = lineEnd;
    while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) out += text[next++];
    at = next;
  }
  return out;
}

void LogPayload(int level, const std::string& leading, const char* payload) {
  auto& state = State();
  if (!state.enabled || state.level < level || !state.log) return;
  const std::string text = leading + MaskPasswords(payload);
  switch (level) {
    case kLogFatal: LogFatal("%s", text.c_str()); break;
    case kLogError: LogError("%s", text.c_str()); break;
    case kLogWarn: LogWarn("%s", text.c_str()); break;
    case kLogInfo: LogInfo("%s", text.c_str()); break;
    case kLogDebug: LogDebug("%s", text.c_str()); break;
    default: LogTrace("%s", text.c_str()); break;
  }
}
