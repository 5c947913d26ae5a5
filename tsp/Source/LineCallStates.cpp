// What the call-control server says about calls, turned into TAPI call events: the call-state dispatcher and
// its handlers, the protocol call-state cache, the call parties and the changes display prompts make.
#include <cstring>

#include "phoneproto/LankoMessageIds.h"
#include "platform/base/base.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/NameTables.h"
#include "tsp/Source/TspTrace.h"

namespace {

// Protocol states as the server numbers them, distinct from the LINECALLSTATE values told to TAPI.
// fire_CallState tests kTsCallWaiting to kTsProceed as a range, so 9 to 12 must stay together.
enum LankoCallState : int {
  kTsOffHook = 1,
  kTsOnHook = 2,
  kTsRingOut = 3,
  kTsRingIn = 4,
  kTsConnected = 5,
  kTsBusy = 6,
  kTsCongestion = 7,
  kTsHold = 8,
  kTsCallWaiting = 9,
  kTsCallTransfer = 10,
  kTsCallPark = 11,
  kTsProceed = 12,
  kTsCallRemoteMultiline = 13,
  kTsInvalidNumber = 14,
};

// Call references the server uses for no call: 0 and the twenty highest values.
bool IsCacheableReference(int callRef) { return callRef != 0 && static_cast<uint32_t>(callRef) < 0xFFFFFFECu; }

// The prompts that move transfers and conferences on.
constexpr int kPromptTransfer = 104;
constexpr int kPromptConnected = 124;
constexpr int kPromptConference = 152;
constexpr int kPromptUnknownNumber = 156;

constexpr uint32_t kCallInfoMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;

}  // namespace

// ---- shared steps of the handlers ---------------------------------------------------------------------------

TCallInfo* TLineDevice::FindRecord(int callRef) { return m_pCallInfoList->FindByCallId(callRef, -1); }

// Accepts null so that a lookup result can be passed straight in. The state is stored before the
// notification, and a state equal to the old one is reported again; callers that want changes only
// must compare first.
void TLineDevice::ReportState(TCallInfo* call, uint32_t state, int line) {
  if (!call) return;
  call->m_dwCallState = state;
  NotifyCallStateChange(call, state, 0, __FILE__, line);
}

// Sends nothing while the line is not open or has no event callback. The states value is a mask of
// LINECALLINFOSTATE bits, or 0 when no particular field is named.
void TLineDevice::SendCallInfo(TCallInfo* call, uint32_t states, uint32_t p2) {
  if (call && m_htLine && m_lpfnEventProc)
    m_lpfnEventProc(m_htLine, call->m_htCall, LINE_CALLINFO, states, p2, kCallInfoMediaMode);
}

// Handlers call this after their last change, because the busy or idle state is worked out again
// from the calls as they then stand.
void TLineDevice::Finish() {
  m_pCallInfoList->Dump();
  UpdateBusyIdleState();
}

// The record is filled on the stack, including its TAPI handle, and then copied into the list. The
// pointer returned is the list's record, which is the older one if insert finds a handle already
// present.
TCallInfo* TLineDevice::CreateCall(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState,
                                   const char* tag) {
  TCallInfo record;
  CreateNewHTAPI(lineInfo, lineInstance, callRef, lankoState, &record);
  return m_pCallInfoList->insert(record, __FILE__, __LINE__, tag);
}

TCallInfo* TLineDevice::CreateAndAnnounce(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState,
                                          const char* tag, uint32_t tapiState) {
  TCallInfo* call = CreateCall(lineInfo, lineInstance, callRef, lankoState, tag);
  // A state without initial values of its own (congestion) leaves the record's state as it was made.
  if (lankoState != kTsCongestion) call->m_dwCallState = tapiState;
  // Congestion has no row in CreateNewHTAPI's table, so its record still holds
  // LINECALLSTATE_UNKNOWN here while TAPI is told LINECALLSTATE_BUSY, the value OnCallStateBusy
  // passes in.
  NotifyCallStateChange(call, tapiState, 0, __FILE__, __LINE__);
  SendCallInfo(call, 0, 0);
  return call;
}

