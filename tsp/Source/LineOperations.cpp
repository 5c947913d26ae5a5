// TAPI's call operations on the line: each records or changes calls and drives the phone with soft keys,
// stimuli and digits; the call states that follow come back from the server.
#include <cstring>
#include <string>

#include "tsp/Source/LineDevice.h"
#include "tsp/Source/TspTrace.h"

namespace {

// These are the phone's own call states, plain numbers as found in the state cache and in
// m_lankoState. They are not LINECALLSTATE bits and must not be combined or compared with them.
constexpr int kLankoOffHook = 1;
constexpr int kLankoRingOut = 3;
constexpr int kLankoConnected = 5;
constexpr int kLankoBusy = 6;
constexpr int kLankoHold = 8;

// A local call in one of these keeps the line from starting a transfer or a conference.
constexpr uint32_t kLineInUse = LINECALLSTATE_DIALTONE | LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY;
// While a local call is in one of these, answering leaves the speaker as it is.
constexpr uint32_t kSpeakerAlreadyChosen = LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLD |
                                           LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_RINGBACK |
                                           LINECALLSTATE_DIALING | LINECALLSTATE_PROCEEDING |
                                           LINECALLSTATE_CONFERENCED;
// A forward destination longer than this is cut.
constexpr size_t kForwardNumberChars = 511;

// Every call state but LINECALLSTATE_SPECIALINFO and LINECALLSTATE_ONHOLD.
constexpr uint32_t kAllCallStatesButSpecialInfoAndHold = 0xFB7F;

bool LocalMode() { return TspProvider().localMode; }

// A call the line starts on one of its addresses, before the server numbers it.
TCallInfo StartedCall(HTAPICALL htCall, HDRVCALL hdCall, uint32_t addressId, uint32_t state, uint32_t origin,
                      uint32_t reason) {
  // The -1 is the call reference of a call that has no number yet. _lineDrop and _lineAnswer test
  // for it, since no soft key can name such a call.
  TCallInfo record(htCall, hdCall, -1);
  record.m_addressId = static_cast<int32_t>(addressId);
  record.m_dwCallType = 0;
  record.m_dwCallState = state;
  record.m_dwOrigin = origin;
  record.m_dwReason = reason;
  return record;
}

// The destination of the list's only entry, read as UTF-16 within the list; false when the list does not hold
// one unconditional entry whose text lies inside the list's dwTotalSize.
bool ForwardDestination(const LINEFORWARDLIST* list, std::string& number) {
  // The size test comes first, so that the entry read below lies wholly inside the list. The other
  // forward modes and lists of several entries are refused rather than partly applied.
  if (list->dwTotalSize < kForwardListHeader + sizeof(LINEFORWARD) || list->dwNumEntries != 1) return false;
  const LINEFORWARD& entry = list->ForwardList[0];
  if (entry.dwForwardMode != LINEFORWARDMODE_UNCOND) return false;
  // Added in 64 bits because both values come from the application: 0xFFFFFFF0 + 0x20 would wrap
  // to 0x10 in 32 bits and pass the test below.
  const uint64_t end = uint64_t{entry.dwDestAddressOffset} + entry.dwDestAddressSize;
  if (end > list->dwTotalSize) return false;
  // An empty destination is valid and gives an empty number, which _lineForward treats as a
  // request to cancel forwarding.
  if (entry.dwDestAddressSize == 0) {
    number.clear();
    return true;
  }
  // Text must start behind the fixed entry, otherwise the list's own fields would be read as
  // characters.
  if (entry.dwDestAddressOffset < kForwardListHeader + sizeof(LINEFORWARD)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(list) + entry.dwDestAddressOffset;
  // The size is in bytes. 10 bytes give 5 units, and with 11 bytes the odd last one is ignored.
  const size_t units = entry.dwDestAddressSize / 2;
  std::u16string text;
  for (size_t i = 0; i < units && text.size() < kForwardNumberChars; ++i) {
    char16_t unit;
    // memcpy is used because the offset may be odd. The text ends at the first zero unit, at the
    // end of the entry or at the length limit, so a missing terminator does no harm.
    std::memcpy(&unit, bytes + 2 * i, 2);
    if (unit == 0) break;
    text.push_back(unit);
  }
  number = platform::telephony::Utf16ToUtf8(text.data(), text.size());
  return true;
}

}  // namespace

// ---- helpers of the operations ------------------------------------------------------------------------------

void TLineDevice::EndStaleOutgoingCalls() {
  // The references are gathered first and erased after the loop, since erasing an entry while the
  // loop stands on it would invalidate its iterator.
  std::vector<int32_t> ended;
  for (const auto& [ref, entry] : m_callStateCache) {
    const int32_t state = entry.state;
    // Only off-hook, ringing-out and busy calls are ended. A connected call is left for
    // FindConnectedInCache, so that _lineMakeCall can put it on hold instead.
    if (entry.callRef == 0 || (state != kLankoOffHook && state != kLankoRingOut && state != kLankoBusy)) continue;
    SendSoftKey(entry.lineInstance, entry.callRef, kSoftKeyEndCall, __FILE__, __LINE__);
    ended.push_back(ref);
  }
  for (int32_t ref : ended) m_callStateCache.erase(ref);
}

// The result points into the cache, so it must be used before the cache changes and while the line
// is locked. Null means that there is nothing to put on hold.
const TLineDevice::CachedCallState* TLineDevice::FindConnectedInCache() {
  for (const auto& [ref, entry] : m_callStateCache)
    if (entry.callRef != 0 && entry.state == kLankoConnected) return &entry;
  return nullptr;
}

// The address ids that the operations accept run from 0 to this count less one: with three lines,
// 0, 1 and 2 are valid and 3 gives LINEERR_INVALADDRESSID.
uint32_t TLineDevice::GetNumAddresses() {
  TMutexGuard guard(*m_LineDeviceMutex);
  return static_cast<uint32_t>(m_lines.size());
}

// Returned by value, so the caller's text stays valid when the name changes after the lock is
// released.
std::string TLineDevice::GetLineUserName() {
  TMutexGuard guard(*m_LineDeviceMutex);
  return m_userName;
}

// ---- make, answer, drop, hold ---------------------------------------------------------------------------------

int32_t TLineDevice::_lineMakeCall(uint32_t addressId, const char* destAddress, HTAPICALL htCall, HDRVCALL hdCall) {
  TMutexGuard guard(*m_LineDeviceMutex);
  if (htCall == 0 || hdCall == 0) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineMakecall: htCall = NULL");
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (!m_bConnected) return LINEERR_OPERATIONUNAVAIL;
  if (addressId >= m_lines.size()) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineMakeCall: LINEERR_INVALADDRESSID");
    return LINEERR_INVALADDRESSID;
  }
  // Leftovers of earlier attempts go before the new record is added, as the new one has no number
  // either and would be dropped along with them if this ran later.
  DropUnnumberedCalls(__FILE__, __LINE__, "TLineDevice::lineMakecall");
  if (m_pCallInfoList->FindByHdCall(hdCall)) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::lineMakecall: call ready exists");
    return LINEERR_INVALCALLPARAMS;
  }
  const LankoLineInfo& lineInfo = m_lines[addressId];
  // A line at its maximum still takes the call: the server refuses what it cannot hold.
  if (lineInfo.numCalls > lineInfo.maxCalls) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::lineMakecall: line in user");
    return LINEERR_INUSE;
  }
  TCallInfo record = StartedCall(htCall, hdCall, addressId,
                                 m_bSimulateDialtone ? LINECALLSTATE_DIALTONE : LINECALLSTATE_UNKNOWN,
                                 LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
  // Nothing is dialed here. In local mode the address waits in the record until the inside dial
  // tone arrives and OnInsideDialTone sends it.
  CopyFieldText(record.m_szDestAddress, destAddress ? destAddress : "");
  CopyFieldText(record.m_szDisplay, destAddress ? destAddress : "");
  // The insert has to come before the notification, which names the call only by its TAPI handle.
  m_pCallInfoList->insert(record, __FILE__, __LINE__, "TLineDevice::_lineMakeCall");
  NotifyCallStateByHtCall(htCall, record.m_dwCallState, 0, __FILE__, __LINE__);
  if (LocalMode()) {
    // The order matters: abandoned calls are ended, then a connected call is put on hold, and only
    // then does the new call key go out, so that the phone is free to take it.
    EndStaleOutgoingCalls();
    if (const auto* connected = FindConnectedInCache())
      SendSoftKey(connected->lineInstance, connected->callRef, kSoftKeyHold, __FILE__, __LINE__);
    TurnOnSpeaker(__FILE__, __LINE__);
    // Call reference 0 is sent because the new call has no number yet; the line instance alone
    // says where it should start.
    SendSoftKey(static_cast<int>(lineInfo.lineInstance), 0, kSoftKeyNewCall, __FILE__, __LINE__);
  } else if (m_pHubClient) {
    m_pHubClient->MakeCall(destAddress, static_cast<int>(addressId));
  }
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::lineMakecall: finish");
  m_pendingRequestCode = kRequestMakeCall;
  m_watchdogTicks = 0;
  return 0;
}

