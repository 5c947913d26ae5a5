// Arbitrary bytes as a module file: the version-note reader stays within them.
#include <cstdint>
#include <string>
#include <vector>

#include "addincommon/VersionNote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);  // exactly the input, on the heap
  std::string version;
  ParseVersionNote(bytes.data(), bytes.size(), version);
  return 0;
}
