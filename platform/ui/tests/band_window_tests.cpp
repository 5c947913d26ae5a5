// Key messages and thread keyboard hooks, subclassed window procedures and text drop targets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/drop_target.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"
#include "platform/ui/tests/gui_app.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

using testing::App;

// Feeds hand-made Qt key events to KeyMessageFromEvent and compares the message, the virtual key
// and the separate bit fields of the flags with each row of the table.
TEST(KeyMessages, CarryTheVirtualKeyAndTheStateBits) {
  App();  // key events belong to the application's keyboard
  struct Case {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool repeat;
    // False for an event that must give no message; the expected values after it are then not
    // compared.
    bool made;
    uint32_t message, vk, highBits;  // flags bits 29 to 31
  } cases[] = {
      {QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier, false, true, kMsgKeyDown, 0x55, 0},
      {QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier, true, true, kMsgKeyDown, 0x55, kKeyFlagPreviousState},
      {QEvent::KeyRelease, Qt::Key_U, Qt::NoModifier, false, true, kMsgKeyUp, 0x55,
       kKeyFlagPreviousState | kKeyFlagTransition},
      // The release half of an auto-repeat is no message: the system reports a held key as downs alone.
      {QEvent::KeyRelease, Qt::Key_U, Qt::NoModifier, true, false, 0, 0, 0},
      {QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, true, kMsgKeyDown, kVkReturn, 0},
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, false, true, kMsgKeyDown, kVkEscape, 0},
      {QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier, false, true, kMsgKeyDown, kVkTab, 0},
      {QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier, false, true, kMsgSysKeyDown, kVkF1 + 3, kKeyFlagContext},
      {QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, false, true, kMsgKeyDown, 0x37, 0},
      {QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, false, true, kMsgKeyDown, kVkControl, 0},
      {QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, false, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // X key code 30 is the PC scan code 22 ('U' on a US keyboard).
    QKeyEvent event(c.type, c.key, c.modifiers, 30, 0, 0, QString(), c.repeat);
    KeyMessage message;
    ASSERT_EQ(KeyMessageFromEvent(event, message), c.made) << c.key;
    if (!c.made) continue;
    EXPECT_EQ(message.message, c.message) << c.key;
    EXPECT_EQ(message.virtualKey, c.vk) << c.key;
    // The mask keeps bits 29, 30 and 31, so a wrong scan code or repeat count cannot blur this
    // check.
    EXPECT_EQ(message.flags & 0xE0000000u, c.highBits) << c.key;
    EXPECT_EQ(message.flags & 0xFFFFu, 1u);  // repeat count
    // Bits 16 to 23 hold the scan code: X key codes lie 8 above it, so 30 gives 22.
    EXPECT_EQ((message.flags >> 16) & 0xFFu, 22u);
  }
}

// Shows a window with a focused line edit and sends key presses to it, so a test can compare what
// the hooks heard with what reached the widget. The window owns the edit and frees it.
class KeyHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    window = std::make_unique<QWidget>();
    edit = new QLineEdit(window.get());
    window->show();
    // A widget becomes the application's focus widget only in the active window, so this goes
    // before setFocus.
    QApplication::setActiveWindow(window.get());
    edit->setFocus();
  }
  // The accelerator set by a test refers to that test's locals and would otherwise stay in place
  // for the next test.
  void TearDown() override { SetKeyAccelerator(nullptr); }
  void Press(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, 0, 0, text, repeat);
    // sendEvent returns after the event is handled, so results can be checked right after Press.
    // Without a focus widget the key goes to the edit.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : edit, &event);
  }
  std::unique_ptr<QWidget> window;
  QLineEdit* edit = nullptr;
};

