/*
 * Turns the suite's text requests into telephony actions. InstallCallRequests ties each request
 * kind to a handler; a handler converts its keys, gives up when a number it needs is malformed,
 * picks a line (the named one, the active one or the first idle one) and calls the call model or
 * that line's device. The handlers share one context by reference and keep nothing between
 * requests, so each works on the call table as it stands at that moment. Parking and the line
 * query also send texts back through the context's Reply, while the call info lookup only writes
 * into a row.
 */
#include "callcontroller/agents/CallRequests.h"

#include <cctype>
#include <limits>

#include "callcontroller/app/Trace.h"

namespace {

// Serves both as the fallback for a missing key and as a value a request may send, so handlers
// cannot tell "line_id=-1" from no line_id at all.
constexpr int kNoLine = -1;

// Narrower than the isspace test in LenientInteger: a line break before the digits makes
// IntegerKey fail.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The keys every dialling request reads; the texts are empty when missing.
struct TDialKeys {
  std::string Name, Number, Company, Title, Ext;
  int32_t Line = kNoLine;
};

// Only line_id can make this fail; the texts have been read by then. The number is cut here, so
// the dialling, transfer and conference requests all pass on the shortened form.
bool ReadDialKeys(const TStringList& request, TDialKeys& keys) {
  FindValue(request, "Name", keys.Name);
  if (FindValue(request, "Number", keys.Number)) keys.Number = CutNumber(keys.Number);
  FindValue(request, "Company", keys.Company);
  FindValue(request, "Title", keys.Title);
  FindValue(request, "Ext", keys.Ext);
  return IntegerKey(request, "line_id", kNoLine, keys.Line);
}

// A dialling request: dials the number on the named line, or on the first idle one when line_id is missing
// or -1; a missing number or a line_id that is not a number dials nothing.
using TDialAction = bool (TCallModel::*)(int, std::string, std::string, std::string, std::string, std::string, bool);
// The member pointer lets LineDial and LineContinueDial share the choice of line; both must keep
// the same parameter list.
void DialOnLine(TCallModel& calls, const TStringList& request, TDialAction dial) {
  TDialKeys keys;
  if (!ReadDialKeys(request, keys) || keys.Number.empty()) return;
  // Only -1 starts the search for an idle line; a named line is handed on without a look at its
  // state. In the call below the title goes before the company, the reverse of the order in
  // TDialKeys, and since all are strings a swap would still compile.
  int line = keys.Line == kNoLine ? calls.FindLineIndexByCallState(LINECALLSTATE_IDLE) : keys.Line;
  (calls.*dial)(line, keys.Number, keys.Name, keys.Title, keys.Company, keys.Ext, true);
}

// A request that acts on the active line reads line_id only to check it: one that is not a number ends it.
bool LineIdIsNumber(const TStringList& request) {
  // A missing line_id passes too, because IntegerKey then reports success with the fallback.
  int32_t unused = kNoLine;
  return IntegerKey(request, "line_id", kNoLine, unused);
}

// The number of a request that has one, cut; empty when missing.
std::string NumberKey(const TStringList& request) { return CutNumber(ValueOf(request, "Number")); }

// Writes the closing trace of a handler however it ends.
class TExitTrace {
 public:
  // Keeps the pointer and not a copy, so the text must outlive the object; the handlers pass
  // string literals.
  explicit TExitTrace(const char* text) : text_(text) {}
  ~TExitTrace() { TraceOut("%s", text_); }
  // A copy would write the closing trace a second time.
  TExitTrace(const TExitTrace&) = delete;
  TExitTrace& operator=(const TExitTrace&) = delete;

