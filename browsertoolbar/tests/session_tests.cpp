// The toolbar's hub session against zvLSS run as a service in the test's machine root, with the scripted call
// controller's agents and the scripted desktop client as real hub clients: the log-in and its status lines, the
// recovery thread, the start-up road through the tracker's notices and the directory queries, the speed dials,
// the renewed phone subscription, and no secret in any log.
#include <gtest/gtest.h>

#include <QString>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "browsertoolbar/DirectoryQueries.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/hub/HubFixture.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
using callcontroller_testing::RowSet;
using callcontroller_testing::ScriptedController;
using desktop_testing::ScriptedDesktopClient;
using hub_testing::Frame;
using hub_testing::FrameKind;
using Clock = std::chrono::steady_clock;

constexpr const char* kSipPassword = "Sip-Secret-1";
constexpr const char* kSubscriptionPassword = "Sub-Secret-2";
constexpr const char* kPhonePassword = "Phone-Secret-3";
constexpr const char* kPrefix = "Internet Explorer Toolbar: ";

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

void SetSubscriptionPassword(const std::string& word) {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\Parleon Office",
                           platform::KEY_ALL_ACCESS, key);
  key.WriteString("Subscription Password", word);
}

std::string Recovery(bool enable, int intervalMs) {
  return "<Options><autorecovery enable=\"" + std::string(enable ? "1" : "0") + "\" pollinginterval=\"" +
         std::to_string(intervalMs) + "\"/></Options>";
}

// A port of the loopback that takes connections and never says a word.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = hub_testing::Loopback(0);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The band of SitedBand on a hub of the test's own: the hub's machine root is the test's.
class ToolbarOnHub : public SitedBand {
 protected:
  void PrepareMachine() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    SetSubscriptionPassword(kSubscriptionPassword);
    WriteSettings(false,
                  "<sipaccount><siploginname>o'brien</siploginname><sippassword isEncrypted=\"0\">" +
                      std::string(kSipPassword) + "</sippassword></sipaccount>",
                  Recovery(AutoRecovery(), IntervalMs()));
    if (!StartsOnHub()) SetHubPort(1);
  }
  // Status lines are noted before each posted message is handled as well as between pumps, so a line that the
  // next message replaces within one pass of the loop is seen too.
  void SetUp() override {
    SitedBand::SetUp();
    toolbar().SetProcessingObserver([this](const char* method, Message* object) {
      NoteStatusLine();
      calls.push_back({method, object});
      if (throwFrom == method) throw std::runtime_error("thrown by the test");
    });
  }
  void NoteStatusLine() {
    std::string line = StatusLine();
    if (!line.empty() && (lines.empty() || lines.back() != line)) lines.push_back(line);
  }
  virtual bool StartsOnHub() const { return true; }
  virtual bool AutoRecovery() const { return true; }
  virtual int IntervalMs() const { return 1000; }

  // Runs the window thread until done, noting every status line the toolbar shows meanwhile.
  bool Pump(const std::function<bool()>& done, int timeoutMs = 15000) {
    return platform::ui::testing::PumpUntil([&] {
      NoteStatusLine();
      return done();
    }, timeoutMs);
  }
  std::string StatusLine() {
    platform::ui::MenuItem* item = toolbar().m_AboutMenu.FindCommand(ID_STATUS_CONNECTION);
    return item ? Utf8(item->text) : "";
  }
  bool Seen(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::string ClientName() { return toolbar().GetExtendedID("zvXKUIEToolbar"); }
  int Attempts() { return toolbar().m_pRecovery ? toolbar().m_pRecovery->Attempts() : 0; }
  size_t DeskSubscriptions(ScriptedDesktopClient& desk, const std::string& event) {
    size_t n = 0;
    for (const Frame& f : desk.Subscriptions()) n += f.event == event && f.from == ClientName();
    return n;
  }
  std::vector<callcontroller_testing::Request> Queries(ScriptedController& cc, const char* baseId) {
    std::vector<callcontroller_testing::Request> found;
    for (const auto& request : cc.Requests("DirQuery")) {
      if (callcontroller_testing::Value(request.Text(), "Id").rfind(baseId, 0) == 0) found.push_back(request);
    }
    return found;
  }
  // The directory of the user o'brien: the account (only for the quote doubled), the contact, and the phones.
  void ServeDirectory(ScriptedController& cc, std::vector<std::map<std::string, std::string>> phones = {}) {
    cc.AddRows({.id = toolbar_ids::kUserAccountQuery,
                .querySubstring = "LoginName = 'o''brien'",
                .rows = {{{"PKID", "7"}, {"OrgID", "1"}, {"LoginName", "o'brien"}, {"FK_UserTypeID", "2"},
                          {"DisplayName", "Owen O'Brien"}}},
                .baseId = true});
    cc.AddRows({.id = toolbar_ids::kUserContactQuery,
                .querySubstring = "",
                .rows = {{{"PKID", "12"}, {"DisplayName", "Owen O'Brien"}, {"Department", "Sales"},
                          {"Message", "In today"}}},
                .baseId = true});
    cc.AddRows({.id = toolbar_ids::kUserPhoneListQuery, .querySubstring = "", .rows = std::move(phones), .baseId = true});
  }
  // The road up to the phone reply: the toolbar logged in, the desktop client and both agents up.
  void RoadToPhones(ScriptedController& cc, ScriptedDesktopClient& desk, size_t phones) {
    ASSERT_TRUE(Pump([&] { return toolbar().m_bLocalSipServerUp; })) << StatusLine();
    ASSERT_TRUE(desk.LogIn(hub.Port()));
    ASSERT_TRUE(Pump([&] { return DeskSubscriptions(desk, "CallInfo.FreeToolbar") >= 1; }));
    ASSERT_TRUE(cc.LogIn(hub.Port()));
    ASSERT_TRUE(Pump([&] { return toolbar().m_Phones.size() == phones && !Queries(cc, toolbar_ids::kUserPhoneListQuery).empty(); }))
        << StatusLine();
  }

  hub_testing::HubService hub;
  std::vector<std::string> lines;
};

