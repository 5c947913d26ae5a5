// The tray window's account, own contact and group list against the hub started as a real service and the
// scripted call controller in its directory mode, so that the window's exact statements meet the call controller's
// own directory layer on database files; and its publications to the add-ins and their requests, seen by a party
// logged in as the browser toolbar.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/messaging/EventMessages.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/log_capture.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/database/peer_databases.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

namespace cc = callcontroller_testing;
namespace fs = std::filesystem;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;
using Page = CTabPageContact;

constexpr char kTray[] = "zvPopup_FreeToolbar";
constexpr char kToolbar[] = "zvXKUIEToolbar";

// A payload as sent: its text and the NUL behind it.
std::string Bytes(const char* text) { return std::string(text) + '\0'; }

std::string ConfigText(const char* (IXKUUtils::*get)()) {
  IXKUUtils* config = CreateUtilsObject();
  const char* value = (config->*get)();
  std::string text = value ? value : "";
  DestroyUtilsObject(config);
  return text;
}

// The window, its publication of the log-in status reachable.
class AccountTray : public CMyTrayDlg {
 public:
  explicit AccountTray(TrayShell& shell) : CMyTrayDlg(HWND{}, shell) {}
  ~AccountTray() override { StopHubClient(); }
  using CMyTrayDlg::PublishLoginStatus;
};

// The window logged in at the hub; the directory agent, answering from two database files, comes when the test
// has set the account.
class AccountSession : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
    SetMessageBoxAnswerer([this](const MessageBoxCall& call) {
      boxes.push_back(call);
      return kIdOk;
    });
    corporate_ = hub_.Root() / "corporate.db";
    personal_ = hub_.Root() / "personal.db";
    testing_support::MakeDirectoryDatabase(corporate_);
    testing_support::MakeDirectoryDatabase(personal_);
    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
    module_ = xku::ResourcePack::Open(platform::MainModulePath().string());
    ASSERT_TRUE(module_);
    tray_ = std::make_unique<AccountTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    // Logged in, the database agent's availability subscribed and its first report (not there yet) handled.
    ASSERT_TRUE(PumpUntil([&] { return Count("ProcessOnSipConnected") > 0 && tray_->m_pendingResponses.empty() &&
                                       Count("ProcessDatabaseServerDisconnected") > 0; },
                          15000));
  }
  void TearDown() override {
    tray_.reset();
    SetMessageBoxAnswerer(nullptr);
    unsetenv("ZV_GUI_SLEEP_SCALE");
  }
  // The log once the window and its client are gone: nothing writes to it any more.
  std::string FinalLog() {
    tray_.reset();
    return log_->Text();
  }
  // The agents log in; the database agent's report makes the window ask for the account of user and password.
  void AgentsUp(const std::string& user, const std::string& password) {
    tray_->m_userName = user;
    tray_->m_password = password;
    ASSERT_TRUE(controller_.UseDirectories(corporate_.string(), personal_.string()));
    ASSERT_TRUE(controller_.LogIn(hub_.Port()));
  }
  // Until the account and the contact results are in (and the group list that the contact asks for).
  bool AccountIn() {
    return PumpUntil([&] { return Count("ProcessGetContactQueryResult") > 0 && Count("ProcessUserInfoQueryResult") > 0; },
                     15000);
  }
  size_t Count(const std::string& handler) const {
    const auto& reached = tray_->HandlersReached();
    return static_cast<size_t>(std::count(reached.begin(), reached.end(), handler));
  }
  std::vector<std::string> Queries() {
    std::vector<std::string> queries;
    for (const cc::Request& r : controller_.Requests("DirQuery")) queries.push_back(cc::Value(r.Text(), "Query"));
    return queries;
  }
  // The browser toolbar's party, subscribed to the window's events.
  std::unique_ptr<hub_testing::HubParty> Toolbar(const std::vector<std::string>& events) {
    auto toolbar = std::make_unique<hub_testing::HubParty>(kToolbar);
    EXPECT_TRUE(toolbar->LogInAuthorized(hub_.Port()));
    for (const std::string& event : events) {
      int cseq = toolbar->Subscribe(kTray, event).cseq;
      EXPECT_TRUE(PumpUntil([&] { return toolbar->Count([&](const hub_testing::Frame& f) {
                                   return f.kind == hub_testing::FrameKind::kResponse && f.cseq == cseq;
                                 }) > 0; }))
          << event;
    }
    return toolbar;
  }
  static std::vector<std::string> Notices(hub_testing::HubParty& party, const std::string& event) {
    std::vector<std::string> bytes;
    for (const hub_testing::Frame& f : party.Frames([&](const hub_testing::Frame& f) {
           return f.kind == hub_testing::FrameKind::kNotify && f.event == event;
         }))
      bytes.push_back(f.bytes);
    return bytes;
  }

  std::vector<MessageBoxCall> boxes;
  hub_testing::HubService hub_;
  fs::path corporate_, personal_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<xku::ResourcePack> module_;
  RecordingTrayShell shell_;
  std::unique_ptr<AccountTray> tray_;
  cc::ScriptedController controller_;
};