// Creates the driver handle, announces it to TAPI to get the matching htCall, and then fills the
// record from the line and from the protocol state. It does not touch the call list; CreateCall
// does that.
void TLineDevice::CreateNewHTAPI(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState,
                                 TCallInfo* record) {
  const HDRVCALL hdCall = TspNewCallHandle();
  HTAPICALL htCall = 0;
  // The handle has to exist before this call, which passes it on; htCall starts at 0 and remains
  // so if no TAPI handle is written.
  NotifyHTAPINewCall(hdCall, &htCall);
  *record = TCallInfo(htCall, hdCall, callRef);
  if (lineInfo) {
    record->m_addressId = static_cast<int32_t>(lineInfo->addressId);
    CopyFieldText(record->m_szLineName, lineInfo->dirNumber.c_str());
    // Counts the call on its line; OnCallStateOnHook takes it off again, and OnCallStateRingIn
    // compares the count with maxCalls.
    ++lineInfo->numCalls;
  }
  record->m_lineInst = lineInstance;
  record->m_lankoState = lankoState;
  struct Initial {
    int state;
    uint32_t callState, origin, reason, callType;
  };
  // A marker for "leave the reason as it is", needed because 0 would be stored like any other
  // reason.
  static constexpr uint32_t kKeep = 0xFFFFFFFF;
  static constexpr Initial kInitial[] = {
      {kTsOffHook, LINECALLSTATE_DIALTONE, LINECALLORIGIN_OUTBOUND, kKeep, 0},
      {kTsRingOut, LINECALLSTATE_RINGBACK, LINECALLORIGIN_OUTBOUND, kKeep, 0},
      {kTsRingIn, LINECALLSTATE_OFFERING, LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT, 0},
      {kTsConnected, LINECALLSTATE_CONNECTED, LINECALLORIGIN_UNKNOWN, kKeep, 0},
      {kTsBusy, LINECALLSTATE_BUSY, LINECALLORIGIN_OUTBOUND, kKeep, 0},
      {kTsHold, LINECALLSTATE_ONHOLD, LINECALLORIGIN_UNKNOWN, kKeep, 0},
      {kTsCallRemoteMultiline, LINECALLSTATE_BUSY, LINECALLORIGIN_UNKNOWN, LINECALLREASON_DIRECT, 1},
  };
  const Initial* initial = nullptr;
  for (const Initial& i : kInitial)
    if (i.state == lankoState) initial = &i;
  // A state without a row keeps the values from Reset: unknown state, unknown origin, reason 0 and
  // call type 0.
  if (!initial) {
    TSP_TRACE(TRACE_DEVICE, "CreateNewHTAPI *** Error don't initialize callState = %d (%s) ???", lankoState,
              GetLankoCallStateName(lankoState));
  } else {
    record->m_dwCallState = initial->callState;
    record->m_dwOrigin = initial->origin;
    if (initial->reason != kKeep) record->m_dwReason = initial->reason;
    // Only the remote-multiline row sets 1, which hides the record from FindLocalByState.
    record->m_dwCallType = initial->callType;
  }
  if (lineInfo)
    TSP_TRACE(TRACE_DEVICE, "TspController> NewHTAPI hdCall = %d, addressID=%d, callId=%d, lineInst=%d, callState=%s, "
              "lankoCallState=%s, #callsPerLine=%u", record->m_hdCall, record->m_addressId, callRef, lineInstance,
              LineCallStateName(record->m_dwCallState), GetLankoCallStateName(lankoState), lineInfo->numCalls);
}

// Keeps the latest protocol state for each call reference, whether or not a call record exists: on
// hook removes an entry, other states add or refresh it.
void TLineDevice::CatchLankoCallState(int lineInstance, int callRef, int lankoState) {
  // References from -1 to -20 become 0xFFFFFFFF down to 0xFFFFFFEC as unsigned and are refused
  // together with 0; -21 would be kept.
  if (!IsCacheableReference(callRef)) return;
  const char* tag;
  auto entry = m_callStateCache.find(callRef);
  // A running number that serves as the entry's age: the lower it is, the longer the reference has
  // gone without a report.
  const uint64_t reported = ++m_callStateReports;
  if (entry == m_callStateCache.end()) {
    // An unknown reference that goes on hook has nothing to remove and must not be added.
    if (lankoState == kTsOnHook) return;
    // Room is made before the new entry goes in, so the newcomer cannot be the one dropped. If
    // every entry still has a call record nothing is evicted and the cache grows past its limit.
    if (m_callStateCache.size() >= kCallStateCacheLimit) EvictStaleCallState();
    m_callStateCache[callRef] = {lineInstance, callRef, lankoState, reported};
    tag = "Add";
  } else if (lankoState == kTsOnHook) {
    m_callStateCache.erase(entry);
    tag = "Remove";
  } else {
    // Refreshing the number as well as the state makes the entry the youngest, so active
    // references are evicted last.
    entry->second = {lineInstance, callRef, lankoState, reported};
    tag = "Update";
  }
  TSP_TRACE(TRACE_DEVICE, "CatchLankoCallState> %s : Line=%d,CallRef=%d,State=%s, #cache=%zu", tag, lineInstance,
            callRef, GetLankoCallStateName(lankoState), m_callStateCache.size());
}

// Drops the entry with the lowest report number among those without a call record. With numbers 5,
// 7 and 9, where 5 still has a record, the entry with 7 goes.
void TLineDevice::EvictStaleCallState() {
  // A reference with a call record stays: the record's call is still followed and its state still read.
  auto stalest = m_callStateCache.end();
  for (auto entry = m_callStateCache.begin(); entry != m_callStateCache.end(); ++entry) {
    // The age is compared first, so the search through the call list runs only for entries that
    // could become the new choice.
    if ((stalest == m_callStateCache.end() || entry->second.reported < stalest->second.reported) &&
        !FindRecord(entry->first))
      stalest = entry;
  }
  if (stalest == m_callStateCache.end()) return;
  // Traced before the erase, which invalidates the iterator.
  TSP_TRACE(TRACE_DEVICE, "CatchLankoCallState> Drop : Line=%d,CallRef=%d,State=%s", stalest->second.lineInstance,
            stalest->first, GetLankoCallStateName(stalest->second.state));
  m_callStateCache.erase(stalest);
}

// ---- the dispatcher ------------------------------------------------------------------------------------------

