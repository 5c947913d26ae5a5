// The text lines the fake provider and its test control exchange: tab-separated fields, one line each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_tapi {

constexpr const char* kFakeKey = "SOFTWARE\\Telephony\\FakeProvider";
constexpr const char* kNone = "<none>";

// Tabs and line ends cannot travel inside a field.
inline std::string Clean(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

inline std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

inline std::string Hex2(uint8_t byte) {
  static const char digits[] = "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 15]};
}

}  // namespace testing_tapi
