// Who the tray window says is calling, on the offscreen platform with the client's resources and without a hub:
// the balloon's texts, state and buttons, the Answer item, the call's flags and the contact the phone model keeps,
// for offered calls, ring-backs and connected calls as their notices reach the caller identification.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/messaging/DirectoryResults.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/tray_window_test.h"
#include "testing/text_language.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/base/utf.h"
#include "platform/loop/window.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/shell.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

using namespace platform::ui;
using call_balloon::Button;

// A hex escape takes in all hex digits that follow it, so the second byte needs an escape of its
// own. An offered call reads To Conference when both names are this marker and both numbers are
// empty; for a ring-back the called name alone is enough, even with the number 2000.
const std::string kMarker = "\x80\x34";
// Fills a header line with blanks to 39 characters: "Smith" gets 34, and an empty text and a
// single blank give the same line. A text longer than 39 makes the unsigned subtraction wrap, and
// std::string then throws std::length_error.
std::string Fitted(const std::string& text) { return text + std::string(39 - text.size(), ' '); }

class CallerIdTray : public OfflineTray {
 public:
  explicit CallerIdTray(TrayShell& shell) : OfflineTray(shell) {}
  // A fault while the Answer item gets its bitmap.
  bool failAnswerBitmap = false;

  void addIconItemCommand(Menu& menu, unsigned command, unsigned bitmapId) override {
    // The answer ids end where the resume ids start, so the fault hits the Answer items alone and
    // other items still reach the base class for their bitmap.
    if (failAnswerBitmap && command >= ID_ANSWER_FIRST && command < ID_RESUME_FIRST)
      throw std::runtime_error("no bitmap");
    CMyTrayDlg::addIconItemCommand(menu, command, bitmapId);
  }
};

// An inbound call on button 0 of phone 1001 from 1234 to 100.
CallInfoMessage* Notice(int callId, int state, int type = 1) {
  // The notice is handed to the tray as a raw pointer and the tests do not delete it, since the
  // tray keeps a call's newest notice in m_callMessages. A step therefore builds a new one each
  // time it runs.
  auto* msg = new CallInfoMessage;
  msg->ViewClass = "CallInfo";
  msg->phone_id = "1001";
  msg->call_id = callId;
  msg->call_state = state;
  // Line, address and button are all 0 and the called number is 100, to match the one button that
  // SetPhone puts in the model and that the checks read through getButton(0).
  msg->line_id = 0;
  msg->address_id = 0;
  msg->ButtonID = 0;
  msg->call_type = type;
  msg->caller_number = "1234";
  msg->caller_name = "Caller";
  msg->called_number = "100";
  msg->called_name = "Called";
  return msg;
}

class CallerId : public TrayWindowTest {
 protected:
  void SetUp() override {
    TrayWindowTest::SetUp();
    // Qt needs its application object before any widget is made, so this comes before the tray is
    // created.
    platform::ui::testing::App();
    setenv("ZV_GUI_SLEEP_SCALE", "0", 1);
    tray_ = std::make_unique<CallerIdTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(tray_->m_answerMenu && tray_->m_pBalloonList);
    SetPhone();
  }
  void TearDown() override {
    // The tray was created with module_ from the base fixture, so it has to be gone before the
    // base takes its own state down.
    tray_.reset();
    TrayWindowTest::TearDown();
  }
  void SetPhone() {
    tray_->m_phone.clear();
    EphoneDn dn;
    dn.setNumber("100");
    dn.setType(2);
    EphoneButton button;
    button.setID(0);
    button.setDn(dn);
    tray_->m_phone.setButton(button);
    tray_->m_phone.setTotalButtons(1);
  }
  void Check(uint32_t box, bool checked) {
    // qobject_cast gives null for a missing control as well as for one that is no button. The
    // assertion then leaves Check, not the calling test.
    auto* button = qobject_cast<QAbstractButton*>(tray_->m_optionPage.Control(box));
    ASSERT_NE(button, nullptr) << box;
    button->setChecked(checked);
  }
  CBalloonHelp* Balloon(int callId) {
    int index = 0;
    return tray_->m_pBalloonList->FindByCallID(callId, index);
  }
  static std::string Header(CBalloonHelp* balloon, int line) { return balloon->HeaderText(line).toStdString(); }
  std::vector<std::string> AnswerItems() {
    std::vector<std::string> items;
    for (const MenuItem& item : tray_->m_answerMenu->items())
      items.push_back(std::to_string(item.command) + " " + platform::Utf8FromUtf16(item.text));
    return items;
  }

  testing_support::TempRoot root_;
  RecordingTrayShell shell_;
  std::unique_ptr<CallerIdTray> tray_;
};

