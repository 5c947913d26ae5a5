// The pictures of a dial box's rows (a call's direction, a contact's presence and data source), as both add-ins'
// boxes load them: one image list, each picture found again by the key it was added under.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/common_controls.h"
#include "platform/ui/resources.h"

// The resource numbers of the pictures both boxes show; each box adds the ones that are its own.
enum RowPicture : uint32_t {
  IDI_HISTORY_MISSED = 253, IDI_HISTORY_IN = 255, IDI_HISTORY_OUT = 256,
  IDI_PRESENCE_AVAILABLE = 260, IDI_PRESENCE_BUSY = 261, IDI_PRESENCE_UNKNOWN = 333,
  IDB_SOURCE_CORPORATE = 353, IDB_SOURCE_CORPORATE_MASK = 355, IDB_SOURCE_PERSONAL = 352, IDB_SOURCE_PERSONAL_MASK = 356,
};

class RowPictureList {
 public:
  RowPictureList();
  // The icon resource id, under its own number.
  void AddIcon(uint32_t id);
  // The bitmap resource id with its monochrome mask, under key (a list that holds an icon of the same number
  // gives the bitmap a key of its own).
  void AddBitmap(uint32_t id, uint32_t mask, uint32_t key);
  // The picture's index in the list, or -1.
  int Index(uint32_t key) const;
  const platform::ui::ImageList* Images() const { return images_.get(); }
  const platform::ui::Image* Picture(uint32_t key) const;

 private:
  std::unique_ptr<platform::ui::ImageList> images_;
  std::vector<std::pair<uint32_t, int>> indexes_;  // key to index
};
