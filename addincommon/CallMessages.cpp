#include "addincommon/CallMessages.h"

#include <cctype>
#include <cstring>

void CallInfoMessage::Parse(const char* text) {
  Begin(text);
  phoneId = Text("phone_id");
  callId = Int("call_id");
  callState = Int("call_state");
  conferenced = Flag("is_conferenced");
  conference = Flag("is_conference");
  transferred = Flag("is_transfered");
  lineId = Int("line_id");
  addressId = Int("address_id");
  recordId = Int("Id");
  callDirection = ParseCallDirection(Text("call_type"), 0);
  calledNumber = Text("called_number");
  calledName = Text("called_name");
  callerName = Text("caller_name");
  callerNumber = Text("caller_number");
  origin = Int("origin");
  shared = Flag("shared");
  buttonId = Int("ButtonID");
  remoteMultiline = Flag("RemoteMultiline");
  originalRedirectNumber = Text("OriginalRedirectNumber");
  originalRedirectName = Text("OriginalRedirectName");
  lastRedirectNumber = Text("LastRedirectNumber");
  lastRedirectName = Text("LastRedirectName");
}

void CallInfoLookupMessage::Parse(const char* text) {
  Begin(text);
  phoneId = Text("phone_id");
  callId = Int("call_id");
  lineId = Int("line_id");
  addressId = Int("address_id");
  callState = Int("call_state");
  m_strDataSource = Text("DataSource");
  if (m_strDataSource == "Corporate")
    dataSource = kSourceCorporate;
  else if (m_strDataSource == "Personal")
    dataSource = kSourcePersonal;
  else if (m_strDataSource == "Outlook")
    dataSource = kSourceOutlook;
  ReadContact(*this, "");
  ContactRecord::message = Text("Message");
}

void LineQueryResultMessage::Parse(const char* text) {
  Begin(text);
  ParseGuarded("ERROR PARSING LINEQUERY MESSAGE - IE TOOLBAR", [&] {
    m_strId = Text("Id");
    index = Int("Index");
    count = Int("Count");
    // The line's keys carry its number, the index plus one, right behind the name.
    const std::string n = std::to_string(static_cast<long long>(index) + 1);
    lineName = Text("Name" + n);
    lineId = Int("LineID" + n);
    addressId = Int("AddressID" + n);
    phoneId = Text("PhoneID" + n);
    callId = Int("CallID" + n);
    callState = Int("CallState" + n);
    conferenced = Flag("Conferenced" + n);
    conference = Flag("Conference" + n);
    transferred = Flag("Transfered" + n);
    callDirection = ParseCallDirection(Text("CallType" + n), 0);
    calledNumber = Text("CalledNumber" + n);
    calledName = Text("CalledName" + n);
    callerName = Text("CallerName" + n);
    callerNumber = Text("CallerNumber" + n);
    origin = Int("Origin" + n);
    shared = Flag("Shared" + n);
    buttonId = Int("ButtonID" + n);
    remoteMultiline = Flag("RemoteMultiline" + n);
    ReadButton(button, n);
    button.phoneId = phoneId;
    button.serverAddress = Text("BrelIP");
    settings.phoneName = phoneId;
    settings.serverAddress = button.serverAddress;
    settings.mainNumber = Text("MainNumber");
    settings.tapiMode = Flag("TAPIMode");
    settings.autoSelectButton = Int("AutoSelectButton");
  });
}

int LineNotificationMessage::GetLineErrorCode(const std::string& message) {
  static const std::pair<const char*, int> codes[] = {
      {"LINE_ERR_READ", 1},  {"LINE_ERR_WRITE", 2}, {"LINE_ERR_RESET", 3},
      {"LINE_ERR_DISCONNECT", 4}, {"LINE_CLOSE", 8}, {"LINE_CREATE", 9},
      {"LINEDEVSTATE_OUTOFSERVICE", 10}, {"LINEDEVSTATE_REINIT", 11},
  };
  for (const auto& [text, code] : codes)
    if (message == text) return code;
  return 0;
}