int TLineDevice::_lineAnswer(TCallInfo* call) {
  TMutexGuard guard(*m_LineDeviceMutex);
  if (!LocalMode() && m_pHubClient && call) m_pHubClient->Answer(call->m_lineInst, call->m_callId);
  // A call still at dial tone would stand in the way of the answer, so it is ended first. Without
  // a call reference or line instance there is nothing a key could name, so it is ended in the
  // record alone and TAPI is told at once.
  if (TCallInfo* dialing = m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALTONE, -1)) {
    if (dialing->m_callId == -1 || dialing->m_lineInst == -1) {
      dialing->m_dwCallState = LINECALLSTATE_IDLE;
      dialing->m_bEnded = true;
      NotifyCallStateChange(dialing, LINECALLSTATE_IDLE, 0, __FILE__, __LINE__);
    } else if (LocalMode()) {
      SendSoftKey(dialing->m_lineInst, dialing->m_callId, kSoftKeyEndCall, __FILE__, __LINE__);
    }
  }
  // A null call still gets the dial-tone cleanup above. The result is not a TAPI error code: 0
  // means there was nothing to answer, 1 that the request was taken.
  if (!call) return 0;
  if (TCallInfo* connected = m_pCallInfoList->FindLocalByState(LINECALLSTATE_CONNECTED, -1)) {
    if (!m_bSoftPhone) {
      if (LocalMode()) {
        if (connected->m_lineInst != call->m_lineInst) {
          SendSoftKey(connected->m_lineInst, connected->m_callId, kSoftKeyHold, __FILE__, __LINE__);
          TSP_TRACE(TRACE_DEVICE, "****** Putting Call On Hold LineID=%d, CallID=%d************",
                    connected->m_lineInst, connected->m_callId);
        }
        SendSoftKey(call->m_lineInst, call->m_callId, kSoftKeyAnswer, __FILE__, __LINE__);
      }
    } else if (LocalMode()) {
      SendSoftKey(call->m_lineInst, call->m_callId, kSoftKeyAnswer, __FILE__, __LINE__);
    }
  } else {
    // Reached only when no local call is connected. A call that is held, dialing, ringing out or
    // in a conference means that the user has already settled on an audio path.
    if (!m_pCallInfoList->FindLocalByState(kSpeakerAlreadyChosen, -1)) TurnOnSpeaker(__FILE__, __LINE__);
    if (LocalMode()) SendSoftKey(call->m_lineInst, call->m_callId, kSoftKeyAnswer, __FILE__, __LINE__);
  }
  m_pendingRequestCode = kRequestAnswer;
  return 1;
}

