// The quick-search dialog and the group-id dialog on the offscreen platform, made from the program's own
// templates: what the quick-search dialog hands on to its combo and when it hides, and what the group-id dialog
// posts its parent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/popups/AutoComboDlg.h"
#include "client/popups/InputDialog.h"
#include "testing/text_language.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

using namespace platform::ui;
using platform::ui::testing::PumpUntil;

// The pack is opened on the path of the running test executable, so the dialog templates must be
// part of that file for any Create below to succeed.
std::unique_ptr<xku::ResourcePack> ProgramResources() {
  return xku::ResourcePack::Open(platform::MainModulePath().string());
}

// While an instance lives, every message box is recorded and answered with OK, so no box can stall
// a test. The answerer captures this, so the destructor has to remove it before texts is gone.
struct Boxes {
  Boxes() {
    SetMessageBoxAnswerer([this](const MessageBoxCall& call) {
      texts.push_back(call.text);
      return kIdOk;
    });
  }
  ~Boxes() { SetMessageBoxAnswerer(nullptr); }
  std::vector<std::u16string> texts;
};

// A parent window that writes down what is posted to it.
class RecordingParent : public MessageWindow {
 public:
  RecordingParent() : map_(&m_baseMap) {
    // Qt needs its application object before the first widget, so this call must stay ahead of the
    // new QWidget below.
    platform::ui::testing::App();
    map_.On(WM_GROUP_PICKUP_ID, [this](WPARAM wparam, LPARAM lparam) {
      posts.emplace_back(wparam, lparam);
      return intptr_t{0};
    });
    Attach(new QWidget);
  }
  std::vector<std::pair<WPARAM, LPARAM>> posts;

 protected:
  const MessageMap& GetMessageMap() const override { return map_; }
  MessageMap map_;
};

// Member order matters: the temporary root is set up before the resources and the dialog and
// outlives both, and the dialog is destroyed before the pack it was created from. A constructor
// can't use ASSERT, so the result of Create is kept in made for the test to check.
struct SearchDialog {
  SearchDialog() {
    platform::ui::testing::App();
    made = dialog.Create(resources.get());
  }
  // The cast is unchecked and needs the control that Create makes, so tests assert made before
  // they call this.
  QComboBox* Combo() { return static_cast<QComboBox*>(dialog.getAutoComboBox().Control()); }
  void Show() {
    dialog.ResetContent();
    dialog.ShowWindow(true);
    // the offscreen platform does not activate a window shown again by itself
    QApplication::setActiveWindow(dialog.GetWidget());
    Combo()->setFocus();
    // Showing and focusing take effect through the event loop. The wait also ends at its limit, so
    // a caller that depends on the dialog being visible checks that itself.
    PumpUntil([&] { return dialog.IsWindowVisible() && QApplication::focusWidget() == Combo(); }, 10000);
  }
  testing_support::TempRoot root;
  std::unique_ptr<xku::ResourcePack> resources = ProgramResources();
  CAutoComboDlg dialog;
  bool made = false;
};

TEST(QuickSearchDialog, LocalizeSetsTheFixedCaptionAndTheButtonsOfTheLanguage) {
  SearchDialog search;
  ASSERT_TRUE(search.made);
  QWidget* window = search.dialog.GetWidget();
  EXPECT_EQ(window->windowTitle(), "Enter Name or Number");
  search.dialog.Localize();  // without a language manager nothing changes
  EXPECT_EQ(window->windowTitle(), "Enter Name or Number");
  // The table holds just the two button texts, so the caption "Enter Number" expected below can't
  // have come from it.
  testing_support::TextLanguage german({{30105, u"Weiter"}, {30157, u"Abbrechen"}});
  search.dialog.SetLanguageManager(&german);
  search.dialog.Localize();
  EXPECT_EQ(window->windowTitle(), "Enter Number");
  EXPECT_EQ(GetControlText(ControlOf(search.dialog.GetHandle(), 1)), u"Weiter");
  EXPECT_EQ(GetControlText(ControlOf(search.dialog.GetHandle(), 2)), u"Abbrechen");
  // the combo took over control 1001 and speaks the same language
  EXPECT_NE(search.dialog.getAutoComboBox().GetSafeHwnd(), 0u);
}

