// A payload text as the tracker's key-value reader parses it: every key read back finds a value that lies inside
// the reader's own copy, or none.
#include <cstdint>
#include <cstring>
#include <string>

#include "lss/src/KeyValuePairPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  KeyValuePairPayload reader(text.c_str());
  // The keys the tracker asks for, and each line's own key.
  for (const char* key : {"TrackedName", "Availability", "StatusData", "", "="}) reader.GetValue(key);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::string key = line.substr(0, line.find('='));
    if (const char* value = reader.GetValue(key.c_str())) {
      if (std::strlen(value) == 0) __builtin_trap();  // an empty value reads as none
    }
    start = end + 1;
  }
  return 0;
}
