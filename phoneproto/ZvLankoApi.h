// What the phone protocol library exports besides its client: the trace object and trace functions, the
// component versions and the configuration functions.
#pragma once

#include <cstdint>

#define ZV_LANKO_EXPORT __attribute__((visibility("default")))

// The trace of the whole process, as the library's user sets it up.
class ZorvaneTrace {
 public:
  virtual ~ZorvaneTrace() = default;
  virtual void Release() = 0;
  // Opens a size-limited trace file and makes it the trace of the process; no path closes the open file.
  virtual bool OpenTraceFile(const char* path) = 0;
  virtual void CloseTraceFile() = 0;
  virtual void SetTraceLevel(int level) = 0;
  virtual int GetTraceLevel() = 0;
  virtual int GetVersion() = 0;
  virtual void SetMaxFileSize(int bytes) = 0;  // 0: no limit
  virtual void SetFileFlag(bool append) = 0;
};

// The caller's receiver of a configuration text; the text is valid during the call only.
class IConfigStringReceiver {
 public:
  virtual void OnConfigString(const char* text) = 0;

 protected:
  ~IConfigStringReceiver() = default;
};

extern "C" {
ZV_LANKO_EXPORT ZorvaneTrace* CreateZvTrace();
ZV_LANKO_EXPORT void ZvWriteTrace(int level, const char* text);
ZV_LANKO_EXPORT void ZvWriteTraceEx(int level, const char* sourceFile, int sourceLine, const char* text);

ZV_LANKO_EXPORT uint32_t GetComponentVersionInLankoDll(const char* component);
ZV_LANKO_EXPORT int32_t ReadConfigInt(const char* application, const char* section, const char* key,
                                      int32_t fallback, int writeBack);
ZV_LANKO_EXPORT void ReadConfigString(const char* application, const char* section, const char* key,
                                      const char* fallback, IConfigStringReceiver* receiver);
ZV_LANKO_EXPORT void WriteConfigInt(const char* application, const char* section, const char* key, int32_t value);
}
