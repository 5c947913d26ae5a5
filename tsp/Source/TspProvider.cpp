// The provider's frame: the module entry, provider initialisation, enumeration and shutdown, version
// negotiation, opening and closing the line, the look-ups, request completion and the reconnect thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/base.h"
#include "tsp/Source/PhoneDevice.h"
#include "tsp/Source/TspFrame.h"
#include "tsp/Source/TspRegistry.h"

namespace {

// TSPI version 2.2: the major number is in the high word, the minor in the low one.
constexpr uint32_t kHighestTspiVersion = 0x20002;
// Each wake of the reconnect thread counts as one tick, so m_reconnectInterval is measured in
// these steps: an interval of 50 is about five seconds.
constexpr int kReconnectWakeMs = 100;
// A binding address shorter than this ("1.2.3.4" is the shortest) counts as none.
constexpr size_t kShortestBindingAddress = 7;

}  // namespace

TspFrameState& TspFrame() {
  static TspFrameState* frame = new TspFrameState;  // TAPI's threads may still look while statics go
  return *frame;
}

// ---- helpers of the entry points ------------------------------------------------------------------------

TspiCall::TspiCall(const char* name, std::initializer_list<TraceParam> params, const char* file, int line)
    : file_(file), params_(params), info_{name, static_cast<uint32_t>(params_.size()), params_.data()} {
  // info_ holds a pointer into params_, which works because the class declares params_ before
  // info_ and so builds it first. Swapping the two members would hand the trace an unbuilt vector;
  // a copied object would point into the original's vector, hence the deleted copy.
  TraceFuncEntry(file_, line, info_);
}

// push_back may move the vector's storage, so the count and the pointer in info_ must both be
// renewed, or the exit dump would read freed memory.
void TspiCall::AddOut(const TraceParam& param) {
  params_.push_back(param);
  info_.count = static_cast<uint32_t>(params_.size());
  info_.params = params_.data();
}

int32_t TspiCall::Exit(int32_t result, const char* resultName, int line) {
  return TraceFuncExit(file_, line, info_, result, resultName);
}

// Fields come out in the order of `traced`, not of params: with a = 10, b = 255 and traced "b,a",
// the name Foo gives "Foo:b=FF,a=A" and a line feed. An empty `traced` leaves just the name and
// the colon.
std::string EntryTraceLine(const char* prefix, const char* name, const char* traced,
                           std::initializer_list<TraceParam> params) {
  std::string text = std::string(prefix) + name + ":";
  bool first = true;
  auto show = [&](const TraceParam& p) {
    char value[16];
    // The cast keeps the low 32 bits, so a 64-bit pointer is shown without its upper half, and at
    // most eight digits and the terminator go into the buffer.
    std::snprintf(value, sizeof value, "%X", static_cast<uint32_t>(p.value));
    text.append(first ? "" : ",").append(p.name).append("=").append(value);
    first = false;
  };
  if (!traced)
    for (const TraceParam& p : params) show(p);
  // Takes one name per pass: "a,b" gives "a" and leaves "b"; then no comma is found, substr takes
  // the whole remainder and rest becomes empty, which ends the loop. A name that no parameter
  // carries is left out without notice.
  for (std::string_view rest = traced ? traced : ""; !rest.empty();) {
    const size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    for (const TraceParam& p : params)
      if (field == p.name) show(p);
  }
  return text + "\n";
}

int32_t CallUnsupported(const UnsupportedEntry& entry, std::initializer_list<TraceParam> params, const char* file,
                        int line) {
  // The caller's file and line are handed on, so the dumps point at the entry point instead of
  // this shared function.
  TspiCall call(entry.name, params, file, line);
  if (entry.traced)
    TspTrace(TspTraceLocation(1, file, line), TRACE_TSPI, "%s",
             EntryTraceLine(entry.apiPrefix ? "TSPIAPI " : "", entry.name, entry.traced, params).c_str());
  switch (entry.answer) {
    case UnsupportedAnswer::kNoImplement:
      return call.Exit(0, "No_Implement", line);
    case UnsupportedAnswer::kSuccess:
      return call.Exit(0, nullptr, line);
    case UnsupportedAnswer::kLineRefused:
      return call.Exit(LINEERR_OPERATIONUNAVAIL, "LINEERR_OPERATIONUNAVAIL", line);
    case UnsupportedAnswer::kPhoneRefused:
      return call.Exit(PHONEERR_OPERATIONUNAVAIL, "PHONEERR_OPERATIONUNAVAIL", line);
  }
  // Reached only with a value outside the enumerators; it is then answered like kSuccess.
  return call.Exit(0, nullptr, line);
}