void TLineDevice::_lineDrop(HDRVCALL hdCall) {
  TMutexGuard guard(*m_LineDeviceMutex);
  TCallInfo* call = m_pCallInfoList->FindByHdCall(hdCall);
  if (!call) return;
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineDrop:callID = %d", call->m_callId);
  if (!LocalMode() && m_pHubClient) m_pHubClient->Drop(call->m_lineInst, call->m_callId);
  // A call without a number is unknown to the server, so no end event would come back for it. It
  // is brought to idle here and reported directly.
  if (call->m_callId == -1) {
    call->m_dwCallState = LINECALLSTATE_IDLE;
    call->m_bEnded = true;
    NotifyCallStateChange(call, LINECALLSTATE_IDLE, 0, __FILE__, __LINE__);
    TSP_TRACE(TRACE_DEVICE, "callCatalog = %u, m_hdParentCall = %x", call->m_callCatalog, call->m_hdParentCall);
    // If the dropped call was the second leg of a transfer, the call it started from must be
    // released from the transfer. The parent handle was stored by TransferLeg.
    TCallInfo* parent = call->IsConsultTransfer() && call->m_hdParentCall
                            ? m_pCallInfoList->FindByHdCall(call->m_hdParentCall)
                            : nullptr;
    // The second test keeps a record that names itself as parent from being changed again after it
    // has gone idle.
    if (parent && parent != call) {
      TSP_TRACE(TRACE_DEVICE, "pTransfer = %d state = %u, lankoState = %d", parent->m_hdCall, parent->m_dwCallState,
                parent->m_lankoState);
      if (parent->m_dwCallState == LINECALLSTATE_ONHOLDPENDTRANSFER) {
        parent->m_dwCallState = LINECALLSTATE_ONHOLD;
        // The call is resumed only when the phone really has it on hold; otherwise the resume key
        // would have nothing to act on.
        if (parent->m_lankoState == kLankoHold && LocalMode())
          SendSoftKey(parent->m_lineInst, parent->m_callId, kSoftKeyResume, __FILE__, __LINE__);
      }
      // The link to the ended leg is taken off even when the parent was not waiting for the
      // transfer, so it does not refer to a call that is over.
      parent->m_callCatalog = kCatalogNormal;
      parent->m_hdConsultCall = 0;
    }
    return;
  }
  // m_bEnded keeps the end key from going out twice, for instance when the application drops a
  // call twice or closes it after dropping it. The record itself stays, and its idle state follows
  // from the phone's events.
  if (!call->m_bEnded) {
    if (LocalMode()) SendSoftKey(call->m_lineInst, call->m_callId, kSoftKeyEndCall, __FILE__, __LINE__);
    call->m_bEnded = true;
  }
}

