/*
 * Formats the provider's messages, sends them to the debugger output and, when file tracing is on,
 * passes them to the phone protocol library's trace file. TspTrace filters by category, formats
 * and hands its text to TspWriteTrace; the function entry and exit dumps go straight to
 * TspWriteTrace and so reach only the file. TspOpenTrace has to run before anything is written to
 * the file, because it opens the named mutex and stores the settings. The shared state sits behind
 * a non-recursive lock, so code that holds it must not call a function that takes it again.
 */
#include "tsp/Source/TspTrace.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "phoneproto/ZvLankoApi.h"
#include "platform/base/base.h"
#include "platform/shm/shm.h"
#include "tsp/Source/TspRegistry.h"

namespace {

constexpr size_t kTraceLine = 4096;
// AppendPiece formats with a limit of 3997, so a piece holds at most 3996 characters before its
// line feed is added.
constexpr size_t kDumpPiece = 4000;

struct TraceState {
  std::mutex lock;  // the settings, the trace object and the mutex against open and close
  TspTraceSettings settings;
  // Also serves as the mark that tracing is open: while it is set, TspOpenTrace refuses to open
  // again.
  ZorvaneTrace* trace = nullptr;  // g_Trace
  std::unique_ptr<platform::NamedMutex> mutex;
};

TraceState& State() {
  static TraceState* state = new TraceState;  // traces come from exit paths too
  return *state;
}

// Length of "ZVBrelTSP(<version>):".
size_t PrefixLength() { return std::strlen("ZVBrelTSP():") + std::strlen(kTspVersionText); }

// The prefix and the formatted text, cut to the line buffer.
std::string PrefixedText(const char* format, va_list args) {
  char buffer[kTraceLine];
  const int prefix = std::snprintf(buffer, sizeof buffer, "ZVBrelTSP(%s):", kTspVersionText);
  // The whole line stays within 4092 characters, so that its line feed always fits.
  std::vsnprintf(buffer + prefix, 4092 - prefix + 1, format, args);
  return buffer;
}

void DebugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Takes no lock, so TspOpenTrace can report while it holds the state's lock. TSP_TRACE in its
// place would lock the same mutex twice.
void DebugMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = PrefixedText(format, args);
  va_end(args);
  if (text.empty() || text.back() != '\n') text += '\n';
  platform::DebugOutput(text);
}

// Accepts both separators and cuts after the later one, so "a\b/c.cpp" gives "c.cpp". The result
// points into path and lives only as long as it does.
const char* BaseName(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '\\');
  const char* forward = std::strrchr(path, '/');
  if (forward && (!slash || forward > slash)) slash = forward;
  return slash ? slash + 1 : path;
}

// A piece of a dump, cut to its buffer and ended with a line feed.
void AppendPiece(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendPiece(std::string& out, const char* format, ...) {
  char piece[kDumpPiece];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, 3997, format, args);
  va_end(args);
  out += piece;
  if (out.empty() || out.back() != '\n') out += '\n';
}

std::string NarrowOfWide(const char16_t* text) {
  if (!text) return "<NULL>";
  size_t units = 0;
  while (text[units]) ++units;
  std::string narrow = platform::telephony::Utf16ToUtf8(text, units);
  if (narrow.size() > 260) {
    // narrow[cut] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut
    // moves back to the start of that character: one lying in bytes 259 and 260 is dropped whole,
    // with cut ending at 259.
    size_t cut = 260;
    while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80) --cut;
    narrow.resize(cut);
  }
  return narrow;
}

}  // namespace

TspProviderState& TspProvider() {
  static TspProviderState state;
  return state;
}

HDRVCALL TspNewCallHandle() {
  static std::mutex counterLock;
  static HDRVCALL last = 0;
  // Makes the increment and the zero check one step, so two threads cannot be given the same
  // number.
  std::lock_guard guard(counterLock);
  if (++last == 0) ++last;  // 0 is no call
  return last;
}

// Returns a copy, so the caller can read the settings after the lock is released.
TspTraceSettings TspCurrentTraceSettings() {
  std::lock_guard guard(State().lock);
  return State().settings;
}

std::filesystem::path TspDefaultTraceFile() { return platform::AppDir() / "Trace Log" / "ZVBrelTSP.LOG"; }

// Must run without the state's lock: a value that cannot be read is traced through TSP_TRACE,
// which takes that lock.
TspTraceSettings TspReadTraceSettings() {
  using platform::RegRoot;
  TspTraceSettings settings;
  char file[512];
  // The temporary path lives until the call returns, by which time the default has been copied
  // into file.
  GetRegistryString(RegRoot::LocalMachine, kSetupInfoKey, "TraceFile", file, TspDefaultTraceFile().c_str(),
                    sizeof file);
  settings.traceFile = file;
  settings.traceLevel = static_cast<int>(GetRegistryDWORD(RegRoot::LocalMachine, kSetupInfoKey, "TraceLevel", 5));
  settings.traceFlags = GetRegistryDWORD(RegRoot::LocalMachine, kSetupInfoKey, "TraceFlags", 7);
  settings.enableTrace = GetRegistryDWORD(RegRoot::LocalMachine, kSetupInfoKey, "EnableTrace", 0) != 0;
  return settings;
}

