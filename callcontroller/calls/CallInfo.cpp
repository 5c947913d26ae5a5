/*
 * Gives the names of a call status and puts a call record into its idle state. The constructor
 * goes through Reset, so a new record and one used again start with the same values.
 */
#include "callcontroller/calls/CallInfo.h"

#include <ctime>

namespace {

// Both tables are indexed by the status number, so their order must follow that numbering. If
// kCallStatusCount grows and a table does not, its last entries are null pointers.
const char* const kStatusNames[kCallStatusCount] = {"OFFLINE", "IDLE",     "RINGING",    "DIALING",  "CONNECTED",
                                                    "ON HOLD", "TRANSFER", "CONFERENCE", "RINGBACK", "BUSY"};
const char* const kStatusDisplayNames[kCallStatusCount] = {
    "OFFLINE",  "Idle",       "Ringing...",  "Dialing...", "Connected",
    "On Hold",  "Transfer",   "Conference",  "Ringback...", "Busy"};
}  // namespace

// A status outside the table gives an empty text and not null, so the result can be used as a
// string without a check.
const char* CallStatusName(int32_t status) {
  return status >= 0 && status < kCallStatusCount ? kStatusNames[status] : "";
}

const char* CallStatusDisplayName(int32_t status) {
  return status >= 0 && status < kCallStatusCount ? kStatusDisplayNames[status] : "";
}

TCallInfo::TCallInfo() { Reset(); }

// A record used again keeps whatever is not set here, so a field added to the class needs its line
// in this list.
void TCallInfo::Reset() {
  CallID = 0;
  ConsultCallID = 0;
  ConferenceCallID = 0;
  DialExtension.clear();
  BlindTransfer = false;
  TransferPending = false;
  ConferencePending = false;
  HeldInConference = false;
  PendConference = false;
  LinkedLine = -1;
  // The one flag that starts as true.
  Outbound = true;
  Connected = false;
  Busy = false;
  OnHold = false;
  Transfered = false;
  Conferenced = false;
  Conference = false;
  LogCall = false;
  // The program's own status and the TAPI call state are set to idle together, so that they agree.
  Status = csIdle;
  CallState = LINECALLSTATE_IDLE;
  Origin = LINECALLORIGIN_UNKNOWN;
  Reason = 0;
  Redirected = false;
  Shared = false;
  CalledNumber.clear();
  CallerNumber.clear();
  CalledName.clear();
  CallerName.clear();
  RedirectingNumber.clear();
  RedirectingName.clear();
  OtherPartyName.clear();
  PositionNumber.clear();
  PositionName.clear();
  OtherPartyNumber.clear();
  NameSupplied = false;
  DialName.clear();
  DialTitle.clear();
  DialCompany.clear();
  PartyName.clear();
  PartyTitle.clear();
  PartyCompany.clear();
  StatusName.clear();
  Notes.clear();
  StartTime = EndTime = OfferTime = RingbackTime = ConnectedTime = HoldStart = HoldTotal = 0;
  RingSeconds = ConnectSeconds = HoldSeconds = 0;
}