// Hold and resume differ only in the soft key and the hub method, so both are passed in. True
// means that the call was found, not that the phone or the server carried out the request.
bool TLineDevice::PressCallKey(int callRef, int softKey, int (SIPoraClient::*hubOperation)(int, int)) {
  TMutexGuard guard(*m_LineDeviceMutex);
  TCallInfo* call = m_pCallInfoList->FindByCallId(callRef, -1);
  if (!call) return false;
  if (LocalMode())
    SendSoftKey(call->m_lineInst, call->m_callId, softKey, __FILE__, __LINE__);
  else if (m_pHubClient)
    (m_pHubClient.get()->*hubOperation)(call->m_lineInst, call->m_callId);
  return true;
}

bool TLineDevice::_lineHold(int callRef) { return PressCallKey(callRef, kSoftKeyHold, &SIPoraClient::Hold); }

bool TLineDevice::_lineUnhold(int callRef) { return PressCallKey(callRef, kSoftKeyResume, &SIPoraClient::Unhold); }

// ---- transfer and conference ------------------------------------------------------------------------------------

int32_t TLineDevice::CheckConsultationStart(HDRVCALL hdCall, const char* operation, bool needConnected,
                                            LankoLineInfo*& free, TCallInfo*& call) {
  // Common checks of transfer, blind transfer and conference, made under the caller's lock. free
  // and call may be used only when the result is 0. The first failing test decides the code, so
  // with no free line the caller gets LINEERR_CALLUNAVAIL even for a bad handle.
  free = FindFreeLine();
  if (!free) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::%s: lanko line is unavailable", operation);
    return LINEERR_CALLUNAVAIL;
  }
  if (needConnected && !m_bConnected) return LINEERR_OPERATIONUNAVAIL;
  const std::string tag = std::string("TLineDevice::") + operation;
  // This runs before both lookups, so a dropped record neither counts as a line in use nor remains
  // as the target of call.
  DropUnnumberedCalls(__FILE__, __LINE__, tag.c_str());
  if (m_pCallInfoList->FindLocalByState(kLineInUse, -1)) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::%s: line in use", operation);
    return LINEERR_INUSE;
  }
  call = m_pCallInfoList->FindByHdCall(hdCall);
  if (!call) return LINEERR_INVALCALLHANDLE;
  // Only a connected call can start a consultation; one that is on hold must be resumed first.
  if (call->m_dwCallState != LINECALLSTATE_CONNECTED) return LINEERR_INVALCALLSTATE;
  return 0;
}

// The second leg of a transfer, on the free line, before the server numbers it.
static TCallInfo TransferLeg(HTAPICALL htCall, HDRVCALL hdCall, HDRVCALL hdConsultCall, const TCallInfo& call,
                             const LankoLineInfo& free, uint32_t catalog) {
  TCallInfo leg = StartedCall(htCall, hdCall, free.addressId, LINECALLSTATE_UNKNOWN, LINECALLORIGIN_OUTBOUND,
                              LINECALLREASON_TRANSFER);
  // A normal transfer passes the leg's own handle here and a blind transfer passes 0. The parent
  // handle set next is what _lineDrop follows back to the original call.
  leg.m_hdConsultCall = hdConsultCall;
  leg.m_hdParentCall = call.m_hdCall;
  leg.m_callCatalog = catalog;
  return leg;
}

