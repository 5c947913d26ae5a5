#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hooks/HookTables.h"
#include "hooks/XkuHelper.h"
#include "platform/base/base.h"
#include "platform/base/sync.h"
#include "testing/x/XFixture.h"
#include "platform/loop/window.h"
#include "platform/shm/shm.h"
#include "testing/fixtures.h"

using testing_support::WaitUntil;
using x_testing::Xdotool;

namespace {

std::string Text(long code) {
  char buffer[64];
  FormatKeyHookError(code, buffer, sizeof buffer);
  return buffer;
}

// Stands in for the tray window: a window whose messages are kept for the test to look at.
class Window {
 public:
  Window()
      : registration_([this](uint32_t id, uintptr_t w, intptr_t l) {
          return queue_.Post(id, w, l);
        }) {}
  uint32_t handle() const { return registration_.handle(); }
  // Takes messages until there are count of this id (or the time is up); returns all of them.
  std::vector<platform::ThreadMessage> Until(uint32_t id, size_t count, int timeoutMs = 10000) {
    auto until = platform::TickCount64() + uint64_t(timeoutMs);
    size_t seen = 0;
    for (const auto& m : taken_) seen += m.id == id;
    while (seen < count && platform::TickCount64() < until) {
      platform::ThreadMessage m;
      queue_.Get(m, 100);
      if (m.id == 0) continue;
      seen += m.id == id;
      taken_.push_back(m);
    }
    return taken_;
  }

 private:
  platform::MessageQueue queue_;
  platform::WindowRegistration registration_;
  std::vector<platform::ThreadMessage> taken_;
};

size_t CountOf(const std::vector<platform::ThreadMessage>& messages, uint32_t id) {
  size_t n = 0;
  for (const auto& m : messages) n += m.id == id;
  return n;
}

tagKeyEntry HotKey(uint32_t window, uint8_t first, uint8_t last, uint8_t modifiers) {
  tagKeyEntry e{};
  e.uMsgMatch = WM_KEYHOOK_KEY;
  e.uMsgEvent = WM_KEYHOOK_KBD_EVENT;
  e.hWndTarget = window;
  e.byKinds = 0x01;
  e.byVkFirst = first;
  e.byVkLast = last;
  e.byModifiers = modifiers;
  return e;
}

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display.ok()) << display.error(); }
  void TearDown() override {
    UninstallKeyHook();
    IdleTrackerTerm();
  }
  long AddMouseEntry() {
    tagMouseIdleEvent entry{};
    entry.uMsg = WM_KEYHOOK_MOUSE_EVENT;
    entry.hWndTarget = window.handle();
    return AddMouseEvent(&entry);
  }
  testing_support::TempRoot root;
  x_testing::VirtualDisplay display;
  Window window;
};

}  // namespace

TEST_F(HookTest, CtrlShiftFFiresOncePerPress) {
  long code = InstallKeyHook();
  ASSERT_EQ(code, KEYHOOK_SUCCESS) << Text(code);
  EXPECT_EQ(Text(code), "Operation completed successfully.");
  EXPECT_TRUE(IsKeyHookInstalled());
  code = InstallKeyHook();
  EXPECT_EQ(code, KEYHOOK_ALREADY_INSTALLED);
  EXPECT_EQ(Text(code), "Hook is already installed by current process.");

  tagKeyEntry entry = HotKey(window.handle(), 0x46, 0x46, 0x14);
  ASSERT_EQ(AddKeyEntry(&entry), KEYHOOK_SUCCESS);
  code = AddKeyEntry(&entry);
  EXPECT_EQ(code, KEYHOOK_ENTRY_EXISTS);
  EXPECT_EQ(Text(code), "Entry already registered.");

  ASSERT_TRUE(Xdotool({"key", "ctrl+shift+f"}));
  ASSERT_TRUE(Xdotool({"key", "ctrl+shift+f"}));
  ASSERT_TRUE(Xdotool({"key", "f"}));
  // Every key event, downs and ups of all keys, is an event message: 6 + 6 + 2.
  auto messages = window.Until(WM_KEYHOOK_KBD_EVENT, 14);
  ASSERT_EQ(CountOf(messages, WM_KEYHOOK_KBD_EVENT), 14u);
  ASSERT_EQ(CountOf(messages, WM_KEYHOOK_KEY), 2u);
  for (const auto& m : messages) {
    if (m.id != WM_KEYHOOK_KEY) continue;
    tagKeyResultA result{};
    ASSERT_EQ(GetKeyEventResult(uint32_t(m.wparam), long(m.lparam), &result, 0x5F), KEYHOOK_SUCCESS);
    EXPECT_EQ(result.byVk, 0x46);
    EXPECT_EQ(result.byKind, 1);
    EXPECT_EQ(result.byModifiers, 0x14);
    EXPECT_STREQ(result.szKeyName, "F");
  }
  EXPECT_EQ(UninstallKeyHook(), KEYHOOK_SUCCESS);
  code = UninstallKeyHook();
  EXPECT_EQ(code, KEYHOOK_NOT_INSTALLED);
  EXPECT_EQ(Text(code), "Hook is not installed by current process.");
}

