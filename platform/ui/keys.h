// Keys as window messages: WM_KEYDOWN/WM_KEYUP with a virtual key and the key flags (repeat count, scan code,
// bit 30 "was down before", bit 31 "is being released"), made from Qt's key events; thread keyboard hooks that see
// every key event of the GUI thread before anything else and always pass it on; and the one accelerator step a
// host puts between the hooks and the focused widget.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/virtual_keys.h"

class QKeyEvent;
class QWidget;

namespace platform::ui {

constexpr uint32_t kMsgKeyDown = 0x0100;
constexpr uint32_t kMsgKeyUp = 0x0101;
constexpr uint32_t kMsgSysKeyDown = 0x0104;
constexpr uint32_t kMsgSysKeyUp = 0x0105;

constexpr uint32_t kKeyFlagPreviousState = 1u << 30;
constexpr uint32_t kKeyFlagTransition = 1u << 31;
constexpr uint32_t kKeyFlagContext = 1u << 29;  // Alt held

// Virtual keys the suite's windows look at (and kVkControl).
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10,
                   kVkMenu = 0x12, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22,
                   kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
                   kVkInsert = 0x2D, kVkDelete = 0x2E, kVkF1 = 0x70;

struct KeyMessage {
  uint32_t message = 0;     // kMsgKeyDown, kMsgKeyUp, kMsgSysKeyDown, kMsgSysKeyUp
  uint32_t virtualKey = 0;  // WPARAM
  uint32_t flags = 0;       // LPARAM
};

// The message of a key event; false for a key without a virtual key, and for the release half of an
// auto-repeat (a held key repeats as further downs with bit 30 set, as the system reports it).
bool KeyMessageFromEvent(const QKeyEvent& event, KeyMessage& message);
// The virtual key of a Qt key code; 0 when there is none.
uint32_t VirtualKeyOf(int qtKey);
// Whether a modifier key (kVkControl, kVkShift, kVkMenu) is held now.
bool IsKeyDown(uint32_t virtualKey);

// A thread keyboard hook: code 0 (HC_ACTION), the virtual key and the flags. Its result is not looked at: the
// key always goes on.
using KeyboardHook = std::function<void(int code, uint32_t virtualKey, uint32_t flags)>;
// Hooks run newest first on the GUI thread. 0 when there is no application.
uint32_t SetThreadKeyboardHook(KeyboardHook hook);
bool UnhookThreadKeyboardHook(uint32_t hook);

// The host's accelerator step, run after the hooks for each key event that reaches a widget: true ends the key
// there (the widget never sees it). One per process; an empty function removes it.
using KeyAccelerator = std::function<bool(const KeyMessage& message)>;
void SetKeyAccelerator(KeyAccelerator accelerator);

// A window's own look at the keys of its widgets before they get them: each key event whose focus widget is the
// window or lies inside it is offered, after the hooks, to the nearest window's step first, then to those around
// it, then to the accelerator; true ends the key there. The step goes with its widget or by its id.
using PreTranslateStep = std::function<bool(const KeyMessage& message)>;
uint32_t AddPreTranslateStep(QWidget* window, PreTranslateStep step);
bool RemovePreTranslateStep(uint32_t step);

}  // namespace platform::ui
