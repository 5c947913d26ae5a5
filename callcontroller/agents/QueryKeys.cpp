/*
 * Turns two request values that arrive as text into typed ones, each in a single pass from left to
 * right with no state kept between calls. SplitFields makes a list out of whatever it is given,
 * while ReadWholeNumber throws on text that is not a whole number in int range.
 */
#include "callcontroller/agents/QueryKeys.h"

#include <cctype>
#include <climits>
#include <stdexcept>
#include <string>

namespace {

// Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, count as
// blank and cut a name in two.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

TStringList SplitFields(std::string_view text) {
  TStringList fields;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && Blank(text[at])) ++at;
    if (at >= text.size()) break;
    std::string item;
    if (text[at] == '"') {
      ++at;
      while (at < text.size()) {
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            item += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        item += text[at++];
      }
    } else {
      while (at < text.size() && text[at] != ',' && !Blank(text[at])) item += text[at++];
    }
    // The item may be empty: "a,,b" gives "a", "" and "b". An empty unquoted item stopped at a
    // ",", which is consumed below, so every pass moves on.
    fields.push_back(item);
    while (at < text.size() && Blank(text[at])) ++at;
    if (at < text.size() && text[at] == ',') {
      ++at;
      if (at == text.size()) fields.emplace_back();  // a "," at the very end names an empty column
    }
  }
  return fields;
}

int ReadWholeNumber(std::string_view text) {
  auto invalid = [&] { return std::invalid_argument("'" + std::string(text) + "' is not a valid integer value"); };
  size_t at = 0, end = text.size();
  while (at < end && text[at] == ' ') ++at;
  while (end > at && text[end - 1] == ' ') --end;
  bool negative = false;
  if (at < end && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int base = 10;
  if (at < end && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
    base = 16;
    ++at;
  } else if (at + 1 < end && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at >= end) throw invalid();
  long long value = 0;
  for (; at < end; ++at) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    int digit = c >= '0' && c <= '9' ? c - '0' : (base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    if (digit < 0) throw invalid();
    value = value * base + digit;
    // Tested after each digit so that a long text cannot overflow value. The extra 1 lets
    // 2147483648 through for a minus sign to make INT_MIN; without the sign the last check rejects
    // it.
    if (value > static_cast<long long>(INT_MAX) + 1) throw invalid();
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) throw invalid();
  return static_cast<int>(value);
}
