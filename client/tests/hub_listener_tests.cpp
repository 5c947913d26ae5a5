// The tray client's listeners on a real client of the IPC library, logged in to the hub started as a real service,
// with the scripted call controller's agents on the other side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/messaging/DirectoryResults.h"
#include "client/messaging/LineMessages.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/listener_window.h"
#include "client/tests/log_capture.h"
#include "ipc/src/ISIPora.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

namespace cc = callcontroller_testing;

// The tray window's hub client with its listeners, as the tray window makes it.
class TrayClient {
 public:
  TrayClient() : client_(CreateSIPoraClient(hub_names::kTrayClient)), network_(&tray, client_), data_(&tray, client_) {
    tray.m_hWnd = window.handle();
    client_->SetNetworkEventListener(&network_);
    client_->SetDataEventListener(&data_);
  }
  ~TrayClient() {
    client_->CloseConnection();  // no callback runs after this
    client_->Release();
  }
  bool LogIn(int port) {
    return client_->ConnectTo("127.0.0.1", port, hub_names::kTrayClient, "") == SIPORA_OK &&
           window.WaitFor(WM_SIP_CONNECTED);
  }
  // The CSeq of a MESSAGE sent, or -1.
  int Send(const char* to, const std::string& text) {
    return Request([&](ISIPora* sender, ISIPoraUserAgent* target, int* cseq) {
      ISIPoraPayload* payload = CreateSIPoraPayload(4096);
      payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
      EnumSIPoraStatus status = sender->SendSIPoraMessage(target, payload, cseq, nullptr);
      payload->Release();
      return status;
    }, to);
  }
  int Subscribe(const char* to, const char* event, const char* user, const char* password) {
    return Request([&](ISIPora* sender, ISIPoraUserAgent* target, int* cseq) {
      ISIPoraEvent* e = CreateSIPoraEvent(event);
      EnumSIPoraStatus status = sender->SendSIPoraSubscribe(target, e, cseq, nullptr, user, password);
      e->Release();
      return status;
    }, to);
  }
  // Posts of a response for cseq.
  bool WaitResponseOk(int cseq) {
    return testing_support::WaitUntil([&] {
      for (const RecordedPost& post : window.Of(WM_RESPONSE_OK))
        if (post.wparam == static_cast<uintptr_t>(cseq)) return true;
      return false;
    });
  }

  RecordingWindow window;
  CMyTrayDlg tray;

 private:
  template <typename Send>
  int Request(Send send, const char* to) {
    ISIPora* sender = dynamic_cast<ISIPora*>(client_);
    ISIPoraUserAgent* target = CreateSIPoraUserAgent();
    target->SetName(to);
    int cseq = -1;
    EnumSIPoraStatus status = send(sender, target, &cseq);
    target->Release();
    return status == SIPORA_OK ? cseq : -1;
  }

  ISIPoraClient* client_;
  MyNetworkListener network_;
  MyDataListener data_;
};

std::string LoginQuery() {
  return "ViewClass=DirQuery\r\nId=zvPopup_FreeToolbar.LOGIN\r\nQuery=SELECT 1\r\n"
         "Fields=\"LoginName\",\"PhoneName\",\"PhonePassword\"\r\nFieldCountSeparator=#\r\nPageSize=2\r\n";
}

