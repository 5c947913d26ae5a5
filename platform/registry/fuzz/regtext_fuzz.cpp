// Key files and imported .reg files come from outside: parsing them must stay within the input, and what was
// parsed must come back unchanged through a format and parse round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/regtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::regtext;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool strict : {false, true}) {
    Parsed parsed = Parse(text, strict);
    for (const Section& section : parsed.sections) {
      Parsed again = Parse(FormatFile({section}), true);
      if (again.errorLine != 0 || again.sections.size() != 1) std::abort();
      const Section& back = again.sections[0];
      if (back.path != section.path || back.entries.size() != section.entries.size()) std::abort();
      for (size_t i = 0; i < back.entries.size(); ++i) {
        if (back.entries[i].name != section.entries[i].name || back.entries[i].remove != section.entries[i].remove ||
            back.entries[i].value.type != section.entries[i].value.type ||
            back.entries[i].value.data != section.entries[i].value.data) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
