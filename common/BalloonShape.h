// The arithmetic both balloon windows share (the browser toolbar's and the desktop client's call balloon): the
// halves of the area the anchor falls in, the tail's three points, the rounded body beside it, the client area
// inside the margins, and the push and the least move that bring a window back inside its area.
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

// The room between the window's edge and its client area, and the tail's height.
constexpr int kMargin = 8;
constexpr int kStemHeight = 20;
constexpr int kCornerEllipse = 24;

// A header of an icon, a close button and a title laid from left to right, the margin between each part and the
// one before it (a part of 0 by 0 is not there); as tall as its tallest part.
Size HeaderSize(Size icon, Size closeButton, Size title);

// Which half of the area the anchor lies in, by the area's midpoints (integer halves); the midpoint itself
// counts as lower and right.
struct Side {
  bool lower = false;
  bool left = false;
};
Side SideOf(Point anchor, const Rect& area);

// The tail of a window of that size: a quarter in from the side the anchor is on, on top for an upper anchor and
// at the bottom for a lower one; [1] is the tip. Every x is kept within the margin of both edges.
std::array<Point, 3> Tail(Side side, Size window);
// The rounded part: the whole window but the tail's height on the tail's side.
Rect Body(Side side, Size window);
// The client area in window coordinates: the margin in from each side, the tail's height more on the tail's side,
// never inverted.
Rect ClientRect(Size window, bool tailOnTop);

// How far a window at origin must move to stand inside the area (0 where it fits). Beyond an edge it is moved
// back to it and then stepped by `stack` further towards the area's inside-left and top (x subtracted, y
// subtracted), which lets windows that share an anchor stand beside each other.
Point PushInside(Point origin, Size window, const Rect& area, Point stack = {});

// How far a span from low, size long, must move along one axis to lie inside areaLow..areaHigh, the least it
// takes (0 where it fits); one longer than the area ends with its low end on areaLow.
int KeepInside(int low, int size, int areaLow, int areaHigh);

}  // namespace balloon
