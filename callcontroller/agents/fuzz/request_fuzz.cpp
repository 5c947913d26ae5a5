// A request as another program may send it: cut into lines, shown masked in the trace, its keys read, its
// column list split and its page size read. Nothing may read outside the text, and the masked text must hold
// no quoted literal of the Query line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "callcontroller/agents/PayloadText.h"
#include "callcontroller/agents/QueryKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The receiver takes the text up to its first NUL, as the dispatcher does.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  TStringList lines = SplitPayloadLines(text);
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  std::string masked = MaskedPayloadText(text);
  std::string query;
  if (FindValue(lines, "Query", query)) {
    std::string shown = MaskedQueryText(query);
    // Every quote that is left opens a masked literal.
    for (size_t at = shown.find('\''); at != std::string::npos; at = shown.find('\'', at + 5)) {
      if (shown.compare(at, 5, "'***'") != 0) std::abort();
    }
  }
  TStringList fields = SplitFields(ValueOf(lines, "Fields"));
  if (fields.size() > text.size() + 1) std::abort();
  try {
    ReadWholeNumber(ValueOf(lines, "PageSize"));
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
