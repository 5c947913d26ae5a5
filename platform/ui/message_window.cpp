/*
 * Routes messages to window objects, and shows pop-up menus and message boxes that can be answered
 * without a user. A sent message goes straight through WindowProc to the message map, then to the
 * default handling. A posted one passes through the window's registration into a locked queue, and
 * a wake makes the GUI thread drain that queue through the same WindowProc. Destroy retires the
 * queue and installs a new one, which is how a running drain notices that its window went. Menus
 * and boxes consult one process-wide record holding the answerers and the flag that ends modal
 * runs.
 */
#include "platform/ui/message_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include "platform/ui/control_makers.h"
#include "platform/ui/gui_wake.h"
#include "platform/ui/popup.h"

namespace platform::ui {

MessageMap& MessageMap::On(uint32_t message, Handler handler) {
  entries_.push_back(Entry{message, 0, 0, false, std::move(handler), nullptr});
  return *this;
}

MessageMap& MessageMap::OnCommand(uint32_t id, CommandHandler handler) {
  return OnCommandRange(id, id, std::move(handler));
}

MessageMap& MessageMap::OnCommandRange(uint32_t first, uint32_t last, CommandHandler handler) {
  // The command flag makes Dispatch compare ids. An entry added with On for kMsgCommand has no
  // such flag and takes each command that reaches it, so it hides command entries declared after
  // it.
  entries_.push_back(Entry{kMsgCommand, first, last, true, nullptr, std::move(handler)});
  return *this;
}

bool MessageMap::Dispatch(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) const {
  // The base map is asked only after the whole derived map has failed to match.
  for (const MessageMap* map = this; map; map = map->base_) {
    for (const Entry& entry : map->entries_) {
      if (entry.message != message) continue;
      if (entry.command) {
        // Only the low word is compared, so the high word does not affect the match: wparam
        // 0x10005 still reaches the handler for id 5.
        uint32_t id = LowWord(wparam);
        if (id < entry.first || id > entry.last) continue;
        entry.commandHandler(id);
        result = 0;
        return true;
      }
      result = entry.handler(wparam, lparam);
      return true;
    }
  }
  return false;
}

namespace {

// The windows made from templates, so that their controls' commands find the object.
std::map<uint32_t, MessageWindow*>& TemplateWindows() {
  static std::map<uint32_t, MessageWindow*> windows;
  return windows;
}

}  // namespace

// Static entry point for template dialogs. The init message carries the object's address in
// lparam, as passed by CreateFromTemplate; later messages find the object by window id.
intptr_t MessageWindow::TemplateProcedure(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgInitDialog) {
    // WM_CREATE comes first; a window that refuses it gets no WM_INITDIALOG.
    auto* owner = reinterpret_cast<MessageWindow*>(lparam);
    // Registered before Bind, so that messages arriving while WM_CREATE is being handled already
    // find their object.
    TemplateWindows()[window.id] = owner;
    if (!owner->Bind(window)) {
      // The failure is only recorded here; CreateFromTemplate destroys the window once the
      // dialog's creation has returned.
      owner->createFailed_ = true;
      return 0;
    }
  }
  auto found = TemplateWindows().find(window.id);
  if (found == TemplateWindows().end()) return 0;
  // The lparam of the init message is the internal object pointer, so handlers get 0 instead.
  return found->second->SendMessage(message, wparam, message == kMsgInitDialog ? 0 : lparam);
}

std::shared_ptr<MessageWindow::Queue> MessageWindow::NewQueue() {
  auto queue = std::make_shared<Queue>();
  queue->wake = std::make_unique<GuiWake>([this] { RunPosts(); });
  return queue;
}

MessageWindow::MessageWindow() = default;

// Virtual calls made from here reach this class's own WindowProc and GetMessageMap. A subclass
// whose overrides must see WM_DESTROY has to call Destroy in its own destructor.
MessageWindow::~MessageWindow() { Destroy(); }

