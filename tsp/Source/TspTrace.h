// The provider-wide state and the provider's trace: every line goes to the debugger output and, while file
// tracing is on, into the phone protocol library's trace file under the named mutex "tspLankoLogMutex".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/telephony/tapi.h"

// The version text of the provider, in every trace line and in the start-up banner.
inline constexpr const char* kTspVersionText = "2.3.0.19";

// Trace categories.
inline constexpr uint32_t TRACE_TSPI = 1;    // TSPI entry points and the provider frame
inline constexpr uint32_t TRACE_DEVICE = 4;  // line device, call records, phone device, mixer, registry

// One instance for the process; provider initialisation and device enumeration set it.
struct TspProviderState {
  ASYNC_COMPLETION completionProc = nullptr;
  uint32_t lineDeviceIdBase = 0;
  uint32_t permanentProviderId = 0;
  HPROVIDER hProvider = 0;
  LINEEVENT lineCreateProc = nullptr;
  const void* moduleInstance = nullptr;
  bool useCustomErrorEvents = true;  // link errors as device-specific features instead of LINE_CLOSE
  bool localMode = true;             // false: the hub client path, which does nothing in this provider
};
TspProviderState& TspProvider();
// A new provider call handle; one counter numbers every call the provider makes or is told of.
HDRVCALL TspNewCallHandle();

// The trace settings: TraceLevel (handed to the library's trace object), TraceFlags (the category mask) and
// EnableTrace (write the trace file).
struct TspTraceSettings {
  std::string traceFile;
  int traceLevel = 5;
  uint32_t traceFlags = 7;
  bool enableTrace = false;
};
TspTraceSettings TspCurrentTraceSettings();

// "Trace Log/ZVBrelTSP.LOG" in the application folder.
std::filesystem::path TspDefaultTraceFile();
// "TraceFile", "TraceLevel", "TraceFlags" and "EnableTrace" of the provider's SetupInfo key, with their defaults.
TspTraceSettings TspReadTraceSettings();

void TspOpenTrace(const std::string& traceFile, int traceLevel, uint32_t traceFlags, bool enableTrace);
void TspCloseTrace();

struct TspTraceLocation {
  TspTraceLocation(int level, const char* sourceFile, int sourceLine);
  int level;
  const char* file;  // the base name of the source file
  int line;
};

void TspTrace(const TspTraceLocation& location, uint32_t categoryMask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes text into the trace file (not to the debugger output) while file tracing is on.
void TspWriteTrace(int level, const char* file, int line, const char* text);

#define TSP_HERE TspTraceLocation(1, __FILE__, __LINE__)
#define TSP_TRACE(category, ...) TspTrace(TSP_HERE, category, __VA_ARGS__)

// Parameter dumps of the TSPI functions.
enum TraceParamKind : uint32_t { kParamNumber = 0, kParamWideText = 1, kParamNarrowText = 2 };
enum TraceParamDirection : uint32_t { kParamIn = 0, kParamOut = 1 };
struct TraceParam {
  const char* name;
  uintptr_t value;  // a number, or the address of an out number or of a text
  uint32_t kind;
  uint32_t direction;
};
struct TraceFuncInfo {
  const char* name;
  uint32_t count;
  const TraceParam* params;
};
void TraceFuncEntry(const char* file, int line, const TraceFuncInfo& info);
int32_t TraceFuncExit(const char* file, int line, const TraceFuncInfo& info, int32_t result,
                      const char* resultName);
// The in or out block of a dump.
std::string FormatParams(const TraceFuncInfo& info, uint32_t direction);

const char* LineCallStateName(uint32_t callState);

// The module's path, version and modification time; false when its path is unknown.
bool GetModuleInfo(const void* addressInModule, std::string& out);
// The file's version text; false when the file is unknown or the text did not fit (it is cut then).
bool GetFileVersion(const char* path, char* buffer, size_t size);
