// A fixed-size byte FIFO. In a FIFO that only its consumer touches, consumed bytes are skipped by an offset,
// and the rest is moved to the front only when it is small, the offset has passed half the buffer or room is
// needed, so consuming many small frames costs no more than their size in copies. A FIFO that other threads
// append to while the consumer reads its used bytes without the lock moves the rest to the front at every
// removal instead, so that an append never has to move bytes the consumer may be reading.
#pragma once

#include <atomic>
#include <memory>

#include "common/Lockable.h"

class FifoBuffer {
 public:
  static constexpr int kCapacity = 307200;
  enum class Appenders { kConsumerOnly, kOtherThreads };

  explicit FifoBuffer(int capacity = kCapacity, Appenders appenders = Appenders::kConsumerOnly);
  FifoBuffer(const FifoBuffer&) = delete;
  FifoBuffer& operator=(const FifoBuffer&) = delete;

  // Appends all n bytes and returns n, or returns 0 and changes nothing when n exceeds the free size.
  int Append(const char* bytes, int n);
  // A positive delta commits bytes written at GetFreePointer; a negative one removes -delta bytes from the
  // front. Returns delta, or 0 (nothing changed) when delta is above the free size or below -length.
  int Adjust(int delta);
  void Clear();

  // Only the consuming thread may call these while others append: appends never move the used bytes.
  const char* GetData() const { return data_.get() + start_; }
  // The first free byte, with GetFreeSize bytes behind it (the used bytes are moved to the front first).
  char* GetFreePointer();
  int GetFreeSize() const { return capacity_ - length_; }
  int GetLength() const { return length_; }

 private:
  void CompactLocked();

  // The bytes: pages the kernel maps only when they are first written, so that the full capacity of an idle
  // connection's FIFOs costs no resident memory.
  struct Storage {
    void operator()(char* bytes) const;
    size_t size = 0;
  };
  static std::unique_ptr<char[], Storage> Reserve(size_t size);

  std::unique_ptr<char[], Storage> data_;
  const int capacity_;
  const Appenders appenders_;
  int start_ = 0;  // changed by the consumer only, under the lock; always 0 with other appending threads
  // Read by the consumer without the lock while appends grow it: atomic, so that the bytes an append wrote
  // are seen with the length that covers them.
  std::atomic<int> length_{0};
  CriticalSection lock_;
};
