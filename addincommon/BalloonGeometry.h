// The balloon's layout as plain arithmetic, apart from its window: the header and window sizes, the quadrant
// of the anchor, the stem and body of the window, the window's place inside the bounding area and its client
// rectangle.
#pragma once

#include <array>

#include "common/BalloonShape.h"

namespace balloon {

constexpr int kCloseButtonSize = 14;

// The header of an icon, a close button and a title (a size of 0 by 0 for a part that is not there), laid from
// left to right with 8 pixels between the parts.
Size HeaderSize(Size icon, bool closeButton, Size title);
// Where the content is measured and drawn: the bounding area moved to the origin, from 8 below the header, as
// wide as half the area.
Rect ContentRect(const Rect& bounds, int headerHeight);
Size WindowSize(Size header, Size content);

// 0: upper right, 1: upper left, 2: lower left, 3: lower right (the area's midpoints by integer halves).
int Quadrant(Point anchor, const Rect& bounds);

struct Layout {
  int quadrant = 0;
  Size size;
  Point topLeft;               // of the window, in screen coordinates
  std::array<Point, 3> stem;   // window coordinates; stem[1] is the tip
  Rect body;                   // the rounded part, window coordinates
};
// The window of that size for the anchor, moved inside the bounding area, its tip kept on the anchor's x.
Layout Place(Point anchor, Size window, const Rect& bounds);

// The client area of a window placed in that quadrant.
inline Rect ClientRect(Size window, int quadrant) { return ClientRect(window, quadrant < 2); }

}  // namespace balloon