void TspOpenTrace(const std::string& traceFile, int traceLevel, uint32_t traceFlags, bool enableTrace) {
  TraceState& s = State();
  std::lock_guard guard(s.lock);
  if (!s.mutex) s.mutex = platform::NamedMutex::Open("tspLankoLogMutex");
  if (s.trace) {
    // The settings of the first open stay in force; new ones take effect only after TspCloseTrace.
    DebugMessage("Don't create trace file because : g_Trace !== NULL");
    return;
  }
  s.settings = {traceFile, traceLevel, traceFlags, enableTrace};
  DebugMessage("TraceLevel = %d, TraceFlags = %u, EnableTrace = %d, logfile = '%s'", traceLevel, traceFlags,
               enableTrace ? 1 : 0, traceFile.c_str());
  s.trace = CreateZvTrace();
  // s.trace stays null here, so a later TspOpenTrace may try again. Until then messages reach only
  // the debugger output.
  if (!s.trace) {
    s.settings.enableTrace = false;
    return;
  }
  // Bit 1 is TRACE_TSPI. With TraceFlags 4, 4 & 1 is 0, so no file is opened even with EnableTrace
  // on, and the trace object gets level 0.
  if (s.settings.enableTrace && (traceFlags & 1)) {
    // The default file lies in a folder of its own, which the first run makes.
    if (traceFile == TspDefaultTraceFile().string()) {
      std::error_code ignored;
      // The error is not examined here; the result of OpenTraceFile below decides whether file
      // tracing stays on.
      std::filesystem::create_directories(TspDefaultTraceFile().parent_path(), ignored);
    }
    s.trace->SetTraceLevel(traceLevel);
    if (!s.trace->OpenTraceFile(traceFile.c_str())) {
      DebugMessage("Disable log with the because g_Trace->OpenTraceFile('%s') false", traceFile.c_str());
      // The trace object is kept, so another attempt to open the file needs TspCloseTrace first.
      s.settings.enableTrace = false;
    }
  } else {
    s.trace->SetTraceLevel(0);
  }
}

void TspCloseTrace() {
  TraceState& s = State();
  // Writers hold this lock for the whole write, so none is under way when the trace object is
  // released. Later calls to TspWriteTrace find no mutex and return, while TspTrace still reaches
  // the debugger output.
  std::lock_guard guard(s.lock);
  if (s.trace) s.trace->Release();
  s.trace = nullptr;
  s.mutex.reset();
}

TspTraceLocation::TspTraceLocation(int traceLevel, const char* sourceFile, int sourceLine)
    : level(traceLevel), file(BaseName(sourceFile)), line(sourceLine) {}

void TspTrace(const TspTraceLocation& location, uint32_t categoryMask, const char* format, ...) {
  // Filtered before any formatting: TRACE_DEVICE (4) passes with flags 7, but with flags 1 the
  // result is 0 and the message is dropped. The settings' lock is free again before TspWriteTrace
  // takes it.
  if ((categoryMask & TspCurrentTraceSettings().traceFlags) == 0) return;
  va_list args;
  va_start(args, format);
  std::string text = PrefixedText(format, args);
  va_end(args);
  if (text.empty() || text.back() != '\n') text += '\n';
  platform::DebugOutput(text);  // one message a line, whatever EnableTrace says
  // The trace file's lines carry their source position instead of the prefix.
  TspWriteTrace(location.level, location.file, location.line, text.c_str() + PrefixLength());
}

void TspWriteTrace(int level, const char* file, int line, const char* text) {
  TraceState& s = State();
  std::lock_guard guard(s.lock);
  if (!s.mutex || !s.settings.enableTrace) return;
  // Declared after guard and therefore released first, while the state's lock still keeps
  // TspCloseTrace from destroying the mutex.
  platform::NamedMutexLock serialised(s.mutex.get());
  ZvWriteTraceEx(level, file, line, text);
}

std::string FormatParams(const TraceFuncInfo& info, uint32_t direction) {
  std::string out;
  bool any = false;
  // A first pass looks for a parameter of this direction, so that a function without one gets an
  // empty string and no heading.
  for (uint32_t i = 0; i < info.count; ++i) any = any || info.params[i].direction == direction;
  if (!any) return out;
  AppendPiece(out, "  %s parameters:\n", direction == kParamOut ? "out" : "in");
  for (uint32_t i = 0; i < info.count; ++i) {
    const TraceParam& p = info.params[i];
    if (p.direction != direction) continue;
    const unsigned long value = p.value;
    switch (p.kind) {
      case kParamNumber:
        if (direction == kParamOut) {
          // An out number is passed by address and read as 32 bits, so it must still be valid when
          // the dump is made. An address 0x7ff0 holding 5 prints as 0x7ff0 '0x5'; a null address
          // prints 0 as its content.
          const auto* target = reinterpret_cast<const uint32_t*>(p.value);
          AppendPiece(out, "    %s= 0x%lx '0x%lx'\n", p.name, value,
                      static_cast<unsigned long>(target ? *target : 0));
        } else {
          AppendPiece(out, "    %s= 0x%lx\n", p.name, value);
        }
        break;
      case kParamWideText:
        AppendPiece(out, "    %s= 0x%lx '%s'\n", p.name, value,
                    NarrowOfWide(reinterpret_cast<const char16_t*>(p.value)).c_str());
        break;
      // Every other kind is read as the address of a narrow text, so a new kind that holds a plain
      // number needs its own case above.
      default: {
        const char* text = reinterpret_cast<const char*>(p.value);
        AppendPiece(out, "    %s='%s'\n", p.name, text ? text : "<NULL>");
        break;
      }
    }
  }
  return out;
}

