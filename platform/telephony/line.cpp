// The line client functions.
#include <algorithm>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/telephony/client.h"
#include "platform/telephony/records.h"

namespace platform::telephony {

// Serves an app's TAPI line calls by turning its handles into a provider and that provider's own
// handles, then calling the provider's TSPI exports. The shared state is the host H(), whose lock
// guards the handle table: lookups fill a Target under the lock, and providers are called from
// that copy once the lock is released. Queries return the provider's result directly, while call
// control goes through H().Async with a request id and LINE_REPLY. A call made by a request gets
// its handle before the provider runs and is settled by SetDriverCall right after. The device
// lookups and OpenDevice serve phones too.
bool FindDevice(uint32_t handle, Kind kind, Target& out) {
  auto dev = H().Find<Device>(handle, kind);
  if (!dev || !dev->provider) return false;
  out.provider = dev->provider;
  out.device = handle;
  out.driverHandle = dev->driverHandle;
  out.deviceId = dev->deviceId;
  return true;
}

// Steps from the call to its line and lets FindDevice fill in the rest, so success yields the
// provider, the line's handles and the provider's call handle together. A call whose line is gone,
// or whose line has no provider, counts as not found. It takes no lock, so the caller must hold
// it.
bool FindCall(HCALL hCall, Target& out) {
  auto call = H().Find<Call>(hCall, Kind::Call);
  if (!call || !FindDevice(call->line, Kind::Line, out)) return false;
  out.driverCall = call->driverCall;
  return true;
}

// Resolves a device that need not be open, so only provider and deviceId are set and the driver
// handles stay as they were. The app handle is checked first: with a bad app and a bad device id
// the caller gets the app error. appKind also selects the PHONEERR or LINEERR family of the
// result. The caller holds the lock.
int32_t FindDeviceId(uint32_t app, Kind appKind, uint32_t deviceId, Target& out) {
  bool phone = appKind == Kind::PhoneApp;
  if (!H().Find<App>(app, appKind)) return phone ? PHONEERR_INVALAPPHANDLE : LINEERR_INVALAPPHANDLE;
  out.provider = phone ? H().PhoneProvider(deviceId) : H().LineProvider(deviceId);
  out.deviceId = deviceId;
  return out.provider ? 0 : phone ? PHONEERR_BADDEVICEID : LINEERR_BADDEVICEID;
}

// Opens in three stages: register a device under the lock, call the provider without it, then lock
// again to store the provider's handle or undo the registration. The device must exist first
// because its handle is an argument of open. *out is written only on full success, so a failed
// open leaves the app's variable alone.
int32_t OpenDevice(uint32_t app, Kind appKind, uint32_t deviceId, uintptr_t instance, uint32_t* out,
                   const std::function<int32_t(Provider&, uint32_t, uint32_t*)>& open) {
  bool phone = appKind == Kind::PhoneApp;
  Kind kind = phone ? Kind::Phone : Kind::Line;
  if (!out) return phone ? PHONEERR_INVALPOINTER : LINEERR_INVALPOINTER;
  Target t;
  uint32_t handle = 0;
  {
    std::lock_guard guard(H().lock);
    if (int32_t result = FindDeviceId(app, appKind, deviceId, t)) return result;
    auto device = H().Add(std::make_shared<Device>(kind));
    if (!device) return phone ? PHONEERR_NOMEM : LINEERR_NOMEM;
    device->app = app;
    device->deviceId = deviceId;
    device->provider = t.provider;
    device->callbackInstance = instance;
    // The app lookup is not checked for null because FindDeviceId found the same app under this
    // same lock. Listing the device here lets a shutdown that runs during open() find it.
    H().Find<App>(app, appKind)->devices.insert(device->handle);
    handle = device->handle;
  }
  uint32_t driverHandle = 0;
  // Runs unlocked, so the app may close or shut down in the meantime. That is why the device is
  // looked up again afterwards by handle instead of reusing the earlier pointer.
  int32_t result = open(*t.provider, handle, &driverHandle);
  std::lock_guard guard(H().lock);
  auto device = H().Find<Device>(handle, kind);
  // Covers both a refusing provider and a device that vanished during the open. The provider's own
  // error wins; if it returned 0 but the device is gone, the result is the invalid app handle
  // error. The owner is looked up again because it may be gone as well.
  if (result != 0 || !device) {
    if (auto owner = H().Find<App>(app, appKind)) owner->devices.erase(handle);
    H().Remove(handle);
    return result != 0 ? result : phone ? PHONEERR_INVALAPPHANDLE : LINEERR_INVALAPPHANDLE;
  }
  device->driverHandle = driverHandle;
  *out = handle;
  return 0;
}

namespace {

// A call the request creates; its handle reaches *out just before the reply (under lock).
uint32_t PendingCall(Request& request, HCALL* out) {
  // The request names its line by handle, so a line closed since the request was set up yields no
  // call and a result of 0. The call is created before the provider is asked, since its handle is
  // one of the provider's arguments; SetDriverCall supplies the other half later.
  auto line = H().Find<Device>(request.device, Kind::Line);
  auto call = line ? H().NewCall(*line, 0, request.handle) : nullptr;
  if (!call) return 0;
  // Pairs the new handle with the app's variable. SetDriverCall searches these pairs by handle
  // when it has to withdraw the call.
  request.newCalls.emplace_back(call->handle, out);
  return call->handle;
}

// After the provider returned: the provider's handle of a new call, or none (the call is not made then).
void SetDriverCall(uint32_t id, uint32_t htCall, uint32_t hdCall) {
  // Takes the lock itself, unlike PendingCall, so it belongs in the step that issues the request
  // and not in the one that prepares it.
  std::lock_guard guard(H().lock);
  auto call = H().Find<Call>(htCall, Kind::Call);
  if (!call) return;
  // The provider's handle alone decides, not its return code: nonzero keeps the call, zero
  // withdraws it. Callers therefore start their handle variable at 0, so that a provider which
  // never writes it counts as having made no call.
  if (hdCall) {
    call->driverCall = hdCall;
    return;
  }
  // The call is taken out of its line's set before it is removed from the table, so the line keeps
  // no handle of a call that no longer exists.
  auto line = H().Find<Device>(call->line, Kind::Line);
  if (line) line->calls.erase(htCall);
  H().Remove(htCall);
  // The pair stays in the list with handle 0, so the request no longer carries the withdrawn
  // handle. A request with two new calls loses just the matching one.
  if (auto request = H().Find<Request>(id, Kind::Request))
    for (auto& entry : request->newCalls)
      if (entry.first == htCall) entry.first = 0;
}

// Common path for requests on one existing call that create no new one. F is the type of the
// provider's export and must be named by the caller, since it cannot be deduced from a lambda.
// issue receives the resolved function, the request id and the target, and returns the provider's
// result.
template <typename F>
int32_t CallRequest(HCALL hCall, const char* name, const std::function<int32_t(F, uint32_t, const Target&)>& issue) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hCall, t)) return LINEERR_INVALCALLHANDLE;
  }
  F fn = t.provider->Fn<F>(name);
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  // The lambda captures fn, issue and t by reference, so it may run only before Async returns. The
  // null argument stands where other requests pass a step that prepares new calls.
  return H().Async(t.device, LINE_REPLY, LINEERR_INVALCALLHANDLE, nullptr,
                   [&](uint32_t id) { return issue(fn, id, t); });
}