using Step = std::function<void(CMyTrayDlg&)>;
Step Offer(std::function<void(CallInfoMessage&)> change = {}, int callId = 7) {
  return [change, callId](CMyTrayDlg& tray) {
    CallInfoMessage* msg = Notice(callId, 2);
    // The default is an empty std::function, and calling one throws std::bad_function_call. The
    // change is applied last, so what a case sets wins over the values from Notice.
    if (change) change(*msg);
    // The handler is called directly, with the pointer in the WPARAM as a window message would
    // carry it, so it has run when the step returns.
    tray.ProcessLineOffering(reinterpret_cast<WPARAM>(msg), 0);
  };
}
Step RingBack(std::function<void(CallInfoMessage&)> change = {}) {
  return [change](CMyTrayDlg& tray) {
    CallInfoMessage* msg = Notice(7, 32, 2);
    msg->called_number = "2000";
    msg->called_name = "Jones";
    if (change) change(*msg);
    tray.ProcessLineRingBack(reinterpret_cast<WPARAM>(msg), 0);
  };
}
Step Connected(int type, std::function<void(CallInfoMessage&)> change = {}) {
  return [type, change](CMyTrayDlg& tray) {
    CallInfoMessage* msg = Notice(7, 0x100, type);
    if (change) change(*msg);
    tray.requestNewInfo(msg);
  };
}

