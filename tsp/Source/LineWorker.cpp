// The line's worker thread with its watchdog, and the call-state reports to TAPI.
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/TspTrace.h"

namespace {

// The unit of the watchdog as well as the poll interval: m_watchdogTicks rises by one per wait, so
// an m_lankoTimeout of 50 means about 5 seconds.
constexpr int kWorkerTickMs = 100;
// StopThreads applies this limit twice, to the end event and then to the join, so it can block for
// about 10 seconds.
constexpr int kWorkerStopWaitMs = 5000;
constexpr uint32_t kIdleOrDialtone = LINECALLSTATE_IDLE | LINECALLSTATE_DIALTONE;
constexpr uint32_t kAddressStateChange = LINEADDRESSSTATE_NUMCALLS | LINEADDRESSSTATE_FORWARD;
// Offering and held states are left out because UpdateBusyIdleState adds them according to the
// settings. Accepted and disconnected calls are in no mask and leave the line idle.
constexpr uint32_t kAlwaysBusy = LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_PROCEEDING |
                                 LINECALLSTATE_RINGBACK | LINECALLSTATE_CONNECTED | LINECALLSTATE_BUSY |
                                 LINECALLSTATE_CONFERENCED;
constexpr uint32_t kHeld = LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;

bool WatchedRequest(uint32_t code) {
  return code == kRequestMakeCall || code == kRequestSetupConference || code == kRequestSetupTransfer;
}

}  // namespace

void TLineDevice::StartThreads() {
  TSP_TRACE(TRACE_DEVICE, " + TLineDevice::StartThreads\n");
  // Both events must exist before the thread starts, since MainThread waits on m_stopEvent at
  // once.
  m_stopEvent = std::make_unique<platform::Event>(true, false);
  m_endEvent = std::make_unique<platform::Event>(true, false);
  m_workerThread = std::make_unique<platform::Thread>();
  m_workerThread->Start([this] {
    TSP_TRACE(TRACE_DEVICE, " + MainThreadStarter\n");
    MainThread();
    TSP_TRACE(TRACE_DEVICE, " - MainThreadStarter\n");
  });
  TSP_TRACE(TRACE_DEVICE, " - TLineDevice::StartThreads\n");
}

// Each pointer is tested, so a call before StartThreads, or a second call, only traces. A caller
// holding m_LineDeviceMutex can make the waits run out, because MainThread takes that mutex when
// the watchdog fires.
void TLineDevice::StopThreads() {
  TSP_TRACE(TRACE_DEVICE, " + TLineDevice::StopThreads\n");
  if (m_stopEvent) {
    m_stopEvent->Set();
    if (m_endEvent) m_endEvent->Wait(kWorkerStopWaitMs);
  }
  if (m_workerThread) m_workerThread->Join(kWorkerStopWaitMs);
  m_workerThread.reset();
  m_stopEvent.reset();
  m_endEvent.reset();
  TSP_TRACE(TRACE_DEVICE, " - TLineDevice::StopThreads\n");
}

void TLineDevice::MainThread() {
  TSP_TRACE(TRACE_DEVICE, " + MainThread\n");
  // One wait serves as both tick and stop signal, so a stop request cuts the current tick short.
  while (!m_stopEvent->Wait(kWorkerTickMs)) {
    if (++m_watchdogTicks >= m_lankoTimeout) {
      if (m_bWatchdogArmed) {
        // DropUnnumberedCalls locks this mutex again on the same thread, so it has to allow
        // re-entry.
        TMutexGuard guard(*m_LineDeviceMutex);
        if (m_pCallInfoList->FindByCallId(-1, -1)) {
          TSP_TRACE(TRACE_DEVICE, "******* Call Found without Lanko Handle ComevState=%u*******\n",
                    m_pendingRequestCode.load());
          DropUnnumberedCalls(__FILE__, __LINE__, "TLineDevice::MainThread()");
        }
        // Each arming gets one check, whether or not a call was found. The test below arms it
        // again in the same pass if the pending request is still a watched one.
        m_bWatchdogArmed = false;
      }
      m_watchdogTicks = 0;
    }
    // An armed watchdog is not restarted, so a further request does not extend the running period.
    // Resetting the ticks gives a new arming the full m_lankoTimeout.
    if (!m_bWatchdogArmed && !m_bSimulateDialtone && WatchedRequest(m_pendingRequestCode)) {
      m_bWatchdogArmed = true;
      m_watchdogTicks = 0;
    }
  }
  m_endEvent->Set();
  TSP_TRACE(TRACE_DEVICE, " - MainThread\n");
}

void TLineDevice::NotifyHTAPINewCall(HDRVCALL hdCall, HTAPICALL* htCallField) {
  TMutexGuard guard(*m_LineDeviceMutex);
  if (m_htLine && m_lpfnEventProc)
    m_lpfnEventProc(m_htLine, 0, LINE_NEWCALL, hdCall, reinterpret_cast<uintptr_t>(htCallField), 4);
  // Traced after the callback so that it shows the handle TAPI stored through htCallField.
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::NotifyHTAPINewCall: htCall = %x hdCall=%x \n", htCallField ? *htCallField : 0,
            hdCall);
}

