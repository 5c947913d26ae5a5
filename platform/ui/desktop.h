// Other programs' windows and synthetic input on the X display, behind an interface that tests replace.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/foreground.h"
#include "platform/ui/virtual_keys.h"

namespace platform::ui {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The window the user works in (never the tray host); none without one.
  virtual ForeignWindow Foreground() = 0;
  // Raises and activates the window; false when the display refuses or the window is gone.
  virtual bool SetForeground(ForeignWindow window) = 0;
  // Gives the window the keyboard focus; false when it cannot have it.
  virtual bool SetFocus(ForeignWindow window) = 0;
  // One key press or release of a virtual key, to whichever window has the focus.
  virtual void KeyEvent(uint8_t virtualKey, uint8_t scanCode, bool up) = 0;
  // The pointer's position on the screen.
  virtual void CursorPos(int& x, int& y) = 0;
};

// The X display of DISPLAY (keys through XTest); without a display every call fails or gives none.
Desktop& XDesktop();

// Answers from its fields and records what it was asked; onKey runs after each key is recorded.
class RecordingDesktop : public Desktop {
 public:
  struct Key {
    uint8_t virtualKey, scanCode;
    bool up;
    bool operator==(const Key&) const = default;
  };
  ForeignWindow Foreground() override { return foreground; }
  bool SetForeground(ForeignWindow window) override {
    raised.push_back(window);
    return raiseAnswer;
  }
  bool SetFocus(ForeignWindow window) override {
    focused.push_back(window);
    return focusAnswer;
  }
  void KeyEvent(uint8_t virtualKey, uint8_t scanCode, bool up) override {
    keys.push_back(Key{virtualKey, scanCode, up});
    if (onKey) onKey();
  }
  void CursorPos(int& x, int& y) override {
    x = cursorX;
    y = cursorY;
  }

  ForeignWindow foreground;
  bool raiseAnswer = true, focusAnswer = true;
  int cursorX = 0, cursorY = 0;
  std::vector<ForeignWindow> raised, focused;
  std::vector<Key> keys;
  std::function<void()> onKey;
};

}  // namespace platform::ui