TEST(HubListeners, TrafficOfTheHubAndTheAgentsReachesTheTrayWindow) {
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  LogCapture log(5, true, LogCapture::Root::kCurrent);  // below the hub's machine root
  cc::ScriptedController controller;
  controller.AddButton(cc::Button(0, 2, "SEP001"));
  controller.AddButton(cc::Button(1, 2, "SEP001"));
  controller.AddRows({.id = "zvPopup_FreeToolbar.LOGIN",
                      .rows = {{{"LoginName", "alice"}, {"PhoneName", "SEP001"}, {"PhonePassword", "pw-secret"}}}});

  auto client = std::make_unique<TrayClient>();
  TrayClient& desk = *client;
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  EXPECT_TRUE(desk.tray.m_connected.load());

  // The availability report of the directory agent logging in.
  int tracked = desk.Subscribe(hub_names::kAvailabilityTracker, "Availability.zvDatabaseServer", "DBTracker", "x");
  ASSERT_GT(tracked, 0);
  ASSERT_TRUE(desk.WaitResponseOk(tracked));
  ASSERT_TRUE(controller.LogIn(hub.Port()));
  EXPECT_TRUE(desk.window.WaitFor(WM_DATABASESERVER_CONNECTED));

  // A line query's series: the answers stand for the window's own query.
  // The client numbers its requests one after another; the window stores a CSeq before its answer can be read.
  desk.tray.m_lineQueryCSeq = tracked + 1;
  int query = desk.Send(hub_names::kCallController, "ViewClass=LineQuery\r\nId=XkuLineQuery\r\nphone_id=SEP001\r\n");
  ASSERT_EQ(query, tracked + 1);
  ASSERT_TRUE(testing_support::WaitUntil([&] { return desk.window.Of(WM_LINE_QUERY_RESULT_V2).size() == 2; }));
  // every WM_RESPONSE_OK stands for one of the window's own requests, never for a CSeq of the call controller's
  for (const RecordedPost& ok : desk.window.Of(WM_RESPONSE_OK)) {
    EXPECT_TRUE(ok.wparam == static_cast<uintptr_t>(query) || ok.wparam == static_cast<uintptr_t>(tracked));
  }
  EXPECT_FALSE(desk.window.Of(WM_RESPONSE_OK).empty());
  std::vector<RecordedPost> series = desk.window.Of(WM_LINE_QUERY_RESULT_V2);
  for (int i = 0; i < 2; ++i) {
    auto line = desk.window.Take<LineQueryResultV2>(series[static_cast<size_t>(i)]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Index, i);
    EXPECT_EQ(line->Count, 2);
  }

  // Call notices after the call-event subscription was granted.
  desk.tray.m_callEventCSeq = query + 1;
  int subscribed = desk.Subscribe(hub_names::kCallController, "Call.Phone.SEP001", "SEP001", "phone-pw");
  ASSERT_EQ(subscribed, query + 1);
  ASSERT_TRUE(testing_support::WaitUntil([&] { return desk.tray.m_callEventSubscribed.load(); }));
  controller.PublishToPhone("SEP001", cc::CallText("CallInfo", {.phone = "SEP001", .callId = 5, .state = 0x2}));
  RecordedPost offered;
  ASSERT_TRUE(desk.window.WaitFor(WM_LINE_OFFERING, &offered));
  auto call = desk.window.Take<CallInfoMessage>(offered);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->call_id, 5);
  EXPECT_EQ(call->caller_number, "200");

  // The account row: read, and its password never logged.
  ASSERT_GT(desk.Send(hub_names::kDatabaseServer, LoginQuery()), 0);
  RecordedPost account;
  ASSERT_TRUE(desk.window.WaitFor(WM_LOGIN_QUERY_RESULT, &account));
  auto login = desk.window.Take<LoginQueryResultMessage>(account);
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->user.PhoneName, "SEP001");

  // The same result forged by another client of the hub changes nothing. The add-in's next request, which it
  // may send, shows that the forged one has been read.
  hub_testing::HubParty toolbar(hub_names::kBrowserToolbar);
  ASSERT_TRUE(toolbar.LogInAuthorized(hub.Port()));
  ASSERT_TRUE(toolbar.Message(hub_names::kTrayClient,
                              cc::Text({{"ViewClass", "DirQueryResult"}, {"Id", "zvPopup_FreeToolbar.LOGIN"},
                                        {"PhoneName#1", "EVIL"}, {"PhonePassword#1", "evil-pw"}, {"Count", "1"}}))
                  .ok());
  ASSERT_TRUE(toolbar.Message(hub_names::kTrayClient, "ViewClass=ShowOptions\r\nTab=1\r\n").ok());
  EXPECT_TRUE(desk.window.WaitFor(WM_CALLINFO_SHOWOPTIONS));
  EXPECT_EQ(desk.window.Of(WM_LOGIN_QUERY_RESULT).size(), 1u);

  // The hub's notice that the call-event subscription ended with the call controller's agent.
  controller.LogOut(cc::kCallController);
  EXPECT_TRUE(desk.window.WaitFor(WM_CALL_SUBSCRIPTION_TERMINATED));

  client.reset();  // the read thread logs no more
  std::string text = log.Text();
  EXPECT_NE(text.find("PhonePassword#1=****"), std::string::npos);
  EXPECT_EQ(text.find("pw-secret"), std::string::npos);
  EXPECT_NE(text.find("DirQueryResult from 'zvXKUIEToolbar' dropped"), std::string::npos);
  EXPECT_EQ(text.find("evil-pw"), std::string::npos);
}

}  // namespace
