// The call balloon's layout as plain arithmetic: its sizes, the quadrant of its anchor, its tail, body and
// outline, its place on the screen beside the other open balloons, the call menu's point and the row of buttons.
// The call balloon and its wide twin both place themselves with it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/BalloonShape.h"

namespace call_balloon {

using balloon::Point;
using balloon::Rect;
using balloon::Size;

// Where the anchor lies in its work area.
enum Quadrant : int { kUpperRight = 0, kUpperLeft = 1, kLowerRight = 2, kLowerLeft = 3 };
int QuadrantOf(Point anchor, const Rect& workArea);

// The window is this much wider than its computed width, and the rounded body runs over it.
constexpr int kExtraWidth = 50;

// Client: the wider of header and content, their heights plus 8. Window: the client 34 narrower and 36 taller.
Size ClientSize(Size header, Size content);
Size WindowSize(Size client);

// The client area of a window placed in that quadrant.
Rect ClientRect(Size window, int quadrant);
// The close button at the client area's top right for a close glyph of the system's caption-button size.
Rect CloseButtonRect(const Rect& client, Size captionButton);

struct Placement {
  int quadrant = kUpperRight;
  Size window;                 // as computed; the window itself is kExtraWidth wider
  Rect windowRect;             // on the screen
  std::array<Point, 3> tail;   // window coordinates, [1] the tip
  Rect body;                   // window coordinates, before kExtraWidth
  Rect outlineBody;            // the rounded rectangle of the shape: body with kExtraWidth added on the right
  int buttonCentre = 0;        // x of the button row, client coordinates
  int buttonBottom = 0;        // y the row is laid up from, client coordinates: the body's height
};
// openBalloons counts this one: the balloons created and not yet destroyed; openWindows are the screen rectangles
// of the others that show, which the balloon does not cover while the work area has room beside them.
Placement Place(Point anchor, Size window, const Rect& workArea, int openBalloons,
                const std::vector<Rect>& openWindows = {});

// The nine buttons of the row, their control ids and their rectangles.
enum class Button { kAnswer, kBusy, kHangup, kHold, kResume, kTransfer, kConference, kForward, kMenu };
constexpr int kButtonCount = 9;
constexpr std::array<Button, kButtonCount> kButtons{Button::kAnswer,   Button::kBusy,       Button::kHangup,
                                                    Button::kHold,     Button::kResume,     Button::kTransfer,
                                                    Button::kConference, Button::kForward,  Button::kMenu};
uint32_t ButtonId(Button button);
Rect ButtonRect(Button button, int centre, int bottom);

}  // namespace call_balloon