// Gives the provider a null pointer when there are no parameters, instead of a pointer to an empty
// buffer. The result points into the vector, which must outlive the provider call and not be
// resized.
const LINECALLPARAMS* ParamsOf(const std::vector<uint8_t>& params) {
  return params.empty() ? nullptr : reinterpret_cast<const LINECALLPARAMS*>(params.data());
}

// A request on a call that makes a consultation call of the same line.
int32_t ConsultRequest(HCALL hCall, const char* name, HCALL* lphConsultCall, const LINECALLPARAMS* lpCallParams,
                       int32_t errorNoCall) {
  // The app's variable is checked before anything is looked up, so a null pointer is reported even
  // when the call handle is bad too.
  if (!lphConsultCall) return LINEERR_INVALPOINTER;
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hCall, t)) return errorNoCall;
  }
  // The export is resolved before Async, so a provider without it is reported at once and no
  // pending call is created.
  auto fn = t.provider->Fn<tspi::LineConsultRequest>(name);
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  std::vector<uint8_t> params = ProviderCallParams(lpCallParams);
  uint32_t htConsult = 0;
  // The first lambda creates the consultation call and stores its handle in htConsult; the second
  // passes that handle on. They share the local by reference, which needs them to run in this
  // order and before Async returns.
  return H().Async(
      t.device, LINE_REPLY, errorNoCall, [&](Request& r) { htConsult = PendingCall(r, lphConsultCall); },
      [&](uint32_t id) {
        HDRVCALL hd = 0;
        int32_t result = fn(id, t.driverCall, htConsult, &hd, ParamsOf(params));
        SetDriverCall(id, htConsult, hd);
        return result;
      });
}

// Locks for itself, where FindDevice relies on its caller's lock. Use it when the line handle is
// all that has to be resolved, and not with the lock already held.
int32_t LineTarget(HLINE hLine, Target& t) {
  std::lock_guard guard(H().lock);
  return FindDevice(hLine, Kind::Line, t) ? 0 : LINEERR_INVALLINEHANDLE;
}

}  // namespace

}  // namespace platform::telephony

using namespace platform::telephony;
using platform::telephony::Call;

