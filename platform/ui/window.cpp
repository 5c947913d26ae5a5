/*
 * Gives Qt widgets numbered window handles and builds dialogs from templates on top of them. A
 * dialog is created, entered in the handle table, filled with its controls and then told to
 * initialise; after that, clicks, keys and closing reach the caller's procedure as messages. The
 * table is guarded by a mutex and only watches its widgets, so a handle goes dead by itself when
 * Qt deletes the widget. Controls of a template are looked up by the id stored on them as a
 * property.
 */
#include "platform/ui/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/control_makers.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

namespace platform::ui {

QWidget* MakeComboBoxExWidget(QWidget* parent, uint32_t style);  // common_controls.h

namespace {

// Handles count up from 1. A QPointer turns null when its widget is destroyed, so an entry can
// outlive its widget and readers must expect null.
struct WindowTable {
  std::mutex lock;
  uint32_t next = 1;
  std::map<uint32_t, QPointer<QWidget>> windows;
};

}  // namespace
}  // namespace platform::ui

// Plug-in modules compile this layer in too; the one visible symbol binds every copy to the program's table, so
// that a handle means the same window in the program and in its plug-ins.
extern "C" __attribute__((visibility("default"))) void* zv_platform_ui_window_table() {
  static auto* table = new platform::ui::WindowTable;  // never destroyed: widgets may go during exit
  return table;
}

namespace platform::ui {
namespace {

// The program and its plug-ins cast the same pointer, so they must be built with the same layout
// of WindowTable.
WindowTable& Table() { return *static_cast<WindowTable*>(zv_platform_ui_window_table()); }

HWND Add(QWidget* widget) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // The counter is not turned back when a window is destroyed, so an old handle does not come to
  // name a newer window.
  HWND handle{table.next++};
  table.windows[handle.id] = widget;
  return handle;
}

// Dialog units to pixels, from the average size of the dialog's font (4 units across a character, 8 down).
QRect Place(const QFontMetrics& metrics, int x, int y, int width, int height) {
  // With characters 6 wide and a font 16 high, a button of 50 by 14 units at (70, 80) becomes 75
  // by 28 pixels at (105, 160). Multiplying first keeps the precision: 50 / 4 * 6 would give 72.
  int cx = metrics.averageCharWidth(), cy = metrics.height();
  return QRect(x * cx / 4, y * cy / 8, width * cx / 4, height * cy / 8);
}

// A template's dialog: Esc and the window's close button go to the procedure, which decides; so does Enter when
// no button takes it (a dialog without a default button is told OK).
class TemplateDialog : public QDialog {
 public:
  explicit TemplateDialog(QWidget* owner) : QDialog(owner) {}
  HWND handle;
  DLGPROC procedure = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->modifiers();
    // Without the TakesEnter check, Enter on a focused Cancel button would report 1 instead of
    // that button's own id.
    if (enter && procedure && !TakesEnter()) {
      procedure(handle, kMsgCommand, 1, 0);
      return;
    }
    QDialog::keyPressEvent(event);
  }
  void reject() override {
    // QDialog calls reject on Esc. With a procedure the base is not called, so the dialog stays up
    // until the procedure destroys it; 2 is the usual id of Cancel.
    if (procedure) procedure(handle, kMsgCommand, 2, 0);
    else QDialog::reject();
  }
  void closeEvent(QCloseEvent* event) override {
    if (!procedure) return QDialog::closeEvent(event);
    // An ignored close event leaves the window shown.
    event->ignore();
    procedure(handle, kMsgClose, 0, 0);
  }

 private:
  // Whether a push button presses on Enter: the default one, or the focused one.
  bool TakesEnter() const {
    // The search also reaches buttons nested in other widgets; hidden and disabled ones are passed
    // over because Enter cannot press them.
    for (const QPushButton* button : findChildren<QPushButton*>()) {
      if (button->isVisible() && button->isEnabled() && (button->isDefault() || button->hasFocus())) return true;
    }
    return false;
  }
};