// Two hooks write to one list, which shows both the order they run in and what each is told about
// a key.
TEST_F(KeyHookTest, HooksHearEveryKeyNewestFirstAndTheKeyGoesOn) {
  std::vector<std::string> heard;
  uint32_t older = SetThreadKeyboardHook([&](int code, uint32_t vk, uint32_t flags) {
    // The shift leaves bits 30 and 31: 0 for a fresh press, 1 for an auto-repeat, whose
    // previous-state bit is set.
    heard.push_back("older " + std::to_string(code) + " " + std::to_string(vk) + " " + std::to_string(flags >> 30));
  });
  uint32_t newer = SetThreadKeyboardHook([&](int, uint32_t vk, uint32_t) {
    // No Control key event is sent in this test; the modifier on the U event alone must make
    // Control count as down.
    heard.push_back("newer " + std::to_string(vk) + (IsKeyDown(kVkControl) ? " ctrl" : ""));
  });
  ASSERT_NE(older, 0u);
  Press(Qt::Key_X, Qt::NoModifier, "x");
  Press(Qt::Key_U, Qt::ControlModifier, QString());
  Press(Qt::Key_U, Qt::ControlModifier, QString(), true);
  // X is 88 and U is 85. The newer hook comes first for each key, and only the repeated U ends in
  // 1.
  EXPECT_EQ(heard, (std::vector<std::string>{"newer 88", "older 0 88 0", "newer 85 ctrl", "older 0 85 0",
                                             "newer 85 ctrl", "older 0 85 1"}));
  EXPECT_EQ(edit->text(), "x");  // hooks never keep a key from its widget

  // A hook may take itself out while it runs; the others still hear that key.
  heard.clear();
  // Declared before the hook is set, since the hook captures it by reference and reads the id only
  // when it runs.
  uint32_t once = 0;
  once = SetThreadKeyboardHook([&](int, uint32_t, uint32_t) {
    heard.push_back("once");
    UnhookThreadKeyboardHook(once);
  });
  Press(Qt::Key_A, Qt::NoModifier, "a");
  Press(Qt::Key_B, Qt::NoModifier, "b");
  // The newest hook hears A (65) first and removes itself, so B (66) reaches the two others alone.
  EXPECT_EQ(heard, (std::vector<std::string>{"once", "newer 65", "older 0 65 0", "newer 66", "older 0 66 0"}));
  EXPECT_TRUE(UnhookThreadKeyboardHook(older));
  EXPECT_TRUE(UnhookThreadKeyboardHook(newer));
  EXPECT_FALSE(UnhookThreadKeyboardHook(newer));
  heard.clear();
  Press(Qt::Key_C, Qt::NoModifier, "c");
  EXPECT_TRUE(heard.empty());
}

// Hook and accelerator write to the same list, so their order shows, and the edit's text tells
// which key was ended.
TEST_F(KeyHookTest, TheAcceleratorRunsAfterTheHooksAndMayEndTheKey) {
  std::vector<std::string> order;
  uint32_t hook = SetThreadKeyboardHook([&](int, uint32_t vk, uint32_t) { order.push_back("hook " + std::to_string(vk)); });
  SetKeyAccelerator([&](const KeyMessage& message) {
    order.push_back("accelerator " + std::to_string(message.virtualKey));
    // True ends the key: Q (0x51, 81) never reaches the edit, while W (87) is typed.
    return message.virtualKey == 0x51;  // 'Q' ends here
  });
  Press(Qt::Key_Q, Qt::NoModifier, "q");
  Press(Qt::Key_W, Qt::NoModifier, "w");
  EXPECT_EQ(order, (std::vector<std::string>{"hook 81", "accelerator 81", "hook 87", "accelerator 87"}));
  EXPECT_EQ(edit->text(), "w");
  // TearDown clears only the accelerator, so this hook, which refers to the local list, is taken
  // out here.
  UnhookThreadKeyboardHook(hook);
}