void LineNotificationMessage::Parse(const char* text) {
  ParseGuarded("Parsing LineNotificationMessage message error", [&] {
    Begin(text);
    const std::string type = Text("Type");
    knownType = (type == "LineInfo" || type == "LineError" || type == "Event" || type == "Feature") ? 1 : 0;
    lineId = Int("LineID");
    message = Text("Message");
    errorCode = GetLineErrorCode(message);
  });
}

void NotificationMessage::Parse(const char* text) {
  ParseGuarded("ERROR PARSING NOTIFICATION MESSAGE", [&] {
    if (!text) return;
    const std::string copy(text);
    static const char* const words[] = {"ViewClass", "Type", "Message"};
    std::string* const targets[] = {&firstLineValue, &type, &message};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      // Only lines ended by CR LF count.
      const size_t cr = copy.find("\r\n", at);
      if (cr == std::string::npos) break;
      const std::string line = copy.substr(at, cr - at);
      at = cr + 2;
      const size_t word = line.find(words[i]);
      if (word == std::string::npos) continue;
      // The value follows the word and its "=", and never runs past the line.
      const size_t start = word + std::strlen(words[i]) + 1;
      if (start >= line.size()) continue;
      const std::string value = line.substr(start, kMaxValue);
      if (!value.empty()) *targets[i] = value;
    }
  });
}

void ButtonInfoMessage::Parse(const char* text) {
  ParseGuarded("error parsing ButtonInfoMessage", [&] {
    Begin(text);
    button.buttonId = Int("ButtonID");
    ReadButton(button, "");
    button.phoneId = Text("PhoneID");
  });
}

void PhoneStatusMessage::Parse(const char* text) {
  ParseGuarded("error parsing PhoneStatusMessage", [&] {
    Begin(text);
    status = Text("Status");
  });
}

void CallInfoLoginMessage::Parse(const char* text) {
  Begin(text);
  status = Text("Status");
}

void TrackerNotificationMessage::Parse(const char* text) {
  ParseGuarded("error parsing TrackerNotificationMessage", [&] {
    Begin(text);
    trackedName = Text("TrackedName");
    availability = Text("Availability");
    statusData = Text("StatusData");
    serverStatus = Text("ServerStatus");
    std::string lower;
    for (unsigned char c : availability) lower += char(std::tolower(c));
    connected = lower == "connected";
  });
}

void SubscriptionStateMessage::Parse(const char* text) {
  ParseGuarded("error parsing SubscriptionStateMessage", [&] {
    Begin(text);
    subscriptionState = Text("SubscriptionState");
    event = Text("Event");
  });
}

void MAPISyncMessage::Parse(const char* text) {
  ParseGuarded("error parsing MAPISyncMessage", [&] {
    Begin(text);
    event = Text("Event");
    action = Text("Action");
    status = Text("Status");
    reason = Text("Reason");
    profile = Text("Profile");
    session = Text("Session");
  });
}

void LineSelectedRequestMessage::Parse(const char* text) {
  ParseGuarded("error parsing LineSelectedRequestMessage", [&] { Begin(text); });
}

void SpeedDialCreateSyncMessage::Parse(const char* text) {
  ParseGuarded("error parsing SpeedDialCreateSyncMessage", [&] { Begin(text); });
}

std::string SIPResponseMessage::ToPayloadText() const {
  return "Sender=" + sender + "\r\nTarget=" + target + "\r\nCseq=" + IntToString(sequence) +
         "\r\nSipErrorCode=" + IntToString(statusCode) + "\r\n";
}

void SIPResponseMessage::Parse(const char* text) {
  SplitPayload(*this, text);
  sender = Text("Sender");
  target = Text("Target");
  sequence = Int("Cseq");
  statusCode = Int("SipErrorCode");
}