// Makes the widget for one template entry, connects it to the procedure and then applies what all
// kinds share: id, state and place. The parent's font must be set before, since the place is
// measured with it.
QWidget* MakeControl(const ControlTemplate& control, QWidget* parent, HWND dialog, DLGPROC procedure) {
  QWidget* widget = nullptr;
  uint32_t id = control.id;
  // A control's notifications go to its own handling first when something took them (ReflectNotifications).
  auto made = std::make_shared<QPointer<QWidget>>();
  // The makers need notify before their widget exists, so it holds a shared slot that is filled
  // after the switch. A notification sent before that skips the reflection and goes straight to
  // the procedure.
  detail::Notify notify = [=](uint32_t code) {
    if (*made && detail::Reflected(*made, code)) return;
    // The id is in the low 16 bits and the code above it: id 1171 (0x493) with code 3 gives
    // 0x30493.
    if (procedure) procedure(dialog, kMsgCommand, (id & 0xFFFF) | (code << 16), 0);
  };
  switch (control.kind) {
    case ControlKind::Label:
      widget = detail::MakeLabel(control, parent);
      break;
    case ControlKind::Edit:
      widget = detail::MakeEdit(control, parent, notify);
      break;
    case ControlKind::DropList:
      widget = detail::MakeDropList(control, parent, notify);
      break;
    case ControlKind::ListView:
      widget = detail::MakeListView(control, parent);
      break;
    case ControlKind::TabControl:
      widget = detail::MakeTabControl(control, parent);
      break;
    case ControlKind::GroupBox:
      widget = new QGroupBox(QString::fromStdU16String(control.text), parent);
      break;
    case ControlKind::ImageCombo:
      widget = MakeComboBoxExWidget(parent, kCbsDropDownList);
      // Gives this control a handle of its own in the table, besides its control id.
      AdoptWidget(widget);
      break;
    case ControlKind::Picture: {
      auto* label = new QLabel(parent);
      if (control.picture) label->setPixmap(QPixmap::fromImage(control.picture->image()));
      widget = label;
      break;
    }
    case ControlKind::CheckBox:
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      QAbstractButton* button =
          control.kind == ControlKind::CheckBox
              ? static_cast<QAbstractButton*>(new QCheckBox(QString::fromStdU16String(control.text), parent))
              : new QPushButton(QString::fromStdU16String(control.text), parent);
      if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(control.kind == ControlKind::DefaultButton);
      // A click is sent as the bare id with code 0. It does not pass through notify, so
      // ReflectNotifications does not catch it.
      if (procedure) QObject::connect(button, &QAbstractButton::clicked, [=] { procedure(dialog, kMsgCommand, id, 0); });
      widget = button;
      break;
    }
  }
  *made = widget;
  // ControlOf finds the control by this property.
  widget->setProperty("controlId", control.id);
  if (control.style & kWsDisabled) widget->setEnabled(false);
  // An explicit hide lasts when the dialog is shown later, while the other controls appear with
  // it.
  if (control.hidden) widget->hide();
  QRect place = Place(parent->fontMetrics(), control.x, control.y, control.width, control.height);
  // A drop list's height in a template reaches down to the bottom of its open list; the box is one row.
  if (control.kind == ControlKind::DropList) place.setHeight(std::min(place.height(), widget->sizeHint().height()));
  widget->setGeometry(place);
  return widget;
}

// What took a control's notifications, as a child object of the control.
class Reflector : public QObject {
 public:
  // As a child, the reflector is deleted along with its control. The class has no Q_OBJECT, so
  // findChild cannot tell it from other child objects by type and depends on this name.
  explicit Reflector(QWidget* control) : QObject(control) { setObjectName("zvNotifyReflector"); }
  std::function<void(uint32_t code)> reflect;
};

}  // namespace

namespace detail {

bool Reflected(QWidget* control, uint32_t code) {
  auto* reflector = control->findChild<Reflector*>("zvNotifyReflector", Qt::FindDirectChildrenOnly);
  // False lets the notification go on to the procedure; an empty handler counts as none.
  if (!reflector || !reflector->reflect) return false;
  auto reflect = reflector->reflect;  // the handler may take itself away
  reflect(code);
  return true;
}

}  // namespace detail

