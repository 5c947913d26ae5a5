/*
 * Splits the text once, in the constructor, into owned strings; nextToken then only moves along
 * them, and tokens_ and isDelim_ grow in step so that one index serves both.
 */
#include "addincommon/StringTokenizer.h"

#include <cstring>
#include <string_view>

namespace addin {

StringTokenizer::StringTokenizer(const char* text, const char* delimiters, bool returnDelims) {
  if (!text) return;
  const std::string_view all(text);
  const char* delims = delimiters ? delimiters : "";
  auto isDelim = [&](char c) { return c != '\0' && std::strchr(delims, c) != nullptr; };
  size_t at = 0;
  while (at < all.size()) {
    const bool opened = isDelim(all[at]);
    const char opener = all[at];
    const size_t start = opened ? at + 1 : at;
    ++at;  // past the opening delimiter, or past the field's first character
    while (at < all.size() && !isDelim(all[at])) ++at;
    // With a comma as delimiter, "a,,b" gives a and b, or a, comma and b when delimiters are
    // returned.
    if (at > start) {
      tokens_.emplace_back(all.substr(start, at - start));
      isDelim_.push_back(false);
    } else if (returnDelims) {
      tokens_.emplace_back(1, opener);
      isDelim_.push_back(true);
    }
  }
}

const char* StringTokenizer::nextToken() { return next_ < tokens_.size() ? tokens_[next_++].c_str() : nullptr; }

}  // namespace addin
