// Resource scripts (the fragments that packs hold) and notification texts come from outside the process.
#include <cstddef>
#include <cstdint>
#include <string>

#include "language/MessageLoop.h"
#include "language/ResourceScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  xku::ResourceScript script;
  std::string error;
  xku::ParseResourceScript(text, script, error);
  xku::Utf16ToUtf8(xku::Utf8ToUtf16(text));
  xku::zvLanguageEventArgImpMarshaller::FromText(text);
  return 0;
}
