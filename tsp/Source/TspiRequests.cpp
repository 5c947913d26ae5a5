// The asynchronous line requests: each finds its line and call, checks its arguments, hands the request to the
// line device or sends a soft key, and completes the request before it returns.
#include <string>

#include "tsp/Source/TspFrame.h"

namespace {

constexpr int kSoftKeyPark = 14;
constexpr int kSoftKeyCallback = 20;
// TSPI_lineCompleteCall compares the requested mode with this for equality, not as a bit test, so
// a combined value such as 3, which contains the bit of 2, is refused as well.
constexpr uint32_t kCompletionModeCallback = 2;
// The limit handed to NarrowAddress for a number to dial, transfer to or park at; pickup uses the
// larger kPickupBytes, because its text can be a group ID as well as a number.
constexpr size_t kAddressBytes = 127;
constexpr size_t kPickupBytes = 255;
// Used inverted as a mask: TSPI_lineMakeCall refuses a request if one bit outside these two is
// set. IDLE alone leaves zero after the mask and passes, while IDLE together with SECURE leaves
// SECURE and is refused.
constexpr uint32_t kAllowedCallParamFlags = LINECALLPARAMFLAGS_IDLE | LINECALLPARAMFLAGS_BLOCKID;

// A soft key of a request; in LocalMode 0 the hub client path takes it, which does nothing in this provider.
void RequestSoftKey(TLineDevice* line, int lineInstance, int callRef, int softKey, int sourceLine) {
  // The source line is a parameter because __LINE__ written here would give the same number for
  // each request; callers pass their own, while __FILE__ is right as it stands since they are all
  // in this file. There is no return value, so a request completes in the same way whether or not
  // a key went out.
  if (TspProvider().localMode) line->SendSoftKey(lineInstance, callRef, softKey, __FILE__, sourceLine);
}

// Ends a request through its return code alone: no completion is sent, so the request ID is not
// used again. A null trace leaves the trace line out. The text goes through "%s" and is never
// itself read as a format string.
int32_t Refuse(TspiCall& call, int32_t code, const char* trace = nullptr) {
  if (trace) TSP_TRACE(TRACE_TSPI, "%s", trace);
  return call.Exit(code);
}

// An accepted request: the line's lock goes before the completion, which the request's caller gets at once.
int32_t Accept(TspiCall& call, LockedLine& line, DRV_REQUESTID requestId, const char* trace = nullptr) {
  // The device pointer is taken out first because the completion still needs it after the lock
  // holder has let go. Swapping these two lines would mean asking a released holder for its
  // device.
  TLineDevice* device = line.get();
  line.Release();
  if (trace) TSP_TRACE(TRACE_TSPI, "%s", trace);
  // The completion carries 0, meaning success. A request whose device method reports its own
  // result must not end here, because that result would be lost; such requests call
  // SendLineCompletion themselves.
  return call.Exit(SendLineCompletion(device, requestId, 0));
}

}  // namespace