QWidget* MessageWindow::GetWidget() const { return WidgetOf(handle_); }

bool MessageWindow::Bind(HWND handle) {
  handle_ = handle;
  // The callback holds the queue weakly, so it does not prolong the queue's life and refuses a
  // post once the queue is gone.
  std::weak_ptr<Queue> queue = queue_;
  registration_ = std::make_unique<platform::WindowRegistration>(
      [this, queue](uint32_t message, uintptr_t wparam, intptr_t lparam) {
        auto alive = queue.lock();
        return alive && Enqueue(message, wparam, lparam);
      });
  // Sent last, when the handle and the registration exist, so a WM_CREATE handler can already use
  // the widget, start timers and post messages.
  return SendMessage(kMsgCreate) != -1;
}

bool MessageWindow::Attach(QWidget* widget) {
  if (!widget || handle_) return false;
  if (!Bind(AdoptWidget(widget))) {
    // A window that refused WM_CREATE still gets WM_DESTROY through this call.
    Destroy();
    return false;
  }
  return true;
}

bool MessageWindow::CreateFromTemplate(const DialogTemplate& dialog, HWND parent) {
  if (handle_) return false;
  // Cleared on each attempt, so an object whose earlier creation failed can be used again.
  createFailed_ = false;
  HWND made = CreateDialogFromTemplate(dialog, parent, &TemplateProcedure, reinterpret_cast<LPARAM>(this));
  if (!made) return false;
  if (createFailed_) {
    Destroy();
    return false;
  }
  return true;
}

void MessageWindow::Destroy() {
  if (!handle_) return;
  // Sent while the widget, timers and handle still exist, so the handler can use them one last
  // time.
  SendMessage(kMsgDestroy);
  timers_.clear();
  {
    std::lock_guard guard(queue_->lock);
    // Set under the lock, so that a post from another thread is either queued before this and
    // cleared below, or refused.
    queue_->alive = false;
    queue_->posts.clear();
  }
  // Objects posted and not taken are freed here.
  registration_.reset();
  // Removed before the widget is destroyed; template messages raised during the destruction then
  // find no object and answer 0.
  TemplateWindows().erase(handle_.id);
  DestroyWindow(handle_);
  handle_ = HWND{};
  // The new queue lets the object be bound again, and its different address tells a RunPosts still
  // on the stack to stop.
  queue_ = NewQueue();
}

intptr_t MessageWindow::WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  intptr_t result = 0;
  if (GetMessageMap().Dispatch(message, wparam, lparam, result)) return result;
  return DefWindowProc(message, wparam, lparam);
}

intptr_t MessageWindow::DefWindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgMeasureItem || message == kMsgDrawItem) return detail::RouteOwnerDraw(message, lparam) ? 1 : 0;
  QWidget* widget = GetWidget();
  if (!widget) return 0;
  if (qobject_cast<QDialog*>(widget)) {
    constexpr uint32_t kIdOkCommand = 1, kIdCancelCommand = 2;
    // Sent as a command rather than ended directly, so that the window's own Cancel handler gets
    // its chance before EndDialog.
    if (message == kMsgClose) return SendMessage(kMsgCommand, kIdCancelCommand, 0);
    if (message == kMsgCommand && HighWord(wparam) == 0 &&
        (LowWord(wparam) == kIdOkCommand || LowWord(wparam) == kIdCancelCommand)) {
      EndDialog(LowWord(wparam));
      return 0;
    }
  }
  if (message != kMsgSysCommand) return 0;
  // The mask strips the low four bits before the comparison: 0xF063 becomes 0xF060, which is
  // kScClose.
  switch (wparam & 0xFFF0) {
    case kScMinimize: widget->showMinimized(); break;
    case kScRestore: widget->showNormal(); break;
    case kScClose: widget->close(); break;
  }
  return 0;
}

