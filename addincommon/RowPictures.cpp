/*
 * Loads row pictures into one 16 by 16 image list and records each position the list returns
 * beside the caller's key, so that rows can look a picture up by key.
 */
#include "addincommon/RowPictures.h"

#include "addincommon/ToolbarResources.h"

namespace ui = platform::ui;

RowPictureList::RowPictureList() : images_(std::make_unique<ui::ImageList>(16, 16)) {}

void RowPictureList::AddIcon(uint32_t id) {
  std::unique_ptr<ui::Image> icon = LoadToolbarIcon(id);
  indexes_.push_back({id, images_->AddIcon(icon.get())});
}

void RowPictureList::AddBitmap(uint32_t id, uint32_t mask, uint32_t key) {
  std::unique_ptr<ui::Image> bitmap = LoadToolbarBitmap(id);
  std::unique_ptr<ui::Image> maskBitmap = LoadMonochromeMask(mask);
  indexes_.push_back({key, images_->Add(bitmap.get(), maskBitmap.get())});
}

int RowPictureList::Index(uint32_t key) const {
  // Searched in the order added, so the first of two equal keys wins.
  for (const auto& [added, index] : indexes_) {
    if (added == key) return index;
  }
  return -1;
}

const ui::Image* RowPictureList::Picture(uint32_t key) const { return images_->Picture(Index(key)); }