void TLineDevice::StartTransferLeg(const TCallInfo& leg, const char* tag) {
  // Both kinds of transfer end here. The caller must hold the lock and must already have marked
  // the original call, as only the new leg is recorded.
  m_pCallInfoList->insert(leg, __FILE__, __LINE__, tag);
  // The phone applies the transfer key to its active call.
  if (LocalMode())
    SendSoftKey(0, 0, kSoftKeyTransfer, __FILE__, __LINE__);
  else if (m_pHubClient)
    m_pHubClient->Transfer();
  m_pCallInfoList->Dump();
  m_pendingRequestCode = kRequestSetupTransfer;
  m_watchdogTicks = 0;
}

int32_t TLineDevice::_lineSetupTransfer(HDRVCALL hdCall, HTAPICALL htConsultCall, HDRVCALL hdConsultCall) {
  TMutexGuard guard(*m_LineDeviceMutex);
  LankoLineInfo* free = nullptr;
  TCallInfo* call = nullptr;
  if (int32_t result = CheckConsultationStart(hdCall, "_lineSetupTransfer", true, free, call)) return result;
  // The two records are linked both ways: with hdCall 7 and hdConsultCall 9, call 7 names 9 as its
  // consultation and leg 9 names 7 as its parent. Dropping leg 9 uses this link to restore call 7.
  call->m_callCatalog = kCatalog1stPartyTransfer;
  call->m_hdConsultCall = hdConsultCall;
  StartTransferLeg(TransferLeg(htConsultCall, hdConsultCall, hdConsultCall, *call, *free, kCatalogConsultTransfer),
                   "TLineDevice::_lineSetupTransfer");
  return 0;
}

int32_t TLineDevice::_lineBlindTransfer(HDRVCALL hdCall, HDRVCALL hdConsultCall, const char* destAddress) {
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineBlindTransfer : hdCall=%x hdConsultCall=%x transferAddress=%s", hdCall,
            hdConsultCall, destAddress ? destAddress : "");
  LankoLineInfo* free = nullptr;
  TCallInfo* call = nullptr;
  if (int32_t result = CheckConsultationStart(hdCall, "_lineBlindTransfer", false, free, call)) return result;
  call->m_callCatalog = kCatalog1stPartyBlindTransfer;
  call->m_hdConsultCall = hdConsultCall;
  // The destination is kept on the original call, not on the new leg. The key sent is the same as
  // for a transfer with consultation, so these digits and the catalog value are what set the two
  // apart.
  call->SetTransferDigits(destAddress ? destAddress : "");
  // TAPI never sees this leg (htCall 0): it ends with the original call.
  StartTransferLeg(TransferLeg(0, hdConsultCall, 0, *call, *free, kCatalogAssociateWithBlindTransfer),
                   "TLineDevice::_lineBlindTransfer");
  return 0;
}

