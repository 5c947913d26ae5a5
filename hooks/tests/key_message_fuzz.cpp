// Posted key messages come from other code; decoding any of them must stay inside the result record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hooks/KeyMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  uint32_t wparam, lparam, flags;
  std::memcpy(&wparam, data, 4);
  std::memcpy(&lparam, data + 4, 4);
  std::memcpy(&flags, data + 8, 4);
  tagKeyResultA narrow;
  tagKeyResultW wide;
  xkuhelper::DecodeKeyMessage(wparam, long(int32_t(lparam)), &narrow, flags);
  xkuhelper::DecodeKeyMessage(wparam, long(int32_t(lparam)), &wide, flags);
  char text[64];
  xkuhelper::FormatError(long(int32_t(wparam)), text, int(flags % 64));
  return 0;
}
