// The logging library: logging objects per log file, shared by every process that logs to the same path.
#pragma once

#define ZV_MARL_API __attribute__((visibility("default")))

// A logging object for one log file. Lines are assembled on the caller's thread and written, in the order
// they were logged, by the library's flush thread. Levels: 0 FATAL, 1 ERROR, 2 WARN, 3 INFO, 4 DEBUG, 5 TRACE.
class ZV_MARL_API ZvLogUtil {
 public:
  virtual ~ZvLogUtil();
  // -1 lets nothing through; values outside -1..5 are ignored.
  virtual void SetTraceLevel(int level) = 0;
  // Text of a level 0..5. Level -1 takes a command: "SetPrefixDateEx <show> <long>" sets the date format.
  virtual void SetLevelName(int level, const char* text) = 0;
  virtual void ShowLevelName(bool show) = 0;
  virtual void ShowDate(bool show) = 0;
  virtual void ShowTime(bool show, bool milliseconds) = 0;
  virtual void SetLevelSeparator(const char* text) = 0;
  virtual void SetPrefixSeparator(const char* text) = 0;
  virtual void SetLineEnd(const char* text) = 0;
  virtual void LogText(int level, const char* text) = 0;
  virtual void LogF(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
  virtual int GetVersion();
  // Rotates the file now; the clear-command line then starts the emptied file.
  virtual void ClearLogFile() = 0;
  virtual void SetDateFormat(bool showDate, bool longDate) = 0;
};

// Called when a thread of the process ends, with the library's module handle and its name "zvMarl".
typedef void (*ZvMarlDetachThreadCallback)(void* module, const char* name);

extern "C" {
// A logging object for path, or null when no slot is left (20 files machine-wide) or the file cannot be opened.
ZV_MARL_API ZvLogUtil* CreateZvLogUtil(const char* path);
ZV_MARL_API void DestroyZvLogUtil(ZvLogUtil* log);
// 1 when address lies in the main program, 0 when in another module, -1 when the process has no main module.
ZV_MARL_API int BelongExecuteModule(const void* address);
// At most 10 callbacks, each only when it lies in the main program.
ZV_MARL_API bool SubscribeZvMarlDetachThreadEvent(ZvMarlDetachThreadCallback callback);
ZV_MARL_API bool UnsubscribeZvMarlDetachThreadEvent(ZvMarlDetachThreadCallback callback);
ZV_MARL_API int GetZvMarlVersion();
}

// The text that, logged as is, makes the flush thread rotate the file first.
#define ZVMARL_CLEAR_COMMAND "ZvMarlCmd_ClearLog17925!!!"