void TraceFuncEntry(const char* file, int line, const TraceFuncInfo& info) {
  // info.name must not be null, since a std::string is built from it. The text is built even when
  // file tracing is off, because only TspWriteTrace checks that.
  std::string text = std::string(info.name) + "()\n" + FormatParams(info, kParamIn);
  TspWriteTrace(2, BaseName(file), line, text.c_str());
}

int32_t TraceFuncExit(const char* file, int line, const TraceFuncInfo& info, int32_t result,
                      const char* resultName) {
  std::string text = std::string(info.name) + "()\n" + FormatParams(info, kParamOut);
  if (resultName)
    AppendPiece(text, "  returning %s (0x%x)\n", resultName, static_cast<uint32_t>(result));
  else
    AppendPiece(text, "  returning 0x%x\n", static_cast<uint32_t>(result));
  TspWriteTrace(2, BaseName(file), line, text.c_str());
  // Handed back unchanged, so that a function can trace and return in one statement.
  return result;
}

const char* LineCallStateName(uint32_t callState) {
  // Compares the whole value, so two states combined in one number match no case and give the
  // default text.
  switch (callState) {
    case LINECALLSTATE_IDLE: return "LINECALLSTATE_IDLE";
    case LINECALLSTATE_OFFERING: return "LINECALLSTATE_OFFERING";
    case LINECALLSTATE_ACCEPTED: return "LINECALLSTATE_ACCEPTED";
    case LINECALLSTATE_DIALTONE: return "LINECALLSTATE_DIALTONE";
    case LINECALLSTATE_DIALING: return "LINECALLSTATE_DIALING";
    case LINECALLSTATE_RINGBACK: return "LINECALLSTATE_RINGBACK";
    case LINECALLSTATE_BUSY: return "LINECALLSTATE_BUSY";
    case LINECALLSTATE_SPECIALINFO: return "LINECALLSTATE_SPECIALINFO";
    case LINECALLSTATE_CONNECTED: return "LINECALLSTATE_CONNECTED";
    case LINECALLSTATE_PROCEEDING: return "LINECALLSTATE_PROCEEDING";
    case LINECALLSTATE_ONHOLD: return "LINECALLSTATE_ONHOLD";
    case LINECALLSTATE_CONFERENCED: return "LINECALLSTATE_CONFERENCED";
    case LINECALLSTATE_ONHOLDPENDCONF: return "LINECALLSTATE_ONHOLDPENDCONF";
    case LINECALLSTATE_ONHOLDPENDTRANSFER: return "LINECALLSTATE_ONHOLDPENDTRANSFER";
    case LINECALLSTATE_DISCONNECTED: return "LINECALLSTATE_DISCONNECTED";
    case LINECALLSTATE_UNKNOWN: return "LINECALLSTATE_UNKNOWN";
    default: return "LineCallState_Unknown";
  }
}

bool GetFileVersion(const char* path, char* buffer, size_t size) {
  if (!buffer || size < 1) return false;
  // Emptied before the file is looked up, so a failed lookup leaves an empty string.
  buffer[0] = '\0';
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return false;
  // The suite's files carry no version resource: each answers the version it was built as.
  const size_t length = std::strlen(kTspVersionText);
  const size_t copied = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, kTspVersionText, copied);
  buffer[copied] = '\0';
  return copied == length;
}

bool GetModuleInfo(const void* addressInModule, std::string& out) {
  out.clear();
  const std::string path = platform::ModulePathOf(addressInModule).string().substr(0, 499);
  if (path.empty()) return false;
  out = path;
  struct stat st {};
  tm local{};
  // Without a file time the path alone is the answer, and the function still returns true.
  if (::stat(path.c_str(), &st) == 0 && localtime_r(&st.st_mtime, &local)) {
    char version[100];
    // The result can be ignored, because version holds a terminated string on failure too.
    GetFileVersion(path.c_str(), version, sizeof version);
    char tail[160];
    // tm counts months from 0 and years from 1900, hence the additions: tm_mon 4 prints as 05.
    std::snprintf(tail, sizeof tail, " %-12s *** %02d/%02d/%4d %02d:%02d:%02d", version, local.tm_mon + 1,
                  local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    out = (path + std::string(tail).substr(0, 99)).substr(0, 599);
  }
  return true;
}
