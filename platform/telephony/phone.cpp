// The phone client functions.
#include <algorithm>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/telephony/client.h"
#include "platform/telephony/records.h"

using namespace platform::telephony;

namespace {

// Serves an app's TAPI phone calls on the same host, handle table and lock as the line functions.
// An app initializes on a thread with a loop, opens a device through OpenDevice and then works
// with the phone handle. PhoneTarget resolves that handle under the lock, and the provider is
// called after the lock is released. Reads and the status mask return the provider's answer
// directly, while the ring, volume and hook switch setters are requests that end in PHONE_REPLY.
int32_t PhoneTarget(HPHONE hPhone, Target& t) {
  std::lock_guard guard(H().lock);
  return FindDevice(hPhone, Kind::Phone, t) ? 0 : PHONEERR_INVALPHONEHANDLE;
}

// Direct call of one provider export, with the provider's phone handle put before the caller's
// arguments. F is named by the caller and the rest is deduced by value, so output pointers reach
// the provider unchanged and must be checked beforehand.
template <typename F, typename... A>
int32_t PhoneCall(HPHONE hPhone, const char* name, A... args) {
  Target t;
  if (int32_t result = PhoneTarget(hPhone, t)) return result;
  F fn = t.provider->Fn<F>(name);
  return fn ? fn(t.driverHandle, args...) : PHONEERR_OPERATIONUNAVAIL;
}

// Asynchronous sibling of PhoneCall: the provider's function takes the request id first, then the
// phone handle, then the arguments. The lambda refers to this function's locals, so it may run
// only before Async returns.
template <typename F, typename... A>
int32_t PhoneRequest(HPHONE hPhone, const char* name, A... args) {
  Target t;
  if (int32_t result = PhoneTarget(hPhone, t)) return result;
  F fn = t.provider->Fn<F>(name);
  if (!fn) return PHONEERR_OPERATIONUNAVAIL;
  return H().Async(hPhone, PHONE_REPLY, PHONEERR_INVALPHONEHANDLE, nullptr,
                   [&](uint32_t id) { return fn(id, t.driverHandle, args...); });
}

}  // namespace

extern "C" {

// Keeps the callback together with the loop of the calling thread, so a thread without a loop is
// refused, and that before attaching to the host.
int32_t phoneInitialize(HPHONEAPP* lphPhoneApp, uintptr_t, PHONECALLBACK lpfnCallback, const char*,
                        uint32_t* lpdwNumDevs) {
  if (!lphPhoneApp || !lpfnCallback || !lpdwNumDevs) return PHONEERR_INVALPOINTER;
  platform::LoopPoster loop = platform::ThreadLoop::Current();
  if (loop.Empty()) {
    platform::DebugOutput("Telephony: phoneInitialize needs a loop on the calling thread\n");
    return PHONEERR_OPERATIONFAILED;
  }
  // true attaches for phones. Attach reports in line error codes, which must not reach a phone
  // app: a missing driver is translated, and every other failure becomes PHONEERR_OPERATIONFAILED.
  if (int32_t result = H().Attach(true, lpdwNumDevs))
    return result == LINEERR_NODRIVER ? PHONEERR_NODRIVER : PHONEERR_OPERATIONFAILED;
  std::lock_guard guard(H().lock);
  auto app = H().Add(std::make_shared<App>(Kind::PhoneApp));
  if (!app) return PHONEERR_NOMEM;
  app->callback = lpfnCallback;
  app->loop = loop;
  *lphPhoneApp = app->handle;
  return 0;
}

// Collects provider and phone handle pairs and removes the app under the lock, then closes the
// phones unlocked. Phones have no calls, so one pair per device is enough.
int32_t phoneShutdown(HPHONEAPP hPhoneApp) {
  std::vector<std::pair<Provider*, uint32_t>> closing;
  {
    std::lock_guard guard(H().lock);
    auto app = H().Find<App>(hPhoneApp, Kind::PhoneApp);
    if (!app) return PHONEERR_INVALAPPHANDLE;
    // Walks the app's own device set, so the body must not insert into it or erase from it. The
    // pair is stored before ForgetPhone is called.
    for (uint32_t h : app->devices) {
      auto phone = H().Find<Device>(h, Kind::Phone);
      if (!phone) continue;
      closing.emplace_back(phone->provider, phone->driverHandle);
      H().ForgetPhone(*phone);
    }
    H().Remove(hPhoneApp);
  }
  for (auto& [provider, hdPhone] : closing)
    if (auto close = provider->Fn<tspi::PhoneClose>("TSPI_phoneClose")) close(hdPhone);
  // Comes last, after the providers' close functions have been called, and is the counterpart of
  // the Attach in phoneInitialize.
  H().Detach();
  return 0;
}

int32_t phoneNegotiateAPIVersion(HPHONEAPP hPhoneApp, uint32_t dwDeviceID, uint32_t dwAPILowVersion,
                                 uint32_t dwAPIHighVersion, uint32_t* lpdwAPIVersion, uint64_t* lpExtensionID) {
  if (!lpdwAPIVersion) return PHONEERR_INVALPOINTER;
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (int32_t result = FindDeviceId(hPhoneApp, Kind::PhoneApp, dwDeviceID, t)) return result;
  }
  // The app's range only has to touch the host's: a low version equal to TAPI_CURRENT_VERSION is
  // still accepted.
  if (dwAPIHighVersion < TAPI_VERSION_1_3 || dwAPILowVersion > TAPI_CURRENT_VERSION)
    return PHONEERR_INCOMPATIBLEAPIVERSION;
  uint32_t version = std::min(dwAPIHighVersion, TAPI_CURRENT_VERSION);
  if (auto fn = t.provider->Fn<tspi::NegotiateTSPIVersion>("TSPI_phoneNegotiateTSPIVersion")) {
    // Any provider failure is reported as an incompatible version, whereas lineNegotiateAPIVersion
    // hands the provider's code through. On success version holds the provider's choice.
    if (fn(dwDeviceID, std::max(dwAPILowVersion, TAPI_VERSION_1_3), version, &version) != 0)
      return PHONEERR_INCOMPATIBLEAPIVERSION;
  }
  *lpdwAPIVersion = version;
  if (lpExtensionID) *lpExtensionID = 0;
  return 0;
}