// A failed exchange reloads `now`, so the test above 0 is made afresh each time. When two threads
// close at a count of 1, one gets true and the other then sees 0 and gets false; the count cannot
// go negative.
bool LowerOpenCount(std::atomic<int32_t>& count) {
  int32_t now = count.load();
  while (now > 0)
    if (count.compare_exchange_weak(now, now - 1)) return true;
  return false;
}

std::string NarrowAddress(const char16_t* text, size_t maxBytes) {
  if (!text) return "";
  size_t units = 0;
  while (text[units]) ++units;
  std::string narrow = platform::telephony::Utf16ToUtf8(text, units);
  if (narrow.size() > maxBytes) {
    // A UTF-8 continuation byte has the top bits 10, so the cut moves back until it stands on the
    // first byte of a character. For "aé" (61 C3 A9) and maxBytes 2, narrow[2] is A9, the cut
    // moves to 1 where C3 starts the character, and "a" is kept.
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80) --cut;
    narrow.resize(cut);
  }
  return narrow;
}

// ---- look-ups ---------------------------------------------------------------------------------------------

TLineDevice* FindLineDeviceByID(uint32_t deviceId) {
  TLineDevice* line = TspFrame().line.get();
  return line && line->GetDeviceID() == deviceId ? line : nullptr;
}

TLineDevice* FindLineDeviceByHandle(HDRVLINE hdLine) {
  TLineDevice* line = TspFrame().line.get();
  if (!line) return nullptr;
  // TSPI_lineOpen writes m_hdLine under this mutex, so it is compared under it as well. The lock
  // is gone on return: a caller that goes on to use the line's records must take it again.
  TMutexGuard guard(*line->m_LineDeviceMutex);
  return line->m_hdLine == hdLine ? line : nullptr;
}

TLineDevice* FindLineDeviceByCall(HDRVCALL hdCall) {
  TLineDevice* line = TspFrame().line.get();
  if (!line) return nullptr;
  TMutexGuard guard(*line->m_LineDeviceMutex);
  // The answer is the line, not the call, and the call may end once the lock is released; a caller
  // has to look it up again under its own lock.
  return line->m_pCallInfoList->FindByHdCall(hdCall) ? line : nullptr;
}

void ApplyBindingAddress(TLineDevice* line) {
  if (!line) return;
  // The user name is fetched before bindingLock is taken.
  const std::string user = line->GetLineUserName();
  TspFrameState& frame = TspFrame();
  std::lock_guard guard(frame.bindingLock);
  auto found = frame.bindingAddresses.find(user);
  // A user without an address, or with the empty one that TSPI_providerInit stores for a text that
  // is too short, leaves the line's present address untouched.
  if (found == frame.bindingAddresses.end() || found->second.empty()) return;
  // The line's mutex is taken inside bindingLock. Code that needs both must keep this order, or
  // two threads could each wait for the other.
  TMutexGuard lineGuard(*line->m_LineDeviceMutex);
  line->m_bindingAddress = found->second;
}

int32_t SendLineCompletion(TLineDevice* line, DRV_REQUESTID requestId, int32_t result) {
  TSP_TRACE(TRACE_TSPI, "SendLineCompletion:dwRequestID= %x,res = %x", requestId, static_cast<uint32_t>(result));
  // Without a request id there is nothing to complete, so a success is plainly 0. A failure with
  // id 0 goes on and is returned as the error below.
  if (requestId == 0 && result >= 0) return 0;
  // The pending id is cleared for a refusal too, since the request is over either way.
  if (line) line->SetPendingRequestId(0);
  // A refusal is the entry point's answer; completing it as well would tell the application twice.
  if (result < 0) return result;
  TSP_TRACE(TRACE_TSPI, "Completion:dwRequestID= %x,res = %x", requestId, static_cast<uint32_t>(result));
  // For request 0x15 and result 0 the callback gets (0x15, 0) and the entry point returns 0x15;
  // with a negative result neither happens and the error is returned.
  if (ASYNC_COMPLETION complete = TspProvider().completionProc) complete(requestId, result);
  return static_cast<int32_t>(requestId);
}

