// The add-in's hub session against zvLSS run as a service, with the scripted call controller's agents and
// the scripted desktop client as real hub clients: the hand-over of every payload kind from the listeners to
// the mail client's thread, the responses' text, the status items, Reconnect, the speed dials' refresh after a
// change, and many publications while the mail client's thread is busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "dispatch_rows.h"
#include "addincommon/AddinLog.h"
#include "addincommon/DirectoryQueries.h"
#include "addincommon/HubSession.h"
#include "mailaddin/AddinIds.h"
#include "mailaddin/AddinListeners.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace addin_testing;
using namespace mailaddin;
using callcontroller_testing::ScriptedController;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrefix = "Outlook Toolbar: ";

std::string AddinLog() { return testing_support::ReadFile(Configure::GetOLToolbarLogFile()); }

struct Observed {
  int32_t dispatchId;
  std::string text;
};

class AddinOnHub : public AddinFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    Connect(14, OnHub(hub.Port(), "o'brien", "Sip-Secret-1"));
    addin->SetInvokeObserver([this](int32_t id, const std::string& text) {
      if (id != kDispProcessSIPResponse || keepResponses) seen.push_back({id, text});
    });
    ASSERT_TRUE(Pump([&] { return addin->m_bLocalSipServerUp.load(); })) << StatusItem();
  }
  bool Pump(const std::function<bool()>& done, int timeoutMs = 15000) { return loop.RunUntil(done, timeoutMs); }
  std::string ClientName() const { return addin->GetExtendedID(addin_ids::kClientName); }
  std::string StatusItem() {
    auto item = Tagged(u"OLTBConnectionStatusTag");
    return item ? Utf8(item->Caption()) : "";
  }
  void OnlyCallStates() {
    seen.clear();
    addin->SetInvokeObserver([this](int32_t id, const std::string& text) {
      if (id == kDispProcessCallStateMessage) seen.push_back({id, text});
    });
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Observed& o : seen) texts.push_back(o.text);
    return texts;
  }
  static std::vector<std::string> Publications(size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) texts.push_back("ViewClass=CallState\r\nSeq=" + std::to_string(i) + "\r\n");
    return texts;
  }
  // The party logs in as the call controller and publishes the 200 call states of Publications to the client,
  // which from then on records only its call states.
  void PublishCallStates(hub_testing::HubParty& party) {
    ASSERT_TRUE(party.LogInAuthorized(hub.Port()));
    OnlyCallStates();
    for (const std::string& text : Publications(200)) {
      ASSERT_TRUE(party.Notify("Call.Phone.1001", text, ClientName()).ok());
    }
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const Observed& o : seen) ids.push_back(o.dispatchId);
    return ids;
  }

  hub_testing::HubService hub;
  std::vector<Observed> seen;
  bool keepResponses = false;
};

// ---- the hand-over ----------------------------------------------------------------------------------------
TEST_F(AddinOnHub, EveryKindAndIdReachesItsMethodInAnyCaseAndAnotherInstancesIdsAreDropped) {
  hub_testing::HubParty party("zvCallController");
  ASSERT_TRUE(party.LogInAuthorized(hub.Port()));
  const std::string suffix = addin->ExtendedIdSuffix();
  // Each case is followed by a call-log reply that marks its end: the hub keeps one party's order. What the
  // log-in brought (the tracker's first notice) comes before the first.
  int n = 0;
  ASSERT_TRUE(party.Message(ClientName(), "ViewClass=LogQueryResult\r\nMarker=0\r\n").ok());
  ASSERT_TRUE(Pump([&] { return !seen.empty() && seen.back().text.find("Marker=0") != std::string::npos; }));
  for (const DispatchCase& c : DispatchCases(suffix)) {
    SCOPED_TRACE(c.text);
    seen.clear();
    const hub_testing::Sent sent =
        c.notify ? party.Notify(c.event, c.text, ClientName()) : party.Message(ClientName(), c.text);
    ASSERT_TRUE(sent.ok());
    const std::string marker = DispatchMarker(++n);
    ASSERT_TRUE(party.Message(ClientName(), marker).ok());
    ASSERT_TRUE(Pump([&] { return !seen.empty() && seen.back().text == marker; }));
    seen.pop_back();
    if (c.method == 0) {
      EXPECT_TRUE(seen.empty()) << testing::PrintToString(Ids());
      continue;
    }
    ASSERT_EQ(seen.size(), 1u) << testing::PrintToString(Ids());
    EXPECT_EQ(seen[0].dispatchId, c.method);
    EXPECT_EQ(seen[0].text, c.text);
  }
  // A reply of another instance is dropped without a line; no secret reaches the log.
  const std::string log = AddinLog();
  EXPECT_EQ(log.find("can't get Addin reference"), std::string::npos);
  EXPECT_EQ(log.find("Phone-Secret-3"), std::string::npos);
  EXPECT_EQ(log.find("Sip-Secret-1"), std::string::npos);
}

