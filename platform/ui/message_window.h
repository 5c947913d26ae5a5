// Windows with message maps, as the client's dialogs are written: a window answers messages sent to it at once
// and messages posted to it (from any thread) later on the GUI thread, runs timers by id, and shows message boxes
// that tests can answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QRect>

#include "platform/loop/window.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

class QEventLoop;
class QPainter;
class QTimer;
class QWidget;

namespace platform::ui {

class GuiWake;

constexpr uint32_t kMsgCreate = 0x0001;
constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgSetFocus = 0x0007;
constexpr uint32_t kMsgNotify = 0x004E;
constexpr uint32_t kMsgKillFocus = 0x0008;
constexpr uint32_t kMsgShowWindow = 0x0018;  // wparam 1 before the window is shown, 0 before it is hidden
constexpr uint32_t kMsgSysCommand = 0x0112;
constexpr uint32_t kMsgTimer = 0x0113;
constexpr uint32_t kMsgUser = 0x0400;
// System commands (WM_SYSCOMMAND's wparam with its low four bits cleared) that the default handling knows.
constexpr uint32_t kScMinimize = 0xF020;
constexpr uint32_t kScClose = 0xF060;
constexpr uint32_t kScRestore = 0xF120;

constexpr uint32_t LowWord(uintptr_t value) { return static_cast<uint32_t>(value & 0xFFFF); }
constexpr uint32_t HighWord(uintptr_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFF); }
constexpr uintptr_t MakeWParam(uint32_t low, uint32_t high) { return (low & 0xFFFF) | ((high & 0xFFFF) << 16); }

// The entries of one class's map, in the order they were declared, and the map of its base class. The first
// entry that matches a message handles it; later entries and the base map are not asked.
class MessageMap {
 public:
  using Handler = std::function<intptr_t(WPARAM wparam, LPARAM lparam)>;
  using CommandHandler = std::function<void(uint32_t id)>;

  explicit MessageMap(const MessageMap* base = nullptr) : base_(base) {}
  // A message by its number.
  MessageMap& On(uint32_t message, Handler handler);
  // A WM_COMMAND whose low word of wparam is the id (a menu choice, a button click).
  MessageMap& OnCommand(uint32_t id, CommandHandler handler);
  // A WM_COMMAND with an id from first to last, both included.
  MessageMap& OnCommandRange(uint32_t first, uint32_t last, CommandHandler handler);

  // True when an entry of this map or a base map took the message; result is the handler's value.
  bool Dispatch(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) const;

 private:
  struct Entry {
    uint32_t message = 0;
    uint32_t first = 0, last = 0;  // command ids, for WM_COMMAND entries
    bool command = false;
    Handler handler;
    CommandHandler commandHandler;
  };
  std::vector<Entry> entries_;
  const MessageMap* base_;
};

