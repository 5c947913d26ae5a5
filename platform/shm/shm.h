// Memory shared by every process of one machine root, and named process-shared mutexes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A named block of memory that every process of the machine root attaching the same name sees. The processes
// attached at one time form a generation: the first of a generation finds the block zeroed and runs init;
// when the last detaches (or dies: the kernel drops its locks) the generation ends and the next attach
// starts a new one. Attach and detach of all processes are serialised on one lock per name.
class SharedSegment {
 public:
  static std::unique_ptr<SharedSegment> Attach(const std::string& name, size_t size,
                                               const std::function<void(void*)>& init = {}, mode_t mode = 0660,
                                               std::string* error = nullptr);
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // True when this attach started the generation.
  bool first() const { return first_; }

 private:
  SharedSegment() = default;
  std::string base_;
  void* data_ = nullptr;
  size_t size_ = 0;
  mode_t mode_ = 0660;
  int generationFd_ = -1;
  bool first_ = false;
};

enum class WaitResult { Obtained, TimedOut, Abandoned, Failed };

// A mutex of the machine root, named; recursive for the thread that holds it. When its holder dies, the next
// waiter obtains it with WaitResult::Abandoned (and holds it).
class NamedMutex {
 public:
  static std::unique_ptr<NamedMutex> Open(const std::string& name, mode_t mode = 0660, std::string* error = nullptr);
  ~NamedMutex();
  WaitResult Lock(int timeoutMs = -1);
  void Unlock();

 private:
  NamedMutex() = default;
  std::unique_ptr<SharedSegment> segment_;
};

// Serialises a scope on a named mutex; an abandoned mutex counts as obtained.
class NamedMutexLock {
 public:
  explicit NamedMutexLock(NamedMutex* mutex, int timeoutMs = -1)
      : mutex_(mutex), result_(mutex ? mutex->Lock(timeoutMs) : WaitResult::Failed) {}
  ~NamedMutexLock() {
    if (held()) mutex_->Unlock();
  }
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;
  bool held() const { return result_ == WaitResult::Obtained || result_ == WaitResult::Abandoned; }
  WaitResult result() const { return result_; }

 private:
  NamedMutex* mutex_;
  WaitResult result_;
};

}  // namespace platform
