// Heap blocks of the TAPI records: a record's first word (its total size) holds the block's actual size.
#pragma once

#include <cstddef>

// A zero-filled block of at least size bytes, the given one reused when large enough; null on failure.
void* CheckAndReAllocBuffer(void* buffer, size_t size);
void FreeTapiBuffer(void* buffer);