// Works on an unlocked line pointer, apart from the short search for a free line. Call parameters
// are optional: if given, they are checked and they name the address; if null, the address comes
// from a free line.
TSPIAPI int32_t TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, HDRVCALL* lphdCall,
                                  const char16_t* lpszDestAddress, uint32_t dwCountryCode,
                                  const LINECALLPARAMS* lpCallParams) {
  TspiCall call("TSPI_lineMakeCall", {In("dwRequestID", dwRequestID), In("hdLine", hdLine), In("htCall", htCall),
                                      Out("lphdCall", lphdCall), InText("lpszDestAddress", lpszDestAddress),
                                      In("dwCountryCode", dwCountryCode)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineMakeCall:hdLine=%X,htCall=%X,lpCallParams=%s\n", hdLine, htCall,
            lpCallParams ? "not null" : "null");
  TLineDevice* line = FindLineDeviceByHandle(hdLine);
  if (!line) return Refuse(call, LINEERR_NODEVICE, " - TSPI_lineMakeCall:LINEERR_NODEVICE\n");
  uint32_t addressId = 0;
  if (lpCallParams) {
    // The parameters are checked before a call handle is made or the device is touched, so a
    // refusal here leaves both the line and *lphdCall unchanged. The first mismatch decides the
    // error code, in the order bearer mode, media mode, flags.
    if (lpCallParams->dwBearerMode != LINEBEARERMODE_VOICE)
      return Refuse(call, LINEERR_INVALBEARERMODE, " - TSPI_lineMakeCall:LINEERR_INVALBEARERMODE\n");
    if (lpCallParams->dwMediaMode != LINEMEDIAMODE_INTERACTIVEVOICE)
      return Refuse(call, LINEERR_INVALMEDIAMODE, " - TSPI_lineMakeCall:LINEERR_INVALMEDIAMODE\n");
    if (lpCallParams->dwCallParamFlags & ~kAllowedCallParamFlags)
      return Refuse(call, LINEERR_INVALCALLPARAMS, " - TSPI_lineMakeCall:LINEERR_INVALCALLPARAMS\n");
    // The caller's address is taken as it is, with no search for a free line, so it is left to
    // _lineMakeCall to accept or reject it.
    addressId = lpCallParams->dwAddressID;
  } else {
    // The lock covers the search and the reading of the result, and the pointer is not used after
    // the block. It is gone again before _lineMakeCall runs. If no line is free, addressId stays 0
    // and the call is still attempted on address 0.
    TMutexGuard guard(*line->m_LineDeviceMutex);
    if (const LankoLineInfo* free = line->FindFreeLine()) addressId = free->addressId;
  }
  TSP_TRACE(TRACE_TSPI, "TSPI_lineMakeCall: dwAddressID = %x,htCall = %x", addressId, htCall);
  const HDRVCALL hdCall = TspNewCallHandle();
  // The handle is made here, not by the device, and is written out before the device is asked, so
  // the caller's variable is already filled if events for the new call arrive during
  // _lineMakeCall.
  if (lphdCall) *lphdCall = hdCall;
  const std::string destination = NarrowAddress(lpszDestAddress, kAddressBytes);
  // Any non-zero result is turned into LINEERR_CALLUNAVAIL and returned without a completion. This
  // differs from requests such as TSPI_lineSetupTransfer, which put the device's own result into
  // the completion.
  if (line->_lineMakeCall(addressId, destination.c_str(), htCall, hdCall) != 0)
    return Refuse(call, LINEERR_CALLUNAVAIL, " - TSPI_lineMakeCall:LINEERR_CALLUNAVAIL\n");
  // Set only once the device has taken the call, so a failed attempt leaves the code of the
  // earlier request in place.
  line->m_pendingRequestCode = kRequestMakeCall;
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineMakeCall:%X\n", 0u);
  return call.Exit(SendLineCompletion(line, dwRequestID, 0));
}

TSPIAPI int32_t TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char* /*lpsUserUserInfo*/,
                              uint32_t dwSize) {
  TspiCall call("TSPI_lineDrop", {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwSize", dwSize)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineDrop:hdCall=%X\n", hdCall);
  // The holder accepts a null device, and the test below then finds it empty. Once the line is
  // found, the call list, the request code and the drop are all handled through the same holder
  // until Accept releases it.
  LockedLine line(FindLineDeviceByCall(hdCall));
  if (!line) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineDrop:LINEERR_INVALCALLHANDLE\n");
  line->m_pendingRequestCode = kRequestDrop;
  // A call that is no longer in the list counts as already dropped: nothing is sent to the device
  // and the request still succeeds. Only a handle for which no line can be found is refused.
  if (line->m_pCallInfoList->FindByHdCall(hdCall)) line->_lineDrop(hdCall);
  return Accept(call, line, dwRequestID, " - TSPI_lineDrop:TSPI_SUCCESS\n");
}

TSPIAPI int32_t TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char* /*lpsUserUserInfo*/,
                                uint32_t dwSize) {
  TspiCall call("TSPI_lineAnswer", {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwSize", dwSize)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineAnswer:hdCall=%X\n", hdCall);
  LockedLine line(FindLineDeviceByCall(hdCall));
  // An empty holder gives a null info, so the single test below covers both an unknown line and a
  // call missing from the line's list. Several later requests use the same form.
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineAnswer:LINEERR_INVALCALLHANDLE\n");
  // The call record itself is passed, not its handle. It belongs to the line's call list, so it
  // must not be used after Accept has released the line.
  line->_lineAnswer(info);
  line->m_pendingRequestCode = kRequestAnswer;
  return Accept(call, line, dwRequestID, " - TSPI_lineAnswer:TSPI_SUCCESS\n");
}

TSPIAPI int32_t TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  TspiCall call("TSPI_lineHold", {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineHold:hdCall=%X\n", hdCall);
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineHold:LINEERR_INVALCALLHANDLE\n");
  // A call ID of -1 skips the state check, the hold and the request code, and the request then
  // completes with success. With any other ID, only a connected or conferenced call goes on to
  // _lineHold.
  if (info->m_callId != -1) {
    if (info->m_dwCallState != LINECALLSTATE_CONNECTED && info->m_dwCallState != LINECALLSTATE_CONFERENCED) {
      TSP_TRACE(TRACE_TSPI, " - TSPI_lineHold:LINEERR_INVALCALLSTATE\n");
      return LINEERR_INVALCALLSTATE;
    }
    line->_lineHold(info->m_callId);
    line->m_pendingRequestCode = kRequestHold;
  }
  return Accept(call, line, dwRequestID, " - TSPI_lineHold:TSPI_SUCCESS\n");
}

TSPIAPI int32_t TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  TspiCall call("TSPI_lineUnhold", {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineUnhold:hdCall=%X\n", hdCall);
  LockedLine line(FindLineDeviceByCall(hdCall));
  if (!line) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineUnhold:LINEERR_INVALCALLHANDLE\n");
  // Comes before the lookup of the call itself, so while the line has a call in ringback each
  // unhold is refused, whichever call it names. A handle missing from the list therefore gets
  // LINEERR_CALLUNAVAIL in that case, not LINEERR_INVALCALLHANDLE.
  if (line->m_pCallInfoList->FindLocalByState(LINECALLSTATE_RINGBACK, -1)) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineUnhold:LINEERR_CALLUNAVAIL\n");
    return call.Exit(LINEERR_CALLUNAVAIL);
  }
  TCallInfo* info = line->m_pCallInfoList->FindByHdCall(hdCall);
  if (!info) return Refuse(call, LINEERR_INVALCALLHANDLE);
  TSP_TRACE(TRACE_TSPI, "TSPI_lineUnhold hdCall = %x callState = %s", hdCall, LineCallStateName(info->m_dwCallState));
  if (info->m_callId != -1) {
    // A conferenced call is not itself in a hold state, so its conference call is checked instead.
    // If that conference is found and is, for example, CONNECTED, there is nothing to resume and
    // the request is refused; if it is ONHOLD, the unhold goes ahead. A call with no conference
    // handle, or whose conference is not in the list, also goes ahead.
    if (info->m_dwCallState == LINECALLSTATE_CONFERENCED) {
      if (info->IsConsultConf2() && info->m_hdConfCall) {
        const TCallInfo* conference = line->m_pCallInfoList->FindByHdCall(info->m_hdConfCall);
        if (conference && conference->m_dwCallState != LINECALLSTATE_ONHOLD)
          return call.Exit(LINEERR_INVALCALLSTATE);
      }
    } else if (info->m_dwCallState != LINECALLSTATE_ONHOLD &&
               info->m_dwCallState != LINECALLSTATE_ONHOLDPENDTRANSFER &&
               info->m_dwCallState != LINECALLSTATE_ONHOLDPENDCONF) {
      TSP_TRACE(TRACE_TSPI, " - TSPI_lineUnhold:LINEERR_INVALCALLSTATE\n");
      return LINEERR_INVALCALLSTATE;
    }
    line->_lineUnhold(info->m_callId);
    line->m_pendingRequestCode = kRequestUnhold;
  }
  TLineDevice* device = line.get();
  line.Release();
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineUnhold:TSPI_SUCCESS\n");
  return SendLineCompletion(device, dwRequestID, 0);
}

TSPIAPI int32_t TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char16_t* lpszDestAddress,
                              uint32_t dwCountryCode) {
  TspiCall call("TSPI_lineDial", {In("dwRequestID", dwRequestID), In("hdCall", hdCall),
                                  InText("lpszDestAddress", lpszDestAddress), In("dwCountryCode", dwCountryCode)});
  TSP_TRACE(TRACE_TSPI, " + TSPIAPI TSPI_lineDial:hdCall=%X\n", hdCall);
  // Converted before the line is looked up, so the text work is done without holding the line.
  const std::string digits = NarrowAddress(lpszDestAddress, kAddressBytes);
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPIAPI TSPI_lineDial:LINEERR_INVALCALLHANDLE\n");
  // Without local mode and a m_pLanko no digits are sent, and the same goes for a call whose line
  // instance is not found. In both cases the request is still recorded and completed with success.
  if (TspProvider().localMode && line->m_pLanko) {
    if (const LankoLineInfo* lineInfo = line->FindLineByInstance(info->m_lineInst)) {
      // Lines with monitor type 1, 2 or 3 are refused before any digit is sent; 0 and 4 pass. The
      // refusal leaves both the stored number and the pending request code untouched.
      if (lineInfo->monitorType >= 1 && lineInfo->monitorType <= 3) {
        TSP_TRACE(TRACE_TSPI, " - TSPIAPI TSPI_lineDial: lineInst=%d is autoDial\n", info->m_lineInst);
        return call.Exit(LINEERR_OPERATIONUNAVAIL);
      }
      line->SendKeypadsEx(info->m_lineInst, info->m_callId, digits.c_str(), __FILE__, __LINE__);
      // Digits dialled before the call goes out are the number it calls (a consultation call has no other);
      // digits on a call under way are tones, not a part of its number.
      if (info->m_dwCallState == LINECALLSTATE_DIALTONE || info->m_dwCallState == LINECALLSTATE_DIALING)
        CopyFieldText(info->m_szDestAddress, (info->m_szDestAddress + digits).c_str());
    }
  }
  line->m_pendingRequestCode = kRequestDial;
  return Accept(call, line, dwRequestID);
}

TSPIAPI int32_t TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                                       HDRVCALL* lphdConsultCall, const LINECALLPARAMS* /*lpCallParams*/) {
  TspiCall call("TSPI_lineSetupTransfer", {In("dwRequestID", dwRequestID), In("hdCall", hdCall),
                                           In("htConsultCall", htConsultCall), Out("lphdConsultCall", lphdConsultCall)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineSetupTransfer:hdCall=%X,htConsultCall=%X\n", hdCall, htConsultCall);
  // A plain pointer, not a LockedLine: _lineSetupTransfer is entered without a lock taken here, so
  // it must not count on its caller holding one.
  TLineDevice* line = FindLineDeviceByCall(hdCall);
  if (!line) return Refuse(call, LINEERR_NODEVICE, " - TSPI_lineSetupTransfer:LINEERR_NODEVICE\n");
  const HDRVCALL hdConsultCall = TspNewCallHandle();
  // Filled in before the device is asked and not cleared afterwards, so the caller should judge
  // success by the completion and not by a non-zero handle.
  if (lphdConsultCall) *lphdConsultCall = hdConsultCall;
  const int32_t result = line->_lineSetupTransfer(hdCall, htConsultCall, hdConsultCall);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineSetupTransfer:%X\n", static_cast<uint32_t>(result));
  // The device's result travels in the completion, so a failed setup is reported there under the
  // request ID. Only an unknown line is refused directly.
  return call.Exit(SendLineCompletion(line, dwRequestID, result));
}

TSPIAPI int32_t TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                                          HTAPICALL htConfCall, HDRVCALL* lphdConfCall, uint32_t dwTransferMode) {
  TspiCall call("TSPI_lineCompleteTransfer",
                {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("hdConsultCall", hdConsultCall),
                 In("htConfCall", htConfCall), Out("lphdConfCall", lphdConfCall), In("dwTransferMode", dwTransferMode)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineCompleteTransfer:hdCall=%X,hdConsultCall=%X,dwTransferMode=%X\n", hdCall,
            hdConsultCall, dwTransferMode);
  LockedLine line(FindLineDeviceByCall(hdCall));
  // Both calls are looked up in the list of the line that owns hdCall, so a consultation call on
  // another line is refused just like an unknown handle. The order of the tests matters, because
  // an empty holder must not be dereferenced.
  if (!line || !line->m_pCallInfoList->FindByHdCall(hdCall) || !line->m_pCallInfoList->FindByHdCall(hdConsultCall))
    return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineCompleteTransfer:LINEERR_INVALCALLHANDLE\n");
  // The device is told only that Transfer was pressed, with 0 for both the line instance and the
  // call; neither handle reaches it. The lookups above serve purely as checks.
  RequestSoftKey(line.get(), 0, 0, kSoftKeyTransfer, __LINE__);
  line->m_pendingRequestCode = kRequestCompleteTransfer;
  return Accept(call, line, dwRequestID);
}

TSPIAPI int32_t TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char16_t* lpszDestAddress,
                                       uint32_t dwCountryCode) {
  TspiCall call("TSPI_lineBlindTransfer", {In("dwRequestID", dwRequestID), In("hdCall", hdCall),
                                           InText("lpszDestAddress", lpszDestAddress), In("dwCountryCode", dwCountryCode)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineBlindTransfer:hdCall=%X\n", hdCall);
  const std::string destination = NarrowAddress(lpszDestAddress, kAddressBytes);
  TLineDevice* line = FindLineDeviceByCall(hdCall);
  if (!line) return Refuse(call, LINEERR_NODEVICE, " - TSPI_lineBlindTransfer:LINEERR_NODEVICE\n");
  // This consultation handle is made for the device's use and is not given to the caller, as the
  // request has no output for it. The one call the caller knows remains hdCall.
  const HDRVCALL hdConsultCall = TspNewCallHandle();
  const int32_t result = line->_lineBlindTransfer(hdCall, hdConsultCall, destination.c_str());
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineBlindTransfer:%X\n", static_cast<uint32_t>(result));
  return call.Exit(SendLineCompletion(line, dwRequestID, result));
}

TSPIAPI int32_t TSPI_lineSetupConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE hdLine,
                                         HTAPICALL htConfCall, HDRVCALL* lphdConfCall, HTAPICALL htConsultCall,
                                         HDRVCALL* lphdConsultCall, uint32_t dwNumParties,
                                         const LINECALLPARAMS* /*lpCallParams*/) {
  TspiCall call("TSPI_lineSetupConference",
                {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("hdLine", hdLine), In("htConfCall", htConfCall),
                 Out("lphdConfCall", lphdConfCall), In("htConsultCall", htConsultCall),
                 Out("lphdConsultCall", lphdConsultCall), In("dwNumParties", dwNumParties)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineSetupConference:hdCall=%X,htConfCall=%X,htConsultCall=%X\n", hdCall, htConfCall,
            htConsultCall);
  TLineDevice* line = FindLineDeviceByCall(hdCall);
  if (!line) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineSetupConference:LINEERR_INVALCALLHANDLE\n");
  {
    // Checked before any handle is made, so a refusal leaves both output handles unwritten. The
    // guard's block ends before _lineSetupConference, which therefore runs without this lock; the
    // early return releases it too.
    TMutexGuard guard(*line->m_LineDeviceMutex);
    if (!line->FindFreeLine())
      return Refuse(call, LINEERR_CALLUNAVAIL, " - TSPI_lineSetupConference:LINEERR_CALLUNAVAIL\n");
  }
  // Two separate handles are made, one for the consultation call and one for the conference
  // itself. Both are written out before the device starts, so the caller can match events for
  // either.
  const HDRVCALL hdConsultCall = TspNewCallHandle();
  if (lphdConsultCall) *lphdConsultCall = hdConsultCall;
  const HDRVCALL hdConfCall = TspNewCallHandle();
  if (lphdConfCall) *lphdConfCall = hdConfCall;
  // Set before the device call, so it is already in place while _lineSetupConference runs, and it
  // stays set even if that fails.
  line->m_pendingRequestCode = kRequestSetupConference;
  const int32_t result =
      line->_lineSetupConference(hdCall, htConfCall, hdConfCall, htConsultCall, hdConsultCall, dwNumParties);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineSetupConference:%X\n", static_cast<uint32_t>(result));
  return call.Exit(SendLineCompletion(line, dwRequestID, result));
}

TSPIAPI int32_t TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall, HDRVCALL hdConsultCall) {
  TspiCall call("TSPI_lineAddToConference",
                {In("dwRequestID", dwRequestID), In("hdConfCall", hdConfCall), In("hdConsultCall", hdConsultCall)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineAddToConference:hdConfCall=%X,hdConsultCall=%X\n", hdConfCall, hdConsultCall);
  // The line is found through the conference handle and the consultation call is then searched for
  // on that same line, so the two cannot come from different lines.
  LockedLine line(FindLineDeviceByCall(hdConfCall));
  if (!line) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineAddToConference:LINEERR_INVALCALLHANDLE\n");
  TCallInfo* consult = line->m_pCallInfoList->FindByHdCall(hdConsultCall);
  if (!consult) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineAddToConference:LINEERR_INVALCALLHANDLE\n");
  // Only an answered consultation call can join: one that is still dialling or ringing, or is on
  // hold, gets LINEERR_INVALCALLSTATE before any key is sent.
  if (consult->m_dwCallState != LINECALLSTATE_CONNECTED)
    return Refuse(call, LINEERR_INVALCALLSTATE, " - TSPI_lineAddToConference:LINEERR_INVALCALLSTATE\n");
  if (line->m_pLanko) RequestSoftKey(line.get(), 0, 0, kSoftKeyConfrn, __LINE__);
  line->m_pendingRequestCode = kRequestAddToConference;
  // The conference is the one the consultation call itself refers to, not the one named by
  // hdConfCall. If it has none, or it is not in the list, the request completes with no state
  // change reported from here.
  if (TCallInfo* conference = consult->m_hdConfCall ? line->m_pCallInfoList->FindByHdCall(consult->m_hdConfCall)
                                                     : nullptr) {
    // Each state is stored before it is announced, so the record already agrees with the
    // notification. The consultation call becomes CONFERENCED first, and then the conference
    // becomes CONNECTED, all before Accept releases the line and completes the request.
    consult->m_dwCallState = LINECALLSTATE_CONFERENCED;
    line->NotifyCallStateChange(consult, LINECALLSTATE_CONFERENCED, 0, __FILE__, __LINE__);
    conference->m_dwCallState = LINECALLSTATE_CONNECTED;
    line->NotifyCallStateChange(conference, LINECALLSTATE_CONNECTED, 0, __FILE__, __LINE__);
  }
  return Accept(call, line, dwRequestID);
}

TSPIAPI int32_t TSPI_lineRemoveFromConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  TspiCall call("TSPI_lineRemoveFromConference", {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineRemoveFromConference:hdCall=%X\n", hdCall);
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineRemoveFromConference:LINEERR_INVALCALLHANDLE\n");
  // Only a party that is in a conference at this moment can be removed; a call that is merely
  // CONNECTED is refused before any key is sent. No state is changed here.
  if (info->m_dwCallState != LINECALLSTATE_CONFERENCED)
    return Refuse(call, LINEERR_INVALCALLSTATE, " - TSPI_lineRemoveFromConference:LINEERR_INVALCALLSTATE\n");
  if (line->m_pLanko) RequestSoftKey(line.get(), 0, 0, kSoftKeyConfrn, __LINE__);
  line->m_pendingRequestCode = kRequestRemoveFromConference;
  return Accept(call, line, dwRequestID);
}

TSPIAPI int32_t TSPI_lineCompleteCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, uint32_t* lpdwCompletionID,
                                      uint32_t dwCompletionMode, uint32_t dwMessageID) {
  TspiCall call("TSPI_lineCompleteCall",
                {In("dwRequestID", dwRequestID), In("hdCall", hdCall), Out("lpdwCompletionID", lpdwCompletionID),
                 In("dwCompletionMode", dwCompletionMode), In("dwMessageID", dwMessageID)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineCompleteCall:hdCall=%X,dwCompletionMode=%X\n", hdCall, dwCompletionMode);
  // The mode is judged before the call is looked up, so a wrong mode together with a bad handle
  // reports the mode.
  if (dwCompletionMode != kCompletionModeCallback)
    return Refuse(call, LINEERR_INVALCALLCOMPLMODE, " - TSPI_lineCompleteCall:LINEERR_INVALCALLCOMPLMODE\n");
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_lineCompleteCall:LINEERR_INVALCALLHANDLE\n");
  // The callback key is sent for one particular call, so a call whose ID is still -1 is refused.
  // Hold and unhold treat the same -1 as a success with nothing to do.
  if (info->m_callId == -1)
    return Refuse(call, LINEERR_OPERATIONUNAVAIL, " - TSPI_lineCompleteCall:LINEERR_OPERATIONUNAVAIL\n");
  if (line->m_pLanko || !TspProvider().localMode)
    RequestSoftKey(line.get(), info->m_lineInst, info->m_callId, kSoftKeyCallback, __LINE__);
  // The call handle doubles as the completion ID, so no separate numbering is kept; two requests
  // on the same call yield the same ID.
  if (lpdwCompletionID) *lpdwCompletionID = hdCall;
  return Accept(call, line, dwRequestID);
}

TSPIAPI int32_t TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, uint32_t dwParkMode,
                              const char16_t* lpszDirAddress, VARSTRING* /*lpNonDirAddress*/) {
  TspiCall call("TSPI_linePark", {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwParkMode", dwParkMode),
                                  InText("lpszDirAddress", lpszDirAddress)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_linePark:hdCall=%X,dwParkMode=%X\n", hdCall, dwParkMode);
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return Refuse(call, LINEERR_INVALCALLHANDLE, " - TSPI_linePark:LINEERR_INVALCALLHANDLE\n");
  std::string address;
  // The address is read only for a directed park. In any other mode it stays empty and
  // lpszDirAddress is ignored, even if the caller filled it in.
  if (dwParkMode == LINEPARKMODE_DIRECTED) address = NarrowAddress(lpszDirAddress, kAddressBytes);
  line->m_pendingRequestCode = kRequestPark;
  // The text decides the route, not the mode alone: a directed park to "701" stores "701" and
  // presses Transfer, while a directed park with empty text falls back to the Park key. The digits
  // must be stored before Transfer is pressed, or the transfer could begin with nothing to dial.
  if (!address.empty()) {
    // The call-state handling dials the stored digits once the transfer has begun.
    info->SetParkDigits(address.c_str());
    RequestSoftKey(line.get(), 0, 0, kSoftKeyTransfer, __LINE__);
  } else {
    RequestSoftKey(line.get(), 0, 0, kSoftKeyPark, __LINE__);
  }
  return Accept(call, line, dwRequestID);
}

TSPIAPI int32_t TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID, HTAPICALL htCall,
                                HDRVCALL* lphdCall, const char16_t* lpszDestAddress, const char16_t* lpszGroupID) {
  TspiCall call("TSPI_linePickup", {In("dwRequestID", dwRequestID), In("hdLine", hdLine),
                                    In("dwAddressID", dwAddressID), In("htCall", htCall), Out("lphdCall", lphdCall),
                                    InText("lpszDestAddress", lpszDestAddress), InText("lpszGroupID", lpszGroupID)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_linePickup:hdLine=%X,dwAddressID=%X,htCall=%X\n", hdLine, dwAddressID, htCall);
  TLineDevice* line = FindLineDeviceByHandle(hdLine);
  if (!line) return Refuse(call, LINEERR_INVALLINEHANDLE, " - TSPI_linePickup:LINEERR_INVALLINEHANDLE\n");
  const HDRVCALL hdCall = TspNewCallHandle();
  if (lphdCall) *lphdCall = hdCall;
  // Only a null test: a destination that is present but empty still makes this a directed pickup,
  // and the group ID is then ignored. With a null destination the group ID becomes the text, and
  // the flag tells _linePickupCall which of the two it was given.
  const bool directed = lpszDestAddress != nullptr;
  const std::string text = NarrowAddress(directed ? lpszDestAddress : lpszGroupID, kPickupBytes);
  const int32_t result = line->_linePickupCall(dwAddressID, text.c_str(), htCall, hdCall, directed);
  TSP_TRACE(TRACE_TSPI, " - TSPI_linePickup:%X\n", static_cast<uint32_t>(result));
  return call.Exit(SendLineCompletion(line, dwRequestID, result));
}

// Does no lookup and sends no completion itself, since TSPI_linePickup does both; adding either
// here would do it twice for one request ID. Errors and call logging therefore appear under the
// pickup's name.
TSPIAPI int32_t TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID, HTAPICALL htCall,
                                HDRVCALL* lphdCall, const char16_t* lpszDestAddress) {
  TSP_TRACE(TRACE_TSPI, "TSPI_lineUnpark:htCall=%X,dwAddressID=%X\n", htCall, dwAddressID);
  // Unparking is a directed pickup of the park number.
  return TSPI_linePickup(dwRequestID, hdLine, dwAddressID, htCall, lphdCall, lpszDestAddress, nullptr);
}

TSPIAPI int32_t TSPI_lineForward(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t bAllAddresses,
                                 uint32_t dwAddressID, const LINEFORWARDLIST* lpForwardList,
                                 uint32_t dwNumRingsNoAnswer, HTAPICALL htConsultCall, HDRVCALL* lphdConsultCall,
                                 const LINECALLPARAMS* lpCallParams) {
  TspiCall call("TSPI_lineForward",
                {In("dwRequestID", dwRequestID), In("hdLine", hdLine), In("bAllAddresses", bAllAddresses),
                 In("dwAddressID", dwAddressID), In("dwNumRingsNoAnswer", dwNumRingsNoAnswer),
                 In("htConsultCall", htConsultCall), Out("lphdConsultCall", lphdConsultCall)});
  TSP_TRACE(TRACE_TSPI, " + TSPIAPI TSPI_lineForward:hdLine=%X,dwAddressID=%X\n", hdLine, dwAddressID);
  TLineDevice* line = FindLineDeviceByHandle(hdLine);
  if (!line) return Refuse(call, LINEERR_INVALLINEHANDLE, " - TSPIAPI TSPI_lineForward:\n");
  // A consultation handle is made for each forward request, before it is known whether the device
  // will need one.
  const HDRVCALL hdConsultCall = TspNewCallHandle();
  if (lphdConsultCall) *lphdConsultCall = hdConsultCall;
  // The forward list and the call parameters go through unchecked here, including a null for
  // either, so _lineForward has to deal with them.
  const int32_t result = line->_lineForward(bAllAddresses, dwAddressID, lpForwardList, dwNumRingsNoAnswer,
                                            htConsultCall, hdConsultCall, lpCallParams);
  TSP_TRACE(TRACE_TSPI, " - TSPIAPI TSPI_lineForward:%X\n", static_cast<uint32_t>(result));
  return call.Exit(SendLineCompletion(line, dwRequestID, result));
}

TSPIAPI int32_t TSPI_lineDevSpecificFeature(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwFeature,
                                            void* lpParams, uint32_t dwSize) {
  TspiCall call("TSPI_lineDevSpecificFeature", {In("dwRequestID", dwRequestID), In("hdLine", hdLine),
                                                In("dwFeature", dwFeature), In("dwSize", dwSize)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineDevSpecificFeature:hdLine=%X,dwFeature=%X\n", hdLine, dwFeature);
  TLineDevice* line = FindLineDeviceByHandle(hdLine);
  if (!line) return Refuse(call, LINEERR_INVALLINEHANDLE, " - TSPI_lineDevSpecificFeature:LINEERR_INVALLINEHANDLE\n");
  // Feature, data pointer and size are passed on uninterpreted, so any check of dwSize against the
  // data belongs in _lineDevSpecFeature. An unsupported feature would be reported through the
  // result, which goes into the completion.
  const int32_t result = line->_lineDevSpecFeature(hdLine, dwFeature, lpParams, dwSize);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineDevSpecificFeature:%X\n", static_cast<uint32_t>(result));
  return call.Exit(SendLineCompletion(line, dwRequestID, result));
}
