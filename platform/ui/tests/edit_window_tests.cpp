// Windows by class and the creation hooks; the edit window whose user input runs through its chain as messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/ui/edit_window.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"
#include "platform/ui/tests/gui_app.h"

namespace platform::ui {
namespace {

// Hooks belong to the thread and stay until taken out, so the test removes each one it sets: they
// write to its local list.
TEST(CreationHooks, RunNewestFirstEachHandingOnAndTheClassIsTextOrLeftToGetClassName) {
  testing::App();
  std::vector<std::string> heard;
  // The list is captured by reference, but name and handOn by value, because the hook is called
  // long after hookOf has returned.
  auto hookOf = [&](std::string name, bool handOn) {
    return SetThreadCreationHook([&heard, name, handOn](int code, WPARAM wparam, LPARAM lparam,
                                                        const CreationHookNext& next) -> intptr_t {
      const auto* data = reinterpret_cast<const CreateWindowData*>(lparam);
      HWND window{static_cast<uint32_t>(wparam)};
      // A window made with true as the last argument comes without a class name in its creation
      // data. GetClassName already knows it inside the hook, and the parentheses in the log mark
      // that route.
      std::u16string className = data->className ? std::u16string(data->className) : u"(" + GetClassName(window) + u")";
      heard.push_back(name + " " + std::to_string(code) + " " + QString::fromStdU16String(className).toStdString());
      return handOn ? next(code, wparam, lparam) : 7;
    });
  };
  uint32_t older = hookOf("older", true);
  uint32_t newer = hookOf("newer", true);
  QWidget a, b;
  HWND first = CreateClassWindow(&a, u"RichEdit20W");
  HWND second = CreateClassWindow(&b, u"Numbered", true);
  EXPECT_EQ(heard, (std::vector<std::string>{"newer 3 RichEdit20W", "older 3 RichEdit20W", "newer 3 (Numbered)",
                                             "older 3 (Numbered)"}));
  EXPECT_EQ(GetClassName(first), u"RichEdit20W");
  EXPECT_EQ(GetClassName(first, 5), u"Rich");  // the room holds the end as well
  EXPECT_EQ(GetClassName(HWND{}), u"");
  EXPECT_TRUE(IsWindow(second));

  // A hook that keeps the call ends it there; one taken out hears nothing more.
  heard.clear();
  uint32_t stopper = hookOf("stopper", false);
  // With older gone, stopper is the newest hook. It does not call next, so newer, still set, hears
  // nothing of the Edit window either.
  EXPECT_TRUE(UnhookThreadCreationHook(older));
  EXPECT_FALSE(UnhookThreadCreationHook(older));
  QWidget c;
  CreateClassWindow(&c, u"Edit");
  EXPECT_EQ(heard, std::vector<std::string>{"stopper 3 Edit"});
  UnhookThreadCreationHook(stopper);
  UnhookThreadCreationHook(newer);
}

TEST(EditWindow, UserInputRunsThroughTheChainAndWhatASubclassTakesDoesNothing) {
  testing::App();
  QWidget frame;
  std::vector<std::pair<uint32_t, WPARAM>> reached;
  std::u16string entered;
  EditEvents events;
  // This logs what gets past the subclass to the end of the chain, so a message the subclass takes
  // is missing from the list.
  events.reached = [&](uint32_t message, WPARAM wparam) { reached.push_back({message, wparam}); };
  events.enter = [&](const std::u16string& text) { entered = text; };
  HWND edit = CreateEditWindow(&frame, u"RichEdit20W", events);
  auto* line = qobject_cast<QLineEdit*>(EditWidgetOf(edit));
  ASSERT_NE(line, nullptr);
  // A subclass that takes the character x and the key F1's press.
  SubclassWindow(edit, [](uint32_t message, WPARAM wparam, LPARAM lparam, const WindowProcedure& next) -> intptr_t {
    if (message == kMsgChar && wparam == 'x') return 1;
    if (message == kMsgKeyDown && wparam == kVkF1) return 1;
    return next(message, wparam, lparam);
  });
  // sendEvent delivers at once, so the results can be checked without running the event loop.
  auto key = [&](int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(line, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(line, &release);
  };
  key(Qt::Key_A, "a");
  key(Qt::Key_X, "x");
  key(Qt::Key_B, "b");
  EXPECT_EQ(line->text(), "ab");
  key(Qt::Key_Backspace, "\b");
  EXPECT_EQ(line->text(), "a");
  // F1 types no text and so makes no kMsgChar; with its press taken, the release is all that
  // reaches the end.
  key(Qt::Key_F1, "");
  key(Qt::Key_Return, "\r");
  EXPECT_EQ(entered, u"a");
  // X has no kMsgChar and F1 no kMsgKeyDown, as the subclass took them. Backspace and Return do
  // come as characters between press and release.
  const std::vector<std::pair<uint32_t, WPARAM>> expected = {
      {kMsgKeyDown, 'A'}, {kMsgChar, 'a'}, {kMsgKeyUp, 'A'},   {kMsgKeyDown, 'X'}, {kMsgKeyUp, 'X'},
      {kMsgKeyDown, 'B'}, {kMsgChar, 'b'}, {kMsgKeyUp, 'B'},   {kMsgKeyDown, kVkBack}, {kMsgChar, '\b'},
      {kMsgKeyUp, kVkBack}, {kMsgKeyUp, kVkF1}, {kMsgKeyDown, kVkReturn}, {kMsgChar, '\r'}, {kMsgKeyUp, kVkReturn}};
  EXPECT_EQ(reached, expected);

  // Its text and selection by message; characters sent by code are typed as well.
  EXPECT_EQ(GetWindowText(edit), u"a");
  SendMessageTo(edit, kMsgChar, '7');
  EXPECT_EQ(GetWindowText(edit), u"a7");
  // The message carries a bare pointer, so the string needs a name that keeps it alive through the
  // call.
  const std::u16string set = u"12345";
  SendMessageTo(edit, kMsgSetText, 0, reinterpret_cast<LPARAM>(set.c_str()));
  char16_t small[3] = {u'?', u'?', u'?'};
  // The room of 3 includes the terminator: 2 characters of 12345 fit, and the result counts them
  // without it.
  EXPECT_EQ(SendMessageTo(edit, kMsgGetText, 3, reinterpret_cast<LPARAM>(small)), 2);
  EXPECT_EQ(std::u16string(small), u"12");
  // Qt takes a start and a length, the message gives a start and an end past the last character: 1
  // and 2 become 1 and 3.
  line->setSelection(1, 2);
  uint32_t start = 0, end = 0;
  SendMessageTo(edit, kMsgEmGetSel, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 3u);
  // An index of -1 asks for the line holding the caret, and in a field of one line that begins at
  // 0.
  EXPECT_EQ(SendMessageTo(edit, kMsgEmLineIndex, static_cast<WPARAM>(-1)), 0);
  ControlRect rect;
  EXPECT_TRUE(GetWindowRect(edit, rect));
  EXPECT_FALSE(GetWindowRect(HWND{}, rect));
}

}  // namespace
}  // namespace platform::ui
