/*
 * Reads the key=value text of payloads, and masks secrets in it for display. CSIPParser::Load
 * keeps a bounded copy of the text, records each pair as offsets into it and indexes the pairs in
 * a hash table, which the exact lookups then probe. The static readers take a single value
 * straight from raw text without that index. XKUMessage keeps a payload together with the kind and
 * Id read from it, while the masking functions at the end work on the whole text, without the
 * reading limits.
 */
#include "client/messaging/PayloadText.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "client/support/ZvLoggerUtil.h"

namespace {

// The text to read, cut to the reading limit.
std::string_view Bounded(const char* text) {
  // Looking one character past the limit tells a text of exactly the limit from a longer one
  // without scanning the rest. The view returned points into the caller's text, which must outlive
  // it and must not be null.
  size_t length = strnlen(text, kMaxPayloadText + 1);
  if (length > kMaxPayloadText) {
    ZvLoggerUtil::Warn("[CSIPParser]: payload text longer than %zu characters; the rest is not read", kMaxPayloadText);
    length = kMaxPayloadText;
  }
  return {text, length};
}

// Calls each line of text (cut at every run of CR and LF) in order.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  // The next CR and the next LF, each found by a search of its own (find_first_of would look every character up
  // in the set with a call of its own).
  auto find = [&](char c, size_t from) {
    const size_t found = text.find(c, from);
    return found == std::string_view::npos ? text.size() : found;
  };
  // cr and lf hold the next break of each kind, or the text's size when none is left, and are
  // searched again only once passed, so the work stays linear. In "A=1\r\nB=2" they start at 3 and
  // 4: the first line ends at 3, the empty stretch before 4 is skipped, and the second line runs
  // from 5 to 8.
  size_t at = 0, cr = find('\r', 0), lf = find('\n', 0);
  while (at < text.size()) {
    if (cr < at) cr = find('\r', at);
    if (lf < at) lf = find('\n', at);
    const size_t end = cr < lf ? cr : lf;
    if (end > at) {
      std::string_view line = text.substr(at, end - at);
      // Only the view is shortened; end still marks the real line end, so the cut-off tail is
      // dropped and not taken for a line of its own.
      if (line.size() > kMaxPayloadLine) {
        ZvLoggerUtil::Warn("[CSIPParser]: payload line longer than %zu characters is cut", kMaxPayloadLine);
        line = line.substr(0, kMaxPayloadLine);
      }
      if (!visit(line)) return;
    }
    at = end + 1;
  }
}

// Folds ASCII letters only, so comparisons do not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCaseView(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The kind named by the first line of text, or false when there is none (steps shared by both kind readers).
// The first line is what split gives first: the text up to its first CR; a text without one has no line.
bool ReadKind(const char* text, std::string& kind) {
  if (!text) return false;
  const std::string_view bounded = Bounded(text);
  const size_t end = bounded.find('\r');
  if (end == std::string_view::npos) return false;
  const std::string_view first = bounded.substr(0, end);
  const size_t found = first.find("ViewClass");
  if (found == std::string_view::npos) return false;
  // One character after the name is skipped, whatever it is. A first line of "ViewClass=" gives an
  // empty kind and true, which then matches no table entry; a line that ends right after the name
  // gives false.
  const size_t rest = found + std::strlen("ViewClass");
  if (rest == first.size()) return false;
  kind.assign(first.substr(rest + 1));
  return true;
}

// A key "<field>#<n>" as its field and n, the number written as RowKey writes it (decimal, no sign, no leading
// zero, at most kRowDigits digits); -1 and the whole key for any other key.
constexpr size_t kRowDigits = 9;
// "Name#12" gives field length 4 and row 12; "Name#012" gives row -1 and length 8. fieldLength is
// shortened only after every digit has passed, so a rejected suffix stays part of the field.
int32_t RowOf(std::string_view key, size_t& fieldLength) {
  fieldLength = key.size();
  const size_t hash = key.rfind('#');
  if (hash == std::string_view::npos) return -1;
  const std::string_view digits = key.substr(hash + 1);
  // Nine digits reach at most 999999999, which fits an int32_t. Refusing leading zeros gives each
  // row a single spelling, so "Name#1" and "Name#01" stay different keys.
  if (digits.empty() || digits.size() > kRowDigits || (digits[0] == '0' && digits.size() > 1)) return -1;
  int32_t row = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    row = row * 10 + (c - '0');
  }
  fieldLength = hash;
  return row;
}