extern "C" {

// Ties the app to the loop of the calling thread, which is stored next to its callback. The
// instance and app name arguments are unnamed and ignored.
int32_t lineInitialize(HLINEAPP* lphLineApp, uintptr_t, LINECALLBACK lpfnCallback, const char*,
                       uint32_t* lpdwNumDevs) {
  if (!lphLineApp || !lpfnCallback || !lpdwNumDevs) return LINEERR_INVALPOINTER;
  platform::LoopPoster loop = platform::ThreadLoop::Current();
  // Tested before Attach, so a thread without a loop is turned away before the host has been
  // attached to.
  if (loop.Empty()) {
    platform::DebugOutput("Telephony: lineInitialize needs a loop on the calling thread\n");
    return LINEERR_OPERATIONFAILED;
  }
  // false attaches for lines; phoneInitialize passes true. The device count pointer goes along,
  // and the lock is not yet held here. The Detach in lineShutdown is the counterpart.
  if (int32_t result = H().Attach(false, lpdwNumDevs)) return result;
  std::lock_guard guard(H().lock);
  auto app = H().Add(std::make_shared<App>(Kind::LineApp));
  if (!app) return LINEERR_NOMEM;
  app->callback = lpfnCallback;
  app->loop = loop;
  *lphLineApp = app->handle;
  return 0;
}

// Works in two phases: under the lock it copies out what the providers need and removes the app,
// then it closes everything unlocked. A provider that calls back during its close therefore does
// not meet a lock held by this thread.
int32_t lineShutdown(HLINEAPP hLineApp) {
  struct Closing {
    Provider* provider;
    uint32_t hdLine;
    std::vector<uint32_t> calls;
  };
  std::vector<Closing> closing;
  bool recipient = false;
  {
    std::lock_guard guard(H().lock);
    auto app = H().Find<App>(hLineApp, Kind::LineApp);
    if (!app) return LINEERR_INVALAPPHANDLE;
    // The loop walks app->devices itself, so nothing in its body may insert or erase there.
    // lineClose does erase its handle, as it iterates over nothing.
    for (uint32_t h : app->devices) {
      auto line = H().Find<Device>(h, Kind::Line);
      if (!line) continue;
      Provider* provider = line->provider;
      uint32_t hdLine = line->driverHandle;
      // ForgetLine returns the provider's handles of the line's calls. Provider and line handle
      // were copied before it, so the closing loop needs nothing from the line object.
      closing.push_back({provider, hdLine, H().ForgetLine(*line)});
    }
    // Has to be read before the app is removed, because it decides on StopRecipient further down.
    recipient = app->recipient;
    H().Remove(hLineApp);
  }
  // Calls go before their line: with two calls on a line the provider sees two call closes, then
  // one line close. A provider lacking the call export still has its line closed.
  for (auto& c : closing) {
    if (auto closeCall = c.provider->Fn<tspi::LineCloseCall>("TSPI_lineCloseCall"))
      for (uint32_t hd : c.calls) closeCall(hd);
    if (auto close = c.provider->Fn<tspi::LineClose>("TSPI_lineClose")) close(c.hdLine);
  }
  if (recipient) H().StopRecipient();
  H().Detach();
  return 0;
}

// Settles on a version within the app's range, the host's range and, if it exports the
// negotiation, the provider's. The app's output is written only when all of this succeeded.
int32_t lineNegotiateAPIVersion(HLINEAPP hLineApp, uint32_t dwDeviceID, uint32_t dwAPILowVersion,
                                uint32_t dwAPIHighVersion, uint32_t* lpdwAPIVersion, uint64_t* lpExtensionID) {
  if (!lpdwAPIVersion) return LINEERR_INVALPOINTER;
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (int32_t result = FindDeviceId(hLineApp, Kind::LineApp, dwDeviceID, t)) return result;
  }
  // Refuses a range that does not touch the host's, which runs from TAPI_VERSION_1_3 to
  // TAPI_CURRENT_VERSION, both included. A high version of exactly TAPI_VERSION_1_3 still passes,
  // and both bounds offered to the provider are then that version.
  if (dwAPIHighVersion < TAPI_VERSION_1_3 || dwAPILowVersion > TAPI_CURRENT_VERSION)
    return LINEERR_INCOMPATIBLEAPIVERSION;
  uint32_t version = std::min(dwAPIHighVersion, TAPI_CURRENT_VERSION);
  // version is the upper bound going in and the provider's choice coming out. Without the export
  // the upper bound itself becomes the answer.
  if (auto fn = t.provider->Fn<tspi::NegotiateTSPIVersion>("TSPI_lineNegotiateTSPIVersion")) {
    if (int32_t result = fn(dwDeviceID, std::max(dwAPILowVersion, TAPI_VERSION_1_3), version, &version))
      return result;
  }
  *lpdwAPIVersion = version;
  if (lpExtensionID) *lpExtensionID = 0;
  return 0;
}

// The device need not be open; app handle and device id are enough. An app asking for more than
// TAPI_CURRENT_VERSION has its version lowered to that, so the provider is not asked for a newer
// record than the host deals with.
int32_t lineGetDevCaps(HLINEAPP hLineApp, uint32_t dwDeviceID, uint32_t dwAPIVersion, uint32_t dwExtVersion,
                       LINEDEVCAPS* lpLineDevCaps) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (int32_t result = FindDeviceId(hLineApp, Kind::LineApp, dwDeviceID, t)) return result;
  }
  auto fn = t.provider->Fn<tspi::LineGetDevCaps>("TSPI_lineGetDevCaps");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  uint32_t version = std::min(dwAPIVersion, TAPI_CURRENT_VERSION);
  // The provider fills the record that FetchRecord hands to the lambda, so do not write to
  // lpLineDevCaps inside it. The shape tells FetchRecord which kind of record it handles.
  return FetchRecord(kLineDevCapsShape, lpLineDevCaps, [&](void* record) {
    return fn(dwDeviceID, version, dwExtVersion, static_cast<LINEDEVCAPS*>(record));
  });
}