TEST_F(ToolbarOnHub, StartsUpThroughTheTrackersNoticesAndTheDirectoryAndLogsOffAndOnWithTheDesktopClient) {
  ScriptedController cc;
  ScriptedDesktopClient desk;
  ServeDirectory(cc);
  ASSERT_TRUE(Pump([&] { return toolbar().m_bLocalSipServerUp; })) << StatusLine();
  EXPECT_TRUE(Seen(std::string(kPrefix) + "Step 2/5: Waiting for local SIP server..."));

  // The hub keeps the subscriptions made when it took the log-in: a notice on one of their events arrives.
  hub_testing::HubParty sidebar("zvXKUIESidebar");
  ASSERT_TRUE(sidebar.LogInAuthorized(hub.Port()));
  calls.clear();
  ASSERT_TRUE(sidebar.Notify("LineSelectedRequest", "ViewClass=LineSelectedRequest\r\n").ok());
  ASSERT_TRUE(Pump([&] {
    const std::vector<std::string> methods = Methods();
    return std::count(methods.begin(), methods.end(), std::string("ProcessLineSelectRequest")) > 0;
  }));

  // The desktop client logs in: the toolbar subscribes to the servers' availability and its four events.
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  for (const char* event : {"Popup.Client.Sync", "Popup.Mapi.Advise", "CallInfo.Lookup", "CallInfo.FreeToolbar"}) {
    ASSERT_TRUE(Pump([&] { return DeskSubscriptions(desk, event) == 1; })) << event;
  }
  EXPECT_EQ(toolbar().m_TrackedNames, (std::vector<std::string>{"zvPopup_FreeToolbar", "zvCallController",
                                                                "zvDatabaseServer", "zvAutomationServer",
                                                                "zvPresenceServer"}));
  for (const Frame& f : desk.Subscriptions()) {
    if (f.from != ClientName()) continue;  // the tracker follows the desktop client too
    EXPECT_EQ(f.user, "nousername");
    EXPECT_EQ(f.password, kSubscriptionPassword);
  }

  // The agents log in: the tracker's notice starts the account query, with the quote of the name doubled.
  ASSERT_TRUE(cc.LogIn(hub.Port()));
  ASSERT_TRUE(Pump([&] { return !Queries(cc, toolbar_ids::kUserAccountQuery).empty(); }));
  const std::string account = Queries(cc, toolbar_ids::kUserAccountQuery)[0].Text();
  EXPECT_EQ(account, UserAccountQueryPayload(toolbar().GetExtendedID(toolbar_ids::kUserAccountQuery), "o'brien"));
  // The account's reply brings the contact query and the desktop client's events again, then the phone query;
  // a phone reply without rows gives the one default phone.
  ASSERT_TRUE(Pump([&] { return toolbar().m_Phones.size() == 1; })) << StatusLine();
  EXPECT_EQ(toolbar().m_Phones[0].phoneName, "MyPhoneName");
  EXPECT_EQ(Queries(cc, toolbar_ids::kUserContactQuery).size(), 1u);
  ASSERT_EQ(Queries(cc, toolbar_ids::kUserPhoneListQuery).size(), 1u);
  EXPECT_NE(Queries(cc, toolbar_ids::kUserPhoneListQuery)[0].Text().find("FK_UserID = 7"), std::string::npos);
  // The second subscription reaches the desktop client by another road than the queries the controller got.
  EXPECT_TRUE(Pump([&] { return DeskSubscriptions(desk, "Popup.Mapi.Advise") >= 2; }));
  EXPECT_EQ(DeskSubscriptions(desk, "Popup.Mapi.Advise"), 2u);
  EXPECT_EQ(toolbar().m_UserAccount.pkid, 7);
  EXPECT_EQ(toolbar().m_UserAccount.displayName, "Owen O'Brien");
  EXPECT_TRUE(Seen(std::string(kPrefix) + "Step 3/5: Querying user account...")) << testing::PrintToString(lines);
  EXPECT_TRUE(Seen(std::string(kPrefix) + "Step 4/5: Querying user's contact info and user's phone list..."));
  EXPECT_TRUE(toolbar().m_bDatabaseServerUp && toolbar().m_bCallControllerUp);
  ASSERT_TRUE(Pump([&] { return toolbar().m_UserAccount.contact.pkid == 12; }));
  EXPECT_EQ(toolbar().m_UserAccount.contact.department, "Sales");

  // The desktop client logs off: the toolbar drops its subscriptions but the client's availability, and shows
  // that it is logged off.
  const int attempts = Attempts();
  desk.LogOut();
  ASSERT_TRUE(Pump([&] { return StatusLine() == std::string(kPrefix) + "Logged Off"; })) << StatusLine();
  EXPECT_EQ(toolbar().m_nConnectionStep, 0);
  EXPECT_FALSE(toolbar().m_bDatabaseServerUp);
  // Logged on again, the tracker still tells the toolbar, which logs in anew and subscribes again.
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  ASSERT_TRUE(Pump([&] { return Attempts() == attempts + 1 && DeskSubscriptions(desk, "CallInfo.FreeToolbar") >= 3; }))
      << StatusLine();
  EXPECT_TRUE(Pump([&] { return toolbar().m_bLocalSipServerUp; }));
}

