/*
 * Fills the line, call and button records from payload texts, with one parser loaded per text. The
 * line query reads Index before its per-button keys, because their names are built from it, while
 * the call and button notices use plain keys. The direction of a call comes from a word in the
 * text, and in a call notice the call state can overrule that word. The data listener then picks
 * the window message by the version or the call_state worked out here. A null text leaves a record
 * unchanged.
 */
#include "client/messaging/LineMessages.h"

#include <climits>

#include "client/support/ZvLoggerUtil.h"

namespace {

// Compares the direction word without regard to case; an empty or unknown word gives 0. The line
// query passes true for withForward and the call notice false, so "Forward" gives 3 in the first
// and 0 in the second.
int CallTypeOf(const std::string& text, bool withForward) {
  if (EqualsNoCase(text, "Inbound")) return kCallTypeInbound;
  if (EqualsNoCase(text, "Outbound")) return kCallTypeOutbound;
  if (withForward && EqualsNoCase(text, "Forward")) return kCallTypeForward;
  return 0;
}

}  // namespace

void LineQueryResultV2::loadData(const char* text) {
  if (!text) return;
  ReadGuarded("*** FATAL ERROR while trying to parse LineQueryResult Message", [&] {
    ZvLoggerUtil::Trace("[loadData]: *** Loading LineQueryResultV2 message");
    CSIPParser parser;
    parser.Load(text);
    // FitText works on this copy. The parser was loaded from the text as it arrived, so the fields
    // below do not depend on what the copy is cut to.
    payloadText = text;
    FitText(payloadText, kMaxPayloadText, "LineQueryResult text");
    ViewClass = parser.GetValue("ViewClass");
    Id = parser.GetValue("Id");
    Index = PayloadNumber(parser.GetValue("Index"));
    // Index counts from 0 and the keys from 1: Index 0 reads "PhoneID1" and Index 4 reads
    // "PhoneID5". The sum is made in long long, so an Index of INT_MAX does not overflow. Index
    // has to be set before button is first called.
    const std::string n = std::to_string(static_cast<long long>(Index) + 1);
    auto button = [&](const char* key) { return parser.GetValue((key + n).c_str()); };
    Count = PayloadNumber(parser.GetValue("Count"));

    PhoneID = button("PhoneID");
    Name = button("Name");
    LineIDText = button("LineID");
    LineID = PayloadNumber(LineIDText);
    CallID = PayloadNumber(button("CallID"));
    std::string state = button("CallState");
    // A missing or empty state counts as 1, not as the field's default of 0.
    CallState = state.empty() ? 1 : PayloadNumber(state);
    Conferenced = PayloadFlag(button("Conferenced"));
    Transfered = PayloadFlag(button("Transfered"));
    CallType = CallTypeOf(button("CallType"), true);
    CallerNumber = button("CallerNumber");
    CalledNumber = button("CalledNumber");
    CallerName = button("CallerName");
    CalledName = button("CalledName");
    std::string remoteKey = "RemoteMultiline" + n;
    ZvLoggerUtil::Trace("*** REMOTEMULTILINE KEY = %s", remoteKey.c_str());
    std::string remote = parser.GetValue(remoteKey.c_str());
    RemoteMultiline = PayloadFlag(remote);
    if (!remote.empty()) ZvLoggerUtil::Trace("*** REMOTEMULTILINE = %d", PayloadNumber(remote));

    BrelIP = parser.GetValue("BrelIP");
    std::string queryType = parser.GetValue("QueryType");
    // An empty QueryType becomes -1 and so version 0, which the listener posts as V1; a QueryType
    // of 0 becomes version 1, posted as V2.
    QueryType = queryType.empty() ? -1 : PayloadNumber(queryType);
    // Adding 1 to INT_MAX would be signed overflow, so that value is kept as it is.
    version = QueryType < INT_MAX ? QueryType + 1 : QueryType;
    ZvLoggerUtil::Trace("*** LINEQUERYRESULT VERSION %d", version);
    TAPIMode = PayloadNumber(parser.GetValue("TAPIMode"));
    MainNumber = parser.GetValue("MainNumber");
    AutoSelectButton = PayloadNumber(parser.GetValue("AutoSelectButton"));
    // Compares with the LineID parsed above, so that read must stay before this one.
    autoSelected = AutoSelectButton == LineID;
    TotalButtonCount = PayloadNumber(parser.GetValue("TotalButtonCount"));

    ButtonDisplayName = button("ButtonDisplayName");
    ButtonType = PayloadNumber(button("ButtonType"));
    ButtonFunction = PayloadNumber(button("ButtonFunction"));
    // Negative function numbers become 0, so users of the record see 0 or more.
    if (ButtonFunction < 0) ButtonFunction = 0;
    ButtonLineInstance = PayloadNumber(button("ButtonLineInstance"));
    ButtonIgnored = PayloadFlag(button("ButtonIgnored"));
    ButtonCallForwardAll = button("ButtonCallForwardAll");
    ButtonCallForwardBusy = button("ButtonCallForwardBusy");
    ButtonCallForwardNoAnswer = button("ButtonCallForwardNoAnswer");
    ButtonLabel = button("ButtonLabel");
    ButtonIntercomTo = button("ButtonIntercomTo");
    hasIntercom = !ButtonIntercomTo.empty();
    RedirectNumber = button("RedirectNumber");
    RedirectName = button("RedirectName");
    // The AddressID key has the last word: with a value it sets both numbers and addressText. When
    // only the ButtonID key has a value, say 7, ButtonID is 7 and addressText "7", while AddressID
    // ends at -1.
    std::string buttonId = button("ButtonID");
    if (!buttonId.empty()) {
      ButtonID = AddressID = PayloadNumber(buttonId);
      addressText = buttonId;
    }
    std::string addressId = button("AddressID");
    if (!addressId.empty()) {
      AddressID = ButtonID = PayloadNumber(addressId);
      addressText = addressId;
    } else {
      AddressID = -1;
    }
  });
}

