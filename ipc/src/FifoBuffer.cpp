#include "ipc/src/FifoBuffer.h"

#include <cstring>

namespace {
// Remainders up to this size are moved to the front at once; moving them costs about as much as one frame.
constexpr int kSmallRemainder = 4096;
}  // namespace

FifoBuffer::FifoBuffer(int capacity) : data_(std::make_unique<char[]>(static_cast<size_t>(capacity))), capacity_(capacity) {}

int FifoBuffer::Append(const char* bytes, int n) {
  CriticalSectionLock guard(lock_);
  if (n <= 0 || n > GetFreeSize()) return 0;
  std::memcpy(GetFreePointer(), bytes, static_cast<size_t>(n));
  length_ += n;
  return n;
}

int FifoBuffer::Adjust(int delta) {
  CriticalSectionLock guard(lock_);
  if (delta > GetFreeSize() || delta < -length_) return 0;
  if (delta >= 0) {
    length_ += delta;
    return delta;
  }
  start_ -= delta;
  length_ += delta;
  if (length_ == 0) {
    start_ = 0;
  } else if (length_ <= kSmallRemainder || start_ >= capacity_ / 2) {
    CompactLocked();
  }
  return delta;
}

void FifoBuffer::Clear() {
  CriticalSectionLock guard(lock_);
  start_ = 0;
  length_ = 0;
}

void FifoBuffer::CompactLocked() {
  std::memmove(data_.get(), data_.get() + start_, static_cast<size_t>(length_));
  start_ = 0;
}