// ---- module entry -----------------------------------------------------------------------------------------

TSPIAPI int DllMain(void* hModule, uint32_t dwReason, void* /*reserved*/) {
  // OnModuleLoad and OnModuleUnload in TspModule.cpp call this with the two reasons handled here;
  // another value has no effect and also gets 1.
  if (dwReason == DLL_PROCESS_ATTACH) {
    TSP_TRACE(TRACE_TSPI, "Entering DllMain dwReason=DLL_PROCESS_ATTACH,hDll=%lx\n",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hModule)));
    TSP_TRACE(TRACE_TSPI, "Leaving DllMain\n");
    TspProvider().moduleInstance = hModule;
  } else if (dwReason == DLL_PROCESS_DETACH) {
    TSP_TRACE(TRACE_TSPI, "Entering DllMain dwReason=DLL_PROCESS_DETACH,hDll=%lx",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hModule)));
    TSP_TRACE(TRACE_TSPI, "Leaving DllMain");
  }
  return 1;
}

// ---- provider -----------------------------------------------------------------------------------------------

TSPIAPI int32_t TSPI_providerInit(uint32_t dwTSPIVersion, uint32_t dwPermanentProviderID,
                                  uint32_t dwLineDeviceIDBase, uint32_t dwPhoneDeviceIDBase, uint32_t dwNumLines,
                                  uint32_t dwNumPhones, ASYNC_COMPLETION lpfnCompletionProc,
                                  uint32_t* /*lpdwTSPIOptions*/) {
  TspiCall call("TSPI_providerInit",
                {In("dwTSPIVersion", dwTSPIVersion), In("dwPermanentProviderID", dwPermanentProviderID),
                 In("dwLineDeviceIDBase", dwLineDeviceIDBase), In("dwPhoneDeviceIDBase", dwPhoneDeviceIDBase),
                 In("dwNumLines", dwNumLines), In("dwNumPhones", dwNumPhones)});
  TSP_TRACE(TRACE_TSPI, "TSPI_providerInit:\n");
  TspProviderState& provider = TspProvider();
  provider.lineDeviceIdBase = dwLineDeviceIDBase;
  provider.permanentProviderId = dwPermanentProviderID;
  // Kept for SendLineCompletion, which reports accepted requests through it.
  provider.completionProc = lpfnCompletionProc;
  provider.useCustomErrorEvents = ReadSetting(kSetupInfoKey, "UseCustomErrorEvents", 1) != 0;
  provider.localMode = ReadSetting(kSetupInfoKey, "LocalMode", 1) != 0;

  const TspTraceSettings trace = TspReadTraceSettings();
  // The trace is opened before the line is made, so the line's own start-up is already traced
  // under the registry's settings.
  TspOpenTrace(trace.traceFile, trace.traceLevel, trace.traceFlags, trace.enableTrace);
  const std::string stars(94, '*');
  TSP_TRACE(TRACE_TSPI, "%s\n", stars.c_str());
  TSP_TRACE(TRACE_TSPI, "Description = %s, Version = %s, %s.\n", "Kestrin Zeduviz Brel Telephony Service Provider",
            kTspVersionText, "32 bit");
  std::string module;
  if (GetModuleInfo(reinterpret_cast<const void*>(&TSPI_providerInit), module))
    TSP_TRACE(TRACE_TSPI, "Tsp file = %s\n", module.c_str());
  TSP_TRACE(TRACE_TSPI, "%s\n", stars.c_str());
  TSP_TRACE(TRACE_TSPI, "TSPI_providerInit:bUseCustomErrorEvents=%d\n", provider.useCustomErrorEvents ? 1 : 0);
  // TraceFlags is read a second time and compared with the first reading; a difference is only
  // traced, and initialisation goes on.
  if (ReadSetting(kSetupInfoKey, "TraceFlags", 1000) != trace.traceFlags)
    TSP_TRACE(TRACE_TSPI, "Error : can not access %s\\TraceFlags\n", kSetupInfoKey);

  const std::string user = ReadSettingText(kLine1Key, "LineUserName");
  const std::string phoneUser = ReadSettingText(kLine1Key, "PhoneUser");
  const std::string phonePassword = ReadSettingText(kLine1Key, "PhonePassword");  // never traced
  std::string binding = ReadSettingText(kLine1Key, "BindingIP");
  // "1.2.3" has five characters and is cleared. The empty text is still stored below, which
  // overwrites an address kept from an earlier initialisation.
  if (binding.size() < kShortestBindingAddress) binding.clear();
  TspFrameState& frame = TspFrame();
  {
    std::lock_guard guard(frame.bindingLock);
    frame.bindingAddresses[user] = binding;
  }
  // The frame outlives a shutdown, so counts left from an earlier session must be cleared, or
  // TSPI_lineOpen would refuse the first open.
  frame.lineOpenCount = 0;
  frame.phoneOpenCount = 0;
  const uint32_t autoLine = ReadSetting(kLine1Key, "Autoline", 1);
  const uint32_t version = ReadSetting(kLine1Key, "LankoVersion", 9);
  // The line is put in place before the reconnect thread starts, because that thread reads
  // frame.line without a lock.
  frame.line = std::make_unique<TLineDevice>(user.c_str(), phoneUser.c_str(), phonePassword.c_str(), autoLine,
                                             version);
  TLineDevice* line = frame.line.get();
  if (line) {
    {
      TMutexGuard guard(*line->m_LineDeviceMutex);
      line->m_dwDeviceID = dwLineDeviceIDBase;
    }
    // The snapshot is taken only for a line that will not register itself at start-up further
    // down.
    if (line->LoadLineSettings() && !line->m_bRegisterAtStartup) line->GetLankoLinesSnapShot();
  }
  // The event must exist before the thread starts: ThreadProc_Reconnect fetches its pointer once,
  // and would end at once on a null one.
  frame.stopEvent = std::make_unique<platform::Event>(true, false);
  frame.reconnectThread = std::make_unique<platform::Thread>();
  frame.reconnectThread->Start(&ThreadProc_Reconnect);
  if (line) {
    {
      TMutexGuard guard(*line->m_LineDeviceMutex);
      line->m_bConnected = false;
      line->m_lineNumber = 1;
    }
    line->LoadLineSettings();
    if (line->m_bRegisterAtStartup) {
      // The binding address has to be in the line before Register runs. The result of Register is
      // not looked at here; if the line is left unconnected with m_bError set, the reconnect
      // thread tries again.
      ApplyBindingAddress(line);
      line->Register();
    }
  }
  if (dwNumPhones > 0) {
    TPhoneDevice& phone = TspPhoneDevice();
    // Id and names are set under the phone's own lock, so a thread that also takes it sees them
    // change together.
    phone.Lock();
    phone.m_dwDeviceID = dwPhoneDeviceIDBase;
    CopyFieldText(phone.m_szPhoneName, kPhoneDeviceName);
    CopyFieldText(phone.m_szDeviceName, kPhoneDeviceName);
    phone.Unlock();
  }
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_providerShutdown(uint32_t dwTSPIVersion, uint32_t dwPermanentProviderID) {
  TspiCall call("TSPI_providerShutdown",
                {In("dwTSPIVersion", dwTSPIVersion), In("dwPermanentProviderID", dwPermanentProviderID)});
  TSP_TRACE(TRACE_TSPI, "TSPI_providerShutdown:dwTSPIVersion=%X,dwPermanentProviderID=%X\n", dwTSPIVersion,
            dwPermanentProviderID);
  TspFrameState& frame = TspFrame();
  // The line goes only after the reconnect thread, which may be registering it again right now.
  if (frame.stopEvent) frame.stopEvent->Set();
  // Join waits for a registration that is under way to finish, so shutdown can take as long as
  // that does.
  if (frame.reconnectThread) frame.reconnectThread->Join();
  frame.reconnectThread.reset();
  // The thread works with a raw pointer to this event, so it may be freed only after the join.
  frame.stopEvent.reset();
  // A line TAPI never closed still has its protocol client, whose reader reports to the line: it is let go
  // (as a registration at start-up is) before the line is deleted.
  if (frame.line) {
    frame.line->StopThreads();
    frame.line->Unregister();
  }
  frame.line.reset();
  // The text is a global that outlives the line; clearing it keeps the last prompt out of the next
  // session.
  SetDisplayText("");
  call.Exit(0, "No_Implement");
  // Closed last, so that the teardown above and the exit dump still reach the trace.
  TspCloseTrace();
  return 0;
}

TSPIAPI int32_t TSPI_providerEnumDevices(uint32_t dwPermanentProviderID, uint32_t* lpdwNumLines,
                                         uint32_t* lpdwNumPhones, HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                         PHONEEVENT lpfnPhoneCreateProc) {
  TspiCall call("TSPI_providerEnumDevices",
                {In("dwPermanentProviderID", dwPermanentProviderID), Out("lpdwNumLines", lpdwNumLines),
                 Out("lpdwNumPhones", lpdwNumPhones), In("hProvider", hProvider),
                 In("lpfnLineCreateProc", reinterpret_cast<uintptr_t>(lpfnLineCreateProc)),
                 In("lpfnPhoneCreateProc", reinterpret_cast<uintptr_t>(lpfnPhoneCreateProc))});
  TSP_TRACE(TRACE_TSPI, "TSPI_providerEnumDevices:dwPermanentProviderID=%X\n", dwPermanentProviderID);
  // The provider has a single line, so any count other than 0 becomes 1: a setting of 4 is
  // reported as 1.
  const uint32_t lines = ReadSetting(kSetupInfoKey, "NumLines", 0) != 0 ? 1 : 0;
  const uint32_t phones = ReadSetting(kSetupInfoKey, "NumPhones", 0);
  TSP_TRACE(TRACE_TSPI, "OK : dwNumLines = %d dwNumPhones = %d", lines, phones);
  if (lpdwNumLines) *lpdwNumLines = lines;
  if (lpdwNumPhones) *lpdwNumPhones = phones;
  TspProvider().hProvider = hProvider;
  TspProvider().lineCreateProc = lpfnLineCreateProc;
  return call.Exit(0);
}

// ---- negotiation ------------------------------------------------------------------------------------------

namespace {

int32_t NegotiateTspi(uint32_t dwLowVersion, uint32_t dwHighVersion, uint32_t* lpdwTSPIVersion) {
  // Picks the lower of the host's highest version and 2.2. A range of 0x10003 to 0x30000 gives
  // 0x20002, and 0x10003 to 0x20000 gives 0x20000. A low version of 0x30000 is refused and the
  // caller's variable is left alone.
  if (dwLowVersion <= kHighestTspiVersion && lpdwTSPIVersion)
    *lpdwTSPIVersion = dwHighVersion < kHighestTspiVersion ? dwHighVersion : kHighestTspiVersion;
  return dwLowVersion > kHighestTspiVersion ? LINEERR_INCOMPATIBLEAPIVERSION : 0;
}

}  // namespace

TSPIAPI int32_t TSPI_lineNegotiateTSPIVersion(uint32_t dwDeviceID, uint32_t dwLowVersion, uint32_t dwHighVersion,
                                              uint32_t* lpdwTSPIVersion) {
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineNegotiateTSPIVersion:dwDeviceID=%X,dwLowVersion=%X,dwHighVersion=%X\n",
            dwDeviceID, dwLowVersion, dwHighVersion);
  const int32_t result = NegotiateTspi(dwLowVersion, dwHighVersion, lpdwTSPIVersion);
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineNegotiateTSPIVersion:%X\n", static_cast<uint32_t>(result));
  return result;
}