// Same route as lineGetDevCaps, with the address as one more argument. The address id is not
// checked here; judging it is up to the provider.
int32_t lineGetAddressCaps(HLINEAPP hLineApp, uint32_t dwDeviceID, uint32_t dwAddressID, uint32_t dwAPIVersion,
                           uint32_t dwExtVersion, LINEADDRESSCAPS* lpAddressCaps) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (int32_t result = FindDeviceId(hLineApp, Kind::LineApp, dwDeviceID, t)) return result;
  }
  auto fn = t.provider->Fn<tspi::LineGetAddressCaps>("TSPI_lineGetAddressCaps");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  uint32_t version = std::min(dwAPIVersion, TAPI_CURRENT_VERSION);
  return FetchRecord(kAddressCapsShape, lpAddressCaps, [&](void* record) {
    return fn(dwDeviceID, dwAddressID, version, dwExtVersion, static_cast<LINEADDRESSCAPS*>(record));
  });
}

// Supplies OpenDevice with the provider call. The extension version, privileges, media modes and
// call parameters are unnamed and have no effect. A missing export is returned from the lambda as
// an error, which makes OpenDevice withdraw the handle it had registered.
int32_t lineOpen(HLINEAPP hLineApp, uint32_t dwDeviceID, HLINE* lphLine, uint32_t dwAPIVersion, uint32_t,
                 uintptr_t dwCallbackInstance, uint32_t, uint32_t, const LINECALLPARAMS*) {
  return OpenDevice(hLineApp, Kind::LineApp, dwDeviceID, dwCallbackInstance, lphLine,
                    [&](Provider& provider, uint32_t hLine, uint32_t* hdLine) {
                      auto fn = provider.Fn<tspi::LineOpen>("TSPI_lineOpen");
                      return fn ? fn(dwDeviceID, hLine, hdLine, std::min(dwAPIVersion, TAPI_CURRENT_VERSION),
                                     &Host::OnLineEvent)
                                : LINEERR_OPERATIONUNAVAIL;
                    });
}

// The line is forgotten under the lock first and the provider told afterwards, calls before line
// as in lineShutdown. t must be filled before ForgetLine, since the final close takes its driver
// handle from there.
int32_t lineClose(HLINE hLine) {
  Target t;
  std::vector<uint32_t> calls;
  {
    std::lock_guard guard(H().lock);
    auto line = H().Find<Device>(hLine, Kind::Line);
    if (!line || !FindDevice(hLine, Kind::Line, t)) return LINEERR_INVALLINEHANDLE;
    if (auto app = H().Find<App>(line->app, Kind::LineApp)) app->devices.erase(hLine);
    calls = H().ForgetLine(*line);
  }
  if (auto closeCall = t.provider->Fn<tspi::LineCloseCall>("TSPI_lineCloseCall"))
    for (uint32_t hd : calls) closeCall(hd);
  if (auto close = t.provider->Fn<tspi::LineClose>("TSPI_lineClose")) close(t.driverHandle);
  return 0;
}

// Takes a device id without an app handle, so LineProvider is asked directly instead of
// FindDeviceId. A dialog can stay open for long, which is one more reason to hold the lock for the
// lookup only.
int32_t lineConfigDialog(uint32_t dwDeviceID, uintptr_t hwndOwner, const char* lpszDeviceClass) {
  Provider* provider;
  {
    std::lock_guard guard(H().lock);
    provider = H().LineProvider(dwDeviceID);
  }
  if (!provider) return LINEERR_BADDEVICEID;
  auto fn = provider->Fn<tspi::ConfigDialog>("TUISPI_lineConfigDialog");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  Wide deviceClass(lpszDeviceClass);
  return fn(0, dwDeviceID, hwndOwner, deviceClass.Ptr());
}

// Forwards both masks unchanged and returns the provider's result at once; no request or reply is
// involved.
int32_t lineSetStatusMessages(HLINE hLine, uint32_t dwLineStates, uint32_t dwAddressStates) {
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LineSetStatusMessages>("TSPI_lineSetStatusMessages");
  return fn ? fn(t.driverHandle, dwLineStates, dwAddressStates) : LINEERR_OPERATIONUNAVAIL;
}

int32_t lineGetLineDevStatus(HLINE hLine, LINEDEVSTATUS* lpLineDevStatus) {
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LineGetLineDevStatus>("TSPI_lineGetLineDevStatus");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  return FetchRecord(kLineDevStatusShape, lpLineDevStatus,
                     [&](void* r) { return fn(t.driverHandle, static_cast<LINEDEVSTATUS*>(r)); });
}

int32_t lineGetAddressStatus(HLINE hLine, uint32_t dwAddressID, LINEADDRESSSTATUS* lpAddressStatus) {
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LineGetAddressStatus>("TSPI_lineGetAddressStatus");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  return FetchRecord(kAddressStatusShape, lpAddressStatus, [&](void* r) {
    return fn(t.driverHandle, dwAddressID, static_cast<LINEADDRESSSTATUS*>(r));
  });
}

