// The toolbar's pictures as drawn for a screen of density 1 and 2: each button's and each status mark's own
// tile with a sign on it, the connected mark green and the disconnected one red.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <map>
#include <set>

#include "addincommon/ToolbarResources.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using namespace toolbar;

// The picture's most frequent opaque colour: its tile.
QRgb TileOf(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 255) ++counts[image.pixel(x, y) & 0xFFFFFF];
    }
  }
  QRgb tile = 0;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) tile = colour, most = count;
  }
  return tile;
}

QImage Drawn(uint32_t id, int scale) {
  std::unique_ptr<platform::ui::Image> picture = DrawToolbarPicture(id, false, scale);
  return picture ? picture->image().convertToFormat(QImage::Format_ARGB32) : QImage();
}

TEST(ToolbarPictures, EachButtonAndMarkIsItsOwnTileWithASignAtBothDensities) {
  platform::ui::testing::App();
  const uint32_t buttons[] = {IDB_ABOUT, IDB_DIAL, IDB_ANSWER, IDB_HANGUP, IDB_HOLD, IDB_RESUME};
  const uint32_t marks[] = {IDB_CONNECTED_MARK, IDB_DISCONNECTED_MARK};
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::set<QRgb> tiles;
    for (uint32_t id : {IDB_ABOUT, IDB_DIAL, IDB_ANSWER, IDB_HANGUP, IDB_HOLD, IDB_RESUME, IDB_CONNECTED_MARK,
                        IDB_DISCONNECTED_MARK}) {
      SCOPED_TRACE("picture " + std::to_string(id));
      const QImage image = Drawn(id, scale);
      ASSERT_EQ(image.width(), 16 * scale);
      ASSERT_EQ(image.height(), 16 * scale);
      EXPECT_EQ(image.devicePixelRatio(), scale);
      EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a rounded corner";
      if (std::find(std::begin(buttons), std::end(buttons), id) != std::end(buttons)) tiles.insert(TileOf(image));
      int sign = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QRgb c = image.pixel(x, y);
          sign += qAlpha(c) == 255 && std::min({qRed(c), qGreen(c), qBlue(c)}) >= 200;  // white, smoothed edges too
        }
      }
      EXPECT_GE(sign * 20, image.width() * image.height()) << "a white sign on the tile";
    }
    EXPECT_EQ(tiles.size(), std::size(buttons)) << "a colour of its own for each button";
    const QRgb connected = TileOf(Drawn(marks[0], scale)), disconnected = TileOf(Drawn(marks[1], scale));
    EXPECT_GT(qGreen(connected), qRed(connected) + 60) << "connected is green";
    EXPECT_GT(qRed(disconnected), qGreen(disconnected) + 60) << "disconnected is red";
  }
  // The 2x picture is drawn at its own size, finer than the 1x one doubled.
  const QImage fine = Drawn(IDB_DIAL, 2), coarse = Drawn(IDB_DIAL, 1).scaled(32, 32);
  bool finer = false;
  for (int y = 0; y < 32 && !finer; ++y) {
    for (int x = 0; x < 32 && !finer; ++x) finer = fine.pixel(x, y) != coarse.pixel(x, y);
  }
  EXPECT_TRUE(finer);
  // A 16 by 16 image list keeps a 2x picture's pixels for a 2x screen.
  platform::ui::ImageList list(16, 16);
  std::unique_ptr<platform::ui::Image> sharp = DrawToolbarPicture(IDB_DIAL, false, 2);
  const int index = list.Add(sharp.get(), LoadMonochromeMask(IDB_DIAL).get());
  ASSERT_NE(list.Picture(index), nullptr);
  EXPECT_EQ(list.Picture(index)->image().width(), 32);
  EXPECT_EQ(list.Picture(index)->image().devicePixelRatio(), 2);
  EXPECT_EQ(list.Picture(index)->image().pixel(16, 16), sharp->image().pixel(16, 16));
}

}  // namespace
