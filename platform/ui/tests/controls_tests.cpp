// Template controls by kind (edits with their styles and limit, drop lists, list views), modal dialogs and the
// clipboard, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/colors.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"

namespace platform::ui {
namespace {

using testing::App;
using testing::PumpUntil;

// Drives the windowing layer through real Qt widgets and checks both what the widgets become and
// which notifications come back. The control and dialog tests build a NotedDialog from templates,
// fetch controls by id, act on them and compare the recorded commands. Modal dialogs and popup
// menus block their caller, so those tests queue a zero-delay timer first; it fires inside the
// blocking call, acts on the open window and lets the call return. Owner-drawn menus are observed
// through ScriptedDrawer, which is bound before the popup opens and unbound before the drawer goes
// out of scope.
constexpr uint32_t kEdit = 1001, kCombo = 1002, kList = 1000, kStatic = 1074, kTabs = 1016;

// A dialog window that writes down each WM_COMMAND as "id/code".
class NotedDialog : public MessageWindow {
 public:
  // The handler captures this, so a copied dialog would still write its commands into the
  // original; keep one object in place for its whole life.
  NotedDialog() : map_(&m_baseMap) {
    map_.On(kMsgCommand, [this](WPARAM wparam, LPARAM) {
      // The note is taken before onCommand runs, so a command that the hook refuses or that ends
      // the dialog is recorded too. An edit's focus notification with id 1001 and code 256 becomes
      // "1001/256".
      commands.push_back(std::to_string(LowWord(wparam)) + "/" + std::to_string(HighWord(wparam)));
      if (onCommand) return onCommand(wparam);
      // Without a hook the command takes its default course, which is how OK and Cancel end a
      // modal run in the tests that set no onCommand.
      return DefWindowProc(kMsgCommand, wparam, 0);
    });
  }
  // Returns false when the window cannot be created, so callers assert on it before they look up
  // controls.
  bool Make(std::vector<ControlTemplate> controls, uint32_t style = 0, uint32_t exStyle = 0, HWND owner = HWND{}) {
    // Qt needs an application object before the first widget exists. Asking for it here lets a
    // test declare its NotedDialog first, since the constructor makes no widget.
    App();
    DialogTemplate dialog{u"Controls", "Sans", 8, 0, 0, 300, 200, std::move(controls), style, exStyle};
    return CreateFromTemplate(dialog, owner);
  }
  QWidget* Control(uint32_t id) { return ControlOf(GetHandle(), id); }
  std::vector<std::string> commands;
  // Empty unless a test sets it; when set, its return value becomes the result of WM_COMMAND and
  // the default handling is skipped.
  std::function<intptr_t(WPARAM)> onCommand;

 protected:
  const MessageMap& GetMessageMap() const override { return map_; }
  MessageMap map_;
};

// The id is fixed to kEdit, so a dialog that looks its controls up by id has room for one such
// edit.
ControlTemplate EditWith(uint32_t style, std::u16string text = u"") {
  ControlTemplate edit{ControlKind::Edit, std::move(text), kEdit, 10, 10, 100, 12};
  edit.style = style;
  return edit;
}

// The control and a twin of it with the next id and these style bits.
std::vector<ControlTemplate> PlainAndStyled(const ControlTemplate& plain, uint32_t style) {
  // The twin keeps the kind, place and size, so a difference in behaviour comes from the style
  // bits. From kCombo (1002) the pair gets the ids 1002 and 1003, and the two lie on top of each
  // other.
  ControlTemplate styled = plain;
  styled.id = plain.id + 1;
  styled.style = style;
  return {plain, styled};
}

// Sends key presses straight to the widget, which needs no focus or active window for it.
// sendEvent returns after the event is handled, so the text and notifications can be checked at
// once.
void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    // Ordinary characters go by their text alone with key code 0; a line break needs Key_Return,
    // because the multi-line edit starts a new line on the key and not on the character.
    QKeyEvent press(QEvent::KeyPress, c == '\n' ? Qt::Key_Return : 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &press);
  }
}

