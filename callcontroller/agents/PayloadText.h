// The payload texts the call controller reads and writes: lines of key "=" value, keys compared without case.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::string>;

// Sends one reply text to the requester through the agent that answers that kind; false when that agent's
// client is missing.
using TReplySender = std::function<bool(const std::string& requester, const std::string& text)>;

// Cuts a received text at every CR, LF and CR LF; empty pieces between line ends are kept, a line end at the
// very end adds none.
TStringList SplitPayloadLines(std::string_view text);

// The value of the first line whose key (the text before its first "=") equals key without case.
bool FindValue(const TStringList& list, std::string_view key, std::string& value);
std::string ValueOf(const TStringList& list, std::string_view key);

// ASCII comparison without case.
bool SameText(std::string_view a, std::string_view b);

// The received text as the trace may show it: the quoted literals of the Query value as '***' and the value of
// every key whose name holds "Password" as "****".
std::string MaskedPayloadText(std::string_view text);
// An SQL text as the trace may show it: every quoted literal as '***'.
std::string MaskedQueryText(std::string_view sql);
// A text about an SQL statement (an error's text) as the trace and the reply may show it: every literal of sql
// that stands in it as a whole word becomes ***.
std::string WithoutQueryLiterals(std::string_view text, std::string_view sql);

// Builds a text line by line, every line ended by CR LF. A CR or LF inside a value becomes a blank, so that a
// value can never start a line of its own.
// Integers go out in signed decimal: a handle of 2^31 or more reads as a negative number.
inline long long SignedValue(uint32_t value) { return static_cast<int32_t>(value); }

class TPayloadText {
 public:
  explicit TPayloadText(std::string_view kind);
  TPayloadText& Add(std::string_view key, std::string_view value);
  TPayloadText& Add(std::string_view key, long long value);
  const std::string& Text() const { return text_; }
  // A text of lines that is not a kind of its own (the server status).
  static TPayloadText Bare() { return TPayloadText(); }

 private:
  TPayloadText() = default;
  std::string text_;
};

// Only a subscription to "Call.Phone." and one phone name names the publications; patterns and other events
// leave the publication event as it is.
bool NamesPublicationEvent(std::string_view event);