bool MessageWindow::PostMessage(uint32_t message, WPARAM wparam, LPARAM lparam) {
  // There is a registration only between Bind and Destroy; outside that span the post answers
  // false.
  return registration_ && platform::PostWindowMessage(registration_->handle(), message, wparam, lparam);
}

// Runs on the posting thread. Without an application object there is no loop to run the post, so
// it is refused.
bool MessageWindow::Enqueue(uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (!QCoreApplication::instance()) return false;
  std::lock_guard guard(queue_->lock);
  if (!queue_->alive) return false;
  queue_->posts.push_back(Post{message, wparam, lparam});
  Schedule();
  return true;
}

// Under the queue's lock: one run of the queue is pending on the GUI thread's loop at a time.
void MessageWindow::Schedule() {
  // The flag stays set until RunPosts finds nothing to run, so ten posts in a row cause a single
  // wake.
  if (queue_->scheduled) return;
  queue_->scheduled = true;
  queue_->wake->Wake();
}

void MessageWindow::RunPosts() {
  // This reference keeps the queue and its mutex alive if a handler destroys the window and queue_
  // is replaced.
  std::shared_ptr<Queue> queue = queue_;
  for (;;) {
    Post post;
    {
      std::lock_guard guard(queue->lock);
      // Posts stay queued during a hold. Clearing the flag under the same lock as the test ensures
      // that a post arriving afterwards wakes the thread again.
      if (holds_ > 0 || queue->posts.empty() || !queue->alive) {
        queue->scheduled = false;
        return;
      }
      post = queue->posts.front();
      queue->posts.pop_front();
    }
    // Sent with the lock released: the handler may post to this window, and the mutex is not
    // recursive. What it posts is taken by a later turn of this loop.
    SendMessage(post.message, post.wparam, post.lparam);
    if (queue != queue_) return;  // the window went inside the handler
  }
}

void MessageWindow::HoldPosts() { ++holds_; }

void MessageWindow::ReleasePosts() {
  // Holds nest: after two holds, the first release only lowers the count to 1. A release without a
  // hold is ignored.
  if (holds_ == 0 || --holds_ > 0) return;
  // They run once the code that held them has returned to the loop.
  std::lock_guard guard(queue_->lock);
  // A wake is needed here because a run that came during the hold cleared the flag and left the
  // posts behind.
  if (!queue_->posts.empty() && QCoreApplication::instance()) Schedule();
}

bool MessageWindow::SetTimer(uint32_t id, int periodMs) {
  if (!handle_ || periodMs <= 0) return false;
  auto& timer = timers_[id];
  // The tick is connected only when the timer is created, so setting the same id again does not
  // produce two messages per tick.
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { SendMessage(kMsgTimer, id, 0); });
  }
  timer->start(periodMs);  // a running timer starts over with the new period
  return true;
}

bool MessageWindow::KillTimer(uint32_t id) { return timers_.erase(id) != 0; }

int MessageWindow::TimerPeriod(uint32_t id) const {
  auto it = timers_.find(id);
  return it == timers_.end() || !it->second->isActive() ? 0 : it->second->interval();
}

void MessageWindow::ShowWindow(bool show) {
  QWidget* widget = GetWidget();
  // No message is sent when the visibility would not change.
  if (!widget || widget->isVisible() == show) return;
  SendMessage(kMsgShowWindow, show ? 1 : 0, 0);
  // The widget is fetched again because the WM_SHOWWINDOW handler may have destroyed it.
  if (QWidget* still = GetWidget()) still->setVisible(show);
}

bool MessageWindow::IsWindowVisible() const {
  QWidget* widget = GetWidget();
  return widget && widget->isVisible();
}

void PumpMessages(int ms) {
  QDeadlineTimer deadline(ms);
  do {
    // processEvents returns early once nothing is pending, so the loop repeats until the deadline.
    // The body runs at least once, so 0 ms still handles pending events.
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  } while (!deadline.hasExpired());
}