int32_t TLineDevice::_lineSetupConference(HDRVCALL hdCall, HTAPICALL htConfCall, HDRVCALL hdConfCall,
                                          HTAPICALL htConsultCall, HDRVCALL hdConsultCall, uint32_t /*numParties*/) {
  TMutexGuard guard(*m_LineDeviceMutex);
  LankoLineInfo* free = nullptr;
  TCallInfo* call = nullptr;
  if (int32_t result = CheckConsultationStart(hdCall, "_lineSetupConference", true, free, call)) {
    if (result == LINEERR_INVALCALLHANDLE)
      TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineSetupConference: lanko line is unavailable");
    return result;
  }
  call->m_callCatalog = kCatalog1stPartyConf;
  int32_t result = LINEERR_OPERATIONUNAVAIL;
  // A conference needs three handles that TAPI can address: the original call, the consultation
  // and the conference itself. If one is zero, no record is added and no key is sent.
  if (hdCall != 0 && htConfCall != 0 && htConsultCall != 0) {
    call->m_hdConsultCall = hdConsultCall;
    call->m_hdConfCall = hdConfCall;
    // The consultation call and the conference call both know each other and the call they started from.
    auto leg = [&](HTAPICALL htLeg, HDRVCALL hdLeg, uint32_t catalog) {
      TCallInfo record(htLeg, hdLeg, -1);
      record.m_hdConsultCall = hdConsultCall;
      record.m_hdConfCall = hdConfCall;
      record.m_hdParentCall = call->m_hdCall;
      record.m_dwCallType = 0;
      record.m_dwOrigin = LINECALLORIGIN_CONFERENCE;
      record.m_callCatalog = catalog;
      return record;
    };
    // The consultation call keeps the reference -1 until it is numbered, whereas the conference
    // below gets a fixed reference of its own.
    m_pCallInfoList->insert(leg(htConsultCall, hdConsultCall, kCatalogConsultConf), __FILE__, __LINE__,
                            "_lineSetupConference for consultCall");
    TCallInfo conf = leg(htConfCall, hdConfCall, kCatalogConf);
    // Never taken for an unnumbered call.
    conf.AssociateCallId(kConferenceCallId);
    m_pCallInfoList->insert(conf, __FILE__, __LINE__, "_lineSetupConference for confCall");
    if (LocalMode())
      SendSoftKey(0, 0, kSoftKeyConfrn, __FILE__, __LINE__);
    else if (m_pHubClient)
      m_pHubClient->Conference();
    result = 0;
  }
  m_pCallInfoList->Dump();
  m_pendingRequestCode = kRequestSetupConference;
  m_watchdogTicks = 0;
  return result;
}

// ---- forward and pickup -------------------------------------------------------------------------------------

int32_t TLineDevice::_lineForward(uint32_t /*allAddresses*/, uint32_t addressId, const LINEFORWARDLIST* forwardList,
                                  uint32_t /*numRingsNoAnswer*/, HTAPICALL htConsultCall, HDRVCALL hdConsultCall,
                                  const LINECALLPARAMS* /*callParams*/) {
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, " + TLineDevice::_lineForward:");
  std::string number;
  // No list at all leaves number empty, just as a list with an empty destination does, and both
  // cancel forwarding. A list that is present but malformed is refused before anything is changed.
  if (forwardList) {
    if (!ForwardDestination(forwardList, number)) return LINEERR_INVALPARAM;
    TSP_TRACE(TRACE_DEVICE, ":TLineDevice::_lineForward:AddressSize=%u -> %s ",
              forwardList->ForwardList[0].dwDestAddressSize, number.c_str());
  }
  if (addressId >= m_lines.size()) return LINEERR_INVALADDRESSID;
  if (!IsAddressFree(static_cast<int>(addressId))) return LINEERR_OPERATIONUNAVAIL;
  // Forwarding is carried by a call record of its own. For "4711" the line key brings the inside
  // dial tone, whereupon OnInsideDialTone sends 4711 as keypads and ends the call.
  TCallInfo record = StartedCall(htConsultCall, hdConsultCall, addressId, LINECALLSTATE_UNKNOWN,
                                 LINECALLORIGIN_INTERNAL, LINECALLREASON_FWDUNCOND);
  // The forward key alone cancels forwarding.
  record.SetForwardDigits(number.empty() ? "?Forward" : number.c_str());
  m_pCallInfoList->insert(record, __FILE__, __LINE__, "TLineDevice::_lineForward");
  NotifyCallStateByHtCall(htConsultCall, LINECALLSTATE_UNKNOWN, 0, __FILE__, __LINE__);
  const int lineInstance = static_cast<int>(m_lines[addressId].lineInstance);
  if (LocalMode())
    SendStimulusMsg(kStimulusLine, lineInstance, __FILE__, __LINE__);
  else if (m_pHubClient)
    m_pHubClient->Forward(number.c_str(), lineInstance);
  TSP_TRACE(TRACE_DEVICE, " - TLineDevice::_lineForward:");
  return 0;
}