void TLineDevice::fire_CallState(int lineInstance, int callRef, int lankoState) {
  // A false result means the lock is not held, so this exit must not unlock. After it, each path
  // has to release the lock once.
  if (!LockForEvent()) return;
  if (!m_htLine) {
    TSP_TRACE(TRACE_DEVICE, "m_htLine==NULL");
    m_LineDeviceMutex->Unlock();
    return;
  }
  TSP_TRACE(TRACE_DEVICE, "fire_CallState :Line=%d,CallRef=%d,State=%s", lineInstance, callRef,
            GetLankoCallStateName(lankoState));
  // Done before the line is looked up, so the state is cached even for an instance missing from
  // the line table or a shared line that is disabled.
  CatchLankoCallState(lineInstance, callRef, lankoState);
  if (IsMonitorLine(lineInstance)) {
    SpecialLine* monitor = GetMonitorLineInfo(lineInstance);
    if (monitor && !monitor->configured) TSP_TRACE(TRACE_DEVICE, "IsMonitorLine(lpLineInst) >> !pLineInfo->m_bEnabled");
  }
  // Monitor and park lines are told of the hang-up here, independently of whether the line table
  // knows the instance.
  if (lankoState == kTsOnHook) {
    if (NotifyMonitorLine(lineInstance, false)) TSP_TRACE(TRACE_DEVICE, "SetDataForMonitorLine");
    if (NotifyParkLine(lineInstance, false)) TSP_TRACE(TRACE_DEVICE, "SetDataForParkLine");
  }
  LankoLineInfo* lineInfo = FindLineByInstance(lineInstance);
  if (!lineInfo) {
    // An unknown line, or a shared one that is not enabled, gets no record and no TAPI event.
    TSP_TRACE(TRACE_DEVICE, "pLineInfo == NULL");
  } else if (lineInfo->m_bShared && !lineInfo->m_bEnabled) {
    TSP_TRACE(TRACE_DEVICE, "pLineInfo->m_bShared  && !pLineInfo->m_bEnabled");
  } else {
    using Handler = void (TLineDevice::*)(LankoLineInfo*, int, int, int);
    // Congestion shares the busy handler. States without a row are dealt with in the branches
    // further down.
    static constexpr struct {
      int state;
      Handler handler;
    } kHandlers[] = {
        {kTsOffHook, &TLineDevice::OnCallStateOffHook},   {kTsOnHook, &TLineDevice::OnCallStateOnHook},
        {kTsRingOut, &TLineDevice::OnCallStateRingOut},   {kTsRingIn, &TLineDevice::OnCallStateRingIn},
        {kTsConnected, &TLineDevice::OnCallStateConnected}, {kTsBusy, &TLineDevice::OnCallStateBusy},
        {kTsCongestion, &TLineDevice::OnCallStateBusy},   {kTsHold, &TLineDevice::OnCallStateHold},
    };
    Handler handler = nullptr;
    for (const auto& h : kHandlers)
      if (h.state == lankoState) handler = h.handler;
    if (handler) {
      (this->*handler)(lineInfo, lineInstance, callRef, lankoState);
      // An off-hook settles the pending request. Clearing it here, after the handler, covers all
      // of the handler's early returns.
      if (lankoState == kTsOffHook) {
        m_pendingRequestCode = kRequestNone;
        m_bWatchdogArmed = false;
      }
    } else if (lankoState == kTsCallRemoteMultiline) {
      TSP_TRACE(TRACE_DEVICE, "SIGNAL: [TLineDevice::fire_CallState]: case TsCallRemoteMultiline");
      // The only state whose handling gives up the line lock midway, so nothing read before this
      // call may be relied on after it.
      if (!WaitForCloseSignal()) return;  // the line is releasing its client: the lock was not taken back
      TSP_TRACE(TRACE_DEVICE, "WAIT: [TLineDevice::fire_CallState]: case TsCallRemoteMultiline");
      // The line table may have changed while the lock was let go.
      lineInfo = FindLineByInstance(lineInstance);
      // The line can have left the table during the wait; its state is then dropped with a trace.
      if (lineInfo) {
        OnCallStateRemoteMultiline(lineInfo, lineInstance, callRef, lankoState);
      } else {
        TSP_TRACE(TRACE_DEVICE, "OnCallStateRemoteMultiline: pLineInfo == NULL");
      }
    } else {
      // Waiting, transfer, park, proceed and an invalid number only change the record's protocol state.
      const bool recordOnly = (lankoState >= kTsCallWaiting && lankoState <= kTsProceed) || lankoState == kTsInvalidNumber;
      // Values from 9 to 12 and 14 update an existing record without telling TAPI. Any other value
      // that gets here looks up nothing and only causes the dump.
      if (TCallInfo* call = recordOnly ? FindRecord(callRef) : nullptr) call->m_lankoState = lankoState;
      m_pCallInfoList->Dump();
    }
  }
  m_LineDeviceMutex->Unlock();
}

// Lets TAPI close the call the phone gave up: the line lock is let go for at most a second. It is taken back
// with the event's tries; once the line releases its client the lock is not taken again (m_bClosing set).
bool TLineDevice::WaitForCloseSignal() {
  // Releases one level of a re-entrant mutex. The caller must hold it exactly once, or other
  // threads stay locked out for the whole wait.
  m_LineDeviceMutex->Unlock();
  const uint32_t start = platform::TickCount();
  while (!m_bCloseSignal.load() && platform::TickCount() - start < kRemoteMultilineWaitMs && !m_bClosing.load())
    platform::SleepMs(kRemoteMultilinePollMs);
  // Reset after each wait, so that one signal does not also cut the next wait short.
  m_bCloseSignal = false;
  // True means the lock is held again and the caller must release it; on false the caller returns
  // without unlocking.
  if (LockForEvent()) return true;
  TSP_TRACE(TRACE_DEVICE, "fire_CallState: line closing, remote-multiline state dropped");
  return false;
}

// ---- handlers ------------------------------------------------------------------------------------------------

#define HANDLER_ENTRY(name)                                                                                   \
  TSP_TRACE(TRACE_DEVICE, name ":LineInstance=%d,CallReference=%d,Initialized=%d", lineInstance, callRef, \
            m_bInitialized ? 1 : 0)