TEST_F(AccountSession, AQuotedNameAndPasswordReachBothStatementsDoubledAndFindTheAccountUpToTheLineQuery) {
  AgentsUp("o'hara", "p'w");
  ASSERT_TRUE(AccountIn());
  const std::vector<std::string> queries = Queries();
  ASSERT_GE(queries.size(), 2u);
  EXPECT_NE(queries[0].find("[Users].[LoginName]='o''hara' AND [Users].[Password]='p''w'"), std::string::npos)
      << queries[0];
  EXPECT_NE(queries[1].find("WHERE [LoginName]='o''hara'"), std::string::npos) << queries[1];
  EXPECT_TRUE(boxes.empty());

  EXPECT_TRUE(tray_->m_accountLoaded);
  EXPECT_EQ(tray_->m_phoneName, "SEP0002");
  EXPECT_EQ(tray_->m_phonePassword, "ph2");
  EXPECT_EQ(tray_->m_userType, 1);
  EXPECT_EQ(tray_->m_contactPKID, "13");
  EXPECT_EQ(tray_->m_contactPage.FieldText(Page::IDC_EDIT_CONTACT_NAME), "Kim O'Hara");
  EXPECT_EQ(ConfigText(&IXKUUtils::GetLoginText3), "SEP0002");
  EXPECT_EQ(ConfigText(&IXKUUtils::GetContactName), "Kim O'Hara");
  EXPECT_FALSE(tray_->m_serverPage.IsControlEnabled(CTabPageServer::IDC_EDIT_LOGINNAME));
  // Local mode and a user who may not change it: the department is a disabled edit.
  EXPECT_TRUE(tray_->m_contactPage.IsControlShown(Page::IDC_EDIT_CONTACT_DEPARTMENT));
  EXPECT_FALSE(tray_->m_contactPage.IsControlShown(Page::IDC_COMBO_CONTACT_GROUP));
  EXPECT_FALSE(tray_->m_contactPage.IsControlEnabled(Page::IDC_EDIT_CONTACT_DEPARTMENT));

  // The call controller's availability follows, then its phone's call events with the account's phone, and the
  // subscription's answer sends the line query.
  ASSERT_TRUE(PumpUntil([&] { return !controller_.Subscriptions().empty(); }, 15000));
  EXPECT_EQ(controller_.Subscriptions()[0].event, "Call.Phone.SEP0002");
  EXPECT_EQ(controller_.Subscriptions()[0].user, "SEP0002");
  EXPECT_EQ(controller_.Subscriptions()[0].password, "ph2");
  ASSERT_TRUE(PumpUntil([&] { return !controller_.Requests("LineQuery").empty(); }, 15000));
  EXPECT_EQ(controller_.Requests("LineQuery")[0].Text(), "ViewClass=LineQuery\r\nId=XkuLineQuery\r\nphone_id=SEP0002\r\n");
  const std::string text = FinalLog();
  EXPECT_NE(text.find("Subscription for event \"Availability.zvCallController\" from zvLocalAvailabilityTracker is "
                      "authorized"),
            std::string::npos);
  EXPECT_EQ(text.find("p''w"), std::string::npos) << "the account statement is not logged";
  EXPECT_NE(text.find("SIP Message to get Corporate Contact Information"), std::string::npos);
}

