// The call-state handling of the call model: each call-state message of an opened line finds or binds its
// row, moves its state, flags and times, reads the call's identification, publishes the row, completes
// automatic transfers and conferences, dials pending extension digits, and logs and frees the row at the end.
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "callcontroller/app/Trace.h"
#include "callcontroller/calls/CallModel.h"
#include "callcontroller/tapi/DevSpecific.h"

namespace {

// Turns a call-state message into changes on one row and then into follow-up actions.
// ProcessCallStateChange stamps flags and times first, then UpdateLineStatus passes through
// RefreshRow and ShowRow, which store the status and state, read the identification and publish.
// Only after that does a second switch act on the linked row or call EndCall, because those steps
// read the state just stored. Info and state refreshes share RefreshRow and ShowRow, but only an
// info refresh fills the log texts. The pending flags of the rows and the call handles kept by the
// line device tie a consultation to the call it came from.
constexpr uint32_t kInactiveModeBit = 0x2;  // the call is active on another station of a shared line
// Tested against the reason of the call; the redirecting number is read only when this bit is set.
constexpr uint32_t kRedirectReason = 0x40;
constexpr size_t kIdentificationLimit = 255;
// Internal and external origins count as inbound here, so a call with either bit is not marked
// outbound by RefreshRow.
constexpr uint32_t kInboundOrigins = LINECALLORIGIN_INBOUND | LINECALLORIGIN_INTERNAL | LINECALLORIGIN_EXTERNAL;
constexpr uint32_t kOutboundOrigins = LINECALLORIGIN_OUTBOUND | LINECALLORIGIN_CONFERENCE;
// Wider than kInboundOrigins: ShowRow also treats unknown and unavailable origins as inbound,
// which overrides an outbound mark RefreshRow may have set just before.
constexpr uint32_t kOtherInboundOrigins = kInboundOrigins | LINECALLORIGIN_UNKNOWN | LINECALLORIGIN_UNAVAIL;
constexpr const char* kNoCallerId = "No Caller ID";

// Ties a telephony state to the status shown for it and to its trace text. The trace is used as a
// format string with the line index as its one argument, so each text must hold exactly one %d.
struct TStateEntry {
  uint32_t state;
  int32_t status;
  const char* trace;
};
// Several states share a status: DIALTONE, DIALING and PROCEEDING all show as csDialing, and
// DISCONNECTED shows as csIdle just like IDLE. A state without an entry is traced and otherwise
// ignored, so a new state needs an entry here before the switches can see it.
constexpr TStateEntry kStates[] = {
    {LINECALLSTATE_IDLE, csIdle, "%d LINECALLSTATE_IDLE"},
    {LINECALLSTATE_OFFERING, csRinging, "%d LINECALLSTATE_OFFERING"},
    {LINECALLSTATE_ACCEPTED, csConnected, "%d LINECALLSTATE_ACCEPTED"},
    {LINECALLSTATE_DIALTONE, csDialing, "%d LINECALLSTATE_DIALTONE"},
    {LINECALLSTATE_DIALING, csDialing, "%d LINECALLSTATE_DIALING"},
    {LINECALLSTATE_RINGBACK, csRingback, "%d LINECALLSTATE_RINGBACK"},
    {LINECALLSTATE_BUSY, csBusy, "%d LINECALLSTATE_BUSY"},
    {LINECALLSTATE_SPECIALINFO, csOffline, "%d LINECALLSTATE_SPECIALINFO"},
    {LINECALLSTATE_CONNECTED, csConnected, "%d LINECALLSTATE_CONNECTED"},
    {LINECALLSTATE_PROCEEDING, csDialing, "%d LINECALLSTATE_PROCEEDING"},
    {LINECALLSTATE_ONHOLD, csOnHold, "%d LINECALLSTATE_ONHOLD"},
    {LINECALLSTATE_CONFERENCED, csConference, "%d LINECALLSTATE_CONFERENCE"},
    {LINECALLSTATE_ONHOLDPENDCONF, csConference, "%d LINECALLSTATE_ONHOLDPENDCONF"},
    {LINECALLSTATE_ONHOLDPENDTRANSFER, csTransfer, "%d LINECALLSTATE_ONHOLDPENDTRANSFER"},
    {LINECALLSTATE_DISCONNECTED, csIdle, "%d LINECALLSTATE_DISCONNECTED"},
};

// Compares the whole value, not single bits, so a value with two state bits set has no entry and
// gives null.
const TStateEntry* EntryOf(uint32_t state) {
  for (const TStateEntry& entry : kStates) {
    if (entry.state == state) return &entry;
  }
  return nullptr;
}

// States in which a call no row knows yet is bound to a row.
bool IsBoundState(uint32_t state) {
  // The mask test alone would accept a value that combines several bits; the EntryOf test narrows
  // it to exactly one known state. IDLE and DISCONNECTED are left out, so the end of a call that
  // has no row does not create one.
  return (state & (LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED | LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING |
                   LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED |
                   LINECALLSTATE_PROCEEDING | LINECALLSTATE_ONHOLD)) != 0 &&
         EntryOf(state) != nullptr;
}

// States in which the call's identification is read and published.
bool IsIdentifiedState(uint32_t state) {
  // Narrower than IsBoundState: DIALTONE and ONHOLD may bind a row, but RefreshRow stops early for
  // them and reads no identification.
  return (state & (LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED | LINECALLSTATE_DIALING |
                   LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED |
                   LINECALLSTATE_PROCEEDING)) != 0 &&
         EntryOf(state) != nullptr;
}

// CallState is kept signed in the row while the telephony constants are unsigned, hence the casts.
// Both end states count, since either one leads to EndCall.
bool IsEnded(int32_t state) {
  return static_cast<uint32_t>(state) == LINECALLSTATE_IDLE || static_cast<uint32_t>(state) == LINECALLSTATE_DISCONNECTED;
}

// Overwrites the flag on each call, so a later mode without the bit clears it: mode 0x2 gives
// true, mode 0x1 gives false.
void SetShared(TCallInfo& row, uint32_t mode) { row.Shared = (mode & kInactiveModeBit) != 0; }

// The suffix depends on HeldInConference as well as Status, so the stored name must be rebuilt
// after either of them changes.
std::string StatusNameOf(const TCallInfo& row) {
  std::string name = CallStatusName(row.Status);
  if (row.Status == csConference && row.HeldInConference) name += " On Hold";
  return name;
}

// An identification part of the call information, read only inside the record and at most 255 bytes.
bool ReadPart(const LINECALLINFO& info, uint32_t size, uint32_t offset, std::string& place) {
  // An absent part leaves the place untouched, so a number read from an earlier message survives a
  // later record that lacks it.
  if (size == 0) return false;
  place = RecordText(&info, info.dwUsedSize, info.dwTotalSize, offset, size, kIdentificationLimit);
  return true;
}

// The texts the call log keeps: the other party (its name only when the user supplied none) and our position.
void SetLogTexts(TCallInfo& row, std::string otherNumber, std::string otherName, std::string positionNumber,
                 std::string positionName) {
  row.OtherPartyNumber = std::move(otherNumber);
  if (!row.NameSupplied) row.OtherPartyName = std::move(otherName);
  row.PositionNumber = std::move(positionNumber);
  row.PositionName = std::move(positionName);
}

}  // namespace