// Turns a call that was started without a reference into one tied to a line and to the server's
// reference. All fields are set before the dial tone is reported, so the record is complete when
// TAPI hears of it.
void TLineDevice::AttachPendingCall(TCallInfo* call, LankoLineInfo* lineInfo, int lineInstance, int callRef,
                                    int lankoState) {
  CopyFieldText(call->m_szLineAddress, lineInfo->dirNumber.c_str());
  call->m_addressId = static_cast<int32_t>(lineInfo->addressId);
  ++lineInfo->numCalls;
  call->m_lineInst = lineInstance;
  call->m_dwCallType = 0;
  call->m_dwOrigin = LINECALLORIGIN_OUTBOUND;
  call->m_lankoState = lankoState;
  // Restores the rule that a call without another parent is its own parent, while a link to a real
  // parent is kept.
  if (call->m_hdParentCall == 0) call->m_hdParentCall = call->m_hdCall;
  // Comes after the line and address are set because its trace prints both.
  call->AssociateCallId(callRef);
  ReportState(call, LINECALLSTATE_DIALTONE, __LINE__);
}

// A known reference changes nothing. Otherwise a record still waiting for a reference takes this
// one, and only if that fails may a new call be created.
void TLineDevice::OnCallStateOffHook(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState) {
  HANDLER_ENTRY("OnCallStateOffHook");
  if (FindRecord(callRef)) {
    Finish();
    return;
  }
  // Looks for the oldest record without a reference, the mark of a call begun before the server
  // had answered.
  if (TCallInfo* pending = FindRecord(-1)) {
    pending->m_remoteMultiline = 0;
    TSP_TRACE(TRACE_DEVICE, "TsOffHook : CallId = -1 found  %s", pending->m_szDestAddress);
    const bool dialtone = pending->m_dwCallState == LINECALLSTATE_DIALTONE;
    // A waiting call already in dial tone is taken at once. One in another state must give way if
    // some local call has dial tone or ringback, since the off-hook may then belong to that call.
    if (!dialtone && m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALTONE | LINECALLSTATE_RINGBACK, -1)) {
      // Falls through to the creation check below; pending is not used again from here on.
      DropUnnumberedCalls(__FILE__, __LINE__, "OnCallStateOffHook");
    } else {
      if (!dialtone) TSP_TRACE(TRACE_DEVICE, "TsOffHook : Processing CallId = -1");
      AttachPendingCall(pending, lineInfo, lineInstance, callRef, lankoState);
      if (pending->m_szDigits[0]) {
        static constexpr struct {
          uint32_t type;
          int key;
        } kDigitKeys[] = {{kDigitsPickup, kSoftKeyPickUp}, {kDigitsGroupPickup, kSoftKeyGPickUp},
                          {kDigitsForward, kSoftKeyCFwdAll}};
        // Pickup, group pickup and forward each need their soft key pressed on the new call. Park
        // and transfer digits have no row, so no key is sent for them.
        for (const auto& k : kDigitKeys)
          if (k.type == pending->m_digitsType) SendSoftKey(lineInstance, callRef, k.key, __FILE__, __LINE__);
        // Digits that begin with '?' are cleared once the key has been sent; others stay in the
        // record.
        if (pending->m_szDigits[0] == '?') pending->ClearDigits();
      }
      Finish();
      return;
    }
  }
  TSP_TRACE(TRACE_DEVICE, "TsOffHook : CallId = -1 not exist");
  // The mask is wider than the one above: a local call in the unknown state also blocks a new
  // record, so one off-hook does not leave two calls competing for the next reference.
  if (!m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALTONE | LINECALLSTATE_RINGBACK | LINECALLSTATE_UNKNOWN,
                                         -1)) {
    CreateAndAnnounce(lineInfo, lineInstance, callRef, lankoState, "OnCallStateOffHook", LINECALLSTATE_DIALTONE);
  }
  Finish();
}