// A window of this process. Subclasses fill their map in the constructor (with the base's map as its base) and
// hand what they don't take to DefWindowProc.
class MessageWindow {
 public:
  MessageWindow();
  virtual ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Binds the window to a widget (taken over) and sends it WM_CREATE; false when WM_CREATE answers -1 (the
  // widget is then destroyed).
  bool Attach(QWidget* widget);
  // A modeless dialog from a template, the window's controls reporting to the map as WM_COMMAND.
  bool CreateFromTemplate(const DialogTemplate& dialog, HWND parent);
  // Sends WM_DESTROY, stops the timers and destroys the widget; posts not yet run are dropped.
  void Destroy();

  HWND GetHandle() const { return handle_; }
  // The handle others post through (platform/loop); 0 while there is no window.
  platform::WindowHandle GetSafeHwnd() const { return registration_ ? registration_->handle() : 0; }
  QWidget* GetWidget() const;

  // Runs the message through WindowProc now, on the calling (GUI) thread.
  intptr_t SendMessage(uint32_t message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return WindowProc(message, wparam, lparam);
  }
  // Queues the message for the GUI thread; callable from any thread. False when there is no window.
  bool PostMessage(uint32_t message, WPARAM wparam = 0, LPARAM lparam = 0);

  // Starts timer id with a period; the same id again replaces the period. A tick that finds the window busy
  // is not queued twice. False when there is no window or the period is not positive.
  bool SetTimer(uint32_t id, int periodMs);
  bool KillTimer(uint32_t id);
  bool HasTimer(uint32_t id) const { return timers_.count(id) != 0; }
  // The period timer id runs with; 0 when it does not run.
  int TimerPeriod(uint32_t id) const;

  // While held, posted messages stay queued in order; when the last hold ends they run, in order, as soon as the
  // loop is back.
  void HoldPosts();
  void ReleasePosts();

  void ShowWindow(bool show);
  bool IsWindowVisible() const;

  // Shows the window modal to its owner (a window without one blocks no other window) and runs the GUI thread's
  // events until EndDialog (or until the window goes); EndDialog's value, or -1 when there is no window or it runs
  // modal already.
  intptr_t DoModal();
  // Ends the modal run with result; a window that is not running modal is hidden.
  void EndDialog(intptr_t result);
  bool IsModal() const { return modalLoop_ != nullptr; }

 protected:
  virtual const MessageMap& GetMessageMap() const { return m_baseMap; }
  // Every message: the map, then DefWindowProc. Classes that route messages on to other windows override it.
  virtual intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam);
  // System commands; for a dialog also OK and Cancel (the Enter of its default button and Esc), which end it,
  // and WM_CLOSE, which is its Cancel.
  virtual intptr_t DefWindowProc(uint32_t message, WPARAM wparam, LPARAM lparam);
  MessageMap m_baseMap;

