// The quick-search combo on the offscreen platform, typed into with QTest: its digit filter, the notifications its
// dialog hears, Enter, the set-up of its list, and the tests of typed texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/popups/AutoCombo.h"
#include "client/support/HubCredential.h"
#include "client/tests/quick_search_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

using namespace platform::ui;
using quick_search_testing::ComboDialog;
using quick_search_testing::CountingCombo;

// Sets up a shown dialog with the combo attached and focused. App() comes first because Qt needs
// its application object before any widget exists, and Open() precedes the subclassing because the
// combo attaches to a control of the dialog. The focus is given last, so the dialog can hear the
// combo's first focus notification.
struct Fixture {
  Fixture() {
    platform::ui::testing::App();
    dialog.Open();
    combo.SubclassDlgItem(CAutoCombo::kControlId, &dialog, true, 125);
    dialog.Show();
    Focus(Combo());
  }
  QComboBox* Combo() { return static_cast<QComboBox*>(combo.Control()); }
  QLineEdit* Edit() { return Combo()->lineEdit(); }
  // Pumps events until the focus has really moved; keys sent earlier could meet the wrong focus
  // state.
  void Focus(QWidget* widget) {
    widget->setFocus();
    platform::ui::testing::PumpUntil([&] { return QApplication::focusWidget() == widget; });
  }
  // Returns the end of the selection, which is the caret's place when nothing is selected.
  int Caret() {
    int start = 0, end = 0;
    GetEditSel(Edit(), start, end);
    return end;
  }
  // Goes through the clipboard and Ctrl+V, so the text passes the combo's key handling as a user's
  // paste would, which setText on the edit would not do.
  void Paste(const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(Combo(), Qt::Key_V, Qt::ControlModifier);
  }
  // Keeps the order in which the dialog heard the codes and drops those of its other controls,
  // such as the button.
  std::vector<uint32_t> CodesOfTheCombo() const {
    std::vector<uint32_t> codes;
    for (const auto& [id, code] : dialog.commands)
      if (id == CAutoCombo::kControlId) codes.push_back(code);
    return codes;
  }
  bool Heard(uint32_t code) const {
    for (uint32_t seen : CodesOfTheCombo())
      if (seen == code) return true;
    return false;
  }

  testing_support::TempRoot root;
  ComboDialog dialog;
  CountingCombo combo;
};

// Every row gets a fixture of its own, so no digits or notifications carry over. Among these rows
// only the removal of the last digit is announced as an edit change; typed digits and refused
// input are not.
TEST(QuickSearchCombo, TypingKeepsDigitsOnly) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> input;
    QString text;
    bool editChangeHeard;
  } cases[] = {
      {"a letter after two digits goes, the caret stays at the end",
       [](Fixture& f) { QTest::keyClicks(f.Combo(), "12a"); }, "12", false},
      {"digits and letters pasted into a box that just got the focus leave it empty",
       [](Fixture& f) {
         QTest::keyClicks(f.Combo(), "34");
         // Leaving the combo and coming back separates this row from the next one. After the focus
         // change and the clearing there are no digits to fall back to, so "12ab" is refused as a
         // whole and not trimmed to "12".
         f.Focus(f.dialog.Button());
         f.Focus(f.Combo());
         f.Edit()->clear();  // an empty box, as the user left it
         f.Paste("12ab");
       },
       "", false},
      {"a pasted letter without a focus change falls back to the digits before it",
       [](Fixture& f) {
         // Here "56" was typed without a focus change, so it is what the box returns to. The 7 of
         // "7x" is lost with the letter, giving "56" and not "567".
         QTest::keyClicks(f.Combo(), "56");
         f.Paste("7x");
       },
       "56", false},
      {"deleting the last digit tells the dialog",
       [](Fixture& f) {
         QTest::keyClicks(f.Combo(), "7");
         QTest::keyClick(f.Combo(), Qt::Key_Backspace);
       },
       "", true},
      {"with a group pickup pending any text stays, in capitals, and the dialog hears nothing",
       [](Fixture& f) {
         // The action takes effect through ResetContent, so the two calls belong together in this
         // order. Three backspaces then empty the box, which without the group pickup would notify
         // the dialog.
         f.combo.SetAction(CALL_ACTION_GROUP_PICKUP);
         f.combo.ResetContent();
         QTest::keyClicks(f.Combo(), "g1*");
         QTest::keyClick(f.Combo(), Qt::Key_Backspace);
         QTest::keyClick(f.Combo(), Qt::Key_Backspace);
         QTest::keyClick(f.Combo(), Qt::Key_Backspace);
         QTest::keyClicks(f.Combo(), "ab");
       },
       "AB", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.input(f);
    EXPECT_EQ(f.Edit()->text(), c.text) << c.what;
    // The filter may rewrite the text, so the caret is checked as well: it must end up behind the
    // last character, or the next key would land in the wrong place.
    EXPECT_EQ(f.Caret(), c.text.size()) << c.what;
    EXPECT_EQ(f.Heard(kCbnEditChange), c.editChangeHeard) << c.what;
  }
}