TEST_F(CallerId, EachCallGetsItsNameNumberBalloonAndAnswerItemFromItsNotices) {
  // The values are given by position, so a field put in the middle shifts the later ones in the
  // rows. Rows that expect nothing shown stop after answerItems and take the defaults for the
  // rest.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool incoming = true, outgoing = true;
    // The open balloon of call 7 (none when name is empty): title, name, number, company, state.
    std::string title, name, number, company;
    // The balloon's state can differ from the one in the notice: the ring-back of a transferred
    // call arrives with 32 and its balloon is expected to report 0x2000.
    int state = 0;
    std::vector<std::string> answerItems = {};
    unsigned answerBitmap = 0;
    bool hangupTransfer = false;
    // The call offered twice expects 1 here and keeps the first name, Smith, so the second offer
    // changes neither the count nor the balloon.
    int offeredShown = 0, ringBackShown = 0;
    bool transferSetup = false;
    // The display name the phone model's call keeps (none without a model call of id 7).
    std::string contactName = "";
  } cases[] = {
      {"an inbound call with blanks before the name", {Offer([](auto& m) { m.caller_name = "  Smith"; })}, true,
       true, Fitted("Smith"), Fitted("Smith"), "1234", Fitted(""), 2, {"33000 100  -  [From:  1234]"}, IDB_SELECTED,
       false, 1, 0, false, Fitted("Smith")},
      {"an inbound call without a caller name", {Offer([](auto& m) { m.caller_name = ""; })}, true, true,
       Fitted("Unknown"), Fitted("Unknown"), "1234", Fitted(""), 2, {"33000 100  -  [From:  1234]"}, IDB_SELECTED,
       false, 1, 0, false, Fitted("Unknown")},
      {"an offered call that goes out", {Offer([](auto& m) { m.call_type = 2; })}, true, true, "", "", "", "", 0, {}},
      {"an offered call on a shared line", {Offer([](auto& m) { m.shared = true; })}, true, true, "", "", "", "", 0, {}},
      {"an offered call with incoming calls not displayed", {Offer()}, false, true, "", "", "", "", 0, {}},
      {"an offered call without number to the conference channel",
       {Offer([](auto& m) {
         m.caller_number = m.called_number = "";
         m.caller_name = m.called_name = kMarker;
       })},
       true, true, Fitted("To Conference"), Fitted("To Conference"), " ", Fitted(" "), 2,
       {"33000 To Conference"}, IDB_SELECTED, false, 1, 0, false, Fitted("To Conference")},
      {"an offered call without number and only one marker",
       {Offer([](auto& m) {
         // The called number 100 stays, so the call is not taken for a conference, and the Answer
         // item keeps its usual form with nothing after From.
         m.caller_number = "";
         m.caller_name = kMarker;
       })},
       true, true, Fitted("No Caller ID"), Fitted("No Caller ID"), " ", Fitted(" "), 2, {"33000 100  -  [From:  ]"},
       IDB_SELECTED, false, 1, 0, false, Fitted("No Caller ID")},
      {"a call offered again with another name",
       {Offer([](auto& m) { m.caller_name = "Smith"; }), Offer([](auto& m) { m.caller_name = "Brown"; })}, true, true,
       Fitted("Smith"), Fitted("Smith"), "1234", Fitted(""), 2, {"33000 100  -  [From:  1234]"}, IDB_SELECTED, false,
       1, 0, false, Fitted("Smith")},
      {"a ring-back of a transferred call", {RingBack([](auto& m) { m.is_transfered = true; })}, true, true,
       Fitted("Jones"), Fitted("Jones"), "2000", Fitted(""), 0x2000, {}, 0, true, 0, 1, true, Fitted("Jones")},
      {"a ring-back to the conference channel by name", {RingBack([](auto& m) { m.called_name = kMarker; })}, true,
       true, Fitted("To Conference"), Fitted("To Conference"), " ", Fitted(" "), 32, {}, 0, false, 0, 1, false,
       Fitted("To Conference")},
      {"a ring-back without number", {RingBack([](auto& m) { m.called_number = ""; })}, true, true,
       Fitted("No Caller ID"), Fitted("No Caller ID"), " ", Fitted(" "), 32, {}, 0, false, 0, 1, false,
       Fitted("No Caller ID")},
      {"a ring-back with outgoing calls not displayed", {RingBack()}, true, false, "", "", "", "", 0, {}},
      {"a ring-back after the call's busy state was shown",
       {[](CMyTrayDlg& tray) { tray.m_busyShown[7] = 1; }, RingBack()}, true, true, "", "", "", "", 0, {}},
      {"a connected outbound call with outgoing calls not displayed", {Connected(2)}, true, false, "", "", "", "", 0,
       {}},
      {"a connected inbound call after its offer",
       {Offer([](auto& m) { m.caller_name = "Smith"; }), Connected(1, [](auto& m) { m.caller_name = "Smith Jr"; })},
       true, true, Fitted("Smith Jr"), Fitted("Smith Jr"), "1234", Fitted(""), 0x100, {"33000 100  -  [From:  1234]"},
       IDB_SELECTED, false, 1, 0, false, Fitted("Smith Jr")},
      {"a caller's directory answer after the offer",
       {Offer([](auto& m) { m.caller_name = "Smith"; }),
        [](CMyTrayDlg& tray) {
          for (uint32_t message : {WM_CORPORATE_DIR_QUERY_RESULT, WM_PERSONAL_DIR_QUERY_RESULT})
            platform::PostOwnedMessage(tray.GetSafeHwnd(), message, std::make_unique<DirQueryResultMessage>());
          PumpMessages(50);
          EXPECT_EQ(platform::PostedObjectsPending(tray.GetSafeHwnd()), 0u) << "the results are released";
        }},
       true, true, Fitted("Smith"), Fitted("Smith"), "1234", Fitted(""), 2, {"33000 100  -  [From:  1234]"},
       IDB_SELECTED, false, 1, 0, false, Fitted("Smith")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest has already run SetUp once, so each case first takes that tray down and builds
    // another. Without this, the maps and shown counts for call 7 would carry over into the next
    // case.
    TearDown();
    SetUp();
    Check(CTabPageOption::IDC_CHECK_INCOMING, c.incoming);
    Check(CTabPageOption::IDC_CHECK_OUTGOING, c.outgoing);
    // The look-up boxes change nothing: they are checked throughout.
    Check(CTabPageOption::IDC_CHECK_DIRECTORY, true);
    Check(CTabPageOption::IDC_CHECK_OUTLOOK, true);
    for (const Step& step : c.steps) step(*tray_);
    PumpMessages(50);

    CBalloonHelp* balloon = Balloon(7);
    // An empty name stands for no balloon; the size check also catches one raised under another
    // call id.
    if (c.name.empty()) {
      EXPECT_EQ(balloon, nullptr);
      EXPECT_EQ(tray_->m_pBalloonList->Size(), 0);
    } else {
      ASSERT_NE(balloon, nullptr);
      EXPECT_EQ(tray_->m_pBalloonList->Size(), 1);
      EXPECT_EQ(Header(balloon, 1), c.title);
      EXPECT_EQ(Header(balloon, 0), c.name);
      EXPECT_EQ(Header(balloon, 2), c.number);
      EXPECT_EQ(Header(balloon, 3), c.company);
      EXPECT_EQ(balloon->GetCallState(), c.state);
      // Close button, closed by a right-button release, top-most, deleted on close (the balloon adds its fading).
      EXPECT_EQ(balloon->GetOptions() & ~CallBalloonWindow::unDISABLE_FADE, 0x1604u);
      EXPECT_EQ(balloon->m_phoneId, "1001");
      EXPECT_EQ(balloon->VisibleButtons().Visible(Button::kTransfer), c.hangupTransfer);
      if (c.hangupTransfer) {
        EXPECT_TRUE(balloon->VisibleButtons().Visible(Button::kHangup));
      }
      EXPECT_EQ(balloon->m_pending.transfer, c.transferSetup);
    }
    EXPECT_EQ(AnswerItems(), c.answerItems);
    if (c.answerBitmap) {
      MenuItem* item = GetMenuItem(*tray_->m_answerMenu, ID_ANSWER_FIRST, false);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->bitmap, tray_->MenuBitmap(c.answerBitmap));
      // Asserted before the lookup, because operator[] would itself add the missing line. The
      // shown counts below ask count first for the same reason.
      ASSERT_EQ(tray_->m_answerMenuCalls.count(0), 1u);
      EXPECT_EQ(tray_->m_answerMenuCalls[0].call_id, 7);
    } else {
      EXPECT_EQ(tray_->m_answerMenuCalls.count(0), 0u);
    }
    EXPECT_EQ(tray_->m_offeredShown.count(7) ? tray_->m_offeredShown[7] : 0, c.offeredShown);
    EXPECT_EQ(tray_->m_ringBackShown.count(7) ? tray_->m_ringBackShown[7] : 0, c.ringBackShown);
    EXPECT_EQ(tray_->m_transferSetup, c.transferSetup);
    CCallInfo* call = tray_->m_phone.getButton(0)->getDn()->getCall(7);
    // An empty contactName skips the check of the model; otherwise the contact has to hold the
    // name in the same blank-filled form as the balloon.
    if (!c.contactName.empty()) {
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->getContactInfo()->m_displayName, c.contactName);
    }
  }
}