void GuiSleep(int ms) {
  double scale = 1.0;
  if (const char* text = std::getenv("ZV_GUI_SLEEP_SCALE")) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // Text that does not start with a number, or a negative number, leaves the scale at 1. With
    // "0.5" a wait of 200 ms becomes 100 ms; with "0" one pass of events remains.
    if (end != text && value >= 0) scale = value;
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Repainting is immediate, so the windows are up to date even if the scaled wait is very
    // short.
    if (widget->isVisible()) widget->repaint();
  }
  PumpMessages(static_cast<int>(ms * scale));
}

namespace {

// The answerers stand in for the user everywhere in the process: a plug-in's boxes and menus are answered by
// what its host (or a test) set, through the one visible symbol that binds every copy of this layer to one place.
struct Answerers {
  MessageBoxAnswerer box;
  PopupMenuAnswerer menu;
  bool modalRunsEnded = false;
};

}  // namespace
}  // namespace platform::ui

extern "C" __attribute__((visibility("default"))) void* zv_platform_ui_answerers() {
  // Allocated once and never freed, so it stays usable during static destruction. Callers cast the
  // pointer back to Answerers, so copies sharing this symbol must agree on that struct's layout.
  static auto* answerers = new platform::ui::Answerers;
  return answerers;
}

namespace platform::ui {
namespace {

MessageBoxAnswerer& Answerer() { return static_cast<Answerers*>(zv_platform_ui_answerers())->box; }

// The low four bits choose the buttons: type 0x24 gives 4, which is kMbYesNo, and so the answer
// Yes.
int FirstButton(uint32_t type) { return (type & 0x0F) == kMbYesNo ? kIdYes : kIdOk; }

// A box with only an OK button has nothing to decline with, so it answers OK.
int DecliningButton(uint32_t type) {
  switch (type & 0x0F) {
    case kMbOkCancel: return kIdCancel;
    case kMbYesNo: return kIdNo;
    default: return kIdOk;
  }
}

}  // namespace

void EndModalRuns() {
  // Set before the loops are told to exit, so that code resuming from a nested run already sees
  // it.
  static_cast<Answerers*>(zv_platform_ui_answerers())->modalRunsEnded = true;
  // Ends every event loop the GUI thread runs, the nested runs of boxes and menus among them; a run started after
  // it returns at once.
  if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

bool ModalRunsEnded() { return static_cast<Answerers*>(zv_platform_ui_answerers())->modalRunsEnded; }

namespace {

PopupMenuAnswerer& MenuAnswerer() { return static_cast<Answerers*>(zv_platform_ui_answerers())->menu; }

// Copies the model into Qt menus, recursing into sub-menus. An entry with a sub-menu takes only
// its text, picture and enabled state; its command, check mark and default mark are not used.
void FillMenu(QMenu& target, const Menu& menu) {
  for (const MenuItem& item : menu.items()) {
    if (item.flags & kMenuSeparator) {
      target.addSeparator();
      continue;
    }
    QString text = QString::fromStdU16String(item.text);
    if (item.popup) {
      QMenu* sub = target.addMenu(text);
      if (item.bitmap) sub->menuAction()->setIcon(QIcon(QPixmap::fromImage(item.bitmap->image())));
      FillMenu(*sub, *item.popup);
      sub->setEnabled(!(item.flags & kMenuGrayed));
      continue;
    }
    QAction* action = target.addAction(text);
    // TrackPopupMenu reads the chosen command back from this data.
    action->setData(item.command);
    if (item.bitmap) action->setIcon(QIcon(QPixmap::fromImage(item.bitmap->image())));
    action->setEnabled(!(item.flags & kMenuGrayed));
    if (item.flags & kMenuChecked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (item.flags & kMenuDefault) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
  }
}

}  // namespace

namespace {
MessageWindow*& MainWindowSlot() {
  static MessageWindow* window = nullptr;
  return window;
}
}  // namespace

void SetMainWindow(MessageWindow* window) { MainWindowSlot() = window; }
MessageWindow* GetMainWindow() { return MainWindowSlot(); }

void SetPopupMenuAnswerer(PopupMenuAnswerer answerer) { MenuAnswerer() = std::move(answerer); }

uint32_t TrackPopupMenu(const Menu& menu, uint32_t flags, int x, int y, MessageWindow* owner) {
  uint32_t command = 0;
  // The end of modal runs is tested before the answerer here, whereas MessageBox asks its answerer
  // first.
  if (ModalRunsEnded()) {
    return 0;
  } else if (MenuAnswerer()) {
    command = MenuAnswerer()(menu, flags, x, y);
  } else if (QApplication::instance() && detail::HasOwnerDrawnItems(menu)) {
    command = detail::TrackOwnerDrawnMenu(menu, flags, x, y, owner);
  } else if (QApplication::instance()) {
    QMenu shown(owner ? owner->GetWidget() : nullptr);
    FillMenu(shown, menu);
    const QSize size = shown.sizeHint();
    const ControlRect place = MenuPlaceAt(flags, x, y, size.width(), size.height());
    // exec gives null when the menu is dismissed, which leaves the command at 0, meaning no
    // choice.
    if (QAction* chosen = shown.exec(QPoint(place.left, place.top))) command = chosen->data().toUInt();
  }
  // A choice made by an answerer is posted to the owner just as a user's would be.
  if (command != 0 && !(flags & kTpmReturnCmd) && owner) owner->PostMessage(kMsgCommand, command, 0);
  return command;
}

bool SetMenuDefaultItem(Menu& menu, uint32_t item, bool byPosition) {
  MenuItem* chosen = nullptr;
  if (byPosition) {
    if (item < menu.items().size()) chosen = &menu.items()[item];
  } else {
    for (MenuItem& entry : menu.items()) {
      // Only this menu's own entries are searched, and among equal commands the last one wins.
      if (entry.command == item && !(entry.flags & kMenuSeparator)) chosen = &entry;
    }
  }
  // Tested before the marks are cleared, so a failed call leaves the existing default in place.
  if (!chosen || (chosen->flags & kMenuSeparator)) return false;
  for (MenuItem& entry : menu.items()) entry.flags &= ~kMenuDefault;
  chosen->flags |= kMenuDefault;
  return true;
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { Answerer() = std::move(answerer); }

int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t type) {
  // An answerer takes precedence over both the end of modal runs and the log file.
  if (Answerer()) return Answerer()(MessageBoxCall{text, caption, type});
  if (ModalRunsEnded()) return DecliningButton(type);
  if (const char* log = std::getenv("ZV_MESSAGE_BOX_LOG"); log && *log) {
    QFile file(QString::fromLocal8Bit(log));
    if (file.open(QIODevice::Append)) {
      file.write((QString::fromStdU16String(caption) + "|" + QString::fromStdU16String(text) + "|" +
                  QString::number(type) + "\n")
                     .toUtf8());
    }
    // The first button is the answer even when the log file could not be opened.
    return FirstButton(type);
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The second hex digit selects the icon and the lowest the buttons: 0x34 is a warning with Yes
  // and No.
  switch (type & 0xF0) {
    case kMbIconError: icon = QMessageBox::Critical; break;
    case kMbIconQuestion: icon = QMessageBox::Question; break;
    case kMbIconWarning: icon = QMessageBox::Warning; break;
    case kMbIconInformation: icon = QMessageBox::Information; break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if ((type & 0x0F) == kMbOkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel;
  if ((type & 0x0F) == kMbYesNo) buttons = QMessageBox::Yes | QMessageBox::No;
  QMessageBox box(icon, QString::fromStdU16String(caption), QString::fromStdU16String(text), buttons, WidgetOf(owner));
  const int answer = box.exec();
  // Asked again because the box may have been closed by EndModalRuns rather than by the user.
  if (ModalRunsEnded()) return DecliningButton(type);
  switch (answer) {
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return kIdOk;
  }
}

}  // namespace platform::ui
