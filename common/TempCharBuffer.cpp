/*
 * Lends fixed-size character buffers from a shared pool and formats text into them. A
 * TempCharBuffer takes a buffer when constructed and hands it back when destroyed. The lock covers
 * just the free list; malloc and free for single buffers run outside it.
 */
#include "common/TempCharBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

TempCharBuffer_Mgr& TempCharBuffer_Mgr::getInstance() {
  static TempCharBuffer_Mgr instance;
  return instance;
}

TempCharBuffer_Mgr::TempCharBuffer_Mgr() {
  for (int i = 0; i < ZV_TEMPBUF_PREALLOCATED; ++i) {
    free_.push_back(static_cast<char*>(std::calloc(1, TempCharBuffer::BUFFER_LENGTH)));
  }
}

TempCharBuffer_Mgr::~TempCharBuffer_Mgr() {
  for (char* buffer : free_) std::free(buffer);
}

char* TempCharBuffer_Mgr::getBuffer() {
  {
    CriticalSectionLock guard(lock_);
    if (!free_.empty()) {
      char* buffer = free_.front();
      free_.pop_front();
      return buffer;
    }
  }
  return static_cast<char*>(std::malloc(TempCharBuffer::BUFFER_LENGTH));
}

void TempCharBuffer_Mgr::recycleBuffer(char* buffer) {
  if (!buffer) return;
  {
    CriticalSectionLock guard(lock_);
    // Tested before the push, so the list can grow to ZV_TEMPBUF_KEEP + 1; beyond that the buffer
    // is freed.
    if (free_.size() <= ZV_TEMPBUF_KEEP) {
      free_.push_back(buffer);
      return;
    }
  }
  std::free(buffer);
}

size_t TempCharBuffer_Mgr::pooled() {
  CriticalSectionLock guard(lock_);
  return free_.size();
}

// Clearing here is needed because a recycled buffer still holds its last text and a malloc'ed one
// is uninitialised.
TempCharBuffer::TempCharBuffer() : buffer_(TempCharBuffer_Mgr::getInstance().getBuffer()) { zeroOut(); }

TempCharBuffer::~TempCharBuffer() { TempCharBuffer_Mgr::getInstance().recycleBuffer(buffer_); }

void TempCharBuffer::zeroOut() { std::memset(buffer_, 0, BUFFER_LENGTH); }

bool safeVsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return false;
  buffer[size - 1] = '\0';
  if (!format) {
    buffer[0] = '\0';
    return false;
  }
  // Text too long for the buffer is cut and still counts as success; a negative result alone means
  // failure.
  int written = std::vsnprintf(buffer, size, format, args);
  if (written < 0) {
    // The format is passed as an argument, so its own conversions are printed, not interpreted.
    std::snprintf(buffer, size, "PrintfError with formatString = \"%s\"", format);
    return false;
  }
  buffer[size - 1] = '\0';
  return true;
}

bool safeSnprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = safeVsnprintf(buffer, size, format, args);
  va_end(args);
  return ok;
}

const char* formatInto(TempCharBuffer& buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  safeVsnprintf(buffer, TempCharBuffer::BUFFER_LENGTH, format, args);
  va_end(args);
  // Points into the caller's buffer, so it must not outlive it.
  return buffer.getConstCharPtr();
}