// The tables are a segment that every process of the machine maps; one that keeps not to the mutex may write any
// count into it. Counts below 0 are taken as empty tables and oversized ones as full ones, at the install, the
// entry operations and each key the capture sees.
TEST_F(HookTest, CountsAnotherProcessWroteIntoTheTablesAreTakenWithinThem) {
  auto segment = platform::SharedSegment::Attach("XkuHelper.SHARED", sizeof(xkuhelper::SharedTables));
  ASSERT_TRUE(segment);
  auto& tables = *static_cast<xkuhelper::SharedTables*>(segment->data());
  tables.processCount = 0x7FFFFFFF;
  long code = InstallKeyHook();
  ASSERT_EQ(code, KEYHOOK_SUCCESS) << Text(code);
  EXPECT_EQ(tables.processCount, 1);  // the empty slots behind the table's own were of no live process
  tables.keyCount = -3;
  tables.mouseCount = 0x7FFFFFFF;
  tagKeyEntry entry = HotKey(window.handle(), 0x46, 0x46, 0x14);
  ASSERT_EQ(AddKeyEntry(&entry), KEYHOOK_SUCCESS);
  EXPECT_EQ(GetKeyEntryCount(&code), 1);
  EXPECT_EQ(AddMouseEntry(), KEYHOOK_SUCCESS);
  EXPECT_EQ(tables.keyCount, 1);
  EXPECT_EQ(tables.mouseCount, 1);
  tables.keyCount = 0x7FFFFFFF;
  ASSERT_TRUE(Xdotool({"key", "ctrl+shift+f"}));
  EXPECT_EQ(CountOf(window.Until(WM_KEYHOOK_KEY, 1), WM_KEYHOOK_KEY), 1u);
  tables.keyCount = -1;
  EXPECT_EQ(GetKeyEntryCount(&code), 0);
  EXPECT_EQ(UninstallKeyHook(), KEYHOOK_SUCCESS);
  EXPECT_EQ(tables.processCount, 0);
}

