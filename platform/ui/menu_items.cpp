/*
 * Looks up, changes, adds and removes entries in a menu tree, and prepares outside text for
 * display in one. The operations that address an item by command or position resolve it through
 * Locate, which yields the menu holding it and its index there. Removal needs that pair, because a
 * command may match deep inside a sub-menu whose own vector must be edited. Nothing is cached
 * between calls, so each lookup sees the tree as it stands.
 */
#include "platform/ui/menu_items.h"

#include <algorithm>

namespace platform::ui {
namespace {

// The menu holding the item and its position there.
bool Locate(Menu& menu, uint32_t item, bool byPosition, Menu*& holder, size_t& position) {
  // A position counts only this menu's own entries, separators included, and never descends into
  // sub-menus.
  if (byPosition) {
    if (item >= menu.items().size()) return false;
    holder = &menu;
    position = item;
    return true;
  }
  for (size_t i = 0; i < menu.items().size(); ++i) {
    MenuItem& entry = menu.items()[i];
    // The search is depth-first, and an entry with a sub-menu is never compared by its own
    // command, so it can be reached by position only. If entry 0 opens a sub-menu holding command
    // 5 and entry 1 is also command 5, the nested one is found.
    if (entry.popup) {
      if (Locate(*entry.popup, item, false, holder, position)) return true;
    } else if (entry.command == item && !(entry.flags & kMenuSeparator)) {
      holder = &menu;
      position = i;
      return true;
    }
  }
  return false;
}

}  // namespace

MenuItem* GetMenuItem(Menu& menu, uint32_t item, bool byPosition) {
  Menu* holder = nullptr;
  size_t position = 0;
  // The pointer refers into the holder's vector, so it must not be kept across an insertion or
  // removal there.
  return Locate(menu, item, byPosition, holder, position) ? &holder->items()[position] : nullptr;
}

Menu* GetSubMenu(Menu& menu, size_t position) {
  return position < menu.items().size() ? menu.items()[position].popup.get() : nullptr;
}

int GetMenuItemCount(const Menu& menu) { return static_cast<int>(menu.items().size()); }

std::u16string GetMenuItemText(Menu& menu, uint32_t item, bool byPosition, size_t limit) {
  MenuItem* entry = GetMenuItem(menu, item, byPosition);
  return entry ? entry->text.substr(0, limit) : std::u16string();
}

bool SetMenuItemText(Menu& menu, uint32_t item, bool byPosition, const std::u16string& text) {
  MenuItem* entry = GetMenuItem(menu, item, byPosition);
  if (!entry) return false;
  entry->text = text;
  return true;
}

bool EnableMenuItem(Menu& menu, uint32_t item, bool byPosition, bool enable) {
  MenuItem* entry = GetMenuItem(menu, item, byPosition);
  if (!entry) return false;
  entry->flags = enable ? (entry->flags & ~kMenuGrayed) : (entry->flags | kMenuGrayed);
  return true;
}

bool CheckMenuItem(Menu& menu, uint32_t item, bool byPosition, bool check) {
  MenuItem* entry = GetMenuItem(menu, item, byPosition);
  if (!entry) return false;
  entry->flags = check ? (entry->flags | kMenuChecked) : (entry->flags & ~kMenuChecked);
  return true;
}

bool SetMenuItemBitmaps(Menu& menu, uint32_t item, bool byPosition, const Image* unchecked, const Image* checked) {
  MenuItem* entry = GetMenuItem(menu, item, byPosition);
  if (!entry || (entry->flags & kMenuSeparator)) return false;
  entry->bitmap = unchecked;
  entry->checkedBitmap = checked;
  return true;
}

void AppendMenuItem(Menu& menu, uint32_t command, const std::u16string& text, uint32_t flags) {
  MenuItem entry;
  entry.text = text;
  entry.command = command;
  // Bits other than grayed and checked are dropped, so a caller cannot create a separator this
  // way.
  entry.flags = flags & (kMenuGrayed | kMenuChecked);
  menu.items().push_back(std::move(entry));
}

void InsertMenuItem(Menu& menu, size_t position, uint32_t command, const std::u16string& text, uint32_t flags) {
  MenuItem entry;
  entry.text = text;
  entry.command = command;
  entry.flags = flags & (kMenuGrayed | kMenuChecked);
  // Clamping turns a position past the end into an append: 9 in a menu of three entries becomes 3.
  position = std::min(position, menu.items().size());
  menu.items().insert(menu.items().begin() + static_cast<long>(position), std::move(entry));
}

bool DeleteMenuItem(Menu& menu, uint32_t item, bool byPosition) {
  bool removed = false;
  // The returned sub-menu is discarded here, which destroys it.
  RemoveMenuItem(menu, item, byPosition, &removed);
  return removed;
}

std::unique_ptr<Menu> RemoveMenuItem(Menu& menu, uint32_t item, bool byPosition, bool* removed) {
  Menu* holder = nullptr;
  size_t position = 0;
  if (removed) *removed = false;
  if (!Locate(menu, item, byPosition, holder, position)) return nullptr;
  // The sub-menu has to be moved out first, since erasing the entry would destroy it along with
  // the entry.
  std::unique_ptr<Menu> popup = std::move(holder->items()[position].popup);
  holder->items().erase(holder->items().begin() + static_cast<long>(position));
  if (removed) *removed = true;
  return popup;
}

std::u16string ShownText(std::u16string_view text, size_t maxChars, bool forMenu) {
  std::u16string shown;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The limit is tested before a further character is added, so text of exactly maxChars
    // characters comes back whole. With a limit of 3, "abc" stays as it is, while "abcd" loses its
    // "c" and becomes "ab" plus the ellipsis.
    if (characters == maxChars) {
      // One character's place for the ellipsis: the last one kept goes, a pair of surrogates whole.
      if (!shown.empty() && shown.back() == u'&' && forMenu && shown.size() >= 2) shown.pop_back();
      if (!shown.empty() && shown.back() >= 0xDC00 && shown.back() <= 0xDFFF && shown.size() >= 2) shown.pop_back();
      if (!shown.empty()) shown.pop_back();
      shown += u'\u2026';
      return shown;
    }
    char16_t c = text[i];
    if (c == u'\t' || c == u'\r' || c == u'\n') {
      c = u' ';
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      c = 0xFFFD;
    }
    shown += c;
    if (c == u'&' && forMenu) shown += u'&';
    // A valid surrogate pair is copied together and counts as one character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      shown += text[++i];
    }
    ++characters;
  }
  return shown;
}

}  // namespace platform::ui
