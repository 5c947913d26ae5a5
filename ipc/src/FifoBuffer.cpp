#include "ipc/src/FifoBuffer.h"

#include <cstring>

namespace {
// Remainders up to this size are moved to the front at once; moving them costs about as much as one frame.
constexpr int kSmallRemainder = 4096;
}  // namespace

FifoBuffer::FifoBuffer(int capacity, Appenders appenders)
    : data_(std::make_unique<char[]>(static_cast<size_t>(capacity))), capacity_(capacity), appenders_(appenders) {}

int FifoBuffer::Append(const char* bytes, int n) {
  CriticalSectionLock guard(lock_);
  if (n <= 0 || n > GetFreeSize()) return 0;
  // Only a consumer-only FIFO has skipped bytes, so moving the rest cannot disturb a reader.
  if (n > capacity_ - start_ - length_) CompactLocked();
  std::memcpy(data_.get() + start_ + length_, bytes, static_cast<size_t>(n));
  length_ += n;
  return n;
}

char* FifoBuffer::GetFreePointer() {
  CriticalSectionLock guard(lock_);
  if (start_ > 0) CompactLocked();
  return data_.get() + length_;
}

int FifoBuffer::Adjust(int delta) {
  CriticalSectionLock guard(lock_);
  // Committed bytes must lie in the room behind the used ones.
  if (delta > capacity_ - start_ - length_ || delta < -length_) return 0;
  if (delta >= 0) {
    length_ += delta;
    return delta;
  }
  start_ -= delta;
  length_ += delta;
  if (length_ == 0) {
    start_ = 0;
  } else if (appenders_ == Appenders::kOtherThreads || length_ <= kSmallRemainder || start_ >= capacity_ / 2) {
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