 private:
  const char* text_;
};

// A request naming one line: the action runs unless line_id is missing or -1.
void OnNamedLine(const TStringList& request, const std::function<void(int line)>& action) {
  // A malformed value and -1 both end the request without a reply; any other number reaches the
  // action as it was sent.
  int32_t line = kNoLine;
  if (!IntegerKey(request, "line_id", kNoLine, line)) return;
  if (line != kNoLine) action(line);
}

// The active line's device, or null when there is no active line or it has none.
TTapiLineDevice* ActiveLineDevice(const TCallModel& calls) {
  // A negative index means that no line is active. Callers still have to test the result, since an
  // active line may have no device.
  if (calls.ActiveLine < 0) return nullptr;
  return calls.GetLineDevice(calls.ActiveLine);
}

// True when call is the call of a row on the same line device as the active line.
bool IsCallOfActiveDevice(const TCallModel& calls, HCALL call) {
  const TCallInfo* active = calls.GetCallInfo(calls.ActiveLine);
  // Handle 0 is refused before the search: it is what a request without a call_id yields, and it
  // would match any row whose CallID is 0.
  if (!active || call == 0) return false;
  // Rows are compared by device and not by index, so a call on another line of the same device is
  // accepted as well.
  int32_t device = active->LineDeviceID;
  return calls.CallLV.Find([&](const TCallInfo& row) { return row.LineDeviceID == device && row.CallID == call; }) >=
         0;
}

const char* Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

std::string CutNumber(std::string_view number) {
  size_t characters = 0;
  // Counts characters but remembers byte positions. With a limit of 20, a text of 21 digits is cut
  // at byte 20, while 21 two-byte characters are cut at byte 40. The cut falls just before a byte
  // that starts a character, so no character is split.
  for (size_t at = 0; at < number.size(); ++at) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    if ((static_cast<unsigned char>(number[at]) & 0xC0) == 0x80) continue;
    // Tested before counting, so a number of exactly the maximum length comes back whole.
    if (characters == kMaxNumberLength) return std::string(number.substr(0, at));
    ++characters;
  }
  return std::string(number);
}

