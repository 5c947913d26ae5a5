// The pictures of the toolbar and the add-in by resource id, drawn here: each is a small rounded tile in the
// colour of what it stands for with a white sign on it (a handset, a pause, a status mark). A mask resource is
// black (everything shown): a picture's own transparent corners are its mask.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/resources.h"

// Drawn for the density of the screen: 16 by 16, or 32 by 32 pixels standing for 16 by 16 on a 2x screen.
std::unique_ptr<platform::ui::Image> LoadToolbarBitmap(uint32_t id);
std::unique_ptr<platform::ui::Image> LoadToolbarIcon(uint32_t id);
// The monochrome 16 by 16 load of a bitmap, used as its mask: everything shown.
std::unique_ptr<platform::ui::Image> LoadMonochromeMask(uint32_t id);
// The picture of a resource (an icon resource or a bitmap one: some numbers are both) at scale 1 or 2.
std::unique_ptr<platform::ui::Image> DrawToolbarPicture(uint32_t id, bool icon, int scale);
