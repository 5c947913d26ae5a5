/*
 * Formats trace lines in per-thread buffers and sends them to the debugger output and, while a log
 * is open, to one shared file. InitTraceLog opens that file and raises the level, and
 * CloseTraceLog undoes both; before and after, TraceOut still reaches the debugger output.
 * WriteTraceLog writes to the file alone, without the prefix. LogEvent traces its message first,
 * then adds an event-log entry for the types it knows.
 */
#include "callcontroller/app/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "logging/ZvMarl.h"
#include "platform/base/base.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kTraceLevelOff = -1;
constexpr int kTraceLevelOn = 5;
constexpr const char* kLevelTexts[] = {"[FATAL]", "[ERROR]", "[WARN ]", "[INFO ]", "[DEBUG]", "[TRACE]"};
constexpr const char* kSuiteKey = "SOFTWARE\\Kestrin Systems\\Parleon Office";
constexpr const char* kTraceFileName = "zvLocalCallController.log";

// Set before the agents' threads exist and cleared after they are gone; the mutex keeps a late trace of a
// stray thread from racing the close.
std::mutex traceFileLock;
ZvLogUtil* traceFile = nullptr;
std::atomic<int> traceLevel{kTraceLevelOff};

// Every thread formats into a buffer of its own.
thread_local char traceBuffer[TraceBufferSize];
thread_local char writeBuffer[TraceBufferSize];

struct EventKind {
  int type;
  uint16_t entryType;
  uint32_t eventId;
};
constexpr EventKind kEventKinds[] = {
    {kEventSuccess, platform::EVENTLOG_SUCCESS, 3},
    {kEventError, platform::EVENTLOG_ERROR_TYPE, 0xC0000001},
    {kEventWarning, platform::EVENTLOG_WARNING_TYPE, 0x80000002},
    {kEventInformation, platform::EVENTLOG_INFORMATION_TYPE, 0x40000004},
};

}  // namespace

namespace {

void WriteTraceText(const char* text) {
  // An unlocked early exit: with the level off 5 > -1 returns, with it on 5 > 5 goes on. The
  // pointer test under the lock is what decides, since the file may close in between.
  if (kTraceLevelOn > traceLevel.load()) return;
  std::lock_guard<std::mutex> guard(traceFileLock);
  if (traceFile != nullptr) traceFile->LogText(kTraceLevelOn, text);
}

}  // namespace

// Requests are traced on their way to the phone: each line is formatted once, and the buffer is not cleared
// first (vsnprintf ends the text).
void TraceOut(const char* format, ...) {
  char* line = traceBuffer;
  size_t prefix = std::strlen(kTracePrefix);
  std::memcpy(line, kTracePrefix, prefix);
  va_list args;
  va_start(args, format);
  // The 9-byte prefix leaves 16375 bytes, so at most 16374 characters of text and the terminator;
  // longer text is cut.
  std::vsnprintf(line + prefix, TraceBufferSize - prefix, format, args);
  va_end(args);
  platform::DebugOutput(line);
  WriteTraceText(line);
}

void WriteTraceLog(const char* format, ...) {
  if (kTraceLevelOn > traceLevel.load()) return;
  char* text = writeBuffer;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, TraceBufferSize, format, args);
  va_end(args);
  WriteTraceText(text);
}

std::string TraceLogPath() {
  std::string path = (platform::MachineRoot() / kTraceFileName).string();
  platform::RegKey key;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kSuiteKey, platform::KEY_ALL_ACCESS, key) !=
      platform::ERROR_SUCCESS) {
    return path;
  }
  std::string installDir;
  if (key.ReadString("InstallDir", installDir) != platform::ERROR_SUCCESS) return path;
  // Installers write the folder the way the suite's settings always have, with "\" separators.
  for (char& c : installDir) {
    if (c == '\\') c = '/';
  }
  // No separator is added, so InstallDir must end in one: "D:\Apps\" gives "D:/Apps/Trace
  // Log/zvLocalCallController.log".
  return installDir + "Trace Log/" + kTraceFileName;
}

int TraceLevel() { return traceLevel.load(); }

void InitTraceLog() {
  // Closing first lets a repeated call replace the open log instead of leaking it.
  CloseTraceLog();
  ZvLogUtil* log = CreateZvLogUtil(TraceLogPath().c_str());
  if (log == nullptr) {
    traceLevel = kTraceLevelOff;
    return;
  }
  log->SetTraceLevel(kTraceLevelOn);
  log->SetPrefixSeparator("** ");
  log->ShowTime(true, true);
  // Runs through level 5 inclusive, so kLevelTexts needs kTraceLevelOn + 1 entries; raising the
  // level means adding a text.
  for (int level = 0; level <= kTraceLevelOn; ++level) log->SetLevelName(level, kLevelTexts[level]);
  {
    std::lock_guard<std::mutex> guard(traceFileLock);
    traceFile = log;
  }
  traceLevel = kTraceLevelOn;
}

void CloseTraceLog() {
  ZvLogUtil* log;
  {
    std::lock_guard<std::mutex> guard(traceFileLock);
    // Taking the pointer under the lock waits for a write in progress and makes later ones find
    // null, so the log can be destroyed outside the lock.
    log = traceFile;
    traceFile = nullptr;
  }
  traceLevel = kTraceLevelOff;
  if (log != nullptr) DestroyZvLogUtil(log);
}

void LogEvent(int type, const char* format, ...) {
  TraceOut(":LogEvent()\n");
  char formatted[TraceBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(formatted, sizeof formatted, format, args);
  va_end(args);
  std::string message(platform::CutUtf8(formatted, platform::kEventTextMax));
  // Passed as an argument, not as the format, so a percent sign in the message is not expanded
  // again.
  TraceOut("%s", message.c_str());
  for (const EventKind& kind : kEventKinds) {
    if (kind.type == type) {
      platform::EventSource source(kEventSourceName);
      source.Report(kind.entryType, kind.eventId, message);
      return;
    }
  }
}
