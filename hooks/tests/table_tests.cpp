#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "hooks/HookTables.h"

using namespace xkuhelper;

namespace {

struct Tables : ::testing::Test {
  std::unique_ptr<SharedTables> owned = std::make_unique<SharedTables>();
  SharedTables& t = *owned;
  void SetUp() override { InitTables(t); }
  static tagKeyEntry Key(uint8_t vk) {
    tagKeyEntry e{};
    e.uMsgMatch = 0x8064;
    e.uMsgEvent = 0x8065;
    e.hWndTarget = 5;
    e.byVkFirst = e.byVkLast = vk;
    return e;
  }
  static tagMouseIdleEvent Mouse(uint32_t window) {
    tagMouseIdleEvent e{};
    e.uMsg = 0x8066;
    e.hWndTarget = window;
    return e;
  }
};

}  // namespace

TEST_F(Tables, StartEmptyWithNoMousePoint) {
  EXPECT_EQ(t.processCount, 0);
  EXPECT_EQ(t.keyCount, 0);
  EXPECT_EQ(t.lastX.load(), -1);
  EXPECT_EQ(t.lastY.load(), -1);
}

TEST_F(Tables, ProcessesRegisterOnceUpToTheLimitAndLeaveInOrder) {
  EXPECT_EQ(AddProcess(t, 10, 1), KEYHOOK_SUCCESS);
  EXPECT_EQ(AddProcess(t, 10, 1), KEYHOOK_PROCESS_EXISTS);
  EXPECT_EQ(AddProcess(t, 11, 1), KEYHOOK_SUCCESS);
  EXPECT_EQ(AddProcess(t, 12, 1), KEYHOOK_SUCCESS);
  RemoveProcess(t, 10);
  ASSERT_EQ(t.processCount, 2);
  EXPECT_EQ(t.processes[0].pid, 11u);
  EXPECT_EQ(t.processes[1].pid, 12u);
  for (uint32_t pid = 100; t.processCount < kMaxProcesses; ++pid) ASSERT_EQ(AddProcess(t, pid, 1), KEYHOOK_SUCCESS);
  EXPECT_EQ(AddProcess(t, 99999, 1), KEYHOOK_MAX_PROCESSES);
}

TEST_F(Tables, EntriesAreFoundByTheirBytesAndOwner) {
  auto keys = KeyTable(t);
  tagKeyEntry f = Key(0x46);
  EXPECT_EQ(keys.Add(f, 1), KEYHOOK_SUCCESS);
  EXPECT_EQ(keys.Add(f, 1), KEYHOOK_ENTRY_EXISTS);
  EXPECT_EQ(keys.Add(f, 2), KEYHOOK_SUCCESS);  // another process's equal entry does not count
  tagKeyEntry padded = f;
  reinterpret_cast<uint8_t*>(&padded)[offsetof(tagKeyEntry, byIndicators) + 1] = 1;  // a padding byte
  EXPECT_FALSE(keys.Exists(padded, 1));
  EXPECT_EQ(keys.Remove(padded, 1), KEYHOOK_ENTRY_NOT_FOUND);
  f.dwProcessId = 777;  // the caller's owner field plays no part
  EXPECT_TRUE(keys.Exists(f, 1));
  EXPECT_EQ(keys.Remove(f, 1), KEYHOOK_SUCCESS);
  EXPECT_EQ(keys.Remove(f, 1), KEYHOOK_ENTRY_NOT_FOUND);
  EXPECT_EQ(keys.Count(2), 1);
}

TEST_F(Tables, ListCopiesTheOwnersEntriesInOrderUpToTheSize) {
  auto keys = KeyTable(t);
  keys.Add(Key('A'), 1);
  keys.Add(Key('X'), 2);
  keys.Add(Key('B'), 1);
  keys.Add(Key('C'), 1);
  keys.Remove(Key('A'), 1);
  keys.Add(Key('A'), 1);
  tagKeyEntry buffer[3];
  for (auto& e : buffer) e.dwProcessId = 0xABCD;
  EXPECT_EQ(keys.List(buffer, 2, 1), 2);
  EXPECT_EQ(buffer[0].byVkFirst, 'B');
  EXPECT_EQ(buffer[1].byVkFirst, 'C');
  EXPECT_EQ(buffer[0].dwProcessId, 0xABCDu);
  EXPECT_EQ(buffer[2].dwProcessId, 0xABCDu);  // beyond the size: untouched
}

TEST_F(Tables, TheEntryTablesHaveALimit) {
  auto mice = MouseTable(t);
  for (uint32_t w = 1; w <= uint32_t(kMaxEntries); ++w) ASSERT_EQ(mice.Add(Mouse(w), 1), KEYHOOK_SUCCESS);
  EXPECT_EQ(mice.Add(Mouse(99999), 1), KEYHOOK_MAX_ENTRIES);
}

