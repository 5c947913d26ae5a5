/*
 * Finds entries in a nested item model by exact caption, one level per path element, and runs
 * their handlers directly.
 */
#include "platform/ui/menu.h"

namespace platform::ui {

MenuItem* Menu::Find(std::initializer_list<std::string_view> path) {
  std::vector<MenuItem>* level = &items;
  MenuItem* found = nullptr;
  for (std::string_view caption : path) {
    found = nullptr;
    for (MenuItem& item : *level)
      if (!item.separator && item.caption == caption) {
        found = &item;
        break;
      }
    if (!found) return nullptr;
    // Descends only after a match; an empty path never gets here and yields null.
    level = &found->items;
  }
  return found;
}

bool Menu::Click(const MenuItem& item) {
  if (item.separator || !item.enabled || !item.onClick) return false;
  item.onClick();
  return true;
}

}  // namespace platform::ui
