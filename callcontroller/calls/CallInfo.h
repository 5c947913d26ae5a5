// The call row of one call appearance ("line") of the call controller: the line and button data that the line
// start-up fills, and the call data that the call-state handling keeps and that a reset clears after each call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "callcontroller/calllog/DateTime.h"
#include "platform/telephony/tapi.h"

// Display states of a row (index into the two name tables).
enum TCallStatus : int32_t {
  csOffline = 0,
  csIdle = 1,
  csRinging = 2,
  csDialing = 3,
  csConnected = 4,
  csOnHold = 5,
  csTransfer = 6,
  csConference = 7,
  csRingback = 8,
  csBusy = 9,
};
constexpr int kCallStatusCount = 10;
// "IDLE", "ON HOLD", ...: empty outside the table.
const char* CallStatusName(int32_t status);
// "Idle", "On Hold", ... as the call list shows them: empty outside the table.
const char* CallStatusDisplayName(int32_t status);

struct TCallInfo {
  TCallInfo();
  // Back to the idle values of the call data; the line and button data stay.
  void Reset();

  // ---- line and button data
  std::string BrelIP;
  int32_t QueryType = 0;
  int32_t AutoSelectButton = 0;
  int32_t TotalButtonCount = 0;
  int32_t TAPIMode = 0;
  std::string MainNumber;
  std::string ButtonDisplayName;
  std::string ButtonLabel;
  int32_t ButtonFunction = 0;
  int32_t ButtonType = 0;
  int32_t ButtonID = 0;
  int32_t ButtonLineInstance = 0;
  int32_t ButtonIgnored = 0;
  std::string ButtonIntercomTo;
  std::string ButtonCallForwardAll;
  std::string ButtonCallForwardNoAnswer;
  std::string ButtonCallForwardBusy;
  int32_t RemoteMultiline = 0;
  std::string RedirectNumber;
  std::string RedirectName;
  int32_t LineID = -1;
  int32_t AddressNumber = 0;
  int32_t LineDeviceID = -1;
  int32_t AddressID = 0;
  int32_t PhoneDeviceID = -1;
  std::string Name;
  bool ACD = false;

  // ---- call data
  HCALL CallID = 0;
  HCALL ConsultCallID = 0;
  HCALL ConferenceCallID = 0;
  HLINE dwLineHandle = 0;  // kept by the reset
  std::string DialExtension;
  bool BlindTransfer = false;
  int32_t Id = -1;  // kept by the reset
  bool TransferPending = false;
  bool ConferencePending = false;
  bool HeldInConference = false;
  bool PendConference = false;
  int32_t LinkedLine = -1;
  bool Outbound = true;
  bool Connected = false;
  bool Busy = false;
  bool OnHold = false;
  bool Transfered = false;
  bool Conferenced = false;
  bool Conference = false;
  bool LogCall = false;
  int32_t Status = csIdle;
  int32_t CallState = LINECALLSTATE_IDLE;
  int32_t Origin = LINECALLORIGIN_UNKNOWN;
  int32_t Reason = 0;
  bool Redirected = false;
  bool Shared = false;
  std::string CalledNumber;
  std::string CallerNumber;
  std::string CalledName;
  std::string CallerName;
  std::string RedirectingNumber;
  std::string RedirectingName;
  std::string OtherPartyName;
  std::string PositionNumber;
  std::string PositionName;
  std::string OtherPartyNumber;
  bool NameSupplied = false;
  std::string DialName;
  std::string DialTitle;
  std::string DialCompany;
  std::string PartyName;
  std::string PartyTitle;
  std::string PartyCompany;
  std::string StatusName;
  std::vector<std::string> Notes;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  TDateTime OfferTime = 0;
  TDateTime RingbackTime = 0;
  TDateTime ConnectedTime = 0;
  TDateTime HoldStart = 0;
  TDateTime HoldTotal = 0;
  int32_t RingSeconds = 0;
  int32_t ConnectSeconds = 0;
  int32_t HoldSeconds = 0;
};