// A call query needs the provider's call handle, which is why it resolves with FindCall and not
// LineTarget.
int32_t lineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hCall, t)) return LINEERR_INVALCALLHANDLE;
  }
  auto fn = t.provider->Fn<tspi::LineGetCallStatus>("TSPI_lineGetCallStatus");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  int32_t result = FetchRecord(kCallStatusShape, lpCallStatus,
                               [&](void* r) { return fn(t.driverCall, static_cast<LINECALLSTATUS*>(r)); });
  // Written only on success, over whatever the provider put there. It stays owner even after
  // lineSetCallPrivilege was given monitor, as that function stores nothing.
  if (result == 0) lpCallStatus->dwCallPrivilege = LINECALLPRIVILEGE_OWNER;  // the host's knowledge
  return result;
}

int32_t lineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hCall, t)) return LINEERR_INVALCALLHANDLE;
  }
  auto fn = t.provider->Fn<tspi::LineGetCallInfo>("TSPI_lineGetCallInfo");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  int32_t result = FetchRecord(kCallInfoShape, lpCallInfo,
                               [&](void* r) { return fn(t.driverCall, static_cast<LINECALLINFO*>(r)); });
  // Replaces the provider's value with the line handle the app knows, taken from the call's own
  // line.
  if (result == 0) lpCallInfo->hLine = t.device;
  return result;
}

// Validates only: owner and monitor are both accepted and neither is recorded. The handle is
// tested first, so a bad handle hides a bad privilege.
int32_t lineSetCallPrivilege(HCALL hCall, uint32_t dwCallPrivilege) {
  std::lock_guard guard(H().lock);
  if (!H().Find<Call>(hCall, Kind::Call)) return LINEERR_INVALCALLHANDLE;
  if (dwCallPrivilege != LINECALLPRIVILEGE_OWNER && dwCallPrivilege != LINECALLPRIVILEGE_MONITOR)
    return LINEERR_INVALCALLPRIVILEGE;
  return 0;
}

// The app's handle ends here in every successful case, but the provider's call may live on. An
// idle call with provider handle 7 is closed at once; one still connected is noted as
// released[hCall] = 7 and no provider call is made.
int32_t lineDeallocateCall(HCALL hCall) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    auto call = H().Find<Call>(hCall, Kind::Call);
    if (!call || !FindCall(hCall, t)) return LINEERR_INVALCALLHANDLE;
    // No null check on line: FindCall just succeeded under the same lock, which includes finding
    // this line.
    auto line = H().Find<Device>(call->line, Kind::Line);
    line->calls.erase(hCall);
    // call is still read below, so the pointer returned by Find has to keep the object alive after
    // its removal from the table.
    H().Remove(hCall);
    // A call not idle yet is let go at once; the provider's call is closed when it reports idle.
    if (call->state != LINECALLSTATE_IDLE && call->driverCall) {
      line->released[hCall] = call->driverCall;
      return 0;
    }
  }
  // With no provider handle there is nothing to close, and dropping the app's handle was all the
  // work.
  if (!t.driverCall) return 0;
  auto fn = t.provider->Fn<tspi::LineCloseCall>("TSPI_lineCloseCall");
  if (fn) fn(t.driverCall);
  return 0;
}

// Only a selection of exactly LINECALLSELECT_CALL uses hCall; any other value is resolved through
// hLine. FindCall also fills the line's fields, so the code below works from t in both cases.
int32_t lineGetID(HLINE hLine, uint32_t dwAddressID, HCALL hCall, uint32_t dwSelect, VARSTRING* lpDeviceID,
                  const char* lpszDeviceClass) {
  if (!lpszDeviceClass) return LINEERR_INVALDEVICECLASS;
  Target t;
  {
    std::lock_guard guard(H().lock);
    bool found = dwSelect == LINECALLSELECT_CALL ? FindCall(hCall, t) : FindDevice(hLine, Kind::Line, t);
    if (!found) return dwSelect == LINECALLSELECT_CALL ? LINEERR_INVALCALLHANDLE : LINEERR_INVALLINEHANDLE;
  }
  // Answered by the host without asking the provider: the binary value is the device id the line
  // was opened with.
  if (platform::NamesEqual(lpszDeviceClass, "tapi/line")) {
    uint32_t id = t.deviceId;
    return FillVarString(lpDeviceID, STRINGFORMAT_BINARY, &id, sizeof id, LINEERR_STRUCTURETOOSMALL);
  }
  auto fn = t.provider->Fn<tspi::LineGetID>("TSPI_lineGetID");
  // A provider without this export knows no further device classes, so the error concerns the
  // class and not the operation.
  if (!fn) return LINEERR_INVALDEVICECLASS;
  Wide deviceClass(lpszDeviceClass);
  return FetchVarString(lpDeviceID, LINEERR_STRUCTURETOOSMALL, [&](void* r) {
    return fn(t.driverHandle, dwAddressID, t.driverCall, dwSelect, static_cast<VARSTRING*>(r), deviceClass.Ptr());
  });
}

// ---- asynchronous requests

