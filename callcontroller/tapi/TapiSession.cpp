/*
 * Starts phone and line telephony, builds one device object per device id, and turns telephony
 * callbacks into events for the owner. The callbacks are static, so they reach the session through
 * one file-wide pointer. A call state message is handled under the call mutex: the call is traced
 * to its line, a waiting number may be dialled, the event is raised, and a finished call is
 * released. Failed requests are traced to their device by the id in m_dwReply. Initialize comes
 * before opening devices, and ShutDown closes them before it gives up the application handles.
 */
#include "callcontroller/tapi/TapiSession.h"

#include <cstring>

#include "callcontroller/app/Trace.h"
#include "callcontroller/tapi/TapiBuffer.h"
#include "platform/base/base.h"

namespace {
// The session constructed last; null makes both callbacks drop their messages.
TTapiSession* live = nullptr;
}

TTapiSession::TTapiSession() { live = this; }

TTapiSession::~TTapiSession() {
  // Cleared first, so a later callback does not reach lists being emptied, and only if it is still
  // this object, so that destroying an older session does not cut off a newer one.
  if (live == this) live = nullptr;
  PhoneDevices.Clear();
  LineDevices.Clear();
}

TTapiSession* TTapiSession::Current() { return live; }

// The phone half and the line half each run only while their application handle is 0. If the lines
// fail after the phones succeeded, a second call therefore keeps the phones and tries just the
// lines.
bool TTapiSession::Initialize(uintptr_t instance) {
  m_hInstance = instance;
  if (m_bInitializing) return false;
  m_bInitializing = 1;
  if (!m_hPhoneApp) {
    if (phoneInitialize(&m_hPhoneApp, instance, &PhoneCallbackFunc, kTapiAppName, &m_dwNumPhoneDevs) != 0) {
      m_bInitializing = 0;
      return false;
    }
    for (uint32_t id = 0; id < m_dwNumPhoneDevs; ++id) {
      auto phone = std::make_unique<TTapiPhoneDevice>(this);
      phone->m_hPhoneApp = m_hPhoneApp;
      phone->m_dwDeviceID = id;
      // The count before Add is the position the device is about to take. Ids are added in order
      // to an empty list, so with three phones both id and index run 0, 1, 2; other methods here
      // rely on the two being equal.
      phone->m_dwIndex = static_cast<uint32_t>(PhoneDevices.Count());
      PhoneDevices.Add(std::move(phone));
    }
  }
  if (!m_hLineApp) {
    if (lineInitialize(&m_hLineApp, instance, &LineCallbackFunc, kTapiAppName, &m_dwNumLineDevs) != 0) {
      m_bInitializing = 0;
      return false;
    }
    for (uint32_t id = 0; id < m_dwNumLineDevs; ++id) {
      auto line = std::make_unique<TTapiLineDevice>(this);
      line->Dump();
      line->m_hLineApp = m_hLineApp;
      line->m_dwDeviceID = id;
      line->m_dwIndex = static_cast<uint32_t>(LineDevices.Count());
      line->Dump();
      LineDevices.Add(std::move(line));
    }
  }
  // Asks for make-call requests from other programs. The instance number given here comes back
  // with LINE_REQUEST, where LineCallback checks it.
  lineRegisterRequestRecipient(m_hLineApp, kRequestRegistrationInstance, LINEREQUESTMODE_MAKECALL, 1);
  m_bInitializing = 0;
  return true;
}

bool TTapiSession::ShutDown() {
  // Without an instance, or while a shutdown is already running, there is nothing to do and the
  // answer is still true.
  if (!m_hInstance || m_bShuttingDown) return true;
  m_bShuttingDown = 1;
  if (m_hPhoneApp) {
    // Devices are closed while the application handle is still valid; clearing the list then
    // destroys them, so device pointers handed out earlier are dead.
    CloseAllPhoneDevices();
    phoneShutdown(m_hPhoneApp);
    m_hPhoneApp = 0;
    PhoneDevices.Clear();
    m_dwNumPhoneDevs = 0;
  }
  if (m_hLineApp) {
    CloseAllLineDevices();
    lineShutdown(m_hLineApp);
    m_hLineApp = 0;
    PhoneDevices.Clear();
    LineDevices.Clear();
    m_dwNumLineDevs = 0;
  }
  m_hInstance = 0;
  m_bInitializing = m_bShuttingDown = 0;
  return true;
}

