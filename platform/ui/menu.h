// Menus as a model: items with their caption, shortcut, hint, state and handler, nested as the menu bar and
// its pop-ups are. A window renders them when it shows them; programs that never show them still click them.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

struct MenuItem {
  std::string caption;  // "&" marks the access key
  std::string shortcut;  // "Alt+X", "Ctrl+C", "F1"
  std::string hint;
  bool enabled = true;
  bool separator = false;
  bool isDefault = false;
  std::function<void()> onClick;
  std::vector<MenuItem> items;

  static MenuItem Separator() {
    MenuItem item;
    item.separator = true;
    return item;
  }
};

class Menu {
 public:
  std::vector<MenuItem> items;

  // The item reached through one caption per level ("&File", "E&xit"); null when there is none.
  MenuItem* Find(std::initializer_list<std::string_view> path);
  // Runs the handler as a click would; false for a separator, a disabled item or one without handler.
  static bool Click(const MenuItem& item);
};

}  // namespace platform::ui