int32_t lineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, uint32_t dwCountryCode,
                     const LINECALLPARAMS* lpCallParams) {
  if (!lphCall) return LINEERR_INVALPOINTER;
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LineMakeCall>("TSPI_lineMakeCall");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  // dest and params are locals that own the converted data, so the pointers given to the provider
  // hold only for the duration of its call. A null address is not refused here, unlike in
  // lineDial.
  Wide dest(lpszDestAddress);
  std::vector<uint8_t> params = ProviderCallParams(lpCallParams);
  uint32_t htCall = 0;
  return H().Async(
      hLine, LINE_REPLY, LINEERR_INVALLINEHANDLE, [&](Request& r) { htCall = PendingCall(r, lphCall); },
      [&](uint32_t id) {
        HDRVCALL hdCall = 0;
        int32_t result = fn(id, t.driverHandle, htCall, &hdCall, dest.Ptr(), dwCountryCode,
                            ParamsOf(params));
        // Has to follow the provider call directly and happen on failure too: a provider that
        // returns an error and leaves hdCall at 0 gets the pending call withdrawn.
        SetDriverCall(id, htCall, hdCall);
        return result;
      });
}

int32_t lineDial(HCALL hCall, const char* lpszDestAddress, uint32_t dwCountryCode) {
  if (!lpszDestAddress) return LINEERR_INVALPOINTER;
  Wide dest(lpszDestAddress);
  return CallRequest<tspi::LineDial>(hCall, "TSPI_lineDial", [&](auto fn, uint32_t id, const Target& t) {
    return fn(id, t.driverCall, dest.Ptr(), dwCountryCode);
  });
}

namespace {
// info is passed on as raw bytes without conversion. The size counts only with a pointer: null
// with a size of 5 reaches the provider as null and 0.
int32_t WithInfo(HCALL hCall, const char* name, const char* info, uint32_t size) {
  return CallRequest<tspi::LineCallWithInfo>(hCall, name, [&](auto fn, uint32_t id, const Target& t) {
    return fn(id, t.driverCall, info, info ? size : 0);
  });
}
int32_t CallOnly(HCALL hCall, const char* name) {
  return CallRequest<tspi::LineCallOnly>(hCall, name,
                                         [&](auto fn, uint32_t id, const Target& t) { return fn(id, t.driverCall); });
}
// Redirect and blind transfer share the signature of a dial, hence the LineDial type under another
// export name. A null address is refused before the call is looked up.
int32_t ToAddress(HCALL hCall, const char* name, const char* dest, uint32_t country) {
  if (!dest) return LINEERR_INVALPOINTER;
  Wide wide(dest);
  return CallRequest<tspi::LineDial>(hCall, name, [&](auto fn, uint32_t id, const Target& t) {
    return fn(id, t.driverCall, wide.Ptr(), country);
  });
}
}  // namespace

int32_t lineAnswer(HCALL hCall, const char* info, uint32_t size) { return WithInfo(hCall, "TSPI_lineAnswer", info, size); }
int32_t lineAccept(HCALL hCall, const char* info, uint32_t size) { return WithInfo(hCall, "TSPI_lineAccept", info, size); }
int32_t lineDrop(HCALL hCall, const char* info, uint32_t size) { return WithInfo(hCall, "TSPI_lineDrop", info, size); }
int32_t lineHold(HCALL hCall) { return CallOnly(hCall, "TSPI_lineHold"); }
int32_t lineUnhold(HCALL hCall) { return CallOnly(hCall, "TSPI_lineUnhold"); }
int32_t lineRemoveFromConference(HCALL hCall) { return CallOnly(hCall, "TSPI_lineRemoveFromConference"); }
int32_t lineRedirect(HCALL hCall, const char* dest, uint32_t country) {
  return ToAddress(hCall, "TSPI_lineRedirect", dest, country);
}
int32_t lineBlindTransfer(HCALL hCall, const char* dest, uint32_t country) {
  return ToAddress(hCall, "TSPI_lineBlindTransfer", dest, country);
}

int32_t lineSetupTransfer(HCALL hCall, HCALL* lphConsultCall, const LINECALLPARAMS* lpCallParams) {
  return ConsultRequest(hCall, "TSPI_lineSetupTransfer", lphConsultCall, lpCallParams, LINEERR_INVALCALLHANDLE);
}

// Joins a call and its consultation call. Only conference mode creates a call: in transfer mode
// htConf stays 0, the provider gets a null result pointer and lphConfCall may be null.
int32_t lineCompleteTransfer(HCALL hCall, HCALL hConsultCall, HCALL* lphConfCall, uint32_t dwTransferMode) {
  if (dwTransferMode != LINETRANSFERMODE_TRANSFER && dwTransferMode != LINETRANSFERMODE_CONFERENCE)
    return LINEERR_INVALTRANSFERMODE;
  bool conference = dwTransferMode == LINETRANSFERMODE_CONFERENCE;
  if (conference && !lphConfCall) return LINEERR_INVALPOINTER;
  Target t, consult;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hCall, t)) return LINEERR_INVALCALLHANDLE;
    // Both calls must sit on the same line, because the request goes to one provider and is tied
    // to one device.
    if (!FindCall(hConsultCall, consult) || consult.device != t.device) return LINEERR_INVALCONSULTCALLHANDLE;
  }
  auto fn = t.provider->Fn<tspi::LineCompleteTransfer>("TSPI_lineCompleteTransfer");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  uint32_t htConf = 0;
  return H().Async(
      t.device, LINE_REPLY, LINEERR_INVALCALLHANDLE,
      [&](Request& r) {
        if (conference) htConf = PendingCall(r, lphConfCall);
      },
      [&](uint32_t id) {
        HDRVCALL hd = 0;
        int32_t result = fn(id, t.driverCall, consult.driverCall, htConf, conference ? &hd : nullptr, dwTransferMode);
        if (conference) SetDriverCall(id, htConf, hd);
        return result;
      });
}