TEST(UiControls, EditStylesGiveTheEditsTheScriptsAskFor) {
  struct Case {
    const char* name;
    uint32_t style;
    QString typed;
    std::u16string text;  // after typing into an empty edit
    // May be null when the resulting text says enough, as for "digits only"; the loop tests it
    // before calling.
    std::function<void(QWidget*)> check;
  };
  const std::vector<Case> cases = {
      {"plain", 0, "ab1", u"ab1", [](QWidget* w) { EXPECT_NE(qobject_cast<QLineEdit*>(w), nullptr); }},
      {"digits only", kEsNumber, "a1-2 3", u"123", nullptr},
      {"password", kEsPassword, "pin", u"pin",
       [](QWidget* w) { EXPECT_EQ(qobject_cast<QLineEdit*>(w)->echoMode(), QLineEdit::Password); }},
      {"read-only", kEsReadOnly, "xy", u"", [](QWidget* w) { EXPECT_TRUE(qobject_cast<QLineEdit*>(w)->isReadOnly()); }},
      {"right-aligned", kEsRight, "7", u"7",
       [](QWidget* w) { EXPECT_TRUE(qobject_cast<QLineEdit*>(w)->alignment() & Qt::AlignRight); }},
      {"multi-line keeps its line breaks", kEsMultiLine, "a\nb", u"a\nb",
       [](QWidget* w) { EXPECT_NE(qobject_cast<QPlainTextEdit*>(w), nullptr); }},
      {"multi-line read-only", kEsMultiLine | kEsReadOnly, "a", u"",
       [](QWidget* w) { EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(w)->isReadOnly()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dialog for each case keeps text and notifications of one style out of the next.
    NotedDialog dialog;
    ASSERT_TRUE(dialog.Make({EditWith(c.style)}));
    QWidget* edit = dialog.Control(kEdit);
    ASSERT_NE(edit, nullptr);
    Type(edit, c.typed);
    // The text shows which keys the style let through: with kEsNumber, typing "a1-2 3" loses the
    // letter, the dash and the space and leaves "123", while a read-only edit stays empty.
    EXPECT_EQ(GetControlText(edit), c.text);
    if (c.check) c.check(edit);
  }
}

TEST(UiControls, TheLimitRefusesTypingWithOneMaxTextEachAndTextSetByCodeSendsChange) {
  // Style 0 gives a QLineEdit and kEsMultiLine a QPlainTextEdit; both have to keep the same limit
  // and send the same notifications.
  for (uint32_t style : {0u, kEsMultiLine}) {
    SCOPED_TRACE(style);
    NotedDialog dialog;
    ASSERT_TRUE(dialog.Make({EditWith(style)}));
    QWidget* edit = dialog.Control(kEdit);
    SetEditLimit(edit, 5);
    EXPECT_EQ(GetEditLimit(edit), 5);
    // Six keys against a limit of 5: the first five each send a change, the sixth is refused and
    // sends the one kEnMaxText without a change.
    Type(edit, "123456");
    EXPECT_EQ(GetControlText(edit), u"12345");
    const std::string change = std::to_string(kEdit) + "/" + std::to_string(kEnChange);
    const std::string maxText = std::to_string(kEdit) + "/" + std::to_string(kEnMaxText);
    EXPECT_EQ(std::count(dialog.commands.begin(), dialog.commands.end(), maxText), 1);
    EXPECT_EQ(std::count(dialog.commands.begin(), dialog.commands.end(), change), 5);
    // A selection typed over at the limit is replaced.
    SetEditSel(edit, 1, 3);
    // Positions 1 to 3 of "12345" cover "23", so the new character makes "1x45". The limit has to
    // count the text left after the selection is removed, or this key would be refused at five
    // characters.
    Type(edit, "x");
    EXPECT_EQ(GetControlText(edit), u"1x45");
    // Drops the notes from typing so that the comparison below sees nothing but what
    // SetControlText sends.
    dialog.commands.clear();
    SetControlText(edit, u"99");
    // Replacing the whole text counts as one change, whatever its length, unlike typing, which
    // sends one per character.
    EXPECT_EQ(dialog.commands, std::vector<std::string>{change});
  }
}

TEST(UiControls, FocusChangesOfAnEditAreNotified) {
  NotedDialog dialog;
  ASSERT_TRUE(dialog.Make({EditWith(0)}));
  QWidget* edit = dialog.Control(kEdit);
  // The focus events are made by hand, so the result does not hang on whether the offscreen
  // platform activates the window.
  QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
  QCoreApplication::sendEvent(edit, &in);
  QCoreApplication::sendEvent(edit, &out);
  // Comparing the whole list also fixes the order, focus in before focus out, and shows that no
  // change notification slips in between.
  EXPECT_EQ(dialog.commands, (std::vector<std::string>{"1001/256", "1001/512"}));
}

TEST(UiControls, TheCaretAndSelectionAreSetAndReadBackInBothEditKinds) {
  struct Case {
    // Positions count the gaps between characters, so "012345" has 0 to 6 and the pair 2, 4
    // selects "23". An end of -1 stands for the end of the text.
    int start, end;
    int gotStart, gotEnd;
  };
  const Case cases[] = {
      {2, 4, 2, 4},    // a selection
      {3, 3, 3, 3},    // the caret alone
      {1, -1, 1, 6},   // to the end
      {0, 99, 0, 6},   // past the end
      {7, 7, 6, 6},    // the caret past the end stays at the end
  };
  for (uint32_t style : {0u, kEsMultiLine}) {
    NotedDialog dialog;
    ASSERT_TRUE(dialog.Make({EditWith(style, u"012345")}));
    QWidget* edit = dialog.Control(kEdit);
    // The cases share one edit and run in order, so each call also has to replace the selection
    // the case before it left.
    for (const Case& c : cases) {
      SetEditSel(edit, c.start, c.end);
      int start = 0, end = 0;
      GetEditSel(edit, start, end);
      EXPECT_EQ(start, c.gotStart) << style << " " << c.start << "," << c.end;
      EXPECT_EQ(end, c.gotEnd) << style << " " << c.start << "," << c.end;
    }
  }
  // Both start at 0, a valid position, so the -1 expected for a null edit proves that GetEditSel
  // wrote to them. No position in a text is negative, which keeps -1 distinct.
  int start = 0, end = 0;
  GetEditSel(nullptr, start, end);
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
}

TEST(UiControls, StaticsAlignAsTheirStyleSays) {
  ControlTemplate left{ControlKind::Label, u"Left", 1075, 0, 0, 50, 8};
  ControlTemplate right{ControlKind::Label, u"Right", kStatic, 0, 10, 50, 8};
  right.style = kSsRight;
  NotedDialog dialog;
  ASSERT_TRUE(dialog.Make({left, right}));
  // Alignment is a set of flags that may hold a vertical part as well, so the horizontal bit is
  // tested by itself and not by equality.
  EXPECT_TRUE(qobject_cast<QLabel*>(dialog.Control(kStatic))->alignment() & Qt::AlignRight);
  EXPECT_TRUE(qobject_cast<QLabel*>(dialog.Control(1075))->alignment() & Qt::AlignLeft);
}

TEST(UiControls, DropListsKeepEntriesDataAndReportOnlyTheUsersChoice) {
  NotedDialog dialog;
  // The first list keeps the order of insertion, while its twin, kCombo + 1, sorts; the same
  // entries go to both.
  ASSERT_TRUE(dialog.Make(PlainAndStyled({ControlKind::DropList, u"", kCombo, 0, 0, 80, 60}, kCbsSort)));
  QWidget* combo = dialog.Control(kCombo);
  QWidget* ordered = dialog.Control(kCombo + 1);
  EXPECT_EQ(ComboGetCurSel(combo), -1);
  for (const char16_t* text : {u"Work", u"home", u"Mobile"}) {
    ComboAddString(combo, text);
    ComboAddString(ordered, text);
  }
  EXPECT_EQ(ComboGetCurSel(combo), -1);  // adding entries selects none
  EXPECT_EQ(ComboGetCurSel(ordered), -1);
  // The template's 60 units of height are the open list's reach; the closed box is one row high.
  EXPECT_LT(combo->height(), 60 * combo->parentWidget()->fontMetrics().height() / 8 / 2);
  EXPECT_GE(combo->height(), combo->minimumSizeHint().height());
  EXPECT_EQ(ComboGetText(combo, 1), u"home");
  // Sorting ignores case: home, Mobile, Work. By character codes the capitals would come first and
  // "home" would be last.
  EXPECT_EQ(ComboGetText(ordered, 0), u"home");
  EXPECT_EQ(ComboGetText(ordered, 2), u"Work");
  // The search ignores case but wants the whole entry, so "HOME" finds "home" and the beginning
  // "hom" finds nothing.
  EXPECT_EQ(ComboFindStringExact(combo, u"HOME"), 1);
  EXPECT_EQ(ComboFindStringExact(combo, u"hom"), -1);
  EXPECT_TRUE(ComboSetItemData(combo, 2, 0xfeed));
  EXPECT_EQ(ComboGetItemData(combo, 2), 0xfeedu);
  // Three entries have the indexes 0 to 2, so 3 is refused.
  EXPECT_FALSE(ComboSetCurSel(combo, 3));
  EXPECT_TRUE(ComboSetCurSel(combo, 2));
  EXPECT_EQ(GetControlText(combo), u"Mobile");
  EXPECT_TRUE(ComboSetText(combo, 2, u"Handy"));
  EXPECT_EQ(ComboGetText(combo, 2), u"Handy");
  EXPECT_TRUE(dialog.commands.empty());  // choices made by code are not reported
  // QComboBox emits activated when the user picks an entry, not when code changes the index.
  // Emitting it by hand stands in for the user's pick and should give exactly one notification.
  emit qobject_cast<QComboBox*>(combo)->activated(0);
  EXPECT_EQ(dialog.commands, std::vector<std::string>{"1002/1"});
  ComboResetContent(combo);
  EXPECT_EQ(ComboGetCount(combo), 0);
  EXPECT_EQ(ComboGetCurSel(combo), -1);
}

TEST(UiControls, TemplatesCreateHiddenAndDisabledControlsDropListsWithEntriesAndToolWindows) {
  ControlTemplate logout{ControlKind::Button, u"Logout", 1097, 0, 0, 50, 14};
  logout.hidden = true;
  ControlTemplate sync{ControlKind::CheckBox, u"Sync", 1068, 0, 20, 80, 10};
  sync.style = kWsDisabled;
  ControlTemplate idle{ControlKind::DropList, u"", 1139, 0, 40, 80, 60};
  idle.items = {u"Away", u"Busy", u"Unavailable"};
  ControlTemplate sorted = idle;
  sorted.id = 1053;
  sorted.style = kCbsSort;
  ControlTemplate typed{ControlKind::DropList, u"", 1001, 0, 60, 80, 60};
  typed.style = kCbsDropDown | 0x10;
  NotedDialog dialog;
  ASSERT_TRUE(dialog.Make({logout, sync, idle, sorted, typed}, kWsMinimizeBox, kWsExToolWindow));
  // Qt reports a child as invisible until its window is shown, so without this the check on the
  // hidden button would prove nothing.
  dialog.ShowWindow(true);
  EXPECT_FALSE(dialog.Control(1097)->isVisible());  // stays hidden when its dialog is shown
  EXPECT_TRUE(dialog.Control(1068)->isVisible());
  EXPECT_FALSE(dialog.Control(1068)->isEnabled());
  QWidget* list = dialog.Control(1139);
  ASSERT_EQ(ComboGetCount(list), 3);
  EXPECT_EQ(ComboGetText(list, 2), u"Unavailable");
  EXPECT_EQ(ComboGetCurSel(list), -1);  // entries as made select none
  EXPECT_EQ(ComboGetText(dialog.Control(1053), 0), u"Away");
  EXPECT_EQ(ComboGetText(dialog.Control(1053), 2), u"Unavailable");
  EXPECT_FALSE(qobject_cast<QComboBox*>(list)->isEditable());
  EXPECT_TRUE(qobject_cast<QComboBox*>(dialog.Control(1001))->isEditable());  // a drop-down takes typing
  Qt::WindowFlags flags = dialog.GetWidget()->windowFlags();
  // Compare the masked type for equality: Qt::Tool contains the bits of Qt::Dialog, so a plain bit
  // test could not tell the two apart.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  // The counterpart without styles shows that the tool type and the minimize button come from the
  // style bits and are not defaults.
  NotedDialog plain;
  ASSERT_TRUE(plain.Make({}));
  EXPECT_EQ(plain.GetWidget()->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_FALSE(plain.GetWidget()->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(UiModal, EnterIsOkInADialogWithoutADefaultButtonAndPressesTheDefaultOtherwise) {
  struct Case {
    const char* name;
    std::vector<ControlTemplate> controls;
    std::vector<std::string> commands;
  };
  ControlTemplate field{ControlKind::Edit, u"", 1056, 7, 7, 60, 12};
  field.style = kEsNumber | kEsRight;
  const std::vector<Case> cases = {
      {"only an edit", {field}, {"1/0"}},
      {"a default button", {field, ControlTemplate{ControlKind::DefaultButton, u"Send", 1061, 7, 30, 50, 14}},
       {"1061/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotedDialog dialog;
    ASSERT_TRUE(dialog.Make(c.controls));
    bool ended = false;
    dialog.onCommand = [&](WPARAM wparam) -> intptr_t {
      // Code 0 marks a button press or the OK that Enter stands for. The edit's own notifications,
      // such as 256 on gaining focus, also arrive here and must not end the run.
      if (HighWord(wparam) == 0) {
        ended = true;
        dialog.EndDialog(LowWord(wparam));
      }
      return 0;
    };
    // Queued before DoModal because that call blocks; the timer fires once the modal run processes
    // events.
    QTimer::singleShot(0, [&] {
      QWidget* edit = dialog.Control(1056);
      edit->setFocus();
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
      QCoreApplication::sendEvent(edit, &enter);
      // If Enter produced no command, this ends the run with a result no case expects, so the test
      // fails instead of hanging.
      if (!ended) dialog.EndDialog(-5);
    });
    intptr_t result = dialog.DoModal();
    std::vector<std::string> clicks;
    for (const auto& command : dialog.commands) {
      // Keeps the commands with code 0 and drops others, such as "1056/256" from setting the
      // focus. The size check keeps substr within the string.
      if (command.size() > 2 && command.substr(command.size() - 2) == "/0") clicks.push_back(command);
    }
    EXPECT_EQ(clicks, c.commands);
    // stoi stops at the slash, so "1061/0" reads as 1061, the id that the hook passed to
    // EndDialog.
    EXPECT_EQ(result, std::stoi(c.commands.front()));
  }
}

TEST(UiControls, ListViewsHoldColumnsRowsChecksAndData) {
  NotedDialog dialog;
  ASSERT_TRUE(dialog.Make({ControlTemplate{ControlKind::ListView, u"", kList, 0, 0, 280, 120}}));
  QWidget* list = dialog.Control(kList);
  ASSERT_NE(qobject_cast<QTreeWidget*>(list), nullptr);
  ListSetExtendedStyle(list, kLvsExCheckBoxes | kLvsExFullRowSelect | kLvsExHeaderDragDrop);
  EXPECT_EQ(ListInsertColumn(list, 0, u"Name", kLvcfmtLeft, 250), 0);
  EXPECT_EQ(ListInsertColumn(list, 1, u"MAC Address", kLvcfmtLeft, 150), 1);
  EXPECT_EQ(ListInsertColumn(list, 5, u"IP Address", kLvcfmtLeft, 90), 2);  // past the end: appended
  EXPECT_EQ(ListGetColumnCount(list), 3);
  EXPECT_EQ(ListGetColumnWidth(list, 1), 150);
  auto* tree = qobject_cast<QTreeWidget*>(list);
  EXPECT_EQ(tree->headerItem()->text(2), "IP Address");
  EXPECT_EQ(tree->selectionBehavior(), QAbstractItemView::SelectRows);

  const char16_t* names[] = {u"eth0", u"wlan0", u"usb0"};
  for (int i = 0; i < 3; ++i) {
    // Index 99 lies past the end, so each row is appended and the returned index is the real one:
    // 0, 1, 2. Later calls have to use that value.
    int row = ListInsertItem(list, 99, names[i]);
    EXPECT_EQ(row, i);
    EXPECT_TRUE(ListSetItemText(list, row, 1, u"00-1A-2B-3C-4D-5" + std::u16string(1, u'0' + i)));
    EXPECT_TRUE(ListSetItemData(list, row, 100 + i));
  }
  // Inserting in front moves the others down by one: eth0 is now row 1 and usb0 row 3. The checks
  // below show that texts and data move with their row.
  EXPECT_EQ(ListInsertItem(list, 0, u"first"), 0);
  EXPECT_EQ(ListGetItemCount(list), 4);
  EXPECT_EQ(ListGetItemText(list, 1, 0), u"eth0");
  EXPECT_EQ(ListGetItemText(list, 3, 1), u"00-1A-2B-3C-4D-52");
  EXPECT_EQ(ListGetItemData(list, 3), 102u);
  EXPECT_FALSE(ListSetItemText(list, 9, 0, u"none"));
  // With three columns the last index is 2, so column 3 is refused and not created.
  EXPECT_FALSE(ListSetItemText(list, 0, 3, u"no column"));

  EXPECT_FALSE(ListGetCheck(list, 1));
  EXPECT_TRUE(ListSetCheck(list, 1, true));
  EXPECT_TRUE(ListGetCheck(list, 1));
  EXPECT_EQ(ListGetNextSelected(list), -1);
  EXPECT_TRUE(ListSelectRow(list, 2));
  EXPECT_EQ(ListGetNextSelected(list), 2);
  // The search begins after the given row, so starting from the selected row 2 itself finds no
  // further one.
  EXPECT_EQ(ListGetNextSelected(list, 2), -1);
  EXPECT_EQ(ListGetFocusedRow(list), 2);
  EXPECT_TRUE(ListSelectRow(list, 3));
  EXPECT_EQ(ListGetNextSelected(list), 3);  // the only one selected
  EXPECT_TRUE(ListEnsureVisible(list, 3));

  // A column put in front moves the rows' texts on.
  EXPECT_EQ(ListInsertColumn(list, 0, u"#", kLvcfmtRight, 20), 0);
  // Row 1 is still eth0, but its name has gone from column 0 to 1 and the new column is empty. The
  // width of 250 moves along with the "Name" column.
  EXPECT_EQ(ListGetItemText(list, 1, 1), u"eth0");
  EXPECT_EQ(ListGetItemText(list, 1, 0), u"");
  EXPECT_EQ(ListGetColumnWidth(list, 1), 250);

  // Removes the row "first", so eth0 returns to row 0 and has to keep both its data, 100, and the
  // check set when it was row 1.
  EXPECT_TRUE(ListDeleteItem(list, 0));
  EXPECT_EQ(ListGetItemData(list, 0), 100u);
  EXPECT_TRUE(ListGetCheck(list, 0));
  // Three rows are left, 0 to 2, so row 3 no longer exists.
  EXPECT_FALSE(ListDeleteItem(list, 3));
  // The call replaces the whole set of extended styles: bits left out are switched off, not kept
  // from the earlier call.
  ListSetExtendedStyle(list, kLvsExFullRowSelect);  // without check boxes there is no check state
  EXPECT_FALSE(ListGetCheck(list, 0));
  EXPECT_FALSE(ListSetCheck(list, 0, true));
  ListDeleteAllItems(list);
  EXPECT_EQ(ListGetItemCount(list), 0);
  // Clearing the rows leaves the columns: the three from the start and the one put in front.
  EXPECT_EQ(ListGetColumnCount(list), 4);
}

TEST(UiControls, TabControlsOfTemplatesHaveTheirStripPlace) {
  NotedDialog dialog;
  ASSERT_TRUE(dialog.Make(PlainAndStyled({ControlKind::TabControl, u"", kTabs, 0, 0, 200, 100}, kTcsBottom)));
  EXPECT_EQ(qobject_cast<QTabBar*>(dialog.Control(kTabs))->shape(), QTabBar::RoundedNorth);
  EXPECT_EQ(qobject_cast<QTabBar*>(dialog.Control(kTabs + 1))->shape(), QTabBar::RoundedSouth);
}

TEST(UiModal, DialogsRunUntilEndedByOkCancelCloseOrTheirOwnCode) {
  struct Case {
    const char* name;
    std::function<void(NotedDialog&)> act;  // runs inside the modal run
    intptr_t result;
  };
  const std::vector<Case> cases = {
      {"Enter presses the default button",
       [](NotedDialog& d) {
         // The key goes to the dialog's own widget and not to the button, so the dialog itself has
         // to find its default button.
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QCoreApplication::sendEvent(d.GetWidget(), &enter);
       },
       1},
      {"Esc is Cancel",
       [](NotedDialog& d) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(d.GetWidget(), &esc);
       },
       2},
      {"closing the window is Cancel", [](NotedDialog& d) { d.GetWidget()->close(); }, 2},
      {"the dialog's own end", [](NotedDialog& d) { d.EndDialog(77); }, 77},
      {"the window destroyed", [](NotedDialog& d) { d.Destroy(); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotedDialog dialog;
    ASSERT_TRUE(dialog.Make({ControlTemplate{ControlKind::DefaultButton, u"OK", 1, 10, 10, 50, 14},
                             ControlTemplate{ControlKind::Button, u"Cancel", 2, 70, 10, 50, 14}}));
    bool wasModal = false;
    QTimer::singleShot(0, [&] {
      // Taken inside the run, because both states are gone again once DoModal has returned.
      wasModal = dialog.IsModal() && dialog.GetWidget()->isVisible();
      c.act(dialog);
    });
    // OK and Cancel return their ids, 1 and 2, and EndDialog its argument. A window destroyed
    // during the run has to release the caller too, with -1.
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(dialog.IsModal());
    EXPECT_FALSE(dialog.IsWindowVisible());
  }
}

// A modal run takes the input of the dialog's owner only: the program's main window, which has none, leaves its
// other windows (the quick search, the About box) working while it runs.
TEST(UiModal, TheRunBlocksTheOwnerAloneAndAWindowWithoutOwnerBlocksNothing) {
  // Declared outside the loop so that the owner outlives the dialogs created on its handle.
  NotedDialog owner;
  ASSERT_TRUE(owner.Make({ControlTemplate{ControlKind::DefaultButton, u"OK", 1, 10, 10, 50, 14}}));
  owner.ShowWindow(true);
  NotedDialog other;
  ASSERT_TRUE(other.Make({ControlTemplate{ControlKind::DefaultButton, u"OK", 1, 10, 10, 50, 14}}));
  other.ShowWindow(true);
  struct Case {
    const char* name;
    HWND owner;
    Qt::WindowModality modality;
    bool blocksOwner;
  };
  const Case cases[] = {{"without owner", HWND{}, Qt::NonModal, false},
                        {"with an owner", owner.GetHandle(), Qt::WindowModal, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotedDialog dialog;
    ASSERT_TRUE(dialog.Make({ControlTemplate{ControlKind::DefaultButton, u"OK", 1, 10, 10, 50, 14}}, 0, 0, c.owner));
    // Starts with a value that neither case expects, so the check fails if the timer never ran.
    Qt::WindowModality modality = Qt::ApplicationModal;
    QWidget* modal = nullptr;
    QTimer::singleShot(0, [&] {
      modality = dialog.GetWidget()->windowModality();
      modal = QApplication::activeModalWidget();
      dialog.EndDialog(1);
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(modality, c.modality);
    // A non-modal run leaves Qt without an active modal widget, hence null in the case without an
    // owner, although DoModal blocks its caller in both.
    EXPECT_EQ(modal, c.blocksOwner ? dialog.GetWidget() : nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST(UiModal, AHandlerThatRefusesCancelKeepsTheDialogRunning) {
  NotedDialog dialog;
  ASSERT_TRUE(dialog.Make({ControlTemplate{ControlKind::DefaultButton, u"OK", 1, 10, 10, 50, 14}}));
  int refused = 0;
  dialog.onCommand = [&](WPARAM wparam) -> intptr_t {
    // The counter moves only when the id is 2. The first Cancel finds 0, raises it to 1 and is
    // refused; the second finds 1, raises it to 2 and goes on to EndDialog.
    if (LowWord(wparam) == 2 && refused++ == 0) return 0;  // the first Cancel is refused
    dialog.EndDialog(LowWord(wparam));
    return 0;
  };
  QTimer::singleShot(0, [&] {
    dialog.GetWidget()->close();
    // close() has delivered its Cancel by the time it returns, so the refusal can be checked right
    // here, before the second attempt.
    EXPECT_TRUE(dialog.IsModal());
    dialog.GetWidget()->close();
  });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_EQ(refused, 2);
  // Without a modal run, ending hides the (modeless) dialog.
  dialog.ShowWindow(true);
  dialog.EndDialog(1);
  EXPECT_FALSE(dialog.IsWindowVisible());
  MessageWindow none;
  // No window was ever made for this object, so DoModal has to return -1 at once and not wait for
  // an end that cannot come.
  EXPECT_EQ(none.DoModal(), -1);
}

TEST(UiMenus, ItemBitmapsAreShownBesideTheirText) {
  App();
  // The menu item gets a bare pointer to this image, so the image has to stay alive until the menu
  // has been shown.
  auto image = Image::FromEncoded(testing::SolidPng(16, 16, Qt::blue));
  Menu menu;
  menu.items().push_back(MenuItem{u"&Call", 32807, 0, nullptr, image.get()});
  menu.items().push_back(MenuItem{u"&Mail", 32808, 0, nullptr});
  // The copy is the one shown, which proves that an item's bitmap survives copying the menu.
  Menu copy = menu;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A failed ASSERT leaves only this lambda, not the test; the flag seen, checked at the end,
    // tells whether the body ran through.
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->actions().size(), 2);
    EXPECT_FALSE(shown->actions()[0]->icon().isNull());
    EXPECT_TRUE(shown->actions()[1]->icon().isNull());
    seen = true;
    shown->close();
  });
  // With kTpmReturnCmd the return value is the chosen command, and 0 means that the menu closed
  // without a choice.
  EXPECT_EQ(TrackPopupMenu(copy, kTpmReturnCmd, 10, 10, nullptr), 0u);
  EXPECT_TRUE(seen);
}

// Measures each item from its data (width in the low 16 bits, height above them) and paints it in one colour,
// the selected one in another; writes down what it is asked.
class ScriptedDrawer : public OwnerDrawnMenu {
 public:
  void MeasureItem(MEASUREITEMSTRUCT& measure) override {
    measured.push_back(measure.itemID);
    // The size travels in the item's data: 60 | (20 << 16) unpacks to a width of 60 and a height
    // of 20.
    measure.itemWidth = static_cast<int>(measure.itemData & 0xFFFF);
    measure.itemHeight = static_cast<int>(measure.itemData >> 16);
  }
  void DrawItem(const DRAWITEMSTRUCT& draw) override {
    draw.hDC->fillRect(draw.rcItem, (draw.itemState & ODS_SELECTED) ? Qt::red : Qt::green);
    // Keyed by command id, so a repaint overwrites the earlier entry and the maps hold the latest
    // state. Separators made with id 0 share one entry.
    places[draw.itemID] = draw.rcItem;
    states[draw.itemID] = draw.itemState;
    clip = draw.clipBox;
  }
  std::vector<uint32_t> measured;
  std::map<uint32_t, QRect> places;
  std::map<uint32_t, uint32_t> states;
  QRect clip;
};

TEST(UiMenus, OwnerDrawnItemsAreMeasuredAndDrawnByTheObjectTheOwnerRoutesTo) {
  App();
  auto Item = [](uint32_t command, uint32_t flags, int width, int height) {
    MenuItem item{u"", command, flags | kMenuOwnerDraw, nullptr};
    // Packs the size the way MeasureItem unpacks it; a width of 65536 or more would spill into the
    // height.
    item.data = static_cast<uintptr_t>(width) | (static_cast<uintptr_t>(height) << 16);
    return item;
  };
  Menu menu;
  menu.items().push_back(Item(10, kMenuDefault, 60, 20));
  menu.items().push_back(Item(0, kMenuSeparator, 0, 6));
  menu.items().push_back(Item(11, kMenuGrayed | kMenuChecked, 50, 20));
  menu.items().push_back(Item(12, kMenuBreak, 80, 24));  // a column of its own
  ScriptedDrawer drawer;
  // The binding goes by the menu's address, so the menu must stay where it is while bound.
  BindOwnerDrawnMenu(&menu, &drawer);
  MessageWindow owner;
  ASSERT_TRUE(owner.Attach(new QWidget));
  const int room = GetSystemMetrics(SM_CXMENUCHECK) - 1;  // the check mark's room the menu adds

  struct Case {
    const char* name;
    std::function<void(QWidget* popup)> act;
    uint32_t chosen;
  };
  auto Mouse = [](QWidget* popup, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), popup->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &event);
  };
  auto Key = [](QWidget* popup, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &event);
  };
  const std::vector<Case> cases = {
      {"the mouse over the first item and a click on the grayed one and then on the second column",
       [&](QWidget* popup) {
         // The first column is as wide as its widest item, 60, and 20 + 6 + 20 = 46 high; the
         // second adds 80. Each column also gets the check mark's room, and the taller column sets
         // the height.
         EXPECT_EQ(popup->size(), QSize(60 + room + 80 + room, 46));
         // Grabbing renders the popup and so calls DrawItem; the places, states and clip read
         // below are filled by it.
         QImage before = popup->grab().toImage();
         EXPECT_EQ(drawer.places[12].left(), 60 + room);
         // Item 11 starts below the first item and the separator, at 20 + 6 = 26, and spans the
         // full column although it measured 50.
         EXPECT_EQ(drawer.places[11], QRect(0, 26, 60 + room, 20));
         EXPECT_EQ(drawer.clip, popup->rect());
         EXPECT_EQ(before.pixelColor(5, 5), QColor(Qt::green));
         Mouse(popup, QEvent::MouseMove, QPoint(5, 5));
         EXPECT_EQ(popup->grab().toImage().pixelColor(5, 5), QColor(Qt::red));
         EXPECT_EQ(drawer.states[10], ODS_SELECTED | ODS_DEFAULT);
         EXPECT_EQ(drawer.states[11], ODS_GRAYED | ODS_DISABLED | ODS_CHECKED);
         Mouse(popup, QEvent::MouseButtonRelease, QPoint(5, 30));  // grayed: the menu stays
         EXPECT_TRUE(popup->isVisible());
         // The second column starts at 60 + room, so this point lies 10 pixels inside item 12.
         Mouse(popup, QEvent::MouseButtonRelease, QPoint(70 + room, 10));
       },
       12},
      {"the keys", [&](QWidget* popup) {
         Key(popup, Qt::Key_Up);  // from the end: the second column's item
         Key(popup, Qt::Key_Down);  // round to the first
         Key(popup, Qt::Key_Return);
       },
       10},
      {"Escape", [&](QWidget* popup) { Key(popup, Qt::Key_Escape); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The drawer serves all cases, so the list is emptied to check that each opening measures the
    // items once, in menu order, the separator included as 0.
    drawer.measured.clear();
    bool seen = false;
    QTimer::singleShot(0, [&] {
      QWidget* popup = QApplication::activePopupWidget();
      ASSERT_NE(popup, nullptr);
      EXPECT_EQ(drawer.measured, (std::vector<uint32_t>{10, 0, 11, 12}));
      c.act(popup);
      seen = true;
      // TrackPopupMenu waits for the popup to go, so one left open by a failed case is hidden to
      // keep the test from hanging.
      if (popup->isVisible()) popup->hide();
    });
    EXPECT_EQ(TrackPopupMenu(menu, kTpmReturnCmd, 50, 50, &owner), c.chosen);
    EXPECT_TRUE(seen);
  }
  // Unbound by hand because the drawer is destroyed before the menu, and the binding must not
  // outlast it.
  BindOwnerDrawnMenu(&menu, nullptr);
  EXPECT_EQ(OwnerDrawnMenuOf(&menu), nullptr);
}

// A tray icon's menu opens at the pointer on the press of the right button; the press's release, at the same
// place, must choose nothing. Near the screen's top a menu aligned above the point opens below it instead.
TEST(UiMenus, TheReleaseOfTheClickThatOpenedAnOwnerDrawnMenuChoosesNothing) {
  App();
  Menu menu;
  for (uint32_t command : {20u, 21u, 22u}) {
    MenuItem item{u"", command, kMenuOwnerDraw, nullptr};
    // Three items of 20 pixels stack up to 60, so height 30 falls on the second item and 50 on the
    // third.
    item.data = 60 | (20 << 16);
    menu.items().push_back(std::move(item));
  }
  ScriptedDrawer drawer;
  BindOwnerDrawnMenu(&menu, &drawer);
  MessageWindow owner;
  ASSERT_TRUE(owner.Attach(new QWidget));
  // Takes screen positions, as the opening point is given on the screen, and sends the right
  // button, the one that opened the menu.
  auto Mouse = [](QWidget* popup, QEvent::Type type, QPoint global) {
    QMouseEvent event(type, QPointF(popup->mapFromGlobal(global)), QPointF(global), Qt::RightButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &event);
  };
  // At 5 pixels from the top, a menu 60 high with its bottom on this point would start at -55.
  const QPoint point(50, 5);
  struct Case {
    const char* name;
    std::function<void(QWidget* popup)> act;
    uint32_t chosen;
  } const cases[] = {
      {"the opening click's release, then Escape",
       [&](QWidget* popup) {
         EXPECT_GE(popup->geometry().top(), point.y());  // no room above the point: below it
         // Released slightly off the opening point, at (55, 7): a small slip of the hand must not
         // count as a choice either.
         Mouse(popup, QEvent::MouseButtonRelease, point + QPoint(5, 2));
         EXPECT_TRUE(popup->isVisible());
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(popup, &escape);
       },
       0},
      {"a drag onto the second item",
       [&](QWidget* popup) {
         // The move away from the opening point turns the same release into a choice, so press,
         // drag and release works as one gesture.
         Mouse(popup, QEvent::MouseMove, popup->mapToGlobal(QPoint(10, 30)));
         Mouse(popup, QEvent::MouseButtonRelease, popup->mapToGlobal(QPoint(10, 30)));
       },
       21},
      {"a click on the third item",
       [&](QWidget* popup) {
         // A press of its own inside the popup makes the following release count, without any move
         // before it.
         Mouse(popup, QEvent::MouseButtonPress, popup->mapToGlobal(QPoint(10, 50)));
         Mouse(popup, QEvent::MouseButtonRelease, popup->mapToGlobal(QPoint(10, 50)));
       },
       22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTimer::singleShot(0, [&] {
      QWidget* popup = QApplication::activePopupWidget();
      ASSERT_NE(popup, nullptr);
      c.act(popup);
      if (popup->isVisible()) popup->hide();
    });
    EXPECT_EQ(TrackPopupMenu(menu, kTpmBottomAlign | kTpmRightButton | kTpmReturnCmd, point.x(), point.y(), &owner),
              c.chosen);
  }
  BindOwnerDrawnMenu(&menu, nullptr);
}

TEST(UiClipboard, TheClipboardTextIsRead) {
  App();
  // Names the ordinary clipboard, since some platforms also keep a separate mouse selection.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("+49 30 1234-5"), QClipboard::Clipboard);
  EXPECT_EQ(GetClipboardText(), u"+49 30 1234-5");
  QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
  // A cleared clipboard reads as an empty string, so callers need no separate case for it.
  EXPECT_EQ(GetClipboardText(), u"");
}

}  // namespace
}  // namespace platform::ui
