#include "platform/ui/keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <iterator>
#include <map>
#include <set>
#include <memory>

namespace platform::ui {
namespace {

// The hooks of the process and its accelerator, shared by every module that compiles this layer in, so that a
// plug-in's hook and its host's accelerator run from one filter in one order.
struct KeyTable {
  uint32_t lastHook = 0;
  std::map<uint32_t, KeyboardHook> hooks;  // by id; newest (highest id) first
  KeyAccelerator accelerator;
  uint32_t lastStep = 0;
  struct Step {
    QPointer<QWidget> window;
    PreTranslateStep step;
  };
  std::map<uint32_t, Step> steps;
  QObject* filter = nullptr;
  Qt::KeyboardModifiers current;  // those of the key event being handled
  bool inEvent = false;
  std::set<uint32_t> down;  // keys pressed and not yet released, to tell a held key's repeats
};

}  // namespace
}  // namespace platform::ui

extern "C" __attribute__((visibility("default"))) void* zv_platform_ui_key_table() {
  static auto* table = new platform::ui::KeyTable;  // never destroyed: widgets may see keys during exit
  return table;
}

namespace platform::ui {
namespace {

KeyTable& Table() { return *static_cast<KeyTable*>(zv_platform_ui_key_table()); }

class KeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // Keys released while another program had the keyboard are never seen here: start afresh.
    if (event->type() == QEvent::ApplicationDeactivate) Table().down.clear();
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    if (!receiver->isWidgetType()) return false;
    // A key event travels from the focus widget up through its parents, and the filter sees each step: the
    // first receiver alone counts.
    QWidget* focus = QApplication::focusWidget();
    auto* widget = static_cast<QWidget*>(receiver);
    if (focus ? widget != focus : !widget->isWindow()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    KeyMessage message;
    if (!KeyMessageFromEvent(*key, message)) return false;
    KeyTable& table = Table();
    // A window system may report a held key as further presses that Qt does not mark as repeats: a press of
    // a key that is down already is one.
    if (message.message == kMsgKeyDown || message.message == kMsgSysKeyDown) {
      if (!table.down.insert(message.virtualKey).second) message.flags |= kKeyFlagPreviousState;
    } else {
      table.down.erase(message.virtualKey);
    }
    table.current = key->modifiers();
    table.inEvent = true;
    // A hook may unhook itself or others: run a copy, newest first.
    std::vector<KeyboardHook> hooks;
    for (auto it = table.hooks.rbegin(); it != table.hooks.rend(); ++it) hooks.push_back(it->second);
    for (const auto& hook : hooks) hook(0, message.virtualKey, message.flags);
    // A message box runs a modal loop of its own, which offers its keys to no window's step and to no
    // accelerator: its Return and Escape stay its own even where the window that owns it takes them.
    if (qobject_cast<QMessageBox*>(widget->window())) {
      table.inEvent = false;
      return false;
    }
    bool ended = false;
    // The windows' own steps, from the focus widget outwards to its window (a step may remove steps: run copies).
    // A window owned by another (a message box, a dialog) is no part of it: the owner's steps do not see its keys.
    for (QWidget* at = widget; at && !ended; at = at->isWindow() ? nullptr : at->parentWidget()) {
      std::vector<PreTranslateStep> steps;
      for (const auto& [id, step] : table.steps) {
        if (step.window == at) steps.push_back(step.step);
      }
      for (const auto& step : steps) {
        if (step(message)) {
          ended = true;
          break;
        }
      }
    }
    KeyAccelerator accelerator = table.accelerator;
    if (!ended) ended = accelerator && accelerator(message);
    table.inEvent = false;
    return ended;
  }
};

void EnsureFilter() {
  KeyTable& table = Table();
  if (table.filter || !QCoreApplication::instance()) return;
  table.filter = new KeyFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(table.filter);
}

void DropFilterWhenIdle() {
  KeyTable& table = Table();
  for (auto it = table.steps.begin(); it != table.steps.end();) {
    it = it->second.window ? std::next(it) : table.steps.erase(it);
  }
  if (table.filter && table.hooks.empty() && !table.accelerator && table.steps.empty()) {
    // The filter's code may lie in a module about to be unloaded: nothing of it may stay behind.
    delete table.filter;
    table.filter = nullptr;
  }
}

}  // namespace

