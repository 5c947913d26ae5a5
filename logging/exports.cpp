// The library's exported functions and its life in the process.
#include <algorithm>
#include <mutex>
#include <vector>

#include "common/Lockable.h"
#include "logging/ZvLogUtilImpl.h"
#include "logging/ZvMarlGlobal.h"
#include "platform/base/base.h"

namespace zvmarl {
namespace {

// Creates and destroys logging objects for callers and runs host callbacks when watched threads
// end. Each object handed out is listed until it is destroyed, so unloading can delete those left
// over before the flush threads are stopped. The list and the callback table have separate locks.
constexpr int kMaxDetachCallbacks = 10;

struct Library {
  CriticalSection liveLock;
  std::vector<ZvLogUtilImpl*> live;
  CriticalSection callbackLock;
  ZvMarlDetachThreadCallback callbacks[kMaxDetachCallbacks] = {};
};

Library& Lib() {
  static Library* library = new Library;  // outlives every static destructor that may still log
  return *library;
}

// Runs on the ending thread with callbackLock held, so an unsubscribe from another thread waits
// until this round is over.
void FireDetachCallbacks() {
  Library& lib = Lib();
  CriticalSectionLock guard(lib.callbackLock);
  for (auto callback : lib.callbacks) {
    if (callback) callback(reinterpret_cast<void*>(&Lib), "zvMarl");
  }
}

__attribute__((destructor)) void UnloadLibrary() {
  Library& lib = Lib();
  std::vector<ZvLogUtilImpl*> live;
  {
    CriticalSectionLock guard(lib.liveLock);
    // Emptying the list first makes a late DestroyZvLogUtil find nothing and return, so no object
    // is deleted twice.
    live.swap(lib.live);
  }
  for (auto* log : live) delete log;
  ZvMarlGlobal::Shutdown();
}

}  // namespace

void WatchThread() {
  thread_local bool watched = false;
  if (!watched) {
    watched = true;
    platform::AtThreadExit(FireDetachCallbacks);
  }
}

}  // namespace zvmarl

using namespace zvmarl;

extern "C" ZV_MARL_API ZvLogUtil* CreateZvLogUtil(const char* path) {
  WatchThread();
  auto* log = new ZvLogUtilImpl(path);
  if (!log->valid()) {
    delete log;
    return nullptr;
  }
  Library& lib = Lib();
  CriticalSectionLock guard(lib.liveLock);
  lib.live.push_back(log);
  return log;
}

extern "C" ZV_MARL_API void DestroyZvLogUtil(ZvLogUtil* log) {
  if (!log) return;
  Library& lib = Lib();
  {
    CriticalSectionLock guard(lib.liveLock);
    auto found = std::find(lib.live.begin(), lib.live.end(), log);
    if (found == lib.live.end()) return;  // not ours, or already destroyed
    lib.live.erase(found);
  }
  // Deleted outside liveLock, as giving back the last slot can wait for the flush thread to end.
  delete log;
}

extern "C" ZV_MARL_API int BelongExecuteModule(const void* address) { return platform::BelongsToMainModule(address); }

extern "C" ZV_MARL_API bool SubscribeZvMarlDetachThreadEvent(ZvMarlDetachThreadCallback callback) {
  if (!callback || BelongExecuteModule(reinterpret_cast<const void*>(callback)) != 1) return false;
  WatchThread();
  Library& lib = Lib();
  CriticalSectionLock guard(lib.callbackLock);
  // Duplicates are sought before a free entry because unsubscribing leaves gaps: with entries
  // {null, B}, a single pass would store B again in entry 0 and fire it twice.
  for (auto existing : lib.callbacks) {
    if (existing == callback) return true;
  }
  for (auto& entry : lib.callbacks) {
    if (!entry) {
      entry = callback;
      return true;
    }
  }
  return false;
}

extern "C" ZV_MARL_API bool UnsubscribeZvMarlDetachThreadEvent(ZvMarlDetachThreadCallback callback) {
  Library& lib = Lib();
  CriticalSectionLock guard(lib.callbackLock);
  bool found = false;
  for (auto& entry : lib.callbacks) {
    if (entry == callback) {
      entry = nullptr;
      found = true;
    }
  }
  // A null callback matches the empty entries and sets found, so it is ruled out here.
  return found && callback;
}

extern "C" ZV_MARL_API int GetZvMarlVersion() { return 3; }