 private:
  struct Post {
    uint32_t message;
    WPARAM wparam;
    LPARAM lparam;
  };
  struct Queue {
    std::mutex lock;
    std::deque<Post> posts;
    bool alive = true;
    bool scheduled = false;
    std::unique_ptr<GuiWake> wake;  // runs the posts on the GUI thread
  };
  std::shared_ptr<Queue> NewQueue();
  static intptr_t TemplateProcedure(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
  bool Bind(HWND handle);
  bool Enqueue(uint32_t message, WPARAM wparam, LPARAM lparam);
  void Schedule();
  void RunPosts();

  HWND handle_{};
  std::shared_ptr<Queue> queue_ = NewQueue();
  std::unique_ptr<platform::WindowRegistration> registration_;
  std::map<uint32_t, std::unique_ptr<QTimer>> timers_;
  int holds_ = 0;
  bool createFailed_ = false;
  QEventLoop* modalLoop_ = nullptr;
  intptr_t modalResult_ = 0;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // a modal run finds out whether the object went
};

// Runs the GUI thread's events (posts, timers, input) for about ms milliseconds, re-entrantly.
void PumpMessages(int ms);
// The GUI thread's one sleep: shown windows are painted first, then events run for ms times the scale that
// ZV_GUI_SLEEP_SCALE sets (1 without it; tests shorten waits with it).
void GuiSleep(int ms);

// The program's end (the session's end, a termination request): every modal run going on (dialogs, message boxes,
// menus, file boxes) ends now, and those asked for later end at once without showing anything, each as a user who
// declines would end it (Cancel, No; no command). The program then goes through its own end.
void EndModalRuns();
bool ModalRunsEnded();

// The program's main window, which owns the menus that other windows track and gets their commands first; null
// while none is set. Whoever sets it clears it before the window goes.
void SetMainWindow(MessageWindow* window);
MessageWindow* GetMainWindow();

// Pop-up menus of the menu model. The flags place the menu against the point as the resource scripts' callers
// say (left, centre or right; top, middle or bottom); the chosen command is posted to the owner as WM_COMMAND, or
// with kTpmReturnCmd returned instead. The result is the command (0 when nothing was chosen).
constexpr uint32_t kTpmLeftAlign = 0x0000;
constexpr uint32_t kTpmRightButton = 0x0002;
constexpr uint32_t kTpmCenterAlign = 0x0004;
constexpr uint32_t kTpmRightAlign = 0x0008;
constexpr uint32_t kTpmVCenterAlign = 0x0010;
constexpr uint32_t kTpmBottomAlign = 0x0020;
constexpr uint32_t kTpmReturnCmd = 0x0100;
// Answers in place of the user: gets the menu, the flags and the point, gives the command chosen (0 for none).
using PopupMenuAnswerer = std::function<uint32_t(const Menu& menu, uint32_t flags, int x, int y)>;
void SetPopupMenuAnswerer(PopupMenuAnswerer answerer);
uint32_t TrackPopupMenu(const Menu& menu, uint32_t flags, int x, int y, MessageWindow* owner);

// Owner-drawn menu items (kMenuOwnerDraw). A pop-up menu holding any is laid out and painted from its owner's
// answers: TrackPopupMenu sends the owner WM_MEASUREITEM for each such item before the menu shows and
// WM_DRAWITEM each time one is painted, lparam the address of the record. An item with kMenuBreak or
// kMenuBarBreak starts a new column. The owner's DefWindowProc hands both to the object bound to the menu
// (BindOwnerDrawnMenu), as a window's standard routing does; an owner's map may take them first.
constexpr uint32_t kMsgDrawItem = 0x002B;
constexpr uint32_t kMsgMeasureItem = 0x002C;
constexpr uint32_t ODT_MENU = 1;
constexpr uint32_t ODT_COMBOBOX = 3;
constexpr uint32_t ODS_SELECTED = 0x0001, ODS_GRAYED = 0x0002, ODS_DISABLED = 0x0004, ODS_CHECKED = 0x0008,
                   ODS_FOCUS = 0x0010, ODS_DEFAULT = 0x0020, ODS_COMBOBOXEDIT = 0x1000;

struct MEASUREITEMSTRUCT {
  uint32_t CtlType = ODT_MENU;
  uint32_t itemID = 0;
  int itemWidth = 0, itemHeight = 0;  // the item's size without the check-mark room the menu adds to the width
  uintptr_t itemData = 0;
  const Menu* menu = nullptr;  // the menu the item is in
};

struct DRAWITEMSTRUCT {
  uint32_t CtlType = ODT_MENU;
  uint32_t itemID = 0;
  uint32_t itemState = 0;
  QPainter* hDC = nullptr;
  QRect rcItem;
  QRect clipBox;  // the painter's clip box
  uintptr_t itemData = 0;
  const Menu* menu = nullptr;
  HWND hwndItem{};  // the control whose item it is (none for a menu)
};

class OwnerDrawnMenu {
 public:
  virtual ~OwnerDrawnMenu() = default;
  virtual void MeasureItem(MEASUREITEMSTRUCT& measure) = 0;
  virtual void DrawItem(const DRAWITEMSTRUCT& draw) = 0;
};
// Binds the object that measures and draws the menu's items (null unbinds); the menu stays where it is while bound.
void BindOwnerDrawnMenu(const Menu* menu, OwnerDrawnMenu* drawer);
OwnerDrawnMenu* OwnerDrawnMenuOf(const Menu* menu);
// Makes one item of the menu (by position or by command) its default item and clears the mark on the others;
// false when there is no such item.
bool SetMenuDefaultItem(Menu& menu, uint32_t item, bool byPosition);

// Message boxes. The type bits and answers are those of the resource scripts.
constexpr uint32_t kMbOk = 0x0000;
constexpr uint32_t kMbOkCancel = 0x0001;
constexpr uint32_t kMbYesNo = 0x0004;
constexpr uint32_t kMbIconError = 0x0010;
constexpr uint32_t kMbIconQuestion = 0x0020;
constexpr uint32_t kMbIconWarning = 0x0030;
constexpr uint32_t kMbIconInformation = 0x0040;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

struct MessageBoxCall {
  std::u16string text;
  std::u16string caption;
  uint32_t type = 0;
};
using MessageBoxAnswerer = std::function<int(const MessageBoxCall& call)>;
// Replaces the box shown to the user by answerer (an empty one brings the box back). A program started with
// ZV_MESSAGE_BOX_LOG naming a file shows no box either: each call is appended there as "caption|text|type" in
// UTF-8 and answered with its first button.
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t type);

}  // namespace platform::ui