// Reports the call idle, then unwinds what its catalog tied it to: a conference, a parent or a
// consultation call. The call's own record stays in the list, marked as ended.
void TLineDevice::OnCallStateOnHook(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState) {
  HANDLER_ENTRY("OnCallStateOnHook");
  TCallInfo* call = FindRecord(callRef);
  if (!call) {
    TSP_TRACE(TRACE_DEVICE, ">>>>>>>>>>>>>>>>>>");
    TSP_TRACE(TRACE_DEVICE, "OnCallStateOnHook: *** CALL NOT FOUND");
    m_pCallInfoList->Dump();
    TSP_TRACE(TRACE_DEVICE, ">>>>>>>>>>>>>>>>>>");
    return;
  }
  // Set before the idle report, so the record already counts as ended when the notification goes
  // out.
  call->m_bEnded = true;
  // A pickup that waited for the time and date has ended with its call.
  if (m_pGroupPickupCallInfo != 0 && m_pGroupPickupCallInfo == callRef) m_pGroupPickupCallInfo = 0;
  ReportState(call, LINECALLSTATE_IDLE, __LINE__);
  TSP_TRACE(TRACE_DEVICE, "OnCallStateOnHook: *** CALL FOUND");
  // Ends a conference record by cutting its links, marking it ended and reporting it idle. A
  // handle of 0, or one no longer in the list, is passed over.
  auto endConference = [&](HDRVCALL hdConf) {
    if (TCallInfo* conf = hdConf ? m_pCallInfoList->FindByHdCall(hdConf) : nullptr) {
      conf->m_hdParentCall = conf->m_hdConsultCall = conf->m_hdConfCall = 0;
      conf->m_bEnded = true;
      ReportState(conf, LINECALLSTATE_IDLE, __LINE__);
    }
  };
  const uint32_t catalog = call->m_callCatalog;
  // Nothing is unwound in this case: the conference and its other members keep their state. The
  // empty branch also keeps the call out of the final else.
  if (catalog == kCatalog1stPartyConf && call->m_hdConfCall) {
  } else if (catalog == kCatalogConsultConf2) {
    endConference(call->m_hdConfCall);
  } else if (catalog == kCatalogConsultConf) {
    TSP_TRACE(TRACE_DEVICE, "Try remove Conf session");
    endConference(call->m_hdConfCall);
    if (TCallInfo* parent = call->m_hdParentCall ? m_pCallInfoList->FindByHdCall(call->m_hdParentCall) : nullptr) {
      // A call can be its own parent; without this test it would reset its catalog and links as if
      // it were the surviving call.
      if (parent != call) {
        parent->m_callCatalog = kCatalogNormal;
        parent->m_hdParentCall = parent->m_hdConsultCall = parent->m_hdConfCall = 0;
        // The parent was conferenced for TAPI but on hold for the server. With the conference gone
        // it shows as on hold, and in local mode the resume key is sent to bring the user back to
        // it.
        if (parent->m_dwCallState == LINECALLSTATE_CONFERENCED && parent->m_lankoState == kTsHold) {
          parent->m_dwCallState = LINECALLSTATE_ONHOLD;
          if (TspProvider().localMode) SendSoftKey(parent->m_lineInst, parent->m_callId, kSoftKeyResume, __FILE__, __LINE__);
        }
        // Reported even when the state did not change, as the call's conference role did.
        ReportState(parent, parent->m_dwCallState, __LINE__);
      }
    }
  } else if (catalog == kCatalog1stPartyTransfer && call->m_hdConsultCall) {
    // The consultation call outlives the first party: it becomes a normal call and keeps its
    // current state, with no report.
    if (TCallInfo* consult = m_pCallInfoList->FindByHdCall(call->m_hdConsultCall)) {
      consult->m_callCatalog = kCatalogNormal;
      consult->m_hdParentCall = consult->m_hdConsultCall = 0;
    }
  } else if (catalog == kCatalogConsultTransfer && call->m_hdParentCall) {
    TCallInfo* parent = m_pCallInfoList->FindByHdCall(call->m_hdParentCall);
    if (parent && parent != call) {
      parent->m_callCatalog = kCatalogNormal;
      parent->m_hdParentCall = parent->m_hdConsultCall = parent->m_hdConfCall = 0;
      // Hold pending a transfer makes no sense once the consultation call has ended, so it turns
      // into a plain hold.
      if (parent->m_dwCallState == LINECALLSTATE_ONHOLDPENDTRANSFER) ReportState(parent, LINECALLSTATE_ONHOLD, __LINE__);
    }
  } else if (catalog == kCatalog1stPartyBlindTransfer && call->m_hdConsultCall) {
    if (TCallInfo* consult = m_pCallInfoList->FindByHdCall(call->m_hdConsultCall)) {
      consult->m_dwCallState = LINECALLSTATE_IDLE;
      consult->m_hdParentCall = consult->m_hdConsultCall = 0;
      // Destroys the record, so consult must not be used after this line. No idle report is sent
      // for it.
      m_pCallInfoList->remove(consult->m_hdCall);  // it has no TAPI call
      TSP_TRACE(TRACE_DEVICE, "OnCallStateOnHook:: **** REMOVE CALL WHEN IDLE ****");
    }
  } else {
    TSP_TRACE(TRACE_DEVICE, "OnCallStateOnHook: [ ELSE ]");
  }
  m_pCallInfoList->Dump();
  call->m_lankoState = lankoState;
  // The count is unsigned: going below 0 would give 4294967295, and OnCallStateRingIn would then
  // treat the line as full for good.
  if (lineInfo->numCalls > 0) --lineInfo->numCalls;
  UpdateBusyIdleState();
}

// A known call moves to ringback. For an unknown reference, an initialized line hands it to the
// local call in dial tone, while a line not yet initialized creates a record for it.
void TLineDevice::OnCallStateRingOut(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState) {
  HANDLER_ENTRY("OnCallStateRingOut");
  if (TCallInfo* call = FindRecord(callRef)) {
    call->m_remoteMultiline = 0;
    call->m_dwOrigin = LINECALLORIGIN_OUTBOUND;
    ReportState(call, LINECALLSTATE_RINGBACK, __LINE__);
    // For a call tied to a blind transfer, ringback is the cue to hang up: in local mode the
    // on-hook message goes out as soon as the target rings.
    if (call->m_callCatalog == kCatalogAssociateWithBlindTransfer && TspProvider().localMode && m_pLanko)
      m_pLanko->SendSimpleLankoMsg(LankoId::OnHookMessage);
    call->m_lankoState = lankoState;
    SendCallInfo(call, 0, 0);
  } else if (m_bInitialized) {
    // If no local call has dial tone, the report is not turned into a record.
    if (TCallInfo* local = m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALTONE, -1)) {
      local->m_remoteMultiline = 0;
      local->AssociateCallId(callRef);
      CopyFieldText(local->m_szLineAddress, lineInfo->dirNumber.c_str());
      local->m_addressId = static_cast<int32_t>(lineInfo->addressId);
      // The call is counted on the line here because it takes its address from this event, as in
      // AttachPendingCall.
      ++lineInfo->numCalls;
      local->m_lineInst = lineInstance;
      local->m_lankoState = lankoState;
      ReportState(local, LINECALLSTATE_RINGBACK, __LINE__);
    }
  } else {
    CreateAndAnnounce(lineInfo, lineInstance, callRef, lankoState, "OnCallStateRingOut", LINECALLSTATE_RINGBACK);
  }
  Finish();
}