// Takes no lock itself; the callers here hold m_LineDeviceMutex so that the call stays in the list
// meanwhile.
void TLineDevice::NotifyCallStateChange(TCallInfo* call, uint32_t callState, uint32_t mode, const char* file,
                                        int line) {
  if (!call || !m_lpfnEventProc || !m_htLine) {
    TSP_TRACE(TRACE_DEVICE, "TspController> NotifyCallStateChange: lpCallInfo == NULL || m_lpfnEventProc == NULL || "
              "m_htLine==NULL");
    return;
  }
  TspTrace(TspTraceLocation(1, file, line), TRACE_DEVICE, "TspController> NotifyCallStateChange: hCall=%d, %s",
           call->m_htCall, call->ToString().c_str());
  // Without a TAPI handle there is no call to report on, yet the address report below still goes
  // out. Type 0 sends 0 in place of mode, and types other than 0 and 1 send no call state.
  if (call->m_htCall != 0) {
    if (call->m_dwCallType == 0)
      m_lpfnEventProc(m_htLine, call->m_htCall, LINE_CALLSTATE, callState, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
    else if (call->m_dwCallType == 1)
      m_lpfnEventProc(m_htLine, call->m_htCall, LINE_CALLSTATE, callState, mode, LINEMEDIAMODE_INTERACTIVEVOICE);
  }
  if (callState & kIdleOrDialtone) {
    TSP_TRACE(TRACE_DEVICE, "LINE_ADDRESSSTATE : address = %d", call->m_addressId);
    for (int i = 0; i < 2; ++i)
      m_lpfnEventProc(m_htLine, 0, LINE_ADDRESSSTATE, static_cast<uint32_t>(call->m_addressId), kAddressStateChange,
                      0);
  }
}

void TLineDevice::NotifyCallStateByHtCall(HTAPICALL htCall, uint32_t callState, uint32_t mode, const char* file,
                                          int line) {
  // Search and report share one lock, so the call cannot be removed between them. A null result
  // ends in the early return of NotifyCallStateChange.
  TMutexGuard guard(*m_LineDeviceMutex);
  NotifyCallStateChange(m_pCallInfoList->FindByHtCall(htCall), callState, mode, file, line);
}

void TLineDevice::NotifyCallStateByHdCall(HDRVCALL hdCall, uint32_t callState, uint32_t mode, const char* file,
                                          int line) {
  TMutexGuard guard(*m_LineDeviceMutex);
  NotifyCallStateChange(m_pCallInfoList->FindByHdCall(hdCall), callState, mode, file, line);
}

void TLineDevice::DropUnnumberedCalls(const char* file, int line, const char* tag) {
  TMutexGuard guard(*m_LineDeviceMutex);
  // Every pass must remove the call it found, or the same one would be found again and the loop
  // would not end.
  while (TCallInfo* call = m_pCallInfoList->FindByCallId(-1, -1)) {
    call->m_dwCallState = LINECALLSTATE_IDLE;
    const HTAPICALL htCall = call->m_htCall;
    NotifyCallStateChange(call, LINECALLSTATE_IDLE, 0, file, line);
    // Handle 0 can belong to several calls, so the pointers are compared to avoid removing a
    // different one.
    if (m_pCallInfoList->FindByHtCall(htCall) == call) {
      m_pCallInfoList->RemoveByHtCall(htCall, file, line, tag);
    } else {
      m_pCallInfoList->remove(call->m_hdCall);  // a second call of htCall 0 is found by its own handle
    }
  }
}

void TLineDevice::UpdateBusyIdleState() {
  if (!m_htLine) return;
  uint32_t busyStates = kAlwaysBusy;
  if (!m_bIgnoreRingingCalls) busyStates |= LINECALLSTATE_OFFERING;
  if (!m_bIgnoreHeldCalls) busyStates |= kHeld;
  bool busy = false;
  {
    // The block releases the mutex before the callback below. An empty list leaves busy false and
    // reports 0.
    TMutexGuard guard(*m_LineDeviceMutex);
    const int count = m_pCallInfoList->GetCount();
    for (int i = 0; i < count && !busy; ++i) {
      const TCallInfo* call = m_pCallInfoList->GetAt(i);
      // A shared line in use on another phone counts only while that setting is on.
      if (call->m_dwCallType == 1 && !m_bIgnoreSharedLine) continue;
      busy = (call->m_dwCallState & busyStates) != 0;
    }
  }
  if (m_lpfnEventProc) m_lpfnEventProc(m_htLine, 0, LINE_DEVSPECIFICFEATURE, kFeatureBusyIdle, busy ? 1 : 0, 0);
}
