// How the desktop client builds every payload it sends: "ViewClass=" first, then one line per key. Values
// that would break the line structure are refused, so outside text can never add or override keys.
#pragma once

#include <string>
#include <string_view>

#include "ipc/src/ISIPora.h"

// The text of a directory query: statement text and literal values, each value in single quotes with its
// single quotes doubled, record ids as decimal numbers.
class QueryText {
 public:
  QueryText() = default;
  explicit QueryText(std::string_view statement) : text_(statement) {}
  QueryText& Statement(std::string_view part);
  QueryText& Literal(std::string_view value);
  QueryText& Number(long long value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// MessageText escapes: CR LF, TAB, LF and CR as two-character backslash forms, and back.
std::string EscapeMessageText(std::string_view text);
std::string UnescapeMessageText(std::string_view text);

class PayloadBuilder {
 public:
  static constexpr size_t kDefaultBufferSize = 4096;
  static constexpr int kPayloadCapacity = 4096;

  // bufferSize: the sender's text buffer, which must hold the whole text and its NUL.
  explicit PayloadBuilder(std::string_view viewClass, size_t bufferSize = kDefaultBufferSize);

  // A text value; refused when it holds CR, LF or NUL ("MessageText" is escaped instead), and for the key
  // "Query", whose text only a QueryText gives.
  PayloadBuilder& Add(std::string_view key, std::string_view value);
  PayloadBuilder& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value ? value : "")); }
  PayloadBuilder& Add(std::string_view key, int value);
  PayloadBuilder& Add(std::string_view key, const QueryText& query);

  // False once a value was refused or the text outgrew the buffer; such a payload is never sent.
  bool ok() const { return ok_; }
  const std::string& refusedKey() const { return refusedKey_; }
  const std::string& text() const { return text_; }

  // A new payload holding the text and its NUL, or null when !ok(). The caller releases it.
  ISIPoraPayload* CreatePayload() const;
  // Sends the text as a MESSAGE to the agent named target; the status, SIPORA_INVALID_ARGUMENT (nothing
  // sent) when !ok().
  EnumSIPoraStatus SendTo(ISIPora* client, const char* target, int* cseq) const;
  // Publishes the text on event.
  EnumSIPoraStatus Publish(ISIPora* client, const char* event, int* cseq) const;

 private:
  void Refuse(std::string_view key, const char* why);
  void AppendLine(std::string_view key, std::string_view value);

  std::string text_;
  size_t bufferSize_;
  bool ok_ = true;
  std::string refusedKey_;
};
