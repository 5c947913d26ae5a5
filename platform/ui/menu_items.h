// Operations on the items of a menu of the menu model (resources.h), as menu resources are driven: an item is
// addressed by its command (the first one found anywhere in the tree, sub-menus included) or by its position
// in the menu itself. Each answers false (or nothing) when there is no such item.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/resources.h"

namespace platform::ui {

MenuItem* GetMenuItem(Menu& menu, uint32_t item, bool byPosition);
// The sub-menu of the item at position; null when that item opens none.
Menu* GetSubMenu(Menu& menu, size_t position);
int GetMenuItemCount(const Menu& menu);

// The text is read cut to limit characters.
std::u16string GetMenuItemText(Menu& menu, uint32_t item, bool byPosition, size_t limit = 256);
bool SetMenuItemText(Menu& menu, uint32_t item, bool byPosition, const std::u16string& text);
bool EnableMenuItem(Menu& menu, uint32_t item, bool byPosition, bool enable);
bool CheckMenuItem(Menu& menu, uint32_t item, bool byPosition, bool check);
// The pictures an item shows unchecked and checked (either may be null: no picture).
bool SetMenuItemBitmaps(Menu& menu, uint32_t item, bool byPosition, const Image* unchecked, const Image* checked);

// Appends an item (a plain command item with the state flags given: kMenuGrayed, kMenuChecked).
void AppendMenuItem(Menu& menu, uint32_t command, const std::u16string& text, uint32_t flags = 0);
// Inserts an item at the position of the menu itself (at the end for a position past it).
void InsertMenuItem(Menu& menu, size_t position, uint32_t command, const std::u16string& text, uint32_t flags = 0);
// Deletes the item; a sub-menu it opened goes with it.
bool DeleteMenuItem(Menu& menu, uint32_t item, bool byPosition);
// Takes the item out of the menu; the sub-menu it opened is handed to the caller (null for a plain item).
std::unique_ptr<Menu> RemoveMenuItem(Menu& menu, uint32_t item, bool byPosition, bool* removed = nullptr);

// A text from outside (a name, a number) as a menu item or a list entry shows it, written as it came: a tab,
// CR or LF becomes a blank and any other control character U+FFFD; more than maxChars characters are cut to
// maxChars with an ellipsis as the last; for a menu (forMenu) each "&" is doubled, so that it shows as "&" and
// marks no mnemonic.
std::u16string ShownText(std::u16string_view text, size_t maxChars, bool forMenu);

}  // namespace platform::ui
