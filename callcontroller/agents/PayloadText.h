// The payload texts the call controller reads and writes: lines of key "=" value, keys compared without case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::string>;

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

// Builds a text line by line, every line ended by CR LF. A CR or LF inside a value becomes a blank, so that a
// value can never start a line of its own.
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