void TLineDevice::OnCallStateRingIn(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState) {
  HANDLER_ENTRY("OnCallStateRingIn");
  // A repeated ring returns without a second offer and without Finish, since neither the list nor
  // the busy state has changed.
  if (TCallInfo* call = FindRecord(callRef)) {
    call->m_remoteMultiline = 0;
    TSP_TRACE(TRACE_DEVICE, "Existing call is ring in again : htCall=%x, hdCall=%x, callRef=%d", call->m_htCall,
              call->m_hdCall, callRef);
    return;
  }
  // With maxCalls 2 and numCalls 2 no record is made and TAPI hears nothing, though the state is
  // already in the cache.
  if (lineInfo->numCalls >= lineInfo->maxCalls) return;  // a full line is not offered the call
  TCallInfo* call = CreateCall(lineInfo, lineInstance, callRef, lankoState, "OnCallStateRingIn");
  call->m_remoteMultiline = 0;
  TSP_TRACE(TRACE_DEVICE, "Offering : m_szLineName = %s", call->m_szLineName);
  // Call information goes out before the offering state, the reverse of CreateAndAnnounce.
  SendCallInfo(call, 0, 0);
  TSP_TRACE(TRACE_DEVICE, "OnCallStateRingIn::Step13");
  ReportState(call, LINECALLSTATE_OFFERING, __LINE__);
  Finish();
}

void TLineDevice::OnCallStateConnected(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState) {
  HANDLER_ENTRY("OnCallStateConnected");
  if (TCallInfo* call = FindRecord(callRef)) {
    // Remembered so that a repeated connected report does not send the same state to TAPI twice.
    const uint32_t before = call->m_dwCallState;
    call->m_remoteMultiline = 0;
    // The consultation call has joined the conference, so it becomes conferenced, not connected,
    // and its catalog returns to normal.
    if (call->m_callCatalog == kCatalogConsultConf2) {
      call->m_dwCallState = LINECALLSTATE_CONFERENCED;
      if (TCallInfo* conf = call->m_hdConfCall ? m_pCallInfoList->FindByHdCall(call->m_hdConfCall) : nullptr) {
        // Only a held conference has its stored state changed, but the connected notification
        // below is sent whatever that state was.
        if (conf->m_dwCallState == LINECALLSTATE_ONHOLD) conf->m_dwCallState = LINECALLSTATE_CONNECTED;
        NotifyCallStateChange(conf, LINECALLSTATE_CONNECTED, 0, __FILE__, __LINE__);
      }
      call->m_callCatalog = kCatalogNormal;
    } else {
      call->m_dwCallState = LINECALLSTATE_CONNECTED;
    }
    if (call->m_dwCallState != before) NotifyCallStateChange(call, call->m_dwCallState, 0, __FILE__, __LINE__);
    // The call was in use on another phone and is now on this one. Clearing the type makes it
    // visible to FindLocalByState, and the extra notification goes out even when the state was
    // just reported: a busy remote call yields two connected events.
    if (call->m_dwCallType == 1) {
      call->m_dwCallType = 0;
      NotifyCallStateChange(call, call->m_dwCallState, 0, __FILE__, __LINE__);
    }
    // The first party's return also brings the conference back, so its record is reported
    // connected as well.
    if (call->m_callCatalog == kCatalog1stPartyConf && call->m_hdConfCall) {
      ReportState(m_pCallInfoList->FindByHdCall(call->m_hdConfCall), LINECALLSTATE_CONNECTED, __LINE__);
      call->m_lankoState = lankoState;
      Finish();
      return;
    }
    call->m_lankoState = lankoState;
  } else if (m_bInitialized) {
    // The call in dial tone takes the reference, as on ringing out, but its address, line and
    // count are left as they are.
    if (TCallInfo* local = m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALTONE, -1)) {
      local->m_remoteMultiline = 0;
      local->AssociateCallId(callRef);
      ReportState(local, LINECALLSTATE_CONNECTED, __LINE__);
      local->m_lankoState = lankoState;
    }
  } else {
    CreateAndAnnounce(lineInfo, lineInstance, callRef, lankoState, "OnCallStateConnected", LINECALLSTATE_CONNECTED);
  }
  Finish();
}

// Serves busy and congestion alike; both are reported to TAPI as busy, and m_lankoState keeps the
// difference.
void TLineDevice::OnCallStateBusy(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState) {
  HANDLER_ENTRY("OnCallStateBusy");
  if (TCallInfo* call = FindRecord(callRef)) {
    ReportState(call, LINECALLSTATE_BUSY, __LINE__);
    call->m_lankoState = lankoState;
    call->m_remoteMultiline = 0;
    Finish();
  } else if (!m_bInitialized) {
    CreateAndAnnounce(lineInfo, lineInstance, callRef, lankoState, "OnCallStateBusy", LINECALLSTATE_BUSY);
    Finish();
  }
}

// Gives a consultation call a line to dial on and reports dial tone without waiting for the
// server; with no free line the call is ended instead.
void TLineDevice::GiveFreeLineOrEnd(TCallInfo* consult, bool clearTransferRequest) {
  if (LankoLineInfo* free = FindFreeLine()) {
    consult->m_addressId = static_cast<int32_t>(free->addressId);
    // The line's numCalls is not raised here. For a call still without a reference,
    // AttachPendingCall does that when the off-hook arrives.
    consult->m_lineInst = static_cast<int32_t>(free->lineInstance);
    consult->m_dwCallState = LINECALLSTATE_DIALTONE;
    NotifyCallStateByHdCall(consult->m_hdCall, LINECALLSTATE_DIALTONE, 0, __FILE__, __LINE__);
    // The dial tone completes a transfer setup, so the request and its watchdog are dropped.
    // Without a free line they stay as they are.
    if (clearTransferRequest && m_pendingRequestCode == kRequestSetupTransfer) {
      m_pendingRequestCode = kRequestNone;
      m_bWatchdogArmed = false;
    }
  } else {
    consult->m_bEnded = true;
    ReportState(consult, LINECALLSTATE_IDLE, __LINE__);
  }
}

