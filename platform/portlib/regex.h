// Regular expressions (Perl syntax) through PCRE2.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Regex {
 public:
  explicit Regex(std::string_view pattern, bool caseless = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // False when the pattern did not compile; Error() then says why.
  bool Ok() const { return code_ != nullptr; }
  const std::string& Error() const { return error_; }
  // True when the pattern matches somewhere in text; groups (when given) receives the whole match and each
  // capture group, an unset group as an empty text.
  bool Search(std::string_view text, std::vector<std::string>* groups = nullptr) const;
  // True when the pattern matches the whole text.
  bool MatchesWhole(std::string_view text) const;

 private:
  bool Run(std::string_view text, bool whole, std::vector<std::string>* groups) const;
  void* code_ = nullptr;  // pcre2_code_8
  std::string error_;
};

}  // namespace platform