TEST(QuickSearchCombo, TheCapitalsStyleComesAndGoesWithTheGroupPickup) {
  Fixture f;
  f.combo.SetAction(CALL_ACTION_GROUP_PICKUP);
  f.combo.ResetContent();
  EXPECT_TRUE(ComboGetStyle(f.Combo()) & kCbsUpperCase);
  // Signs and digits pass unchanged and only the letter is raised, so "*8#x" becomes "*8#X".
  QTest::keyClicks(f.Combo(), "*8#x");
  EXPECT_EQ(f.Edit()->text(), "*8#X");
  // the next use without the group pickup takes the style away again
  f.combo.SetAction(CALL_ACTION_DIAL);
  f.combo.ResetContent();
  EXPECT_FALSE(ComboGetStyle(f.Combo()) & kCbsUpperCase);
  EXPECT_EQ(f.Edit()->text(), "");
}

TEST(QuickSearchCombo, EnterRunsThePendingProcessingOnceAndNeverTheDefaultButton) {
  Fixture f;
  QTest::keyClicks(f.Combo(), "200");
  QTest::keyClick(f.Combo(), Qt::Key_Return);
  // The count must be exactly 1: 0 would mean that Enter was lost, 2 that it was handled twice.
  EXPECT_EQ(f.combo.processed, 1);
  // Command id 1 belongs to the OK button. The loop looks at every command the dialog received,
  // not just those from the combo.
  for (const auto& [id, code] : f.dialog.commands) EXPECT_NE(id, 1u) << "the OK button was pressed";
  EXPECT_TRUE(f.dialog.IsWindowVisible());
  EXPECT_EQ(f.Edit()->text(), "200");
  // the same key elsewhere in the dialog reaches its default button
  f.Focus(f.dialog.Button());
  QTest::keyClick(f.dialog.Button(), Qt::Key_Return);
  EXPECT_EQ(f.combo.processed, 1);
}

TEST(QuickSearchCombo, TheDialogHearsFocusAndListNotifications) {
  Fixture f;
  EXPECT_TRUE(f.Heard(kCbnSetFocus));
  f.Focus(f.dialog.Button());
  EXPECT_TRUE(f.Heard(kCbnKillFocus));
  // Clears the focus notifications heard so far, so the comparison below can demand exactly two
  // codes in order.
  f.dialog.commands.clear();
  ComboShowDropDown(f.Combo(), true);
  ComboShowDropDown(f.Combo(), false);
  EXPECT_EQ(f.CodesOfTheCombo(), (std::vector<uint32_t>{kCbnDropDown, kCbnCloseUp}));
}

TEST(QuickSearchCombo, ASelectionChangeWithTheListClosedRunsThePendingProcessing) {
  Fixture f;
  f.combo.AddString("Ann Lee", "Acme", "", "", "", "", "", "", "", "", "", "", "", "", "", 0, 0);
  f.combo.AddString("Bob Ray", "Acme", "", "", "", "", "", "", "", "", "", "", "", "", "", 0, 0);
  // Selects the second entry from code, so that the Up key has a first entry to move to. The list
  // is never opened here, and the key alone has to bring about both the processing and the
  // notification.
  ComboSetCurSel(f.Combo(), 1);
  QTest::keyClick(f.Combo(), Qt::Key_Up);
  EXPECT_EQ(f.combo.processed, 1);
  std::vector<uint32_t> codes = f.CodesOfTheCombo();
  EXPECT_NE(std::find(codes.begin(), codes.end(), kCbnSelChange), codes.end());
}

// Builds its own dialog in place of the fixture, because the control has to be measured and
// resized before the combo is attached to it.
TEST(QuickSearchCombo, SubclassingSetsUpTheList) {
  struct Case {
    bool details;
    int offset;
    // The offset counts only when details are shown: 175 + 125 = 300 with them, 175 without,
    // though both rows pass 125.
    int droppedWidth;
  } cases[] = {{true, 125, 300}, {false, 125, 175}};
  for (const Case& c : cases) {
    platform::ui::testing::App();
    testing_support::TempRoot root;
    ComboDialog dialog;
    dialog.Open();
    QComboBox* widget = static_cast<QComboBox*>(ControlOf(dialog.GetHandle(), CAutoCombo::kControlId));
    widget->resize(120, widget->height());
    // Read before the subclassing, which raises the height by a tenth and drops the fraction: 17
    // would become 18.7 and then 18.
    int height = ComboGetItemHeight(widget);
    CAutoCombo combo;
    EXPECT_TRUE(combo.SubclassDlgItem(CAutoCombo::kControlId, &dialog, c.details, c.offset));
    EXPECT_EQ(ComboGetDroppedWidth(widget), c.droppedWidth) << c.details;
    EXPECT_EQ(ComboGetItemHeight(widget), static_cast<int>(height * 1.1));
    EXPECT_TRUE(ComboGetExtendedUI(widget));
    // the down arrow opens the list, F4 does not
    QTest::keyClick(widget, Qt::Key_F4);
    EXPECT_FALSE(ComboGetDroppedState(widget));
    QTest::keyClick(widget, Qt::Key_Down);
    EXPECT_TRUE(ComboGetDroppedState(widget));
    // Closes the list again before the dialog and its widget are destroyed at the end of the pass.
    ComboShowDropDown(widget, false);
  }
}

