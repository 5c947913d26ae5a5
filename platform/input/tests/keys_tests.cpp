/*
 * Checks the key conversions with tables of cases: keysym to PC key, message parameter to key
 * name, virtual key to scan code, and virtual key with keyboard state to character. The tests pass
 * plain values and open no display. Each loop adds its input to the failure text, since one test
 * runs many rows.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/input/keys.h"

using namespace platform::input;

namespace {
// Puts the scan code into bits 16 to 23 and adds the flags by OR: scan code 0x21 without flags
// gives 0x210000.
uint32_t LParam(uint8_t scan, bool extended, bool anySide = false) {
  return uint32_t(scan) << 16 | (extended ? kLParamExtended : 0) | (anySide ? kLParamAnySide : 0);
}
}  // namespace

// Several rows share a scan code and need the other fields to tell them apart: Home and keypad
// Home differ in the extended flag alone, keypad Home and keypad 7 in the virtual key alone.
TEST(KeysTest, SymbolsGiveTheVirtualKeyAndScanCodeOfThePcKey) {
  struct Case {
    uint32_t keysym;
    uint8_t vk, scan;
    bool extended;
  } cases[] = {
      {XK_f, 0x46, 0x21, false},         {XK_F, 0x46, 0x21, false},        {XK_0, 0x30, 0x0B, false},
      {XK_1, 0x31, 0x02, false},         {XK_F1, 0x70, 0x3B, false},       {XK_F12, 0x7B, 0x58, false},
      {XK_F24, 0x87, 0x76, false},       {XK_Control_L, 0x11, 0x1D, false}, {XK_Control_R, 0x11, 0x1D, true},
      {XK_Shift_R, 0x10, 0x36, false},   {XK_Pause, 0x13, 0x45, false},    {XK_Break, 0x03, 0x46, true},
      {XK_Num_Lock, 0x90, 0x45, true},   {XK_Home, 0x24, 0x47, true},      {XK_KP_Home, 0x24, 0x47, false},
      {XK_KP_7, 0x67, 0x47, false},      {XK_Insert, 0x2D, 0x52, true},    {XK_minus, 0xBD, 0x0C, false},
  };
  for (const Case& c : cases) {
    auto key = KeyFromKeysym(c.keysym);
    ASSERT_TRUE(key) << std::hex << c.keysym;
    EXPECT_EQ(key->vk, c.vk) << std::hex << c.keysym;
    EXPECT_EQ(key->scan, c.scan) << std::hex << c.keysym;
    EXPECT_EQ(key->extended, c.extended) << std::hex << c.keysym;
  }
  EXPECT_FALSE(KeyFromKeysym(XK_exclam));  // a shifted symbol: the caller falls back to the plain one
  EXPECT_FALSE(KeyFromKeysym(0));
}

// The any-side bit takes the side out of the name: 0x1D extended is Right Ctrl, but Ctrl with the
// bit. The low 16 bits have no say, so 0x21FFFF is still F; a scan code without a name gives an
// empty text.
TEST(KeysTest, NamesFollowScanCodeExtendedKeyAndTheAnySideBit) {
  struct Case {
    uint32_t lparam;
    const char* name;
  } cases[] = {
      {LParam(0x21, false), "F"},           {LParam(0x0B, false), "0"},
      {LParam(0x3B, false), "F1"},          {LParam(0x76, false), "F24"},
      {LParam(0x1D, false), "Ctrl"},        {LParam(0x1D, true), "Right Ctrl"},
      {LParam(0x1D, true, true), "Ctrl"},   {LParam(0x36, false), "Right Shift"},
      {LParam(0x36, false, true), "Shift"}, {LParam(0x38, true, true), "Alt"},
      {LParam(0x45, false), "Pause"},       {LParam(0x45, true), "Num Lock"},
      {LParam(0x46, true), "Break"},        {LParam(0x46, false), "Scroll Lock"},
      {LParam(0x47, false), "Num 7"},       {LParam(0x47, true), "Home"},
      {LParam(0x52, true), "Insert"},       {LParam(0x21, false) | 0xFFFF, "F"},
      {LParam(0x7F, false), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyNameFromLParam(c.lparam), c.name) << std::hex << c.lparam;
}

// Where two keys share a virtual key the left one counts, so Shift gives 0x2A and not 0x36. 0x07
// has no key and gives 0.
TEST(KeysTest, VirtualKeysMapToTheScanCodeOfTheirFirstKey) {
  struct Case {
    uint8_t vk;
    uint8_t scan;
  } cases[] = {
      {'A', 0x1E}, {'Z', 0x2C}, {'0', 0x0B}, {'1', 0x02}, {0x70, 0x3B}, {0x7B, 0x58}, {0x87, 0x76},
      {0x1B, 0x01}, {0x0D, 0x1C}, {0x25, 0x4B}, {0x11, 0x1D}, {0x10, 0x2A}, {0xBA, 0x27}, {0x07, 0x00},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanCodeOfVirtualKey(c.vk), c.scan) << int(c.vk);
}

// Shift and Caps Lock cancel out on a letter, so both together give f. Ctrl turns F, the sixth
// letter, into 6, but gives 0 for the digit 1 or when Alt is held too.
TEST(KeysTest, CharactersFollowShiftCapsAndCtrl) {
  struct Case {
    uint8_t vk;
    bool shift, caps, ctrl, alt;
    char32_t ch;
  } cases[] = {
      {'F', false, false, false, false, U'f'}, {'F', true, false, false, false, U'F'},
      {'F', false, true, false, false, U'F'},  {'F', true, true, false, false, U'f'},
      {'F', false, false, true, false, 6},     {'F', false, false, true, true, 0},
      {'F', false, false, false, true, U'f'},  {'1', true, false, false, false, U'!'},
      {0xBD, true, false, false, false, U'_'}, {0x67, false, false, false, false, U'7'},
      {0x20, false, false, false, false, U' '}, {0x70, false, false, false, false, 0},
      {'1', false, false, true, false, 0},
  };
  for (const Case& c : cases) {
    // Indexed by virtual key: 0x80 marks a key held down and 0x01 a lock switched on, which is why
    // Caps Lock gets the low bit.
    uint8_t state[256] = {};
    if (c.shift) state[kVkShift] = 0x80;
    if (c.caps) state[kVkCapsLock] = 0x01;
    if (c.ctrl) state[kVkControl] = 0x80;
    if (c.alt) state[kVkAlt] = 0x80;
    EXPECT_EQ(KeyCharacter(c.vk, state), c.ch) << std::hex << int(c.vk) << c.shift << c.caps << c.ctrl << c.alt;
  }
}