uint32_t VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x41 + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x30 + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kVkF1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kVkReturn;
    case Qt::Key_Escape:
      return kVkEscape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return kVkTab;
    case Qt::Key_Backspace:
      return kVkBack;
    case Qt::Key_Space:
      return kVkSpace;
    case Qt::Key_Shift:
      return kVkShift;
    case Qt::Key_Control:
      return kVkControl;
    case Qt::Key_Alt:
      return kVkMenu;
    case Qt::Key_PageUp:
      return kVkPrior;
    case Qt::Key_PageDown:
      return kVkNext;
    case Qt::Key_End:
      return kVkEnd;
    case Qt::Key_Home:
      return kVkHome;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_Down:
      return kVkDown;
    case Qt::Key_Insert:
      return kVkInsert;
    case Qt::Key_Delete:
      return kVkDelete;
    default:
      return 0;
  }
}

bool KeyMessageFromEvent(const QKeyEvent& event, KeyMessage& message) {
  bool release = event.type() == QEvent::KeyRelease;
  if (release && event.isAutoRepeat()) return false;
  uint32_t vk = VirtualKeyOf(event.key());
  if (vk == 0) return false;
  bool alt = event.modifiers().testFlag(Qt::AltModifier);
  message.message = alt ? (release ? kMsgSysKeyUp : kMsgSysKeyDown) : (release ? kMsgKeyUp : kMsgKeyDown);
  message.virtualKey = vk;
  // X key codes are the PC scan codes moved up by 8.
  uint32_t scan = event.nativeScanCode() >= 8 ? (event.nativeScanCode() - 8) & 0xFF : 0;
  message.flags = 1u | scan << 16;
  if (alt) message.flags |= kKeyFlagContext;
  if (release || event.isAutoRepeat()) message.flags |= kKeyFlagPreviousState;
  if (release) message.flags |= kKeyFlagTransition;
  return true;
}

bool IsKeyDown(uint32_t virtualKey) {
  KeyTable& table = Table();
  Qt::KeyboardModifiers held = table.inEvent ? table.current : QGuiApplication::queryKeyboardModifiers();
  switch (virtualKey) {
    case kVkControl:
      return held.testFlag(Qt::ControlModifier);
    case kVkShift:
      return held.testFlag(Qt::ShiftModifier);
    case kVkMenu:
      return held.testFlag(Qt::AltModifier);
    default:
      return false;
  }
}

uint32_t SetThreadKeyboardHook(KeyboardHook hook) {
  if (!hook || !QCoreApplication::instance()) return 0;
  KeyTable& table = Table();
  EnsureFilter();
  uint32_t id = ++table.lastHook;
  table.hooks.emplace(id, std::move(hook));
  return id;
}

bool UnhookThreadKeyboardHook(uint32_t hook) {
  KeyTable& table = Table();
  bool found = table.hooks.erase(hook) != 0;
  DropFilterWhenIdle();
  return found;
}

void SetKeyAccelerator(KeyAccelerator accelerator) {
  KeyTable& table = Table();
  table.accelerator = std::move(accelerator);
  if (table.accelerator) {
    EnsureFilter();
  } else {
    DropFilterWhenIdle();
  }
}

uint32_t AddPreTranslateStep(QWidget* window, PreTranslateStep step) {
  if (!window || !step || !QCoreApplication::instance()) return 0;
  KeyTable& table = Table();
  uint32_t id = ++table.lastStep;
  table.steps[id] = KeyTable::Step{window, std::move(step)};
  EnsureFilter();
  return id;
}

bool RemovePreTranslateStep(uint32_t step) {
  KeyTable& table = Table();
  bool found = table.steps.erase(step) != 0;
  DropFilterWhenIdle();
  return found;
}

}  // namespace platform::ui