// Needs no open phone, just the app handle and device id. The requested version is capped at
// TAPI_CURRENT_VERSION, and the provider writes to the record FetchRecord supplies.
int32_t phoneGetDevCaps(HPHONEAPP hPhoneApp, uint32_t dwDeviceID, uint32_t dwAPIVersion, uint32_t dwExtVersion,
                        PHONECAPS* lpPhoneCaps) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    if (int32_t result = FindDeviceId(hPhoneApp, Kind::PhoneApp, dwDeviceID, t)) return result;
  }
  auto fn = t.provider->Fn<tspi::PhoneGetDevCaps>("TSPI_phoneGetDevCaps");
  if (!fn) return PHONEERR_OPERATIONUNAVAIL;
  uint32_t version = std::min(dwAPIVersion, TAPI_CURRENT_VERSION);
  return FetchRecord(kPhoneCapsShape, lpPhoneCaps, [&](void* record) {
    return fn(dwDeviceID, version, dwExtVersion, static_cast<PHONECAPS*>(record));
  });
}

// The extension version and privilege are unnamed and ignored. OpenDevice does the bookkeeping; an
// error from the lambda, including the one for a missing export, makes it withdraw the new handle.
int32_t phoneOpen(HPHONEAPP hPhoneApp, uint32_t dwDeviceID, HPHONE* lphPhone, uint32_t dwAPIVersion, uint32_t,
                  uintptr_t dwCallbackInstance, uint32_t) {
  return OpenDevice(hPhoneApp, Kind::PhoneApp, dwDeviceID, dwCallbackInstance, lphPhone,
                    [&](Provider& provider, uint32_t hPhone, uint32_t* hdPhone) {
                      auto fn = provider.Fn<tspi::PhoneOpen>("TSPI_phoneOpen");
                      return fn ? fn(dwDeviceID, hPhone, hdPhone, std::min(dwAPIVersion, TAPI_CURRENT_VERSION),
                                     &Host::OnPhoneEvent)
                                : PHONEERR_OPERATIONUNAVAIL;
                    });
}

int32_t phoneClose(HPHONE hPhone) {
  Target t;
  {
    std::lock_guard guard(H().lock);
    auto phone = H().Find<Device>(hPhone, Kind::Phone);
    // FindDevice copies the provider and its handle into t while the phone is still registered;
    // the close below the block works from that copy.
    if (!phone || !FindDevice(hPhone, Kind::Phone, t)) return PHONEERR_INVALPHONEHANDLE;
    if (auto app = H().Find<App>(phone->app, Kind::PhoneApp)) app->devices.erase(hPhone);
    H().ForgetPhone(*phone);
  }
  if (auto close = t.provider->Fn<tspi::PhoneClose>("TSPI_phoneClose")) close(t.driverHandle);
  return 0;
}

// Works from a device id alone, with no app handle or open phone. The lock covers only the
// provider lookup and is free while the dialog runs.
int32_t phoneConfigDialog(uint32_t dwDeviceID, uintptr_t hwndOwner, const char* lpszDeviceClass) {
  Provider* provider;
  {
    std::lock_guard guard(H().lock);
    provider = H().PhoneProvider(dwDeviceID);
  }
  if (!provider) return PHONEERR_BADDEVICEID;
  auto fn = provider->Fn<tspi::ConfigDialog>("TUISPI_phoneConfigDialog");
  if (!fn) return PHONEERR_OPERATIONUNAVAIL;
  Wide deviceClass(lpszDeviceClass);
  return fn(0, dwDeviceID, hwndOwner, deviceClass.Ptr());
}

