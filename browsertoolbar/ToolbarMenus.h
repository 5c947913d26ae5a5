// The toolbar module's menu resources, and the texts and pictures their items take when a menu is prepared.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/resources.h"

// One item of a menu table: its command, the language string and default text that localize it, its picture
// (0: none).
struct MenuTextRow {
  uint32_t command;
  uint32_t stringId;
  const char16_t* text;
  uint32_t picture;
};

// The menu resource of that id (its first popup is the menu shown); null for an id the module does not have.
std::unique_ptr<platform::ui::Menu> LoadToolbarMenu(uint32_t id);
// The first popup of a loaded resource, taken out of it; null when it has none.
std::unique_ptr<platform::ui::Menu> FirstPopup(std::unique_ptr<platform::ui::Menu> resource);

// The rows of a menu's table (texts by command) and the pictures its preparation loads; empty for a menu
// without a table.
const std::vector<MenuTextRow>& MenuTextRows(uint32_t menuId);
std::vector<uint32_t> MenuPictures(uint32_t menuId);
