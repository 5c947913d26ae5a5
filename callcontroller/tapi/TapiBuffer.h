// Heap blocks of the TAPI records: a record's first word (its total size) holds the block's actual size.
#pragma once

#include <cstddef>

// A zero-filled block of at least size bytes, the given one reused when large enough; null on failure.
void* CheckAndReAllocBuffer(void* buffer, size_t size);
void FreeTapiBuffer(void* buffer);

// Reads a variable-size record into a block of at least startSize bytes (buffer reused when large enough),
// asking again with a block of the needed size while the record does not fit. Null when fetch fails; the
// block is then freed.
template <typename Record, typename Fetch>
Record* FetchRecord(Record* buffer, size_t startSize, Fetch fetch) {
  void* block = CheckAndReAllocBuffer(buffer, startSize);
  while (block) {
    auto* record = static_cast<Record*>(block);
    if (fetch(record) != 0) {
      FreeTapiBuffer(block);
      return nullptr;
    }
    if (record->dwNeededSize <= record->dwTotalSize) return record;
    block = CheckAndReAllocBuffer(block, record->dwNeededSize);
  }
  return nullptr;
}