TEST_F(AddinOnHub, AResponseCrossesAsFourLinesAndIsOnlyLogged) {
  ScriptedController cc;
  ASSERT_TRUE(cc.LogIn(hub.Port()));
  cc.AnswerWith("Probe", 486, 1);
  keepResponses = true;
  seen.clear();
  addin->SendSIPMessage("ViewClass=Probe\r\n", addin->UserAgent("zvCallController"));
  ASSERT_TRUE(Pump([&] {
    return std::any_of(seen.begin(), seen.end(), [](const Observed& o) {
      return o.dispatchId == kDispProcessSIPResponse && o.text.find("SipErrorCode=486") != std::string::npos;
    });
  }));
  const auto response = std::find_if(seen.begin(), seen.end(), [](const Observed& o) {
    return o.text.find("SipErrorCode=486") != std::string::npos;
  });
  const std::string& text = response->text;
  const size_t sender = text.find("Sender=zvCallController\r\n"), target = text.find("\r\nTarget=" + ClientName() + "\r\n"),
               cseq = text.find("\r\nCseq="), status = text.find("\r\nSipErrorCode=486\r\n");
  EXPECT_EQ(sender, 0u) << text;
  EXPECT_TRUE(sender < target && target < cseq && cseq < status && status != std::string::npos) << text;
  // The log is written by its own thread: its line is waited for.
  EXPECT_TRUE(Pump([&] { return AddinLog().find("ProcessSIPResponse") != std::string::npos; }));
}

// ---- status items and Reconnect ---------------------------------------------------------------------------
TEST_F(AddinOnHub, TheStatusLineIsPaddedTo65AndReconnectMarksTheServersDownAndLogsInAgain) {
  const std::string waiting = std::string(kPrefix) + "Step 2/5: Waiting for local SIP server...";
  ASSERT_LT(waiting.size(), 65u);
  ASSERT_TRUE(Pump([&] { return StatusItem().rfind(waiting, 0) == 0; })) << StatusItem() << AddinLog();
  EXPECT_EQ(StatusItem(), waiting + std::string(65 - waiting.size(), ' '));
  addin->UpdateConnectivityInfo(7, u"");
  EXPECT_EQ(StatusItem(), std::string(kPrefix) + "Connected" + std::string(65 - 26, ' '));
  addin->UpdateConnectivityInfo(5, u"");  // longer than 65: as it is
  EXPECT_EQ(StatusItem(), std::string(kPrefix) + "Step 4/5: Querying user's contact info and user's phone list...");
  EXPECT_EQ(Utf8(Tagged(u"LocalSIPServerConnectionStatusTag")->Caption()), "Local Sip Server: Connected");
  EXPECT_EQ(Tagged(u"LocalSIPServerConnectionStatusTag")->Picture(), 380);

  const int attempts = addin->m_pRecovery->Attempts();
  addin->UpdateConnectivityInfo(kServerAutomation, true);
  ASSERT_TRUE(Tagged(u"ReconnectConnectionStatusTag"));
  Tagged(u"ReconnectConnectionStatusTag")->Click();
  EXPECT_EQ(StatusItem(), std::string(kPrefix) + "Disconnected" + std::string(65 - 29, ' '));
  for (const char16_t* tag : {u"LocalSIPServerConnectionStatusTag", u"CallControllerConnectionStatusTag",
                              u"DBServerConnectionStatusTag", u"PresenceServerConnectionStatusTag"}) {
    EXPECT_NE(Utf8(Tagged(tag)->Caption()).find(": Disconnected"), std::string::npos) << Utf8(tag);
    EXPECT_EQ(Tagged(tag)->Picture(), 381);
  }
  EXPECT_EQ(Utf8(Tagged(u"AutomationServerConnectionStatusTag")->Caption()), "Automation Server: Connected");
  EXPECT_FALSE(addin->m_bLocalSipServerUp);
  // The forced start logs in anew.
  ASSERT_TRUE(Pump([&] { return addin->m_pRecovery->Attempts() > attempts && addin->m_bLocalSipServerUp; }));
}

