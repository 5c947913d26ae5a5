// The options dialog's pages over the live records: what it shows, what its close writes back, the number
// fields that keep it open, help, the device lists and the line and phone tests.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTabBar>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "callcontroller/components/LdapSourceBrowser.h"
#include "callcontroller/settings/tests/options_fixture.h"
#include "platform/sound/sound.h"
#include "testing/fixtures.h"

namespace options_test {
namespace {

QStringList Texts(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// Rows come back in ascending order, so the tests can compare them with a plain list of indices.
std::vector<int> Checked(QListWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) rows.push_back(i);
  return rows;
}

// A hidden page still counts in count() and keeps its index, so only the visibility test leaves it
// out of the result.
QStringList VisibleTabs(QTabWidget* pages) {
  QStringList tabs;
  for (int i = 0; i < pages->count(); ++i)
    if (pages->isTabVisible(i)) tabs << pages->tabText(i);
  return tabs;
}

TEST_F(OptionsTest, TheFormShowsTheRecordsAndItsCloseWritesEveryControlBack) {
  // The records are filled before Open, because the controls take their contents from them at that
  // point. DirLookup and LogIncoming are true by default, so false here shows that the form reads
  // the record and not a default.
  options_.AutoTransfer = true;
  options_.IncomingSound = true;
  options_.DirLookup = false;
  options_.EnBlockDialing = true;
  options_.SoundFile = "/sounds/ring.wav";
  options_.VMPhone = "8000";
  options_.VMLogin = "4321";
  options_.PhoneNumber = "2001";
  options_.LogIncoming = false;
  primary_ = {"primary.example.com", "5067", true, 30, 300};
  secondary_ = {"", "5060", false, 15, 300};
  callLogPath_ = "/data/calllog.db";
  corporatePath_ = "/data/corporate.db";
  personalPath_ = "/data/personal.db";
  TOptionsDlg& dialog = Open();

  EXPECT_EQ(dialog.Form()->windowTitle(), "Setup Options");
  EXPECT_EQ(dialog.Form()->size(), QSize(492, 445));
  EXPECT_EQ(VisibleTabs(Control<QTabWidget>("PageControl")),
            QStringList({" General ", " Telephone ", " Directory ", " Call Log ", " Servers "}));
  auto* general = Control<QListWidget>("GeneralCLB");
  // Rows 1, 6 and 9 stand for AutoTransfer, IncomingSound and EnBlockDialing. The row number is
  // the only link between a check and its field, so a row inserted or moved in the list breaks
  // this and the row-based edits below.
  EXPECT_EQ(Checked(general), (std::vector<int>{1, 6, 9}));
  EXPECT_EQ(general->item(9)->text(), "Dialing - Use Enblock Dialing");
  EXPECT_EQ(Control<QLineEdit>("VMLoginEdit")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Control<QLineEdit>("LogLocationEdit")->text(), "/data/calllog.db");
  EXPECT_EQ(Control<QLineEdit>("HostEdit")->text(), "primary.example.com");
  EXPECT_EQ(Control<QLineEdit>("TimeoutEdit")->text(), "30");
  EXPECT_TRUE(Control<QCheckBox>("SecureCKB")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>("LogAllInCKB")->isChecked());
  // Filling the controls must not count as an edit: the three flags are still false before the
  // user has touched anything.
  EXPECT_FALSE(dialog.ReopenDirectories || dialog.ReopenCallLog || dialog.LinesChanged);

  // Some controls are changed and others are left alone. The checks after the close need both,
  // since a close that writes every control back must also return the untouched values unchanged.
  general->item(0)->setCheckState(Qt::Checked);
  general->item(1)->setCheckState(Qt::Unchecked);
  Control<QComboBox>("RingOptionCB")->setCurrentIndex(2);
  Control<QLineEdit>("EDPhoneNumber")->setText("2002");
  Control<QLineEdit>("VMLoginEdit")->setText("9999");
  Control<QLineEdit>("DirPersonalLocationEdit")->setText("/data/mine.db");
  Control<QLineEdit>("HostEdit2")->setText("backup.example.com");
  Control<QLineEdit>("PortEdit2")->setText("5070");
  Control<QLineEdit>("TimeoutEdit2")->setText("60");
  Control<QCheckBox>("SecureCKB2")->setChecked(true);
  Control<QCheckBox>("LogAllOutCKB")->setChecked(false);
  ASSERT_TRUE(RunModal([&] { Control<QPushButton>("OKBtn")->click(); }));

  EXPECT_TRUE(options_.AutoConference);
  EXPECT_FALSE(options_.AutoTransfer);
  EXPECT_TRUE(options_.IncomingSound);
  EXPECT_FALSE(options_.DirLookup);
  EXPECT_EQ(options_.RingOption, 2);
  EXPECT_EQ(options_.PhoneNumber, "2002");
  EXPECT_EQ(options_.VMLogin, "9999");
  EXPECT_EQ(options_.SoundFile, "/sounds/ring.wav");
  EXPECT_FALSE(options_.LogIncoming);
  EXPECT_FALSE(options_.LogOutgoing);
  // Only the personal path was edited. The corporate path and the call log path make the round
  // trip through their fields and must come back the same.
  EXPECT_EQ(personalPath_, "/data/mine.db");
  EXPECT_EQ(corporatePath_, "/data/corporate.db");
  EXPECT_EQ(callLogPath_, "/data/calllog.db");
  EXPECT_EQ(primary_.Host, "primary.example.com");
  EXPECT_EQ(primary_.Timeout, 30);
  EXPECT_EQ(secondary_.Host, "backup.example.com");
  EXPECT_EQ(secondary_.Port, "5070");
  EXPECT_EQ(secondary_.Timeout, 60);
  EXPECT_TRUE(secondary_.Secure);
}

TEST_F(OptionsTest, TheCloseBoxStoresLikeOk) {
  Open();
  Control<QListWidget>("GeneralCLB")->item(4)->setCheckState(Qt::Unchecked);
  Control<QLineEdit>("HostEdit")->setText("closed.example.com");
  // Row 3 of the line list is device 3, because rows and device ids both count from 0. One checked
  // row therefore gives a count of 1 and the id 3 in the first place.
  Control<QListWidget>("LineDevCLB")->item(3)->setCheckState(Qt::Checked);
  ASSERT_TRUE(RunModal([&] { dialog_->Form()->close(); }));
  EXPECT_FALSE(options_.DirLookup);
  EXPECT_EQ(primary_.Host, "closed.example.com");
  EXPECT_EQ(lineDeviceCount_, 1);
  EXPECT_EQ(lineDeviceIds_[0], 3);
}

TEST_F(OptionsTest, TheFormHoldsItsDirectorySourceBrowser) {
  TOptionsDlg& dialog = Open();
  ASSERT_NE(dialog.LdapSourceBrowser, nullptr);
  EXPECT_EQ(dialog.LdapSourceBrowser->LdapPort, 0u);
  EXPECT_EQ(dialog.LdapSourceBrowser->TimeOutInSecond, 60);
  EXPECT_EQ(dialog.LdapSourceBrowser->LdapHost, "");
}

// The limit and the syntax check act differently: text that is no number stops the close with a
// message, while a number below 5 is raised to 5 silently. That is why two boxes are expected from
// three attempts to close.
TEST_F(OptionsTest, ATimeoutThatIsNoNumberKeepsTheDialogOpenAndOneBelowFiveStoresFive) {
  primary_.Timeout = 20;
  Open();
  Control<QLineEdit>("TimeoutEdit")->setText("12a");
  Control<QLineEdit>("HostEdit")->setText("typed.example.com");
  bool openAfterBadNumber = false;
  ASSERT_TRUE(RunModal([&] {
    Control<QPushButton>("OKBtn")->click();
    openAfterBadNumber = dialog_->Form()->isVisible();
    dialog_->Form()->close();  // the close box fails the same way
    // The two attempts are joined, so the flag stays true only if the form was still visible after
    // the button and after the close box.
    openAfterBadNumber = openAfterBadNumber && dialog_->Form()->isVisible();
    Control<QLineEdit>("TimeoutEdit")->setText("3");
    Control<QPushButton>("OKBtn")->click();
  }));
  EXPECT_TRUE(openAfterBadNumber);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "'12a' is not a valid integer value");
  EXPECT_EQ(boxes_[0].caption, kOptionsBoxCaption);
  EXPECT_EQ(primary_.Timeout, 5);
  // The host typed before the failed attempts is still in its field and is stored by the attempt
  // that succeeds.
  EXPECT_EQ(primary_.Host, "typed.example.com");
}

TEST_F(OptionsTest, ANumberFieldThatFailsWritesNothing) {
  options_.MinLongDistance = 10;
  primary_.Host = "kept.example.com";
  Open();
  Control<QLineEdit>("HostEdit")->setText("lost.example.com");
  for (const char* field : {"MinLDEdit", "TimeoutEdit2"}) {
    SCOPED_TRACE(field);
    // The good text is put back at the end of each pass, so the next pass fails because of its own
    // field and not because of the one before.
    QString before = Control<QLineEdit>(field)->text();
    Control<QLineEdit>(field)->setText(" 1x ");
    EXPECT_FALSE(dialog_->FormClose());
    Control<QLineEdit>(field)->setText(before);
  }
  EXPECT_EQ(primary_.Host, "kept.example.com");
  // Spaces around a number are accepted, and a leading $ marks hexadecimal: 1A is 1 * 16 + 10 =
  // 26. The failure of " 1x " above is thus due to the x and not to the spaces.
  Control<QLineEdit>("MinLDEdit")->setText(" $1A ");
  EXPECT_TRUE(dialog_->FormClose());
  EXPECT_EQ(options_.MinLongDistance, 26);
  EXPECT_EQ(primary_.Host, "lost.example.com");
}

// The valid options are 0 to 2. The cases take both ends of that range, the values just outside it
// (-1 and 3) and one further off (7); whatever lies outside becomes 1.
TEST_F(OptionsTest, ARingOptionOutOfRangeOpensAsRingOnceAndIsStoredAtOnce) {
  struct Case {
    int32_t stored;
    const char* shown;
    int32_t after;
  } cases[] = {{7, "Ring Once", 1}, {-1, "Ring Once", 1}, {3, "Ring Once", 1}, {0, "None", 0},
               {2, "Ring Continuous", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    options_.RingOption = c.stored;
    Open();
    EXPECT_EQ(Control<QComboBox>("RingOptionCB")->currentText(), c.shown);
    // The record is read right after Open, with no close in between, so the corrected value must
    // have been stored while the form was being filled.
    EXPECT_EQ(options_.RingOption, c.after);
  }
}

TEST_F(OptionsTest, APhoneNumberFormatNotInTheListShowsAsTypedAndIsStoredUnchanged) {
  options_.PhoneNumFormat = "## ## ## ##";
  Open();
  auto* format = Control<QComboBox>("PhoneNumFormatCB");
  // Index -1 with the text still shown means that the format stands only in the edit part of the
  // box. The count of 9 confirms that it was not added to the list.
  EXPECT_EQ(format->currentIndex(), -1);
  EXPECT_EQ(format->currentText(), "## ## ## ##");
  EXPECT_EQ(format->count(), 9);
  ASSERT_TRUE(dialog_->FormClose());
  EXPECT_EQ(options_.PhoneNumFormat, "## ## ## ##");

  // A listed format is selected; a change reaches the record before the close.
  options_.PhoneNumFormat = "(##) ####-####";
  Open();
  format = Control<QComboBox>("PhoneNumFormatCB");
  EXPECT_EQ(format->currentIndex(), 4);
  // Choosing an entry and replacing the text both reach the record at once. No FormClose follows
  // here, so code that reads the options while the dialog is open already sees the new format.
  format->setCurrentIndex(1);
  EXPECT_EQ(options_.PhoneNumFormat, "###-###-####");
  format->setEditText("#-###");
  EXPECT_EQ(options_.PhoneNumFormat, "#-###");
}

TEST_F(OptionsTest, LinesAreListedByNameOrProviderAndTheirChecksComeFromTheLineList) {
  // The list has ten entries, for devices 0 to 9, so 12 and -1 cannot be shown. Of the four ids
  // only 4 and 1 become checks.
  SetLines({4, 12, -1, 1});
  Open();
  auto* lines = Control<QListWidget>("LineDevCLB");
  EXPECT_EQ(Texts(lines), QStringList({"Front Desk Line", "Brel Line Provider 2", "Line 3", "Line 4", "Line 5",
                                       "Line 6", "Line 7", "Line 8", "Line 9", "Line 10"}));
  EXPECT_EQ(Checked(lines), (std::vector<int>{1, 4}));
  EXPECT_EQ(lines->currentRow(), 4);  // the first id of the list that is an entry
  EXPECT_TRUE(Control<QPushButton>("LineTest")->isEnabled());
  ASSERT_TRUE(dialog_->FormClose());
  // The list now holds only what could be shown: that differs from what the form had.
  EXPECT_EQ(lineDeviceCount_, 2);
  // The ids are collected from the rows from top to bottom, so 4, 1 is stored as 1, 4. The order
  // in which the lines were given before is not kept.
  EXPECT_EQ(lineDeviceIds_[0], 1);
  EXPECT_EQ(lineDeviceIds_[1], 4);
  EXPECT_TRUE(dialog_->LinesChanged);

  // The same lines again: nothing changed.
  Open();
  // The first close left the ids in row order. Collecting them again gives the same two ids, so
  // LinesChanged stays false.
  ASSERT_TRUE(dialog_->FormClose());
  EXPECT_FALSE(dialog_->LinesChanged);
  EXPECT_EQ(lineDeviceCount_, 2);
}

TEST_F(OptionsTest, TenCheckedLinesStoreTheFirstEight) {
  SetLines({});
  Open();
  auto* lines = Control<QListWidget>("LineDevCLB");
  EXPECT_EQ(lines->currentRow(), 0);  // none checked: the first entry
  for (int i = 0; i < lines->count(); ++i) lines->item(i)->setCheckState(Qt::Checked);
  ASSERT_TRUE(dialog_->FormClose());
  // Eight is kMaxLineDevices, the size of the id array in the settings. Rows 8 and 9 are checked
  // as well but find no place, and the count must not go beyond what the array holds.
  EXPECT_EQ(lineDeviceCount_, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(lineDeviceIds_[static_cast<size_t>(k)], k);
  EXPECT_TRUE(dialog_->LinesChanged);
}

// Entry 0 stands for no phone, so an entry is the device number plus one: device 1 is entry 2.
// Device 2 would be entry 3, which a list of two phones does not have, and it falls back to entry
// 0 just as the negative numbers do. The test and setup buttons are enabled only for a real phone.
TEST_F(OptionsTest, APhoneIsListedUnderItsProviderInformationAndChosenByItsEntry) {
  struct Case {
    int32_t phoneDevice;
    int entry;
    bool phoneButtons;
  } cases[] = {{-1, 0, false}, {0, 1, true}, {1, 2, true}, {2, 0, false}, {-5, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phoneDevice);
    phoneDevice_ = c.phoneDevice;
    Open();
    auto* phones = Control<QListWidget>("PhoneDevLB");
    EXPECT_EQ(Texts(phones), QStringList({"No Phone Device", "Brel Phone Provider", "Phone 2"}));
    EXPECT_EQ(phones->currentRow(), c.entry);
    EXPECT_EQ(Control<QPushButton>("PhoneTest")->isEnabled(), c.phoneButtons);
    EXPECT_EQ(Control<QPushButton>("PhoneSetup")->isEnabled(), c.phoneButtons);
  }
  // Choosing an entry enables the buttons; the close stores entry - 1.
  phoneDevice_ = -1;
  Open();
  Control<QListWidget>("PhoneDevLB")->setCurrentRow(2);
  EXPECT_TRUE(Control<QPushButton>("PhoneTest")->isEnabled());
  ASSERT_TRUE(dialog_->FormClose());
  EXPECT_EQ(phoneDevice_, 1);
  // The form is opened again with device 1 stored, so this pass shows that choosing entry 0
  // replaces a real device with -1.
  Open();
  Control<QListWidget>("PhoneDevLB")->setCurrentRow(0);
  ASSERT_TRUE(dialog_->FormClose());
  EXPECT_EQ(phoneDevice_, -1);
}

TEST_F(OptionsTest, HelpAsksForTheContextOfTheActivePage) {
  Open();
  std::vector<uint32_t> asked;
  // The dialog only reports the context number through this callback. Collecting the numbers shows
  // both how often help was asked for and for which page.
  dialog_->HelpContext = [&](uint32_t context) { asked.push_back(context); };
  auto* pages = Control<QTabWidget>("PageControl");
  Control<QPushButton>("HelpBtn")->click();
  pages->setCurrentIndex(opCallLog);
  // F1 is taken on its release, wherever the focus is in the dialog.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier), release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(Control<QLineEdit>("LogLocationEdit"), &press);
  // One entry is the button's own request, so the key press has added nothing. Acting on both
  // press and release would ask for help twice per keystroke.
  EXPECT_EQ(asked.size(), 1u);
  QCoreApplication::sendEvent(Control<QLineEdit>("LogLocationEdit"), &release);
  pages->setCurrentIndex(opServers);
  QKeyEvent again(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
  // This release goes to the form itself and the one before went to an edit field. Both must give
  // the number of the page that is active at that moment, 2006 and 2005.
  QCoreApplication::sendEvent(dialog_->Form(), &again);
  EXPECT_EQ(asked, (std::vector<uint32_t>{2000, 2005, 2006}));
}

TEST_F(OptionsTest, TheLineTestOpensTheLineAgainAndTellsWhetherItAnswered) {
  struct Case {
    int line;
    const char* text;
  } cases[] = {{0, "This line device is OK."}, {1, "This line device is not responding."}};
  SetLines({0, 1});
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Boxes and recorded provider calls are emptied for each line, so the counts of one below
    // belong to this line alone.
    boxes_.clear();
    control_.ClearCalls();
    Control<QListWidget>("LineDevCLB")->setCurrentRow(c.line);
    Control<QPushButton>("LineTest")->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.text);
    EXPECT_EQ(boxes_[0].caption, "Line Test Result");
    EXPECT_EQ(boxes_[0].type, platform::ui::kMbOk | platform::ui::kMbIconInformation);
    // The Sync comes before the calls are read, so that the count of opens is not taken too early.
    ASSERT_TRUE(control_.Sync());
    auto opens = control_.Calls("TSPI_lineOpen");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].Num("device"), static_cast<uint32_t>(c.line));
  }
  EXPECT_EQ(session_.GetLineDevice(0)->m_bOpened, 1u);  // left open by the test
  EXPECT_EQ(session_.GetLineDevice(1)->m_bOpened, 0u);
}