TTapiLineDevice* TTapiSession::GetLineDevice(uint32_t deviceId) const {
  // An id is valid only while the application handle exists and below the count reported at
  // initialisation; otherwise the caller gets null.
  if (!m_hLineApp || deviceId >= m_dwNumLineDevs) return nullptr;
  return LineDevices.ByDeviceId(deviceId);
}

TTapiPhoneDevice* TTapiSession::GetPhoneDevice(uint32_t deviceId) const {
  if (!m_hPhoneApp || deviceId >= m_dwNumPhoneDevs) return nullptr;
  return PhoneDevices.ByDeviceId(deviceId);
}

bool TTapiSession::OpenLineDevice(uint32_t deviceId, uint32_t privileges, uint32_t mediaModes) {
  TTapiLineDevice* line = GetLineDevice(deviceId);
  return line && line->Open(m_hLineApp, deviceId, privileges, mediaModes);
}

// Results of the single opens are ignored, so one line that fails does not keep the rest closed.
void TTapiSession::OpenAllLineDevices() {
  for (int i = 0; i < LineDevices.Count(); ++i)
    if (TTapiLineDevice* line = LineDevices.At(i)) line->Open(m_hLineApp, line->m_dwDeviceID, 4, 4);
}

// An unknown id becomes a null line, which the overload below answers with false.
bool TTapiSession::CloseLineDevice(uint32_t deviceId) { return CloseLineDevice(GetLineDevice(deviceId)); }
bool TTapiSession::CloseLineDevice(TTapiLineDevice* line) { return line && line->Close(); }

void TTapiSession::CloseAllLineDevices() {
  for (int i = 0; i < LineDevices.Count(); ++i)
    if (TTapiLineDevice* line = LineDevices.At(i)) line->Close();
}

bool TTapiSession::OpenPhoneDevice(uint32_t deviceId, uint32_t privilege) {
  TTapiPhoneDevice* phone = GetPhoneDevice(deviceId);
  return phone && phone->Open(m_hPhoneApp, deviceId, privilege);
}

void TTapiSession::OpenAllPhoneDevices() {
  for (int i = 0; i < PhoneDevices.Count(); ++i)
    if (TTapiPhoneDevice* phone = PhoneDevices.At(i))
      phone->Open(m_hPhoneApp, phone->m_dwDeviceID, PHONEPRIVILEGE_OWNER);
}

bool TTapiSession::ClosePhoneDevice(uint32_t deviceId) { return ClosePhoneDevice(GetPhoneDevice(deviceId)); }
bool TTapiSession::ClosePhoneDevice(TTapiPhoneDevice* phone) { return phone && phone->Close(); }

void TTapiSession::CloseAllPhoneDevices() {
  for (int i = 0; i < PhoneDevices.Count(); ++i)
    if (TTapiPhoneDevice* phone = PhoneDevices.At(i)) phone->Close();
}

// Asks TAPI which line handle the call belongs to and looks for the device holding that handle.
// Returns -1 when the information cannot be read, no device matches or the matching line is not
// open.
int TTapiSession::GetLineIndexByCall(HCALL call) {
  void* buffer = CheckAndReAllocBuffer(nullptr, kCallInfoSize);
  if (!buffer) return -1;
  auto* info = static_cast<LINECALLINFO*>(buffer);
  // A call whose information cannot be read belongs to no line.
  int32_t result = lineGetCallInfo(call, info);
  // The handle is copied out because the buffer is freed before the search.
  HLINE owner = result == 0 ? info->hLine : 0;
  FreeTapiBuffer(buffer);
  if (!owner) return -1;
  TTapiLineDevice* line = LineDevices.Find([owner](const TTapiLineDevice& d) { return d.m_hLine == owner; });
  return line && line->m_bOpened ? static_cast<int>(line->m_dwIndex) : -1;
}

