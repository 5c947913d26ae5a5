#include <gtest/gtest.h>

#include <string>

#include "hooks/KeyMessages.h"

using namespace xkuhelper;
namespace in = platform::input;

namespace {

in::KeyEvent Key(uint8_t vk, uint8_t scan, in::KeyKind kind, uint8_t mods, uint8_t locks = 0, bool ext = false) {
  in::KeyEvent e;
  e.key = {vk, scan, ext};
  e.kind = kind;
  e.modifiers = mods;
  e.indicators = locks;
  e.focus = 42;
  return e;
}

tagKeyEntry Entry(uint8_t first, uint8_t last, uint8_t kinds, uint8_t mods, uint8_t locks = 0) {
  tagKeyEntry e{};
  e.uMsgMatch = 0x8064;
  e.uMsgEvent = 0x8065;
  e.hWndTarget = 1;
  e.byKinds = kinds;
  e.byVkFirst = first;
  e.byVkLast = last;
  e.byModifiers = mods;
  e.byIndicators = locks;
  return e;
}

constexpr uint8_t kCtrlShift = in::kModCtrl | in::kModShift;

}  // namespace

TEST(KeyMessageTest, LParamCarriesKeyKindFlagsAndTheHighWord) {
  auto down = KeyMessageLParam(Key('F', 0x21, in::KeyKind::Down, kCtrlShift, in::kIndNumLock));
  EXPECT_EQ(down & 0xFF, 0x46u);
  EXPECT_EQ((down >> 8) & 0xFF, 0x01u | 0x08 | 0x10 | 0x40);
  EXPECT_EQ((down >> 16) & 0xFF, 0x21u);
  EXPECT_EQ(down >> 30, 0u);
  auto up = KeyMessageLParam(Key(0x11, 0x1D, in::KeyKind::Up, in::kModCtrl | in::kModAlt, 0, true));
  EXPECT_EQ((up >> 8) & 0xFF, 0x02u | 0x04);  // no Ctrl flag for the Ctrl key itself
  EXPECT_NE(up & (1u << 24), 0u);
  EXPECT_NE(up & (1u << 29), 0u);
  EXPECT_EQ(up >> 30, 3u);
  auto repeat = KeyMessageLParam(Key('A', 0x1E, in::KeyKind::Repeat, 0));
  EXPECT_EQ((repeat >> 8) & 0x03, 3u);
  EXPECT_EQ(repeat >> 30, 1u);
}

TEST(KeyMessageTest, MatchRules) {
  struct Case {
    const char* what;
    tagKeyEntry entry;
    in::KeyEvent event;
    bool match;
  } cases[] = {
      {"ctrl+shift+F", Entry(0x46, 0x46, 0x01, 0x14), Key('F', 0x21, in::KeyKind::Down, kCtrlShift), true},
      {"F alone", Entry(0x46, 0x46, 0x01, 0x14), Key('F', 0x21, in::KeyKind::Down, 0), false},
      {"ctrl+shift+F up", Entry(0x46, 0x46, 0x01, 0x14), Key('F', 0x21, in::KeyKind::Up, kCtrlShift), false},
      {"every kind", Entry(0x46, 0x46, 0x00, 0x14), Key('F', 0x21, in::KeyKind::Repeat, kCtrlShift), true},
      {"alt forbidden", Entry(0x46, 0x46, 0, 0x16), Key('F', 0x21, in::KeyKind::Down, kCtrlShift | in::kModAlt), false},
      {"shift forbidden, key is shift", Entry(0x10, 0x10, 0, 0x20), Key(0x10, 0x2A, in::KeyKind::Down, in::kModShift), true},
      {"out of range", Entry(0x41, 0x45, 0, 0), Key('F', 0x21, in::KeyKind::Down, 0), false},
      {"caps must be on", Entry(0, 255, 0, 0, 0x01), Key('F', 0x21, in::KeyKind::Down, 0, 0), false},
      {"num must be off", Entry(0, 255, 0, 0, 0x08), Key('F', 0x21, in::KeyKind::Down, 0, in::kIndScrollLock), true},
  };
  for (auto& c : cases) EXPECT_EQ(Matches(c.entry, c.event), c.match) << c.what;
  tagKeyEntry filtered = Entry(0, 255, 0, 0);
  filtered.hWndFilter = 43;
  EXPECT_FALSE(Matches(filtered, Key('F', 0x21, in::KeyKind::Down, 0)));
  filtered.hWndFilter = 42;
  EXPECT_TRUE(Matches(filtered, Key('F', 0x21, in::KeyKind::Down, 0)));
  tagKeyEntry noMatchMessage = Entry(0, 255, 0, 0);
  noMatchMessage.uMsgMatch = 0;
  EXPECT_FALSE(Matches(noMatchMessage, Key('F', 0x21, in::KeyKind::Down, 0)));
}