TEST_F(ToolbarOnHub, SpeedDialsInTwoPagesWithADuplicateFillTheMenuOnceAfterTheLastPage) {
  ScriptedController cc;
  ScriptedDesktopClient desk;
  ServeDirectory(cc);
  cc.AddRows({.id = toolbar_ids::kSpeedQuery,
              .querySubstring = "FK_UsersID = 7",
              .rows = {{{"PKID", "1"}, {"Name", "Office"}, {"Number", "2001"}},
                       {{"PKID", "2"}, {"Name", "Bank"}, {"Number", "5550100"}},
                       {{"PKID", "1"}, {"Name", "Office"}, {"Number", "2001"}}},
              .baseId = true});
  std::vector<size_t> itemsWhenAPageCame;
  toolbar().SetProcessingObserver([&](const char* method, Message*) {
    if (std::string(method) == "CMFToolbar::ProcessSpeedDialQuery") {
      itemsWhenAPageCame.push_back(toolbar().m_hSpeedDialMenu.items().front().popup->items().size());
    }
  });
  // The account's reply asks for the user's speed dials.
  RoadToPhones(cc, desk, 1);
  ASSERT_EQ(toolbar().m_UserAccount.pkid, 7);

  platform::ui::Menu& menu = *toolbar().m_hSpeedDialMenu.items().front().popup;
  ASSERT_TRUE(Pump([&] { return !menu.items().empty(); }));
  EXPECT_EQ(itemsWhenAPageCame, (std::vector<size_t>{0, 0}));  // nothing after page 1 of 2
  std::vector<std::string> texts;
  std::vector<uint32_t> commands;
  for (const auto& item : menu.items()) {
    texts.push_back(Utf8(item.text));
    commands.push_back(item.command);
    EXPECT_NE(item.bitmap, nullptr);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Office [2001]", "Bank [5550100]"}));
  EXPECT_EQ(commands, (std::vector<uint32_t>{1, 2}));
  ASSERT_EQ(Queries(cc, toolbar_ids::kSpeedQuery).size(), 1u);
  EXPECT_EQ(Queries(cc, toolbar_ids::kSpeedQuery)[0].Text(),
            SpeedDialQueryPayload(toolbar().GetExtendedID(toolbar_ids::kSpeedQuery), 7));
}

TEST_F(ToolbarOnHub, RenewsTheFirstPhonesEndedSubscriptionOnceAndLogsNoSecret) {
  ScriptedController cc;
  ScriptedDesktopClient desk;
  ServeDirectory(cc, {{{"PKID", "1"}, {"PhoneName", "SEP0001"}, {"PhonePassword", kPhonePassword}},
                      {{"PKID", "2"}, {"PhoneName", "SEP0002"}, {"PhonePassword", kPhonePassword}}});
  RoadToPhones(cc, desk, 2);
  EXPECT_EQ(toolbar().m_Phones[0].phoneName, "SEP0001");
  // The phone's subscription that the line query brings, before any renewal.
  auto renewals = [&] {
    size_t n = 0;
    for (const auto& s : cc.Subscriptions()) n += s.event.rfind("Call.Phone.", 0) == 0;
    return n;
  };
  ASSERT_TRUE(Pump([&] { return renewals() >= 1 && !cc.Requests("LineQuery").empty(); }));
  const size_t initial = renewals();

  struct Case {
    const char* name;
    std::string event, state;
  };
  const Case cases[] = {
      {"a later phone", "Call.Phone.SEP0002", "terminated"},
      {"not ended", "Call.Phone.SEP0001", "active"},
      {"inside a longer name", "Old.Call.Phone.SEP0001", "terminated"},
      {"the first phone's", "Call.Phone.SEP0001", "terminated"},
  };
  hub_testing::HubParty* agent = cc.Party(callcontroller_testing::kCallController);
  ASSERT_NE(agent, nullptr);
  int handled = 0;
  toolbar().SetProcessingObserver([&](const char* method, Message*) {
    handled += std::string(method) == "ProcessSubscriptionState";
  });
  for (const Case& c : cases) {
    const int before = handled;
    // The payload's own kind does not matter on this event.
    ASSERT_TRUE(agent->Notify("Subscription.State",
                              "ViewClass=CallInfo\r\nEvent=" + c.event + "\r\nSubscriptionState=" + c.state + "\r\n",
                              ClientName()).ok());
    ASSERT_TRUE(Pump([&] { return handled == before + 1; })) << c.name;
  }
  ASSERT_TRUE(Pump([&] { return renewals() >= initial + 1; }));
  Pump([] { return false; }, 300);
  ASSERT_EQ(renewals(), initial + 1);
  const callcontroller_testing::Subscription renewal = cc.Subscriptions()[initial];
  EXPECT_EQ(renewal.event, "Call.Phone.SEP0001");
  EXPECT_EQ(renewal.user, "SEP0001");
  // The phone's own word is not the toolbar's to hold; never the account's password in its place.
  EXPECT_EQ(renewal.password, kSubscriptionPassword);

  // Every log of the machine root, the toolbar's among them, after the phones' reply was logged.
  ASSERT_TRUE(LogHolds("MyDataListener::OnMessage"));
  band->ShowDW(false);
  size_t toolbarLogs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(hub.Root())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
    toolbarLogs += std::filesystem::equivalent(entry.path(), Configure::GetIEToolbarLogFile());
    const std::string text = testing_support::ReadFile(entry.path());
    for (const char* secret : {kSipPassword, kSubscriptionPassword, kPhonePassword}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path();
    }
  }
  EXPECT_EQ(toolbarLogs, 1u);
  EXPECT_NE(ToolbarLog().find("SiporaReconnect - uid:o'brien"), std::string::npos);
}

