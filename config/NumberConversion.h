// Telephone numbers as typed or shown, to the digits dialed from the office telephone system, and back.
#pragma once

#include <optional>
#include <string>

namespace xku {

// The dialing rules of the configuration, read at each conversion.
struct DialingRules {
  std::string countryCode;          // CO
  std::string areaCode;             // AC; n is its length
  std::string exchangeCode;         // only its length m counts
  std::string outsideLinePrefix;    // OP
  std::string internationalPrefix;  // IP
  std::string longDistancePrefix;   // LP
  int nationalLength;               // L
};

// Each answers nothing when the configured lengths do not fit the number.
std::optional<std::string> ConvertNumber(const DialingRules& rules, const std::string& text);
std::optional<std::string> ConvertDisplayNumber(const DialingRules& rules, const std::string& text);
std::optional<std::string> FormatDisplayNumber(const DialingRules& rules, const std::string& text);

}  // namespace xku
