/*
 * Combines measured header and content sizes into a window size and places that window by an
 * anchor, as stateless arithmetic: the side of the anchor decides stem and body, then the window
 * is pushed inside the bounding area.
 */
#include "addincommon/BalloonGeometry.h"

#include <algorithm>

namespace balloon {

Size HeaderSize(Size icon, bool closeButton, Size title) {
  Size close = closeButton ? Size{kCloseButtonSize, kCloseButtonSize} : Size{};
  return HeaderSize(icon, close, title);
}

Rect ContentRect(const Rect& bounds, int headerHeight) {
  Rect rect{0, 0, bounds.Width(), bounds.Height()};
  rect.top = headerHeight + kMargin;
  rect.right = rect.Width() / 2;
  return rect;
}

Size WindowSize(Size header, Size content) {
  return {std::max(header.cx, content.cx) + 2 * kMargin, header.cy + content.cy + kMargin + 2 * kMargin + kStemHeight};
}

namespace {
// The toolbar numbers its quadrants clockwise from the upper right.
int QuadrantOf(Side side) { return side.lower ? (side.left ? 2 : 3) : (side.left ? 1 : 0); }
}  // namespace

int Quadrant(Point anchor, const Rect& bounds) { return QuadrantOf(SideOf(anchor, bounds)); }

Layout Place(Point anchor, Size window, const Rect& bounds) {
  Layout layout;
  layout.size = window;
  Side side = SideOf(anchor, bounds);
  layout.quadrant = QuadrantOf(side);
  layout.stem = Tail(side, window);
  layout.body = Body(side, window);

  Point& tip = layout.stem[1];
  // For an anchor at x 1000 and a tip at window x 40 the window starts at 960; a push of -30 makes
  // that 930 and the tip 70, still 1000 on screen.
  Point at{anchor.x - tip.x, anchor.y - tip.y};
  Point move = PushInside(at, window, bounds);
  at.x += move.x;
  at.y += move.y;
  tip.x -= move.x;  // the stem still points at the anchor's x
  layout.topLeft = at;
  return layout;
}

}  // namespace balloon
