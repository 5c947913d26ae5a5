/*
 * Turns the sizes of a balloon's parts and an anchor point into a window size, a position and a
 * stem, by integer arithmetic with no stored state. HeaderSize joins the parts, WindowSize adds
 * the room around header and content, and Place picks the stem from the anchor's quadrant and
 * moves the window towards the bounds. ClientRect takes off the margins and stem height that
 * WindowSize added, so the two must change together.
 */
#include "browsertoolbar/BalloonGeometry.h"

#include <algorithm>

namespace balloon {

// A 16 by 16 icon, the close button and a 100 by 13 title give 16 + 8 + 14 + 8 + 100 = 146 by 16.
Size HeaderSize(Size icon, bool closeButton, Size title) {
  Size header;
  if (icon.cx > 0 || icon.cy > 0) {
    header.cx += icon.cx;
    header.cy = std::max(header.cy, icon.cy);
  }
  if (closeButton) {
    if (header.cx != 0) header.cx += kMargin;
    header.cx += kCloseButtonSize;
    header.cy = std::max(header.cy, kCloseButtonSize);
  }
  if (title.cx > 0 || title.cy > 0) {
    if (header.cx != 0) header.cx += kMargin;
    header.cx += title.cx;
    header.cy = std::max(header.cy, title.cy);
  }
  return header;
}

Rect ContentRect(const Rect& bounds, int headerHeight) {
  Rect rect{0, 0, bounds.Width(), bounds.Height()};
  rect.top = headerHeight + kMargin;
  rect.right = rect.Width() / 2;
  return rect;
}

Size WindowSize(Size header, Size content) {
  // A 100 by 14 header over 150 by 40 content gives 166 by 98; ClientRect then leaves 150 by 62,
  // which is 14 + 8 + 40.
  return {std::max(header.cx, content.cx) + 2 * kMargin, header.cy + content.cy + kMargin + 2 * kMargin + kStemHeight};
}

int Quadrant(Point anchor, const Rect& bounds) {
  int midX = (bounds.left + bounds.right) / 2;
  int midY = (bounds.top + bounds.bottom) / 2;
  // An anchor exactly on a midpoint counts as right or lower.
  if (anchor.y < midY) return anchor.x < midX ? 1 : 0;
  return anchor.x < midX ? 2 : 3;
}

Layout Place(Point anchor, Size window, const Rect& bounds) {
  Layout layout;
  layout.size = window;
  layout.quadrant = Quadrant(anchor, bounds);
  const int w = window.cx, h = window.cy;
  const int b = (w - 20) / 4;
  switch (layout.quadrant) {
    case 0:
      layout.stem = {Point{3 * b, 21}, Point{3 * b + 20, 1}, Point{3 * b + 20, 21}};
      break;
    case 1:
      layout.stem = {Point{b + 20, 21}, Point{b, 1}, Point{b, 21}};
      break;
    case 2:
      layout.stem = {Point{b + 20, h - 22}, Point{b, h - 2}, Point{b, h - 22}};
      break;
    default:
      layout.stem = {Point{3 * b, h - 22}, Point{3 * b + 20, h - 2}, Point{3 * b + 20, h - 22}};
      break;
  }
  for (Point& point : layout.stem) point.x = std::min(std::max(point.x, kMargin), w - kMargin);
  layout.body = layout.quadrant < 2 ? Rect{0, kStemHeight, w, h} : Rect{0, 0, w, h - kStemHeight};

  Point& tip = layout.stem[1];
  Point at{anchor.x - tip.x, anchor.y - tip.y};
  int shift = 0;
  if (at.x < bounds.left) {
    shift = bounds.left - at.x;
  } else if (at.x + w >= bounds.right) {
    shift = bounds.right - (at.x + w);
  }
  // The window and the tip move by opposite amounts, so at.x + tip.x stays anchor.x: with bounds
  // from 0 to 1000, an anchor at 980, w of 220 and a tip at 170, the window goes from 810 to 780
  // and the tip to 200.
  at.x += shift;
  tip.x -= shift;  // the stem still points at the anchor
  if (at.y + kStemHeight < bounds.top) {
    at.y += bounds.top - (at.y + kStemHeight);
  } else if (at.y + h - kStemHeight >= bounds.bottom) {
    at.y -= at.y + h - kStemHeight - bounds.bottom;
  }
  layout.topLeft = at;
  return layout;
}

Rect ClientRect(Size window, int quadrant) {
  Rect rect{kMargin, kMargin, window.cx - kMargin, window.cy - kMargin};
  if (quadrant < 2) rect.top += kStemHeight;
  else rect.bottom -= kStemHeight;
  rect.right = std::max(rect.right, rect.left);
  rect.bottom = std::max(rect.bottom, rect.top);
  return rect;
}

}  // namespace balloon