TSPIAPI int32_t TSPI_phoneNegotiateTSPIVersion(uint32_t dwDeviceID, uint32_t dwLowVersion, uint32_t dwHighVersion,
                                               uint32_t* lpdwTSPIVersion) {
  TSP_TRACE(TRACE_TSPI, " + TSPI_phoneNegotiateTSPIVersion:dwDeviceID=%X,dwLowVersion=%X,dwHighVersion=%X\n",
            dwDeviceID, dwLowVersion, dwHighVersion);
  const int32_t result = NegotiateTspi(dwLowVersion, dwHighVersion, lpdwTSPIVersion);
  TSP_TRACE(TRACE_TSPI, " - TSPI_phoneNegotiateTSPIVersion:%X\n", static_cast<uint32_t>(result));
  return result;
}

TSPIAPI int32_t TSPI_lineNegotiateExtVersion(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwLowVersion,
                                             uint32_t dwHighVersion, uint32_t* lpdwExtVersion) {
  TSP_TRACE(TRACE_TSPI,
            " + TSPI_lineNegotiateExtVersion:dwTSPIVersion=%X,dwDeviceID=%X,dwLowVersion=%X,dwHighVersion=%X\n",
            dwTSPIVersion, dwDeviceID, dwLowVersion, dwHighVersion);
  // Version 0 means no extensions, the only thing offered here; a host whose lowest acceptable
  // version is above 0 is refused. The high version is just traced.
  if (dwLowVersion != 0) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineNegotiateExtVersion:LINEERR_OPERATIONUNAVAIL\n");
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (lpdwExtVersion) *lpdwExtVersion = 0;
  return 0;
}