// A nonzero hCall takes precedence and hLine is then not looked at; with hCall 0 the conference
// starts from the line alone. The error code follows the same choice.
int32_t lineSetupConference(HCALL hCall, HLINE hLine, HCALL* lphConfCall, HCALL* lphConsultCall,
                            uint32_t dwNumParties, const LINECALLPARAMS* lpCallParams) {
  if (!lphConfCall || !lphConsultCall) return LINEERR_INVALPOINTER;
  Target t;
  {
    std::lock_guard guard(H().lock);
    bool found = hCall ? FindCall(hCall, t) : FindDevice(hLine, Kind::Line, t);
    if (!found) return hCall ? LINEERR_INVALCALLHANDLE : LINEERR_INVALLINEHANDLE;
  }
  auto fn = t.provider->Fn<tspi::LineSetupConference>("TSPI_lineSetupConference");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  std::vector<uint8_t> params = ProviderCallParams(lpCallParams);
  uint32_t htConf = 0, htConsult = 0;
  return H().Async(
      t.device, LINE_REPLY, LINEERR_INVALCALLHANDLE,
      [&](Request& r) {
        htConf = PendingCall(r, lphConfCall);
        htConsult = PendingCall(r, lphConsultCall);
      },
      [&](uint32_t id) {
        HDRVCALL hdConf = 0, hdConsult = 0;
        int32_t result = fn(id, t.driverCall, t.driverHandle, htConf, &hdConf, htConsult, &hdConsult, dwNumParties,
                            ParamsOf(params));
        // The two calls are settled independently. If the provider sets hdConf and leaves
        // hdConsult at 0, the conference call is kept and only the consultation call is withdrawn.
        SetDriverCall(id, htConf, hdConf);
        SetDriverCall(id, htConsult, hdConsult);
        return result;
      });
}

int32_t linePrepareAddToConference(HCALL hConfCall, HCALL* lphConsultCall, const LINECALLPARAMS* lpCallParams) {
  return ConsultRequest(hConfCall, "TSPI_linePrepareAddToConference", lphConsultCall, lpCallParams,
                        LINEERR_INVALCONFCALLHANDLE);
}

// The consultation call is resolved in its own locked block, which ends before CallRequest locks
// again for the conference call. If both handles are bad, the consultation error is the one
// returned.
int32_t lineAddToConference(HCALL hConfCall, HCALL hConsultCall) {
  Target consult;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hConsultCall, consult)) return LINEERR_INVALCONSULTCALLHANDLE;
  }
  return CallRequest<tspi::LineAddToConference>(
      hConfCall, "TSPI_lineAddToConference",
      [&](auto fn, uint32_t id, const Target& t) { return fn(id, t.driverCall, consult.driverCall); });
}

// Resolves the held call first and lets CallRequest do the active one. The lambda gets the active
// call as t and captures the held one.
int32_t lineSwapHold(HCALL hActiveCall, HCALL hHeldCall) {
  Target held;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hHeldCall, held)) return LINEERR_INVALCALLHANDLE;
  }
  return CallRequest<tspi::LineSwapHold>(hActiveCall, "TSPI_lineSwapHold", [&](auto fn, uint32_t id, const Target& t) {
    return fn(id, t.driverCall, held.driverCall);
  });
}

// Directed parking needs an address from the app; nondirected parking returns one and needs a
// buffer. Each mode checks just the pointer it uses, and the size test comes after the null test
// since it reads the buffer.
int32_t linePark(HCALL hCall, uint32_t dwParkMode, const char* lpszDirAddress, VARSTRING* lpNonDirAddress) {
  bool directed = dwParkMode == LINEPARKMODE_DIRECTED;
  if (!directed && dwParkMode != LINEPARKMODE_NONDIRECTED) return LINEERR_INVALPARKMODE;
  if (directed && !lpszDirAddress) return LINEERR_INVALPOINTER;
  if (!directed && !lpNonDirAddress) return LINEERR_INVALPOINTER;
  if (!directed && lpNonDirAddress->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (!FindCall(hCall, t)) return LINEERR_INVALCALLHANDLE;
  }
  auto fn = t.provider->Fn<tspi::LinePark>("TSPI_linePark");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  Wide dir(lpszDirAddress);
  VARSTRING* buffer = nullptr;
  return H().Async(
      t.device, LINE_REPLY, LINEERR_INVALCALLHANDLE,
      [&](Request& r) {
        // Directed parking has nothing to return, so buffer stays null.
        if (directed) return;
        // The provider fills the host's buffer; the app's is written on its thread just before the reply.
        uint32_t size = std::max<uint32_t>(lpNonDirAddress->dwTotalSize * 2, sizeof(VARSTRING));
        // The buffer is twice the app's size: 100 bytes become 200. As the app's size was checked
        // above, the lower limit matters only when doubling wraps in 32 bits, as 0x80000000 does
        // to 0. The buffer belongs to the request, not to this function, and must not be resized
        // while the provider has the pointer.
        r.parkBuffer.assign(size, 0);
        buffer = reinterpret_cast<VARSTRING*>(r.parkBuffer.data());
        buffer->dwTotalSize = size;
        r.parkTarget = lpNonDirAddress;
      },
      [&](uint32_t id) { return fn(id, t.driverCall, dwParkMode, directed ? dir.Ptr() : nullptr, buffer); });
}

