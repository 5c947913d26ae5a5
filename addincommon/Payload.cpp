/*
 * Reads text messages made of key and value lines, and converts the numbers, flags and wide
 * strings that go with them. Two paths share the same line cutter and key splitter: a lookup that
 * scans the raw text for one key, and a split that puts the pairs into a message's dictionary. The
 * raw lookup serves the message id and the message type, so a caller can tell what a text is, or
 * which request it answers, before a message object is filled. The contact and button readers take
 * their fields from a message by key plus suffix.
 */
#include "addincommon/Payload.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace {

// Keys, ids and view classes are compared this way. The bytes go through unsigned char because
// tolower is undefined for negative values, which bytes above 0x7F can be where char is signed.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The non-empty lines of a text, cut at any of the separator characters.
std::vector<std::string_view> Lines(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  // A separator at the very end leaves at equal to the size; that last round finds an empty piece
  // and stops.
  while (at <= text.size()) {
    const size_t end = text.find_first_of(separators, at);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    // Dropping empty pieces lets two separators in a row act as one: with "\r\n" as the set,
    // "a\r\nb" gives "a" and "b".
    if (stop > at) lines.push_back(text.substr(at, stop - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

// A line cut at its first key separator: the key before it, the value after it up to the line end.
struct KeyValue {
  // Both are views into the split text, so they hold only as long as that text does.
  std::string_view key, value;
  bool hasSeparator = false;
};
KeyValue Split(std::string_view line, std::string_view separators) {
  const size_t eq = line.find_first_of(separators);
  if (eq == std::string_view::npos) return {line, {}, false};
  // Only the first separator cuts: with "=", "a=b=c" gives key "a" and value "b=c".
  return {line.substr(0, eq), line.substr(eq + 1), true};
}

}  // namespace

// Text with no leading number gives 0, and what follows the digits is ignored: "12abc" gives 12.
int Utils::StringToInt(const std::string& text) {
  // atoi's rule, without its overflow: a number beyond int's range stops at its limit.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

// Only a number above zero is true; "true" has no digits, reads as 0 and so is false.
bool Utils::StringToBool(const std::string& text) { return StringToInt(text) > 0; }

std::string Utils::IntToString(int value, int radix) {
  if (radix < 2 || radix > 36) return {};
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  const bool negative = value < 0;
  // Negating in the unsigned type keeps INT_MIN exact, where negating the int would overflow. For
  // -255 the magnitude is 255, which radix 16 writes as "-ff".
  unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : value;
  std::string out;
  // The body runs once even for zero, so 0 gives "0" and not an empty text.
  do {
    out.insert(out.begin(), digits[magnitude % unsigned(radix)]);
    magnitude /= unsigned(radix);
  } while (magnitude);
  if (negative) out.insert(out.begin(), '-');
  return out;
}

int Utils::ParseCallDirection(const std::string& text, int fallback) {
  if (SameIgnoringCase(text, "Inbound")) return 1;
  if (SameIgnoringCase(text, "Outbound")) return 2;
  return fallback;
}

// The numbers mean something only together with this table: 12 is "TrackerNotify" here but
// "PresenceInfoUpdateResponse.User" in AddinMessageKinds. A type must be handled by code that
// expects the table it was looked up in.
const MessageKindTable& ToolbarMessageKinds() {
  static const MessageKindTable kinds = {
      {"CallInfo", 1},
      {"CallState", 2},
      {"DirQueryResult", 3},
      {"LogQueryResult", 4},
      {"IEToolbar.LineSelect", 6},
      {"LineQueryResult", 5},
      {"PresenceInfoUpdateResponse.User", 13},
      {"Notification", 11},
      {"PresenceInfoResponse.GroupList", 7},
      {"PresenceInfoResponse.UserList", 8},
      {"PresenceLineInfo", 9},
      {"TrackerNotify", 12},
      {"LineNotification", 20},
      {"PresenceInfoResponse.User", 18},
      {"CallInfoLookup", 21},
      {"LoginStatus", 22},
      {"LineSelectedRequest", 23},
      {"PhoneStatus", 24},
      {"SpeedDialCreateSync", 25},
      {"XkuMAPINotification", 26},
      {"ButtonInfo", 27},
      {"Sync.DialPlan", 28},
      {"PresenceInfoUpdateNotification", 29},
  };
  return kinds;
}

const MessageKindTable& AddinMessageKinds() {
  static const MessageKindTable kinds = {
      {"CallInfo", 1},
      {"DirQueryResult", 3},
      {"LogQueryResult", 4},
      {"IEToolbar.LineSelect", 6},
      {"LineQueryResult", 5},
      {"KeepAliveResponse", 10},
      {"Notification", 11},
      {"PresenceInfoUpdateResponse.User", 12},
      {"CallState", 2},
      {"OutlookLineTransferNoLineId", 18},
      {"OutlookLineConferenceNoLineId", 19},
      {"TrackerNotify", 20},
      {"LineNotification", 21},
      {"PresenceInfoResponse.User", 17},
      {"CallInfoLookup", 22},
      {"LoginStatus", 23},
      {"LineSelectedRequest", 24},
      {"PhoneStatus", 25},
      {"SpeedDialCreateSync", 26},
      {"XkuMAPINotification", 27},
      {"ButtonInfo", 28},
      {"Sync.DialPlan", 29},
      {"PresenceInfoUpdateNotification", 30},
      {"Subscription.State", 31},
  };
  return kinds;
}

// The first line with the key and a non-empty value wins. Null arguments, a missing key and a key
// without a value all give an empty string, so the caller can't tell them apart.
std::string GetPayloadValue(const char* text, const char* name, const char* lineSeparators,
                            const char* keySeparators) {
  if (!text || !name) return {};
  for (const auto line : Lines(text, lineSeparators)) {
    const KeyValue kv = Split(line, keySeparators);
    // A key with nothing after its "=" carries no value: a later line may.
    if (!kv.value.empty() && SameIgnoringCase(kv.key, name)) return std::string(kv.value);
  }
  return {};
}

void SplitPayload(Message& message, const char* text, const char* lineSeparators, const char* keySeparators) {
  if (!text) return;
  for (const auto line : Lines(text, lineSeparators)) {
    const KeyValue kv = Split(line, keySeparators);
    // A line that starts with a separator has no key to be stored under; a line without one still
    // goes in, with an empty value.
    if (kv.key.empty()) continue;
    message.m_dictionary.emplace(std::string(kv.key), std::string(kv.value));
  }
}

void Message::Begin(const char* text) {
  SplitPayload(*this, text);
  m_strViewClass = Text("ViewClass");
}

// The suffix lets one message carry several contacts under distinct keys. It has to keep them
// distinct: "2" would turn "BusinessPhone" into "BusinessPhone2", the unsuffixed key of another
// field.
void Message::ReadContact(ContactInfo& contact, const std::string& suffix) {
  contact.displayName = Text("DisplayName" + suffix);
  contact.company = Text("Company" + suffix);
  contact.homePhone = Text("HomePhone" + suffix);
  contact.businessPhone = Text("BusinessPhone" + suffix);
  contact.businessPhone2 = Text("BusinessPhone2" + suffix);
  contact.mobile = Text("Mobile" + suffix);
  contact.availability = Text("Availability" + suffix);
  contact.email = Text("Email" + suffix);
  contact.smsAddress = Text("SMSAddress" + suffix);
  contact.imAddress = Text("IMAddress" + suffix);
  contact.department = Text("Department" + suffix);
  contact.pkid = Int("PKID" + suffix);
  contact.firstName = Text("FirstName" + suffix);
  contact.lastName = Text("LastName" + suffix);
  contact.location = Text("Location" + suffix);
}

void Message::ReadButton(PhoneButtonRecord& button, const std::string& suffix) {
  button.displayName = Text("ButtonDisplayName" + suffix);
  button.buttonType = Int("ButtonType" + suffix);
  button.buttonFunction = Int("ButtonFunction" + suffix);
  button.lineInstance = Int("ButtonLineInstance" + suffix);
  button.ignored = Flag("ButtonIgnored" + suffix);
  button.label = Text("ButtonLabel" + suffix);
  button.intercomTarget = Text("ButtonIntercomTo" + suffix);
  button.forwardAll = Text("ButtonCallForwardAll" + suffix);
  button.forwardNoAnswer = Text("ButtonCallForwardNoAnswer" + suffix);
  button.forwardBusy = Text("ButtonCallForwardBusy" + suffix);
}

std::string Message::getMessageID(const char* text) { return GetPayloadValue(text, "Id"); }

// An unknown or missing view class gives 0, as does an exception; neither table above uses 0 for a
// kind.
int Message::getMessageType(const char* text, const MessageKindTable& kinds) {
  try {
    const std::string viewClass = GetPayloadValue(text, "ViewClass");
    for (const auto& kind : kinds)
      if (SameIgnoringCase(viewClass, kind.viewClass)) return kind.type;
  } catch (...) {
    LogFatal("get message type exception");
  }
  return 0;
}

// Decodes UTF-8 into UTF-16 and cuts the result at 255 units, so a long text is shortened without
// notice.
std::u16string ToWide(const std::string& text) {
  constexpr size_t kMaxUnits = 255;
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t code = 0xFFFD;
    size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead >> 5) == 0x6 || (lead >> 4) == 0xE || (lead >> 3) == 0x1E) {
      length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
      // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
      // four.
      char32_t value = lead & (0x3F >> (length - 1));
      bool valid = i + length <= text.size();
      for (size_t k = 1; valid && k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        value = value << 6 | (next & 0x3F);
      }
      // The least value each length may encode, indexed by length, which rejects overlong forms:
      // C0 80 decodes to 0, below 0x80, and ends as two replacement characters.
      static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      if (valid && value >= kLeast[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
        code = value;
      else
        length = 1;  // a broken sequence stands as one replacement character per byte
    }
    const size_t units = code >= 0x10000 ? 2 : 1;
    // Both halves of a surrogate pair must fit, so a pair that comes up at 254 units is left out
    // whole.
    if (out.size() + units > kMaxUnits) break;
    if (units == 2) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its low ten bits DE00.
      out += char16_t(0xD800 + ((code - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += char16_t(code);
    }
    i += length;
  }
  return out;
}

std::string GetExtendedID(const std::string& baseId, const std::string& suffix) { return baseId + suffix; }

// Returns the index of the first base id that, with the suffix added, equals the reply's id in any
// letter case, or -1 when the text has no id or none matches. The order of baseIds therefore
// decides what the result means to the caller.
int RouteReply(const char* text, const std::vector<std::string>& baseIds, const std::string& suffix) {
  const std::string id = Message::getMessageID(text);
  if (id.empty()) return -1;
  for (size_t i = 0; i < baseIds.size(); ++i)
    if (SameIgnoringCase(id, GetExtendedID(baseIds[i], suffix))) return int(i);
  return -1;
}
