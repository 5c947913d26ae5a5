// The quick-search dialog at a real hub (zvLSS started as a service) with the scripted call controller: what a
// confirmed text sends for each pending action and phone model, or which box it shows; the action menu built for
// a result entry and what each of its commands does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/popups/AutoComboDlg.h"
#include "client/tests/quick_search_dialog.h"
#include "client/tests/quick_search_hub.h"
#include "config/IXKUUtils.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/office/pim.h"
#include "platform/ui/message_window.h"
#include "platform/ui/shell.h"
#include "platform/ui/tests/gui_app.h"

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;
using namespace quick_search_testing;
using platform::ui::testing::PumpUntil;

// The transfer, forward, conference and park rows expect this name in their Company field, while
// the LineDial rows expect "Zorvane". A change to one of the two does not carry over to the other.
constexpr const char* kCompany = "Kestrin Systems, Inc.";

enum Model { kNone, kButtons, kCall };

// The dialog made from the program's template, logged in to the hub, with boxes and menus answered.
struct DialogAtTheHub {
  // App() comes first because Qt cannot make a widget before the application object exists. The
  // result of Create is kept in made, since a gtest ASSERT cannot be used in a constructor; each
  // test asserts it right after the construction.
  explicit DialogAtTheHub(HubSide& side) {
    platform::ui::testing::App();
    made = dialog.Create(resources.get());
    dialog.SIPoraConnect("127.0.0.1", side.hub.Port(), "alice", "secret");
    // Both answerers capture this, so the object has to stay where it was built for as long as
    // they are set. Answering kIdOk at once lets a case run on without anyone to press the button.
    SetMessageBoxAnswerer([this](const MessageBoxCall& call) {
      boxes.push_back(call.text);
      return kIdOk;
    });
    // Records a copy of the menu and where it was tracked, then returns choice as if the user had
    // picked that command.
    SetPopupMenuAnswerer([this](const Menu& shown, uint32_t, int x, int y) {
      menus.push_back(shown);
      places.emplace_back(x, y);
      return choice;
    });
  }
  // Runs before the members are destroyed, so neither lambda can be called any more once the
  // vectors it writes to are gone.
  ~DialogAtTheHub() {
    SetMessageBoxAnswerer(nullptr);
    SetPopupMenuAnswerer(nullptr);
  }
  CAutoCombo& Combo() { return dialog.getAutoComboBox(); }
  // The cast is unchecked and relies on the combo's control being a QComboBox.
  QComboBox* Widget() { return static_cast<QComboBox*>(Combo().Control()); }
  // As the tray window prepares the dialog for a use.
  void Prepare(CallActionType action, Ephone* phone) {
    dialog.setEphone(phone);
    dialog.SetAction(action);
    dialog.ResetContent();
    dialog.ShowWindow(true);
    dialog.m_addressID = 4;
    dialog.SetLine(3, "SEP001");
    // the offscreen platform does not activate a window shown again by itself
    QApplication::setActiveWindow(dialog.GetWidget());
    Widget()->setFocus();
    // Waits for both the window and the focus. The result is dropped, so a timeout is not reported
    // here but shows up in the checks of the case that follows.
    PumpUntil([&] { return dialog.IsWindowVisible() && QApplication::focusWidget() == Widget(); }, 10000);
  }
  // An empty workPhone leaves the entry without a business number, which grays command 3000 in the
  // second test. The other numbers differ in their last digit, so a menu row or request shows
  // which field it came from: 0103 home, 0102 business 2, 0104 cell.
  void AddAnn(const std::string& workPhone = "555 0101") {
    Combo().AddString("Ann Lee", "Acme", "ann@example.com", "555 0103", workPhone, "555 0102", "555 0104",
                      "ann@im", "", "ann.voip", "", "sms:5550105", "Busy", "In a meeting", "Work", 0, 0);
  }

