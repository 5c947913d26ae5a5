// A lock made of other locks, taken in list order and given back in reverse; the fixed order of its members is
// what keeps the hub's lock sets free of deadlock.
#pragma once

#include <vector>

#include "common/Lockable.h"

class MultiCriticalSection : public ILockable {
 public:
  // Members are borrowed; the list is filled once, before the lock is used.
  void Add(ILockable& member) { members_.push_back(&member); }
  void Lock() override {
    for (ILockable* member : members_) member->Lock();
  }
  void Unlock() override {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) (*it)->Unlock();
  }

 private:
  std::vector<ILockable*> members_;
};

// A new array holding length characters of text from offset, terminated; null for a null text. The caller
// frees it with delete[] and guarantees that the range lies inside the text.
char* CopySubstring(const char* text, int offset, int length);
