// User-interface resources as plain objects: menus as a model (rendered by the window layer), images and
// fonts. Handles to them are pointers owned by whoever the call that made them says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;
class QFont;

namespace platform::ui {

// Menu item state bits, as the resource scripts name them.
constexpr uint32_t kMenuGrayed = 0x0001;
constexpr uint32_t kMenuChecked = 0x0008;
constexpr uint32_t kMenuSeparator = 0x0800;
constexpr uint32_t kMenuPopup = 0x0010;
constexpr uint32_t kMenuDefault = 0x1000;  // shown bold
constexpr uint32_t kMenuOwnerDraw = 0x0100;   // its owner measures and draws it from its data
constexpr uint32_t kMenuBreak = 0x0040;       // starts a new column
constexpr uint32_t kMenuBarBreak = 0x0020;    // starts a new column after a line

class Menu;
class Image;

struct MenuItem {
  std::u16string text;
  uint32_t command = 0;  // 0 for a separator or a popup
  uint32_t flags = 0;
  std::unique_ptr<Menu> popup;  // set for a popup item
  const Image* bitmap = nullptr;  // shown before the text; the caller keeps it alive
  uintptr_t data = 0;             // the owner's item data
  const Image* checkedBitmap = nullptr;  // shown in place of bitmap while the item is checked
};

class Menu {
 public:
  Menu() = default;
  Menu(const Menu& other);
  Menu& operator=(const Menu& other);

  std::vector<MenuItem>& items() { return items_; }
  const std::vector<MenuItem>& items() const { return items_; }
  // The item with this command id anywhere in the tree; null when none.
  MenuItem* FindCommand(uint32_t command);

 private:
  std::vector<MenuItem> items_;
};

// A decoded picture (bitmaps, icons and cursors alike).
class Image {
 public:
  // Null when the bytes are not a picture Qt can read (PNG is what packs hold).
  static std::unique_ptr<Image> FromEncoded(const std::string& bytes);
  ~Image();
  int width() const;
  int height() const;
  const QImage& image() const { return *image_; }

 private:
  Image() = default;
  std::unique_ptr<QImage> image_;
};

// A font description; the Qt font is made on demand, when a GUI application exists.
class Font {
 public:
  explicit Font(std::string faceName, int height = 0) : faceName_(std::move(faceName)), height_(height) {}
  const std::string& faceName() const { return faceName_; }
  int height() const { return height_; }
  QFont ToQFont() const;

 private:
  std::string faceName_;
  int height_;
};

}  // namespace platform::ui

using HMENU = platform::ui::Menu*;
using HBITMAP = platform::ui::Image*;
using HICON = platform::ui::Image*;
using HCURSOR = platform::ui::Image*;
using HFONT = platform::ui::Font*;
