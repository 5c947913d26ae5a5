// Scripted call scenarios for the tray window on a real X display: the hub started as a real service, the shared
// scripted call controller giving the phone "1001" one call-handling line (button 0, line 0, label "Line 1") and
// publishing a row's notices to the phone, the window's data listener posting them to the call-state handlers and
// the call balloons raised for real. A row is one sequence of notices with what the model, the Lines, Answer and
// Resume submenus, the open balloons and the call controller's requests show afterwards.
//
// Each table is run by the parameterised test CallScenarios: a table of its own is added with
//   INSTANTIATE_TEST_SUITE_P(Name, CallScenarios, ::testing::ValuesIn(kRows), call_scenarios::RowName);
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/log_capture.h"
#include "testing/text_language.h"
#include "client/tests/tray_window_test.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"
#include "testing/x/XApplication.h"

namespace call_scenarios {

namespace cc = callcontroller_testing;
using call_balloon::Button;

constexpr char kPhone[] = "1001";
// The call every row's notices describe unless a row names another, on the phone's only line.
constexpr int kCallId = 7;
constexpr int kLineId = 0;
constexpr int kButtonId = 0;
constexpr char kLabel[] = "Line 1";

// One notice the scripted controller publishes to the phone.
struct Notice {
  std::string kind;  // "CallInfo", "CallState" or "ButtonInfo"
  cc::Call call{};
  cc::Pairs button{};  // a button notice's keys that differ from the controller's own values
};

// A call of the row's phone on its line, in state, with the numbers an outbound call to 2000 has.
inline cc::Call Outbound(int state) {
  return {.phone = kPhone, .callId = kCallId, .state = state, .lineId = kLineId, .addressId = kButtonId,
          .type = "Outbound", .callerNumber = "1001", .callerName = "Me", .calledNumber = "2000",
          .calledName = "Jones"};
}
inline cc::Call Inbound(int state) {
  return {.phone = kPhone, .callId = kCallId, .state = state, .lineId = kLineId, .addressId = kButtonId,
          .type = "Inbound", .callerNumber = "3000", .callerName = "Brown", .calledNumber = "1001",
          .calledName = "Me"};
}
inline Notice CallInfo(cc::Call call) { return {"CallInfo", std::move(call), {}}; }
inline Notice CallState(cc::Call call) { return {"CallState", std::move(call), {}}; }
inline Notice ButtonInfo(cc::Pairs changes) { return {"ButtonInfo", {}, std::move(changes)}; }

// An item of the Answer or Resume submenu.
struct Item {
  unsigned command;
  std::string text;
  unsigned bitmap;
  bool operator==(const Item&) const = default;
};

// The open balloon of the row's call: its header lines as given (an empty text is not looked at) and the call
// buttons it must show and must not show.
struct Balloon {
  std::string firstLine{};
  std::string title{};
  std::string line2{};
  std::vector<Button> shown{};
  std::vector<Button> hidden{};
};

// A call request the controller got after the notices: its kind and call id.
struct Request {
  std::string kind;
  std::string callId;
  bool operator==(const Request&) const = default;
};

struct Scenario {
  const char* name;
  std::vector<Notice> notices;
  // The window before the notices (flags a menu command sets, the option page's check boxes) and what the user
  // does after them; either may be empty.
  std::function<void(CMyTrayDlg&)> before{};
  std::function<void(CMyTrayDlg&)> after{};
  // The only texts the window's language manager knows during the row; the window's own manager when empty.
  std::map<UINT, std::u16string> texts{};
  // The state of the call in the phone model, 0 for none.
  int modelState = 0;
  // The text and bitmap of the line's Lines item; empty and 0 are not looked at.
  std::string linesText{};
  unsigned linesBitmap = 0;
  std::vector<Item> answerItems{};
  std::vector<Item> resumeItems{};
  // The call's open balloon, none when unset, and how many balloons the window keeps open.
  std::optional<Balloon> balloon{};
  int openBalloons = 0;
  // The call requests the controller got after the notices (LineAnswer, LineUnhold, LineHold, LineHangup).
  std::vector<Request> requests{};
  // The DisplayName of each CallInfoLookup the window sent, in order: the MESSAGE the controller got and the
  // notice a subscriber of "CallInfo.Lookup" got; not looked at when empty.
  std::vector<std::string> lookups{};
  // What else the row looks at in the window.
  std::function<void(CMyTrayDlg&, const std::string& log)> more{};
};

// A row prints as its name.
inline void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }

inline std::string RowName(const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; }

