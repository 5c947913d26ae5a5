/*
 * Stateless geometry for a balloon window with a tail, in whole pixels. SideOf turns the anchor
 * into a Side, from which Tail and Body compute matching shapes; ClientRect takes the tail's place
 * as a flag instead. PushInside and KeepInside return offsets to add to a position, not new
 * positions.
 */
#include "common/BalloonShape.h"

#include <algorithm>

namespace balloon {

Size HeaderSize(Size icon, Size closeButton, Size title) {
  Size header;
  for (const Size& part : {icon, closeButton, title}) {
    if (part.cx <= 0 && part.cy <= 0) continue;
    if (header.cx != 0) header.cx += kMargin;
    header.cx += part.cx;
    header.cy = std::max(header.cy, part.cy);
  }
  return header;
}

Side SideOf(Point anchor, const Rect& area) {
  Side side;
  side.lower = anchor.y >= area.top + area.Height() / 2;
  side.left = anchor.x < area.left + area.Width() / 2;
  return side;
}

std::array<Point, 3> Tail(Side side, Size window) {
  const int w = window.cx, h = window.cy;
  // The two sides mirror each other: with w = 220, q is 50, so a left tail has x values 70 and 50,
  // a right one 150 and 170.
  const int q = (w - 20) / 4;
  // The base's near end, the tip, the base's far end: the tip stands over the base's end nearer the edge.
  const int nearX = side.left ? q + 20 : 3 * q;
  const int tipX = side.left ? q : 3 * q + 20;
  // One or two pixels deeper than the stem height, so the base overlaps the body and leaves no
  // gap.
  const int baseY = side.lower ? h - 22 : 21;
  const int tipY = side.lower ? h - 2 : 1;
  std::array<Point, 3> tail{Point{nearX, baseY}, Point{tipX, tipY}, Point{tipX, baseY}};
  for (Point& point : tail) point.x = std::min(std::max(point.x, kMargin), w - kMargin);
  return tail;
}

Rect Body(Side side, Size window) {
  return side.lower ? Rect{0, 0, window.cx, window.cy - kStemHeight} : Rect{0, kStemHeight, window.cx, window.cy};
}

Rect ClientRect(Size window, bool tailOnTop) {
  Rect rect{kMargin, kMargin, window.cx - kMargin, window.cy - kMargin};
  if (tailOnTop) rect.top += kStemHeight;
  else rect.bottom -= kStemHeight;
  rect.right = std::max(rect.right, rect.left);
  rect.bottom = std::max(rect.bottom, rect.top);
  return rect;
}

Point PushInside(Point origin, Size window, const Rect& area, Point stack) {
  Point move;
  if (origin.x < area.left) {
    move.x = area.left - origin.x - stack.x;
  } else if (origin.x + window.cx >= area.right) {
    move.x = area.right - (origin.x + window.cx) - stack.x;
  }
  // Vertically the stem height is left out at both ends, so up to 20 pixels may overhang without a
  // move.
  if (origin.y + kStemHeight < area.top) {
    move.y = area.top - (origin.y + kStemHeight) - stack.y;
  } else if (origin.y + window.cy - kStemHeight >= area.bottom) {
    move.y = area.bottom - (origin.y + window.cy - kStemHeight) - stack.y;
  }
  return move;
}

int KeepInside(int low, int size, int areaLow, int areaHigh) {
  // For a span longer than the area the larger offset wins: low 50, size 120 in 0..100 gives
  // max(-70, -50) = -50.
  if (low + size > areaHigh) return std::max(areaHigh - (low + size), areaLow - low);
  return low < areaLow ? areaLow - low : 0;
}

}  // namespace balloon
