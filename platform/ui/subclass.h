// Window procedures by handle, and subclassing: a program gives a window its procedure, and anyone in the process
// (a plug-in too) may put a subclass in front of it that sees each message first and hands on what it does not
// take. SendMessageTo runs the newest subclass first, down to the window's own procedure.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/window.h"

namespace platform::ui {

constexpr uint32_t kMsgNcDestroy = 0x0082;

using WindowProcedure = std::function<intptr_t(uint32_t message, WPARAM wparam, LPARAM lparam)>;
// A subclass gets the message and the procedure it stands in front of.
using SubclassProcedure =
    std::function<intptr_t(uint32_t message, WPARAM wparam, LPARAM lparam, const WindowProcedure& next)>;

// The window's own procedure (replacing an earlier one); false when it is no window.
bool SetWindowProcedure(HWND window, WindowProcedure procedure);
// A subclass in front of the window's procedures; its id, 0 when it is no window.
uint32_t SubclassWindow(HWND window, SubclassProcedure procedure);
// Takes a subclass out of the chain (also from within its own call); false when it is not there.
bool RemoveSubclass(HWND window, uint32_t subclass);
// Runs the message through the window's chain on the calling (GUI) thread; 0 when the window has no procedure.
intptr_t SendMessageTo(HWND window, uint32_t message, WPARAM wparam = 0, LPARAM lparam = 0);
// Queues the message for the GUI thread, where it runs through the window's chain unless the window went
// meanwhile; false when it is no window (or there is no application).
bool PostMessageTo(HWND window, uint32_t message, WPARAM wparam = 0, LPARAM lparam = 0);
// The window goes: its chain hears WM_DESTROY, and the procedures are dropped.
void DestroyProcedures(HWND window);

}  // namespace platform::ui
