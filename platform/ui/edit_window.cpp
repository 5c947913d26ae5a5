/*
 * Keeps one table of window class names and creation hooks, and makes a line edit whose input
 * passes through its window's procedure chain. A Qt key or focus event enters MessageEdit, which
 * parks it in a member and sends a matching message; when the chain lets that message through, Own
 * takes the parked event up again and gives it to QLineEdit. A message sent by code finds nothing
 * parked. Creation keeps a fixed order: adopt the widget, bind its procedure, store its class, run
 * the hooks.
 */
#include "platform/ui/edit_window.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"

namespace platform::ui {
namespace {

// Both maps are keyed by number: classes by window id, hooks by an id that grows from 1, so the
// order of the map is the order of hooking.
struct ClassTable {
  std::map<uint32_t, std::u16string> classes;
  uint32_t lastHook = 0;
  std::map<uint32_t, CreationHook> hooks;  // newest (highest id) last
};

}  // namespace
}  // namespace platform::ui

// Shared by every module that compiles this layer in: a plug-in hooks the creations of its host's windows.
extern "C" __attribute__((visibility("default"))) void* zv_platform_ui_class_table() {
  static auto* table = new platform::ui::ClassTable;
  return table;
}

namespace platform::ui {
namespace {

ClassTable& Classes() { return *static_cast<ClassTable*>(zv_platform_ui_class_table()); }

// Runs the hooks older than `below` (newest first), then ends with 0.
intptr_t RunHooks(uint32_t below, int code, WPARAM wparam, LPARAM lparam) {
  ClassTable& table = Classes();
  // The entry before lower_bound is the newest hook older than below. With hooks 1, 2 and 5,
  // UINT32_MAX finds 5, then 5 finds 2, 2 finds 1, and 1 finds begin, which ends the chain with 0.
  auto it = table.hooks.lower_bound(below);
  if (it == table.hooks.begin()) return 0;
  --it;
  uint32_t id = it->first;
  CreationHook hook = it->second;  // a hook may unhook itself
  // It carries the id and not the iterator: the hook may erase its own entry, and the next lookup
  // still finds the older ones. A hook that does not call next keeps the older hooks from hearing.
  CreationHookNext next = [id](int c, WPARAM w, LPARAM l) { return RunHooks(id, c, w, l); };
  return hook(code, wparam, lparam, next);
}

}  // namespace

uint32_t SetThreadCreationHook(CreationHook hook) {
  if (!hook || !QCoreApplication::instance()) return 0;
  ClassTable& table = Classes();
  uint32_t id = ++table.lastHook;
  table.hooks[id] = std::move(hook);
  return id;
}

bool UnhookThreadCreationHook(uint32_t hook) { return Classes().hooks.erase(hook) != 0; }

size_t CreationHookCount() { return Classes().hooks.size(); }

void SetClassName(HWND window, const std::u16string& className) {
  if (IsWindow(window)) Classes().classes[window.id] = className;
}

namespace {

// The window is of the class; the hooks hear of its creation.
void Announce(HWND handle, const std::u16string& className, bool byNumber) {
  // Stored before the hooks run, so that a hook can ask GetClassName even when byNumber leaves the
  // name null in the data.
  SetClassName(handle, className);
  // The data lives in this stack frame and className points into the caller's string: a hook must
  // copy what it keeps.
  CreateWindowData data;
  data.className = byNumber ? nullptr : className.c_str();
  data.parent = GetParent(handle);
  RunHooks(UINT32_MAX, kHcbtCreateWnd, handle.id, reinterpret_cast<LPARAM>(&data));
}

}  // namespace

HWND CreateClassWindow(QWidget* widget, const std::u16string& className, bool byNumber) {
  HWND handle = AdoptWidget(widget);
  if (handle) Announce(handle, className, byNumber);
  return handle;
}

std::u16string GetClassName(HWND window, size_t capacity) {
  if (!IsWindow(window) || capacity == 0) return {};
  auto found = Classes().classes.find(window.id);
  if (found == Classes().classes.end()) return {};
  return found->second.substr(0, capacity - 1);
}

bool GetWindowRect(HWND window, ControlRect& rect) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  rect = {origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
  return true;
}

std::u16string GetWindowText(HWND window) {
  intptr_t length = SendMessageTo(window, kMsgGetTextLength);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  intptr_t copied = SendMessageTo(window, kMsgGetText, text.size(), reinterpret_cast<LPARAM>(text.data()));
  // The answer may come from a subclass, so it is held between 0 and length; the extra character,
  // room for the 0, is cut off again.
  text.resize(static_cast<size_t>(std::clamp<intptr_t>(copied, 0, length)));
  return text;
}

namespace {

// The character a key types, as the system's translation makes it; 0 for a key that types none.
uint32_t CharacterOf(const QKeyEvent& event) {
  QString text = event.text();
  if (text.isEmpty()) return 0;
  uint32_t c = text.at(0).unicode();
  return c == 0x7F ? 0 : c;  // Delete types nothing
}

class MessageEdit : public QLineEdit {
 public:
  MessageEdit(QWidget* parent, EditEvents events) : QLineEdit(parent), events_(std::move(events)) {
    if (events_.edited) {
      connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { events_.edited(text.toStdU16String()); });
    }
  }
  ~MessageEdit() override {
    if (handle_) DestroyProcedures(handle_);
  }
  void Bind(HWND handle) {
    handle_ = handle;
    SetWindowProcedure(handle, [this](uint32_t message, WPARAM wparam, LPARAM lparam) {
      return Own(message, wparam, lparam);
    });
  }

