/*
 * Passes the trace interface's calls straight to the static functions of ZvLoggerUtil; the class
 * has no fields of its own.
 */
#include "ipc/src/SIPoraLogImp.h"

#include "common/ZvLoggerUtil.h"

void SIPoraLogImp::Open(const char* logFile, int level, bool enable, int locationWidth) {
  ZvLoggerUtil::InitLogger(logFile, level, enable, locationWidth);
  // Written after InitLogger, so the banner goes out under the settings just given.
  ZvLoggerUtil::Info("############################ SiporaLogOpen (%s) Start Here ############################", "1.0");
}

void SIPoraLogImp::Close() { ZvLoggerUtil::CleanupLogger(); }

void SIPoraLogImp::SetTraceLevel(int level, bool enable, int locationWidth) {
  ZvLoggerUtil::SetLogLevel(level, enable, locationWidth);
}

void SIPoraLogImp::LogMemoryUsage(const char* prefix) { ZvLoggerUtil::LogMemoryUsage(prefix); }
