// UTF-8 and UTF-16 texts: a sequence that is no valid UTF-8 or UTF-16 (a lone surrogate, an overlong or
// cut sequence) reads as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);

}  // namespace platform
