/*
 * Copies and searches menu trees, decodes image bytes through Qt and turns a font description into
 * a QFont.
 */
#include "platform/ui/resources.h"

#include <QFont>
#include <QImage>

namespace platform::ui {

Menu::Menu(const Menu& other) { *this = other; }

Menu& Menu::operator=(const Menu& other) {
  if (this == &other) return *this;
  items_.clear();
  for (const auto& item : other.items_) {
    // The popup is left null here and cloned below, since a unique pointer cannot be copied; the
    // bitmap pointers are shared with the source.
    MenuItem copy{item.text, item.command, item.flags, nullptr, item.bitmap, item.data, item.checkedBitmap};
    if (item.popup) copy.popup = std::make_unique<Menu>(*item.popup);
    items_.push_back(std::move(copy));
  }
  return *this;
}

MenuItem* Menu::FindCommand(uint32_t command) {
  for (auto& item : items_) {
    // An item with a popup is not matched by its own command; only its submenu is searched.
    if (item.popup) {
      if (MenuItem* found = item.popup->FindCommand(command)) return found;
    } else if (item.command == command && !(item.flags & kMenuSeparator)) {
      return &item;
    }
  }
  return nullptr;
}

std::unique_ptr<Image> Image::FromEncoded(const std::string& bytes) {
  auto decoded = std::make_unique<QImage>();
  if (!decoded->loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
    return nullptr;
  }
  // The constructor is private, out of reach of make_unique.
  std::unique_ptr<Image> image(new Image);
  image->image_ = std::move(decoded);
  return image;
}

Image::~Image() = default;
int Image::width() const { return image_->width(); }
int Image::height() const { return image_->height(); }

QFont Font::ToQFont() const {
  QFont font(QString::fromStdString(faceName_));
  // Height 0 keeps Qt's default size.
  if (height_ > 0) font.setPixelSize(height_);
  return font;
}

}  // namespace platform::ui
