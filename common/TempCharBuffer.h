// Reusable text buffers from a process-wide pool, and a bounded printf-style formatter.
//
// The pool's sizes are set per deliverable at build time (ZV_TEMPBUF_LENGTH, ZV_TEMPBUF_PREALLOCATED,
// ZV_TEMPBUF_KEEP); every deliverable has its own pool.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <deque>

#include "common/Lockable.h"

#ifndef ZV_TEMPBUF_LENGTH
#define ZV_TEMPBUF_LENGTH 8192
#endif
#ifndef ZV_TEMPBUF_PREALLOCATED
#define ZV_TEMPBUF_PREALLOCATED 80
#endif
#ifndef ZV_TEMPBUF_KEEP
#define ZV_TEMPBUF_KEEP 80
#endif

class TempCharBuffer_Mgr {
 public:
  static TempCharBuffer_Mgr& getInstance();
  ~TempCharBuffer_Mgr();
  char* getBuffer();
  void recycleBuffer(char* buffer);
  size_t pooled();

 private:
  TempCharBuffer_Mgr();
  std::deque<char*> free_;
  CriticalSection lock_;
};

class TempCharBuffer {
 public:
  static constexpr size_t BUFFER_LENGTH = ZV_TEMPBUF_LENGTH;

  TempCharBuffer();
  virtual ~TempCharBuffer();
  TempCharBuffer(const TempCharBuffer&) = delete;
  TempCharBuffer& operator=(const TempCharBuffer&) = delete;

  void zeroOut();
  const char* getConstCharPtr() const { return buffer_; }
  operator char*() { return buffer_; }

 private:
  char* buffer_;
};

// printf-style formatting that writes at most size - 1 characters and always terminates. When the arguments
// do not fit the format, the buffer gets "PrintfError with formatString = \"<format>\"" and the result is false.
bool safeVsnprintf(char* buffer, size_t size, const char* format, va_list args);
bool safeSnprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
const char* formatInto(TempCharBuffer& buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