TSPIAPI int32_t TSPI_phoneNegotiateExtVersion(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwLowVersion,
                                              uint32_t dwHighVersion, uint32_t* lpdwExtVersion) {
  TSP_TRACE(TRACE_TSPI,
            " + TSPI_phoneNegotiateExtVersion:dwDeviceID=%X,dwTSPIVersion=%X,dwLowVersion=%X,dwHighVersion=%X\n",
            dwDeviceID, dwTSPIVersion, dwLowVersion, dwHighVersion);
  // Same rule as for the line: only a range that starts at 0 succeeds, and it gives version 0.
  if (dwLowVersion != 0) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_phoneNegotiateExtVersion:LINEERR_OPERATIONUNAVAIL\n");
    return LINEERR_OPERATIONUNAVAIL;  // the line's code, as the phone has always answered
  }
  if (lpdwExtVersion) *lpdwExtVersion = 0;
  TSP_TRACE(TRACE_TSPI, " - TSPI_phoneNegotiateExtVersion:Not Implemented\n");
  return 0;
}

// ---- open and close ------------------------------------------------------------------------------------------

TSPIAPI int32_t TSPI_lineOpen(uint32_t dwDeviceID, HTAPILINE htLine, HDRVLINE* lphdLine, uint32_t dwTSPIVersion,
                              LINEEVENT lpfnEventProc) {
  TspiCall call("TSPI_lineOpen", {In("dwDeviceID", dwDeviceID), In("htLine", htLine), Out("lphdLine", lphdLine),
                                  In("dwTSPIVersion", dwTSPIVersion),
                                  In("lpfnEventProc", reinterpret_cast<uintptr_t>(lpfnEventProc))});
  TspFrameState& frame = TspFrame();
  const uint32_t base = TspProvider().lineDeviceIdBase;
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineOpen:dwDeviceID=%X,dwTSPIVersion=%X,dwLineDeviceIDBase=%X\n", dwDeviceID,
            dwTSPIVersion, base);
  // Counting first and testing the result decides a race: of two opens at once, one sees 1 and the
  // other 2 and backs out. Each failing return below must lower the count again, or the line could
  // not be opened any more.
  if (++frame.lineOpenCount > 1) {
    --frame.lineOpenCount;
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineOpen:Line Device Already Open\n");
    return LINEERR_OPERATIONUNAVAIL;
  }
  TLineDevice* line = frame.line.get();
  if (!line) {
    --frame.lineOpenCount;
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineOpen:Line Not Found\n");
    return LINEERR_BADDEVICEID;
  }
  TSP_TRACE(TRACE_TSPI, "TSPI_lineOpen:%X\n", line->GetDeviceID());
  // The flag is copied out under the lock so that LineClose runs without it.
  bool changed;
  {
    TMutexGuard guard(*line->m_LineDeviceMutex);
    changed = line->m_bSettingsChanged;
  }
  if (changed) line->LineClose();
  TSP_TRACE(TRACE_TSPI, "TSPI_lineOpen: + Setting up Line Params\n");
  // TAPI's own handle doubles as the provider's handle. It is also stored in m_hdLine, where
  // FindLineDeviceByHandle looks for it.
  if (lphdLine) *lphdLine = htLine;
  {
    // The handles and the event procedure are stored before LineOpen, so events it sets off have
    // somewhere to go.
    TMutexGuard guard(*line->m_LineDeviceMutex);
    line->m_dwDeviceID = dwDeviceID;
    line->m_lpfnEventProc = lpfnEventProc;
    line->m_htLine = htLine;
    line->m_hdLine = htLine;
    line->m_dwTSPIVersion = dwTSPIVersion;
    line->m_lineNumber = dwDeviceID - base + 1;
    // A line that has used up its reconnect attempts is passed over by the reconnect thread; this
    // reset gives it a full set again.
    line->m_reconnectCount = 0;
    line->m_bError = false;
    line->m_bToldLineClose = false;
  }
  TSP_TRACE(TRACE_TSPI, "TSPI_lineOpen: - Setting up Line Params\n");
  ApplyBindingAddress(line);
  if (!line->LineOpen()) {
    --frame.lineOpenCount;
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineOpen:Line Device LineOpen Failed\n");
    return LINEERR_RESOURCEUNAVAIL;
  }
  TSP_TRACE(TRACE_TSPI, "TSPI_lineOpen:Success\n");
  // Started only after LineOpen has succeeded, so the failing path above has no threads to stop.
  line->StartThreads();
  // Called with no line lock held here, so the host may call back into the provider. The event
  // tells TAPI that the line's capabilities may have changed.
  if (lpfnEventProc) lpfnEventProc(htLine, 0, LINE_LINEDEVSTATE, LINEDEVSTATE_CAPSCHANGE, 0, 0);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineOpen : htLine = %x  hdLine = %x", htLine, htLine);
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineClose(HDRVLINE hdLine) {
  TspiCall call("TSPI_lineClose", {In("hdLine", hdLine)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineClose:hdLine=%X\n", hdLine);
  TspFrameState& frame = TspFrame();
  // Only a line that is open is closed: an unknown handle must not lower the count of the open one.
  TLineDevice* line = hdLine != 0 ? FindLineDeviceByHandle(hdLine) : nullptr;
  // The order of the tests matters: the count is lowered only once the handle has matched. A
  // repeated close whose handle still matches is turned away by the count, which is then 0.
  if (!line || !LowerOpenCount(frame.lineOpenCount)) {
    TSP_TRACE(TRACE_TSPI, "LineDevice Not Found");
    return call.Exit(LINEERR_INVALCALLHANDLE);
  }
  TSP_TRACE(TRACE_TSPI, " $$ Line Found $$");
  // The line's threads are stopped before the line they work on is closed.
  line->StopThreads();
  line->LineClose();
  return call.Exit(0);
}

// ---- reconnect ---------------------------------------------------------------------------------------------

void ThreadProc_Reconnect() {
  TSP_TRACE(TRACE_TSPI, " + ThreadProc_Reconnect\n");
  TspFrameState& frame = TspFrame();
  platform::Event* stop = frame.stopEvent.get();
  // Wait doubles as the timer: false after a timeout means one more tick, true means the stop
  // event was set and ends the loop, without waiting out the interval.
  while (stop && !stop->Wait(kReconnectWakeMs)) {
    TLineDevice* line = frame.line.get();
    if (!line) continue;
    // At the limit the line is left alone and its ticks stand still, until m_reconnectCount is
    // reset, as TSPI_lineOpen does.
    if (line->m_reconnectCount >= line->m_maxReconnectCount) continue;
    // With an interval of 3 the first two wakes end here and the third goes on, about 300 ms after
    // the last check.
    if (++line->m_reconnectTicks < line->m_reconnectInterval) continue;
    const bool broken = !line->m_bConnected && line->m_bError;
    // Read once, so the trace and the decision below use the same count.
    const int32_t opens = frame.lineOpenCount.load();
    if (broken)
      TSP_TRACE(TRACE_TSPI, "ThreadProc_Reconnect:Connected=%s,Error=%s,lineCount=%d\n",
                line->m_bConnected ? "TRUE" : "FALSE", "TRUE", opens);
    // An error told as LINE_CLOSE (a reset or a tone device error without custom error events) has TAPI close
    // the line: it comes back only while none holds it open. A lost link is told as a device-specific event in
    // either setting, so nothing closes the line and it comes back at once.
    if (broken && (TspProvider().useCustomErrorEvents || opens == 0 || !line->m_bToldLineClose)) {
      // What remains of the old registration is let go first. For example, with custom error
      // events off, one open and LINE_CLOSE told, this is not reached; once TSPI_lineClose brings
      // the count to 0, the next due check gets here.
      line->Unregister();
      ApplyBindingAddress(line);
      // The limit bounds failures in a row: a link that came back starts the count anew.
      if (line->Register()) {
        line->m_reconnectCount = 0;
      } else {
        // With a limit of 3, three failures in a row bring the count to 3 and the test at the top
        // of the loop then passes the line over.
        ++line->m_reconnectCount;
      }
    }
    // Every due check restarts the interval, whether or not the line was broken. As this comes
    // after Register, the time spent registering does not count towards the next wait.
    line->m_reconnectTicks = 0;
  }
  TSP_TRACE(TRACE_TSPI, " - ThreadProc_Reconnect\n");
}
