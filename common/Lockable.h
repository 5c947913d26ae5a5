// Lock interface, a recursive in-process lock and its scoped guard.
#pragma once

#include <mutex>

class ILockable {
 public:
  virtual ~ILockable() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// A recursive lock: the holding thread may lock it again and unlocks it as often.
class CriticalSection : public ILockable {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Scoped guard over any ILockable; the lock is borrowed, never owned.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(ILockable& lock, bool lockNow = true) : lock_(lock) {
    if (lockNow) Lock();
  }
  virtual ~CriticalSectionLock() { Unlock(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  void Lock() {
    if (!held_) {
      held_ = true;
      lock_.Lock();
    }
  }
  void Unlock() {
    if (held_) {
      held_ = false;
      lock_.Unlock();
    }
  }

 private:
  ILockable& lock_;
  bool held_ = false;
};
