// The payload text every program of the suite exchanges over the hub: lines of key "=" value ended by CR LF,
// then a NUL. The pair parser, the kind table and the record of a sent request.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// Limits of the reading side. Input beyond them is cut (and the cut logged at WARN), never written past.
constexpr size_t kMaxPayloadText = 8191;  // characters of a text that are read
constexpr size_t kMaxPayloadLine = 4095;  // characters of one line (and so of a key or a value)
constexpr size_t kMaxSplitLines = 2047;   // lines that split returns
constexpr size_t kValueBufferSize = 4096; // the caller's buffer of the case-blind lookup

// One pair of a parsed text.
class CSIPMessage {
 public:
  CSIPMessage() = default;
  CSIPMessage(std::string key, std::string value) : key(std::move(key)), value(std::move(value)) {}
  std::string key;
  std::string value;
};

// The text is read once into a copy of its own; the pairs are spans of that copy and an index keyed by the
// key (a row's key "<field>#<n>" by its field and row number), so that no lookup makes a key or copies a value.
class CSIPParser {
 public:
  // Replaces the pairs with those of text; a null text leaves them as they were.
  void Load(const char* text);
  // The value of the first pair whose key equals key exactly; empty when there is none.
  std::string GetValue(const char* key) const;
  // Reads text directly: copies the value of the first line whose key equals key without regard to case into
  // out (kValueBufferSize bytes, NUL-terminated) and returns true; false when no line matches or an argument
  // is null.
  static bool GetValue(const char* text, const char* key, char* out);

  // The loaded text's value of key as GetValue(key) gives it, as a span of the parser's copy; empty when none.
  std::string_view Value(std::string_view key) const;
  // The value of row n's field, the key "<field>#<n>", as Value finds it.
  std::string_view RowValue(std::string_view field, int n) const;
  // The loaded lines' first value whose key equals key without regard to case, as the lookup on the text finds
  // it in the text that was loaded; false when no line matches.
  bool ValueNoCase(std::string_view key, std::string_view& value) const;
  // The pairs in the order of the lines, duplicates kept.
  std::vector<CSIPMessage> pairs() const;

 private:
  struct Pair {
    uint32_t keyAt, keyLength, valueAt, valueLength;
    uint32_t fieldLength;  // the key without a row number "#<n>", or the whole key
    int32_t row;           // n of a row's key, -1 for a key without one
  };
  std::string_view Key(const Pair& pair) const { return {text_.data() + pair.keyAt, pair.keyLength}; }
  std::string_view ValueOf(const Pair& pair) const { return {text_.data() + pair.valueAt, pair.valueLength}; }
  std::string_view FieldOf(const Pair& pair) const { return {text_.data() + pair.keyAt, pair.fieldLength}; }
  std::string_view Find(std::string_view field, int32_t row) const;

  std::string text_;
  std::vector<Pair> pairs_;
  std::vector<int32_t> slots_;  // open addressing by field and row: index of a key's first pair, -1 for none
};

// The kinds a payload's first line names. Numbers are fixed by the table, not by position.
enum MessageType {
  MESSAGE_TYPE_NONE = 0,
  CALL_INFO = 1,
  DIR_QUERY_RESULT = 2,
  LOG_QUERY_RESULT = 3,
  LINE_QUERY_RESULT = 4,
  LINE_SELECTED = 5,
  SMS_START_SESSION = 6,
  IM_START_SESSION = 7,
  SHOW_OPTIONS = 8,
  CHECK_UPDATE = 9,
  KEEP_ALIVE_RESPONSE = 10,
  IM_MESSAGE = 11,
  IM_RESPONSE = 12,
  IM_INVITE = 13,
  IM_INVITE_RESPONSE = 14,
  IM_BYE = 15,
  CALL_STATE = 16,
  IM_MESSAGE_STATUS = 17,
  LINE_QUERY = 18,
  DIR_QUERY = 19,
  LINE_DIAL = 22,
};

// Base of the message classes; its operations use no object state.
class Message {
 public:
  virtual ~Message() = default;
  // Cuts text in place into the lines ended by separator and one more character; the part after the last
  // separator is not a line. At most kMaxSplitLines lines.
  static std::vector<char*> split(char* text, char separator);
  static std::string getMessageID(const char* text);
  static MessageType getMessageType(const char* text);
  static std::string getMessageTypeString(const char* text);
};

// The record of a sent request kept by its sequence number until its response arrives.
class XKUMessage : public Message {
 public:
  XKUMessage() = default;
  XKUMessage(int cseq, const char* targetName, const char* payload);
  XKUMessage(const XKUMessage& other);
  XKUMessage& operator=(const XKUMessage& other);

  void setCseq(int value) { cseq = value; }
  void setPayload(const char* text);
  void setTargetName(const char* name);
  const std::string& getType() const { return type; }
  const std::string& getId() const { return Id; }
  const std::string& getPayload() const { return payload; }
  const std::string& getTargetName() const { return targetName; }
  // The log block of the record, also kept in text.
  const std::string& toString();

  int cseq = 0;
  std::string payload;
  std::string targetName;
  std::string text;
  std::string Id;
  std::string type;
};

// The text as a log line may show it: the value of every key that ends in "Password", also as a result row's
// key (a "#" and the row number behind it), is replaced by "****".
std::string MaskedPayload(const char* text);
// A request text as a log line may show it: MaskedPayload, and the whole "Query" value of the account and contact
// update queries (their statements carry the user's passwords) replaced by "****".
std::string MaskedRequest(const char* text);

// Text helpers of the readers.
int PayloadNumber(const std::string& value);  // decimal text as atoi reads it; 0 for none
bool PayloadFlag(const std::string& value);   // true exactly when the value reads as 1
bool EqualsNoCase(const std::string& a, const std::string& b);
// Keeps at most limit characters of text, logging a cut at WARN under what.
void FitText(std::string& text, size_t limit, const char* what);

// Runs one reader: a fault stops it and keeps what was read; with a text, the fault is logged at fatal level.
void LogReadFault(const char* fatalText);
template <typename Read>
void ReadGuarded(const char* fatalText, Read read) {
  try {
    read();
  } catch (const std::exception&) {
    LogReadFault(fatalText);
  }
}

// The two loadData of a reply's reader: from a text, parsed here, or from a text the caller has loaded (the
// listener parses each text once for all its readers). Reader gives ReadParsed(parser) and kFatalText, the line
// a fault in reading logs (null: none).
template <class Reader>
class ReadsPayload {
 public:
  void loadData(const char* text) {
    if (!text) return;
    ReadGuarded(Reader::kFatalText, [&] {
      CSIPParser parser;
      parser.Load(text);
      static_cast<Reader&>(*this).ReadParsed(parser);
    });
  }
  void loadData(const CSIPParser& parser) {
    ReadGuarded(Reader::kFatalText, [&] { static_cast<Reader&>(*this).ReadParsed(parser); });
  }
};