// value is written only when the result is true; on false the caller's variable keeps what it had.
bool IntegerKey(const TStringList& request, std::string_view key, int32_t fallback, int32_t& value) {
  std::string text;
  // A missing key is a success, but a key found with an empty value is not: it fails at the length
  // test below.
  if (!FindValue(request, key, text)) {
    value = fallback;
    return true;
  }
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Nothing is left after the blanks and the sign, as in "-" or a text of blanks only.
  if (at == text.size()) return false;
  int64_t number = 0;
  for (; at < text.size(); ++at) {
    // Any other character fails the whole value, a trailing blank included: "12 " is refused,
    // where LenientInteger would read 12.
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    number = number * 10 + (text[at] - '0');
    // Checked after each digit, so the 64-bit number cannot overflow however long the text is. The
    // bound is one above the 32-bit maximum, 2147483648, because with a minus sign that is still a
    // valid value.
    if (number > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) number = -number;
  // Settles the one case let through above: "-2147483648" passes and "2147483648" fails.
  if (number > std::numeric_limits<int32_t>::max() || number < std::numeric_limits<int32_t>::min()) return false;
  value = static_cast<int32_t>(number);
  return true;
}

// Has no way to report a bad text: "12ab" gives 12 and "ab" gives 0, so a caller must be able to
// treat 0 as no value.
int32_t LenientInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t number = 0;
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    // Past the limit further digits are skipped, which avoids overflow and still leaves the number
    // large enough to be clamped. For "99999999999" it stops at 9999999999 after ten digits, and
    // the result is 2147483647.
    if (number <= kLimit) number = number * 10 + (text[at] - '0');
  }
  if (negative) number = -number;
  if (number > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (number < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(number);
}

// ---- dialling

void ProcessLineDial(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineDial\n");
  DialOnLine(context.Calls, request, &TCallModel::LineDial);
}

void ProcessLineContinueDial(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineContinueDial\n");
  DialOnLine(context.Calls, request, &TCallModel::LineContinueDial);
}

// ---- one line

void ProcessLineAnswer(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineAnswer\n");
  // The action runs before OnNamedLine returns, so capturing the context by reference holds; the
  // same goes for the drop, hangup, hold and unhold handlers.
  OnNamedLine(request, [&](int line) { context.Calls.LineAnswer(line); });
}

void ProcessLineDrop(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineDrop\n");
  OnNamedLine(request, [&](int line) { context.Calls.LineDrop(line); });
}

void ProcessLineHangup(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineHangup\n");
  OnNamedLine(request, [&](int line) { context.Calls.LineHangup(line); });
}

void ProcessLineHold(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineHold\n");
  OnNamedLine(request, [&](int line) { context.Calls.LineHold(line); });
}

// The suite's programs send this to resume: a call that is not held stays as it is.
void ProcessLineUnhold(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineUnhold\n");
  OnNamedLine(request, [&](int line) { context.Calls.LineUnhold(line); });
}

// ---- transfer and conference

// Sets up (or completes, when one is pending) the transfer of the active line; line_id only has to be a line.
void ProcessLineSetupTransfer(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut(" [+] ProcessLineSetupTransfer\n");
  // Declared right after the opening trace, so that each early return below still writes the
  // closing one.
  TExitTrace exit(" [-] ProcessLineSetupTransfer\n");
  TDialKeys keys;
  if (!ReadDialKeys(request, keys)) return;
  if (keys.Line < 0 || keys.Number.empty()) return;
  // The transfer goes to the active line, whatever line the request named. The last argument is
  // false here and true in ProcessLineCompleteTransfer, which has no number to give.
  context.Calls.LineTransfer(context.Calls.ActiveLine, keys.Number, keys.Name, keys.Title, keys.Company, keys.Ext,
                             false);
}

void ProcessLineCompleteTransfer(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut(" [+] ProcessLineCompleteTransfer\n");
  TExitTrace exit(" [-] ProcessLineCompleteTransfer\n");
  if (!LineIdIsNumber(request)) return;
  context.Calls.LineTransfer(context.Calls.ActiveLine, "", "", "", "", "", true);
}

void ProcessLineConference(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineConference\n");
  TDialKeys keys;
  int32_t unusedCall = -1;
  // call_id is only checked: a value that is not a number ends the request, any other has no
  // effect.
  if (!ReadDialKeys(request, keys) || !IntegerKey(request, "call_id", -1, unusedCall)) return;
  if (keys.Line < 0 || keys.Number.empty()) return;
  // Works on the line the request names, whereas the transfer requests and the completion of a
  // conference use the active line.
  context.Calls.LineConference(keys.Line, keys.Number, keys.Name, keys.Title, keys.Company, keys.Ext);
}

void ProcessLineCompleteConference(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineConference\n");
  if (!LineIdIsNumber(request)) return;
  context.Calls.LineCompleteConference(context.Calls.ActiveLine);
}

// ---- line features

void ProcessLineForward(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineForward\n");
  int32_t address = 0;
  if (!IntegerKey(request, "address_id", 0, address)) return;
  std::string number;
  // The presence of the key decides: with a Number forwarding is set, without one it is cancelled
  // for the address.
  bool on = FindValue(request, "Number", number);
  TTapiLineDevice* device = ActiveLineDevice(context.Calls);
  // Without an active line that has a device the request is dropped, and no reply says so.
  if (!device) return;
  if (on) {
    number = CutNumber(number);
    TraceOut("Set Forward ON to %s (addressID=%d)", number.c_str(), address);
    device->Forward(false, static_cast<uint32_t>(address), number.c_str(), 0);
  } else {
    TraceOut("Set Forward OFF (addressID=%d)", address);
    device->Forward(true, static_cast<uint32_t>(address), nullptr, 0);
  }
}

// The address id names both the line whose device picks up and the address it picks up on.
void ProcessLinePickup(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLinePickup\n");
  std::string number = NumberKey(request);
  std::string type = ValueOf(request, "Type");
  int32_t address = 0;
  if (!IntegerKey(request, "address_id", 0, address)) return;
  TTapiLineDevice* device = context.Calls.GetLineDevice(address);
  if (!device) return;
  // The number goes into one of two parameters and the other stays null: the last one for a group,
  // the middle one for any other Type.
  if (SameText(type, kGroupPickupType)) {
    TraceOut("Group Pickup %s using slot %d", number.c_str(), address);
    device->Pickup(static_cast<uint32_t>(address), nullptr, number.c_str());
  } else {
    TraceOut("Pickup %s using slot %d", number.c_str(), address);
    device->Pickup(static_cast<uint32_t>(address), number.c_str(), nullptr);
  }
}

// Parks a call of the active line's device non-directed; only a call that a row of that device holds is
// parked, so a request cannot hand the provider a handle of its own choosing. The result always goes back.
void ProcessLinePark(TCallRequestContext& context, const std::string& requester, const TStringList& request) {
  TraceOut("ProcessLinePark\n");
  (void)NumberKey(request);
  std::string callText;
  // A missing or unreadable call_id becomes 0, which IsCallOfActiveDevice refuses, so the request
  // still ends in a reply instead of an early return.
  int32_t callId = FindValue(request, "call_id", callText) ? LenientInteger(callText) : 0;
  auto call = static_cast<HCALL>(callId);
  // Stays false on each path that does not reach Park: no active line, no device, or a call that
  // no row of the device holds. The reply below is outside these tests and reports it.
  bool parked = false;
  if (TTapiLineDevice* device = ActiveLineDevice(context.Calls)) {
    if (IsCallOfActiveDevice(context.Calls, call)) {
      TraceOut("Parking call (hCall=%d)", callId);
      parked = device->Park(call, "");
    } else {
      TraceOut("Parking call (hCall=%d): no row of the active line holds that call", callId);
    }
  }
  if (context.Reply) context.Reply(requester, LineParkResultText(parked));
}

void ProcessLineUnpark(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("ProcessLineUnpark\n");
  std::string number = NumberKey(request);
  TTapiLineDevice* device = ActiveLineDevice(context.Calls);
  // Past this test ActiveLine is known not to be negative, so the address lookup below uses a real
  // index.
  if (!device) return;
  TraceOut("Calling Unpark %s", number.c_str());
  device->Unpark(static_cast<uint32_t>(context.Calls.GetLineAddressID(context.Calls.ActiveLine)), number.c_str());
}

// Presses do-not-disturb for a call of the named line; only the call that line's row holds.
void ProcessLineDND(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("+ ProcessLineDND\n");
  TExitTrace exit("- ProcessLineDND\n");
  int32_t line = kNoLine;
  // This request spells its keys LineID and CallID, not line_id and call_id as the others do.
  if (!IntegerKey(request, "LineID", kNoLine, line)) return;
  TraceOut(" ProcessLineDND: LineID=%d\n", line);
  int32_t callId = 0;
  // Read strictly, unlike the call_id of a park request: "12x" ends the request here.
  if (!IntegerKey(request, "CallID", 0, callId)) return;
  // -1 counts as no call, like a missing key, so the one test below covers both.
  if (callId == -1) callId = 0;
  TraceOut(" ProcessLineDND: CallID=%d\n", callId);
  if (line == kNoLine || callId == 0) return;
  TTapiLineDevice* device = context.Calls.GetLineDevice(line);
  TCallInfo* row = context.Calls.GetCallInfo(line);
  if (!device || !row) return;
  // The line may have moved on to another call since the requester learned the handle; a stale one
  // must not act on the new call.
  if (row->CallID != static_cast<HCALL>(callId)) {
    TraceOut(" ProcessLineDND: call '%d' is not the call of line '%d'", callId, line);
    return;
  }
  // The requester names the call by its handle; the phone knows it only by its own reference.
  const uint32_t reference = device->GetCallReference(row->CallID);
  // 0 stands for no reference; without one the phone could not be told which call is meant.
  if (reference == 0) {
    TraceOut(" ProcessLineDND: call '%d' has no phone call reference", callId);
    return;
  }
  // The device is addressed by the row's AddressNumber, not by the line index the request named.
  device->FeatureDND(static_cast<uint32_t>(row->AddressNumber), reference);
  TraceOut(" ProcessLineDND: Pressed DND for call '%d' @ line '%d'", callId, row->AddressNumber);
}

// What the requester knows of the other party of a line's call, kept for the call log.
void ProcessCallInfoLookup(TCallRequestContext& context, const std::string&, const TStringList& request) {
  TraceOut("[+] ProcessCallInfoLookup\n");
  TExitTrace exit("[-] ProcessCallInfoLookup\n");
  std::string text;
  int32_t line = 0;
  if (FindValue(request, "line_id", text)) {
    if (!IntegerKey(request, "line_id", 0, line)) return;
    TraceOut("  >> Line ID : %d", line);
  }
  std::string name, company;
  if (FindValue(request, "DisplayName", name)) TraceOut("  >> Other Party Name : %s", name.c_str());
  if (FindValue(request, "Company", company)) TraceOut("  >> Other Party Company : %s", company.c_str());
  TCallInfo* row = context.Calls.GetCallInfo(line);
  if (!row) return;
  // Empty or missing values leave the row as it is, so a lookup that knows only the company does
  // not wipe a name stored earlier. NameSupplied is set only together with a name.
  if (!name.empty()) {
    row->OtherPartyName = name;
    row->NameSupplied = true;
  }
  if (!company.empty()) row->PartyCompany = company;
}

// ---- replies

std::string LineParkResultText(bool parked) {
  return TPayloadText("LineParkResult").Add("Result", parked ? "TRUE" : "FALSE").Text();
}

std::string EmptyLineQueryResultText(const std::string& id) {
  // Index -1 names no item, which sets this answer apart from the reply for the first item, whose
  // Index is 0.
  return TPayloadText("LineQueryResult").Add("Id", id).Add("Count", 0).Add("Index", -1).Text();
}

std::string LineQueryResultText(const TCallInfo& row, const std::string& id, const std::string& phoneName, int index,
                                int count) {
  // The suffix counts from 1 while Index counts from 0: the item at index 0 sends "Index" 0 with
  // "Name1" and "LineID1". Some keys carry no suffix, such as "BrelIP" and "MainNumber", so a
  // reader must not expect one on each key.
  const std::string n = std::to_string(index + 1);
  auto numbered = [&n](const char* key) { return std::string(key) + n; };
  TPayloadText text("LineQueryResult");
  text.Add("Id", id)
      .Add(numbered("PhoneID"), phoneName)
      .Add("Index", index)
      .Add("Count", count)
      .Add(numbered("Name"), row.Name)
      .Add(numbered("LineID"), row.LineID)
      .Add(numbered("AddressID"), row.AddressID)
      .Add(numbered("CallState"), row.CallState)
      .Add("BrelIP", row.BrelIP)
      .Add("QueryType", row.QueryType)
      .Add("TAPIMode", row.TAPIMode)
      .Add("MainNumber", row.MainNumber)
      .Add("AutoSelectButton", row.AutoSelectButton)
      .Add("TotalButtonCount", row.TotalButtonCount)
      .Add(numbered("ButtonID"), row.ButtonID)
      .Add(numbered("ButtonDisplayName"), row.ButtonDisplayName)
      .Add(numbered("ButtonType"), row.ButtonType)
      .Add(numbered("ButtonFunction"), row.ButtonFunction)
      .Add(numbered("ButtonLineInstance"), row.ButtonLineInstance)
      .Add(numbered("ButtonIgnored"), row.ButtonIgnored)
      .Add(numbered("ButtonCallForwardAll"), row.ButtonCallForwardAll)
      .Add(numbered("ButtonCallForwardNoAnswer"), row.ButtonCallForwardNoAnswer)
      .Add(numbered("ButtonCallForwardBusy"), row.ButtonCallForwardBusy)
      .Add(numbered("ButtonLabel"), row.ButtonLabel)
      .Add(numbered("ButtonIntercomTo"), row.ButtonIntercomTo)
      .Add(numbered("RemoteMultiline"), row.RemoteMultiline)
      .Add(numbered("CallID"), SignedValue(row.CallID))
      .Add(numbered("CallerNumber"), row.CallerNumber)
      .Add(numbered("CalledNumber"), row.CalledNumber)
      .Add(numbered("CallerName"), row.CallerName)
      .Add(numbered("CalledName"), row.CalledName)
      .Add(numbered("Conferenced"), Flag(row.Conferenced))
      .Add(numbered("Transfered"), Flag(row.Transfered))
      .Add(numbered("RedirectNumber"), row.RedirectNumber)
      .Add(numbered("RedirectName"), row.RedirectName)
      .Add(numbered("CallType"), row.Outbound ? "Outbound" : "Inbound");
  return text.Text();
}

void ProcessLineQuery(TCallRequestContext& context, const std::string& requester, const TStringList& request) {
  TraceOut("ProcessLineQuery");
  // Sent back in each reply of this query; "None" stands in when the request carries no Id.
  std::string id = "None";
  FindValue(request, "Id", id);
  // phone_id names a phone, but every query reports all lines.
  const TCallTable& table = context.Calls.CallLV;
  auto send = [&](const std::string& text) {
    if (context.Reply) context.Reply(requester, text);
  };
  // Answered separately, since the loop below would send nothing and leave the requester waiting.
  if (table.Count() == 0) {
    send(EmptyLineQueryResultText(id));
    return;
  }
  for (int i = 0; i < table.Count(); ++i) {
    // Count is the number of items in the table, not of replies. With four items of which the one
    // at index 2 has no row, three replies go out, each with Count 4 and with Index 0, 1 and 3.
    if (const TCallInfo* row = table.Row(i)) send(LineQueryResultText(*row, id, context.PhoneName, i, table.Count()));
  }
}

// The trace is its only effect: no call is touched and nothing is answered.
void ProcessKeepAlive(TCallRequestContext&, const std::string&, const TStringList&) { TraceOut("ProcessKeepAlive"); }

// ---- the dispatcher's table

void InstallCallRequests(TRequestDispatcher& dispatcher, TCallRequestContext& context) {
  using THandler = void (*)(TCallRequestContext&, const std::string&, const TStringList&);
  // The kind is the name a request arrives under and need not match the handler's:
  // "LineSetupConference" runs ProcessLineConference and "LineDevSpecificDND" runs ProcessLineDND.
  // A new request needs a row here to be reached.
  const struct {
    const char* kind;
    THandler handler;
  } handlers[] = {
      {"LineDial", ProcessLineDial},
      {"LineContinueDial", ProcessLineContinueDial},
      {"LineHangup", ProcessLineHangup},
      {"LineDrop", ProcessLineDrop},
      {"LinePark", ProcessLinePark},
      {"KeepAliveRequest", ProcessKeepAlive},
      {"LineUnpark", ProcessLineUnpark},
      {"LinePickup", ProcessLinePickup},
      {"LineForward", ProcessLineForward},
      {"LineAnswer", ProcessLineAnswer},
      {"LineHold", ProcessLineHold},
      {"LineUnhold", ProcessLineUnhold},
      {"LineSetupTransfer", ProcessLineSetupTransfer},
      {"LineCompleteTransfer", ProcessLineCompleteTransfer},
      {"LineSetupConference", ProcessLineConference},
      {"LineCompleteConference", ProcessLineCompleteConference},
      {"LineQuery", ProcessLineQuery},
      {"CallInfoLookup", ProcessCallInfoLookup},
      {"LineDevSpecificDND", ProcessLineDND},
  };
  for (const auto& entry : handlers) {
    // The closure copies the function pointer, because the table is local and gone once this
    // function returns. The context is captured by reference, so later changes to its Reply or
    // PhoneName are seen by the handlers.
    THandler handler = entry.handler;
    dispatcher.SetHandler(entry.kind, [&context, handler](const std::string& requester, const TStringList& request) {
      handler(context, requester, request);
    });
  }
}