TEST_F(Tables, LeavingTakesTheProcesssKeyAndMouseEntries) {
  AddProcess(t, 1, 1);
  AddProcess(t, 2, 1);
  KeyTable(t).Add(Key('A'), 1);
  KeyTable(t).Add(Key('A'), 2);
  MouseTable(t).Add(Mouse(5), 1);
  MouseTable(t).Add(Mouse(5), 2);
  RemoveProcess(t, 1);
  EXPECT_EQ(KeyTable(t).Count(1), 0);
  EXPECT_EQ(MouseTable(t).Count(1), 0);
  EXPECT_EQ(KeyTable(t).Count(2), 1);
  EXPECT_EQ(MouseTable(t).Count(2), 1);
  // A new registration under an id that left entries behind starts without key entries.
  KeyTable(t).Add(Key('B'), 3);
  EXPECT_EQ(AddProcess(t, 3, 1), KEYHOOK_SUCCESS);
  EXPECT_EQ(KeyTable(t).Count(3), 0);
}

TEST_F(Tables, DeadProcessesArePrunedWithTheirEntries) {
  AddProcess(t, 1, 100);
  AddProcess(t, 2, 200);
  AddProcess(t, 3, 300);
  KeyTable(t).Add(Key('A'), 2);
  MouseTable(t).Add(Mouse(5), 2);
  KeyTable(t).Add(Key('A'), 3);
  // Process 2 ended without leaving; a later process may carry its id with another start time.
  std::set<uint32_t> dead{2};
  PruneDead(t, [&](const ProcessSlot& p) { return !dead.count(p.pid); });
  ASSERT_EQ(t.processCount, 2);
  EXPECT_EQ(t.processes[0].pid, 1u);
  EXPECT_EQ(t.processes[1].pid, 3u);
  EXPECT_EQ(KeyTable(t).Count(2), 0);
  EXPECT_EQ(MouseTable(t).Count(2), 0);
  EXPECT_EQ(KeyTable(t).Count(3), 1);
  EXPECT_EQ(AddProcess(t, 2, 999), KEYHOOK_SUCCESS);
}

// The counts as another process may have written them into the shared tables (every process maps them; only
// those that keep to the mutex are bound by it): below 0 a table is taken as empty, beyond its size as full, and
// nothing outside a table is read or written.
TEST(SharedCounts, ACountWrittenByAnotherProcessIsTakenWithinItsTable) {
  struct Case {
    const char* name;
    int32_t SharedTables::*count;
    int32_t value;
  };
  const Case cases[] = {
      {"negative process count", &SharedTables::processCount, -5},
      {"oversized process count", &SharedTables::processCount, 0x7FFFFFFF},
      {"negative key count", &SharedTables::keyCount, -3},
      {"oversized key count", &SharedTables::keyCount, 0x7FFFFFFF},
      {"negative mouse count", &SharedTables::mouseCount, -1},
      {"oversized mouse count", &SharedTables::mouseCount, 0x40000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<SharedTables>();
    SharedTables& t = *owned;
    InitTables(t);
    t.*c.count = c.value;
    const bool full = c.value > 0;
    const bool processes = c.count == &SharedTables::processCount, keys = c.count == &SharedTables::keyCount,
               mice = c.count == &SharedTables::mouseCount;
    EXPECT_EQ(AddProcess(t, 7, 1), full && processes ? KEYHOOK_MAX_PROCESSES : KEYHOOK_SUCCESS);
    tagKeyEntry key = Tables::Key('A');
    EXPECT_EQ(KeyTable(t).Add(key, 7), full && keys ? KEYHOOK_MAX_ENTRIES : KEYHOOK_SUCCESS);
    EXPECT_EQ(MouseTable(t).Add(Tables::Mouse(5), 7), full && mice ? KEYHOOK_MAX_ENTRIES : KEYHOOK_SUCCESS);
    EXPECT_EQ(KeyTable(t).Count(7), full && keys ? 0 : 1);
    EXPECT_EQ(MouseTable(t).Count(7), full && mice ? 0 : 1);
    tagKeyEntry listed[2];
    EXPECT_EQ(KeyTable(t).List(listed, 2, 7), full && keys ? 0 : 1);
    EXPECT_EQ(KeyTable(t).Exists(key, 7), !(full && keys));
    EXPECT_EQ(KeyTable(t).Remove(key, 7), full && keys ? KEYHOOK_ENTRY_NOT_FOUND : KEYHOOK_SUCCESS);
    PruneDead(t, [](const ProcessSlot&) { return true; });
    RemoveProcess(t, 7);
    EXPECT_EQ(MouseTable(t).Count(7), 0);
    for (int32_t count : {t.processCount, t.keyCount, t.mouseCount}) {
      EXPECT_GE(count, 0);
      EXPECT_LE(count, kMaxEntries);
    }
    EXPECT_LE(t.processCount, kMaxProcesses);
  }
}