TEST_F(ToolbarOnHub, ThePhoneReplyAsksForTheFirstPhonesLinesAndSubscribesToItsCalls) {
  ScriptedController cc;
  ScriptedDesktopClient desk;
  ServeDirectory(cc, {{{"PKID", "1"}, {"PhoneName", "SEP0001"}, {"RouterIPAddr", "10.0.0.5"}},
                      {{"PKID", "2"}, {"PhoneName", "SEP0002"}, {"RouterIPAddr", "10.0.0.6"}}});
  RoadToPhones(cc, desk, 2);
  ASSERT_TRUE(Pump([&] { return !cc.Requests("LineQuery").empty(); })) << StatusLine();
  Pump([] { return false; }, 300);
  const std::vector<callcontroller_testing::Request> queries = cc.Requests("LineQuery");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].Text(), "ViewClass=LineQuery\r\nId=" + toolbar().GetExtendedID(toolbar_ids::kLineQuery) +
                                   "\r\nphone_id=SEP0001\r\nbrel_ip=10.0.0.5\r\n");
  std::vector<std::string> phoneEvents;
  for (const auto& s : cc.Subscriptions()) {
    if (s.event.rfind("Call.Phone.", 0) != 0) continue;
    phoneEvents.push_back(s.event);
    EXPECT_EQ(s.user, "SEP0001");
  }
  EXPECT_EQ(phoneEvents, std::vector<std::string>{"Call.Phone.SEP0001"}) << "only the first phone";
  EXPECT_EQ(toolbar().m_nConnectionStep, 6);
  EXPECT_TRUE(Seen(std::string(kPrefix) + "Step 5/5: Querying phone lines...")) << testing::PrintToString(lines);
}

