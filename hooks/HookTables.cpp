#include "hooks/HookTables.h"

#include <cstddef>
#include <cstring>

namespace xkuhelper {
namespace {

// Equal entries agree in every byte before the owner, padding included.
template <typename Entry>
bool Same(const Entry& a, const Entry& b) {
  return std::memcmp(&a, &b, offsetof(Entry, dwProcessId)) == 0;
}

// Removes the elements for which drop holds, keeping the order of the rest, of a table of size elements.
template <typename T, typename Drop>
void RemoveWhere(T* items, int32_t& count, int32_t size, Drop drop) {
  const int32_t n = Held(count, size);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!drop(items[i])) items[kept++] = items[i];
  count = kept;
}

bool Registered(SharedTables& tables, uint32_t pid) {
  const int32_t n = Held(tables.processCount, kMaxProcesses);
  for (int32_t i = 0; i < n; ++i)
    if (tables.processes[i].pid == pid) return true;
  return false;
}

}  // namespace

void InitTables(SharedTables& tables) {
  tables.lastX = -1;
  tables.lastY = -1;
}

void PruneDead(SharedTables& tables, const std::function<bool(const ProcessSlot&)>& alive) {
  RemoveWhere(tables.processes, tables.processCount, kMaxProcesses, [&](const ProcessSlot& p) { return !alive(p); });
  RemoveWhere(tables.keys, tables.keyCount, kMaxEntries,
              [&](const tagKeyEntry& e) { return !Registered(tables, e.dwProcessId); });
  RemoveWhere(tables.mice, tables.mouseCount, kMaxEntries,
              [&](const tagMouseIdleEvent& e) { return !Registered(tables, e.dwProcessId); });
}

long AddProcess(SharedTables& tables, uint32_t pid, uint64_t startTime) {
  const int32_t n = Held(tables.processCount, kMaxProcesses);
  if (n >= kMaxProcesses) return KEYHOOK_MAX_PROCESSES;
  if (Registered(tables, pid)) return KEYHOOK_PROCESS_EXISTS;
  tables.processes[n] = ProcessSlot{pid, 0, startTime};
  tables.processCount = n + 1;
  KeyTable(tables).RemoveAll(pid);
  return KEYHOOK_SUCCESS;
}

void RemoveProcess(SharedTables& tables, uint32_t pid) {
  KeyTable(tables).RemoveAll(pid);
  MouseTable(tables).RemoveAll(pid);
  RemoveWhere(tables.processes, tables.processCount, kMaxProcesses, [&](const ProcessSlot& p) { return p.pid == pid; });
}

template <typename Entry>
long EntryTable<Entry>::Add(const Entry& entry, uint32_t pid) {
  const int32_t n = Held(count, kMaxEntries);
  if (n >= kMaxEntries) return KEYHOOK_MAX_ENTRIES;
  if (Exists(entry, pid)) return KEYHOOK_ENTRY_EXISTS;
  entries[n] = entry;
  entries[n].dwProcessId = pid;
  count = n + 1;
  return KEYHOOK_SUCCESS;
}

template <typename Entry>
long EntryTable<Entry>::Remove(const Entry& entry, uint32_t pid) {
  const int32_t n = Held(count, kMaxEntries);
  for (int32_t i = 0; i < n; ++i) {
    if (entries[i].dwProcessId == pid && Same(entries[i], entry)) {
      std::memmove(&entries[i], &entries[i + 1], sizeof(Entry) * size_t(n - i - 1));
      count = n - 1;
      return KEYHOOK_SUCCESS;
    }
  }
  return KEYHOOK_ENTRY_NOT_FOUND;
}

template <typename Entry>
void EntryTable<Entry>::RemoveAll(uint32_t pid) {
  RemoveWhere(entries, count, kMaxEntries, [&](const Entry& e) { return e.dwProcessId == pid; });
}

template <typename Entry>
bool EntryTable<Entry>::Exists(const Entry& entry, uint32_t pid) const {
  const int32_t n = Held(count, kMaxEntries);
  for (int32_t i = 0; i < n; ++i)
    if (entries[i].dwProcessId == pid && Same(entries[i], entry)) return true;
  return false;
}

template <typename Entry>
int EntryTable<Entry>::Count(uint32_t pid) const {
  const int32_t held = Held(count, kMaxEntries);
  int n = 0;
  for (int32_t i = 0; i < held; ++i) n += entries[i].dwProcessId == pid;
  return n;
}

template <typename Entry>
int EntryTable<Entry>::List(Entry* buffer, int size, uint32_t pid) const {
  const int32_t held = Held(count, kMaxEntries);
  int n = 0;
  for (int32_t i = 0; i < held && n < size; ++i) {
    if (entries[i].dwProcessId != pid) continue;
    std::memcpy(&buffer[n], &entries[i], offsetof(Entry, dwProcessId));
    ++n;
  }
  return n;
}

template struct EntryTable<tagKeyEntry>;
template struct EntryTable<tagMouseIdleEvent>;

}  // namespace xkuhelper