TEST(KeyMessageTest, EntryChecksComeInOrder) {
  EXPECT_EQ(CheckKeyEntry(nullptr), KEYHOOK_INVALID_PARAMETER);
  tagKeyEntry e = Entry(0x41, 0x40, 0, 0x03, 0x30);
  e.hWndTarget = 0;
  e.uMsgMatch = 0;
  EXPECT_EQ(CheckKeyEntry(&e), KEYHOOK_INVALID_WINDOW);
  e.hWndTarget = 1;
  EXPECT_EQ(CheckKeyEntry(&e), KEYHOOK_INVALID_MESSAGE);
  e.uMsgMatch = 0x8064;
  EXPECT_EQ(CheckKeyEntry(&e), KEYHOOK_INVALID_VK_RANGE);
  e.byVkFirst = 0x40;
  EXPECT_EQ(CheckKeyEntry(&e), KEYHOOK_INVALID_MODIFIERS);
  e.byModifiers = 0x14;
  EXPECT_EQ(CheckKeyEntry(&e), KEYHOOK_INVALID_INDICATORS);
  e.byIndicators = 0x15;
  EXPECT_EQ(CheckKeyEntry(&e), KEYHOOK_SUCCESS);
  tagMouseIdleEvent m{};
  EXPECT_EQ(CheckMouseEntry(&m), KEYHOOK_INVALID_WINDOW);
  m.hWndTarget = 3;
  EXPECT_EQ(CheckMouseEntry(&m), KEYHOOK_INVALID_MESSAGE);
}

TEST(KeyMessageTest, DecodeFillsOnlyWhatTheFlagsAsk) {
  long lparam = long(int32_t(KeyMessageLParam(Key('F', 0x21, in::KeyKind::Down, kCtrlShift))));
  EXPECT_EQ(DecodeKeyMessage<tagKeyResultA>(42, lparam, nullptr, 0x7F), KEYHOOK_INVALID_PARAMETER);
  tagKeyResultA only{};
  only.hWnd = 7;
  only.byKind = 9;
  EXPECT_EQ(DecodeKeyMessage(42, lparam, &only, 0x04), KEYHOOK_SUCCESS);
  EXPECT_EQ(only.byVk, 0x46);
  EXPECT_EQ(only.hWnd, 7u);
  EXPECT_EQ(only.byKind, 9);

  tagKeyResultA all{};
  DecodeKeyMessage(42, lparam, &all, 0x7F);
  EXPECT_EQ(all.hWnd, 42u);
  EXPECT_EQ(all.byKind, 1);
  EXPECT_EQ(all.byModifiers, 0x14);
  EXPECT_EQ(all.chChar, 0);  // Ctrl+Shift+F gives a control character
  EXPECT_STREQ(all.szKeyName, "F");

  tagKeyResultA shifted{};
  long shiftF = long(int32_t(KeyMessageLParam(Key('F', 0x21, in::KeyKind::Down, in::kModShift))));
  DecodeKeyMessage(0, shiftF, &shifted, 0x2A);
  EXPECT_EQ(shifted.chChar, 'F');
  DecodeKeyMessage(0, shiftF, &shifted, 0x20);  // without the modifiers asked for, Shift is not applied
  EXPECT_EQ(shifted.chChar, 'f');
}

TEST(KeyMessageTest, KeyNamesTellTheSidesApartOnlyInUtf16) {
  long rightCtrl = long(int32_t(KeyMessageLParam(Key(0x11, 0x1D, in::KeyKind::Down, in::kModCtrl, 0, true))));
  tagKeyResultA narrow{};
  DecodeKeyMessage(0, rightCtrl, &narrow, 0x40);
  EXPECT_STREQ(narrow.szKeyName, "Ctrl");
  tagKeyResultW wide{};
  DecodeKeyMessage(0, rightCtrl, &wide, 0x40);
  EXPECT_EQ(std::u16string(wide.szKeyName), u"Right Ctrl");
  long pauseBreak = long(int32_t(KeyMessageLParam(Key(0x03, 0x46, in::KeyKind::Down, in::kModCtrl, 0, true))));
  DecodeKeyMessage(0, pauseBreak, &narrow, 0x40);
  EXPECT_STREQ(narrow.szKeyName, "Break");
}

TEST(KeyMessageTest, ErrorTexts) {
  char buffer[100];
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  EXPECT_EQ(FormatError(6L, buffer, 100), 32);
  EXPECT_STREQ(buffer, "Maxumum entry number is reached.");
  for (int i = 32; i < 100; ++i) ASSERT_EQ(buffer[i], 0) << i;
  for (long code : {99L, -1L, 17L}) {
    buffer[0] = 'x';
    EXPECT_EQ(FormatError(code, buffer, 100), 0);
    EXPECT_EQ(buffer[0], 0);
  }
  EXPECT_EQ(FormatError(0L, static_cast<char*>(nullptr), 10), 0);
  EXPECT_EQ(FormatError(0L, buffer, 0), 0);
  EXPECT_EQ(FormatError(0L, buffer, -5), 0);
  char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(FormatError(0L, small, 6), 5);  // what fits, and the terminator
  EXPECT_STREQ(small, "Opera");
  char16_t wide[54];
  EXPECT_EQ(FormatError(9L, wide, 54), 53);
  EXPECT_EQ(std::u16string(wide), u"The specified process has already installed the hook.");
}
