// Lock steps of the suite's own mutexes that the thread checker (ThreadSanitizer) does not see by itself, told to
// it where they happen: a lock taken through a call it does not intercept, or with an outcome it does not
// follow. Without them it reports the matching unlock as an unlock of an unlocked mutex, and misses what the lock
// orders. In every other build they are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZV_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_THREAD_CHECKER 1
#endif
#endif

#ifdef ZV_THREAD_CHECKER
#include <sanitizer/tsan_interface.h>
#endif

namespace platform::lock_notes {

// Before and after a try or timed lock of mutex through a call the checker does not intercept; taken tells
// whether the call obtained the lock.
inline void BeforeUnseenLock([[maybe_unused]] void* mutex) {
#ifdef ZV_THREAD_CHECKER
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
#endif
}
inline void AfterUnseenLock([[maybe_unused]] void* mutex, [[maybe_unused]] bool taken) {
#ifdef ZV_THREAD_CHECKER
  __tsan_mutex_post_lock(mutex, taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                         0);
#endif
}

// The calling thread holds mutex through a call the checker saw but did not count as a lock (a timed lock that
// returned the lock of a dead owner).
inline void LockNotCounted(void* mutex) {
  BeforeUnseenLock(mutex);
  AfterUnseenLock(mutex, true);
}

}  // namespace platform::lock_notes