int32_t phoneSetStatusMessages(HPHONE hPhone, uint32_t dwPhoneStates, uint32_t dwButtonModes,
                               uint32_t dwButtonStates) {
  return PhoneCall<tspi::PhoneSetStatusMessages>(hPhone, "TSPI_phoneSetStatusMessages", dwPhoneStates,
                                                 dwButtonModes, dwButtonStates);
}

// Goes through FetchVarString and not PhoneCall, because the result is a variable-length string
// and not a plain number.
int32_t phoneGetDisplay(HPHONE hPhone, VARSTRING* lpDisplay) {
  Target t;
  if (int32_t result = PhoneTarget(hPhone, t)) return result;
  auto fn = t.provider->Fn<tspi::PhoneGetDisplay>("TSPI_phoneGetDisplay");
  if (!fn) return PHONEERR_OPERATIONUNAVAIL;
  return FetchVarString(lpDisplay, PHONEERR_STRUCTURETOOSMALL,
                        [&](void* r) { return fn(t.driverHandle, static_cast<VARSTRING*>(r)); });
}

// Both pointers are required even if the app wants one value, since the provider receives them
// directly.
int32_t phoneGetRing(HPHONE hPhone, uint32_t* lpdwRingMode, uint32_t* lpdwVolume) {
  if (!lpdwRingMode || !lpdwVolume) return PHONEERR_INVALPOINTER;
  return PhoneCall<tspi::PhoneGetRing>(hPhone, "TSPI_phoneGetRing", lpdwRingMode, lpdwVolume);
}

int32_t phoneGetVolume(HPHONE hPhone, uint32_t dwHookSwitchDev, uint32_t* lpdwVolume) {
  if (!lpdwVolume) return PHONEERR_INVALPOINTER;
  return PhoneCall<tspi::PhoneGetVolume>(hPhone, "TSPI_phoneGetVolume", dwHookSwitchDev, lpdwVolume);
}

int32_t phoneGetHookSwitch(HPHONE hPhone, uint32_t* lpdwHookSwitchDevs) {
  if (!lpdwHookSwitchDevs) return PHONEERR_INVALPOINTER;
  return PhoneCall<tspi::PhoneGetHookSwitch>(hPhone, "TSPI_phoneGetHookSwitch", lpdwHookSwitchDevs);
}

// The class tapi/phone is answered from the id the phone was opened with, without the provider.
// Other classes go to the provider, and one without the export gives the device class error.
int32_t phoneGetID(HPHONE hPhone, VARSTRING* lpDeviceID, const char* lpszDeviceClass) {
  if (!lpszDeviceClass) return PHONEERR_INVALDEVICECLASS;
  Target t;
  if (int32_t result = PhoneTarget(hPhone, t)) return result;
  if (platform::NamesEqual(lpszDeviceClass, "tapi/phone")) {
    uint32_t id = t.deviceId;
    return FillVarString(lpDeviceID, STRINGFORMAT_BINARY, &id, sizeof id, PHONEERR_STRUCTURETOOSMALL);
  }
  auto fn = t.provider->Fn<tspi::PhoneGetID>("TSPI_phoneGetID");
  if (!fn) return PHONEERR_INVALDEVICECLASS;
  Wide deviceClass(lpszDeviceClass);
  return FetchVarString(lpDeviceID, PHONEERR_STRUCTURETOOSMALL, [&](void* r) {
    return fn(t.driverHandle, static_cast<VARSTRING*>(r), deviceClass.Ptr());
  });
}

// A returned value here concerns only the issuing of the request; the outcome is told to the app
// by PHONE_REPLY. The mode and volume are not range checked before they go to the provider.
int32_t phoneSetRing(HPHONE hPhone, uint32_t dwRingMode, uint32_t dwVolume) {
  return PhoneRequest<tspi::PhoneSetRing>(hPhone, "TSPI_phoneSetRing", dwRingMode, dwVolume);
}

int32_t phoneSetVolume(HPHONE hPhone, uint32_t dwHookSwitchDev, uint32_t dwVolume) {
  return PhoneRequest<tspi::PhoneSetVolume>(hPhone, "TSPI_phoneSetVolume", dwHookSwitchDev, dwVolume);
}

int32_t phoneSetHookSwitch(HPHONE hPhone, uint32_t dwHookSwitchDevs, uint32_t dwHookSwitchMode) {
  return PhoneRequest<tspi::PhoneSetHookSwitch>(hPhone, "TSPI_phoneSetHookSwitch", dwHookSwitchDevs,
                                                dwHookSwitchMode);
}

}  // extern "C"
