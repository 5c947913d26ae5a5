// Tool pop-ups as tooltip-like windows use them: a frameless window owned by another that never takes the
// activation (optionally on top), the work area of the screen nearest a point, the system's tooltip effect
// settings and a 200 ms fade, the mouse capture, the system's stock icons, and thread mouse hooks that see
// every mouse event of the GUI thread's windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/common_controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

class QWidget;

namespace platform::ui {

// A frameless tool window over owner (may be null) that is shown without activation and never takes the
// keyboard focus; topmost keeps it above other windows.
void MakeToolPopup(QWidget* popup, QWidget* owner, bool topmost);

// The available area (without panels and docks) of the screen nearest the point, in screen coordinates; empty
// without a screen.
ControlRect WorkAreaNear(int x, int y);
// The rectangle moved the least so that it lies wholly inside the work area nearest its middle; one larger than
// the area is put at the area's top left. Unchanged without a screen.
ControlRect KeptInsideWorkArea(const ControlRect& rect);
// Where a pop-up menu of that size opens against the point as TrackPopupMenu's flags align it, kept inside the
// work area: where the area has no room on the side of the point the flags name, on the other side, as the
// system's menus open, so that the point stays at the menu's corner and never lies over an item.
ControlRect MenuPlaceAt(uint32_t flags, int x, int y, int width, int height);
// Moves the top-level window, frame included, the least it takes to lie wholly inside the work area of the screen
// nearest its centre; a window larger than the area keeps its top-left corner inside.
void MoveIntoWorkArea(QWidget* window);

// The system's tooltip settings: HKCU "Control Panel\Desktop" "TooltipAnimation" and "TooltipFade", DWORDs,
// on unless set to 0.
constexpr const char* kDesktopSettingsKey = "Control Panel\\Desktop";
constexpr const char* kTooltipAnimationValue = "TooltipAnimation";
constexpr const char* kTooltipFadeValue = "TooltipFade";
bool TooltipAnimationOn();
bool TooltipFadeOn();
// Writes both settings (tests switch the effects with it).
bool SetTooltipEffects(bool animation, bool fade);

// Fades the window in (shown first, without activation) or out (hidden at the end) over ms; done runs when the
// fade is over, unless the window went first. False when the window cannot fade (then nothing was done).
constexpr int kFadeMs = 200;
bool FadeWindow(QWidget* window, bool in, int ms, std::function<void()> done);
bool IsFading(QWidget* window);

// The mouse capture: every mouse event goes to the window until it is released. False when it is no window.
bool SetCapture(HWND window);
void ReleaseCapture();
HWND GetCapture();
// The pointer's position on the screen.
void GetCursorPos(int& x, int& y);
// The pointer shows the arrow again: a cursor the program put over all of its windows (a busy one) goes.
void SetArrowCursor();

// The system's stock icons by their resource ids, at size by size pixels; null for another id.
constexpr uint32_t kIdiError = 32513;
constexpr uint32_t kIdiInformation = 32516;
std::unique_ptr<Image> LoadSystemIcon(uint32_t id, int size);

// Mouse messages as a thread mouse hook reports them.
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgLButtonDown = 0x0201, kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgRButtonDown = 0x0204, kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgMButtonDown = 0x0207, kMsgMButtonUp = 0x0208;
constexpr uint32_t kMsgNcMouseMove = 0x00A0;
constexpr uint32_t kMsgNcLButtonDown = 0x00A1, kMsgNcLButtonUp = 0x00A2;
constexpr uint32_t kMsgNcRButtonDown = 0x00A4, kMsgNcRButtonUp = 0x00A5;
constexpr uint32_t kMsgNcMButtonDown = 0x00A7, kMsgNcMButtonUp = 0x00A8;

// A thread mouse hook: code 0 (HC_ACTION), the mouse message and the pointer in screen coordinates. Each mouse
// event of a window of the GUI thread reaches every hook once, newest first, before the window gets it; its
// result is not looked at: the event always goes on.
using MouseHook = std::function<void(int code, uint32_t message, int x, int y)>;
// The hook's id; 0 when there is no application.
uint32_t SetThreadMouseHook(MouseHook hook);
bool UnhookThreadMouseHook(uint32_t hook);

}  // namespace platform::ui
