#include "client/popups/BalloonLayout.h"

#include <algorithm>

#include "client/popups/BalloonIds.h"

namespace call_balloon {

namespace {
int QuadrantOf(balloon::Side side) {
  if (side.lower) return side.left ? kLowerLeft : kLowerRight;
  return side.left ? kUpperLeft : kUpperRight;
}
balloon::Side SideOf(int quadrant) {
  return {quadrant == kLowerRight || quadrant == kLowerLeft, quadrant == kUpperLeft || quadrant == kLowerLeft};
}
}  // namespace

int QuadrantOf(Point anchor, const Rect& workArea) { return QuadrantOf(balloon::SideOf(anchor, workArea)); }

Size ClientSize(Size header, Size content) {
  return {std::max(header.cx, content.cx), header.cy + content.cy + 8};
}

Size WindowSize(Size client) { return {client.cx - 34, client.cy + 36}; }

Rect ClientRect(Size window, int quadrant) { return balloon::ClientRect(window, !SideOf(quadrant).lower); }

Rect CloseButtonRect(const Rect& client, Size captionButton) {
  return {client.right - captionButton.cx + 6, client.top, client.right, client.top + captionButton.cy - 6};
}

Placement Place(Point anchor, Size window, const Rect& workArea, int openBalloons,
                const std::vector<Rect>& openWindows) {
  Placement placement;
  placement.window = window;
  const int w = window.cx, h = window.cy;
  const int others = openBalloons - 1;
  placement.quadrant = QuadrantOf(anchor, workArea);
  balloon::Side side = SideOf(placement.quadrant);
  placement.tail = balloon::Tail(side, window);
  // In the lower right, where the tray's balloons open, each further balloon's tail is set a window higher.
  if (placement.quadrant == kLowerRight) {
    for (Point& point : placement.tail) point.y -= h * others;
  }
  placement.body = balloon::Body(side, window);

  Point origin{anchor.x - placement.tail[1].x, anchor.y - placement.tail[1].y};
  // Pushed inside the work area, the whole window with its extra width, each further balloon a step further;
  // however the stack would place it, it stays inside.
  const Point stack{5 * others, h * others};
  auto push = [](int low, int size, int areaLow, int areaHigh, int step) {
    if (low < areaLow) return areaLow - low - step;
    return low + size > areaHigh ? areaHigh - (low + size) - step : 0;
  };
  Point move{push(origin.x, w + kExtraWidth, workArea.left, workArea.right, stack.x),
             push(origin.y, h, workArea.top, workArea.bottom, stack.y)};
  move.x += balloon::KeepInside(origin.x + move.x, w + kExtraWidth, workArea.left, workArea.right);
  move.y += balloon::KeepInside(origin.y + move.y, h, workArea.top, workArea.bottom);
  // The steps count balloons, not where they stand (the first stands off the edge, a taller one reaches further):
  // one that still covers another moves on past it, away from the anchor's edge, while the work area has room.
  auto overlaps = [](const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (size_t tries = 0; tries < openWindows.size(); ++tries) {
    const Rect at{origin.x + move.x, origin.y + move.y, origin.x + move.x + w + kExtraWidth, origin.y + move.y + h};
    auto covered = std::find_if(openWindows.begin(), openWindows.end(),
                                [&](const Rect& other) { return overlaps(at, other); });
    if (covered == openWindows.end()) break;
    int step = side.lower ? covered->top - at.bottom : covered->bottom - at.top;
    step += balloon::KeepInside(at.top + step, h, workArea.top, workArea.bottom);
    // No room past it inside the work area: the balloon stays where the steps put it.
    if (overlaps({at.left, at.top + step, at.right, at.bottom + step}, *covered)) break;
    move.y += step;
  }
  origin.x += move.x;
  origin.y += move.y;
  for (Point& point : placement.tail) {
    point.x -= move.x;
    point.y -= move.y;
  }
  placement.windowRect = {origin.x, origin.y, origin.x + w + kExtraWidth, origin.y + h};
  placement.outlineBody = placement.body;
  placement.outlineBody.right += kExtraWidth;
  placement.buttonCentre = placement.body.Width() / 2 + 16;
  placement.buttonBottom = placement.body.Height();
  return placement;
}

uint32_t ButtonId(Button button) {
  switch (button) {
    case Button::kAnswer: return IDC_BALLOON_ANSWER;
    case Button::kBusy: return IDC_BALLOON_BUSY;
    case Button::kHangup: return IDC_BALLOON_HANGUP;
    case Button::kHold: return IDC_BALLOON_HOLD;
    case Button::kResume: return IDC_BALLOON_RESUME;
    case Button::kTransfer: return IDC_BALLOON_TRANSFER;
    case Button::kConference: return IDC_BALLOON_CONFERENCE;
    case Button::kForward: return IDC_BALLOON_FORWARD;
    case Button::kMenu: return IDC_BALLOON_MENU;
  }
  return 0;
}

Rect ButtonRect(Button button, int c, int b) {
  switch (button) {
    case Button::kAnswer:
    case Button::kHangup:
      return {c - 85, b - 29, c - 10, b - 16};
    case Button::kMenu:
      return {c - 115, b - 30, c - 90, b - 16};
    default:
      return {c + 10, b - 29, c + 85, b - 16};
  }
}

}  // namespace call_balloon