int32_t TLineDevice::_linePickupCall(uint32_t addressId, const char* number, HTAPICALL htCall, HDRVCALL hdCall,
                                     bool directed) {
  TMutexGuard guard(*m_LineDeviceMutex);
  if (htCall == 0 || hdCall == 0) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineDirectedPickup: htCall = NULL");
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (addressId >= m_lines.size()) return LINEERR_INVALADDRESSID;
  const LankoLineInfo& lineInfo = m_lines[addressId];
  // Lines of monitor types 1 to 3 dial by themselves when selected, so the pickup digits could not
  // be entered there. Type 0 and types from 4 up get through.
  if (lineInfo.monitorType >= 1 && lineInfo.monitorType <= 3) {
    TSP_TRACE(TRACE_DEVICE, "_lineDirectedPickup( dwAddress = %u) lineInst=%u is autoDial", addressId,
              lineInfo.lineInstance);
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (!IsAddressFree(static_cast<int>(addressId))) return LINEERR_OPERATIONUNAVAIL;
  const char* text = number ? number : "";
  TCallInfo record = StartedCall(htCall, hdCall, addressId, LINECALLSTATE_UNKNOWN, LINECALLORIGIN_OUTBOUND,
                                 LINECALLREASON_PICKUP);
  // A directed pickup keeps the number as given, even when it is empty. A group pickup may come
  // without a number and then stores "?GroupPickup" in its place.
  if (directed)
    record.SetPickupDigits(text);
  else
    record.SetGroupPickupDigits(text[0] ? text : "?GroupPickup");
  m_pCallInfoList->insert(record, __FILE__, __LINE__, "TLineDevice::_linePickupCall");
  // The call is reported as unknown for now. In local mode the line key below brings the dial
  // tone, OnInsideDialTone asks for the time and date, and fire_BrelTimeDate sends the digits.
  NotifyCallStateByHtCall(htCall, LINECALLSTATE_UNKNOWN, 0, __FILE__, __LINE__);
  const int lineInstance = static_cast<int>(lineInfo.lineInstance);
  if (LocalMode())
    SendStimulusMsg(kStimulusLine, lineInstance, __FILE__, __LINE__);
  else if (m_pHubClient)
    m_pHubClient->Pickup(text, lineInstance);
  return 0;
}

// ---- close and call information -----------------------------------------------------------------------------

void TLineDevice::_lineCloseCall(HDRVCALL hdCall) {
  // The lock is taken by hand here, so the failure return must not unlock and the normal end must.
  // A return added in between would need its own Unlock.
  if (!LockForEvent()) {
    TSP_TRACE(TRACE_DEVICE, "_lineCloseCall: CanWait() == false");
    return;
  }
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineCloseCall:%x", hdCall);
  if (TCallInfo* call = m_pCallInfoList->FindByHdCall(hdCall)) {
    // Only a soft phone ends a call that is still running when the application closes it. On a
    // desk phone the conversation goes on and only the record disappears.
    if (m_bSoftPhone && call->m_callId != -1 && !call->m_bEnded) {
      if (LocalMode()) SendSoftKey(call->m_lineInst, call->m_callId, kSoftKeyEndCall, __FILE__, __LINE__);
      call->m_bEnded = true;
    }
    call->m_bCloseCalled = true;
    // A pickup that still waited for the time and date has gone with its call.
    if (m_pGroupPickupCallInfo != 0 && call->m_callId == m_pGroupPickupCallInfo) m_pGroupPickupCallInfo = 0;
    // The record is gone after this, so call must not be used any more; the comparison with the
    // waiting pickup therefore has to stay above.
    m_pCallInfoList->RemoveByHtCall(call->m_htCall, __FILE__, __LINE__, "_lineCloseCall");
    m_bCloseSignal = true;
  }
  // Sounds are stopped only when the last record has gone. With another call left, its ring or
  // tone has to continue.
  if (m_pCallInfoList->IsEmpty() && LocalMode()) {
    if (m_pRingThread) {
      TSP_TRACE(TRACE_DEVICE, " *** Sent Request to Stop Ring ***");
      m_pRingThread->Stop();
    }
    if (m_pToneThread) {
      TSP_TRACE(TRACE_DEVICE, " *** Sent Request to Stop Tone ***");
      m_pToneThread->Stop();
    }
  }
  m_LineDeviceMutex->Unlock();
}

int32_t TLineDevice::_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* callInfo) {
  TSP_TRACE(TRACE_DEVICE, "+ TLineDevice::_lineGetCallInfo");
  if (!LockForEvent()) return LINEERR_RESOURCEUNAVAIL;
  TCallInfo* call = m_pCallInfoList->FindByHdCall(hdCall);
  if (!call) {
    TSP_TRACE(TRACE_DEVICE, " - TLineDevice::_lineGetCallInfo: LINEERR_INVALCALLHANDLE");
    m_LineDeviceMutex->Unlock();
    return LINEERR_INVALCALLHANDLE;
  }
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineGetCallInfo: *** Copying callinfo");
  // The result stays 0 even when the application's record is too small. The application sees this
  // from dwNeededSize being larger than dwTotalSize and must ask again with more room.
  InitTspCallInfo(callInfo, this, call);
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::_lineGetCallInfo: REMOTE-MULTILINE=%u", call->m_remoteMultiline);
  TSP_TRACE(TRACE_DEVICE, "- TLineDevice::_lineGetCallInfo");
  m_LineDeviceMutex->Unlock();
  return 0;
}

