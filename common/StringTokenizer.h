// Splits a text at any character of a delimiter set, once, at construction.
#pragma once

#include <string>
#include <vector>

class StringTokenizer {
 public:
  static constexpr bool HIDEDELIMS = false;
  static constexpr bool SHOWDELIMS = true;

  StringTokenizer(const char* text, const char* delimiters, bool returnDelims = HIDEDELIMS);
  virtual ~StringTokenizer() = default;

  bool hasMoreTokens() const { return next_ < tokens_.size(); }
  int tokenCount() const { return static_cast<int>(tokens_.size()); }
  // The next token (valid while the tokenizer lives), or null when none is left.
  const char* nextToken();
  // True when no token is left or the next one is a delimiter.
  bool nextTokenIsDelim() const { return !hasMoreTokens() || isDelim_[next_]; }
  void restart() { next_ = 0; }

 private:
  bool returnDelims_;
  std::vector<std::string> tokens_;
  std::vector<bool> isDelim_;
  size_t next_ = 0;
};
