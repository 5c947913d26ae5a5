// The provider's frame behind its exported entry points: the one line device, the open counts, the binding
// addresses by line user, the reconnect thread, the look-ups of the line by id, handle and call, the completion
// of asynchronous requests and the parameter dumps every entry point writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/sync.h"
#include "platform/telephony/tapi.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/TspTrace.h"

// An entry point of the module: C linkage, visible to the host that loads it.
#define TSPIAPI extern "C" __attribute__((visibility("default")))

// The reasons the loader gives DllMain.
inline constexpr uint32_t DLL_PROCESS_DETACH = 0;
inline constexpr uint32_t DLL_PROCESS_ATTACH = 1;
TSPIAPI int DllMain(void* hModule, uint32_t dwReason, void* reserved);

inline constexpr const char* kProviderInfoText = "Kestrin Brel Telephony Service Provider";
inline constexpr const char* kLineDeviceName = "Kestrin Brel Line Device";
inline constexpr const char* kDeviceClassesText = "tapi/line.wave/in.wave/out.";

struct TspFrameState {
  std::unique_ptr<TLineDevice> line;  // the one line; none only if it could not be made
  std::atomic<int32_t> lineOpenCount{0};
  std::atomic<int32_t> phoneOpenCount{0};
  std::mutex bindingLock;
  std::map<std::string, std::string> bindingAddresses;  // line user name -> local address to bind to
  std::unique_ptr<platform::Event> stopEvent;            // ends the reconnect thread
  std::unique_ptr<platform::Thread> reconnectThread;
};
TspFrameState& TspFrame();

TLineDevice* FindLineDeviceByID(uint32_t deviceId);
TLineDevice* FindLineDeviceByHandle(HDRVLINE hdLine);
TLineDevice* FindLineDeviceByCall(HDRVCALL hdCall);

// Completes an accepted request at once (before its entry point returns) and gives the entry point's result:
// dwRequestID for a success, the error itself for a refusal, which is not completed as well.
int32_t SendLineCompletion(TLineDevice* line, DRV_REQUESTID requestId, int32_t result);

// Hands the line the binding address stored for its user, when there is one.
void ApplyBindingAddress(TLineDevice* line);

// Lowers an open count only when it is above 0; false when the device was not open.
bool LowerOpenCount(std::atomic<int32_t>& count);

// TAPI's wide address text as narrow text of at most maxBytes bytes (cut at a whole character); empty for none.
std::string NarrowAddress(const char16_t* text, size_t maxBytes);

// A structure below its fixed part gets only its needed size (when its header fits): true then.
template <typename Record>
bool TooSmall(Record* record) {
  if (!record) return true;
  if (record->dwTotalSize >= sizeof(Record)) return false;
  if (record->dwTotalSize >= 3 * sizeof(uint32_t)) record->dwNeededSize = sizeof(Record);
  return true;
}

// Parameters of the dumps.
inline TraceParam In(const char* name, uintptr_t value) { return {name, value, kParamNumber, kParamIn}; }
inline TraceParam InText(const char* name, const char16_t* text) {
  return {name, reinterpret_cast<uintptr_t>(text), kParamWideText, kParamIn};
}
inline TraceParam Out(const char* name, const void* target) {
  return {name, reinterpret_cast<uintptr_t>(target), kParamNumber, kParamOut};
}
inline TraceParam OutText(const char* name, const char* text) {
  return {name, reinterpret_cast<uintptr_t>(text), kParamNarrowText, kParamOut};
}

// The entry dump of an entry point when it is made, its exit dump with Exit.
class TspiCall {
 public:
  TspiCall(const char* name, std::initializer_list<TraceParam> params, const char* file = __builtin_FILE(),
           int line = __builtin_LINE());
  TspiCall(const TspiCall&) = delete;
  TspiCall& operator=(const TspiCall&) = delete;
  int32_t Exit(int32_t result, const char* resultName = nullptr, int line = __builtin_LINE());
  // A parameter added for the exit dump (an out text known only at the end).
  void AddOut(const TraceParam& param);

 private:
  const char* file_;
  std::vector<TraceParam> params_;
  TraceFuncInfo info_;
};

// An entry point without behaviour (or with no more than its trace): the one function they all call, over a
// row of what tells one from the next. An asynchronous one refuses: answering success for nothing, without ever
// completing, would leave the application waiting.
enum class UnsupportedAnswer : uint8_t {
  kNoImplement,   // 0, named No_Implement in the exit dump
  kSuccess,       // 0
  kLineRefused,   // LINEERR_OPERATIONUNAVAIL
  kPhoneRefused,  // PHONEERR_OPERATIONUNAVAIL
};
struct UnsupportedEntry {
  const char* name;
  // The fields its trace line shows, "a,b" in the line's order, each found among the dumped ones by name; ""
  // shows the name alone, nullptr writes no trace line.
  const char* traced;
  UnsupportedAnswer answer;
  bool apiPrefix = false;  // the trace line reads "TSPIAPI <name>:..."
};

// The row of a table by its entry point's name; a name without a row does not build.
template <size_t N>
consteval const UnsupportedEntry& UnsupportedRow(const UnsupportedEntry (&table)[N], std::string_view name) {
  for (const UnsupportedEntry& row : table)
    if (name == row.name) return row;
  throw "an entry point without a row";
}

// "<prefix><name>:field=%X,..." and a line feed, for the fields of `traced` ("a,b") found in params; nullptr
// shows them all.
std::string EntryTraceLine(const char* prefix, const char* name, const char* traced,
                           std::initializer_list<TraceParam> params);

// Dumps, traces and answers as the row says, with the caller's source position in the trace.
int32_t CallUnsupported(const UnsupportedEntry& entry, std::initializer_list<TraceParam> params,
                        const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The line and its line lock, held from the look-up until the last use of the line's records.
class LockedLine {
 public:
  explicit LockedLine(TLineDevice* line) : line_(line) {
    if (line_) line_->m_LineDeviceMutex->Lock();
  }
  ~LockedLine() { Release(); }
  LockedLine(const LockedLine&) = delete;
  LockedLine& operator=(const LockedLine&) = delete;
  // Lets the lock go before the request is completed.
  void Release() {
    if (line_ && held_) line_->m_LineDeviceMutex->Unlock();
    held_ = false;
  }
  TLineDevice* operator->() const { return line_; }
  explicit operator bool() const { return line_ != nullptr; }
  TLineDevice* get() const { return line_; }

 private:
  TLineDevice* line_;
  bool held_ = true;
};

// The reconnect thread's loop (ends when the stop event is set).
void ThreadProc_Reconnect();
