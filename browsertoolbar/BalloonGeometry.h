// The balloon's layout as plain arithmetic, apart from its window: the header and window sizes, the quadrant
// of the anchor, the stem and body of the window, the window's place inside the bounding area and its client
// rectangle.
#pragma once

#include <array>

namespace balloon {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

// The room around the parts of a balloon, and the stem's height.
constexpr int kMargin = 8;
constexpr int kStemHeight = 20;
constexpr int kCloseButtonSize = 14;
constexpr int kCornerEllipse = 24;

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

// The client area in window coordinates: 8 in from each side, 20 more on the stem's side, never inverted.
Rect ClientRect(Size window, int quadrant);

}  // namespace balloon
