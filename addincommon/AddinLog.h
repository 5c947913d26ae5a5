// The log front end of the browser toolbar and the mail add-in: six level wrappers over one logging object that
// every instance of the plug-in in a process shares. Each host names its own log file and level prefix, so the
// same code serves both.
#pragma once

#include <string>

// Levels of the wrappers.
enum AddinLogLevel { kLogFatal = 0, kLogError = 1, kLogWarn = 2, kLogInfo = 3, kLogDebug = 4, kLogTrace = 5 };

// Called by each instance that starts logging: the first creates the logging object on the file and gives it
// the level texts prefix + "[FATAL]" ... "[TRACE]"; later ones reuse it.
void LogStart(const std::string& logFile, const std::string& prefix);
// Called by each instance that goes; the last one destroys the logging object.
void LogStop();
// The host's settings, given right after it starts logging.
void SetLogEnabled(bool enabled);
bool GetLogEnabled();
void SetLogLevel(int level);
int GetLogLevel();

void LogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The payload text with the value of every key whose name holds "password" (in any case) replaced by "*****".
std::string MaskPasswords(const char* payload);
// The only way a payload reaches the log: the leading text, then the payload with its passwords masked.
void LogPayload(int level, const std::string& leading, const char* payload);
