/*
 * Turns a telephone number into the digits to dial from the office system, or into a grouped form
 * for display. Two of the conversions decide by comparing the digit count with the configured
 * lengths, the third by splitting the text at its parentheses. No state is kept between calls. The
 * examples below assume country code 1, area code 222, an exchange length of 3, a national length
 * of 10, and the prefixes 9 (outside line), 1 (long distance) and 011 (international).
 */
#include "config/NumberConversion.h"

namespace xku {
namespace {

std::string DigitsOf(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// An empty prefix matches any text; a text shorter than the prefix does not match.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// "(" the first n digits ") " the next m "-" the rest, or nothing when the digits are too few.
std::optional<std::string> Grouped(const std::string& area, const std::string& digits, size_t m) {
  if (m > digits.size()) return std::nullopt;
  return "(" + area + ") " + digits.substr(0, m) + "-" + digits.substr(m);
}

}  // namespace

std::optional<std::string> ConvertNumber(const DialingRules& r, const std::string& text) {
  const std::string d = DigitsOf(text);
  const long k = static_cast<long>(d.size());
  const long n = static_cast<long>(r.areaCode.size());
  const long L = r.nationalLength;
  const std::string& op = r.outsideLinePrefix;
  // Shorter than a local number (10 - 3 = 7 digits), so "1234" gets no prefix.
  if (k < L - n) return d;
  if (k == L - n) return op + d;  // a local number
  if (k < L) return d;
  if (k == L) {  // a national number
    if (StartsWith(d, r.areaCode)) return op + d.substr(static_cast<size_t>(n));
    return op + r.longDistancePrefix + d;
  }
  // Only the length is tested: 1 + 1 + 10 = 12 digits pass unchanged.
  if (k == static_cast<long>(op.size() + r.longDistancePrefix.size()) + L) return d;  // already prefixed
  if (StartsWith(d, op + r.internationalPrefix)) return d;
  // With a negative L, k - L would lie past the end of d, where substr throws.
  if (L < 0) return std::nullopt;
  // Here k > L, so y is the national number and x what precedes it: "12225551234" gives x "1" and
  // y "2225551234", dialed as "95551234".
  const std::string x = d.substr(0, static_cast<size_t>(k - L));
  const std::string y = d.substr(static_cast<size_t>(k - L));
  if (x != r.countryCode) return op + r.internationalPrefix + d;
  if (StartsWith(y, r.areaCode)) return op + y.substr(static_cast<size_t>(n));
  return op + r.longDistancePrefix + y;
}

std::optional<std::string> ConvertDisplayNumber(const DialingRules& r, const std::string& text) {
  std::string b;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+' || c == '(' || c == ')') b += c;
  }
  // Parts that the text lacks stay empty; nothing is read beyond the text.
  const size_t start = !b.empty() && b[0] == '+' ? 1 : 0;
  // "+1 (333) 555-1234" splits into "1", "333", "555" and "1234", dialed as "913335551234".
  const size_t open = b.find('(', start);
  const std::string country = b.substr(start, open == std::string::npos ? std::string::npos : open - start);
  std::string area, exchange, rest;
  if (open != std::string::npos) {
    const size_t close = b.find(')', open + 1);
    area = b.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    if (close != std::string::npos) {
      exchange = b.substr(close + 1, r.exchangeCode.size());
      rest = b.substr(close + 1 + exchange.size());
    }
  }
  const std::string& op = r.outsideLinePrefix;
  if (country != r.countryCode) return op + r.internationalPrefix + country + area + exchange + rest;
  if (area != r.areaCode) return op + r.longDistancePrefix + area + exchange + rest;
  return op + exchange + rest;
}

std::optional<std::string> FormatDisplayNumber(const DialingRules& r, const std::string& text) {
  std::string s = DigitsOf(text);
  const long n = static_cast<long>(r.areaCode.size());
  const size_t m = r.exchangeCode.size();
  const long L = r.nationalLength;
  // A number of at most local length keeps its first digit even if it equals the prefix;
  // "95551234" has 8 digits and becomes "5551234".
  if (static_cast<long>(s.size()) > L - n && StartsWith(s, r.outsideLinePrefix)) s.erase(0, r.outsideLinePrefix.size());
  // Counted before the cuts below, so a number shortened by them is still grouped as a national
  // one.
  const long c = static_cast<long>(s.size());
  if (c > L) {
    if (StartsWith(s, r.internationalPrefix)) s.erase(0, r.internationalPrefix.size());
    if (StartsWith(s, r.longDistancePrefix)) s.erase(0, r.longDistancePrefix.size());
    if (StartsWith(s, r.countryCode)) s.erase(0, r.countryCode.size());
  }
  if (c > L || c == L) {
    if (static_cast<size_t>(n) > s.size()) return std::nullopt;
    return Grouped(s.substr(0, static_cast<size_t>(n)), s.substr(static_cast<size_t>(n)), m);
  }
  if (c == L - n) return Grouped(r.areaCode, s, m);
  return s;
}

}  // namespace xku
