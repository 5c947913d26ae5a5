// Windows by class name and the thread's creation hook: a program names the class of the windows it makes, and
// each creation is told first to the hooks (newest first), the way a computer-based-training hook hears of it.
// The edit window of this file runs its keys, characters, focus changes and text queries through its procedure
// chain as messages, so that a subclass sees and may take each of them before the edit acts on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/common_controls.h"
#include "platform/ui/window.h"

class QWidget;

namespace platform::ui {

// Codes of the creation hook; only the creation of a window is reported.
constexpr int kHcbtCreateWnd = 3;

// The creation data a hook gets as lparam of kHcbtCreateWnd: the class as text, or null when the window was made
// from a class given by number (then GetClassName tells it).
struct CreateWindowData {
  const char16_t* className = nullptr;
  HWND parent{};
};

// A hook hands on to the hooks below it through next (code, wparam, lparam), and returns what it decides.
using CreationHookNext = std::function<intptr_t(int code, WPARAM wparam, LPARAM lparam)>;
using CreationHook = std::function<intptr_t(int code, WPARAM wparam, LPARAM lparam, const CreationHookNext& next)>;
// The hook's id; 0 when there is no application or no hook.
uint32_t SetThreadCreationHook(CreationHook hook);
bool UnhookThreadCreationHook(uint32_t hook);
size_t CreationHookCount();

// Gives the widget a handle of the class and tells the creation hooks (wparam the handle, lparam the
// CreateWindowData); byNumber leaves the class out of the data. An empty handle for no widget.
HWND CreateClassWindow(QWidget* widget, const std::u16string& className, bool byNumber = false);
// Names the class of a window made otherwise (no hook hears of it).
void SetClassName(HWND window, const std::u16string& className);
// The class of the window, at most capacity - 1 characters; empty for no window or no class.
std::u16string GetClassName(HWND window, size_t capacity = 1024);
// The window's rectangle on the screen; false for no window.
bool GetWindowRect(HWND window, ControlRect& rect);

// Messages of edit windows.
constexpr uint32_t kMsgSetText = 0x000C;        // lparam: const char16_t*, ended by 0
constexpr uint32_t kMsgGetText = 0x000D;        // wparam: room in characters (with the 0), lparam: char16_t*
constexpr uint32_t kMsgGetTextLength = 0x000E;
constexpr uint32_t kMsgChar = 0x0102;           // wparam: the character
constexpr uint32_t kMsgEmGetSel = 0x00B0;       // wparam, lparam: uint32_t* start and end (either may be 0)
constexpr uint32_t kMsgEmLineIndex = 0x00BB;    // wparam -1: the line of the caret; the line's first character

// The text of a window through kMsgGetTextLength and kMsgGetText.
std::u16string GetWindowText(HWND window);

// What the maker of an edit window hears from its own procedure, each when given: every message that reaches
// it (after the subclasses that stand in front of it), Enter typed in it, the user's change of its text, and the
// loss of the focus.
struct EditEvents {
  std::function<void(uint32_t message, WPARAM wparam)> reached;
  std::function<void(const std::u16string& text)> enter;
  std::function<void(const std::u16string& text)> edited;
  std::function<void()> focusLost;
};

// A one-line edit of class className (its creation told to the hooks) inside parent. Its own procedure is the
// edit's default behaviour; everything the user does to it goes through the window's chain first: a key press
// as kMsgKeyDown (then, for a key that types, kMsgChar with its character), a release as kMsgKeyUp, the loss of
// the focus as kMsgKillFocus. A message a subclass takes does nothing in the edit.
HWND CreateEditWindow(QWidget* parent, const std::u16string& className, EditEvents events = {});
// The edit's widget (a QLineEdit) of an edit window; null when it is none.
QWidget* EditWidgetOf(HWND window);

}  // namespace platform::ui