// The toolbar started without a hub, and the hub of the test beside it.
class ToolbarLoggingIn : public ToolbarOnHub {
 protected:
  bool StartsOnHub() const override { return false; }
};

TEST_F(ToolbarLoggingIn, ShowsEachFailedLogInInTheStatusLineAndTriesAgain) {
  const std::string establishing = std::string(kPrefix) + "Step 1/5: Establishing connection";
  ASSERT_TRUE(Pump([&] { return StatusLine() == establishing + " (Network Error)..."; })) << StatusLine();

  SilentPort silent;
  ASSERT_NE(silent.Port(), 0);
  SetHubPort(silent.Port());
  // A hub that takes the connection and never answers: the log-in times out.
  ASSERT_TRUE(Pump([&] { return StatusLine() == establishing + " (Connect Failed)..."; }, 20000)) << StatusLine();

  // Another client holds the toolbar's name at the hub.
  hub_testing::HubParty twin(ClientName());
  ASSERT_TRUE(twin.LogInAuthorized(hub.Port()));
  SetHubPort(hub.Port());
  ASSERT_TRUE(Pump([&] { return StatusLine() == establishing + " (Conflict Error)..."; }, 20000)) << StatusLine();

  twin.Leave();
  ASSERT_TRUE(Pump([&] { return toolbar().m_bLocalSipServerUp; }, 20000)) << StatusLine();
  EXPECT_TRUE(Seen(std::string(kPrefix) + "Step 2/5: Waiting for local SIP server..."));
  // Logged in, the thread has stopped.
  EXPECT_TRUE(toolbar().m_pRecovery->WaitEnded(5000));
}

