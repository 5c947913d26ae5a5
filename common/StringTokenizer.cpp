/*
 * Cuts the text in one pass into owned strings and a parallel list of delimiter flags, which
 * nextToken walks by index.
 */
#include "common/StringTokenizer.h"

#include <cstring>

StringTokenizer::StringTokenizer(const char* text, const char* delimiters, bool returnDelims)
    : returnDelims_(returnDelims) {
  if (!text || !delimiters) return;
  const char* start = nullptr;
  for (const char* p = text;; ++p) {
    bool end = *p == '\0';
    bool delimiter = !end && std::strchr(delimiters, *p) != nullptr;
    // A null start means no token is open, so neighbouring delimiters give no empty token: "a,,b"
    // yields a and b.
    if ((end || delimiter) && start) {
      tokens_.emplace_back(start, p);
      isDelim_.push_back(false);
      start = nullptr;
    }
    if (end) break;
    if (delimiter) {
      if (returnDelims_) {
        tokens_.emplace_back(1, *p);
        isDelim_.push_back(true);
      }
    } else if (!start) {
      start = p;
    }
  }
}

const char* StringTokenizer::nextToken() {
  if (!hasMoreTokens()) return nullptr;
  return tokens_[next_++].c_str();
}