 protected:
  // QWidget::event turns Tab into a focus move before keyPressEvent would run, so presses are
  // caught here. Until Bind gives a handle they go straight to QLineEdit.
  bool event(QEvent* event) override {
    // Tab as well: every key of the edit goes through its messages.
    if (event->type() == QEvent::KeyPress && handle_) {
      Press(static_cast<QKeyEvent*>(event));
      return true;
    }
    return QLineEdit::event(event);
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    KeyMessage message;
    if (!handle_ || !KeyMessageFromEvent(*event, message)) return QLineEdit::keyReleaseEvent(event);
    release_ = event;
    event->accept();
    // A handler of the message may delete this edit. The QPointer then turns null, and the member
    // is left alone.
    QPointer<MessageEdit> alive = this;
    SendMessageTo(handle_, message.message, message.virtualKey, message.flags);
    if (alive) release_ = nullptr;
  }
  void focusOutEvent(QFocusEvent* event) override {
    if (!handle_) return QLineEdit::focusOutEvent(event);
    focus_ = event;
    QPointer<MessageEdit> alive = this;
    SendMessageTo(handle_, kMsgKillFocus);
    if (alive) focus_ = nullptr;
  }

 private:
  void Press(QKeyEvent* event) {
    QPointer<MessageEdit> alive = this;
    press_ = event;
    event->accept();
    KeyMessage message;
    uint32_t character = CharacterOf(*event);
    if (KeyMessageFromEvent(*event, message)) {
      SendMessageTo(handle_, message.message, message.virtualKey, message.flags);
    }
    // Sent whatever the key down returned, so a subclass that wants to stop a letter must take
    // kMsgChar. A full stop has no virtual key in VirtualKeyOf and sends this message alone.
    if (alive && character) SendMessageTo(handle_, kMsgChar, character, message.flags);
    if (alive) press_ = nullptr;
  }

  // The edit's own behaviour for each message that reaches it.
  intptr_t Own(uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (events_.reached) events_.reached(message, wparam);
    switch (message) {
      case kMsgKeyDown:
      case kMsgSysKeyDown:
        // Keys that type do their work as characters.
        if (press_ && CharacterOf(*press_) == 0) QLineEdit::keyPressEvent(press_);
        return 0;
      case kMsgKeyUp:
      case kMsgSysKeyUp:
        if (release_) QLineEdit::keyReleaseEvent(release_);
        return 0;
      case kMsgChar:
        Type(static_cast<uint32_t>(wparam));
        return 0;
      case kMsgKillFocus:
        if (focus_) QLineEdit::focusOutEvent(focus_);
        if (events_.focusLost) events_.focusLost();
        return 0;
      case kMsgGetTextLength:
        return text().size();
      case kMsgGetText: {
        auto* buffer = reinterpret_cast<char16_t*>(lparam);
        if (!buffer || wparam == 0) return 0;
        std::u16string now = text().toStdU16String();
        // wparam includes the 0: room for 4 takes "hel" of "hello" and returns 3.
        size_t count = std::min<size_t>(now.size(), wparam - 1);
        std::copy_n(now.data(), count, buffer);
        buffer[count] = u'\0';
        return static_cast<intptr_t>(count);
      }
      case kMsgSetText:
        setText(lparam ? QString::fromUtf16(reinterpret_cast<const char16_t*>(lparam)) : QString());
        return 1;
      case kMsgEmGetSel: {
        uint32_t start = static_cast<uint32_t>(hasSelectedText() ? selectionStart() : cursorPosition());
        uint32_t end = start + static_cast<uint32_t>(hasSelectedText() ? selectedText().size() : 0);
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = start;
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = end;
        // Start 2 and end 5 pack into 0x00050002. Positions above 65535 lose their high bits here,
        // while the pointers get them whole.
        return static_cast<intptr_t>((start & 0xFFFF) | ((end & 0xFFFF) << 16));
      }
      case kMsgEmLineIndex:
        // One line: it starts at 0.
        return static_cast<intptr_t>(wparam) == -1 || wparam == 0 ? 0 : -1;
      default:
        return 0;
    }
  }

  void Type(uint32_t character) {
    // The character of the key being pressed is the key's to type; one sent by code is typed here.
    if (press_ && CharacterOf(*press_) == character) {
      if (character == u'\t') {
        focusNextPrevChild(!(press_->modifiers() & Qt::ShiftModifier));
        return;
      }
      if (character == u'\r' || character == u'\n') {
        if (events_.enter) events_.enter(text().toStdU16String());
        return;
      }
      QLineEdit::keyPressEvent(press_);
      return;
    }
    if (character == u'\b') {
      backspace();
    } else if (character >= 0x20) {
      insert(QString(QChar(static_cast<char16_t>(character))));
    }
  }

  HWND handle_{};
  EditEvents events_;
  // The three parked events belong to Qt and are set only while their message is being sent.
  QKeyEvent* press_ = nullptr;
  QKeyEvent* release_ = nullptr;
  QFocusEvent* focus_ = nullptr;
};

}  // namespace

HWND CreateEditWindow(QWidget* parent, const std::u16string& className, EditEvents events) {
  auto* edit = new MessageEdit(parent, std::move(events));
  // The procedure is there before the hooks hear of the window: a hook's subclass stands in front of it.
  HWND handle = AdoptWidget(edit);
  edit->Bind(handle);
  Announce(handle, className, false);
  return handle;
}

QWidget* EditWidgetOf(HWND window) { return dynamic_cast<MessageEdit*>(WidgetOf(window)); }

}  // namespace platform::ui
