// Inside the user-interface layer: the widgets of template controls by kind. Each control reports to its dialog
// through notify with the notification code (the high word of WM_COMMAND's wparam; 0 for a click).
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "platform/ui/window.h"

class QComboBox;
class QLineEdit;
class QWidget;

namespace platform::ui {
class Menu;
class MessageWindow;
}  // namespace platform::ui

namespace platform::ui::detail {

using Notify = std::function<void(uint32_t code)>;

QWidget* MakeLabel(const ControlTemplate& control, QWidget* parent);
QWidget* MakeEdit(const ControlTemplate& control, QWidget* parent, Notify notify);
QWidget* MakeDropList(const ControlTemplate& control, QWidget* parent, Notify notify);
QWidget* MakeListView(const ControlTemplate& control, QWidget* parent);
QWidget* MakeTabControl(const ControlTemplate& control, QWidget* parent);
// True when something took the control's notifications (ReflectNotifications) and code went there.
bool Reflected(QWidget* control, uint32_t code);

// Pop-up menus with owner-drawn items, and the owner's routing of their measure and draw requests (true when
// an object bound to the menu took it).
bool HasOwnerDrawnItems(const Menu& menu);
uint32_t TrackOwnerDrawnMenu(const Menu& menu, uint32_t flags, int x, int y, MessageWindow* owner);
bool RouteOwnerDraw(uint32_t message, LPARAM lparam);

// What the user typed in a combo's edit, taken before rows are added while nothing is selected: Qt makes the first
// row added to an empty list the selection, and its text would replace the typed one. Restore selects nothing
// again and puts the text and the caret back.
class TypedInCombo {
 public:
  explicit TypedInCombo(QComboBox* combo);
  void Restore();

 private:
  QComboBox* combo_;
  QLineEdit* edit_;  // null when the combo has no edit or had a selection
  QString typed_;
  int caret_ = 0;
};

}  // namespace platform::ui::detail