// What a hold means to TAPI depends on the call's catalog: plain hold, hold pending a transfer, or
// a step in building a conference.
void TLineDevice::OnCallStateHold(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState) {
  HANDLER_ENTRY("OnCallStateHold");
  TCallInfo* call = FindRecord(callRef);
  if (!call) {
    // Before initialization an unknown held call gets a record; afterwards it is ignored.
    if (!m_bInitialized) {
      CreateAndAnnounce(lineInfo, lineInstance, callRef, lankoState, "OnCallStateHold", LINECALLSTATE_ONHOLD);
      Finish();
    }
    return;
  }
  call->m_remoteMultiline = 0;
  auto byHandle = [&](HDRVCALL hd) { return hd ? m_pCallInfoList->FindByHdCall(hd) : nullptr; };
  switch (call->m_callCatalog) {
    case kCatalog1stPartyTransfer:
      ReportState(call, LINECALLSTATE_ONHOLDPENDTRANSFER, __LINE__);
      // The consultation call gets its line here only if dial tone is simulated; the transfer
      // prompt in ApplyPromptToCall does the same without that condition.
      if (TCallInfo* consult = byHandle(call->m_hdConsultCall); consult && m_bSimulateDialtone)
        GiveFreeLineOrEnd(consult, true);
      break;
    // The hold applies to the conference as a whole, so its record is reported and the call's own
    // state stays unchanged.
    case kCatalogConsultConf2:
      ReportState(byHandle(call->m_hdConfCall), LINECALLSTATE_ONHOLD, __LINE__);
      break;
    // The first party becomes a conference member, the conference waits for its next member, and
    // the consultation call gets dial tone or is ended.
    case kCatalog1stPartyConf:
      ReportState(call, LINECALLSTATE_CONFERENCED, __LINE__);
      ReportState(byHandle(call->m_hdConfCall), LINECALLSTATE_ONHOLDPENDCONF, __LINE__);
      if (TCallInfo* consult = byHandle(call->m_hdConsultCall)) GiveFreeLineOrEnd(consult, false);
      SendCallInfo(call, 0, 0);
      break;
    default:
      ReportState(call, LINECALLSTATE_ONHOLD, __LINE__);
      // If a local call is still being offered, this hold drops the pending answer request; on a
      // soft phone the request stays.
      if (m_pendingRequestCode == kRequestAnswer && !m_bSoftPhone &&
          m_pCallInfoList->FindLocalByState(LINECALLSTATE_OFFERING, -1))
        m_pendingRequestCode = kRequestNone;
      break;
  }
  call->m_lankoState = lankoState;
  Finish();
}

// Marks a call as in use on another phone of a shared line: TAPI sees it busy with the trunk mode.
// It runs after WaitForCloseSignal, so the record may have gone in the meantime and is looked up
// afresh.
void TLineDevice::OnCallStateRemoteMultiline(LankoLineInfo* lineInfo, int lineInstance, int callRef,
                                             int lankoState) {
  HANDLER_ENTRY("OnCallStateRemoteMultiline");
  TCallInfo* call = FindRecord(callRef);
  if (!call) {
    if (m_bInitialized) {
      TSP_TRACE(TRACE_DEVICE, "pCallInfo == NULL && m_bInitialized");
      // A local call in dial tone takes over the reference and turns busy without an event to
      // TAPI, and its call type is not changed.
      if (TCallInfo* local = m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALTONE, -1)) {
        local->AssociateCallId(callRef);
        local->m_dwCallState = LINECALLSTATE_BUSY;
        local->m_lankoState = lankoState;
        local->m_remoteMultiline = 1;
        Finish();
        return;
      }
      TSP_TRACE(TRACE_DEVICE, "TLineDevice::OnCallStateRemoteMultiline : Shared : insert call");
    } else {
      TSP_TRACE(TRACE_DEVICE, "pCallInfo == NULL && !m_bInitialized");
    }
    // The new record gets busy and call type 1 from CreateNewHTAPI's table, then runs on through
    // the common steps below.
    call = CreateCall(lineInfo, lineInstance, callRef, lankoState, "OnCallStateRemoteMultiline");
    call->m_remoteMultiline = 1;
    TSP_TRACE(TRACE_DEVICE, "OnCallStateRemoteMultiline: *** RemoteMultiline=%u", call->m_remoteMultiline);
    SendCallInfo(call, 0, 1);
    TSP_TRACE(TRACE_DEVICE, "Notify TAPI Client: htCall=%x, callstate=%u", call->m_htCall, call->m_dwCallState);
  }
  call->m_remoteMultiline = 1;
  TSP_TRACE(TRACE_DEVICE, "OnCallStateRemoteMultiline: *** RemoteMultiline=%u", call->m_remoteMultiline);
  // Keeps the call out of FindLocalByState, so that a later off-hook or ringback is not matched to
  // it; OnCallStateConnected sets the type back to 0.
  call->m_dwCallType = 1;
  call->m_lankoState = lankoState;
  call->m_dwCallState = LINECALLSTATE_BUSY;
  NotifyCallStateChange(call, LINECALLSTATE_BUSY, LINEBUSYMODE_TRUNK, __FILE__, __LINE__);
  // The lookup serves the trace alone and shows whether the notification led to the record's
  // removal.
  TSP_TRACE(TRACE_DEVICE, FindRecord(callRef) ? "OnCallStateRemoteMultiline: *** CALL NOT YET REMOVED ***"
                                              : "OnCallStateRemoteMultiline: *** CALL REMOVED ***");
  Finish();
}

// ---- prompts and parties -------------------------------------------------------------------------------------