TEST_F(CallerId, EveryNoticeTheWindowKeepsIsItsCallsNewest) {
  // Outgoing calls are not displayed and the notices below are outbound, so the test follows the
  // kept notices with no balloon involved.
  Check(CTabPageOption::IDC_CHECK_INCOMING, true);
  Check(CTabPageOption::IDC_CHECK_OUTGOING, false);
  // Kept although not shown: an outbound offer, then the call's ring-back replaces it.
  Offer([](auto& m) { m.call_type = 2; })(*tray_);
  ASSERT_EQ(tray_->m_callMessages.count(7), 1u);
  RingBack()(*tray_);
  ASSERT_EQ(tray_->m_callMessages.count(7), 1u);
  // The map is keyed by call id and its count for call 7 stays 1, so state 32 and number 2000 are
  // what show that the ring-back took the offer's place.
  EXPECT_EQ(tray_->m_callMessages[7]->call_state, 32);
  EXPECT_EQ(tray_->m_callMessages[7]->called_number, "2000");
  // A connected call is kept with its lines' and calls' ids noted, and no balloon.
  Connected(2)(*tray_);
  EXPECT_EQ(tray_->m_callMessages[7]->call_state, 0x100);
  EXPECT_EQ(tray_->m_connectedCallId, 7);
  EXPECT_EQ(tray_->m_connectedLineId, 0);
  EXPECT_EQ(Balloon(7), nullptr);
  // A null notice changes nothing.
  tray_->ProcessLineOffering(0, 0);
  tray_->ProcessLineRingBack(0, 0);
  tray_->requestNewInfo(nullptr);
  tray_->searchCallIdentifierInformation(nullptr);
  EXPECT_EQ(tray_->m_callMessages.size(), 1u);
  // The exit lets go of every notice still kept.
  tray_->OnExit();
  EXPECT_TRUE(tray_->m_callMessages.empty());
}

TEST_F(CallerId, AFaultWhileOfferingRaisesTheUnknownBalloonWithoutContact) {
  Check(CTabPageOption::IDC_CHECK_INCOMING, true);
  // Id 30798 supplies the wide title, while the name line stays the built-in Unknown, so the two
  // header checks below expect different words.
  testing_support::TextLanguage language({{30798, u"Unbekannt"}});
  // The fault is thrown while the offer adds its Answer item and is caught inside the tray: the
  // step returns normally and the unknown balloon stands where Smith's would have been.
  tray_->failAnswerBitmap = true;
  {
    // The block limits the replacement to the offer; language is declared outside it and so
    // outlives inPlace, which was given its address.
    testing_support::LanguageInPlace inPlace(tray_->m_pLanguage, &language);
    Offer([](auto& m) {
      m.caller_name = "Smith";
      m.is_transfered = true;
    })(*tray_);
  }
  CBalloonHelp* balloon = Balloon(7);
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(Header(balloon, 1), Fitted("Unbekannt"));
  // Filled with blanks too, but to fewer than 39 characters, so Fitted would not match here.
  EXPECT_EQ(Header(balloon, 0), "Unknown         ");
  EXPECT_EQ(Header(balloon, 2), " ");
  EXPECT_EQ(Header(balloon, 3), Fitted(""));
  EXPECT_EQ(balloon->GetCallState(), 2);
  // The transfer flag of the notice still counts after the fault: the substitute balloon shows
  // Transfer as well.
  EXPECT_TRUE(balloon->VisibleButtons().Visible(Button::kTransfer));
  EXPECT_EQ(tray_->m_offeredShown[7], 1);
  // Nothing was attached to the call.
  EXPECT_TRUE(tray_->m_phone.getButton(0)->getDn()->getCall(7)->getContactInfo()->m_displayName.empty());
}

}  // namespace