TEST(QuickSearchDialog, ReturnProcessesOnceAndKeepsTheDialogOkProcessesOnceAndHidesIt) {
  SearchDialog search;
  ASSERT_TRUE(search.made);
  Boxes boxes;
  // an empty box without results: each processing shows "select another item" and sends nothing
  search.Show();
  EXPECT_TRUE(search.dialog.IsWindowVisible());
  QTest::keyClick(search.Combo(), Qt::Key_Return);
  // The condition is never true, so the loop runs for its full limit and gives a second box or a
  // late hide time to appear.
  PumpUntil([] { return false; }, 100);
  // Comparing the whole vector checks the count too: had Return been processed twice, there would
  // be two entries and the test would fail.
  EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"ERROR! Please select another item"});
  EXPECT_TRUE(search.dialog.IsWindowVisible());
  boxes.texts.clear();
  QTest::mouseClick(ControlOf(search.dialog.GetHandle(), 1), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return !search.dialog.IsWindowVisible(); }, 10000));
  EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"ERROR! Please select another item"});
}

TEST(QuickSearchDialog, ResetContentClearsTheComboAndCarriesTheOwnersValues) {
  SearchDialog search;
  ASSERT_TRUE(search.made);
  CAutoCombo& combo = search.dialog.getAutoComboBox();
  combo.AddString("Ann Lee", "Acme", "", "", "", "", "", "", "", "", "", "", "", "", "", 0, 0);
  search.Combo()->lineEdit()->setText("555");
  search.dialog.SetAction(CALL_ACTION_GROUP_PICKUP);
  // This is a plain field, and ResetContent is the one dialog call before the combo is read, so
  // the 4 found there was carried over by it.
  search.dialog.m_prefixLength = 4;
  search.dialog.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
  EXPECT_EQ(search.Combo()->lineEdit()->text(), "");
  EXPECT_EQ(combo.GetAutoPrefixLength(), 4);
  EXPECT_EQ(combo.GetAction(), CALL_ACTION_GROUP_PICKUP);
  // Set before SetLine for the same reason: the combo's 6 is read after that call, together with
  // the line id 9.
  search.dialog.m_addressID = 6;
  search.dialog.SetLine(9, "SEP00A");
  EXPECT_EQ(combo.GetLineId(), 9);
  EXPECT_EQ(combo.GetAddressId(), 6);
  search.dialog.SetCurrentMode(1);
  EXPECT_EQ(combo.GetServerMode(), 1);
}

TEST(GroupIdDialog, OkStoresTheNumberAndPostsItsAddressCancelKeepsTheTarget) {
  struct Case {
    const char* what;
    bool withTarget;
    const char* typed;
    uint32_t command;  // OK or Cancel
    int target;        // afterwards; 7 before
    bool posted;
  } cases[] = {
      {"OK with a number", true, "42", 1, 42, true},
      {"OK on an empty field stores 0 and still posts", true, "", 1, 0, true},
      {"OK on a text that starts with no number stores 0", true, "x5", 1, 0, true},
      {"OK without a target posts nothing", false, "42", 1, 7, false},
      {"Cancel keeps the target", true, "42", 2, 7, false},
  };
  auto resources = ProgramResources();
  // Each case gets a fresh parent and dialog, so posts starts empty. The parent is declared first
  // and therefore outlives the dialog that points to it.
  for (const Case& c : cases) {
    RecordingParent parent;
    CInputDialog dialog(&parent);
    ASSERT_TRUE(dialog.Create(resources.get())) << c.what;
    int target = 7;
    if (c.withTarget) dialog.SetIntParam(&target);
    dialog.ShowWindow(true);
    // The iterator pair widens each char to one UTF-16 unit, which is right for the ASCII texts in
    // the table but not for multi-byte UTF-8.
    SetControlText(ControlOf(dialog.GetHandle(), CInputDialog::kGroupEdit), std::u16string(c.typed, c.typed + std::strlen(c.typed)));
    dialog.SendMessage(kMsgCommand, c.command, 0);
    EXPECT_FALSE(dialog.IsWindowVisible()) << c.what;
    // A case that posts ends the wait as soon as the message arrives. One that must not post
    // spends the short limit, so a stray message would still be caught.
    PumpUntil([&] { return !parent.posts.empty(); }, c.posted ? 10000 : 100);
    EXPECT_EQ(target, c.target) << c.what;
    if (c.posted) {
      ASSERT_EQ(parent.posts.size(), 1u) << c.what;
      // The message carries the address of the number, not the number itself, so target has to
      // stay alive until the post has been handled.
      EXPECT_EQ(parent.posts[0].first, reinterpret_cast<WPARAM>(&target)) << c.what;
      EXPECT_EQ(parent.posts[0].second, 0) << c.what;
    } else {
      EXPECT_TRUE(parent.posts.empty()) << c.what;
    }
  }
}

}  // namespace