TEST_F(HookTest, TheDesktopClientsEntryHearsEveryKeyDownByName) {
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  tagKeyEntry entry = HotKey(window.handle(), 0, 255, 0);
  ASSERT_EQ(AddKeyEntry(&entry), KEYHOOK_SUCCESS);
  long code = -1;
  EXPECT_EQ(GetKeyEntryCount(&code), 1);
  EXPECT_EQ(code, KEYHOOK_SUCCESS);
  ASSERT_TRUE(Xdotool({"key", "ctrl+Pause"}));
  auto messages = window.Until(WM_KEYHOOK_KEY, 2);
  std::vector<std::string> names;
  for (const auto& m : messages) {
    if (m.id != WM_KEYHOOK_KEY) continue;
    tagKeyResultA result{};
    GetKeyEventResult(uint32_t(m.wparam), long(m.lparam), &result, 0x5F);
    names.push_back(result.szKeyName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ctrl", "Break"}));
}

TEST_F(HookTest, IdleTimeDropsBackAfterAMouseMove) {
  ASSERT_TRUE(IdleTrackerInit());
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  ASSERT_EQ(AddMouseEntry(), KEYHOOK_SUCCESS);
  auto idle = [] { return platform::TickCount() - IdleTrackerGetLastTickCount(); };
  ASSERT_TRUE(WaitUntil([&] { return idle() >= 400; }, 10000));
  uint32_t moved = platform::TickCount();
  ASSERT_TRUE(Xdotool({"mousemove", "100", "120"}));
  auto messages = window.Until(WM_KEYHOOK_MOUSE_EVENT, 1);
  // The last activity is the move, so the idle time starts again from there.
  EXPECT_GE(int32_t(IdleTrackerGetLastTickCount() - moved), 0);
  EXPECT_LE(idle(), platform::TickCount() - moved);
  // A loaded X server may split one move into several motion events.
  ASSERT_GE(CountOf(messages, WM_KEYHOOK_MOUSE_EVENT), 1u);
  for (const auto& m : messages) {
    if (m.id == WM_KEYHOOK_MOUSE_EVENT) {
      EXPECT_EQ(m.wparam, 0x0200u);
    }
  }
}

TEST_F(HookTest, LeavingTakesTheMouseEntriesAlong) {
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  ASSERT_EQ(AddMouseEntry(), KEYHOOK_SUCCESS);
  ASSERT_EQ(UninstallKeyHook(), KEYHOOK_SUCCESS);
  EXPECT_EQ(RemoveAllMouseEvents(), KEYHOOK_NOT_INSTALLED);
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  long code = -1;
  EXPECT_EQ(GetMouseEventCount(&code), 0);
  EXPECT_EQ(code, KEYHOOK_SUCCESS);
}

TEST_F(HookTest, HotKeysStillWorkAfterTheFirstInstallerDied) {
  testing_support::Child peer(testing_support::BinDir() / "xkuhelper_peer", {});
  ASSERT_TRUE(peer.WaitForLine("READY"));
  peer.Kill(SIGKILL);  // ends without leaving
  peer.Wait();
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  tagKeyEntry entry = HotKey(window.handle(), 0x46, 0x46, 0x14);
  ASSERT_EQ(AddKeyEntry(&entry), KEYHOOK_SUCCESS);
  ASSERT_TRUE(Xdotool({"key", "ctrl+shift+f"}));
  EXPECT_EQ(CountOf(window.Until(WM_KEYHOOK_KEY, 1), WM_KEYHOOK_KEY), 1u);
}

TEST_F(HookTest, KeysReachOnlyTheEntriesOfTheProcessThatCapturedThem) {
  // Another process's entry names a handle that, in this process, is our window.
  testing_support::Child peer(testing_support::BinDir() / "xkuhelper_peer", {"entry=" + std::to_string(window.handle())});
  ASSERT_TRUE(peer.WaitForLine("READY"));
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  tagKeyEntry entry = HotKey(window.handle(), 0, 255, 0);
  ASSERT_EQ(AddKeyEntry(&entry), KEYHOOK_SUCCESS);
  ASSERT_TRUE(Xdotool({"key", "x"}));
  // The other entry comes first in the table: had it been served here, its messages would be in by now.
  auto messages = window.Until(WM_KEYHOOK_KBD_EVENT, 2);
  EXPECT_EQ(CountOf(messages, WM_KEYHOOK_KBD_EVENT), 2u);
  EXPECT_EQ(CountOf(messages, 0x9001), 0u);
  EXPECT_EQ(CountOf(messages, 0x9002), 0u);
  peer.Send("\n\n");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(HookTest, AnotherProcessEndingItsIdleTrackerLeavesOursRunning) {
  testing_support::Child peer(testing_support::BinDir() / "xkuhelper_peer", {"idle"});
  ASSERT_TRUE(peer.WaitForLine("READY"));
  ASSERT_TRUE(IdleTrackerInit());
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  ASSERT_EQ(AddMouseEntry(), KEYHOOK_SUCCESS);
  peer.Send("\n");
  ASSERT_TRUE(peer.WaitForLine("TERM"));
  ASSERT_TRUE(Xdotool({"mousemove", "33", "44"}));
  EXPECT_EQ(CountOf(window.Until(WM_KEYHOOK_MOUSE_EVENT, 1), WM_KEYHOOK_MOUSE_EVENT), 1u);
  peer.Send("\n");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST(HookWithoutDisplayTest, EntryChecksComeBeforeTheRegistration) {
  testing_support::TempRoot root;
  tagKeyEntry entry = HotKey(7, 0x41, 0x40, 0);
  EXPECT_EQ(AddKeyEntry(&entry), KEYHOOK_INVALID_VK_RANGE);
  entry = HotKey(7, 0x46, 0x46, 0x03);
  EXPECT_EQ(AddKeyEntry(&entry), KEYHOOK_INVALID_MODIFIERS);
  entry = HotKey(7, 0x46, 0x46, 0x14);
  entry.byIndicators = 0x30;
  EXPECT_EQ(AddKeyEntry(&entry), KEYHOOK_INVALID_INDICATORS);
  entry.byIndicators = 0;
  EXPECT_EQ(AddKeyEntry(&entry), KEYHOOK_NOT_INSTALLED);
  tagMouseIdleEvent mouse{WM_KEYHOOK_MOUSE_EVENT, 7, 0, 0, 0, 0};
  EXPECT_EQ(AddMouseEvent(&mouse), KEYHOOK_NOT_INSTALLED);
  long code = 0;
  EXPECT_EQ(GetKeyEntryList(nullptr, 4, &code), -1);
  EXPECT_EQ(code, KEYHOOK_INVALID_PARAMETER);
  EXPECT_EQ(GetKeyEntryCount(&code), -1);
  EXPECT_EQ(code, KEYHOOK_NOT_INSTALLED);
  EXPECT_FALSE(KeyEntryExists(&entry, nullptr));
}

TEST(HookWithoutDisplayTest, ReportsItselfUnavailable) {
  testing_support::TempRoot root;
  unsetenv("DISPLAY");
  long code = InstallKeyHook();
  EXPECT_EQ(code, KEYHOOK_HOOK_FAILED);
  EXPECT_EQ(Text(code), "::SetWindowsHookEx API failed.");
  EXPECT_FALSE(IsKeyHookInstalled());
  EXPECT_EQ(UninstallKeyHook(), KEYHOOK_NOT_INSTALLED);
  EXPECT_FALSE(IdleTrackerInit());
  uint32_t now = platform::TickCount();
  EXPECT_LT(now - IdleTrackerGetLastTickCount(), 5000u);  // the tick was reset all the same
  IdleTrackerTerm();
  tagKeyResultW result{};
  EXPECT_EQ(GetKeyEventResult(0, 0x00210146, &result, 0x44), KEYHOOK_SUCCESS);
  EXPECT_EQ(std::u16string(result.szKeyName), u"F");
}
