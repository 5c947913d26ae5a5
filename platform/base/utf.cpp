// UTF-8 and UTF-16 texts.
#include "platform/base/utf.h"

#include <cstdint>

namespace platform {

std::string Utf8FromUtf16(std::u16string_view text) {
  size_t units = text.size();
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = text[i];
    // The bounds test comes before text[i + 1] is read, so a high surrogate as the last unit falls
    // through to the replacement below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra ++i
      // consumes its second unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    uint32_t c = 0xFFFD;
    // Length 0 marks a byte that cannot lead a sequence: a continuation byte, or 0xF8 and above.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 1) {
      c = b;
    } else if (len && i + len <= text.size()) {
      // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82
      // AC runs through 0x2 and 0x82 to 0x20AC.
      c = b & (0x7F >> len);
      bool ok = true;
      for (size_t k = 1; k < len; ++k) {
        auto n = static_cast<unsigned char>(text[i + k]);
        if ((n & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (n & 0x3F);
      }
      // Indexed by length, the smallest value that needs that many bytes. C0 80 decodes to 0,
      // below 0x80, and so is refused as overlong.
      static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (!ok || c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    } else {
      // A lead byte without all its continuation bytes: one replacement for what is there.
      size_t k = 1;
      while (len && k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
      // k starts at 1, so even a stray byte moves i forward and the loop ends.
      len = k;
    }
    i += len;
    if (c >= 0x10000) {
      // 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and lower bits 0x200 give D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace platform
