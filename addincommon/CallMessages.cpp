/*
 * Fills message objects from payload texts. Most Parse methods first call Begin with the text and
 * then copy values out by key, many of them inside ParseGuarded, which is given a failure text for
 * that class. Call messages share one field table, read with either the notice keys or the
 * numbered line keys, while small notices hand their own tables to ParseNotice.
 * NotificationMessage goes by line position instead, and SIPResponseMessage can also write the
 * text that it reads.
 */
#include "addincommon/CallMessages.h"

#include <cctype>
#include <cstring>

namespace {

// The fields of a call, by their key in a call notice and in a line query's reply (where the key is followed
// by the line's number); nullptr where that message does not carry the field. A lookup reply carries the
// call's identity only.
struct CallField {
  const char* callKey;
  const char* lineKey;
  PayloadFieldOf<CallInfoRecord> field;
  bool identity = false;
};
// A new call field needs one row here, and both kinds of message then read it. The rows marked
// true are the ones a lookup takes as well: phone, call, state, line and address.
constexpr CallField kCallFields[] = {
    {nullptr, "Name", &CallInfoRecord::lineName},
    {"phone_id", "PhoneID", &CallInfoRecord::phoneId, true},
    {"call_id", "CallID", &CallInfoRecord::callId, true},
    {"call_state", "CallState", &CallInfoRecord::callState, true},
    {"is_conferenced", "Conferenced", &CallInfoRecord::conferenced},
    {"is_conference", "Conference", &CallInfoRecord::conference},
    {"is_transfered", "Transfered", &CallInfoRecord::transferred},
    {"line_id", "LineID", &CallInfoRecord::lineId, true},
    {"address_id", "AddressID", &CallInfoRecord::addressId, true},
    {"Id", nullptr, &CallInfoRecord::recordId},
    {"called_number", "CalledNumber", &CallInfoRecord::calledNumber},
    {"called_name", "CalledName", &CallInfoRecord::calledName},
    {"caller_name", "CallerName", &CallInfoRecord::callerName},
    {"caller_number", "CallerNumber", &CallInfoRecord::callerNumber},
    {"origin", "Origin", &CallInfoRecord::origin},
    {"shared", "Shared", &CallInfoRecord::shared},
    {"ButtonID", "ButtonID", &CallInfoRecord::buttonId},
    {"RemoteMultiline", "RemoteMultiline", &CallInfoRecord::remoteMultiline},
    {"OriginalRedirectNumber", nullptr, &CallInfoRecord::originalRedirectNumber},
    {"OriginalRedirectName", nullptr, &CallInfoRecord::originalRedirectName},
    {"LastRedirectNumber", nullptr, &CallInfoRecord::lastRedirectNumber},
    {"LastRedirectName", nullptr, &CallInfoRecord::lastRedirectName},
};

// The fields of a call the message carries, by the key the selector picks, followed by the suffix.
void ReadCallFields(Message& message, CallInfoRecord& call, const char* CallField::*key, bool identityOnly,
                    const std::string& suffix = "") {
  // A row without a key for this kind of message is skipped. With lineKey and the suffix "3", the
  // row of callId reads "CallID3"; with callKey and no suffix it reads "call_id".
  for (const CallField& f : kCallFields)
    if (f.*key && (f.identity || !identityOnly)) message.ReadField(call, f.field, f.*key + suffix);
}

// A small notice: its fields by key, read behind the parse guard with the class's failure text.
template <typename Notice, size_t N>
void ParseNotice(Notice& notice, const char* text, const char* failureText, const PayloadField<Notice> (&fields)[N]) {
  ParseGuarded(failureText, [&] {
    notice.Begin(text);
    notice.ReadFields(notice, fields);
  });
}

}  // namespace

// The object is passed twice because it is both the message that is read and the call record that
// is filled. The direction has no row in the table, since its text must first be translated to a
// code.
void CallInfoMessage::Parse(const char* text) {
  Begin(text);
  ReadCallFields(*this, *this, &CallField::callKey, false);
  callDirection = ParseCallDirection(Text("call_type"), 0);
}

// Only the identity rows are read, and call_type is not, so this override sets no direction
// itself.
void CallInfoLookupMessage::Parse(const char* text) {
  Begin(text);
  ReadCallFields(*this, *this, &CallField::callKey, true);
  m_strDataSource = Text("DataSource");
  // The comparison is exact. Another text leaves dataSource as it was, while m_strDataSource still
  // keeps what was received.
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
    // Index 2 gives the suffix "3". The sum is made in long long, so even the largest int does not
    // overflow.
    ReadCallFields(*this, *this, &CallField::lineKey, false, n);
    callDirection = ParseCallDirection(Text("CallType" + n), 0);
    ReadButton(button, n);
    // phoneId was filled from the numbered PhoneID key by ReadCallFields, so this copy has to come
    // after that call.
    button.phoneId = phoneId;
    // From here on the keys carry no number: these values are given once for the whole reply.
    button.serverAddress = Text("BrelIP");
    settings.phoneName = phoneId;
    settings.serverAddress = button.serverAddress;
    settings.mainNumber = Text("MainNumber");
    settings.tapiMode = Flag("TAPIMode");
    settings.autoSelectButton = Int("AutoSelectButton");
  });
}