// ---- the call information record ------------------------------------------------------------------------------

void InitTspCallInfo(LINECALLINFO* info, TLineDevice* line, TCallInfo* call) {
  TSP_TRACE(TRACE_DEVICE, " + InitTspCallInfo");
  if (!info || !line || !call || info->dwTotalSize < sizeof(LINECALLINFO)) {
    // The needed size can be written only if the record reaches past its first two 32-bit fields,
    // dwTotalSize and dwNeededSize. A shorter one is left untouched.
    if (info && info->dwTotalSize >= 2 * sizeof(uint32_t)) info->dwNeededSize = sizeof(LINECALLINFO);
    TSP_TRACE(TRACE_DEVICE, " - InitTspCallInfo");
    return;
  }
  // Both sizes are set to the fixed part before the strings are added behind it, so this line must
  // stay above the AppendTapiString calls.
  info->dwNeededSize = info->dwUsedSize = sizeof(LINECALLINFO);
  AppendTapiString(info, call->m_szDestAddress, &info->dwCalledIDSize, &info->dwCalledIDOffset);
  AppendTapiString(info, call->m_szLineAddress, &info->dwCallerIDSize, &info->dwCallerIDOffset);
  AppendTapiString(info, call->m_szLineName, &info->dwCallerIDNameSize, &info->dwCallerIDNameOffset);
  AppendTapiString(info, call->m_szDestName, &info->dwCalledIDNameSize, &info->dwCalledIDNameOffset);
  AppendTapiString(info, call->m_szDisplay, &info->dwDisplaySize, &info->dwDisplayOffset);
  AppendTapiString(info, call->m_szDisplay, &info->dwDisplayableAddressSize, &info->dwDisplayableAddressOffset);
  AppendTapiString(info, call->m_szLineAddress, &info->dwConnectedIDSize, &info->dwConnectedIDOffset);
  AppendTapiString(info, call->m_szRedirect, &info->dwRedirectingIDSize, &info->dwRedirectingIDOffset);
  AppendTapiString(info, call->m_szRedirect, &info->dwRedirectionIDSize, &info->dwRedirectionIDOffset);
  // The number travels as decimal text, so a value of 1 reaches the application as "1" and not as
  // a binary integer.
  const std::string multiline = std::to_string(call->m_remoteMultiline);
  AppendTapiString(info, multiline.c_str(), &info->dwDevSpecificSize, &info->dwDevSpecificOffset);
  info->dwOrigin = call->m_dwOrigin;
  info->dwReason = call->m_dwReason;
  info->dwAddressID = static_cast<uint32_t>(call->m_addressId);
  info->dwLineDeviceID = line->m_dwDeviceID;
  info->dwBearerMode = LINEBEARERMODE_VOICE;
  info->dwMediaMode = line->m_dwMediaMode;
  info->dwAppSpecific = 0;
  // The phone's call reference: what an application names in a device-specific request about this call.
  info->dwCallID = call->m_callId > 0 ? static_cast<uint32_t>(call->m_callId) : 0;
  info->dwCallParamFlags = LINECALLPARAMFLAGS_IDLE | LINECALLPARAMFLAGS_BLOCKID;
  info->dwCallStates = kAllCallStatesButSpecialInfoAndHold;
  info->DialParams = line->m_dialParams;
  info->dwCallerIDFlags = info->dwCalledIDFlags = LINECALLPARTYID_ADDRESS;
  info->dwConnectedIDFlags = info->dwRedirectionIDFlags = LINECALLPARTYID_UNAVAIL;
  // The flags follow the stored number, so an application does not take an empty redirecting
  // address for a real one.
  info->dwRedirectingIDFlags = call->m_szRedirect[0] ? LINECALLPARTYID_ADDRESS : LINECALLPARTYID_UNAVAIL;
  TSP_TRACE(TRACE_DEVICE, " - InitTspCallInfo");
}