TEST_F(AccountSession, AWrongPasswordShowsTheNotFoundBoxOnceAndPublishesOut) {
  auto toolbar = Toolbar({"CallInfo.FreeToolbar"});
  // Subscribed while logged in to the hub: the current state.
  ASSERT_TRUE(PumpUntil([&] { return Notices(*toolbar, "CallInfo.FreeToolbar").size() == 1; }));
  AgentsUp("jdoe", "not-the-secret");
  ASSERT_TRUE(PumpUntil([&] { return Count("ProcessUserInfoQueryResult") > 0; }, 15000));
  ASSERT_TRUE(PumpUntil([&] { return Notices(*toolbar, "CallInfo.FreeToolbar").size() == 2; }));
  EXPECT_EQ(Notices(*toolbar, "CallInfo.FreeToolbar"),
            (std::vector<std::string>{Bytes("ViewClass=LoginStatus\r\nStatus=In\r\n"),
                                      Bytes("ViewClass=LoginStatus\r\nStatus=Out\r\n")}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            u"Can't find your personal setting information.\nPlease check your Login Name & Password\nor contact "
            u"your Administrator for further support");
  EXPECT_EQ(boxes[0].caption, u"Parleon Ofice");
  EXPECT_FALSE(tray_->m_accountLoaded);
  EXPECT_FALSE(tray_->m_loggedIn);
  EXPECT_TRUE(tray_->m_serverPage.IsControlShown(CTabPageServer::IDC_BUTTON_LOGIN));
  EXPECT_FALSE(tray_->m_serverPage.IsControlShown(CTabPageServer::IDC_BUTTON_LOGOUT));

  // A contact update before any account is refused with its box; nothing reaches the directory.
  tray_->SendMessage(WM_UPDATE_DB_REQUEST);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, u"Please login fisrt before updating contact infomation");
  EXPECT_EQ(boxes[1].caption, u"Parleon Ofice");
  PumpMessages(300);
  for (const std::string& query : Queries()) EXPECT_EQ(query.find("UPDATE"), std::string::npos) << query;
}

TEST_F(AccountSession, AContactWithoutARecordEmptiesAndDisablesThePageButKeepsVoicemailAndPasswords) {
  testing_support::ExecSql(corporate_, "DELETE FROM Directory WHERE ID=12");
  IXKUUtils* config = CreateUtilsObject();
  config->SetContactName("Old Name");
  config->SetContactMobilePhone("5559999");
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);
  struct Field {
    uint32_t id;
    const char* before;
    const char* after;
  } const fields[] = {
      {Page::IDC_EDIT_CONTACT_NAME, "Old Name", ""},        {Page::IDC_EDIT_CONTACT_COMPANY, "Old Co", ""},
      {Page::IDC_EDIT_CONTACT_DEPARTMENT, "Old Dept", ""},  {Page::IDC_EDIT_CONTACT_BUSINESSPHONE, "2001", ""},
      {Page::IDC_EDIT_CONTACT_BUSINESSPHONE2, "2011", ""},  {Page::IDC_EDIT_CONTACT_HOMEPHONE, "5551001", ""},
      {Page::IDC_EDIT_CONTACT_MOBILEPHONE, "5559999", ""},  {Page::IDC_EDIT_CONTACT_EMAIL, "old@example", ""},
      {Page::IDC_EDIT_CONTACT_SMS, "old@sms", ""},          {Page::IDC_EDIT_CONTACT_IM, "old@im", ""},
      {Page::IDC_EDIT_CONTACT_VOICEMAIL, "3001", "3001"},   {Page::IDC_EDIT_CONTACT_TELPWD, "1234", "1234"},
      {Page::IDC_EDIT_CONTACT_DISAPWD, "9876", "9876"},
  };
  for (const Field& f : fields) tray_->m_contactPage.ShowText(f.id, f.before);
  tray_->m_contactPage.AddGroup("Old group");
  AgentsUp("jdoe", "secret");
  ASSERT_TRUE(AccountIn());
  EXPECT_TRUE(tray_->m_accountLoaded);
  EXPECT_EQ(tray_->m_phoneName, "SEP0001");
  for (const Field& f : fields) EXPECT_EQ(tray_->m_contactPage.FieldText(f.id), f.after) << f.id;
  EXPECT_EQ(ComboGetCount(tray_->m_contactPage.Control(Page::IDC_COMBO_CONTACT_GROUP)), 0);
  for (uint32_t id : {Page::IDC_EDIT_CONTACT_NAME, Page::IDC_EDIT_CONTACT_VOICEMAIL, Page::IDC_BUTTON_CONTACT_UPDATE})
    EXPECT_FALSE(tray_->m_contactPage.IsControlEnabled(id)) << id;
  EXPECT_EQ(ConfigText(&IXKUUtils::GetContactName), "");
  EXPECT_EQ(ConfigText(&IXKUUtils::GetContactMobilePhone), "");
  EXPECT_EQ(Count("ProcessGroupListQueryResult"), 0u) << "no record asks for no groups";
  EXPECT_NE(FinalLog().find("[CMyTrayDlg::ProcessGetContactQueryResult]: NO CONTACT INFORMATION"),
            std::string::npos);
}