// Matches the whole text, case included: "LINE_CLOSE" gives 8, and a text that is not in the list
// gives 0.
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
    // An unknown type is only marked with 0; the remaining fields are read all the same.
    knownType = (type == "LineInfo" || type == "LineError" || type == "Event" || type == "Feature") ? 1 : 0;
    lineId = Int("LineID");
    message = Text("Message");
    errorCode = GetLineErrorCode(message);
  });
}

// Begin is not called here, so only the three strings are filled. A null text, or a line that is
// missing or has no value, leaves its target unchanged.
void NotificationMessage::Parse(const char* text) {
  ParseGuarded("ERROR PARSING NOTIFICATION MESSAGE", [&] {
    if (!text) return;
    const std::string copy(text);
    // The two arrays run in parallel: the word and the target at one index belong to the same line
    // and must be reordered together.
    static const char* const words[] = {"ViewClass", "Type", "Message"};
    std::string* const targets[] = {&firstLineValue, &type, &message};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      // Only lines ended by CR LF count.
      const size_t cr = copy.find("\r\n", at);
      if (cr == std::string::npos) break;
      const std::string line = copy.substr(at, cr - at);
      // Advanced before the word is tested, so a line without its word still uses up its position
      // and the next line is tested for the next word.
      at = cr + 2;
      const size_t word = line.find(words[i]);
      if (word == std::string::npos) continue;
      // The value follows the word and its "=", and never runs past the line.
      const size_t start = word + std::strlen(words[i]) + 1;
      // For "Type=Event" the value starts at 5 of 10 characters. "Type=" has nothing behind it,
      // and for "Type" the start, 5, lies beyond the size, 4, where substr would throw.
      if (start >= line.size()) continue;
      const std::string value = line.substr(start, kMaxValue);
      if (!value.empty()) *targets[i] = value;
    }
  });
}

// The button keys stand without a number here, hence the empty suffix where a line query passes
// the line's number.
void ButtonInfoMessage::Parse(const char* text) {
  ParseGuarded("error parsing ButtonInfoMessage", [&] {
    Begin(text);
    button.buttonId = Int("ButtonID");
    ReadButton(button, "");
    button.phoneId = Text("PhoneID");
  });
}

void PhoneStatusMessage::Parse(const char* text) {
  static constexpr PayloadField<PhoneStatusMessage> kFields[] = {{"Status", &PhoneStatusMessage::status}};
  ParseNotice(*this, text, "error parsing PhoneStatusMessage", kFields);
}

void CallInfoLoginMessage::Parse(const char* text) {
  Begin(text);
  status = Text("Status");
}

void TrackerNotificationMessage::Parse(const char* text) {
  static constexpr PayloadField<TrackerNotificationMessage> kFields[] = {
      {"TrackedName", &TrackerNotificationMessage::trackedName},
      {"Availability", &TrackerNotificationMessage::availability},
      {"StatusData", &TrackerNotificationMessage::statusData},
      {"ServerStatus", &TrackerNotificationMessage::serverStatus}};
  ParseNotice(*this, text, "error parsing TrackerNotificationMessage", kFields);
  std::string lower;
  // The unsigned char matters: tolower is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  for (unsigned char c : availability) lower += char(std::tolower(c));
  // The whole word must match, so "Connected" gives true and "disconnected" false.
  connected = lower == "connected";
}

// The state is kept as received, and IsTerminated compares it exactly, so "Terminated" with a
// capital does not count.
void SubscriptionStateMessage::Parse(const char* text) {
  static constexpr PayloadField<SubscriptionStateMessage> kFields[] = {
      {"SubscriptionState", &SubscriptionStateMessage::subscriptionState}, {"Event", &SubscriptionStateMessage::event}};
  ParseNotice(*this, text, "error parsing SubscriptionStateMessage", kFields);
}

void MAPISyncMessage::Parse(const char* text) {
  static constexpr PayloadField<MAPISyncMessage> kFields[] = {
      {"Event", &MAPISyncMessage::event},     {"Action", &MAPISyncMessage::action},
      {"Status", &MAPISyncMessage::status},   {"Reason", &MAPISyncMessage::reason},
      {"Profile", &MAPISyncMessage::profile}, {"Session", &MAPISyncMessage::session}};
  ParseNotice(*this, text, "error parsing MAPISyncMessage", kFields);
}

void LineSelectedRequestMessage::Parse(const char* text) {
  ParseGuarded("error parsing LineSelectedRequestMessage", [&] { Begin(text); });
}

void SpeedDialCreateSyncMessage::Parse(const char* text) {
  ParseGuarded("error parsing SpeedDialCreateSyncMessage", [&] { Begin(text); });
}

// The keys must stay the same as those in Parse below. Sequence 7 with status 404 gives the lines
// "Cseq=7" and "SipErrorCode=404".
std::string SIPResponseMessage::ToPayloadText() const {
  return "Sender=" + sender + "\r\nTarget=" + target + "\r\nCseq=" + IntToString(sequence) +
         "\r\nSipErrorCode=" + IntToString(statusCode) + "\r\n";
}

// Reads the text with SplitPayload instead of Begin; ToPayloadText writes no ViewClass line. An
// absent number becomes 0, not the -1 of a default-built response.
void SIPResponseMessage::Parse(const char* text) {
  SplitPayload(*this, text);
  sender = Text("Sender");
  target = Text("Target");
  sequence = Int("Cseq");
  statusCode = Int("SipErrorCode");
}