// The whole text must be a number in the int32_t range: "12" gives 12, "12a" gives 0. The ERANGE
// test catches overflow where long has 32 bits, the explicit range test where it has 64.
int32_t RemoteMultilineOf(const std::string& text) {
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// The handler is stored in the session object, so it is gone once that session is destroyed; call
// this again after a new session has been created. Without a session nothing is routed. The lambda
// holds a bare this, so the model must outlive any call the session makes to it.
void TCallModel::HandleCallStates() {
  if (!TapiSession) return;
  TapiSession->OnCallState = [this](TTapiLineDevice* device, HCALL call, uint32_t state, uint32_t mode,
                                    uint32_t privilege) { ProcessCallStateChange(device, call, state, mode, privilege); };
}

// Works in a fixed order: find the row, treat the conference call apart, bind an unknown call,
// change flags and times, store and publish the state, then act on the linked line. The privilege
// is not used.
void TCallModel::ProcessCallStateChange(TTapiLineDevice* lineDevice, HCALL call, uint32_t state, uint32_t mode,
                                        uint32_t /*privilege*/) {
  TraceOut(">> CallStateChange hCall=%lx state=%lx", static_cast<unsigned long>(call),
           static_cast<unsigned long>(state));
  if (!lineDevice) return;
  int line = FindLineByCall(call);
  TraceOut(">> CallStateChange: LineIndex: %d", line);

  if (line < 0) {
    int owner = FindLineByConferenceCall(call);
    // The call the conference was set up from may have taken the line's handles before the reply wrote them; the
    // conference call's first event comes after that reply.
    if (owner < 0 && lineDevice->m_hCallConsultFrom != 0 && call == lineDevice->m_hCallConference) {
      owner = FindLineByCall(lineDevice->m_hCallConsultFrom);
      if (TCallInfo* from = GetCallInfo(owner)) {
        // Both handles are stored before going on, because the consultation row is looked up
        // through ConsultCallID just below.
        from->ConferenceCallID = call;
        from->ConsultCallID = lineDevice->m_hCallConsult;
      }
    }
    if (owner >= 0) {
      // The conference call itself: the consultation row it came from is refreshed, nothing is published for it.
      int consult = FindLineByCall(GetCallInfo(owner)->ConsultCallID);
      if (TCallInfo* row = GetCallInfo(consult)) {
        // Any state other than ONHOLD takes the hold mark off again. The refresh below then
        // rebuilds the status name, which gains or loses " On Hold" when the row's status is
        // csConference.
        row->HeldInConference = state == LINECALLSTATE_ONHOLD;
        if (row->ConferencePending) {
          // The first event of the conference call settles a pending conference: the consultation
          // row stops being pending and counts as conferenced. Later events find the flag clear
          // and change only the hold mark.
          row->ConferencePending = false;
          row->Conferenced = true;
          TraceOut(">>> bConferenced=TRUE");
        }
        TraceOut("ProcessCallStateChange: Update CallInfo");
        RefreshCallInfo(consult);
      }
      return;
    }
  }
  if (line < 0 && IsBoundState(state)) {
    // Only an OFFERING call is inserted as offering; every other bound state passes false. A
    // negative result means no row was available, and the message is dropped below.
    line = InsertCall(lineDevice, call, state == LINECALLSTATE_OFFERING);
    TraceOut(">> CallInserted at %d", line);
  }
  if (line < 0) {
    TraceOut("*** ProcessCallStateChange: no row for hCall=%lx state=%lx", static_cast<unsigned long>(call),
             static_cast<unsigned long>(state));
    return;
  }
  TCallInfo* found = GetCallInfo(line);
  if (!found) return;
  TCallInfo& row = *found;

  const TStateEntry* entry = EntryOf(state);
  // The entry is looked up before any field changes, so an unknown state leaves the row's flags,
  // times and status as they were.
  if (!entry) {
    if (state == LINECALLSTATE_UNKNOWN)
      TraceOut("%d LINECALLSTATE_UNKNOWN", line);
    else
      TraceOut("**** Call State Unknown **** %d callst=%lu", line, static_cast<unsigned long>(state));
    return;
  }
  TraceOut(entry->trace, line);
  // Read once, so that all times set by one message agree; StartTime and OfferTime of an offered
  // call are identical.
  TDateTime now = Now();
  switch (state) {
    case LINECALLSTATE_IDLE:
    case LINECALLSTATE_DISCONNECTED:
      // The end time is stamped and the pending marks dropped before EndCall hands the row to the
      // call log. The linked row's own pending mark is not touched here, and EndCall still tests
      // it.
      row.EndTime = now;
      row.TransferPending = false;
      row.PendConference = false;
      SetConferencePending(line, false);
      break;
    case LINECALLSTATE_OFFERING:
      SetShared(row, mode);
      row.StartTime = now;
      row.OfferTime = now;
      row.LogCall = true;
      break;
    case LINECALLSTATE_DIALTONE:
      SetShared(row, mode);
      SetActiveLine(line);
      break;
    case LINECALLSTATE_DIALING:
      SetActiveLine(line);
      break;
    case LINECALLSTATE_CONNECTED:
      SetActiveLine(line);
      SetShared(row, mode);
      row.Connected = true;
      row.LogCall = true;
      // A call held at 10:00:00 and resumed at 10:02:30 adds 2:30 to HoldTotal; a second hold of
      // 0:30 brings it to 3:00. OnHold must be cleared here, or the next CONNECTED would add time
      // again.
      if (row.OnHold) {
        // A resumed call keeps the time of its first connect.
        row.HoldTotal += now - row.HoldStart;
        row.HoldStart = 0;
        row.OnHold = false;
      } else {
        row.ConnectedTime = now;
      }
      // This clears the mark of the row itself. Automatic transfer further down tests the linked
      // row's mark, so it is not affected.
      row.TransferPending = false;
      if (row.ConferencePending) {
        row.Conferenced = true;
        TraceOut(">>> bConferenced=TRUE");
      }
      break;
    case LINECALLSTATE_RINGBACK:
      row.RingbackTime = now;
      row.LogCall = true;
      break;
    case LINECALLSTATE_BUSY:
      row.Busy = true;
      row.LogCall = true;
      break;
    case LINECALLSTATE_PROCEEDING:
      row.StartTime = now;
      row.LogCall = true;
      break;
    case LINECALLSTATE_ONHOLD:
      SetShared(row, mode);
      if (!row.Shared) TraceOut("%d LINECALLSTATE_NOTINUSE", line);
      // This flag is what makes the next CONNECTED count as a resume rather than as a first
      // connect.
      row.OnHold = true;
      row.HoldStart = now;
      break;
    case LINECALLSTATE_CONFERENCED:
      TraceOut("callInfo->PendConference = %s", row.PendConference ? "TRUE" : "FALSE");
      // The handles are copied from the line device so that later messages of the conference call
      // can be led to this row and on to its consultation row.
      row.ConferenceCallID = lineDevice->m_hCallConference;
      row.ConsultCallID = lineDevice->m_hCallConsult;
      row.ConnectedTime = now;
      SetActiveLine(line);
      row.Conference = false;
      row.PendConference = false;
      SetConferencePending(line, false);
      break;
    case LINECALLSTATE_ONHOLDPENDCONF:
      row.HoldStart = now;
      row.ConferenceCallID = lineDevice->m_hCallConference;
      row.ConsultCallID = lineDevice->m_hCallConsult;
      row.Conference = true;
      row.Conferenced = false;
      SetActiveLine(line);
      break;
    case LINECALLSTATE_ONHOLDPENDTRANSFER:
      row.HoldStart = now;
      // The device's consultation handle is taken only while this row has a transfer pending;
      // otherwise the row keeps the one it has.
      if (IsTransferPending(line)) row.ConsultCallID = lineDevice->m_hCallConsult;
      break;
    default:  // ACCEPTED, SPECIALINFO
      break;
  }

  // Must come before the linked-line work and EndCall: the test for all calls having ended reads
  // CallState from the table, and this row has to show its new state there.
  UpdateLineStatus(line, entry->status, state);
  if (state == LINECALLSTATE_BUSY || state == LINECALLSTATE_PROCEEDING || state == LINECALLSTATE_CONNECTED) {
    TraceOut("ProcessCallStateChange: Save History - CallID=%lx, CallState=%lx", static_cast<unsigned long>(row.CallID),
             static_cast<unsigned long>(state));
  }
  // RefreshRow returns before publishing for states such as ONHOLD and IDLE, so this call is what
  // publishes them. The row still holds its call data here; EndCall resets it later.
  if (Events.PublishCallState) Events.PublishCallState(row);

  // Looked up before EndCall resets the row, which then receives the index as an argument.
  int linked = GetLinkedLine(line);
  const TCallInfo* linkedRow = GetCallInfo(linked);
  switch (state) {
    case LINECALLSTATE_RINGBACK:
    case LINECALLSTATE_PROCEEDING:
      if (linkedRow) {
        std::string linkedDigits;
        // Passes false for clear because the digits are only inspected at this point; they are
        // dialled once the call is connected.
        TakeLinePendingDigits(linked, &linkedDigits, false);
        MarkFromLinked(row, *linkedRow, false);
        bool noDigits = row.DialExtension.empty() && linkedDigits.empty();
        // Automatic transfer waits while extension digits are pending: with "204" still to dial,
        // nothing is completed at ringback, and the CONNECTED case completes the transfer after
        // dialling. A blind transfer is completed here whatever the option or the digits say.
        if ((Options().AutoTransfer && IsTransferPending(linked) && noDigits) || IsBlindTransfer(linked))
          LineCompleteTransfer(ActiveLine);
      }
      break;
    case LINECALLSTATE_OFFERING:
      // A new call takes over the selection only when the active line's call has ended, so a call
      // in progress stays selected.
      if (line != ActiveLine && ActiveLine >= 0 && IsEnded(GetLineCallState(ActiveLine)) && GetCallInfo(ActiveLine))
        SelectLine(line);
      break;
    case LINECALLSTATE_CONNECTED: {
      std::string digits;
      TakeLinePendingDigits(line, &digits, false);
      TraceOut("Checking Dialing extension %s", digits.c_str());
      if (!digits.empty()) {
        // Emptied before dialling, so the field no longer holds these digits if the call is held
        // and reports CONNECTED again.
        row.DialExtension.clear();
        TraceOut("Dialing extension %s", digits.c_str());
        LineDialDigits(line, digits);
      }
      if (linkedRow) {
        TakeLinePendingDigits(line, &digits, true);
        // The row's own digits come first; the linked row's are asked for only when there are
        // none.
        if (digits.empty()) TakeLinePendingDigits(linked, &digits, true);
        MarkFromLinked(row, *linkedRow, true);
        TraceOut("Checking Dialing extension %s", digits.c_str());
        if (!digits.empty()) {
          TraceOut("Dialing extension %s", digits.c_str());
          LineDialDigits(linked, digits);
        }
        // Runs after the digits have been dialled. A pending transfer takes precedence over a
        // pending conference, and each needs its own option switched on.
        if (Options().AutoTransfer && IsTransferPending(linked)) {
          LineCompleteTransfer(ActiveLine);
        } else if (Options().AutoConference && IsConferencePending(linked)) {
          TraceOut("Auto Conferencing %x\n", static_cast<unsigned>(ActiveLine));
          LineCompleteConference(ActiveLine);
        }
      }
      break;
    }
    case LINECALLSTATE_IDLE:
    case LINECALLSTATE_DISCONNECTED:
      EndCall(line, row, linked);
      break;
    default:
      break;
  }
}

// The linked row's state decides what this row is part of; any state not listed leaves the row
// unchanged. The connected argument picks the trace text and, for a conference already running,
// whether the row becomes pending.
void TCallModel::MarkFromLinked(TCallInfo& row, const TCallInfo& linked, bool connected) {
  const char* where = connected ? "y>=0: case LINECALLSTATE_CONNECTED" : "case LINECALLSTATE_RINGBACK";
  switch (static_cast<uint32_t>(linked.CallState)) {
    case LINECALLSTATE_ONHOLDPENDTRANSFER:
      row.Transfered = true;
      break;
    case LINECALLSTATE_CONFERENCED:
      row.Conference = true;
      row.Conferenced = false;
      TraceOut(">>> bConferenced=FALSE (%s: pCallInfo->CallState == LINECALLSTATE_CONFERENCED)", where);
      // Adding a party to a running conference goes in steps. RINGBACK sets ConferencePending;
      // CONNECTED sets Conferenced, but this method clears it again straight after; the next event
      // of the conference call then clears ConferencePending and sets Conferenced for good.
      if (!connected) row.ConferencePending = true;
      break;
    case LINECALLSTATE_ONHOLDPENDCONF:
      row.Conference = true;
      row.Conferenced = false;
      TraceOut(">>> bConferenced=FALSE (%s: pCallInfo->CallState == LINECALLSTATE_ONHOLDPENDCONF)", where);
      break;
    default:
      break;
  }
}

// Keeps a strict order: the log needs the row's texts and times, so it runs before Reset, and the
// selection moves only once the row is free.
void TCallModel::EndCall(int line, TCallInfo& row, int linked) {
  if (Options().AutoMinimize) {
    // One row whose call has not ended is enough to keep the window open. The ending row already
    // counts as ended, since its state was stored before this call.
    bool allEnded = true;
    for (int i = 0; i < CallLV.Count(); ++i) {
      const TCallInfo* other = GetCallInfo(i);
      if (!other) continue;
      TraceOut("*** line=%d CallState=%lx", i, static_cast<unsigned long>(static_cast<uint32_t>(other->CallState)));
      if (!IsEnded(other->CallState)) allEnded = false;
    }
    if (allEnded) {
      TraceOut("AutoMinimize: every line is idle, the window is minimised");
      if (Events.Minimize) Events.Minimize();
    }
  }
  TraceOut("ProcessCallStateChange: LogCall");
  if (Events.LogCall) Events.LogCall(&row);
  row.NameSupplied = false;
  row.Reset();
  // The pending dial texts belong to the model, not to a row, so they are cleared separately and
  // cannot carry over to the next call.
  PendingName.clear();
  PendingTitle.clear();
  PendingCompany.clear();
  // When a consultation ends while its transfer is still pending, the selection returns to the
  // line that was being transferred.
  if (linked >= 0 && IsTransferPending(linked)) SelectLine(linked);
  (void)line;
}

void TCallModel::UpdateLineStatus(int line, int32_t status, uint32_t state) {
  TraceOut("UpdateLineStatus: LineID=%d, Status=%d, CallState=%lu", line, status, static_cast<unsigned long>(state));
  // A negative status is rejected before it can overwrite the row's status and state.
  if (status < 0) return;
  TraceOut("UpdateLineStatus: Status >= 0");
  if (!GetCallInfo(line)) return;
  TraceOut("UpdateLineStatus: CallInfo Filled");
  UpdateCallStatus(line, status, state);
}

bool TCallModel::UpdateCallInfo(int line, int32_t status, uint32_t state) {
  return RefreshRow(line, status, state, TRefresh::Info);
}

bool TCallModel::UpdateCallStatus(int line, int32_t status, uint32_t state) {
  TraceOut("UpdateCallStatus: LineID=%d, Status=%d, CallState=%lu", line, status, static_cast<unsigned long>(state));
  return RefreshRow(line, status, state, TRefresh::State);
}

// Repeats the row's own status and state, which refreshes the texts without moving the call. For a
// missing row the zeros are never stored; the call only reaches the trace and the false result.
bool TCallModel::RefreshCallInfo(int line) {
  const TCallInfo* row = GetCallInfo(line);
  if (!row) return UpdateCallInfo(line, 0, 0);
  return UpdateCallInfo(line, row->Status, static_cast<uint32_t>(row->CallState));
}

// Status, state and status name are stored even when the result is false, because states without
// identification return right after that. False therefore does not mean that the row is unchanged.
bool TCallModel::RefreshRow(int line, int32_t status, uint32_t state, TRefresh kind) {
  const bool info = kind == TRefresh::Info;
  TCallInfo* found = GetCallInfo(line);
  if (!found) {
    TraceOut(info ? "UpdateCallInfo GetCallInfo is NULL" : "UpdateCallState GetCallInfo is NULL");
    return false;
  }
  TCallInfo& row = *found;
  row.Status = status;
  row.CallState = static_cast<int32_t>(state);
  row.StatusName = StatusNameOf(row);
  if (!IsIdentifiedState(state)) return false;

  TraceOut("Getting CallerID");
  TTapiLineDevice* device = GetLineDevice(line);
  // If the record cannot be read, the row keeps its earlier origin, reason and numbers, and is
  // still shown and published with them.
  if (device && device->GetCallInfo(row.CallID, nullptr, nullptr) && device->CallInfo()) {
    const LINECALLINFO& callInfo = *device->CallInfo();
    TraceOut(info ? "CallInfo Filled" : "CallState Filled");
    std::string devSpecific = GetCallInfo_DevSpecific(&callInfo);
    TraceOut(info ? "CallInfo org=0x%lx  reason=0x%lx  called=%lu caller=%lu"
                  : "CallState remoteMultiline  org=0x%lx  reason=0x%lx  called=%lu caller=%lu",
             static_cast<unsigned long>(callInfo.dwOrigin), static_cast<unsigned long>(callInfo.dwReason),
             static_cast<unsigned long>(callInfo.dwCalledIDSize), static_cast<unsigned long>(callInfo.dwCallerIDSize));
    // Has to be set before the parts table is built, because the table's last entry copies this
    // flag to decide whether the redirecting number is read.
    row.Redirected = (callInfo.dwReason & kRedirectReason) != 0;
    row.Origin = static_cast<int32_t>(callInfo.dwOrigin);
    row.Reason = static_cast<int32_t>(callInfo.dwReason);
    row.RemoteMultiline = RemoteMultilineOf(devSpecific);
    // Each place refers to a field of the row, so reading a part writes straight into the row.
    const struct {
      uint32_t size, offset;
      std::string& place;
      const char* trace;
      bool read;
    } parts[] = {
        {callInfo.dwCalledIDSize, callInfo.dwCalledIDOffset, row.CalledNumber, "CalledID %s", true},
        {callInfo.dwCallerIDSize, callInfo.dwCallerIDOffset, row.CallerNumber, "CallerID %s", true},
        {callInfo.dwCalledIDNameSize, callInfo.dwCalledIDNameOffset, row.CalledName, "CalledIDName %s", true},
        {callInfo.dwCallerIDNameSize, callInfo.dwCallerIDNameOffset, row.CallerName, "CallerIDName %s", true},
        {callInfo.dwRedirectingIDSize, callInfo.dwRedirectingIDOffset, row.RedirectingNumber, "RedirectingID %s",
         row.Redirected},
    };
    for (const auto& part : parts) {
      if (part.read && ReadPart(callInfo, part.size, part.offset, part.place)) TraceOut(part.trace, part.place.c_str());
    }
  }
  // Covers calls whose origin has no inbound bit, including an origin of 0 when no record was ever
  // read. ShowRow leaves that mark alone for 0, but sets it anew when the origin has a bit it
  // knows.
  if ((state == LINECALLSTATE_BUSY || state == LINECALLSTATE_PROCEEDING || state == LINECALLSTATE_RINGBACK ||
       state == LINECALLSTATE_CONNECTED) &&
      (static_cast<uint32_t>(row.Origin) & kInboundOrigins) == 0) {
    row.Outbound = true;
  }
  return ShowRow(&row, kind);
}

bool TCallModel::ShowCallInfo(TCallInfo* row) { return ShowRow(row, TRefresh::Info); }
bool TCallModel::ShowCallState(TCallInfo* row) { return ShowRow(row, TRefresh::State); }

// Decides the direction from the origin and publishes through the event that matches the kind. The
// result is false only for a null row; an empty event is skipped and still gives true.
bool TCallModel::ShowRow(TCallInfo* row, TRefresh kind) {
  if (!row) return false;
  const bool info = kind == TRefresh::Info;
  row->StatusName = StatusNameOf(*row);
  TraceOut("UpdateCallInfo status=%s origin=0x%lx", row->StatusName.c_str(),
           static_cast<unsigned long>(static_cast<uint32_t>(row->Origin)));
  uint32_t origin = static_cast<uint32_t>(row->Origin);
  // Outbound bits are tested first and win over inbound ones. The other party is the called side
  // of an outbound call and the caller of an inbound one, so the two SetLogTexts calls pass the
  // same four texts in swapped order.
  if (origin & kOutboundOrigins) {
    TraceOut("Outbound called=%s caller=%s", row->CalledNumber.c_str(), row->CallerNumber.c_str());
    row->Outbound = true;
    if (info) SetLogTexts(*row, row->CalledNumber, row->CalledName, row->CallerNumber, row->CallerName);
  } else if (origin & kOtherInboundOrigins) {
    TraceOut("Inbound called=%s caller=%s", row->CalledNumber.c_str(), row->CallerNumber.c_str());
    row->Outbound = false;
    if (info) SetLogTexts(*row, row->CallerNumber, row->CallerName, row->CalledNumber, row->CalledName);
  } else if (info) {
    row->OtherPartyNumber.clear();
    row->OtherPartyName = kNoCallerId;
  }
  // Bound by reference, so the std::function is not copied for each publication.
  auto& publish = info ? Events.PublishCallInfo : Events.PublishCallState;
  if (publish) publish(*row);
  return true;
}
