// Building the dump texts of messages, and the name tables that the dumps use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Lines of one dump: the head line, one line per field with its label padded to the message's label column,
// and the closing line.
class LankoDump {
 public:
  LankoDump(std::string_view name, size_t column);

  LankoDump& Line(std::string_view label, std::string_view value);  // label padded to the column
  LankoDump& Column(size_t column) {
    column_ = column;
    return *this;
  }
  LankoDump& Signed(std::string_view label, int32_t value) { return Line(label, std::to_string(value)); }
  LankoDump& Unsigned(std::string_view label, uint32_t value) { return Line(label, std::to_string(value)); }
  LankoDump& Hex(std::string_view label, uint32_t value) { return Line(label, HexText(value)); }
  LankoDump& Hex0x(std::string_view label, uint32_t value) { return Line(label, "0x" + HexText(value)); }
  LankoDump& Ip(std::string_view label, const uint8_t* address) { return Line(label, IpText(address)); }
  // A text array: the characters up to the first NUL, never past the array.
  LankoDump& Text(std::string_view label, const char* array, size_t width) {
    return Line(label, FixedText(array, width));
  }
  template <size_t N>
  LankoDump& Text(std::string_view label, const char (&array)[N]) {
    return Text(label, array, N);
  }
  // A named value: the name, the separator and the number.
  LankoDump& Named(std::string_view label, std::string_view name, std::string_view separator, int64_t value);
  LankoDump& Raw(std::string_view text);  // text as it is (empty lines, lines of their own form)
  std::string Done();

  static std::string HexText(uint32_t value);
  static std::string IpText(const uint8_t* address);
  static std::string FixedText(const char* array, size_t width);

 private:
  std::string text_;
  size_t column_;
};

// Name tables; a code that a table does not hold has the name "undefine" unless said otherwise.
const char* StimulusName(uint32_t code);
const char* AlarmSeverityName(uint32_t code);
const char* MediaPayloadName(uint32_t code);
const char* LampModeName(uint32_t code);
const char* ResetTypeName(uint32_t code);
const char* ButtonDefinitionName(uint32_t code);
const char* ToneName(uint32_t code);
const char* CallTypeName(int32_t code);
const char* SecurityStatusName(int32_t code);
const char* SpeakerModeName(int32_t code);  // the empty text for other codes
const char* SoftKeyName(int32_t code);      // soft-key events 1 to 32
const char* SoftKeySetName(int32_t index);  // soft-key sets 0 to 12; null for others
const char* CallStateName(int32_t state);   // call states 1 to 14; null for others