// mask must be a power of two less one. Load and Find must both place keys through this function,
// or stored pairs would not be found.
size_t SlotOf(std::string_view field, int32_t row, size_t mask) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the field, then the row
  for (char c : field) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  hash = (hash ^ static_cast<uint32_t>(row)) * 1099511628211ull;
  return static_cast<size_t>(hash ^ (hash >> 29)) & mask;
}

// The position counts: the last entry is known to getMessageType but not to getMessageTypeString,
// so an entry appended at the end changes which kind the latter leaves out.
constexpr struct {
  const char* text;
  MessageType type;
} kKinds[] = {
    {"CallInfo", CALL_INFO},
    {"DirQueryResult", DIR_QUERY_RESULT},
    {"LogQueryResult", LOG_QUERY_RESULT},
    {"LineSelected", LINE_SELECTED},
    {"LineQueryResult", LINE_QUERY_RESULT},
    {"SMSStartSession", SMS_START_SESSION},
    {"IMStartSession", IM_START_SESSION},
    {"ShowOptions", SHOW_OPTIONS},
    {"CheckUpdate", CHECK_UPDATE},
    {"KeepAliveResponse", KEEP_ALIVE_RESPONSE},
    {"IMMessage", IM_MESSAGE},
    {"IMResponse", IM_RESPONSE},
    {"IMInvite", IM_INVITE},
    {"IMInviteResponse", IM_INVITE_RESPONSE},
    {"IMBye", IM_BYE},
    {"CallState", CALL_STATE},
    {"IMMessageStatus", IM_MESSAGE_STATUS},
    {"LineQuery", LINE_QUERY},
    {"DirQuery", DIR_QUERY},
    {"LineDial", LINE_DIAL},
};
// The kind-text table knows every kind but the last.
constexpr size_t kKindTexts = sizeof(kKinds) / sizeof(kKinds[0]) - 1;

}  // namespace

// A null text leaves the earlier contents in place; any other text, even an empty one, replaces
// them. Views handed out before that no longer hold.
void CSIPParser::Load(const char* text) {
  if (!text) return;
  pairs_.clear();
  pairs_.reserve(32);
  text_.assign(Bounded(text));
  ForEachLine(text_, [this](std::string_view line) {
    // The first equals sign divides the line, so a value may contain more of them. Lines without
    // one are skipped.
    size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = line.substr(0, equals);
      Pair pair;
      // Offsets stay right wherever text_ keeps its characters. For "Name#3=Ann" at offset 12:
      // keyAt 12, keyLength 6, valueAt 19, valueLength 3, row 3, fieldLength 4.
      pair.keyAt = static_cast<uint32_t>(line.data() - text_.data());
      pair.keyLength = static_cast<uint32_t>(equals);
      pair.valueAt = pair.keyAt + pair.keyLength + 1;
      pair.valueLength = static_cast<uint32_t>(line.size() - equals - 1);
      size_t fieldLength = 0;
      pair.row = RowOf(key, fieldLength);
      pair.fieldLength = static_cast<uint32_t>(fieldLength);
      pairs_.push_back(pair);
    }
    return true;
  });
  // The size is a power of two, for the mask, and at least twice the number of pairs: 8 pairs take
  // 16 slots, 9 take 32. A probe therefore always meets a free slot and ends.
  size_t size = 16;
  while (size < 2 * pairs_.size()) size *= 2;
  slots_.assign(size, -1);
  for (size_t i = 0; i < pairs_.size(); ++i) {
    const std::string_view field = FieldOf(pairs_[i]);
    for (size_t slot = SlotOf(field, pairs_[i].row, size - 1);; slot = (slot + 1) & (size - 1)) {
      const int32_t held = slots_[slot];
      if (held < 0) {
        slots_[slot] = static_cast<int32_t>(i);
        break;
      }
      const Pair& other = pairs_[static_cast<size_t>(held)];
      if (other.row == pairs_[i].row && FieldOf(other) == field) break;  // the first pair of the key stays
    }
  }
}

// A free slot ends the probe, which works because pairs are never removed singly. A missing key
// and an empty value both give an empty view; ValueNoCase can tell them apart.
std::string_view CSIPParser::Find(std::string_view field, int32_t row) const {
  // Before the first Load there are no slots, and the mask below would wrap round.
  if (slots_.empty()) return {};
  const size_t mask = slots_.size() - 1;
  for (size_t slot = SlotOf(field, row, mask);; slot = (slot + 1) & mask) {
    const int32_t held = slots_[slot];
    if (held < 0) return {};
    const Pair& pair = pairs_[static_cast<size_t>(held)];
    if (pair.row == row && FieldOf(pair) == field) return ValueOf(pair);
  }
}