int TTapiSession::GetLineIndexByReply(int32_t reply) const {
  // A device remembers one m_dwReply, so a request is no longer found here once a later one on the
  // same line has overwritten it.
  TTapiLineDevice* line = LineDevices.ByReply(reply);
  return line ? static_cast<int>(line->m_dwIndex) : -1;
}

int TTapiSession::GetPhoneIndexByReply(int32_t reply) const {
  TTapiPhoneDevice* phone = PhoneDevices.ByReply(reply);
  return phone ? static_cast<int>(phone->m_dwIndex) : -1;
}

// Asks TAPI for the phone's id in binary form and uses it as the list position, which works
// because phones are added in id order.
int TTapiSession::GetPhoneIndexByHandle(HPHONE phone) {
  void* buffer = CheckAndReAllocBuffer(nullptr, kPhoneIdStringSize);
  if (!buffer) return -1;
  auto* id = static_cast<VARSTRING*>(buffer);
  id->dwStringFormat = STRINGFORMAT_BINARY;
  id->dwStringSize = kPhoneIdStringRoom;
  id->dwStringOffset = sizeof(VARSTRING);
  int index = -1;
  // The offset is checked before reading: two bytes must fit in the 152-byte block, so 150 is the
  // last offset accepted.
  if (phoneGetID(phone, id, "tapi/phone") == 0 && id->dwStringOffset >= sizeof(VARSTRING) &&
      id->dwStringOffset + sizeof(uint16_t) <= kPhoneIdStringSize) {
    uint16_t value;
    // memcpy is used because the offset need not be aligned for a 16-bit read.
    std::memcpy(&value, static_cast<uint8_t*>(buffer) + id->dwStringOffset, sizeof value);
    index = value;
  }
  FreeTapiBuffer(buffer);
  return index;
}

void TTapiSession::UpdateMakeCallReply(TTapiLineDevice* line, uint32_t a, uint32_t b, uint32_t c) {
  if (line && OnMakeCall) OnMakeCall(line, a, b, c);
}

// Static because TAPI takes a plain function pointer; the message goes on to the live session, or
// is dropped when there is none.
void TTapiSession::LineCallbackFunc(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t p1,
                                    uintptr_t p2, uintptr_t p3) {
  platform::DebugOutput("<LineCallbackFunc>");
  if (live) live->LineCallback(device, message, instance, p1, p2, p3);
}

void TTapiSession::PhoneCallbackFunc(uint32_t device, uint32_t message, uintptr_t, uintptr_t p1, uintptr_t p2,
                                     uintptr_t p3) {
  platform::DebugOutput("<PhoneCallbackFunc>");
  if (live) live->PhoneCallback(device, message, p1, p2, p3);
}

void TTapiSession::LineCallback(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t p2,
                                uintptr_t p3) {
  switch (message) {
    case LINE_CALLSTATE:
      CallStateChanged(device, static_cast<uint32_t>(p1), static_cast<uint32_t>(p2), static_cast<uint32_t>(p3));
      return;
    case LINE_REPLY: {
      auto requestId = static_cast<int32_t>(p1);
      auto result = static_cast<int32_t>(p2);
      // A non-directed park's result string waits for its own reply, whatever the line asked since.
      for (int i = 0; i < LineDevices.Count(); ++i)
        if (TTapiLineDevice* d = LineDevices.At(i)) d->ReplyArrived(static_cast<uint32_t>(requestId), result);
      // Success needs nothing more, but this return must stay after the loop above, since a
      // successful park also has a result string to collect.
      if (result == 0) return;
      int index = GetLineIndexByReply(requestId);
      // The index is used as a device id here, which holds because Initialize gives both the same
      // number.
      TTapiLineDevice* failed = index < 0 ? nullptr : GetLineDevice(static_cast<uint32_t>(index));
      if (failed && OnLineError) OnLineError(failed, device, result, p3);
      return;
    }
    case LINE_REQUEST:
      // Requests that carry another registration's instance number are not ours and are ignored.
      if (instance != kRequestRegistrationInstance) return;
      if (p1 == LINEREQUESTMODE_MAKECALL || p1 == LINEREQUESTMODE_MEDIACALL) {
        LINEREQMAKECALL request{};
        lineGetRequest(m_hLineApp, static_cast<uint32_t>(p1), &request);
        if (OnRequest) OnRequest(&request, static_cast<uint32_t>(p1), p2, p3);
      }
      return;
    default:
      if (OnLineDeviceMsg) OnLineDeviceMsg(device, message, p1, p2, p3);
  }
}

