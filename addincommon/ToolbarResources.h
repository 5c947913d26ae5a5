// The pictures of the toolbar and the add-in by resource id. The pictures are drawn here: each id has its own
// colour, and a mask resource leaves its frame transparent.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/resources.h"

std::unique_ptr<platform::ui::Image> LoadToolbarBitmap(uint32_t id);
std::unique_ptr<platform::ui::Image> LoadToolbarIcon(uint32_t id);
// The monochrome 16 by 16 load of a bitmap, used as its mask: everything shown.
std::unique_ptr<platform::ui::Image> LoadMonochromeMask(uint32_t id);
