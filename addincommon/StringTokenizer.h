// The add-ins' tokenizer: fields between delimiter characters. A field opens at a delimiter (which it skips)
// or at any other character (which it keeps) and runs to the next delimiter; an empty field is dropped, or,
// when delimiters are returned, stands as the delimiter that opened it.
#pragma once

#include <string>
#include <vector>

namespace addin {

class StringTokenizer {
 public:
  StringTokenizer(const char* text, const char* delimiters, bool returnDelims = false);
  virtual ~StringTokenizer() = default;

  bool hasMoreTokens() const { return next_ < tokens_.size(); }
  int countTokens() const { return static_cast<int>(tokens_.size()); }
  // The next token (valid while the tokenizer lives), or null when none is left.
  const char* nextToken();
  // Whether the token at index is a returned delimiter.
  bool isDelimiter(size_t index) const { return index < isDelim_.size() && isDelim_[index]; }

 private:
  std::vector<std::string> tokens_;
  std::vector<bool> isDelim_;
  size_t next_ = 0;
};

}  // namespace addin