  // Declared before dialog so that it is destroyed after it: the dialog is created from these
  // resources and must not outlive them.
  std::unique_ptr<xku::ResourcePack> resources = xku::ResourcePack::Open(platform::MainModulePath().string());
  CAutoComboDlg dialog;
  bool made = false;
  std::vector<std::u16string> boxes;
  std::vector<Menu> menus;
  std::vector<std::pair<int, int>> places;
  // The command the next menu returns. At 0 the menu counts as dismissed.
  uint32_t choice = 0;
};

// Requests the controller records from seen on, up to a marker dial sent after the case's own.
std::vector<std::string> RequestsOfTheCase(HubSide& side, CAutoCombo& combo, size_t& seen, size_t expected) {
  // Takes the case's phone away from the combo, so the marker goes out without a model and the
  // combo no longer holds a phone that the caller is about to destroy.
  combo.setEphone(nullptr);
  combo.DialNoLineId("999");
  // The marker is sent last, so its arrival shows that the case has no more requests on the way,
  // which a plain wait could not prove for a case expecting none. With seen at 4 and one request
  // expected, it waits for 6 in all: index 4 is the case's own and index 5 the marker.
  EXPECT_TRUE(side.controller.WaitRequests("", seen + expected + 1));
  std::vector<cc::Request> requests = side.controller.Requests();
  std::vector<std::string> texts;
  for (size_t i = seen; i + 1 < requests.size(); ++i) texts.push_back(requests[i].Text());
  // Catches a case that sent more than expected: the wait above may then end before the marker
  // arrives, and the last request is not the 999 one.
  EXPECT_EQ(cc::Value(requests.back().Text(), "Number"), "999");
  // Counts the marker too, so the next case starts behind it.
  seen = requests.size();
  return texts;
}

// Loads the stored file before changing it, so that settings not named here survive the save. The
// values reach the dialog through the file, not through this object, which is destroyed at the
// end. Mode 0 is client mode, where the instant message command is grayed; the IM case uses mode
// 1.
void SetConfiguration(int serverMode, const char* login, const char* name) {
  IXKUUtils* config = CreateUtilsObject();
  ASSERT_NE(config, nullptr);
  config->load(config->GetConfigFilePath());
  config->SetServerMode(serverMode);
  config->SetSipLoginName(login);
  config->SetContactName(name);
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);
}