TEST_F(OptionsTest, ThePhoneTestTellsWhetherThePhoneOpened) {
  // Entry 1 is phone device 0, which opens, and entry 2 is device 1, which does not. Entry 0 is
  // left out because the test button is disabled there.
  struct Case {
    int entry;
    const char* text;
  } cases[] = {{1, "This phone device is OK."}, {2, "This phone device is not responding."}};
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    boxes_.clear();
    Control<QListWidget>("PhoneDevLB")->setCurrentRow(c.entry);
    Control<QPushButton>("PhoneTest")->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.text);
    EXPECT_EQ(boxes_[0].caption, "Phone Test Result");
  }
}

TEST_F(OptionsTest, DriverSetupShowsTheProvidersBoxOfTheSelectedDevice) {
  phoneDevice_ = 1;
  Open();
  Control<QListWidget>("LineDevCLB")->setCurrentRow(2);
  Control<QPushButton>("LineSetup")->click();
  testing_tapi::TspiCall call;
  ASSERT_TRUE(control_.WaitForCall("TUISPI_lineConfigDialog", &call));
  // The line row is the device number itself, while the phone list is shifted by one: row 2 gives
  // line device 2, but phone entry 2 gives phone device 1 below.
  EXPECT_EQ(call.Num("device"), 2u);
  // The provider's box needs a window to belong to, so the owner handed over must not be null.
  EXPECT_NE(call.Num("owner"), 0u);
  Control<QPushButton>("PhoneSetup")->click();
  ASSERT_TRUE(control_.WaitForCall("TUISPI_phoneConfigDialog", &call));
  EXPECT_EQ(call.Num("device"), 1u);
  // With "No Phone Device" chosen, the phone's buttons do nothing.
  Control<QListWidget>("PhoneDevLB")->setCurrentRow(0);
  control_.ClearCalls();
  // The handlers are called directly because click() on a disabled button does nothing. This way
  // the handlers' own check for entry 0 is what keeps the provider from being called.
  dialog_->PhoneSetupClick();
  dialog_->PhoneTestClick();
  ASSERT_TRUE(control_.Sync());
  EXPECT_TRUE(control_.Calls("TUISPI_phoneConfigDialog").empty());
  EXPECT_TRUE(control_.Calls("TSPI_phoneOpen").empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(OptionsTest, DialRulesAndPrioritiesAreStoredFromTheirRows) {
  auto rule = std::make_unique<TDialPlanInfo>();
  *rule = {"9", 1, "0", "Outside"};
  options_.DialPlan.push_back(std::move(rule));
  // The index into Priorities is the priority number, and these lines assign to existing entries,
  // so the vector must already hold at least three.
  options_.Priorities[0] = {"", 3};
  options_.Priorities[1] = {"/sounds/a.wav", 9};
  options_.Priorities[2] = {"", 42};  // no such action
  Open();
  auto* rules = Control<QTreeWidget>("DialPlanLV");
  ASSERT_EQ(rules->topLevelItemCount(), 1);
  EXPECT_EQ(Control<QLineEdit>("DialPlanDel")->text(), "1");
  Control<QPushButton>("DialPlanAdd")->click();
  ASSERT_EQ(rules->topLevelItemCount(), 2);
  EXPECT_EQ(Control<QLineEdit>("DialPlanMatch")->text(), "xxxxxxxxxx");
  // setText does not send textEdited, which Qt reserves for input by the user. The row listens to
  // that signal, so filling the field when another rule is selected cannot write into a row.
  Control<QLineEdit>("DialPlanDel")->setText("x");  // by code: the row keeps its count
  EXPECT_EQ(rules->topLevelItem(1)->text(1), "0");
  // Only the signal is sent, so the field itself still reads x. The 3 stored at the close
  // therefore comes from the row, which is what holds the rule's data until then.
  emit Control<QLineEdit>("DialPlanDel")->textEdited("3");  // as typing reports it
  EXPECT_EQ(rules->topLevelItem(1)->text(1), "3");

  auto* priorities = Control<QTreeWidget>("PriorityLV");
  // An action number without a name shows as None and is written back as 0, so 42 does not survive
  // the close.
  EXPECT_EQ(priorities->topLevelItem(2)->text(1), "None");
  // Selecting a row loads its action into the controls, and for action 9 both the play and the
  // browse button are of use. Moving to priority 0 afterwards must leave this row's action and
  // file untouched.
  priorities->setCurrentItem(priorities->topLevelItem(1));
  EXPECT_EQ(Control<QComboBox>("ActionCB")->currentIndex(), 9);
  EXPECT_TRUE(Control<QPushButton>("ActionPlay")->isEnabled());
  EXPECT_TRUE(Control<QPushButton>("ActionBrowse")->isEnabled());
  priorities->setCurrentItem(priorities->topLevelItem(0));
  auto* action = Control<QComboBox>("ActionCB");
  action->setCurrentIndex(6);
  emit action->activated(6);
  EXPECT_EQ(Control<QLineEdit>("ActionEdit")->text(), "http://");
  EXPECT_FALSE(Control<QPushButton>("ActionPlay")->isEnabled());
  ASSERT_TRUE(dialog_->FormClose());

  ASSERT_EQ(options_.DialPlan.size(), 2u);
  EXPECT_EQ(options_.DialPlan[0]->Name, "Outside");
  EXPECT_EQ(options_.DialPlan[1]->Match, "xxxxxxxxxx");
  EXPECT_EQ(options_.DialPlan[1]->Delete, 3);
  EXPECT_EQ(options_.Priorities[0].Action, 6);
  EXPECT_EQ(options_.Priorities[0].Parameter, "http://");
  EXPECT_EQ(options_.Priorities[1].Action, 9);
  EXPECT_EQ(options_.Priorities[1].Parameter, "/sounds/a.wav");
  EXPECT_EQ(options_.Priorities[2].Action, 0);
}

TEST_F(OptionsTest, FileBoxesStartAtTheFieldsFileAndTheChoiceReplacesIt) {
  callLogPath_ = "/data/calllog.db";
  corporatePath_ = "/data/corporate.db";
  Open();
  // Two answers are queued for three boxes, so the third box gets none and acts as cancelled. Its
  // field must then keep the text it had, which is empty here.
  files_ = {"/other/log.mdb", "/other/corp.mdb"};
  Control<QPushButton>("LogBrowseBtn")->click();
  Control<QPushButton>("DirCorporateBrowseBtn")->click();
  Control<QPushButton>("SoundBrowseBtn")->click();  // cancelled
  ASSERT_EQ(fileBoxes_.size(), 3u);
  EXPECT_EQ(Utf8(fileBoxes_[0].title), "Browse for call log database");
  EXPECT_EQ(Utf8(fileBoxes_[0].filter), "Microsoft Access Database (*.mdb)|*.mdb");
  EXPECT_EQ(Utf8(fileBoxes_[0].initialFile), "/data/calllog.db");
  EXPECT_EQ(Utf8(fileBoxes_[1].title), "Browse for directory database");
  // The call log box is given the file of its field, while the directory box is given no initial
  // file although the corporate path is set.
  EXPECT_EQ(Utf8(fileBoxes_[1].initialFile), "");
  EXPECT_EQ(Utf8(fileBoxes_[2].title), "Browse for sound");
  EXPECT_EQ(Utf8(fileBoxes_[2].filter), "Sounds (*.wav)|*.wav");
  // The box asks for an existing file to open, not for a name to save under.
  EXPECT_FALSE(fileBoxes_[2].save);
  EXPECT_EQ(Control<QLineEdit>("LogLocationEdit")->text(), "/other/log.mdb");
  EXPECT_EQ(Control<QLineEdit>("DirCorporateLocationEdit")->text(), "/other/corp.mdb");
  EXPECT_EQ(Control<QLineEdit>("SoundFileEdit")->text(), "");
}

TEST_F(OptionsTest, ThePlayButtonPlaysTheSoundFileOnTheOutputDeviceAndAMissingFilePlaysNothing) {
  std::filesystem::path sink = root_.path() / "played.raw";
  platform::sound::WriteDeviceTable({"out virtual Speaker sink=" + sink.string()});
  // 0.1 s of 8 kHz 16-bit mono.
  std::vector<uint8_t> format = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  std::vector<uint8_t> samples(1600);
  // The pattern repeats every 251 bytes, which does not divide evenly into blocks of a power of
  // two, so a lost, repeated or shifted block shows in the comparison at the end.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i % 251);
  std::filesystem::path wave = root_.path() / "ring.wav";
  {
    // The inner scope ends the writer before the play button opens the same file for reading.
    platform::sound::RiffFile file;
    ASSERT_TRUE(file.CreateWave(wave, format, static_cast<uint32_t>(samples.size())));
    ASSERT_TRUE(file.WriteBytes(samples.data(), samples.size()));
  }
  options_.SoundFile = (root_.path() / "missing.wav").string();
  Open();
  Control<QPushButton>("SoundPlayBtn")->click();
  // The sink file serves as the sign that a device was opened. Play gives up on a missing file
  // before it reaches the device, so no sink may exist yet.
  EXPECT_FALSE(std::filesystem::exists(sink));  // no device was opened: no default sound either
  Control<QLineEdit>("SoundFileEdit")->setText(QString::fromStdString(wave.string()));
  Control<QPushButton>("SoundPlayBtn")->click();  // returns before the sound is done
  // The button returns while the sound still plays, so the test waits for the sink to reach the
  // full length. The wait accepts more bytes than that; the comparison afterwards does not.
  auto played = [&] { return std::filesystem::exists(sink) && std::filesystem::file_size(sink) >= samples.size(); };
  ASSERT_TRUE(testing_support::WaitUntil(played, 5000));
  std::ifstream in(sink, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, samples);
}

// A wave file as its bytes stand: a PCM format chunk and a data chunk whose header claims a size of its own,
// followed by the bytes the file really holds.
std::string WaveBytes(std::vector<uint8_t> format, uint32_t claimed, const std::vector<uint8_t>& held) {
  // RIFF sizes are stored lowest byte first, and each char keeps only the low eight bits:
  // 0xFFFFFFF0 becomes F0 FF FF FF.
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  std::string fmt(format.begin(), format.end());
  // The outer size is honest and counts the bytes really held, and only the data chunk carries the
  // claimed size. With a format of 16 bytes and no samples it is 4 + 8 + 16 + 8 = 36, and the 8
  // bytes of RIFF header make a file of 44.
  return "RIFF" + le32(uint32_t(4 + 8 + fmt.size() + 8 + held.size())) + "WAVE" + "fmt " + le32(uint32_t(fmt.size())) +
         fmt + "data" + le32(claimed) + std::string(held.begin(), held.end());
}

TEST_F(OptionsTest, ThePlayButtonPlaysNoMoreThanTheFileHoldsAndNoFormatThatIsNotItsSamples) {
  std::filesystem::path sink = root_.path() / "played.raw";
  platform::sound::WriteDeviceTable({"out virtual Speaker sink=" + sink.string()});
  const std::vector<uint8_t> mono8k = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
  std::vector<uint8_t> samples(1600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i % 251);
  // 16-bit stereo that claims a block of one byte, and 16-bit mono of no byte rate.
  const std::vector<uint8_t> stereoOfByteBlocks = {1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 16, 0};
  // The stereo format above needs 2 channels * 2 bytes = 4 bytes per block but states 1, and this
  // one states 0 bytes per second. Play itself checks only the length of a format, so the refusal
  // of these two has to come from the sound layer.
  const std::vector<uint8_t> monoOfNoRate = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0};
  struct Case {
    const char* name;
    std::string bytes;
  };
  // None of these opens a device (no default sound either).
  const Case refused[] = {
      {"a 44-byte file claiming 0xFFFFFFF0 bytes", WaveBytes(mono8k, 0xFFFFFFF0u, {})},
      {"block align not its samples'", WaveBytes(stereoOfByteBlocks, uint32_t(samples.size()), samples)},
      {"no byte rate", WaveBytes(monoOfNoRate, uint32_t(samples.size()), samples)},
  };
  // At 44 bytes the file is headers only. Play takes the smaller of the claimed size and the bytes
  // left, which is 0 here, and stops before it sets aside any memory for the claim.
  ASSERT_EQ(refused[0].bytes.size(), 44u);
  Open();
  const std::filesystem::path wave = root_.path() / "ring.wav";
  for (const auto& c : refused) {
    testing_support::WriteFile(wave, c.bytes);
    Control<QLineEdit>("SoundFileEdit")->setText(QString::fromStdString(wave.string()));
    Control<QPushButton>("SoundPlayBtn")->click();
    // The sink is shared by all cases, and a case that opened the device would leave it behind for
    // the ones after it. The case name tells which one came first.
    EXPECT_FALSE(std::filesystem::exists(sink)) << c.name;
  }

  // A file cut short plays what it holds of its data.
  testing_support::WriteFile(wave, WaveBytes(mono8k, 0xFFFFFFF0u, samples));
  // The field still holds this path from the loop; only the file behind it was replaced. The
  // smaller of 0xFFFFFFF0 and the 1600 bytes left is 1600, so the whole of the samples is played
  // and nothing more.
  Control<QPushButton>("SoundPlayBtn")->click();
  auto played = [&] { return std::filesystem::exists(sink) && std::filesystem::file_size(sink) >= samples.size(); };
  ASSERT_TRUE(testing_support::WaitUntil(played, 5000));
  std::ifstream in(sink, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, samples);
}

// Whether a part of the picture holds more than one colour (text, a frame, a check box).
bool Drawn(const QImage& picture, const QRect& area) {
  std::set<QRgb> colours;
  // The bottom and right of a QRect are its last pixels and not one past them, hence the <= in
  // both loops. An area of one flat colour, or an empty one, gives false.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) colours.insert(picture.pixel(x, y));
  return colours.size() > 1;
}

TEST_F(OptionsTest, AScreenshotOfTheGeneralPageShowsFiveTabsAndTheTenChecks) {
  // Row 0 must be checked and row 1 left unchecked for the comparison of their check boxes at the
  // end.
  options_.AutoConference = options_.IncomingFlash = true;
  Open();
  QDialog* form = dialog_->Form();
  form->show();
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return form->isVisible(); }));
  QImage picture = form->grab().toImage();
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::filesystem::path out = testing_support::TestOutputDir() / (name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(out.string())));
  // On a scaled display the picture has more pixels than the form has units, so the expected size
  // is multiplied by the ratio.
  EXPECT_EQ(picture.size(), QSize(492, 445) * picture.devicePixelRatio());

  QTabBar* tabs = Control<QTabWidget>("PageControl")->tabBar();
  QStringList shown;
  int right = 0;
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabVisible(i)) continue;
    // tabRect is relative to the tab bar, so it is moved into the form's coordinates before it is
    // compared with the picture.
    QRect tab = tabs->tabRect(i).translated(tabs->mapTo(form, QPoint(0, 0)));
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    EXPECT_TRUE(picture.rect().contains(tab));
    // The right edge of the previous visible tab is carried along. A tab that starts left of it
    // would lie over its neighbour, and hidden tabs are skipped so that they do not disturb this
    // chain.
    EXPECT_GE(tab.left(), right);  // side by side, none hidden behind another
    right = tab.right();
    EXPECT_TRUE(Drawn(picture, tab));
    shown << tabs->tabText(i);
  }
  EXPECT_EQ(shown, QStringList({" General ", " Telephone ", " Directory ", " Call Log ", " Servers "}));

  auto* checks = Control<QListWidget>("GeneralCLB");
  ASSERT_EQ(checks->count(), 10);
  for (int i = 0; i < checks->count(); ++i) {
    SCOPED_TRACE(checks->item(i)->text().toStdString());
    QRect item = checks->visualItemRect(checks->item(i));
    // Item rectangles are relative to the viewport. A row that had to be scrolled to would lie
    // partly or wholly outside it and fail here, before the picture is looked at.
    EXPECT_TRUE(checks->viewport()->rect().contains(item));  // all ten in sight, no scrolling
    QRect onForm = item.translated(checks->viewport()->mapTo(form, QPoint(0, 0)));
    EXPECT_TRUE(picture.rect().contains(onForm));
    EXPECT_TRUE(Drawn(picture, onForm));
  }
  // The checked items and the unchecked ones look different at their check boxes.
  QRect box0 = checks->visualItemRect(checks->item(0)), box1 = checks->visualItemRect(checks->item(1));
  QPoint viewport = checks->viewport()->mapTo(form, QPoint(0, 0));
  // The square at the left end of a row, as wide as the row is high, takes in its check box. Row 0
  // is checked and row 1 is not, so equal squares would mean that the state cannot be seen.
  QImage first = picture.copy(QRect(box0.left(), box0.top(), box0.height(), box0.height()).translated(viewport));
  QImage second = picture.copy(QRect(box1.left(), box1.top(), box1.height(), box1.height()).translated(viewport));
  EXPECT_NE(first, second);
  form->hide();
}

}  // namespace
}  // namespace options_test
