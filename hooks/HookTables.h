// The tables that every process using the library shares: registered processes and their key and mouse
// entries. Callers hold the library's named mutex around every operation here except the activity fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "hooks/XkuHelper.h"

namespace xkuhelper {

constexpr int kMaxProcesses = 256;
constexpr int kMaxEntries = 1024;

struct ProcessSlot {
  uint32_t pid;
  uint32_t reserved;
  uint64_t startTime;  // tells a live process from a later one with the same id
};

struct SharedTables {
  int32_t processCount;
  uint32_t reserved;
  ProcessSlot processes[kMaxProcesses];
  int32_t keyCount;
  tagKeyEntry keys[kMaxEntries];
  int32_t mouseCount;
  tagMouseIdleEvent mice[kMaxEntries];
  // Last keyboard or mouse activity, written without the mutex.
  std::atomic<uint32_t> lastTick;
  std::atomic<int32_t> lastX, lastY;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

// A count of the tables as far as its table reaches. Every process that maps the tables can write the counts,
// the mutex binds only those that keep to it: a count is read once, and taken as 0 below 0 and as full beyond.
inline int32_t Held(int32_t& count, int32_t size) {
  const int32_t n = std::atomic_ref<int32_t>(count).load(std::memory_order_relaxed);
  return n < 0 ? 0 : n > size ? size : n;
}

// Fresh tables: empty, with no mouse point seen yet.
void InitTables(SharedTables& tables);

// Drops processes that no longer run, and every entry whose owner is not registered.
void PruneDead(SharedTables& tables, const std::function<bool(const ProcessSlot&)>& alive);

// Registers a process (10 when full, 9 when its id is in the table already); its stale key entries go.
long AddProcess(SharedTables& tables, uint32_t pid, uint64_t startTime);
// Unregisters a process with all its key and mouse entries.
void RemoveProcess(SharedTables& tables, uint32_t pid);

// Entry operations of one owner on one table (key or mouse), in the order the entries were added.
template <typename Entry>
struct EntryTable {
  Entry* entries;
  int32_t& count;

  long Add(const Entry& entry, uint32_t pid);
  long Remove(const Entry& entry, uint32_t pid);
  void RemoveAll(uint32_t pid);
  bool Exists(const Entry& entry, uint32_t pid) const;
  int Count(uint32_t pid) const;
  int List(Entry* buffer, int size, uint32_t pid) const;  // dwProcessId of the copies left as they were
};

inline EntryTable<tagKeyEntry> KeyTable(SharedTables& t) { return {t.keys, t.keyCount}; }
inline EntryTable<tagMouseIdleEvent> MouseTable(SharedTables& t) { return {t.mice, t.mouseCount}; }

}  // namespace xkuhelper
