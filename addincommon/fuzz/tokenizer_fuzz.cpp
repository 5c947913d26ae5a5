// Arbitrary text and delimiters for the tokenizer: every token lies within the text.
#include <cstdint>
#include <string>

#include "addincommon/StringTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t split = size ? data[0] % (size) : 0;
  const std::string delimiters(reinterpret_cast<const char*>(data), split);
  const std::string text(reinterpret_cast<const char*>(data) + split, size - split);
  for (bool returned : {false, true}) {
    addin::StringTokenizer tokens(text.c_str(), delimiters.c_str(), returned);
    while (const char* token = tokens.nextToken()) (void)token;
  }
  return 0;
}