void TTapiSession::CallStateChanged(HCALL call, uint32_t state, uint32_t mode, uint32_t privilege) {
  platform::NamedMutexLock guard(CallMutex, CallMutexWaitMs);
  // If the mutex is not obtained within CallMutexWaitMs, the whole message is dropped: no state is
  // stored and no event is raised.
  if (guard.result() != platform::WaitResult::Obtained) return;
  int index = GetLineIndexByCall(call);
  TTapiLineDevice* line = index < 0 || static_cast<uint32_t>(index) >= m_dwNumLineDevs ? nullptr
                                                                                      : LineDevices.At(index);
  if (!line) return;
  // Stored before the event, so a handler asking the line for its state already sees the new one.
  line->SetCallState(state);
  if (state == LINECALLSTATE_DIALTONE) {
    // A number is waiting for the consultation call, and dial tone is the moment to send it. The
    // mark is cleared so that the next dial tone does not dial again, and m_dwReply lets a failed
    // dial be traced to this line.
    if (line->PendingXsferDialing) {
      line->m_dwReply = lineDial(line->m_hCallConsult, line->PendingNumber, 0);
      line->PendingXsferDialing = 0;
    }
    if (line->PendingConferDialing) {
      line->m_dwReply = lineDial(line->m_hCallConsult, line->PendingNumber, 0);
      line->PendingConferDialing = 0;
    }
  } else if (state == LINECALLSTATE_IDLE) {
    // Once a call goes idle a waiting number is dropped, so that it is not dialled on some later
    // dial tone.
    line->PendingXsferDialing = line->PendingConferDialing = 0;
  }
  // Raised before the hang-up and release below, so the handler can still use the call handle; it
  // runs with the call mutex held.
  if (OnCallState) OnCallState(line, call, state, mode, privilege);
  if (state == LINECALLSTATE_DISCONNECTED) line->HangupCall(call);
  // Releases the call handle, so nobody may keep using it after an idle or disconnected event.
  if (state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED) lineDeallocateCall(call);
}

void TTapiSession::PhoneCallback(uint32_t device, uint32_t message, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  if (message == PHONE_REPLY) {
    TTapiPhoneDevice* phone = PhoneDevices.ByReply(static_cast<int32_t>(p1));
    // Only a non-zero result that matches a phone's last request is reported; successful replies
    // end here silently.
    if (p2 != 0 && phone && OnPhoneError) OnPhoneError(phone, device, static_cast<int32_t>(p2), p3);
    return;
  }
  if (message != PHONE_STATE) return;
  platform::NamedMutexLock guard(CallMutex, CallMutexWaitMs);
  if (guard.result() != platform::WaitResult::Obtained) return;
  platform::DebugOutput("<Phone state change 1>");
  int id = GetPhoneIndexByHandle(device);
  // The id is used as a position in the list, so it must lie below the phone count; -1 means the
  // handle could not be resolved.
  if (id < 0 || static_cast<uint32_t>(id) >= m_dwNumPhoneDevs) return;
  TTapiPhoneDevice* phone = PhoneDevices.At(id);
  platform::DebugOutput("<Phone state change 2>");
  if (!phone) return;
  if (OnPhoneState) OnPhoneState(phone, device, p1, p2, p3);
  platform::DebugOutput("<Phone state change 3>");
}