// A window that keeps Return and Escape from its own widgets, as a dialog does that must not close on them, owns
// message boxes whose Return and Escape answer them.
TEST_F(KeyHookTest, AMessageBoxAnswersItsKeysThatTheStepAndTheAcceleratorOfItsOwnerWouldTake) {
  auto* owner = new QWidget;
  auto* field = new QLineEdit(owner);
  HWND handle = AdoptWidget(owner);
  owner->show();
  std::vector<std::string> heard;
  uint32_t hook = SetThreadKeyboardHook([&](int, uint32_t vk, uint32_t flags) {
    // Key releases are left out, so the lists below hold presses alone.
    if (!(flags & kKeyFlagTransition)) heard.push_back("hook " + std::to_string(vk));
  });
  uint32_t step = AddPreTranslateStep(owner, [&](const KeyMessage& message) {
    if (message.message != kMsgKeyDown) return false;
    heard.push_back("step " + std::to_string(message.virtualKey));
    // Takes both keys that answer a message box, so a box whose keys came through this step would
    // stay open.
    return message.virtualKey == kVkReturn || message.virtualKey == kVkEscape;
  });
  SetKeyAccelerator([&](const KeyMessage& message) {
    if (message.message == kMsgKeyDown) heard.push_back("accelerator " + std::to_string(message.virtualKey));
    return false;
  });

  // In the owner's own field the step takes the key.
  QApplication::setActiveWindow(owner);
  field->setFocus();
  Press(Qt::Key_Return, Qt::NoModifier, "\r");
  // There is no accelerator entry: the step runs after the hook and before the accelerator, and a
  // key it takes goes no further.
  EXPECT_EQ(heard, (std::vector<std::string>{"hook 13", "step 13"}));

  struct Case {
    const char* what;
    uint32_t type;
    int key;
    const char* text;
    int answer;
  } cases[] = {
      {"Return on OK", kMbOk | kMbIconError, Qt::Key_Return, "\r", kIdOk},
      {"Escape on OK and Cancel", kMbOkCancel | kMbIconWarning, Qt::Key_Escape, "\x1b", kIdCancel},
      {"Return on Yes and No", kMbYesNo | kMbIconQuestion, Qt::Key_Return, "\r", kIdYes},
  };
  for (const Case& c : cases) {
    heard.clear();
    std::string fault;
    // The key typed into the box as it is shown; a box the key left open is closed after a while.
    QTimer::singleShot(0, [&] {
      // MessageBox does not return until the box is answered, so this zero timer fires in the
      // box's own event loop and finds it as the active modal widget.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        fault = "no box";
        return;
      }
      QApplication::setActiveWindow(box);
      QWidget* focus = QApplication::focusWidget();
      if (!focus || focus->window() != box) {
        fault = "the box has no focus";
        // Closing the box lets MessageBox return, so the test fails with the fault text and does
        // not hang.
        box->reject();
        return;
      }
      QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
      QApplication::sendEvent(focus, &press);
      // With the box as its context the timer is dropped when the box is destroyed, so it cannot
      // touch a dead box.
      QTimer::singleShot(2000, box, [&fault, box] {
        fault = "the key left the box open";
        box->reject();
      });
    });
    EXPECT_EQ(MessageBox(handle, u"Stop now?", u"Parleon", c.type), c.answer) << c.what;
    EXPECT_EQ(fault, "") << c.what;
    // The thread's hook still hears the key, but neither the owner's step nor the accelerator may
    // add an entry.
    EXPECT_EQ(heard, (std::vector<std::string>{"hook " + std::to_string(VirtualKeyOf(c.key))})) << c.what;
  }
  EXPECT_TRUE(RemovePreTranslateStep(step));
  UnhookThreadKeyboardHook(hook);
  DestroyWindow(handle);
}

// A window's step sees the keys of the widgets inside it, not those of another window it owns (a message box or
// a dialog of its own), whose keys go to that window as typed.
TEST_F(KeyHookTest, AWindowsStepTakesTheKeysInsideItAndNotThoseOfTheWindowsItOwns) {
  std::vector<std::string> seen;
  uint32_t step = AddPreTranslateStep(window.get(), [&](const KeyMessage& message) {
    seen.push_back("step " + std::to_string(message.virtualKey));
    // Return stops at the step, while A passes on and is typed into the edit.
    return message.virtualKey == 0x0D;  // Return ends here
  });
  Press(Qt::Key_Return, Qt::NoModifier, "\r");
  Press(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(seen, (std::vector<std::string>{"step 13", "step 65"}));
  EXPECT_EQ(edit->text(), "a");

  // The dialog is a child of the fixture's window in Qt's object tree yet a window of its own, so
  // walking up the parents alone would wrongly reach the step's window.
  auto* owned = new QWidget(window.get(), Qt::Dialog);
  auto* ownedEdit = new QLineEdit(owned);
  owned->show();
  QApplication::setActiveWindow(owned);
  ownedEdit->setFocus();
  // Press sends to whatever has the focus, so the checks below mean nothing unless it is this
  // edit.
  ASSERT_EQ(QApplication::focusWidget(), ownedEdit);
  seen.clear();
  bool returned = false;
  QObject::connect(ownedEdit, &QLineEdit::returnPressed, [&] { returned = true; });
  Press(Qt::Key_B, Qt::NoModifier, "b");
  Press(Qt::Key_Return, Qt::NoModifier, "\r");
  // The step saw neither key; the typed b and the returnPressed signal show that both reached the
  // dialog's edit.
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ownedEdit->text(), "b");
  EXPECT_TRUE(returned);
  EXPECT_TRUE(RemovePreTranslateStep(step));
}

