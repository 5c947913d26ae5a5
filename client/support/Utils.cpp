/*
 * Backs the client's shared helpers: formatting in a fixed buffer, locks, escaping, C-string
 * routines and debugger output. Who owns a result differs: the buffer methods return a pointer
 * into the object, the case routines change the caller's string in place, and the duplicating
 * routines return memory to be freed. WRMutex and ZvMutex need one release for each successful
 * lock, and ZvMutex passes every call to either a platform mutex or a local one, as chosen by its
 * constructor.
 */
#include "client/support/Utils.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/base/base.h"
#include "platform/shm/shm.h"

namespace utils {

const char* TempCharBuffer::format(const char* text, ...) {
  va_list args;
  va_start(args, text);
  vformat(text, args);
  va_end(args);
  return getConstCharPtr();
}

const char* TempCharBuffer::vformat(const char* text, va_list args) {
  char* buffer = *this;
  std::vsnprintf(buffer, BUFFER_LENGTH, text ? text : "", args);
  buffer[BUFFER_LENGTH - 1] = '\0';
  return buffer;
}

// strncat writes its NUL after the copied characters, so the room offered is one less than what is
// left; a full buffer gets zero characters and stays terminated.
const char* TempCharBuffer::append(const char* text) {
  char* buffer = *this;
  size_t used = strnlen(buffer, BUFFER_LENGTH - 1);
  if (text) std::strncat(buffer + used, text, BUFFER_LENGTH - 1 - used);
  return buffer;
}

void Semaphore::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ >= maximum_) return false;
  ++count_;
  changed_.notify_one();
  return true;
}

// A reader that finds a writer active sleeps on writer_ while holding both mutexes. This cannot
// block the writer's release, because writeUnlock takes neither.
void WRMutex::readLock() {
  std::lock_guard<std::mutex> entry(entry_);
  std::lock_guard<std::mutex> count(count_);
  if (++readers_ == 1) writer_.acquire();
}

void WRMutex::readUnlock() {
  std::lock_guard<std::mutex> count(count_);
  if (--readers_ == 0) writer_.release();
}

// entry_ stays held while this waits for the readers to leave, which stops new ones. readUnlock
// must therefore never take entry_, and a thread that already reads must not call readLock again.
void WRMutex::writeLock() {
  std::lock_guard<std::mutex> entry(entry_);
  writer_.acquire();
}

void WRMutex::writeUnlock() { writer_.release(); }

std::string GUIDUtil::generateGUID(bool hyphens) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    // Groups the 32 digits as 8-4-4-4-12, so the result has 36 characters with hyphens.
    if (hyphens && (i == 8 || i == 12 || i == 16 || i == 20)) text += '-';
    text += kDigits[random() & 0xF];
  }
  return text;
}

// The test for zero is needed because strchr also finds the terminating NUL of its set.
bool StringEscapeSequenceUtil::isAnEscapedChar(char c) { return c && std::strchr("\"#$;\\{}", c) != nullptr; }
bool StringEscapeSequenceUtil::isEscapeChar(char c) { return c == '\\'; }

std::string StringEscapeSequenceUtil::convertToEscapedString(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (isAnEscapedChar(c)) out += '\\';
    out += c;
  }
  return out;
}

std::string StringEscapeSequenceUtil::convertToUnescapedString(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash before a character of the set is dropped: \# becomes #, while \n and a
    // trailing backslash stay as they are.
    if (isEscapeChar(text[i]) && i + 1 < text.size() && isAnEscapedChar(text[i + 1])) ++i;
    out += text[i];
  }
  return out;
}

// Reads errno at the time of the call, so call it before anything else can change errno.
std::string Win32Utils::GetLastErrorMessage() { return platform::SystemErrorText(errno); }

}  // namespace utils

char* _utoupperstr(char* text) {
  // The cast keeps bytes above 127 from reaching toupper as negative values, for which it is
  // undefined.
  for (char* p = text; p && *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

char* _utolowerstr(char* text) {
  for (char* p = text; p && *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

char* _udupstr(const char* text) { return text ? strdup(text) : nullptr; }

char* _usubstr(const char* text, size_t start, size_t length) {
  if (!text) return nullptr;
  size_t size = std::strlen(text);
  // A start past the end gives an empty string, not null: "hello" from 3 for 10 gives "lo", from 9
  // gives "".
  if (start > size) start = size;
  return strndup(text + start, length);
}

int _ustricmp(const char* a, const char* b) {
  // Null sorts before any string, and two nulls are equal.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return strcasecmp(a, b);
}

int _ustrcmp(const char* a, const char* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return std::strcmp(a, b);
}

size_t _ustrlen(const char* text) { return text ? std::strlen(text) : 0; }

int _uhextoi(const char* text) {
  if (!text) return -1;
  return static_cast<int>(std::strtoul(text, nullptr, 16));
}

const char* _uskip(const char* text, const char* set) {
  if (!text || !set) return text;
  return text + std::strspn(text, set);
}

// ---- ZvMutex ----------------------------------------------------------------------------------------------

ZvMutex::ZvMutex(const char* name) : named_mode_(true) {
  named_ = platform::NamedMutex::Open(std::string("zvPopup.") + (name ? name : ""));
}

ZvMutex::ZvMutex() { local_.lock(); }

// Defined here because unique_ptr needs the complete NamedMutex type to destroy it, and the header
// only declares it.
ZvMutex::~ZvMutex() = default;

void ZvMutex::Wait() {
  if (named_mode_) {
    if (named_) named_->Lock(-1);
  } else {
    local_.lock();
  }
}

bool ZvMutex::Wait(uint32_t timeoutMs) {
  if (named_mode_) {
    return !named_ || named_->Lock(static_cast<int>(timeoutMs)) != platform::WaitResult::TimedOut;
  }
  return local_.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

void ZvMutex::Signal() {
  if (named_mode_) {
    if (named_) named_->Unlock();
  } else {
    local_.unlock();
  }
}

void DebugOutput(const char* format, ...) {
  char text[1025] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = "CALLINFO:";
  line += text;
  if (line.size() > 4095) line.resize(4095);
  platform::DebugOutput(line);
}
