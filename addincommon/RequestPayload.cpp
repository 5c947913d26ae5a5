/*
 * Builds a request as one growing text; the constructor and the integer overload both go through
 * the string Add, which cleans and ends the line.
 */
#include "addincommon/RequestPayload.h"

RequestPayload::RequestPayload(const std::string& viewClass) {
  if (!viewClass.empty()) Add("ViewClass", viewClass);
}

RequestPayload& RequestPayload::Add(const std::string& key, const std::string& value) {
  text_ += Clean(key);
  text_ += '=';
  text_ += Clean(value);
  text_ += "\r\n";
  return *this;
}

RequestPayload& RequestPayload::Add(const std::string& key, int value) { return Add(key, std::to_string(value)); }

std::string RequestPayload::Clean(const std::string& value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value) {
    // Unsigned, because a negative char, such as a UTF-8 byte, would compare below 0x20 and be
    // dropped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    clean += c;
  }
  return clean;
}

std::string QuoteQueryText(const std::string& value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  for (char c : value) {
    quoted += c;
    // O'Neil becomes O''Neil; the enclosing quotes are the caller's.
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}