void ReflectNotifications(QWidget* control, std::function<void(uint32_t code)> reflect) {
  if (!control) return;
  auto* reflector = control->findChild<Reflector*>("zvNotifyReflector", Qt::FindDirectChildrenOnly);
  // A control keeps one reflector: a further call replaces its handler, and an empty function
  // turns the reflection off.
  if (!reflector) reflector = new Reflector(control);
  reflector->reflect = std::move(reflect);
}

HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND parent, DLGPROC procedure, LPARAM initParam) {
  if (!QApplication::instance()) return HWND{};
  QWidget* owner = nullptr;
  if (parent) {
    owner = WidgetOf(parent);
    // A parent that is given but no longer exists fails the call; only an empty handle makes a
    // dialog without an owner.
    if (!owner) return HWND{};
  }
  auto* window = new TemplateDialog(owner);
  window->setModal(false);
  window->setWindowTitle(QString::fromStdU16String(dialog.caption));
  if (dialog.exStyle & kWsExToolWindow) window->setWindowFlag(Qt::Tool);
  if (dialog.style & kWsMinimizeBox) window->setWindowFlag(Qt::WindowMinimizeButtonHint);
  if (!dialog.fontFace.empty()) {
    // The font comes before the size and the controls, because Place turns template units into
    // pixels by its measures.
    QFont font(QString::fromStdString(dialog.fontFace));
    if (dialog.fontSize > 0) font.setPointSize(dialog.fontSize);
    window->setFont(font);
  }
  window->resize(Place(window->fontMetrics(), 0, 0, dialog.width, dialog.height).size());
  // Registered before the controls are made, because their notifications carry this handle.
  HWND handle = Add(window);
  window->handle = handle;
  window->procedure = procedure;
  for (const auto& control : dialog.controls) MakeControl(control, window, handle, procedure);
  // Sent last, so that the procedure can already reach every control through ControlOf. If it
  // destroys the dialog here, the handle returned is already dead.
  if (procedure) procedure(handle, kMsgInitDialog, 0, initParam);
  return handle;
}

// The table does not own the widget, yet DestroyWindow on this handle deletes it. Adopting a
// widget twice gives it two handles.
HWND AdoptWidget(QWidget* widget) { return widget ? Add(widget) : HWND{}; }

QWidget* WidgetOf(HWND window) {
  WindowTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.windows.find(window.id);
  // Null both for an unknown handle and for one whose widget is gone.
  return found == table.windows.end() ? nullptr : found->second.data();
}

bool IsWindow(HWND window) { return WidgetOf(window) != nullptr; }

bool DestroyWindow(HWND window) {
  QWidget* widget = nullptr;
  {
    WindowTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.windows.find(window.id);
    if (found == table.windows.end()) return false;
    widget = found->second.data();
    table.windows.erase(found);
  }
  // Deleted after the lock is released: destroying a widget can run code that asks the table
  // again, and std::mutex cannot be locked twice by one thread. If Qt had already deleted the
  // widget, the entry is still removed but the result is false.
  delete widget;
  return widget != nullptr;
}

HWND HandleOf(const QWidget* widget) {
  if (!widget) return HWND{};
  WindowTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (const auto& [id, held] : table.windows) {
    // The map is ordered by number, so a widget with two handles answers with the older one.
    if (held.data() == widget) return HWND{id};
  }
  return HWND{};
}

HWND GetParent(HWND window) {
  QWidget* widget = WidgetOf(window);
  // Starts above the window itself and steps over widgets that have no handle, so a plain
  // container does not hide the dialog around it.
  for (QWidget* above = widget ? widget->parentWidget() : nullptr; above; above = above->parentWidget()) {
    if (HWND handle = HandleOf(above)) return handle;
  }
  return HWND{};
}

QWidget* ControlOf(HWND window, uint32_t controlId) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return nullptr;
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // If two children have the same id, the first in Qt's child list is returned.
    if (child->property("controlId").toUInt() == controlId) return child;
  }
  return nullptr;
}

}  // namespace platform::ui