class RetryInterval : public ToolbarLoggingIn, public ::testing::WithParamInterface<int> {
 protected:
  int IntervalMs() const override { return GetParam(); }
};

TEST_P(RetryInterval, IsTheConfiguredOneButAtLeastASecond) {
  // The attempts are timed off the window thread, which may be busy when one begins.
  RecoveryThread* recovery = toolbar().m_pRecovery.get();
  ASSERT_NE(recovery, nullptr);
  // Three attempts after the one under way when the watch begins: two whole intervals. Each attempt is known to
  // have begun between two looks at the count, however late a loaded machine lets the watcher look.
  struct Began {
    Clock::time_point after, before;
  };
  std::vector<Began> at;
  std::thread watcher([&] {
    Clock::time_point lookedBefore = Clock::now();
    const int base = recovery->Attempts();
    const auto end = Clock::now() + std::chrono::seconds(40);
    while (at.size() < 3 && Clock::now() < end) {
      const Clock::time_point looking = Clock::now();
      const bool began = static_cast<int>(at.size()) < recovery->Attempts() - base;
      if (began) at.push_back({lookedBefore, Clock::now()});
      lookedBefore = looking;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Bounds for a loaded machine: the watch ends as soon as the third attempt is seen.
  Pump([&] { return recovery->Attempts() >= 4; }, 40000);
  watcher.join();
  ASSERT_EQ(at.size(), 3u);
  const int expected = std::max(1000, GetParam());
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  for (size_t i = 1; i < at.size(); ++i) {
    // The longest and the shortest gap the looks allow.
    EXPECT_GE(ms(at[i].before - at[i - 1].after), expected) << i;
    EXPECT_LE(ms(at[i].after - at[i - 1].before), expected + 1500) << i;
  }
  EXPECT_TRUE(Seen(std::string(kPrefix) + "Step 1/5: Establishing connection (Network Error)..."));
}

INSTANTIATE_TEST_SUITE_P(Intervals, RetryInterval, ::testing::Values(0, 400, 2000));

class WithoutAutoRecovery : public ToolbarOnHub {
 protected:
  bool AutoRecovery() const override { return false; }
};

TEST_F(WithoutAutoRecovery, ALostConnectionStaysLostAndOnlyAForcedStartLogsInAgain) {
  ASSERT_TRUE(Pump([&] { return toolbar().m_bLocalSipServerUp; })) << StatusLine();
  hub_testing::StopHubService();
  ASSERT_TRUE(Pump([&] { return !toolbar().m_bLocalSipServerUp && toolbar().m_nConnectionStep == 1; }, 20000));
  EXPECT_EQ(StatusLine(), std::string(kPrefix) + "Disconnected");
  const int attempts = Attempts();
  Pump([] { return false; }, 2500);
  EXPECT_EQ(Attempts(), attempts);
  EXPECT_TRUE(LogHolds("auto recovery OFF - quit"));

  toolbar().StartSipReconnectThread(true);
  EXPECT_TRUE(Pump([&] { return Attempts() == attempts + 1; }, 5000));
}

class StoppedWhileWaiting : public ToolbarLoggingIn {
 protected:
  int IntervalMs() const override { return 10000; }
};

TEST_F(StoppedWhileWaiting, TheThreadEndsAtOnce) {
  ASSERT_TRUE(Pump([&] { return Attempts() == 1 && StatusLine().find("(Network Error)") != std::string::npos; }));
  ASSERT_TRUE(toolbar().m_pRecovery->Running());
  Pump([] { return false; }, 100);  // the thread is in its wait for the next attempt
  const auto stop = Clock::now();
  toolbar().StopSipReconnectThread();
  ASSERT_TRUE(toolbar().m_pRecovery->WaitEnded(5000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop).count();
  // It is woken, not polled: the bound is the scheduler's.
  EXPECT_LE(took, 50);
  EXPECT_EQ(Attempts(), 1);
}

}  // namespace
