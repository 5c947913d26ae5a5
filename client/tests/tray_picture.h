// What the tray shows, read from a screen grab: the main colour of an icon's picture and how many pixels of a
// docked icon's place come near it.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <map>

#include "testing/x/XFixture.h"

namespace tray_picture {

// The most frequent opaque colour of a picture.
inline QRgb MainColour(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) ++counts[image.pixel(x, y) & 0xFFFFFF];
  QRgb best = 0;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) most = count, best = colour;
  return best;
}

inline int PixelsNear(const x_testing::ScreenGrab& grab, const x_testing::ScreenRect& rect, QRgb colour) {
  int near = 0;
  for (int y = rect.y; y < rect.y + rect.height && y < grab.height; ++y)
    for (int x = rect.x; x < rect.x + rect.width && x < grab.width; ++x) {
      uint32_t pixel = grab.At(x, y);
      if (std::abs(qRed(pixel) - qRed(colour)) < 12 && std::abs(qGreen(pixel) - qGreen(colour)) < 12 &&
          std::abs(qBlue(pixel) - qBlue(colour)) < 12)
        ++near;
    }
  return near;
}

}  // namespace tray_picture