void TLineDevice::ApplyPromptToCall(TCallInfo* call, int promptIndex) {
  // The mutex is re-entrant, so this also works when the calling thread already holds the line
  // lock.
  TMutexGuard guard(*m_LineDeviceMutex);
  if (!call) return;
  auto byHandle = [&](HDRVCALL hd) { return hd ? m_pCallInfoList->FindByHdCall(hd) : nullptr; };
  switch (promptIndex) {
    case kPromptTransfer:
      // A blind transfer has its digits ready: they are sent as key presses in local mode and then
      // cleared, so a repeated prompt does not dial them again.
      if (call->m_callCatalog == kCatalog1stPartyBlindTransfer && call->m_hdConsultCall && call->m_szDigits[0]) {
        TSP_TRACE(TRACE_DEVICE, "Send blindTransfer's Digits %s", call->m_szDigits);
        if (TspProvider().localMode && m_pLanko) m_pLanko->SendKeypads(call->m_szDigits);
        call->ClearDigits();
      } else if (call->m_callCatalog == kCatalog1stPartyTransfer && call->m_hdConsultCall) {
        // The prompt is taken as proof of the hold, so the protocol state is set here without
        // waiting for a hold event.
        call->m_lankoState = kTsHold;
        ReportState(call, LINECALLSTATE_ONHOLDPENDTRANSFER, __LINE__);
        if (TCallInfo* consult = byHandle(call->m_hdConsultCall)) GiveFreeLineOrEnd(consult, true);
      }
      break;
    case kPromptConnected:
      // A connected prompt for a call that had joined a conference means the conference is over:
      // its record is unlinked and ended, and the call goes on as a normal one.
      if (call->m_callCatalog == kCatalogConsultConf2) {
        call->m_callCatalog = kCatalogNormal;
        if (TCallInfo* conf = byHandle(call->m_hdConfCall)) {
          conf->Dump();
          conf->m_hdParentCall = conf->m_hdConsultCall = conf->m_hdConfCall = 0;
          conf->m_bEnded = true;
          ReportState(conf, LINECALLSTATE_IDLE, __LINE__);
        }
      }
      // A first party that is not in the connected state is reported conferenced, other calls
      // connected. A call already connected causes no event.
      if (call->m_dwCallState != LINECALLSTATE_CONNECTED)
        ReportState(call, call->m_callCatalog == kCatalog1stPartyConf ? LINECALLSTATE_CONFERENCED : LINECALLSTATE_CONNECTED,
                    __LINE__);
      break;
    case kPromptConference:
      // Moves the consultation call to its second stage, in which OnCallStateHold and
      // OnCallStateConnected act on the conference record as well.
      if (call->m_callCatalog == kCatalogConsultConf) call->m_callCatalog = kCatalogConsultConf2;
      if (call->m_dwCallState != LINECALLSTATE_CONFERENCED) ReportState(call, LINECALLSTATE_CONFERENCED, __LINE__);
      break;
    case kPromptUnknownNumber:
      ReportState(call, LINECALLSTATE_BUSY, __LINE__);
      break;
    default:
      break;
  }
}

void TLineDevice::fire_CallInfo(ILankoCallInfo* info) {
  // The null test comes first so that no lock is taken for it; if LockForEvent fails there is
  // likewise nothing to release.
  if (!info || !LockForEvent()) return;
  if (!m_htLine) {
    m_LineDeviceMutex->Unlock();
    return;
  }
  // Replaces null by an empty text, because printing a null pointer with %s is undefined.
  auto text = [](const char* t) { return t ? t : ""; };
  TSP_TRACE(TRACE_DEVICE, "fire_CallInfo:Line=%d, CallRef=%d, CallingParty=%s, CalledParty=%s, CallType=%d, "
            "LastRedirectParty=%s, LastRedirectReason=%d, OriginalCalledParty=%s, OriginalRedirectReason=%d",
            info->GetLineInstance(), info->GetCallReference(), text(info->GetCallingParty()),
            text(info->GetCalledParty()), info->GetCallType(), text(info->GetLastRedirectingParty()),
            info->GetLastRedirectingReason(), text(info->GetOriginalCalledParty()),
            info->GetOriginalCdpnRedirectReason());
  // Information for a reference without a record is traced and then dropped; no call is created
  // from it.
  if (TCallInfo* call = FindRecord(info->GetCallReference())) {
    uint32_t states = 0;
    // A null party leaves the stored text alone, while an empty one overwrites it. Each party
    // present adds its bits, so TAPI is told which fields to read again.
    if (const char* calling = info->GetCallingParty()) {
      CopyFieldText(call->m_szLineAddress, calling);
      states = LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLID;
    }
    if (const char* name = info->GetCallingPartyName()) CopyFieldText(call->m_szLineName, name);
    const char* called = info->GetCalledParty();
    if (called) {
      CopyFieldText(call->m_szDestAddress, called);
      states |= LINECALLINFOSTATE_CALLEDID | LINECALLINFOSTATE_CALLID;
    }
    // Names are stored without a bit of their own in the mask.
    if (const char* name = info->GetCalledPartyName()) CopyFieldText(call->m_szDestName, name);
    const char* original = info->GetOriginalCalledParty();
    if (original && original[0]) {
      // For call type 1 a redirect counts only if the two numbers differ: called 2001 with
      // original 2000 stores 2000 and sets the redirecting bit, whereas equal numbers leave the
      // reason alone. Type 3 makes no such comparison and sets the redirection bit.
      if (info->GetCallType() == 1 && called && std::strcmp(called, original) != 0) {
        CopyFieldText(call->m_szRedirect, original);
        states |= LINECALLINFOSTATE_REDIRECTINGID;
        call->m_dwReason = LINECALLREASON_REDIRECT;
      } else if (info->GetCallType() == 3) {
        CopyFieldText(call->m_szRedirect, original);
        states |= LINECALLINFOSTATE_REDIRECTIONID;
        call->m_dwReason = LINECALLREASON_REDIRECT;
      }
    }
    // Sent even with an empty mask, for instance when only a name arrived.
    SendCallInfo(call, states, 0);
  }
  m_LineDeviceMutex->Unlock();
}
