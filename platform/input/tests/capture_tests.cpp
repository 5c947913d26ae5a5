/*
 * Drives the input capture and the idle clock with events that xdotool sends to a virtual X
 * display. Each fixture test starts a capture, lets xdotool type or click, and waits until the
 * callback has collected enough events to check. The collector is shared by callback and test
 * body, so it locks on each access. It is declared before the capture, so the capture, whose
 * callback refers to it, is destroyed first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/base.h"
#include "platform/input/capture.h"
#include "testing/x/XFixture.h"
#include "testing/fixtures.h"

using namespace platform::input;
using x_testing::VirtualDisplay;
using testing_support::WaitUntil;
using x_testing::Xdotool;

namespace {

template <typename T>
struct Collected {
  std::mutex lock;
  std::vector<T> items;
  void Add(const T& item) {
    std::lock_guard guard(lock);
    items.push_back(item);
  }
  size_t Count() {
    std::lock_guard guard(lock);
    return items.size();
  }
  // Returns a copy and leaves the items in place, so a wait can call it repeatedly while more
  // events come in.
  std::vector<T> Take() {
    std::lock_guard guard(lock);
    return items;
  }
};

// The display outlives the locals of a test body, captures included. If it did not start, the
// assertion in SetUp keeps the body from running.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display.ok()) << display.error(); }
  VirtualDisplay display;
};

}  // namespace

TEST_F(CaptureTest, KeysOfTheWholeDisplayArriveWithModifiersAndKinds) {
  Collected<KeyEvent> keys;
  std::string error;
  auto capture = InputCapture::Start({[&](const KeyEvent& e) { keys.Add(e); }, {}}, &error);
  ASSERT_TRUE(capture) << error;
  ASSERT_TRUE(Xdotool({"key", "ctrl+shift+f"}));
  ASSERT_TRUE(WaitUntil([&] { return keys.Count() >= 6; }, 10000));
  auto seen = keys.Take();
  // Downs come in the order typed; xdotool releases in an order of its own.
  ASSERT_EQ(seen.size(), 6u);
  // Each down already counts its own key among the modifiers: Ctrl arrives with Ctrl set, Shift
  // with both, and F (0x46) with both still held.
  struct Expected {
    uint8_t vk;
    uint8_t modifiers;
  } downs[] = {{0x11, kModCtrl}, {0x10, kModCtrl | kModShift}, {0x46, kModCtrl | kModShift}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].key.vk, downs[i].vk) << i;
    EXPECT_EQ(seen[i].kind, KeyKind::Down) << i;
    EXPECT_EQ(seen[i].modifiers, downs[i].modifiers) << i;
  }
  std::set<uint8_t> ups;
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(seen[i].kind, KeyKind::Up) << i;
    ups.insert(seen[i].key.vk);
  }
  EXPECT_EQ(ups, (std::set<uint8_t>{0x10, 0x11, 0x46}));
  EXPECT_EQ(seen[5].modifiers, 0);
  EXPECT_EQ(seen[2].key.scan, 0x21);
}

TEST_F(CaptureTest, KeysThatNeedAStateAndLocks) {
  Collected<KeyEvent> keys;
  auto capture = InputCapture::Start({[&](const KeyEvent& e) { keys.Add(e); }, {}});
  ASSERT_TRUE(capture);
  ASSERT_TRUE(Xdotool({"key", "Scroll_Lock"}));
  ASSERT_TRUE(Xdotool({"key", "ctrl+Pause"}));
  // Scroll Lock gives a down and an up, Ctrl+Pause two downs and two ups: six events, with the
  // down of Break at index 3.
  ASSERT_TRUE(WaitUntil([&] { return keys.Count() >= 6; }, 10000));
  auto seen = keys.Take();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].key.vk, kVkScrollLock);
  EXPECT_EQ(seen[0].indicators & kIndScrollLock, kIndScrollLock);
  // Pause with Ctrl held is Break, and its release is reported as the same key.
  EXPECT_EQ(seen[3].key.vk, 0x03);
  EXPECT_TRUE(seen[3].key.extended);
  // The last two releases may come in either order, so Break is found by scan code 0x46 with the
  // extended flag; Scroll Lock has that code without the flag.
  for (const KeyEvent& e : seen) {
    if (e.kind == KeyKind::Up && e.key.scan == 0x46 && e.key.extended) {
      EXPECT_EQ(e.key.vk, 0x03);
    }
  }
}

TEST_F(CaptureTest, AHeldKeyRepeatsUntilReleased) {
  Collected<KeyEvent> keys;
  auto capture = InputCapture::Start({[&](const KeyEvent& e) { keys.Add(e); }, {}});
  ASSERT_TRUE(capture);
  ASSERT_TRUE(Xdotool({"keydown", "a"}));
  bool repeated = WaitUntil([&] { return keys.Count() >= 2; }, 10000);  // the server's auto-repeat
  // The key goes up before the result is checked, so a failed wait does not leave it held.
  ASSERT_TRUE(Xdotool({"keyup", "a"}));
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(WaitUntil([&] { return keys.Take().back().kind == KeyKind::Up; }, 10000));
  auto seen = keys.Take();
  EXPECT_EQ(seen.front().kind, KeyKind::Down);
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].kind, KeyKind::Repeat) << i;
  for (const KeyEvent& e : seen) EXPECT_EQ(e.key.vk, 'A');
}

TEST_F(CaptureTest, MouseMovesAndButtonsArriveAndResetTheIdleTime) {
  Collected<MouseEvent> mouse;
  auto capture = InputCapture::Start({{}, [&](const MouseEvent& e) { mouse.Add(e); }});
  ASSERT_TRUE(capture);
  std::string error;
  auto idle = IdleClock::Open(&error);
  ASSERT_TRUE(idle) << error;
  // Lets idle time build up first, so that a small value after the move shows a reset. A failed
  // reading counts as 0 here and as 100000 below, so it passes neither check.
  ASSERT_TRUE(WaitUntil([&] { return idle->IdleMs().value_or(0) >= 300; }, 10000));
  uint32_t moved = platform::TickCount();
  ASSERT_TRUE(Xdotool({"mousemove", "17", "23"}));
  // The server's clock may run a few milliseconds apart from ours.
  EXPECT_LE(idle->IdleMs().value_or(100000), platform::TickCount() - moved + 50);
  ASSERT_TRUE(Xdotool({"click", "1"}));
  ASSERT_TRUE(WaitUntil([&] {
    auto seen = mouse.Take();
    return !seen.empty() && seen.back().message == kLeftUp;
  }, 10000));
  auto seen = mouse.Take();
  EXPECT_EQ(seen.front().message, kMouseMove);
  EXPECT_EQ(seen.front().x, 17);
  EXPECT_EQ(seen.front().y, 23);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 2].message, kLeftDown);
  EXPECT_TRUE(seen[seen.size() - 2].buttonHeld);
  EXPECT_FALSE(seen.back().buttonHeld);
}

TEST(CaptureWithoutDisplayTest, ReportsItselfUnavailable) {
  unsetenv("DISPLAY");
  std::string error;
  EXPECT_FALSE(InputCapture::Start({[](const KeyEvent&) {}, {}}, &error));
  EXPECT_EQ(error, "no X display");
  EXPECT_FALSE(IdleClock::Open());
}
