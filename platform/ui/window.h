// Windows by handle: a handle is a number that is never reused, looked up in one table, so a stale handle
// finds nothing instead of another window. Dialogs are built from templates; their procedure gets the
// initial message and the commands of their controls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform::ui {

struct WindowHandle {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const WindowHandle&) const = default;
};

}  // namespace platform::ui

using HWND = platform::ui::WindowHandle;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using DLGPROC = intptr_t (*)(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);

namespace platform::ui {

constexpr uint32_t kMsgInitDialog = 0x0110;
constexpr uint32_t kMsgCommand = 0x0111;
constexpr uint32_t kMsgClose = 0x0010;

// ImageCombo is an extended combo box (a drop-down list of pictured entries, driven by the ComboEx functions of
// common_controls.h through its own handle, HandleOf); Picture shows ControlTemplate::picture.
enum class ControlKind {
  Label, Button, DefaultButton, Edit, CheckBox, GroupBox, DropList, ListView, TabControl, ImageCombo, Picture
};
class Image;

// Edit notifications, in the high word of WM_COMMAND's wparam. EN_CHANGE also follows a text set by code.
constexpr uint32_t kEnSetFocus = 0x0100;
constexpr uint32_t kEnKillFocus = 0x0200;
constexpr uint32_t kEnChange = 0x0300;

// Window styles of controls and dialogs that the layer honours.
constexpr uint32_t kWsDisabled = 0x08000000;      // a control created disabled
constexpr uint32_t kWsVisible = 0x10000000;       // cleared (NOT WS_VISIBLE): a control created hidden
constexpr uint32_t kWsMinimizeBox = 0x00020000;   // dialogs: a minimise button
constexpr uint32_t kWsExToolWindow = 0x00000080;  // dialogs: a tool window (no task-bar entry)

struct ControlTemplate {
  ControlKind kind = ControlKind::Label;
  std::u16string text;
  uint32_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  uint32_t style = 0;                       // the kind's style bits (platform/ui/controls.h)
  bool hidden = false;                      // created hidden until code shows it
  std::vector<std::u16string> items = {};   // a drop list's entries as created (none selected)
  const Image* picture = nullptr;           // a Picture's image; the caller keeps it alive while the dialog lives
};

struct DialogTemplate {
  std::u16string caption;
  std::string fontFace;
  int fontSize = 0;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  std::vector<ControlTemplate> controls;
  uint32_t style = 0, exStyle = 0;  // the dialog's window styles
};

// Creates a modeless dialog (hidden until shown) from a template; its procedure gets kMsgInitDialog with
// initParam, then kMsgCommand (wparam = control id) for each button click, IDOK (1) for Enter in a dialog that
// has no default button, IDCANCEL (2) for Esc, and
// kMsgClose when the user closes the window (which stays until the procedure ends it). An empty handle when there is no
// GUI application or the parent is not a window.
HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND parent, DLGPROC procedure, LPARAM initParam);
// A handle for a widget made elsewhere (the table takes it over as DestroyWindow's to delete).
HWND AdoptWidget(QWidget* widget);
bool IsWindow(HWND window);
bool DestroyWindow(HWND window);
// The widget of a window, and of its control with an id; null when none.
QWidget* WidgetOf(HWND window);
QWidget* ControlOf(HWND window, uint32_t controlId);
// The handle of a widget that has one; empty when it has none.
HWND HandleOf(const QWidget* widget);
// The window's parent window (the nearest ancestor widget with a handle); empty when none.
HWND GetParent(HWND window);

}  // namespace platform::ui