// Five groups come in pages of two: the whole list stays, and the department's first match without case is chosen
// once the last page is in.
TEST_F(AccountSession, AGroupListOverThreePagesIsWholeAndSalesSelectsTheFirstMatchWithoutCase) {
  testing_support::ExecSql(corporate_, "UPDATE Directory SET Department='SALES' WHERE ID=12");
  testing_support::ExecSql(personal_,
                           "DELETE FROM Groups; INSERT INTO Groups (ID, GroupName) VALUES (1, 'sales'), (2, 'Admin'), "
                           "(3, 'Support'), (4, 'Sales'), (5, 'Marketing')");
  tray_->m_serverPage.m_nMode = CTabPageServer::kServerMode;
  AgentsUp("jdoe", "secret");
  ASSERT_TRUE(AccountIn());
  ASSERT_TRUE(PumpUntil([&] { return Count("ProcessGroupListQueryResult") == 3; }, 15000));
  QWidget* list = tray_->m_contactPage.Control(Page::IDC_COMBO_CONTACT_GROUP);
  std::vector<std::u16string> entries;
  for (int i = 0; i < ComboGetCount(list); ++i) entries.push_back(ComboGetText(list, i));
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"Admin", u"Marketing", u"sales", u"Sales", u"Support"}));
  EXPECT_EQ(tray_->m_contactPage.SelectedGroup(), "sales");
  EXPECT_EQ(ConfigText(&IXKUUtils::GetContactDepartment), "sales");
  // A supervisor in server mode edits the department in the group list.
  EXPECT_TRUE(tray_->m_contactPage.IsControlShown(Page::IDC_COMBO_CONTACT_GROUP));
  EXPECT_TRUE(tray_->m_contactPage.IsControlEnabled(Page::IDC_COMBO_CONTACT_GROUP));
  EXPECT_FALSE(tray_->m_contactPage.IsControlShown(Page::IDC_EDIT_CONTACT_DEPARTMENT));
}

TEST_F(AccountSession, TheContactUpdateAfterTheAccountChangesTheRowQuotedCompanyIncluded) {
  AgentsUp("jdoe", "secret");
  ASSERT_TRUE(AccountIn());
  tray_->m_contactPage.ShowText(Page::IDC_EDIT_CONTACT_COMPANY, "O'Brien & Sons");
  tray_->m_contactPage.ShowText(Page::IDC_EDIT_CONTACT_MOBILEPHONE, "5552999");
  tray_->SendMessage(WM_UPDATE_DB_REQUEST);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return testing_support::QueryRows(corporate_, "SELECT Company, Mobile, DisplayName FROM Directory WHERE ID=12") ==
               std::vector<std::vector<std::string>>{{"O'Brien & Sons", "5552999", "John Doe"}};
      },
      15000))
      << testing_support::QueryRows(corporate_, "SELECT Company FROM Directory WHERE ID=12")[0][0];
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AccountSession, ShowOptionsShowsTheWindowAtTheTabItNamesOrTheServerTab) {
  struct Case {
    int tab, shown;
  } const cases[] = {{2, 2}, {0, 0}, {1, 1}, {3, 0}, {7, 0}, {-1, 0}};
  for (const Case& c : cases) {
    tray_->ShowWindow(false);
    tray_->m_tabCtrl.ActivateSSLPage(2);
    auto message = std::make_unique<ShowOptionsMessage>();
    message->Tab = c.tab;
    ASSERT_TRUE(platform::PostOwnedMessage(tray_->GetSafeHwnd(), WM_CALLINFO_SHOWOPTIONS, std::move(message)));
    const size_t before = Count("ProcessShowOptions");
    ASSERT_TRUE(PumpUntil([&] { return Count("ProcessShowOptions") > before; }));
    EXPECT_TRUE(tray_->IsWindowVisible()) << c.tab;
    EXPECT_EQ(tray_->m_tabCtrl.GetSSLActivePage(), c.shown) << c.tab;
  }
  EXPECT_EQ(platform::PostedObjectsPending(tray_->GetSafeHwnd()), 0u);
}

// ---- publications -----------------------------------------------------------------------------------------------

