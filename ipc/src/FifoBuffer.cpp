#include "ipc/src/FifoBuffer.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_FIFO_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_FIFO_ON_HEAP 1
#endif
#endif

namespace {
// Remainders up to this size are moved to the front at once; moving them costs about as much as one frame.
constexpr int kSmallRemainder = 4096;
}  // namespace

// Under AddressSanitizer the heap's guard zones around the bytes are worth more than the unmapped pages.
std::unique_ptr<char[], FifoBuffer::Storage> FifoBuffer::Reserve(size_t size) {
  if (size == 0) size = 1;
#ifdef ZV_FIFO_ON_HEAP
  return {new char[size], Storage{size}};
#else
  void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  return {static_cast<char*>(bytes), Storage{size}};
#endif
}

void FifoBuffer::Storage::operator()(char* bytes) const {
#ifdef ZV_FIFO_ON_HEAP
  delete[] bytes;
#else
  if (bytes) ::munmap(bytes, size);
#endif
}

FifoBuffer::FifoBuffer(int capacity, Appenders appenders)
    : data_(Reserve(static_cast<size_t>(capacity))), capacity_(capacity), appenders_(appenders) {}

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