TEST_F(AddinOnHub, TheOptionsItemAsksTheDesktopClientForItsOptions) {
  desktop_testing::ScriptedDesktopClient desk;
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  ASSERT_TRUE(Tagged(u"AboutOptionsTag"));
  Tagged(u"AboutOptionsTag")->Click();
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    for (const hub_testing::Frame& f : desk.Messages()) {
      if (f.from == ClientName() && f.Text() == "ViewClass=ShowOptions\r\nID=ZVXKUParleonAddIns\r\nTab=0\r\n") return true;
    }
    return false;
  }, 10000));
}

// ---- the speed dials a change brings ----------------------------------------------------------------------
TEST_F(AddinOnHub, ASpeedDialChangeAsksAgainAboutHalfASecondLaterWhileTheClientsThreadGoesOn) {
  ScriptedController cc;
  ASSERT_TRUE(cc.LogIn(hub.Port()));
  hub_testing::HubParty desk("zvPopup_FreeToolbar");
  ASSERT_TRUE(desk.LogInAuthorized(hub.Port()));
  Clock::time_point notified{}, clicked{};
  addin->SetInvokeObserver([&](int32_t id, const std::string&) {
    if (id == kDispProcessSpeedDialCreateSyncMessage) notified = Clock::now();
  });
  ASSERT_TRUE(desk.Notify("IESidebar.SpeedDialCreateSync", "ViewClass=SpeedDialCreateSync\r\n", ClientName()).ok());
  ASSERT_TRUE(Pump([&] { return notified != Clock::time_point{}; }));
  // A click made meanwhile is handled at once.
  loop.Poster().Post([&] {
    if (auto off = Tagged(u"AutoRecoveryOffTag")) off->Click();
    clicked = Clock::now();
  });
  auto speedQueries = [&] {
    size_t count = 0;
    for (const auto& r : cc.Requests("DirQuery")) {
      count += callcontroller_testing::Value(r.Text(), "Id").rfind(addin_ids::kSpeedQuery, 0) == 0;
    }
    return count;
  };
  ASSERT_TRUE(Pump([&] { return clicked != Clock::time_point{}; }, 2000));
  EXPECT_LT(clicked - notified, std::chrono::milliseconds(400));  // a thread held for the pause would be later
  ASSERT_TRUE(Pump([&] { return speedQueries() == 1; }, 5000));
  EXPECT_GE(Clock::now() - notified, std::chrono::milliseconds(450));
}

// ---- many publications ------------------------------------------------------------------------------------
TEST_F(AddinOnHub, TwoHundredPublicationsWhileTheClientsThreadIsBusyAreHandledInOrder) {
  hub_testing::HubParty party("zvCallController");
  // The client's thread runs nothing while the hub takes them all.
  ASSERT_NO_FATAL_FAILURE(PublishCallStates(party));
  ASSERT_TRUE(Pump([&] { return seen.size() >= 200; }, 60000)) << seen.size();
  EXPECT_EQ(Texts(), Publications(200));
}