std::string_view CSIPParser::Value(std::string_view key) const {
  size_t fieldLength = 0;
  const int32_t row = RowOf(key, fieldLength);
  return Find(key.substr(0, fieldLength), row);
}

std::string_view CSIPParser::RowValue(std::string_view field, int n) const {
  // These are the numbers RowOf accepts, so the lookup needs no key string. For others, such as
  // -1, Load stored the whole key "Name#-1" under row -1, and only the spelled-out key finds it.
  if (n >= 0 && n < 1000000000) return Find(field, n);
  return Value(std::string(field) + "#" + std::to_string(n));
}

std::string CSIPParser::GetValue(const char* key) const {
  if (!key) return {};
  return std::string(Value(key));
}

// Walks the pairs in payload order, since the hash depends on letter case. value is left alone
// when nothing matches.
bool CSIPParser::ValueNoCase(std::string_view key, std::string_view& value) const {
  for (const Pair& pair : pairs_) {
    if (EqualsNoCaseView(Key(pair), key)) {
      value = ValueOf(pair);
      return true;
    }
  }
  return false;
}

std::vector<CSIPMessage> CSIPParser::pairs() const {
  std::vector<CSIPMessage> out;
  out.reserve(pairs_.size());
  for (const Pair& pair : pairs_) out.emplace_back(std::string(Key(pair)), std::string(ValueOf(pair)));
  return out;
}

// Matches the key in any letter case, unlike the member GetValue. out must have room for
// kMaxPayloadLine characters, the NUL included, and is untouched when the result is false.
bool CSIPParser::GetValue(const char* text, const char* key, char* out) {
  if (!text || !key || !out) return false;
  bool found = false;
  ForEachLine(Bounded(text), [&](std::string_view line) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || !EqualsNoCaseView(line.substr(0, equals), key)) return true;
    std::string_view value = line.substr(equals + 1);  // a line is at most kMaxPayloadLine long: it fits
    memcpy(out, value.data(), value.size());
    out[value.size()] = '\0';
    found = true;
    return false;
  });
  return found;
}

// Cuts the caller's buffer in place and returns pointers into it, so the buffer must be writable
// and outlive the result. The character after a separator is overwritten too, as the LF of a CR
// LF. Text after the last separator is not returned: "a\r\nb\r\n" split at CR gives a and b, but
// "a\r\nb" gives only a.
std::vector<char*> Message::split(char* text, char separator) {
  std::vector<char*> lines;
  if (!text) return lines;
  char* start = text;
  for (char* at = text; *at; ++at) {
    if (*at != separator) continue;
    if (lines.size() == kMaxSplitLines) {
      ZvLoggerUtil::Warn("[Message::split]: more than %zu lines; the rest is not read", kMaxSplitLines);
      break;
    }
    if (at[1] == '\0') {  // a separator as the last character ends the scan
      *at = '\0';
      lines.push_back(start);
      break;
    }
    at[0] = '\0';
    at[1] = '\0';
    lines.push_back(start);
    start = at + 2;
    ++at;
  }
  return lines;
}

std::string Message::getMessageID(const char* text) {
  if (!text) return {};
  // The first line of key "Id", as Load and the exact lookup find it.
  std::string id;
  ForEachLine(Bounded(text), [&](std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.substr(0, equals) != "Id") return true;
    id.assign(line.substr(equals + 1));
    return false;
  });
  return id;
}

MessageType Message::getMessageType(const char* text) {
  std::string kind;
  if (!ReadKind(text, kind)) return MESSAGE_TYPE_NONE;
  for (const auto& entry : kKinds) {
    if (EqualsNoCase(kind, entry.text)) return entry.type;
  }
  return MESSAGE_TYPE_NONE;
}

std::string Message::getMessageTypeString(const char* text) {
  std::string kind;
  if (ReadKind(text, kind)) {
    for (size_t i = 0; i < kKindTexts; ++i) {
      // Returns the table's spelling, so a payload that says "callinfo" is reported as "CallInfo".
      if (EqualsNoCase(kind, kKinds[i].text)) return kKinds[i].text;
    }
  }
  return "Unknown";
}

XKUMessage::XKUMessage(int cseqValue, const char* name, const char* text) {
  setCseq(cseqValue);
  setTargetName(name);
  setPayload(text);
}