TEST(QuickSearchActions, AConfirmedTextByActionAndPhoneModelSendsItsRequestOrShowsItsBox) {
  HubSide side;
  ASSERT_TRUE(side.hub.Ready());
  DialogAtTheHub at(side);
  ASSERT_TRUE(at.made);
  ASSERT_TRUE(Admitted(side.probe));

  const std::u16string notANumber = u"This is not a phone number", selectAnother = u"ERROR! Please select another item";
  // The limit counts digits, not characters: the table has 20 digits that are dialled, 21 that are
  // refused, and 21 spread over blanks that are refused as well.
  const std::u16string tooLong = u"The number is too long: a call carries at most 20 digits";
  struct Case {
    const char* what;
    std::string text;
    bool typed;  // typed key by key, else set as a chosen entry sets it
    CallActionType action;
    Model model;
    bool withEntry;
    // Compared as whole texts, so the order of the fields matters too. An empty list means that
    // nothing may be sent.
    std::vector<std::string> requests;
    std::vector<std::u16string> boxes;
    bool menu;
    // Independent of whether a box appears: the box for a text that is no number closes the
    // dialog, whereas the one for a number that is too long leaves it open with the text in place.
    bool closes;
  } cases[] = {
      {"an area code in brackets and a hyphen: the digits alone", "(555) 123-4567", false, CALL_ACTION_DIAL, kNone,
       false,
       {Line("LineDial", {{"line_id", "0"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "5551234567"}, {"Company", "Zorvane"}})},
       {}, false, true},
      {"a leading plus with blanks: the digits without the plus", "+1 555 123", false, CALL_ACTION_DIAL, kButtons,
       false,
       {Line("LineDial", {{"line_id", "20"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "1555123"}, {"Company", "Zorvane"}})},
       {}, false, true},
      {"a full stop and 123 sends 123, here as the transfer of the connected call", ".123", false,
       CALL_ACTION_TRANSFER, kCall, false,
       {Line("LineSetupTransfer", {{"call_id", "77"}, {"line_id", "21"}, {"address_id", "1"}, {"phone_id", "SEP001"},
                                   {"Name", "XKUCallInfo"}, {"Number", "123"}, {"Company", kCompany}})},
       {}, false, true},
      {"a full stop, 12, a blank and 3 is not a number and closes", ".12 3", false, CALL_ACTION_DIAL, kNone, false, {},
       {notANumber}, false, true},
      {"a full stop alone is no number", ".", false, CALL_ACTION_DIAL, kButtons, false, {}, {notANumber}, false, true},
      {"21 digits are more than a call carries: the box says so, the text stays", "123456789012345678901", false, CALL_ACTION_DIAL, kButtons, false, {},
       {tooLong}, false, false},
      {"21 digits with blanks are as many", "1234 5678 9012 3456 7890 1", false, static_cast<CallActionType>(3),
       kButtons, false, {}, {tooLong}, false, false},
      {"20 digits are dialled whole", "12345678901234567890", false, CALL_ACTION_DIAL, kButtons, false,
       {Line("LineDial", {{"line_id", "20"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "12345678901234567890"}, {"Company", "Zorvane"}})},
       {}, false, true},
      {"a plus alone is no number either", "+", false, CALL_ACTION_TRANSFER, kCall, false, {}, {notANumber}, false,
       true},
      {"a plus alone while forward is pending switches forwarding off", "+", false, CALL_ACTION_FORWARD, kButtons,
       false,
       {Line("LineForward", {{"line_id", "20"}, {"address_id", "1"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                             {"Company", kCompany}})},
       {}, false, true},
      {"1800FLOWERS dials 1800, here as a conference without a model", "1800FLOWERS", false,
       CALL_ACTION_CONFERENCE, kNone, false,
       {Line("LineSetupConference", {{"call_id", "0"}, {"line_id", "3"}, {"address_id", "4"}, {"phone_id", "SEP001"},
                                     {"Name", "XKUCallInfo"}, {"Number", "1800"}, {"Company", kCompany}})},
       {}, false, true},
      {"an opening bracket and a blank before the digits opens the menu", "( 5551234", false, CALL_ACTION_DIAL,
       kButtons, true, {}, {}, true, false},
      {"a group pickup text goes out trimmed and unfiltered", "  *8 # ", false, CALL_ACTION_GROUP_PICKUP, kNone,
       false,
       {Line("LinePickup", {{"Type", "Group"}, {"line_id", "0"}, {"address_id", "0"}, {"Number", "*8 #"},
                            {"phone_id", "SEP001"}})},
       {}, false, true},
      {"Return in an empty box without results", "", false, CALL_ACTION_DIAL, kNone, false, {}, {selectAnother}, false,
       false},
      {"Return in an empty box with results opens the menu", "", false, CALL_ACTION_DIAL, kNone, true, {}, {}, true,
       false},
      {"typing keeps the digits: a directed pickup of 123", "12a3", true, CALL_ACTION_PICKUP, kCall, false,
       {Line("LinePickup", {{"Type", "Directed"}, {"line_id", "21"}, {"address_id", "1"}, {"Number", "123"},
                            {"phone_id", "SEP001"}})},
       {}, false, true},
      {"park on the dialog's line", "5550100", false, CALL_ACTION_PARK, kNone, false,
       {Line("LineSetupTransfer", {{"line_id", "3"}, {"address_id", "4"}, {"phone_id", "SEP001"},
                                   {"Name", "XKUCallInfo"}, {"Number", "5550100"}, {"Company", kCompany}})},
       {}, false, true},
      {"an action the dialog does not know dials", "2001", false, static_cast<CallActionType>(3), kButtons, false,
       {Line("LineDial", {{"line_id", "20"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "2001"}, {"Company", "Zorvane"}})},
       {}, false, true},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so it outlasts the handling of Return; RequestsOfTheCase
    // sets the combo's phone to null before it is destroyed here.
    std::unique_ptr<Ephone> phone = c.model == kNone ? nullptr : Phone(c.model == kCall);
    at.Prepare(c.action, phone.get());
    // Has to follow Prepare, which resets the content and would drop the entry.
    if (c.withEntry) at.AddAnn();
    // Key clicks pass through the box's own key handling, so "12a3" ends up as 123. setText goes
    // around it, which is how brackets, letters and a leading full stop get into the box for the
    // other cases.
    if (c.typed) QTest::keyClicks(at.Widget(), QString::fromStdString(c.text));
    else at.Widget()->lineEdit()->setText(QString::fromStdString(c.text));
    // Cleared after the text is in place, so that only what Return causes is compared.
    at.boxes.clear();
    at.menus.clear();
    QTest::keyClick(at.Widget(), Qt::Key_Return);
    if (c.closes) {
      EXPECT_TRUE(PumpUntil([&] { return !at.dialog.IsWindowVisible(); }, 10000)) << c.what;
    } else {
      // The condition is never true, so this pumps events for the full time and gives a late close
      // the chance to show before the window is checked.
      PumpUntil([] { return false; }, 150);
      EXPECT_TRUE(at.dialog.IsWindowVisible()) << c.what;
    }
    EXPECT_EQ(at.boxes, c.boxes) << c.what;
    // An ASSERT, because the next check indexes menus[0]; a failure ends the whole test, not just
    // this case.
    ASSERT_EQ(at.menus.size(), c.menu ? 1u : 0u) << c.what;
    if (c.menu) {
      EXPECT_EQ(at.menus[0].items()[0].text, u"Ann Lee") << c.what;  // the side bar
    }
    // Called for cases without requests as well: it proves that none were sent and moves seen past
    // the marker.
    EXPECT_EQ(RequestsOfTheCase(side, at.Combo(), seen, c.requests.size()), c.requests) << c.what;
  }
}

TEST(QuickSearchActions, TheActionMenuOfAnEntryAndWhatItsCommandsDo) {
  HubSide side;
  ASSERT_TRUE(side.hub.Ready());
  DialogAtTheHub at(side);
  ASSERT_TRUE(at.made);
  ASSERT_TRUE(Admitted(side.probe));
  // Holds on to the dialog by reference and is declared after it, so it goes first at the end of
  // the test.
  quick_search_testing::MainWindowStandIn main(at.dialog);
  SetConfiguration(0, "me@im", "Me Myself");

  // the menu of an entry without business phone, in client mode: its rows, states and default
  at.Prepare(CALL_ACTION_TRANSFER, nullptr);
  at.AddAnn("");
  // Opens the menu directly, without a key press. choice is still 0 here, so no command runs.
  at.Combo().ProcessComboBox();
  ASSERT_EQ(at.menus.size(), 1u);
  struct Row {
    uint32_t command;
    std::u16string text;
    bool grayed;
  };
  std::vector<Row> rows;
  for (const MenuItem& item : at.menus[0].items()) {
    // Separators are left out, so the expected list holds only commands and does not pin down how
    // they are grouped.
    if (item.flags & kMenuSeparator) continue;
    rows.push_back({item.command, item.text, (item.flags & kMenuGrayed) != 0});
  }
  // The labels say "Transfer to" because a transfer is pending, and the text after the tab is the
  // entry's value. The order is that of the menu, not of the command numbers: 3015 stands second.
  // VoIP is expected grayed although the entry has a value for it.
  const std::vector<std::tuple<uint32_t, std::u16string, bool>> expected = {
      {3000, u" Transfer to &Business Phone\t", true},
      {3015, u" Transfer to B&usiness Phone 2\t555 0102", false},
      {3001, u" Transfer to &Cell Phone\t555 0104", false},
      {3002, u" Transfer to &Home Phone\t555 0103", false},
      {3003, u" Transfer to &VoIP\tann.voip", true},
      {3004, u" Send &Email to ann@example.com", false},
      {3005, u" Send &SMS to sms:5550105", false},
      {3006, u" Send &Instant Message to Ann Lee", true},  // client mode
      {3010, u" Show Contact Detail", false},
      {3011, u" Setup Task", false},
      {3012, u" Setup Reminder/Appointment", false},
      {3013, u" Take Note", false},
      {3014, u" Search Google", false},
      {3007, u" Status\tBusy", false},
      {3008, u" Location\tWork", false},
      {3009, u" Message\tIn a meeting", false},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].command, std::get<0>(expected[i])) << i;
    EXPECT_EQ(rows[i].text, std::get<1>(expected[i])) << i;
    EXPECT_EQ(rows[i].grayed, std::get<2>(expected[i])) << i;
  }
  // Points into the recorded menu, so it is good only until another menu is added to the vector.
  const MenuItem* byDefault = nullptr;
  for (const MenuItem& item : at.menus[0].items())
    if (item.flags & kMenuDefault) byDefault = &item;
  ASSERT_NE(byDefault, nullptr);
  EXPECT_EQ(byDefault->command, 3000u);  // grayed, still the default
  // tracked at the lower left of the box (the template's combo is as tall as its list)
  QPoint corner = at.Widget()->mapToGlobal(QPoint(0, at.Widget()->sizeHint().height()));
  EXPECT_EQ(at.places[0], std::make_pair(corner.x(), corner.y()));
  // the dialog stays open after a dismissed menu
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(at.dialog.IsWindowVisible());

  // each command chosen from the menu, through the main window and the dialog
  platform::ui::RecordingUrlOpener opener;
  // Links are recorded instead of opened. The opener and the store below are locals registered by
  // address, which is why both are reset to nullptr before the test ends.
  SetUrlOpener(&opener);
  platform::office::pim::MemoryPim store;
  store.AddFolder(platform::office::pim::FolderKind::kContacts);
  // First and last name together match the entry "Ann Lee", so the contact command has a record to
  // show.
  store.AddRecord(platform::office::pim::FolderKind::kContacts, {{"FirstName", "Ann"}, {"LastName", "Lee"}});
  platform::office::pim::SetPim(&store);
  // Stands in for the tray window's client at the hub. It has to be logged in before the SMS and
  // IM commands run, as their session messages are read from its frames.
  hub_testing::HubParty tray("zvPopup_FreeToolbar");
  ASSERT_TRUE(tray.LogInAuthorized(side.hub.Port()));
  // Only message frames are counted, so other kinds of frame cannot shift the index used below.
  auto isMessage = [](const hub_testing::Frame& f) { return f.kind == hub_testing::FrameKind::kMessage; };
  struct Command {
    const char* what;
    uint32_t id;
    CallActionType action;
    int serverMode;
    // A number chosen from the menu is sent as the entry holds it, blank included ("555 0102"),
    // unlike a confirmed text, which is reduced to its digits.
    std::vector<std::string> requests;  // at the controller
    // Without a value the tray's frames are not checked at all for that command; it does not
    // assert that none came.
    std::optional<std::string> toTray;  // the text the tray window's client gets
    std::vector<std::string> opened;
    size_t contactsShown;
  } commands[] = {
      {"business phone 2 dials it", 3015, CALL_ACTION_DIAL, 0,
       {Line("LineDial", {{"line_id", "0"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "555 0102"}, {"Company", "Zorvane"}})},
       {}, {}, 0},
      {"the mobile with a transfer pending sets up the transfer", 3001, CALL_ACTION_TRANSFER, 0,
       {Line("LineSetupTransfer", {{"call_id", "0"}, {"line_id", "3"}, {"address_id", "4"}, {"phone_id", "SEP001"},
                                   {"Name", "XKUCallInfo"}, {"Number", "555 0104"}, {"Company", kCompany}})},
       {}, {}, 0},
      {"the home phone", 3002, CALL_ACTION_DIAL, 0,
       {Line("LineDial", {{"line_id", "0"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "555 0103"}, {"Company", "Zorvane"}})},
       {}, {}, 0},
      {"an SMS session goes to the tray window", 3005, CALL_ACTION_DIAL, 0, {},
       Line("SMSStartSession", {{"ID", "zvPopup.QuickSearch"}, {"Agent-ID", ""}, {"RecipientName", "Ann Lee"},
                                {"RecipientAddress", "sms:5550105"}, {"SenderName", ""}, {"SenderAddress", ""}}),
       {}, 0},
      {"an IM session carries the user's own identity", 3006, CALL_ACTION_DIAL, 1, {},
       Line("IMStartSession", {{"ID", "zvPopup.QuickSearch"}, {"Agent-ID", ""}, {"RecipientName", "Ann Lee"},
                               {"RecipientAddress", "ann@im"}, {"SenderName", "Me Myself"},
                               {"SenderAddress", "me@im"}}),
       {}, 0},
      {"a mail", 3004, CALL_ACTION_DIAL, 0, {}, {}, {"mailto:ann@example.com"}, 0},
      {"the search", 3014, CALL_ACTION_DIAL, 0, {}, {},
       {"https://www.google.com/search?q=%22Ann%20Lee%22%20OR%20%22%22%20OR%20%22Acme%22"}, 0},
      {"the contact card", 3010, CALL_ACTION_DIAL, 0, {}, {}, {}, 1},
      {"the status does nothing", 3007, CALL_ACTION_DIAL, 0, {}, {}, {}, 0},
  };
  size_t seen = side.controller.Requests().size();
  for (const Command& c : commands) {
    // Written before the menu is built and again for each command, so the mode 1 of the IM case
    // does not carry over to the ones after it.
    SetConfiguration(c.serverMode, "me@im", "Me Myself");
    at.Prepare(c.action, nullptr);
    at.AddAnn("");
    opener.calls.clear();
    store.shown.clear();
    // Taken before the command runs, so it is also the index of the new frame: with 1 message
    // there already, the wait is for 2 and the text is read at index 1.
    size_t toTray = tray.Frames(isMessage).size();
    at.choice = c.id;
    at.Combo().ProcessComboBox();
    // Any chosen command closes the dialog, even the status row that does nothing else; only the
    // dismissed menu above left it open.
    EXPECT_TRUE(PumpUntil([&] { return !at.dialog.IsWindowVisible(); }, 10000)) << c.what;
    if (c.toTray) {
      ASSERT_TRUE(tray.WaitCount(isMessage, toTray + 1)) << c.what;
      EXPECT_EQ(tray.Frames(isMessage)[toTray].Text(), *c.toTray) << c.what;
    }
    EXPECT_EQ(RequestsOfTheCase(side, at.Combo(), seen, c.requests.size()), c.requests) << c.what;
    std::vector<std::string> links;
    // The link is taken from the last argument of each recorded call.
    for (const auto& argv : opener.calls) links.push_back(argv.back());
    EXPECT_EQ(links, c.opened) << c.what;
    EXPECT_EQ(store.shown.size(), c.contactsShown) << c.what;
  }
  // The list is not cleared anywhere in this test, so this covers the menu part and every command.
  EXPECT_TRUE(at.boxes.empty());
  platform::office::pim::SetPim(nullptr);
  SetUrlOpener(nullptr);
}

}  // namespace