// A call on button 0 of the model, its other party's contact from source.
void AddCall(Ephone& phone, int callId, int lineId, const char* source, const char* name, const char* company) {
  EphoneButton* button = phone.getButton(0);
  CCallInfo call;
  call.setCallID(callId);
  call.setLineID(lineId);
  call.setButtonID(0);
  call.setCallState(CALL_STATE_CONNECTED);
  call.setPhoneID("SEP0001");
  ContactInfo contact;
  contact.m_dataSource = source;
  contact.m_pkid = "12";
  contact.m_displayName = name;
  contact.m_company = company;
  contact.m_businessPhone = "2001";
  call.setContactInfo(contact);
  button->getDn()->addCall(&call);
  // A copied contact keeps its target's data source.
  button->getDn()->getCall(callId)->getContactInfo()->m_dataSource = source;
}

TEST_F(AccountSession, PublicationsReachTheToolbarByteForByteAndALateSubscriberGetsTheCurrentCalls) {
  AgentsUp("jdoe", "secret");
  ASSERT_TRUE(AccountIn());
  // The line query empties the phone model first: the calls are set up once it has gone out.
  ASSERT_TRUE(PumpUntil([&] { return !controller_.Requests("LineQuery").empty(); }, 15000));
  PumpMessages(300);
  EphoneButton button;
  button.setID(0);
  tray_->m_phone.setTotalButtons(1);
  tray_->m_phone.setButton(button);
  AddCall(tray_->m_phone, 41, 0, "Corporate", "  Ada Lovelace ", " Engines Ltd  ");
  AddCall(tray_->m_phone, 42, 1, "unknown", "Nobody", "");

  auto toolbar = Toolbar({"CallInfo.FreeToolbar", "CallInfo.Lookup", "Popup.Client.Sync"});
  const std::string lookup =
      std::string("ViewClass=CallInfoLookup\r\nphone_id=SEP0001\r\ncall_id=41\r\ncall_state=256\r\nline_id=0\r\n"
                  "address_id=0\r\nDataSource=Corporate\r\nPKID=12\r\nDisplayName=Ada Lovelace\r\nFirstName=\r\n"
                  "LastName=\r\nCompany=Engines Ltd\r\nDepartment=\r\nBusinessPhone=2001\r\nBusinessPhone2=\r\n"
                  "HomePhone=\r\nMobile=\r\nEmail=\r\nIMAddress=\r\nSMSAddress=\r\nAvailability=\r\nLocation=\r\n"
                  "Message=\r\n") +
      '\0';
  ASSERT_TRUE(PumpUntil([&] { return !Notices(*toolbar, "CallInfo.Lookup").empty(); }));
  ASSERT_TRUE(PumpUntil([&] { return !controller_.Requests("CallInfoLookup").empty(); }));
  tray_->SendMessage(WM_DIALPLAN_REFRESH);
  ASSERT_TRUE(PumpUntil([&] { return !Notices(*toolbar, "Popup.Client.Sync").empty(); }));
  PumpMessages(300);  // anything more would have come meanwhile
  EXPECT_EQ(Notices(*toolbar, "CallInfo.Lookup"), std::vector<std::string>{lookup}) << "the unknown source stays out";
  EXPECT_EQ(Notices(*toolbar, "CallInfo.FreeToolbar"),
            std::vector<std::string>{Bytes("ViewClass=LoginStatus\r\nStatus=In\r\n")});
  EXPECT_EQ(Notices(*toolbar, "Popup.Client.Sync"),
            std::vector<std::string>{Bytes("ViewClass=Sync.DialPlan\r\n")});
  ASSERT_EQ(controller_.Requests("CallInfoLookup").size(), 1u);
  EXPECT_EQ(controller_.Requests("CallInfoLookup")[0].bytes, lookup);
  EXPECT_EQ(controller_.Requests("CallInfoLookup")[0].from, kTray);

  // Stored, a published contact becomes the call's; a message without contact sends nothing.
  CallInfoMessage notice;
  notice.phone_id = "SEP0001";
  notice.call_id = 42;
  notice.ButtonID = 0;
  ContactInfo found;
  found.m_dataSource = "Personal";
  found.m_displayName = "Grace";
  tray_->PublishCallInfo(&notice, &found, true, nullptr);
  tray_->PublishCallInfo(&notice, nullptr, true, nullptr);
  EXPECT_EQ(tray_->m_phone.getButton(0)->getDn()->getCall(42)->getContactInfo()->m_displayName, "Grace");
  ASSERT_TRUE(PumpUntil([&] { return Notices(*toolbar, "CallInfo.Lookup").size() == 2; }));

  // Logged out of the hub, the log-in status goes nowhere.
  tray_->SIPoraDisconnect();
  ASSERT_TRUE(PumpUntil([&] { return !tray_->m_SIPoraClient->IsConnected(); }));
  tray_->PublishLoginStatus("Out");
  const std::string text = FinalLog();
  const size_t outAt = text.rfind("[CMyTrayDlg::SIPoraDisconnect]");
  EXPECT_EQ(text.find("[+] Notify Callinfo.Login Event", outAt), std::string::npos);
}