void CallInfoMessage::loadData(const char* text) {
  if (!text) return;
  ReadGuarded(nullptr, [&] {
    CSIPParser parser;
    parser.Load(text);
    ViewClass = parser.GetValue("ViewClass");
    phone_id = parser.GetValue("phone_id");
    call_id = PayloadNumber(parser.GetValue("call_id"));
    call_state = PayloadNumber(parser.GetValue("call_state"));
    is_conferenced = PayloadFlag(parser.GetValue("is_conferenced"));
    is_conference = PayloadFlag(parser.GetValue("is_conference"));
    is_transfered = PayloadFlag(parser.GetValue("is_transfered"));
    line_id = PayloadNumber(parser.GetValue("line_id"));
    address_id = PayloadNumber(parser.GetValue("address_id"));
    Id = parser.GetValue("Id");
    call_type = CallTypeOf(parser.GetValue("call_type"), false);
    caller_number = parser.GetValue("caller_number");
    called_number = parser.GetValue("called_number");
    caller_name = parser.GetValue("caller_name");
    called_name = parser.GetValue("called_name");
    shared = PayloadFlag(parser.GetValue("shared"));
    origin = PayloadNumber(parser.GetValue("origin"));
    ButtonID = PayloadNumber(parser.GetValue("ButtonID"));
    RemoteMultiline = PayloadFlag(parser.GetValue("RemoteMultiline"));
    OriginalRedirectNumber = parser.GetValue("OriginalRedirectNumber");
    OriginalRedirectName = parser.GetValue("OriginalRedirectName");
    LastRedirectNumber = parser.GetValue("LastRedirectNumber");
    LastRedirectName = parser.GetValue("LastRedirectName");
    // The state outranks the word read into call_type: a call in state 0x20 is outbound and one in
    // 0x2 inbound, whatever the text said. Other states keep the word's result. This has to follow
    // both reads.
    if (call_state == kCallStateRingback) {
      call_type = kCallTypeOutbound;
    } else if (call_state == kCallStateOffering) {
      call_type = kCallTypeInbound;
    }
  });
}

// A null text leaves the defaults from the class, such as ButtonType 2 and ButtonLineInstance -1.
ButtonInfoMessage::ButtonInfoMessage(const char* text) { loadData(text); }

void ButtonInfoMessage::loadData(const char* text) {
  if (!text) return;
  ReadGuarded(nullptr, [&] {
    CSIPParser parser;
    parser.Load(text);
    ViewClass = parser.GetValue("ViewClass");
    PhoneID = parser.GetValue("PhoneID");
    Name = parser.GetValue("Name");
    ButtonID = PayloadNumber(parser.GetValue("ButtonID"));
    // The one field of this record whose name differs from its key.
    DisplayName = parser.GetValue("ButtonDisplayName");
    ButtonType = PayloadNumber(parser.GetValue("ButtonType"));
    ButtonFunction = PayloadNumber(parser.GetValue("ButtonFunction"));
    ButtonLineInstance = PayloadNumber(parser.GetValue("ButtonLineInstance"));
    ButtonIgnored = PayloadFlag(parser.GetValue("ButtonIgnored"));
    ButtonCallForwardAll = parser.GetValue("ButtonCallForwardAll");
    ButtonCallForwardBusy = parser.GetValue("ButtonCallForwardBusy");
    ButtonCallForwardNoAnswer = parser.GetValue("ButtonCallForwardNoAnswer");
    ButtonLabel = parser.GetValue("ButtonLabel");
    ButtonIntercomTo = parser.GetValue("ButtonIntercomTo");
  });
}
