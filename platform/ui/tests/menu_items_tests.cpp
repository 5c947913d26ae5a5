// Menu items addressed by command (anywhere in the tree) and by position: texts, states, pictures, and the
// items appended, deleted and removed.
#include <gtest/gtest.h>

#include "platform/ui/common_controls.h"
#include "platform/ui/menu_items.h"

namespace platform::ui {
namespace {

// File (Open 10, a separator, Recent > (Last 20), Exit 11), Help 12.
Menu Sample() {
  // The menus are built from the inside out: each popup is a copy of the menu given to it, so that
  // menu must be filled first.
  Menu recent;
  AppendMenuItem(recent, 20, u"Last");
  Menu file;
  AppendMenuItem(file, 10, u"Open");
  MenuItem separator;
  separator.flags = kMenuSeparator;
  file.items().push_back(std::move(separator));
  // The popup item is put together by hand because AppendMenuItem drops kMenuPopup from the flags
  // it is given.
  MenuItem sub;
  sub.text = u"Recent";
  sub.flags = kMenuPopup;
  sub.popup = std::make_unique<Menu>(recent);
  file.items().push_back(std::move(sub));
  AppendMenuItem(file, 11, u"Exit", kMenuGrayed);
  Menu bar;
  MenuItem top;
  top.text = u"File";
  top.flags = kMenuPopup;
  top.popup = std::make_unique<Menu>(file);
  bar.items().push_back(std::move(top));
  AppendMenuItem(bar, 12, u"Help");
  return bar;
}

// A command is looked up through the whole tree, so 20 is found two levels down, while a position
// counts in the given menu alone. The separator and the popups have no command set, and asking for
// command 0 finds none of them.
TEST(MenuItems, ItemsByCommandAnywhereAndByPositionInTheMenuItself) {
  Menu menu = Sample();
  struct Case {
    uint32_t item;
    bool byPosition;
    const char* text;  // null: no such item
  } cases[] = {{10, false, "Open"}, {20, false, "Last"}, {12, false, "Help"}, {0, true, "File"},
               {1, true, "Help"},   {2, true, nullptr},  {99, false, nullptr}, {0, false, nullptr}};
  for (const Case& c : cases) {
    MenuItem* item = GetMenuItem(menu, c.item, c.byPosition);
    EXPECT_EQ(item != nullptr, c.text != nullptr) << c.item;
    if (!item) {
      EXPECT_FALSE(SetMenuItemText(menu, c.item, c.byPosition, u"x"));
      continue;
    }
    // The expected text is widened character by character, which holds for plain ASCII.
    EXPECT_EQ(GetMenuItemText(menu, c.item, c.byPosition), std::u16string(c.text, c.text + std::char_traits<char>::length(c.text)));
  }
  EXPECT_EQ(GetMenuItemText(menu, 10, false, 2), u"Op");  // read cut to the limit
  ASSERT_NE(GetSubMenu(menu, 0), nullptr);
  EXPECT_EQ(GetSubMenu(menu, 1), nullptr);
  // The separator counts as an item: Open, separator, Recent, Exit.
  EXPECT_EQ(GetMenuItemCount(*GetSubMenu(menu, 0)), 4);
}

TEST(MenuItems, StatesPicturesAndTheItemsTakenOut) {
  Menu menu = Sample();
  // The last argument is the enabled state, so true clears kMenuGrayed, which Sample set on Exit.
  EXPECT_TRUE(EnableMenuItem(menu, 11, false, true));
  EXPECT_FALSE(GetMenuItem(menu, 11, false)->flags & kMenuGrayed);
  EXPECT_TRUE(EnableMenuItem(menu, 20, false, false));
  EXPECT_TRUE(GetMenuItem(menu, 20, false)->flags & kMenuGrayed);
  // Position 1 of the bar is Help, which the next line reads back by its command 12.
  EXPECT_TRUE(CheckMenuItem(menu, 1, true, true));
  EXPECT_TRUE(GetMenuItem(menu, 12, false)->flags & kMenuChecked);
  std::unique_ptr<Image> off = MakePicture(16, 16, 0x00FF00, false), on = MakePicture(16, 16, 0xFF0000, true);
  // The items keep plain pointers to the pictures, the unchecked one first; off and on stay owned
  // by the test and must outlive their use in the menu.
  EXPECT_TRUE(SetMenuItemBitmaps(menu, 10, false, off.get(), on.get()));
  EXPECT_EQ(GetMenuItem(menu, 10, false)->bitmap, off.get());
  EXPECT_EQ(GetMenuItem(menu, 10, false)->checkedBitmap, on.get());
  Menu copy = menu;  // pictures and states go with a copy
  EXPECT_EQ(GetMenuItem(copy, 10, false)->checkedBitmap, on.get());
  EXPECT_FALSE(SetMenuItemBitmaps(*GetSubMenu(menu, 0), 1, true, off.get(), on.get()));  // a separator

  // Removing a popup hands its sub-menu over; deleting takes it along.
  Menu& file = *GetSubMenu(menu, 0);
  bool removed = false;
  std::unique_ptr<Menu> recent = RemoveMenuItem(file, 2, true, &removed);
  EXPECT_TRUE(removed);
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(GetMenuItemText(*recent, 20, false), u"Last");
  EXPECT_EQ(GetMenuItem(menu, 20, false), nullptr);
  EXPECT_TRUE(DeleteMenuItem(menu, 11, false));
  EXPECT_FALSE(DeleteMenuItem(menu, 11, false));
  // Recent and Exit are gone; Open and the separator are left.
  EXPECT_EQ(GetMenuItemCount(file), 2);
  AppendMenuItem(file, 30, u"New", kMenuChecked | kMenuPopup);  // only state bits are taken
  EXPECT_EQ(GetMenuItem(menu, 30, false)->flags, kMenuChecked);
  // Inserting by position: before the item there, or at the end for a position past it.
  InsertMenuItem(file, 0, 31, u"First", kMenuGrayed | kMenuPopup);
  InsertMenuItem(file, 99, 32, u"End");
  // The order is now First, Open, separator, New, End, so New has moved from index 2 to 3.
  ASSERT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(file.items()[0].command, 31u);
  EXPECT_EQ(file.items()[0].flags, kMenuGrayed);
  EXPECT_EQ(file.items()[3].command, 30u);
  EXPECT_EQ(GetMenuItemText(file, 4, true), u"End");
}

TEST(ShownText, ShowsOutsideTextsAsWrittenWithoutControlsAndCut) {
  // maxChars counts characters and not UTF-16 units, and forMenu doubles the sign & so that a menu
  // shows it instead of underlining the next letter.
  struct Case {
    const char* name;
    std::u16string text;
    size_t maxChars;
    bool forMenu;
    std::u16string shown;
  };
  // The ellipsis takes one place of the limit: abcdef cut to 5 keeps four letters and adds it. The
  // text with two emoji has 7 units but 5 characters, so it fits 5; at 4 it keeps abc and the
  // ellipsis. In abcd&fgh the fifth place goes to the ellipsis, so no half of a doubled sign is
  // left behind.
  const Case cases[] = {
      {"a mnemonic sign in a menu", u"Tom & Jerry", 40, true, u"Tom && Jerry"},
      {"a mnemonic sign in a list", u"Tom & Jerry", 40, false, u"Tom & Jerry"},
      {"tab, CR and LF are blanks", u"a\tb\rc\nd", 40, false, u"a b c d"},
      {"other controls are replaced", u"a\x1b\x07\x7f\x85z", 40, false, u"a\uFFFD\uFFFD\uFFFD\uFFFDz"},
      {"exactly the limit stays whole", u"abcde", 5, false, u"abcde"},
      {"one past the limit is cut", u"abcdef", 5, false, u"abcd\u2026"},
      {"a pair counts as one character", u"abc\U0001F600\U0001F600", 5, false, u"abc\U0001F600\U0001F600"},
      {"a cut never splits a pair", u"abc\U0001F600\U0001F600", 4, false, u"abc\u2026"},
      {"a cut after a mnemonic sign drops it whole", u"abcd&fgh", 5, true, u"abcd\u2026"},
      {"empty", u"", 5, true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownText(c.text, c.maxChars, c.forMenu), c.shown);
  }
}

}  // namespace
}  // namespace platform::ui