// Each procedure notes its name and message, and each changes the result in its own way, so both
// the order and the values handed on can be checked.
TEST(Subclassing, TheNewestSubclassSeesAMessageFirstAndChainsOn) {
  App();
  auto* widget = new QWidget;
  HWND window = AdoptWidget(widget);
  std::vector<std::string> seen;
  EXPECT_EQ(SendMessageTo(window, kMsgUser), 0);  // no procedure yet
  ASSERT_TRUE(SetWindowProcedure(window, [&](uint32_t message, WPARAM wparam, LPARAM) -> intptr_t {
    seen.push_back("own " + std::to_string(message));
    // The sum shows which wparam arrived: 4 sent, multiplied by 10 in the first subclass, comes
    // back as 41.
    return static_cast<intptr_t>(wparam) + 1;
  }));
  uint32_t first = SubclassWindow(window, [&](uint32_t message, WPARAM wparam, LPARAM lparam,
                                              const WindowProcedure& next) -> intptr_t {
    seen.push_back("first " + std::to_string(message));
    return next(message, wparam * 10, lparam);
  });
  uint32_t second = SubclassWindow(window, [&](uint32_t message, WPARAM wparam, LPARAM lparam,
                                               const WindowProcedure& next) -> intptr_t {
    seen.push_back("second " + std::to_string(message));
    // Returning without calling next ends the message here, so the first subclass and the window's
    // own procedure do not hear it.
    if (message == kMsgNotify) return 77;  // taken here
    return next(message, wparam, lparam);
  });
  EXPECT_EQ(SendMessageTo(window, kMsgUser, 4), 41);
  EXPECT_EQ(SendMessageTo(window, kMsgNotify, 4), 77);
  // 1024 is kMsgUser and passes through all three; 78 is kMsgNotify and stops at the second.
  EXPECT_EQ(seen, (std::vector<std::string>{"second 1024", "first 1024", "own 1024", "second 78"}));

  // A subclass that leaves in the middle of a message still hands it on; later messages skip it.
  seen.clear();
  uint32_t leaving = 0;
  leaving = SubclassWindow(window, [&](uint32_t message, WPARAM wparam, LPARAM lparam,
                                       const WindowProcedure& next) -> intptr_t {
    seen.push_back("leaving");
    // Removal comes before next on purpose: the chain must still find the subclasses older than
    // this one.
    RemoveSubclass(window, leaving);
    return next(message, wparam, lparam);
  });
  // 1 becomes 10 in the first subclass and 11 in the own procedure, the same with the leaving
  // subclass and without it.
  EXPECT_EQ(SendMessageTo(window, kMsgUser, 1), 11);
  EXPECT_EQ(SendMessageTo(window, kMsgUser, 1), 11);
  EXPECT_EQ(seen, (std::vector<std::string>{"leaving", "second 1024", "first 1024", "own 1024", "second 1024",
                                            "first 1024", "own 1024"}));
  EXPECT_TRUE(RemoveSubclass(window, first));
  EXPECT_FALSE(RemoveSubclass(window, first));
  // With the first subclass gone nothing multiplies the 1, so the own procedure returns 2.
  EXPECT_EQ(SendMessageTo(window, kMsgUser, 1), 2);

  // When the window goes its chain hears WM_DESTROY, then nothing more.
  seen.clear();
  DestroyProcedures(window);
  // 2 is kMsgDestroy and 130 is kMsgNcDestroy; each runs through the whole remaining chain before
  // the next is sent.
  EXPECT_EQ(seen, (std::vector<std::string>{"second 2", "own 2", "second 130", "own 130"}));
  // The widget still exists here, but its entry in the table is gone, so the message finds no
  // procedure and gives 0.
  EXPECT_EQ(SendMessageTo(window, kMsgUser), 0);
  EXPECT_FALSE(RemoveSubclass(window, second));
  DestroyWindow(window);
  // After DestroyWindow the handle names no window, so new procedures are refused and no entry is
  // made for it.
  EXPECT_EQ(SubclassWindow(window, [](uint32_t, WPARAM, LPARAM, const WindowProcedure&) -> intptr_t { return 0; }), 0u);
  EXPECT_FALSE(SetWindowProcedure(window, [](uint32_t, WPARAM, LPARAM) -> intptr_t { return 0; }));
}

