#include "client/support/ZvLoggerUtil.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "client/support/Paths.h"
#include "config/XkuUtils.h"
#include "logging/ZvMarl.h"

ZvLogUtil* ZvLoggerUtil::logUtil = nullptr;
int ZvLoggerUtil::level = -1;

namespace {

constexpr const char* kLogFile = "Trace Log\\zvPopup.log";
constexpr int kOff = -1;
constexpr const char* kLevelNames[6] = {"<<zvPopup>>[FATAL]", "<<zvPopup>>[ERROR]", "<<zvPopup>>[WARN ]",
                                        "<<zvPopup>>[INFO ]", "<<zvPopup>>[DEBUG]", "<<zvPopup>>[TRACE]"};

void Write(int lineLevel, const char* format, va_list args) {
  if (!ZvLoggerUtil::logUtil || ZvLoggerUtil::level < lineLevel) return;
  std::vector<char> buffer(ZvLoggerUtil::kMaxLine + 1, '\0');
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  ZvLoggerUtil::logUtil->LogText(lineLevel, buffer.data());
}

}  // namespace

void ZvLoggerUtil::InitLogger() {
  if (logUtil) {
    DestroyZvLogUtil(logUtil);
    logUtil = nullptr;
  }
  int configured = kOff;
  bool writeLog = false;
  if (IXKUUtils* config = CreateUtilsObject()) {
    config->load(config->GetConfigFilePath());
    configured = config->GetDebugLogLevel();
    writeLog = config->GetWriteLog();
    DestroyUtilsObject(config);
  }
  logUtil = CreateZvLogUtil(support::InstallPath(kLogFile).c_str());
  if (!logUtil) {
    level = kOff;
    return;
  }
  level = writeLog ? configured : kOff;
  logUtil->SetTraceLevel(level);
  logUtil->SetPrefixSeparator("** ");
  logUtil->ShowTime(true, true);
  for (int i = 0; i < 6; ++i) logUtil->SetLevelName(i, kLevelNames[i]);
}

void ZvLoggerUtil::CleanupLogger() {
  if (logUtil) DestroyZvLogUtil(logUtil);
  logUtil = nullptr;
}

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
  if (!logUtil) return;
  level = newLevel;
  logUtil->SetTraceLevel(level);
}

void ZvLoggerUtil::Enable() {
  if (logUtil) logUtil->SetTraceLevel(level);
}

void ZvLoggerUtil::Disable() {
  if (logUtil) logUtil->SetTraceLevel(kOff);
}
