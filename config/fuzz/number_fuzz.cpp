// Any text through the three number conversions, with dialing rules taken from the input too.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "config/NumberConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first bytes pick the rules' lengths; the rest is the number.
  const auto part = [&](size_t at) { return at < size ? std::string(data[at] % 4, static_cast<char>('0' + data[at] / 64)) : std::string(); };
  const xku::DialingRules rules{part(0), part(1), part(2), part(3), part(4), part(5), size > 6 ? data[6] % 16 - 2 : 10};
  const std::string number = size > 7 ? input.substr(7) : std::string();
  xku::ConvertNumber(rules, number);
  xku::ConvertDisplayNumber(rules, number);
  xku::FormatDisplayNumber(rules, number);
  return 0;
}