// Builds three nested widgets and gives handles to the outer and inner ones only, so the parent
// lookup has to step over the middle one.
TEST(WindowParents, TheNearestAncestorWithAHandleIsTheParent) {
  App();
  auto* top = new QWidget;
  auto* middle = new QWidget(top);
  auto* inner = new QWidget(middle);
  HWND topHandle = AdoptWidget(top);
  HWND innerHandle = AdoptWidget(inner);
  EXPECT_EQ(GetParent(innerHandle), topHandle);  // the middle widget has no handle
  EXPECT_EQ(HandleOf(inner), innerHandle);
  EXPECT_FALSE(HandleOf(middle));
  EXPECT_FALSE(GetParent(topHandle));
  DestroyWindow(topHandle);
  EXPECT_FALSE(IsWindow(innerHandle));  // went with its parent
}

// Notes each call as a string and answers with copy, except that DragOver gives answerOver, which
// a test can change between events.
class RecordingTarget : public TextDropTarget {
 public:
  uint32_t DragEnter(bool hasText, const std::string& text, int, int) override {
    // The marker keeps data without text apart from data whose text is empty.
    calls.push_back(std::string("enter ") + (hasText ? text : "(none)"));
    return kDropEffectCopy;
  }
  uint32_t DragOver(int, int) override {
    calls.push_back("over");
    return answerOver;
  }
  void DragLeave() override { calls.push_back("leave"); }
  uint32_t Drop(bool hasText, const std::string& text, int, int) override {
    calls.push_back(std::string("drop ") + (hasText ? text : "(none)"));
    return kDropEffectCopy;
  }
  std::vector<std::string> calls;
  uint32_t answerOver = kDropEffectCopy;
};

// Sends Qt drag events straight to the widget and checks both what the target heard and how its
// answers come back on the events.
TEST(TextDropTargets, HearEnterOverLeaveAndDropWithTheText) {
  App();
  auto* widget = new QWidget;
  widget->resize(100, 40);
  HWND window = AdoptWidget(widget);
  RecordingTarget target;
  // Only a pointer to the local target is handed over, so it is revoked before the test ends.
  ASSERT_TRUE(RegisterTextDropTarget(window, &target));
  EXPECT_TRUE(widget->acceptDrops());

  QMimeData text;
  text.setText("555 0100");
  QMimeData image;
  // Holds only image data, so the target must be told that there is no text.
  image.setData("image/png", "x");
  QPoint at(50, 20);
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The event offers copy and move; the target's answer picks copy.
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  // An answer of no effect must leave the move event unaccepted.
  target.answerOver = kDropEffectNone;
  QDragMoveEvent over(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &over);
  EXPECT_FALSE(over.isAccepted());
  QDragLeaveEvent leave;
  QApplication::sendEvent(widget, &leave);
  // Data without text still enters (the target decides what to answer).
  QDragEnterEvent enterImage(at, Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enterImage);
  // The last enter carried no text, so the text noted for this drop must come from the drop's own
  // data.
  QDropEvent drop(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(target.calls,
            (std::vector<std::string>{"enter 555 0100", "over", "leave", "enter (none)", "drop 555 0100"}));

  ASSERT_TRUE(RevokeTextDropTarget(window));
  EXPECT_FALSE(RevokeTextDropTarget(window));
  target.calls.clear();
  // After the revoke the same drop must no longer reach the target.
  QDropEvent late(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &late);
  EXPECT_TRUE(target.calls.empty());
  // An empty handle names no window, so registering fails.
  EXPECT_FALSE(RegisterTextDropTarget(HWND{}, &target));
  DestroyWindow(window);
}

}  // namespace
}  // namespace platform::ui