// Values below 1 are raised to 1, so 0 and -3 both give 1, while 4 is kept. Each length is set
// under a new root before its combo is built.
TEST(QuickSearchCombo, TheAutoPrefixLengthIsAtLeastOne) {
  for (int configured : {0, -3, 4}) {
    testing_support::TempRoot root;
    quick_search_testing::SetAutoPrefixLength(configured);
    CAutoCombo combo;
    EXPECT_EQ(combo.GetAutoPrefixLength(), configured < 1 ? 1 : configured) << configured;
  }
}

TEST(TypedTexts, DigitsAndPhoneNumbers) {
  struct Case {
    std::string text;
    bool digit, phoneNumber, aPhoneNumber;
    std::string afterPhoneNumber;  // isPhoneNumber may take leading spaces away
  } cases[] = {
      {"0123", true, true, true, "0123"},
      {"", false, false, true, ""},
      {"12a", false, true, false, "12a"},
      {"  +49", false, true, false, "+49"},
      {" .5", false, true, false, ".5"},
      {"  x1", false, false, false, "x1"},
      {"12\xB3", false, true, false, "12\xB3"},  // a byte above 127 is no digit
      {"\xD9\xA3", false, false, false, "\xD9\xA3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDigit(c.text), c.digit) << c.text;
    EXPECT_EQ(isAPhoneNumber(c.text), c.aPhoneNumber) << c.text;
    // A copy, because isPhoneNumber may change its argument and the table row is const.
    std::string text = c.text;
    EXPECT_EQ(isPhoneNumber(text), c.phoneNumber) << c.text;
    EXPECT_EQ(text, c.afterPhoneNumber) << c.text;
  }
  std::string spaced = "   +1";
  // isByPassed strips leading spaces in place too, and the plus sign is then what it accepts.
  EXPECT_TRUE(isByPassed(spaced));
  EXPECT_EQ(spaced, "+1");
  // Where char is signed this value is negative, and it still has to be answered as no digit.
  EXPECT_FALSE(isNumber('\xB9'));
}

// All the functions share one signature, so one table can drive them. Case does not matter, as
// "bUsY" and "BUSY" show. The same text can give different icons by function: "Outlook" is 351 as
// a status and 329 as a directory. itemState ignores surrounding blanks, so " 5 " counts as 5 and
// blanks alone as an empty text.
TEST(TypedTexts, IconsAndMenuStatesByText) {
  struct Case {
    int (*function)(const std::string&);
    const char* text;
    int icon;
  } cases[] = {
      {UserStatusIcon, "bUsY", 204},   {UserStatusIcon, "", 192},          {UserStatusIcon, "Available", 205},
      {UserStatusIcon, "away", 203},   {UserStatusIcon, "Outlook", 351},   {UserStatusIconMenu, "BUSY", 204},
      {UserDirectoryIcon, "personal", 226}, {UserDirectoryIcon, "x", 241}, {UserDirectoryIcon, "Outlook", 329},
      {UserLocationIcon, "ROAD", 353}, {UserLocationIcon, "home", 209},    {UserLocationIcon, "", 220},
      {UserLocationIcon, "Vacation", 221}, {itemState, "   ", 3},          {itemState, " 5 ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.function(c.text), c.icon) << c.text;
}

}  // namespace

namespace {

// The file's word is used only when the file exists, is closed to other users and holds more than
// a line break; otherwise the shipped word is returned. The line break at the end is not part of
// the word. The file that others may read holds a different word, so using it by mistake would
// show.
TEST(HubLogIn, TheWordComesFromAFileOnlyItsUserMayRead) {
  struct Case {
    const char* what;
    const char* content;  // null: no file
    std::filesystem::perms mode;
    std::string word;
  } cases[] = {
      {"no file: the shipped word", nullptr, std::filesystem::perms::none, "parleonhub"},
      {"the user's own file", "s3cretword\n", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
       "s3cretword"},
      {"a file others may read is not used", "openword\n",
       std::filesystem::perms::owner_read | std::filesystem::perms::others_read, "parleonhub"},
      {"an empty file is not used", "\n", std::filesystem::perms::owner_read, "parleonhub"},
  };
  for (const Case& c : cases) {
    testing_support::TempRoot root;
    if (c.content) {
      std::filesystem::create_directories(support::HubLogInFile().parent_path());
      { std::ofstream(support::HubLogInFile()) << c.content; }
      // The mode is set after the inner block has closed the file. Set earlier, the read-only rows
      // could keep the content from being written.
      std::filesystem::permissions(support::HubLogInFile(), c.mode);
    }
    EXPECT_EQ(support::HubLogInWord(), c.word) << c.what;
  }
}

}  // namespace
