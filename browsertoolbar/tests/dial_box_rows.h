// The dial box's owner-drawn rows drawn into a picture, for the tests that check what a row shows.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <memory>

#include "browsertoolbar/DialBox.h"
#include "addincommon/ToolbarResources.h"
#include "platform/ui/colors.h"

namespace toolbar_testing {

// A row drawn into a picture: the colour at a point.
class Row {
 public:
  explicit Row(CDirNum& box) : box_(box), picture_(470, 20, QImage::Format_RGB32) { picture_.fill(Qt::black); }
  void Draw(uint32_t item, uint32_t state) {
    QPainter painter(&picture_);
    platform::ui::DRAWITEMSTRUCT draw;
    draw.CtlType = platform::ui::ODT_COMBOBOX;
    draw.itemID = item;
    draw.itemState = state;
    draw.hDC = &painter;
    draw.rcItem = QRect(0, 0, 470, 20);
    draw.hwndItem = box_.ComboControl();
    intptr_t result = 0;
    EXPECT_TRUE(box_.ProcessWindowMessage(platform::ui::kMsgDrawItem, 0, reinterpret_cast<LPARAM>(&draw), result));
  }
  QRgb At(int x, int y) const { return picture_.pixel(x, y) & 0xFFFFFF; }
  // Whether the 16 by 16 picture at x shows the icon (or the bitmap) of the resource.
  bool Shows(int x, uint32_t resource, bool bitmap = false) const {
    std::unique_ptr<platform::ui::Image> expected = bitmap ? LoadToolbarBitmap(resource) : LoadToolbarIcon(resource);
    return At(x + 4, 4) == (expected->image().pixel(4, 4) & 0xFFFFFF);
  }
  bool Inked(int from, int to) const {
    QRgb background = At(to - 1, 19);
    for (int x = from; x < to; ++x) {
      for (int y = 0; y < 20; ++y) {
        if (At(x, y) != background) return true;
      }
    }
    return false;
  }

 private:
  CDirNum& box_;
  QImage picture_;
};

}  // namespace toolbar_testing