// The times text occurs in log.
inline size_t Occurrences(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

inline std::string Padded(const std::string& text, size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The option page's check box as the user leaves it.
inline void SetCheckBox(CMyTrayDlg& tray, uint32_t id, bool checked) {
  auto* box = qobject_cast<QAbstractButton*>(tray.m_optionPage.Control(id));
  ASSERT_NE(box, nullptr) << "no check box " << id;
  box->setChecked(checked);
}

class CallScenarios : public TrayWindowTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  static x_testing::XApplication& Session() { return x_testing::XApplication::Get(true); }

  void SetUp() override {
    ASSERT_TRUE(Session().app()) << Session().error();
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
    TrayWindowTest::SetUp();
    setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
    controller_.AddButton(cc::Button(0, 1, kPhone)
                              .Set("AddressID", std::to_string(kButtonId))
                              .Set("LineID", std::to_string(kLineId))
                              .Set("ButtonFunction", "0")
                              .Set("ButtonLabel", kLabel));
    tray_ = std::make_unique<CMyTrayDlg>();
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(platform::ui::testing::PumpUntil(
        [&] { return Reached("ProcessOnSipConnected") > 0 && tray_->m_pendingResponses.empty(); }, 20000));
    ASSERT_TRUE(controller_.LogIn(hub_.Port()));
    tray_->m_phoneName = kPhone;
    tray_->m_phonePassword = "phonepw";
    tray_->SendMessage(WM_CALLCONTROLLER_CONNECTED);
    ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return tray_->m_lineReady.load(); }, 30000)) << log_->Text();
    ASSERT_NE(tray_->m_pLinesMenu, nullptr);
  }
  void TearDown() override {
    tray_.reset();
    TrayWindowTest::TearDown();
  }

  size_t Reached(const std::string& name) const {
    const auto& all = tray_->HandlersReached();
    return static_cast<size_t>(std::count(all.begin(), all.end(), name));
  }
  // The notices the window's handlers took so far.
  size_t NoticesHandled() const {
    size_t count = 0;
    for (const std::string& name : tray_->HandlersReached()) {
      if (name.rfind("ProcessLine", 0) == 0 || name == "ProcessButtonInfoNotification") ++count;
    }
    return count;
  }

  void Publish(const Notice& notice) {
    const size_t before = NoticesHandled();
    const std::string text = notice.kind == "ButtonInfo" ? cc::ButtonInfoText(kPhone, kButtonId, notice.button)
                                                         : cc::CallText(notice.kind, notice.call);
    controller_.PublishToPhone(kPhone, text);
    ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return NoticesHandled() > before; }, 10000))
        << notice.kind << " of state " << notice.call.state << " never handled\n"
        << log_->Text();
  }

  std::vector<Item> Items(platform::ui::Menu* menu) {
    std::vector<Item> items;
    if (!menu) return items;
    for (const platform::ui::MenuItem& item : menu->items()) {
      if (item.popup || item.command == 0) continue;
      unsigned bitmap = 0;
      for (unsigned id : {IDB_NO_NUMBER, IDB_SELECTED}) {
        if (item.bitmap && item.bitmap == tray_->MenuBitmap(id)) bitmap = id;
      }
      items.push_back({item.command, platform::Utf8FromUtf16(item.text), bitmap});
    }
    return items;
  }

  std::vector<Request> CallRequests() {
    std::vector<Request> requests;
    for (const cc::Request& request : controller_.Requests()) {
      if (request.kind == "LineAnswer" || request.kind == "LineUnhold" || request.kind == "LineHold" ||
          request.kind == "LineHangup")
        requests.push_back({request.kind, cc::Value(request.Text(), "call_id")});
    }
    return requests;
  }

  // The browser toolbar's party, subscribed to the window's CallInfo.Lookup publications.
  void SubscribeToLookups() {
    toolbar_ = std::make_unique<hub_testing::HubParty>("zvXKUIEToolbar");
    ASSERT_TRUE(toolbar_->LogInAuthorized(hub_.Port()));
    const int cseq = toolbar_->Subscribe("zvPopup_FreeToolbar", "CallInfo.Lookup").cseq;
    ASSERT_TRUE(platform::ui::testing::PumpUntil([&] {
      return toolbar_->Count([&](const hub_testing::Frame& f) {
               return f.kind == hub_testing::FrameKind::kResponse && f.cseq == cseq;
             }) > 0;
    }));
  }
  // The DisplayName of each CallInfoLookup the controller got, and of each one the subscriber got.
  std::vector<std::string> LookupsSent() {
    std::vector<std::string> names;
    for (const cc::Request& request : controller_.Requests("CallInfoLookup"))
      names.push_back(cc::Value(request.Text(), "DisplayName"));
    return names;
  }
  std::vector<std::string> LookupsPublished() {
    std::vector<std::string> names;
    for (const hub_testing::Frame& f : toolbar_->Frames([](const hub_testing::Frame& f) {
           return f.kind == hub_testing::FrameKind::kNotify && f.event == "CallInfo.Lookup";
         }))
      names.push_back(cc::Value(f.Text(), "DisplayName"));
    return names;
  }

  void Run(const Scenario& row) {
    if (!row.lookups.empty()) SubscribeToLookups();
    if (HasFatalFailure()) return;
    testing_support::TextLanguage language(row.texts);
    testing_support::LanguageInPlace inPlace(tray_->m_pLanguage, row.texts.empty() ? tray_->m_pLanguage : &language);
    Play(row);
  }

  // The row's notices and what it does, then what it looks at.
  void Play(const Scenario& row) {
    if (row.before) row.before(*tray_);
    for (const Notice& notice : row.notices) {
      Publish(notice);
      if (HasFatalFailure()) return;
    }
    if (row.after) row.after(*tray_);
    if (!row.requests.empty()) {
      ASSERT_TRUE(controller_.WaitRequests(row.requests.back().kind, 1)) << log_->Text();
      // The others were sent before the last one.
      platform::ui::testing::PumpUntil([&] { return CallRequests().size() >= row.requests.size(); }, 5000);
    }

    EphoneButton* button = tray_->m_phone.getButton(kButtonId);
    ASSERT_NE(button, nullptr);
    CCallInfo* call = button->getDn()->getCall(kCallId);
    EXPECT_EQ(call ? call->getCallState() : 0, row.modelState);

    platform::ui::Menu& lines = *tray_->m_pLinesMenu;
    if (!row.linesText.empty()) {
      EXPECT_EQ(platform::Utf8FromUtf16(platform::ui::GetMenuItemText(lines, button->getMenuCommandID(), false)),
                row.linesText);
    }
    if (row.linesBitmap) {
      const platform::ui::MenuItem* item = platform::ui::GetMenuItem(lines, button->getMenuCommandID(), false);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->bitmap, tray_->MenuBitmap(row.linesBitmap)) << "wanted bitmap " << row.linesBitmap;
    }
    EXPECT_EQ(Items(tray_->m_answerMenu), row.answerItems);
    EXPECT_EQ(Items(tray_->m_resumeMenu), row.resumeItems);

    int index = 0;
    CBalloonHelp* balloon = tray_->m_pBalloonList->FindByCallID(kCallId, index);
    EXPECT_EQ(balloon != nullptr, row.balloon.has_value());
    if (balloon && row.balloon) {
      const Balloon& wanted = *row.balloon;
      EXPECT_TRUE(balloon->GetWidget() && balloon->GetWidget()->isVisible());
      const std::pair<int, const std::string*> lines[] = {{0, &wanted.firstLine}, {1, &wanted.title},
                                                          {2, &wanted.line2}};
      for (const auto& [line, text] : lines) {
        if (!text->empty()) {
          EXPECT_EQ(balloon->HeaderText(line).toStdString(), *text) << "header line " << line;
        }
      }
      for (Button shown : wanted.shown) {
        EXPECT_TRUE(balloon->VisibleButtons().Visible(shown)) << "button " << static_cast<int>(shown);
      }
      for (Button hidden : wanted.hidden) {
        EXPECT_FALSE(balloon->VisibleButtons().Visible(hidden)) << "button " << static_cast<int>(hidden);
      }
    }
    EXPECT_EQ(tray_->m_pBalloonList->Size(), row.openBalloons);
    EXPECT_EQ(CallRequests(), row.requests);
    if (!row.lookups.empty()) {
      platform::ui::testing::PumpUntil([&] {
        return LookupsSent().size() >= row.lookups.size() && LookupsPublished().size() >= row.lookups.size();
      }, 10000);
      EXPECT_EQ(LookupsSent(), row.lookups);
      EXPECT_EQ(LookupsPublished(), row.lookups);
    }
    if (row.more) row.more(*tray_, log_->Text());
  }

  hub_testing::HubService hub_;
  std::unique_ptr<LogCapture> log_;
  cc::ScriptedController controller_;
  std::unique_ptr<hub_testing::HubParty> toolbar_;
  std::unique_ptr<CMyTrayDlg> tray_;
};

}  // namespace call_scenarios
