// The desktop client's utility library: the shared locks and tokenizer in namespace utils, a few small
// routines, the Win32 error holder and the mutex wrappers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "common/Lockable.h"
#include "common/StringTokenizer.h"
#include "common/TempCharBuffer.h"

namespace platform {
class NamedMutex;
}

namespace utils {

using ::CriticalSection;
using ::CriticalSectionLock;
using ::StringTokenizer;
using ::TempCharBuffer_Mgr;

// One pooled buffer for a scope, zeroed when taken; every write stays within the buffer and ends in a NUL.
class TempCharBuffer : public ::TempCharBuffer {
 public:
  TempCharBuffer() { zeroOut(); }
  const char* format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* vformat(const char* format, va_list args);
  const char* append(const char* text);
};

class Exception {
 public:
  explicit Exception(std::string message = "") : message_(std::move(message)) {}
  const std::string& getMessage() const { return message_; }
  void setMessage(const std::string& message) { message_ = message; }

 private:
  std::string message_;
};

class Semaphore {
 public:
  Semaphore(long initial, long maximum) : count_(initial), maximum_(maximum) {}
  void acquire();
  bool signal();  // false when the count is at its maximum

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long count_, maximum_;
};

// Readers share, a writer excludes everyone; a waiting writer holds back new readers.
class WRMutex {
 public:
  void readLock();
  void readUnlock();
  void writeLock();
  void writeUnlock();

  class ReadScopedLock {
   public:
    explicit ReadScopedLock(WRMutex& m) : m_(m) { m_.readLock(); }
    ~ReadScopedLock() { m_.readUnlock(); }
   private:
    WRMutex& m_;
  };
  class WriteScopedLock {
   public:
    explicit WriteScopedLock(WRMutex& m) : m_(m) { m_.writeLock(); }
    ~WriteScopedLock() { m_.writeUnlock(); }
   private:
    WRMutex& m_;
  };

 private:
  std::mutex entry_, count_;
  std::binary_semaphore writer_{1};  // taken by the first reader, released by the last (maybe another thread)
  long readers_ = 0;
};

namespace GUIDUtil {
std::string generateGUID(bool hyphens);
}

namespace StringEscapeSequenceUtil {
std::string convertToEscapedString(const std::string& text);
std::string convertToUnescapedString(const std::string& text);
bool isAnEscapedChar(char c);
bool isEscapeChar(char c);
}  // namespace StringEscapeSequenceUtil

namespace Win32Utils {
std::string GetLastErrorMessage();
}

}  // namespace utils

// Null-tolerant string routines.
char* _utoupperstr(char* text);
char* _utolowerstr(char* text);
char* _udupstr(const char* text);  // free() the result
char* _usubstr(const char* text, size_t start, size_t length);  // free() the result
int _ustricmp(const char* a, const char* b);
int _ustrcmp(const char* a, const char* b);
size_t _ustrlen(const char* text);
int _uhextoi(const char* text);
const char* _uskip(const char* text, const char* set);

class CWinErr {
 public:
  CWinErr() = default;
  CWinErr& operator=(uint32_t code) {
    code_ = code;
    return *this;
  }
  operator uint32_t() const { return code_; }

 private:
  uint32_t code_ = 0;
};

// A mutex, named (shared by every process that names it) or unnamed (owned by its creator at once).
class ZvMutex {
 public:
  explicit ZvMutex(const char* name);
  ZvMutex();
  ~ZvMutex();
  ZvMutex(const ZvMutex&) = delete;
  ZvMutex& operator=(const ZvMutex&) = delete;

  void Wait();
  bool Wait(uint32_t timeoutMs);  // false only on time-out
  void Signal();

 private:
  std::unique_ptr<platform::NamedMutex> named_;
  std::recursive_timed_mutex local_;  // the holder may wait again, as on the system
  bool named_mode_ = false;
};

class CAutoSignalMutex {
 public:
  explicit CAutoSignalMutex(ZvMutex& mutex) : mutex_(mutex) {}
  ~CAutoSignalMutex() { Signal(); }
  void Wait() {
    mutex_.Wait();
    held_ = true;
  }
  void Signal() {
    if (held_) mutex_.Signal();
    held_ = false;
  }

 private:
  ZvMutex& mutex_;
  bool held_ = false;
};

// "CALLINFO:" and the formatted text (at most 1024 characters) to the debugger output.
void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
