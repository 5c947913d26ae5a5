// The window the user works in, of whichever program: the X display's active window.
#pragma once

#include <cstdint>

namespace platform::ui {

// A top-level window of any program on the X display, by its X id; 0 names none.
struct ForeignWindow {
  uint64_t xid = 0;
  explicit operator bool() const { return xid != 0; }
  bool operator==(const ForeignWindow&) const = default;
};

// The window manager's active window, else the top-level window that has the input focus. None without a display
// (DISPLAY), when no window has it, or when it is the tray host (the owner of the screen's system tray selection).
ForeignWindow ForegroundWindow();

}  // namespace platform::ui