TEST_F(AddinOnHub, ADisconnectionAmidPublicationsEndsWithinItsBoundAndCallsNothingAfter) {
  hub_testing::HubParty party("zvCallController");
  ASSERT_NO_FATAL_FAILURE(PublishCallStates(party));
  ASSERT_TRUE(Pump([&] { return seen.size() >= 20; }, 30000));
  const auto started = Clock::now();
  EXPECT_EQ(addin->OnDisconnection(kDisconnectHostShutdown), platform::com::S_OK);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  const size_t handled = seen.size();
  loop.RunPending();
  EXPECT_EQ(seen.size(), handled);
  EXPECT_EQ(Texts(), Publications(handled));
}

// ---- the listeners without the add-in ---------------------------------------------------------------------
TEST(AddinListenerTest, AfterTheAddinDetachedOrRevokedNothingIsCalled) {
  testing_support::TempRoot root;
  platform::ThreadLoop loop;
  std::filesystem::create_directories(std::filesystem::path(Configure::GetOLToolbarLogFile()).parent_path());
  LogStart(Configure::GetOLToolbarLogFile(), "<<OLToolBar>>");
  SetLogEnabled(true);
  SetLogLevel(5);
  struct Recorder : platform::com::Object<platform::com::IDispatch> {
    platform::com::HRESULT Invoke(int32_t id, const std::vector<platform::com::Argument>&) override {
      ids.push_back(id);
      return platform::com::S_OK;
    }
    std::vector<int32_t> ids;
  };
  auto recorder = platform::com::MakeObject<Recorder>();
  uint32_t cookie = 0;
  ASSERT_EQ(platform::com::InterfaceTable::Global().Register(recorder.get(), &cookie), platform::com::S_OK);
  MyNetworkListener network(&platform::com::InterfaceTable::Global(), cookie);
  // From another thread while attached: the call runs on this one.
  std::thread reader([&] { network.OnConnected(); });
  ASSERT_TRUE(loop.RunUntil([&] { return !recorder->ids.empty(); }, 5000));
  reader.join();
  EXPECT_EQ(recorder->ids, std::vector<int32_t>{kDispProcessSIPObjectsReady});
  // Revoked but still attached: the reference cannot be had, the payload is dropped.
  platform::com::InterfaceTable::Global().Revoke(cookie);
  std::thread(&MyNetworkListener::OnError, &network, SIPORA_OK, nullptr).join();
  // Detached: the "pToolbar is NULL" lines and nothing else.
  network.Detach();
  std::thread([&] {
    network.OnConnected();
    network.OnDisconnected();
    network.OnError(SIPORA_OK, nullptr);
  }).join();
  loop.RunPending();
  EXPECT_EQ(recorder->ids.size(), 1u);
  LogStop();  // every line written out before the file is read
  const std::string log = AddinLog();
  EXPECT_NE(log.find("MyNetworkListener::OnError - can't get Addin reference"), std::string::npos);
  for (const char* line : {"pToolbar is NULL - WM_SIP_OBJ_READY won't be reached",
                           "pToolbar is NULL - WM_SIP_OBJ_DISCONNECTED won't be reached",
                           "pToolbar is NULL - WM_SIP_OBJ_Error won't be reached"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// The phone query asks for every phone of the user: no TOP limit.
TEST(AddinQueryTest, ThePhoneQueryHasNoTopLimit) {
  const std::string all = UserPhonesQueryPayload("X", 7, PhoneRows::All);
  EXPECT_EQ(all.find("TOP"), std::string::npos);
  EXPECT_NE(all.find("FK_UserID = 7"), std::string::npos);
  EXPECT_NE(UserPhonesQueryPayload("X", 7).find("SELECT TOP 1 "), std::string::npos);
}

}  // namespace
