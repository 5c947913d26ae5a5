#include "addincommon/ToolbarResources.h"

#include "platform/ui/common_controls.h"

namespace {

uint32_t ColourOf(uint32_t id) {
  uint32_t mixed = id * 2654435761u;
  return ((mixed >> 8) & 0xFFFFFF) | 0x303030;
}

}  // namespace

std::unique_ptr<platform::ui::Image> LoadToolbarBitmap(uint32_t id) {
  return platform::ui::MakePicture(16, 16, ColourOf(id), id % 2 == 0);
}

std::unique_ptr<platform::ui::Image> LoadToolbarIcon(uint32_t id) {
  return platform::ui::MakePicture(16, 16, ColourOf(id), true);
}

std::unique_ptr<platform::ui::Image> LoadMonochromeMask(uint32_t) {
  return platform::ui::MakePicture(16, 16, 0x000000, false);
}
