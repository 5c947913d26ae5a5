/*
 * Owns the client's single log object and filters, formats and forwards lines to it. A line passes
 * a check without the lock, is formatted into its own buffer, and is then handed over under the
 * shared lock. Creation, destruction and level changes take the same lock exclusively. InitLogger
 * must run before lines are kept; before it, and after CleanupLogger, they are dropped.
 */
#include "client/support/ZvLoggerUtil.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "client/support/Paths.h"
#include "config/XkuUtils.h"
#include "logging/ZvMarl.h"

// Both are atomic because Enabled reads them without the lock.
std::atomic<ZvLogUtil*> ZvLoggerUtil::logUtil{nullptr};
std::atomic<int> ZvLoggerUtil::level{-1};

namespace {

// Guards the log object's life: writers share it, (re)creation and destruction take it alone, so a line written
// on another thread never reaches an object being destroyed.
std::shared_mutex logObjectLock;

constexpr const char* kLogFile = "Trace Log\\zvPopup.log";
constexpr int kOff = -1;
// Indexed by level, 0 to 5; the names are padded to five letters so that the columns line up.
constexpr const char* kLevelNames[6] = {"<<zvPopup>>[FATAL]", "<<zvPopup>>[ERROR]", "<<zvPopup>>[WARN ]",
                                        "<<zvPopup>>[INFO ]", "<<zvPopup>>[DEBUG]", "<<zvPopup>>[TRACE]"};

void Write(int lineLevel, const char* format, va_list args) {
  if (!ZvLoggerUtil::Enabled(lineLevel)) return;
  std::vector<char> buffer(ZvLoggerUtil::kMaxLine + 1, '\0');
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  std::shared_lock writing(logObjectLock);
  // Loads the pointer again under the lock, since the log may have been destroyed after the check
  // above.
  if (ZvLogUtil* log = ZvLoggerUtil::logUtil.load()) log->LogText(lineLevel, buffer.data());
}

}  // namespace

void ZvLoggerUtil::InitLogger() {
  int configured = kOff;
  bool writeLog = false;
  if (IXKUUtils* config = CreateUtilsObject()) {
    config->load(config->GetConfigFilePath());
    configured = config->GetDebugLogLevel();
    writeLog = config->GetWriteLog();
    DestroyUtilsObject(config);
  }
  // Taken only after the configuration is read, so that loading it does not hold up writers. The
  // old object goes before a new one is created for the same path.
  std::unique_lock replacing(logObjectLock);
  if (ZvLogUtil* old = logUtil.exchange(nullptr)) DestroyZvLogUtil(old);
  ZvLogUtil* log = CreateZvLogUtil(support::InstallPath(kLogFile).c_str());
  if (!log) {
    level = kOff;
    return;
  }
  // With writing off the object still exists, so a later SetLogLevel can turn logging on.
  level = writeLog ? configured : kOff;
  log->SetTraceLevel(level);
  log->SetPrefixSeparator("** ");
  log->ShowTime(true, true);
  for (int i = 0; i < 6; ++i) log->SetLevelName(i, kLevelNames[i]);
  // Published last, so that Enabled stays false until the object is fully set up.
  logUtil = log;
}

void ZvLoggerUtil::CleanupLogger() {
  std::unique_lock destroying(logObjectLock);
  if (ZvLogUtil* old = logUtil.exchange(nullptr)) DestroyZvLogUtil(old);
}

// Each level needs its own variadic function to start a va_list for Write; n is also the index
// into kLevelNames.
#define ZV_LEVEL_FUNCTION(name, n)           \
  void ZvLoggerUtil::name(const char* format, ...) { \
    va_list args;                            \
    va_start(args, format);                  \
    Write(n, format, args);                  \
    va_end(args);                            \
  }
ZV_LEVEL_FUNCTION(Fatal, 0)
ZV_LEVEL_FUNCTION(Error, 1)
ZV_LEVEL_FUNCTION(Warn, 2)
ZV_LEVEL_FUNCTION(Info, 3)
ZV_LEVEL_FUNCTION(Debug, 4)
ZV_LEVEL_FUNCTION(Trace, 5)
#undef ZV_LEVEL_FUNCTION

void ZvLoggerUtil::SetLogLevel(int newLevel) {
  std::unique_lock changing(logObjectLock);
  if (!logUtil) return;
  level = newLevel;
  logUtil.load()->SetTraceLevel(newLevel);
}

void ZvLoggerUtil::Enable() {
  std::unique_lock changing(logObjectLock);
  if (ZvLogUtil* log = logUtil.load()) log->SetTraceLevel(level);
}

// Leaves level unchanged, which is what lets Enable restore it.
void ZvLoggerUtil::Disable() {
  std::unique_lock changing(logObjectLock);
  if (ZvLogUtil* log = logUtil.load()) log->SetTraceLevel(kOff);
}
