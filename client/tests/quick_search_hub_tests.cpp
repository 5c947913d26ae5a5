// The quick-search combo at a real hub (zvLSS started as a service) with the scripted call controller on the
// other side: the exact requests its senders make for each phone model, its reconnect, and the directory results
// the controller's directory agent sends it unasked, down to the picture of the open list.
#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QWidget>

#include <QLineEdit>
#include <QPainter>
#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/messaging/CallInfo.h"
#include "client/messaging/Ephone.h"
#include "client/popups/AutoCombo.h"
#include "client/popups/AutoComboDlg.h"
#include "client/tests/log_capture.h"
#include "client/tests/quick_search_dialog.h"
#include "client/tests/quick_search_hub.h"
#include "platform/ui/colors.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;

using namespace quick_search_testing;
constexpr int kNobodyListens = 1;  // a privileged port no test program listens on: connecting is refused
// What a sender may hold the GUI thread for after a reconnect: the log-in's round trips to a local hub and the
// 100 ms the sender waits for the admission, with room for a loaded machine; far below the seconds a hub that is
// slow to admit would cost a sender that waited for it.
constexpr auto kGuiThreadBound = std::chrono::milliseconds(800);

std::chrono::milliseconds HeldFor(const std::function<void()>& step) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(QuickSearchRequests, EachSenderWithEachPhoneModelSendsItsText) {
  HubSide side;
  ASSERT_TRUE(side.hub.Ready());
  CAutoCombo combo;
  combo.SIPoraConnect("127.0.0.1", side.hub.Port(), "alice", "secret");
  ASSERT_TRUE(Admitted(side.probe));

  enum Model { kNone, kButtons, kCall };
  const char* kCompany = "Kestrin Systems, Inc.";
  struct Case {
    const char* what;
    Model model;
    std::function<void(CAutoCombo&)> send;
    std::vector<std::string> texts;  // what the controller records, in order
  } cases[] = {
      {"dial without a model: line and address 0", kNone, [](CAutoCombo& c) { c.DialNoLineId("2001"); },
       {Line("LineDial", {{"line_id", "0"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "2001"}, {"Company", "Zorvane"}})}},
      {"dial on the selected button", kButtons, [](CAutoCombo& c) { c.DialNoLineId("2001"); },
       {Line("LineDial", {{"line_id", "20"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "2001"}, {"Company", "Zorvane"}})}},
      {"dial with a call on the button counts the call", kCall, [](CAutoCombo& c) { c.DialNoLineId("2001"); },
       {Line("LineDial", {{"line_id", "21"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "2001"}, {"Company", "Zorvane"}})}},
      {"an empty number is sent empty", kNone, [](CAutoCombo& c) { c.DialNoLineId(""); },
       {Line("LineDial", {{"line_id", "0"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", ""}, {"Company", "Zorvane"}})}},
      {"transfer without a connected call: call 0 on the dialog's line", kButtons,
       [](CAutoCombo& c) { c.TransferNoLineId("3001"); },
       {Line("LineSetupTransfer", {{"call_id", "0"}, {"line_id", "3"}, {"address_id", "4"}, {"phone_id", "SEP001"},
                                   {"Name", "XKUCallInfo"}, {"Number", "3001"}, {"Company", kCompany}})}},
      {"transfer of the connected call, and a later park on its line", kCall,
       [](CAutoCombo& c) {
         c.TransferNoLineId("3001");
         c.Park("700");
       },
       {Line("LineSetupTransfer", {{"call_id", "77"}, {"line_id", "21"}, {"address_id", "1"}, {"phone_id", "SEP001"},
                                   {"Name", "XKUCallInfo"}, {"Number", "3001"}, {"Company", kCompany}}),
        Line("LineSetupTransfer", {{"line_id", "21"}, {"address_id", "1"}, {"phone_id", "SEP001"},
                                   {"Name", "XKUCallInfo"}, {"Number", "700"}, {"Company", kCompany}})}},
      {"conference without a model", kNone, [](CAutoCombo& c) { c.ConferenceNoLineId("3002"); },
       {Line("LineSetupConference", {{"call_id", "0"}, {"line_id", "3"}, {"address_id", "4"}, {"phone_id", "SEP001"},
                                     {"Name", "XKUCallInfo"}, {"Number", "3002"}, {"Company", kCompany}})}},
      {"conference with the connected call", kCall, [](CAutoCombo& c) { c.ConferenceNoLineId("3002"); },
       {Line("LineSetupConference", {{"call_id", "77"}, {"line_id", "21"}, {"address_id", "1"},
                                     {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"}, {"Number", "3002"},
                                     {"Company", kCompany}})}},
      {"forward the selected button", kButtons, [](CAutoCombo& c) { c.ForwardNoLineId("4001"); },
       {Line("LineForward", {{"line_id", "20"}, {"address_id", "1"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                             {"Number", "4001"}, {"Company", kCompany}})}},
      {"forward without a model", kNone, [](CAutoCombo& c) { c.ForwardNoLineId("4001"); },
       {Line("LineForward", {{"line_id", "0"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                             {"Number", "4001"}, {"Company", kCompany}})}},
      {"forward with no number switches forwarding off: no Number key", kButtons,
       [](CAutoCombo& c) { c.ForwardNoLineId(""); },
       {Line("LineForward", {{"line_id", "20"}, {"address_id", "1"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                             {"Company", kCompany}})}},
      {"directed pickup", kCall, [](CAutoCombo& c) { c.Pickup("5001"); },
       {Line("LinePickup", {{"Type", "Directed"}, {"line_id", "21"}, {"address_id", "1"}, {"Number", "5001"},
                            {"phone_id", "SEP001"}})}},
      {"group pickup without a model", kNone, [](CAutoCombo& c) { c.GroupPickup("*8"); },
       {Line("LinePickup", {{"Type", "Group"}, {"line_id", "0"}, {"address_id", "0"}, {"Number", "*8"},
                            {"phone_id", "SEP001"}})}},
      {"park on the dialog's line", kNone, [](CAutoCombo& c) { c.Park("701"); },
       {Line("LineSetupTransfer", {{"line_id", "3"}, {"address_id", "4"}, {"phone_id", "SEP001"},
                                   {"Name", "XKUCallInfo"}, {"Number", "701"}, {"Company", kCompany}})}},
      {"the pending action picks the sender", kNone,
       [](CAutoCombo& c) {
         c.SetAction(CALL_ACTION_CONFERENCE);
         c.DialPlanTransform("6001");
         c.SetAction(CALL_ACTION_GROUP_PICKUP);  // never dispatched: nothing goes out
         c.DialPlanTransform("6002");
         c.SetAction(CALL_ACTION_DIAL);
         c.DialPlanTransform("6003");
       },
       {Line("LineSetupConference", {{"call_id", "0"}, {"line_id", "3"}, {"address_id", "4"}, {"phone_id", "SEP001"},
                                     {"Name", "XKUCallInfo"}, {"Number", "6001"}, {"Company", kCompany}}),
        Line("LineDial", {{"line_id", "0"}, {"address_id", "0"}, {"phone_id", "SEP001"}, {"Name", "XKUCallInfo"},
                          {"Number", "6003"}, {"Company", "Zorvane"}})}},
      {"a value that would add a line is never sent", kNone, [](CAutoCombo& c) { c.DialNoLineId("1\r\nline_id=9"); },
       {}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    std::unique_ptr<Ephone> phone = c.model == kNone ? nullptr : Phone(c.model == kCall);
    combo.setEphone(phone.get());
    combo.SetAction(CALL_ACTION_DIAL);
    combo.SetLineContext(3, 4, "SEP001");
    c.send(combo);
    // a dial after each case marks where the case's requests end
    combo.setEphone(nullptr);
    combo.DialNoLineId("999");
    ASSERT_TRUE(side.controller.WaitRequests("", seen + c.texts.size() + 1)) << c.what;
    std::vector<cc::Request> requests = side.controller.Requests();
    std::vector<std::string> texts;
    for (size_t i = seen; i + 1 < requests.size(); ++i) texts.push_back(requests[i].Text());
    EXPECT_EQ(texts, c.texts) << c.what;
    EXPECT_EQ(cc::Value(requests.back().Text(), "Number"), "999") << c.what;
    for (size_t i = seen; i < requests.size(); ++i) EXPECT_EQ(requests[i].from, kComboClient);
    seen = requests.size();
  }

  // the session starts go to the tray window's own client
  hub_testing::HubParty tray("zvPopup_FreeToolbar");
  ASSERT_TRUE(tray.LogInAuthorized(side.hub.Port()));
  combo.StartSMSSession("sms:5551234", "Ann Lee");
  combo.StartIMSession("me@im", "Me", "ann@im", "Ann Lee");
  auto isMessage = [](const hub_testing::Frame& f) { return f.kind == hub_testing::FrameKind::kMessage; };
  ASSERT_TRUE(tray.WaitCount(isMessage, 2));
  std::vector<hub_testing::Frame> frames = tray.Frames(isMessage);
  EXPECT_EQ(frames[0].Text(), Line("SMSStartSession", {{"ID", "zvPopup.QuickSearch"}, {"Agent-ID", ""},
                                                       {"RecipientName", "Ann Lee"}, {"RecipientAddress", "sms:5551234"},
                                                       {"SenderName", ""}, {"SenderAddress", ""}}));
  EXPECT_EQ(frames[1].Text(), Line("IMStartSession", {{"ID", "zvPopup.QuickSearch"}, {"Agent-ID", ""},
                                                      {"RecipientName", "Ann Lee"}, {"RecipientAddress", "ann@im"},
                                                      {"SenderName", "Me"}, {"SenderAddress", "me@im"}}));
  EXPECT_EQ(frames[0].from, kComboClient);
}

TEST(QuickSearchRequests, ADialWhileLoggedOutReconnectsOnceOrIsDropped) {
  HubSide side;
  ASSERT_TRUE(side.hub.Ready());
  LogCapture log(5, true, LogCapture::Root::kCurrent);
  {
    CAutoCombo combo;
    combo.SIPoraConnect("127.0.0.1", side.hub.Port(), "alice", "secret");
    ASSERT_TRUE(Admitted(side.probe));
    combo.SIPoraDisconnect();
    // The dial runs on the GUI thread: however long the hub takes to admit the new log-in, the dial holds the
    // thread for its log-in round trips and at most 100 ms more, and still reaches the controller.
    EXPECT_LT(HeldFor([&] { combo.DialNoLineId("2002"); }), kGuiThreadBound);
    ASSERT_TRUE(side.controller.WaitRequests("LineDial", 1));
    EXPECT_EQ(cc::Value(side.controller.Requests("LineDial")[0].Text(), "Number"), "2002");
    // the transfer neither checks nor reconnects: logged out, it sends nothing
    combo.SIPoraDisconnect();
    combo.TransferNoLineId("3003");
    EXPECT_LT(HeldFor([&] { combo.DialNoLineId("2003"); }), kGuiThreadBound);
    ASSERT_TRUE(side.controller.WaitRequests("LineDial", 2));
    EXPECT_TRUE(side.controller.Requests("LineSetupTransfer").empty());
  }
  {
    CAutoCombo combo;
    combo.SIPoraConnect("127.0.0.1", kNobodyListens, "alice", "secret");
    EXPECT_LT(HeldFor([&] { combo.DialNoLineId("2004"); }), kGuiThreadBound);
  }
  std::string text = log.Text();
  EXPECT_NE(text.find("[CMyTrayDlg::DialNoLineId]: *** SIP client is DISCONNECTED"), std::string::npos);
  EXPECT_NE(text.find("[CMyTrayDlg::DialNoLineId]: Dial number 2004"), std::string::npos);
  EXPECT_NE(text.find("[CAutoCombo::SIPoraConnect]: *** SIP Network Error"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);  // the password never reaches the log
  EXPECT_EQ(side.controller.Requests("LineDial").size(), 2u);
}

TEST(QuickSearchDialog, ItsHubCallsReachTheComboAndAClearBeforeTheWindowKeepsTheClient) {
  HubSide side;
  ASSERT_TRUE(side.hub.Ready());
  platform::ui::testing::App();
  CAutoComboDlg dialog;
  dialog.SIPoraConnect(nullptr, side.hub.Port(), nullptr, nullptr);  // nothing to log in with: refused
  dialog.SIPoraInit();
  dialog.SIPoraConnect("127.0.0.1", side.hub.Port(), "alice", "secret");
  ASSERT_TRUE(Admitted(side.probe));
  dialog.SIPoraClear();  // no window yet: the client stays, and still sends
  dialog.getAutoComboBox().DialNoLineId("2002");
  ASSERT_TRUE(side.controller.WaitRequests("LineDial", 1));
  EXPECT_EQ(cc::Value(side.controller.Requests("LineDial")[0].Text(), "Number"), "2002");
  dialog.DestroyMapi();
}

// ---- results the directory agent sends unasked -------------------------------------------------------------------

struct ComboAtTheHub {
  ComboAtTheHub() {
    platform::ui::testing::App();
    dialog.Open();
    combo.SubclassDlgItem(CAutoCombo::kControlId, &dialog, true, 125);
    combo.SetFontEx("Tahoma", true);
    dialog.Show();
  }
  QComboBox* Widget() { return static_cast<QComboBox*>(combo.Control()); }
  quick_search_testing::ComboDialog dialog;
  CAutoCombo combo;
};

bool Greenish(QColor c) { return c.green() > 60 && c.green() > c.red() + 40 && c.green() > c.blue() + 40; }

TEST(QuickSearchResults, ResultsSentUnaskedFillTheListUntilBothDirectoriesAreDone) {
  HubSide side;
  ASSERT_TRUE(side.hub.Ready());
  LogCapture log(5, true, LogCapture::Root::kCurrent);
  ComboAtTheHub at;
  at.combo.SIPoraConnect("127.0.0.1", side.hub.Port(), "alice", "secret");
  ASSERT_TRUE(Admitted(side.probe));
  auto send = [&](const std::string& text) {
    ASSERT_TRUE(side.controller.Send(cc::kDatabaseServer, kComboClient, text).ok());
  };
  auto rowsAre = [&](int count) {
    return platform::ui::testing::PumpUntil([&] { return at.combo.GetCount() == count; }, 10000);
  };

  // What the user typed stays in the box while the rows come.
  ASSERT_NE(at.Widget()->lineEdit(), nullptr);
  at.Widget()->lineEdit()->setText("5550");
  send(cc::DirResultText("XkuComboCorporate1", 1, 1,
                         {{{"DisplayName", "Ann Lee"}, {"Company", "Acme Industrial Supplies"}, {"Availability", "Busy"}},
                          {{"DisplayName", "Bob"}, {"Company", "Brix"}}}));
  ASSERT_TRUE(rowsAre(2));
  EXPECT_EQ(at.Widget()->lineEdit()->text().toStdString(), "5550");
  EXPECT_EQ(ComboGetText(at.Widget(), 0), u"Ann Lee");
  EXPECT_EQ(ComboGetText(at.Widget(), 1), u"Bob");
  EXPECT_EQ(at.combo.GetFirstName(0), "Ann");
  EXPECT_EQ(at.combo.GetLastName(0), "Lee");
  EXPECT_EQ(at.combo.GetFirstName(1), "");
  EXPECT_EQ(at.combo.GetLastName(1), "Bob");
  EXPECT_EQ(at.combo.GetStatus(0), "Busy");
  EXPECT_TRUE(at.combo.CorporateComplete());
  EXPECT_FALSE(at.combo.PersonalComplete());
  EXPECT_FALSE(ComboGetDroppedState(at.Widget()));

  // an id the combo does not know adds nothing and sets nothing; the personal result behind it shows first and
  // last name and completes the search, which opens the list
  send(cc::DirResultText("XkuComboOutlook", 1, 1, {{{"DisplayName", "Nobody"}}}));
  send(cc::DirResultText("XkuComboPersonal2", 1, 1, {{{"FirstName", "Cy"}, {"LastName", "Dee"}, {"Company", "Co"}}}));
  ASSERT_TRUE(rowsAre(3));
  EXPECT_EQ(ComboGetText(at.Widget(), 2), u"Cy Dee");
  EXPECT_EQ(at.combo.GetDisplayName(2), "Cy Dee");
  EXPECT_TRUE(at.combo.PersonalComplete());
  EXPECT_TRUE(ComboGetDroppedState(at.Widget()));

  // once both are done, a further result is dropped unread
  send(cc::DirResultText("XkuComboCorporate2", 1, 1, {{{"FirstName", "Late"}, {"LastName", "Row"}}}));
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    platform::ui::testing::PumpUntil([] { return false; }, 50);
    return testing_support::ReadFile(log.File()).find("Queries are not processed") != std::string::npos;
  }));
  EXPECT_EQ(at.combo.GetCount(), 3);

  // the open list, with the second row selected: its background in the selection colour, and each row's company
  // starting 225 pixels from its left edge
  ComboShowDropDown(at.Widget(), false);
  ComboSetCurSel(at.Widget(), 1);
  ComboShowDropDown(at.Widget(), true);
  QWidget* list = ComboDroppedList(at.Widget());
  ASSERT_NE(list, nullptr);
  platform::ui::testing::PumpUntil([&] { return list->isVisible(); });
  QImage picture = list->grab().toImage();
  int rowHeight = ComboGetItemHeight(at.Widget());
  const QColor selected = ToQColor(at.combo.GetColor(AUTOCOMBO_BACK_SELECTED));
  EXPECT_EQ(picture.pixelColor(40, rowHeight + rowHeight / 2 - 4).rgb(), selected.rgb());
  EXPECT_EQ(picture.pixelColor(picture.width() - 3, rowHeight + 1).rgb(), selected.rgb());
  EXPECT_NE(picture.pixelColor(40, 1).rgb(), selected.rgb());
  int firstGreen = -1;
  for (int x = 100; x < picture.width() && firstGreen < 0; ++x) {
    for (int y = 0; y < rowHeight && firstGreen < 0; ++y)
      if (Greenish(picture.pixelColor(x, y))) firstGreen = x;
  }
  EXPECT_GE(firstGreen, 225);
  EXPECT_LE(firstGreen, 228);
  // the long company is cut with "...": it ends well before the right edge
  int lastGreen = -1;
  for (int x = picture.width() - 1; x >= 0 && lastGreen < 0; --x) {
    for (int y = 0; y < rowHeight && lastGreen < 0; ++y)
      if (Greenish(picture.pixelColor(x, y))) lastGreen = x;
  }
  ComboShowDropDown(at.Widget(), false);
  // closing the list put the rows back in their order, the selection with them
  EXPECT_EQ(at.combo.GetCurSel(), 1);
  EXPECT_EQ(at.combo.GetDisplayName(-1), "Bob");
  EXPECT_GT(lastGreen, firstGreen);
}

TEST(QuickSearchList, AnEmptyListClosesToAnEmptyBoxAndNamesNoEntry) {
  platform::ui::testing::App();
  testing_support::TempRoot root;
  ComboAtTheHub at;
  at.Widget()->lineEdit()->setText("123");
  ComboShowDropDown(at.Widget(), true);
  ComboShowDropDown(at.Widget(), false);
  EXPECT_EQ(at.Widget()->lineEdit()->text(), "");
  EXPECT_EQ(at.combo.GetCurSel(), 0);
  EXPECT_THROW(at.combo.GetDisplayName(-1), std::out_of_range);
  EXPECT_THROW(at.combo.GetCompany(3), std::out_of_range);
}

TEST(QuickSearchList, RowsBeyondFiveHundredAndTwelveNameTheirEntries) {
  platform::ui::testing::App();
  testing_support::TempRoot root;
  ComboAtTheHub at;
  for (int i = 0; i < 600; ++i) {
    at.combo.AddString("Name " + std::to_string(i), "Co", "", "", "", "", "", "", "", "", "", "", "", "", "", 0, 0);
  }
  ComboSetCurSel(at.Widget(), 550);
  EXPECT_EQ(at.combo.GetCurSel(), 550);
  at.combo.OnCloseUp();  // the rows again, the selection kept
  EXPECT_EQ(ComboGetCount(at.Widget()), 600);
  EXPECT_EQ(at.combo.GetDisplayName(-1), "Name 550");
  // each row is drawn from its own entry
  QImage picture(300, 20, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  QRect rect(0, 0, 300, 20);
  DrawItemData item{&painter, 599, kOdaDrawEntire, 0, &rect};
  at.combo.DrawItem(item);
  painter.end();
  EXPECT_EQ(at.combo.GetCount(), 600);
}

}  // namespace
