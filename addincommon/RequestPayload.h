// The one way the add-ins write a request payload: "ViewClass=" and the kind, then key "=" value lines in the
// order given, each ended by CR LF, integers in decimal. Every value is cleaned of control characters first, so
// that a text from a page, a contact or the directory can never end its line and add keys of its own.
#pragma once

#include <string>

class RequestPayload {
 public:
  // An empty kind writes no ViewClass line.
  explicit RequestPayload(const std::string& viewClass);
  RequestPayload& Add(const std::string& key, const std::string& value);
  RequestPayload& Add(const std::string& key, const char* value) { return Add(key, std::string(value ? value : "")); }
  RequestPayload& Add(const std::string& key, int value);
  const std::string& Text() const { return text_; }

  // The value without CR, LF, the other control characters below blank and DEL.
  static std::string Clean(const std::string& value);

 private:
  std::string text_;
};

// A text placed inside a quoted literal of a query: every single quote doubled.
std::string QuoteQueryText(const std::string& value);
