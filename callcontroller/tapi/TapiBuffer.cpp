#include "callcontroller/tapi/TapiBuffer.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

void* CheckAndReAllocBuffer(void* buffer, size_t size) {
  if (size < sizeof(uint32_t)) size = sizeof(uint32_t);
  if (buffer && malloc_usable_size(buffer) < size) {
    std::free(buffer);
    buffer = nullptr;
  }
  bool fresh = buffer == nullptr;
  if (fresh) buffer = std::calloc(1, size);
  if (!buffer) return nullptr;
  // A new block reports exactly the size asked for; a reused one all the room it has.
  size_t actual = fresh ? size : malloc_usable_size(buffer);
  std::memset(buffer, 0, actual);
  uint32_t total = static_cast<uint32_t>(actual);
  std::memcpy(buffer, &total, sizeof total);
  return buffer;
}

void FreeTapiBuffer(void* buffer) { std::free(buffer); }