// The fields start out empty and the assignment fills them through the setters, so type and Id are
// read afresh from the copied payload.
XKUMessage::XKUMessage(const XKUMessage& other) : Message(other) { *this = other; }

XKUMessage& XKUMessage::operator=(const XKUMessage& other) {
  if (this == &other) return *this;
  setCseq(other.cseq);
  setTargetName(other.targetName.c_str());
  setPayload(other.payload.c_str());
  return *this;
}

// Sets payload, type and Id together so that they always describe the same text; null leaves all
// three as they were.
void XKUMessage::setPayload(const char* value) {
  if (!value) return;
  payload = value;
  type = getMessageTypeString(value);
  Id = getMessageID(value);
}

void XKUMessage::setTargetName(const char* name) {
  if (name) targetName = name;
}

// Returns a reference to a member that the next call overwrites; copy it to keep it.
const std::string& XKUMessage::toString() {
  text = "==============================\r\nTarget: " + targetName + "\r\nType  : " + type +
         "\r\ncseq  : " + std::to_string(cseq) + "\r\nId    : " + Id + "\r\n------------------------------\r\n" +
         payload + "------------------------------";
  return text;
}

// Reads leading digits and ignores what follows: "12abc" gives 12, an empty or non-numeric text 0.
// The limits matter where long is wider than int, as a plain cast would change the number there.
int PayloadNumber(const std::string& value) {
  long number = strtol(value.c_str(), nullptr, 10);
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

// "1" and "01" are true; "2", "true" and an empty value are false.
bool PayloadFlag(const std::string& value) { return PayloadNumber(value) == 1; }

bool EqualsNoCase(const std::string& a, const std::string& b) { return EqualsNoCaseView(a, b); }

void FitText(std::string& text, size_t limit, const char* what) {
  if (text.size() <= limit) return;
  ZvLoggerUtil::Warn("[loadData]: %s longer than %zu characters is cut", what, limit);
  text.resize(limit);
}

void LogReadFault(const char* fatalText) {
  // The text goes in as an argument, so a percent sign in it is not taken for a format.
  if (fatalText) ZvLoggerUtil::Fatal("%s", fatalText);
}

namespace {

// True for a key whose name, without a row suffix "#<digits>", ends in "Password" (in any letter case).
bool IsSecretKey(std::string_view key) {
  size_t hash = key.rfind('#');
  // Accepts digits of any count, leading zeros included, so "Password#007" is masked although
  // RowOf would not see a row in it.
  if (hash != std::string_view::npos && hash + 1 < key.size() &&
      key.find_first_not_of("0123456789", hash + 1) == std::string_view::npos) {
    key = key.substr(0, hash);
  }
  constexpr std::string_view kSecret = "password";
  return key.size() >= kSecret.size() && EqualsNoCaseView(key.substr(key.size() - kSecret.size()), kSecret);
}

std::string Masked(const char* text, bool maskQuery) {
  if (!text) return "";
  std::string_view rest(text);
  std::string masked;
  masked.reserve(rest.size());
  while (!rest.empty()) {
    size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    size_t equals = line.find('=');
    if (equals != std::string_view::npos &&
        (IsSecretKey(line.substr(0, equals)) || (maskQuery && line.substr(0, equals) == "Query"))) {
      // Always four asterisks, so the length of the value does not show either.
      masked.append(line.substr(0, equals + 1)).append("****");
    } else {
      masked.append(line);
    }
    if (end == std::string_view::npos) break;
    // The whole run of line breaks is copied as it stands, so only values change:
    // "Id=7\r\nPassword=ab\r\n" becomes "Id=7\r\nPassword=****\r\n".
    size_t next = rest.find_first_not_of("\r\n", end);
    masked.append(rest.substr(end, (next == std::string_view::npos ? rest.size() : next) - end));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
  }
  return masked;
}

}  // namespace

std::string MaskedPayload(const char* text) { return Masked(text, false); }

// Hides the Query line as well when the Id ends in one of the two suffixes, as "7.LOGIN" does. The
// suffixes and the key are matched in exact letter case.
std::string MaskedRequest(const char* text) {
  if (!text) return "";
  const std::string id = Message::getMessageID(text);
  auto endsWith = [&](std::string_view tail) {
    // The size test comes first because the subtraction would wrap round for an Id shorter than
    // the suffix.
    return id.size() >= tail.size() && id.compare(id.size() - tail.size(), tail.size(), tail) == 0;
  };
  return Masked(text, endsWith(".LOGIN") || endsWith(".UPDATECONTACT"));
}