TEST_F(AccountSession, TheToolbarsLineDialDialsThroughTheDialPlanAndAnEmptyNumberIsLogged) {
  AgentsUp("jdoe", "secret");
  ASSERT_TRUE(AccountIn());
  hub_testing::HubParty toolbar(kToolbar);
  ASSERT_TRUE(toolbar.LogInAuthorized(hub_.Port()));
  toolbar.Message(kTray, "ViewClass=LineDial\r\nId=1\r\nNumber=\r\n");
  toolbar.Message(kTray, "ViewClass=LineDial\r\nId=2\r\nNumber=5551234\r\n");
  ASSERT_TRUE(PumpUntil([&] { return !controller_.Requests("LineDial").empty(); }, 15000));
  PumpMessages(300);
  ASSERT_EQ(controller_.Requests("LineDial").size(), 1u);
  EXPECT_EQ(controller_.Requests("LineDial")[0].Text(),
            "ViewClass=LineDial\r\nline_id=0\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=XKUCallInfo\r\nNumber=5551234"
            "\r\nCompany=Zorvane\r\n");
  EXPECT_EQ(Count("ProcessLineDialRequest"), 2u);
  EXPECT_EQ(platform::PostedObjectsPending(tray_->GetSafeHwnd()), 0u);
  EXPECT_NE(FinalLog().find("[CMyTrayDlg::ProcessLineDialRequest]: *** Cannot perform LineDial request since the "
                              "input number is empty"),
            std::string::npos);
}

// The status poll of the user's record: its id stands in the statement as a number, so an id of anything else
// sends nothing.
TEST_F(AccountSession, TheStatusPollSendsOnlyForARecordIdOfDigits) {
  AgentsUp("jdoe", "secret");
  ASSERT_TRUE(AccountIn());
  const std::string poll = "SELECT *, [Directory].[ID] AS [PKID] FROM [Directory] WHERE [ID]=";
  auto polls = [&] {
    std::vector<std::string> found;
    for (const std::string& query : Queries())
      if (query.rfind(poll, 0) == 0) found.push_back(query);
    return found;
  };
  struct Case {
    const char* pkid;
    bool sent;
  } const cases[] = {{"12", true}, {"12 OR 1=1", false}, {"", false}, {"1'2", false}};
  for (const Case& c : cases) {
    const size_t before = polls().size();
    const size_t answers = Count("ProcessGetContactQueryResult");
    const size_t marks = controller_.Requests("LineSelected").size();
    tray_->m_contactPKID = c.pkid;
    tray_->m_idleLimit = 1;
    tray_->m_idleMinutes = 1;
    tray_->SendMessage(kMsgTimer, MY_IDLE_TIMER);
    EXPECT_TRUE(tray_->m_statusQueryPending) << c.pkid;
    tray_->SendSelectedLineNotification(-1);  // a request behind it, to know when everything arrived
    ASSERT_TRUE(PumpUntil([&] { return controller_.Requests("LineSelected").size() > marks; }));
    // The poll and the mark go to different agents, which may see them in either order: a poll sent is waited for.
    if (c.sent) {
      EXPECT_TRUE(PumpUntil([&] { return polls().size() > before; }, 10000)) << c.pkid;
    }
    EXPECT_EQ(polls().size() - before, c.sent ? 1u : 0u) << c.pkid;
    if (c.sent) {
      EXPECT_EQ(polls().back(), poll + "12");
      ASSERT_TRUE(PumpUntil([&] { return Count("ProcessGetContactQueryResult") > answers; }));
      EXPECT_TRUE(tray_->m_statusReceived);
      EXPECT_TRUE(tray_->m_isIdle) << "the idle status follows the answer";
    }
    tray_->m_idleStatusPending = false;
    tray_->m_isIdle = false;
  }
}

}  // namespace
