#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/portlib/regex.h"

#include <pcre2.h>

namespace platform {

Regex::Regex(std::string_view pattern, bool caseless) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                        PCRE2_UTF | (caseless ? PCRE2_CASELESS : 0), &errorCode, &errorOffset, nullptr);
  if (!code_) {
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(errorCode, text, sizeof text);
    error_ = reinterpret_cast<const char*>(text);
    error_ += " at offset " + std::to_string(errorOffset);
  }
}

Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

bool Regex::Run(std::string_view text, bool whole, std::vector<std::string>* groups) const {
  if (!code_) return false;
  auto* code = static_cast<pcre2_code*>(code_);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  if (!data) return false;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                       whole ? PCRE2_ANCHORED | PCRE2_ENDANCHORED : 0, data.get(), nullptr);
  if (rc < 0) return false;
  if (groups) {
    groups->clear();
    PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    uint32_t count = pcre2_get_ovector_count(data.get());
    for (uint32_t i = 0; i < count; ++i) {
      PCRE2_SIZE start = offsets[2 * i], end = offsets[2 * i + 1];
      if (start == PCRE2_UNSET || end < start) {
        groups->emplace_back();
      } else {
        groups->emplace_back(text.substr(start, end - start));
      }
    }
  }
  return true;
}

bool Regex::Search(std::string_view text, std::vector<std::string>* groups) const {
  return Run(text, false, groups);
}

bool Regex::MatchesWhole(std::string_view text) const { return Run(text, true, nullptr); }

}  // namespace platform