// Creates a call as lineMakeCall does, but insists on the address, which says where the parked
// call is to be fetched.
int32_t lineUnpark(HLINE hLine, uint32_t dwAddressID, HCALL* lphCall, const char* lpszDestAddress) {
  if (!lphCall || !lpszDestAddress) return LINEERR_INVALPOINTER;
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LineUnpark>("TSPI_lineUnpark");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  Wide dest(lpszDestAddress);
  uint32_t htCall = 0;
  return H().Async(
      hLine, LINE_REPLY, LINEERR_INVALLINEHANDLE, [&](Request& r) { htCall = PendingCall(r, lphCall); },
      [&](uint32_t id) {
        HDRVCALL hd = 0;
        int32_t result = fn(id, t.driverHandle, dwAddressID, htCall, &hd, dest.Ptr());
        SetDriverCall(id, htCall, hd);
        return result;
      });
}

// Unlike lineUnpark it lets a null address through, and a null group as well; only the variable
// for the new call is required.
int32_t linePickup(HLINE hLine, uint32_t dwAddressID, HCALL* lphCall, const char* lpszDestAddress,
                   const char* lpszGroupID) {
  if (!lphCall) return LINEERR_INVALPOINTER;
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LinePickup>("TSPI_linePickup");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  Wide dest(lpszDestAddress), group(lpszGroupID);
  uint32_t htCall = 0;
  return H().Async(
      hLine, LINE_REPLY, LINEERR_INVALLINEHANDLE, [&](Request& r) { htCall = PendingCall(r, lphCall); },
      [&](uint32_t id) {
        HDRVCALL hd = 0;
        int32_t result = fn(id, t.driverHandle, dwAddressID, htCall, &hd, dest.Ptr(), group.Ptr());
        SetDriverCall(id, htCall, hd);
        return result;
      });
}

// The consultation variable is mandatory, since the request always reserves a call for it. If the
// provider sets up no such call, SetDriverCall withdraws it.
int32_t lineForward(HLINE hLine, uint32_t bAllAddresses, uint32_t dwAddressID, const LINEFORWARDLIST* lpForwardList,
                    uint32_t dwNumRingsNoAnswer, HCALL* lphConsultCall, const LINECALLPARAMS* lpCallParams) {
  if (!lphConsultCall) return LINEERR_INVALPOINTER;
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LineForward>("TSPI_lineForward");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  std::vector<uint8_t> list = ProviderForwardList(lpForwardList);
  // An empty result means two things: with a null input it stands for no list and is passed on as
  // null, with a real input the list could not be used. The test comes before Async, so no call is
  // pending yet.
  if (lpForwardList && list.empty()) return LINEERR_INVALPARAM;
  std::vector<uint8_t> params = ProviderCallParams(lpCallParams);
  uint32_t htConsult = 0;
  return H().Async(
      hLine, LINE_REPLY, LINEERR_INVALLINEHANDLE, [&](Request& r) { htConsult = PendingCall(r, lphConsultCall); },
      [&](uint32_t id) {
        HDRVCALL hd = 0;
        int32_t result =
            fn(id, t.driverHandle, bAllAddresses, dwAddressID,
               list.empty() ? nullptr : reinterpret_cast<const LINEFORWARDLIST*>(list.data()), dwNumRingsNoAnswer,
               htConsult, &hd, ParamsOf(params));
        SetDriverCall(id, htConsult, hd);
        return result;
      });
}

// The parameter block is neither copied nor converted, so the provider works on the app's own
// memory.
int32_t lineDevSpecificFeature(HLINE hLine, uint32_t dwFeature, void* lpParams, uint32_t dwSize) {
  Target t;
  if (int32_t result = LineTarget(hLine, t)) return result;
  auto fn = t.provider->Fn<tspi::LineDevSpecificFeature>("TSPI_lineDevSpecificFeature");
  if (!fn) return LINEERR_OPERATIONUNAVAIL;
  return H().Async(hLine, LINE_REPLY, LINEERR_INVALLINEHANDLE, nullptr,
                   [&](uint32_t id) { return fn(id, t.driverHandle, dwFeature, lpParams, dwSize); });
}

}  // extern "C"
