// The hub clients' listeners driven directly, as the IPC library's read thread calls them: a fake client, the
// real library's value objects, and recording windows for the tray, the combo and an IM window.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/messaging/CallInfo.h"
#include "client/messaging/DirectoryResults.h"
#include "client/messaging/EventMessages.h"
#include "client/messaging/LineMessages.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/WindowMessages.h"
#include "client/popups/AutoCombo.h"
#include "client/popups/IMDialog.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/listener_window.h"
#include "client/tests/log_capture.h"
#include "ipc/src/ISIPora.h"
#include "testing/callcontroller/ScriptedController.h"

namespace {

namespace cc = callcontroller_testing;

// A hub client that only has a name and knows the hub's.
class FakeClient : public ISIPoraClient {
 public:
  // The hub's agent is created here and named "zvLocalSipServer", the same sender name under which
  // the traffic test expects a subscription end to be accepted. Changing one without the other
  // breaks that case.
  explicit FakeClient(std::string name) : name_(std::move(name)), hub_(CreateSIPoraUserAgent()) {
    hub_->SetName("zvLocalSipServer");
  }
  // The fake owns the agent it created, and library objects are given back through their own
  // Release rather than with delete.
  ~FakeClient() override { hub_->Release(); }
  // Does nothing on purpose: the fake is a fixture member or a local variable, so its lifetime is
  // set by its scope and a Release must not destroy it.
  void Release() override {}
  // A null name becomes the empty string, because assigning a null pointer to a std::string is
  // undefined.
  void SetName(const char* name) override { name_ = name ? name : ""; }
  const char* GetName() override { return name_.c_str(); }
  void SetHost(const char*) override {}
  const char* GetHost() override { return "127.0.0.1"; }
  void SetPort(int) override {}
  int GetPort() override { return 0; }
  void SetTag(int) override {}
  int GetTag() override { return 0; }
  bool IsEqual(ISIPoraUserAgent*) override { return false; }
  void CopyFrom(ISIPoraUserAgent*) override {}
  bool IsConnected() override { return true; }
  EnumSIPoraStatus ConnectTo(const char*, int, const char*, const char*) override { return SIPORA_OK; }
  EnumSIPoraStatus CloseConnection() override { return SIPORA_OK; }
  // Hands out a borrowed pointer. The agent stays valid as long as the fake does, and a caller
  // that released it would make the destructor release it a second time.
  ISIPoraUserAgent* GetServerUserAgent() override { return hub_; }
  void SetDataEventListener(ISIPoraClientDataEventListener*) override {}
  void SetNetworkEventListener(ISIPoraNetworkEventListener*) override {}

 private:
  std::string name_;
  // Owned: created in the constructor and released in the destructor.
  ISIPoraUserAgent* hub_;
};

// Deleter that lets unique_ptr hold the IPC library's objects. It calls Release in place of
// delete, and unique_ptr does not run it for a null pointer, so there is no null check.
template <typename T>
struct Releaser {
  void operator()(T* object) const { object->Release(); }
};
using Agent = std::unique_ptr<ISIPoraUserAgent, Releaser<ISIPoraUserAgent>>;
using Payload = std::unique_ptr<ISIPoraPayload, Releaser<ISIPoraPayload>>;
using Event = std::unique_ptr<ISIPoraEvent, Releaser<ISIPoraEvent>>;

// Builds a sender or receiver as a listener is given it. The name is what the tests vary; the host
// is the same loopback address for each agent.
Agent AgentNamed(const std::string& name) {
  Agent agent(CreateSIPoraUserAgent());
  agent->SetName(name.c_str());
  agent->SetHost("127.0.0.1");
  return agent;
}
// The length handed over counts the terminating NUL, so a text of 10 characters is set as 11
// bytes. c_str() guarantees that the extra byte is there to be read.
Payload PayloadOf(const std::string& text) {
  Payload payload(CreateSIPoraPayload(4096));
  payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
  return payload;
}

// The tray's pair of listeners over a fake "zvPopup_FreeToolbar" client, posting to a recording window.
class TrayListeners : public ::testing::Test {
 protected:
  // Ties the tray to the recording window before any event is delivered, so that whatever the
  // listeners post to the tray's handle ends up in the window's list.
  TrayListeners() { tray.m_hWnd = window.handle(); }

  // Delivers one message on the calling thread. The agent and the payload are temporaries that die
  // at the end of the statement, so the listener has to copy out what it posts and may not keep
  // either pointer.
  void Message(const std::string& from, const std::string& text, int cseq = 1) {
    data.OnMessage(AgentNamed(from).get(), PayloadOf(text).get(), cseq);
  }
  // Delivers one event notification with a fixed CSeq of 5. The kind of event is in the event's
  // name, such as "Call.Phone.SEP001", and its content is in the payload text.
  void Notify(const std::string& from, const std::string& event, const std::string& text) {
    Event e(CreateSIPoraEvent(event.c_str()));
    data.OnNotification(AgentNamed(from).get(), e.get(), PayloadOf(text).get(), 5);
  }
  // Returns the listener's own answer, true when the subscription is granted. What it posts is
  // recorded separately, so a test can check the grant and the post independently of each other.
  bool Subscribe(const std::string& from, const std::string& event) {
    Event e(CreateSIPoraEvent(event.c_str()));
    return data.OnSubscription(AgentNamed(from).get(), e.get(), "nousername", "x", 9);
  }
  // The response comes from the call controller whatever request it answers, even one that was
  // recorded as sent to the directory agent. The cases therefore tell requests apart by CSeq.
  void Respond(int status, int cseq) {
    data.OnResponse(AgentNamed(hub_names::kCallController).get(), AgentNamed(hub_names::kTrayClient).get(), status,
                    nullptr, cseq);
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, so the log capture is there before the others and outlives them, and the two
  // listeners go before the tray and the client whose addresses they hold.
  LogCapture log;
  RecordingWindow window;
  CMyTrayDlg tray;
  FakeClient client{hub_names::kTrayClient};
  MyNetworkListener network{&tray, &client};
  MyDataListener data{&tray, &client};
};

// A complete successful directory answer with one contact: Count is 1 and the contact's fields
// carry the suffix "#1". The Id is the part that varies, since the listener picks the message to
// post by it.
std::string DirResult(const std::string& id) {
  return cc::Text({{"ViewClass", "DirQueryResult"}, {"Id", id}, {"Page", "1"}, {"TotalResults", "1"},
                   {"TotalPages", "1"}, {"Name#1", "Smith"}, {"DisplayName#1", "Smith"}, {"Count", "1"}, {"Status", "Success"}});
}

// ---- directory and line results ----------------------------------------------------------------------------------

TEST_F(TrayListeners, DirectoryResultsPostByTheirId) {
  // Each case pairs a result's Id with the full list of messages expected for it, in order.
  // Because whole lists are compared, an extra post fails a case just as a missing one does.
  struct Case {
    const char* id;
    std::vector<uint32_t> posts;
  } cases[] = {
      {"XkuSpeedDial", {WM_SPEED_DIAL_DIR_QUERY_RESULT}},
      // only the exact speed-dial Id stops the tests; the others are independent of each other
      {"XkuSpeedDial.corpballoonlineid", {WM_CORPORATE_DIR_QUERY_RESULT}},
      {"corpballoonlineid3perballoonlineid3", {WM_CORPORATE_DIR_QUERY_RESULT, WM_PERSONAL_DIR_QUERY_RESULT}},
      {"XkuRules", {WM_RULE_DIR_QUERY_RESULT}},
      {"zvPopup_FreeToolbar.LOGIN", {WM_LOGIN_QUERY_RESULT}},
      {"zvPopup_FreeToolbar.GETCONTACT", {WM_GETCONTACT_QUERY_RESULT}},
      {"zvPopup_FreeToolbar.GROUPLIST", {WM_GROUPLIST_QUERY_RESULT}},
      {"XkuComboCorporate1", {}},  // the combo's: the tray listener has no combo
      {"xkuspeeddial", {}},
      {"NoSuchId", {}},
      {"", {}},
  };
  // The window is cleared before each delivery, so a post left from one Id can't be counted for
  // the next.
  for (const auto& c : cases) {
    window.Clear();
    Message(hub_names::kDatabaseServer, DirResult(c.id));
    EXPECT_EQ(window.Messages(), c.posts) << c.id;
  }
  window.Clear();
  Message(hub_names::kDatabaseServer, "ViewClass=DirQueryResult\r\nCount=0\r\n");  // no Id at all
  EXPECT_TRUE(window.Messages().empty());

  // The message without an Id posted nothing, so the post at index 0 is this one. The rest checks
  // that the posted object carries the parsed contact and not just that a message arrived.
  Message(hub_names::kDatabaseServer, DirResult("XkuSpeedDial"));
  auto speedDials = window.Take<SpeedDialQueryResultMessage>(window.Posts().at(0));
  ASSERT_NE(speedDials, nullptr);
  EXPECT_EQ(speedDials->contacts.count(), 1);
  EXPECT_EQ(speedDials->contacts.get(0)->m_displayName, "Smith");
}

// A line result does two separate things. While the window has a line query out, it counts as the
// answer to that query and posts WM_RESPONSE_OK, whatever its Id. Then, if the Id is
// "XkuLineQuery", QueryType decides the result's form: no key gives V1, "0" gives V2, and "1"
// gives no result message.
TEST_F(TrayListeners, LineResultsAnswerTheWindowsOwnLineQuery) {
  struct Case {
    const char* what;
    // The CSeq under which the window sent its line query; kNoCSeq means that none is out, and
    // then no WM_RESPONSE_OK is expected.
    int pendingCSeq;
    const char* id;
    const char* queryType;  // null: no QueryType key
    std::vector<uint32_t> posts;
  } cases[] = {
      {"version 0", 17, "XkuLineQuery", nullptr, {WM_RESPONSE_OK, WM_LINE_QUERY_RESULT_V1}},
      {"version 1", 17, "XkuLineQuery", "0", {WM_RESPONSE_OK, WM_LINE_QUERY_RESULT_V2}},
      {"version 2", 17, "XkuLineQuery", "1", {WM_RESPONSE_OK}},
      {"another Id", 17, "Other", "0", {WM_RESPONSE_OK}},
      {"no line query out", CMyTrayDlg::kNoCSeq, "XkuLineQuery", "0", {WM_LINE_QUERY_RESULT_V2}},
  };
  for (const auto& c : cases) {
    window.Clear();
    tray.m_lineQueryCSeq = c.pendingCSeq;
    cc::LineAnswer answer = cc::Button(0, 1, "SEP001");
    // A missing QueryType is a case of its own and differs from "0", so the key is taken out of
    // the answer and not left with a default.
    if (c.queryType) answer.Set("QueryType", c.queryType); else answer.Without("QueryType");
    Message(hub_names::kCallController, answer.Text(c.id), /*the controller's own CSeq*/ 3);
    EXPECT_EQ(window.Messages(), c.posts) << c.what;
    // The case without a query out has no such post, hence the check for an empty list before its
    // first element is read.
    std::vector<RecordedPost> ok = window.Of(WM_RESPONSE_OK);
    if (!ok.empty()) {
      EXPECT_EQ(ok[0].wparam, 17u) << c.what;  // never the controller's 3
    }
  }
  window.Clear();
  // Set again because the last case of the table left kNoCSeq behind.
  tray.m_lineQueryCSeq = 17;
  Message(hub_names::kCallController, cc::Button(1, 2, "SEP001").Text("XkuLineQuery"));
  // This delivery makes two posts, the response and the result, so the result is looked up by its
  // message and not by its position. Index 1 is the first argument given to Button, and PhoneID
  // the third.
  auto line = window.Take<LineQueryResultV2>(window.Of(WM_LINE_QUERY_RESULT_V2).at(0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Index, 1);
  EXPECT_EQ(line->PhoneID, "SEP001");
}

// ---- the senders each kind of traffic comes from -----------------------------------------------------------------

TEST_F(TrayListeners, TrafficFromTheWrongPartyIsDropped) {
  // With a line query out, an accepted line result would post WM_RESPONSE_OK as well as the line
  // itself. The empty list expected for the directory agent's line result thus shows that the
  // sender is checked before either step.
  tray.m_lineQueryCSeq = 4;
  // Most kinds of traffic appear with a sender that is accepted and one that is not, with the same
  // or a similar text. The difference in the expected posts then comes from the sender:
  // "ViewClass=LineDial" posts a dial request from the browser toolbar and nothing from the call
  // controller.
  struct Case {
    const char* what;
    std::function<void()> deliver;
    std::vector<uint32_t> posts;
  } cases[] = {
      {"directory result from the directory agent",
       [&] { Message(hub_names::kDatabaseServer, DirResult("zvPopup_FreeToolbar.LOGIN")); }, {WM_LOGIN_QUERY_RESULT}},
      {"directory result from another client",
       [&] { Message("intruder", DirResult("zvPopup_FreeToolbar.LOGIN")); }, {}},
      {"line result from the directory agent",
       [&] { Message(hub_names::kDatabaseServer, cc::Button(0, 1, "SEP001").Text("XkuLineQuery")); }, {}},
      {"call notice from another client",
       [&] { Notify("intruder", "Call.Phone.SEP001", cc::CallText("CallInfo", {.state = CALL_STATE_OFFERING})); }, {}},
      {"call notice from the call controller",
       [&] { Notify(hub_names::kCallController, "Call.Phone.SEP001", cc::CallText("CallInfo", {.state = CALL_STATE_OFFERING})); },
       {WM_LINE_OFFERING}},
      {"availability from the call controller",
       [&] { Notify(hub_names::kCallController, "Availability.zvDatabaseServer", "ViewClass=TrackerNotify\r\nTrackedName=zvDatabaseServer\r\nAvailability=connected\r\n"); },
       {}},
      {"availability from the tracker",
       [&] { Notify(hub_names::kAvailabilityTracker, "Availability.zvDatabaseServer", "ViewClass=TrackerNotify\r\nTrackedName=zvDatabaseServer\r\nAvailability=connected\r\n"); },
       {WM_DATABASESERVER_CONNECTED}},
      {"subscription end from a client",
       [&] { Notify(hub_names::kCallController, "Subscription.State", "Event=Call.Phone.SEP001\r\nSubscriptionState=terminated\r\n"); },
       {}},
      {"subscription end from the hub",
       [&] { Notify("zvLocalSipServer", "Subscription.State", "Event=Call.Phone.SEP001\r\nSubscriptionState=terminated\r\n"); },
       {WM_CALL_SUBSCRIPTION_TERMINATED}},
      {"dial request from another client", [&] { Message("intruder", "ViewClass=LineDial\r\nNumber=200\r\n"); }, {}},
      {"dial request from the call controller",
       [&] { Message(hub_names::kCallController, "ViewClass=LineDial\r\nNumber=200\r\n"); }, {}},
      {"dial request from the browser toolbar",
       [&] { Message(hub_names::kBrowserToolbar, "ViewClass=LineDial\r\nNumber=200\r\n"); }, {WM_LINEDIAL_REQUEST}},
      {"options from the mail toolbar",
       [&] { Message(hub_names::kMailToolbar, "ViewClass=ShowOptions\r\nTab=2\r\n"); }, {WM_CALLINFO_SHOWOPTIONS}},
      {"options from another client", [&] { Message("intruder", "ViewClass=ShowOptions\r\nTab=2\r\n"); }, {}},
      {"options from a browser toolbar under its instance's name",
       [&] { Message("zvXKUIEToolbar-1804289383", "ViewClass=ShowOptions\r\nTab=0\r\n"); }, {WM_CALLINFO_SHOWOPTIONS}},
      {"dial request from a mail toolbar under its instance's name",
       [&] { Message("zvXKUOfficeToolbar846930886", "ViewClass=LineDial\r\nNumber=200\r\n"); }, {WM_LINEDIAL_REQUEST}},
      {"options from a client named like a toolbar",
       [&] { Message("zvXKUIEToolbar7x", "ViewClass=ShowOptions\r\nTab=0\r\n"); }, {}},
      {"text session from the quick search",
       [&] { Message(hub_names::kComboClient, "ViewClass=SMSStartSession\r\nRecipientName=Bob\r\n"); },
       {WM_CALLINFO_SHOWSMS}},
      {"instant message from an IM client",
       [&] { Message("zvPopup_IM2", "ViewClass=IMMessage\r\nMessageText=hi\r\n"); }, {WM_CALLINFO_SHOWIM}},
      {"instant message from another client",
       [&] { Message("intruder", "ViewClass=IMStartSession\r\nMessageText=hi\r\n"); }, {}},
  };
  for (const auto& c : cases) {
    window.Clear();
    c.deliver();
    EXPECT_EQ(window.Messages(), c.posts) << c.what;
  }
  // Dropped traffic leaves a trace in the log that names the sender, so a missing post can be told
  // from a message that never came.
  EXPECT_NE(log.Text().find("from 'intruder' dropped"), std::string::npos);
}

// Two requests are delivered without clearing the window in between, so the posts are read by
// position: the IM is at 0 and the dial request at 1.
TEST_F(TrayListeners, RequestObjectsCarryTheSender) {
  Message("zvPopup_IM2", "ViewClass=IMStartSession\r\nSenderAddress=claimed\r\nMessageText=hi\r\n", 33);
  Message(hub_names::kBrowserToolbar, "ViewClass=LineDial\r\nId=1\r\nNumber=0301234\r\n");
  std::vector<RecordedPost> posts = window.Posts();
  ASSERT_EQ(posts.size(), 2u);
  auto im = window.Take<CIMMessage>(posts[0]);
  ASSERT_NE(im, nullptr);
  // The CSeq and the sender's name travel inside the posted object, since the agent and payload
  // given to the listener are gone by the time a window handles the post.
  EXPECT_EQ(im->cseq, 33);
  EXPECT_EQ(im->extra, "zvPopup_IM2");
  EXPECT_EQ(im->SenderAddress, "zvPopup_IM2");  // the hub's name, not the claimed one
  auto dial = window.Take<LineDialMessage>(posts[1]);
  ASSERT_NE(dial, nullptr);
  // The number stays text, so its leading zero survives.
  EXPECT_EQ(dial->Number, "0301234");
}

// ---- phone events ------------------------------------------------------------------------------------------------

TEST_F(TrayListeners, CallNoticesPostByStateAndKind) {
  // The same call state is reported in two kinds of notice, and the kind decides whether it is
  // acted on. Offering posts for CallInfo alone, idle for CallState alone, and connected for both.
  // Accepted and dialing post for neither.
  struct Case {
    int state;
    uint32_t callInfo, callState;  // the post for each kind; 0 for none
  } cases[] = {
      {CALL_STATE_IDLE, 0, WM_LINE_IDLE},
      {CALL_STATE_DISCONNECTED, 0, WM_LINE_IDLE},
      {CALL_STATE_OFFERING, WM_LINE_OFFERING, 0},
      {CALL_STATE_RINGBACK, WM_LINE_RINGBACK, 0},
      {CALL_STATE_PROCEEDING, WM_LINE_RINGBACK, 0},
      {CALL_STATE_DIALTONE, 0, WM_LINE_DIALTONE},
      {CALL_STATE_CONNECTED, WM_LINE_CONNECTED, WM_LINE_CONNECTED},
      {CALL_STATE_ONHOLD, WM_LINE_ONHOLD, WM_LINE_ONHOLD},
      {CALL_STATE_BUSY, WM_LINE_BUSY, WM_LINE_BUSY},
      {CALL_STATE_ONHOLDPENDTRANSFER, 0, WM_LINE_ONHOLD_PEND_TRANSFER},
      {CALL_STATE_ONHOLDPENDCONF, 0, WM_LINE_ONHOLD_PEND_CONF},
      {CALL_STATE_CONFERENCED, 0, WM_LINE_CONFERENCED},
      {CALL_STATE_ACCEPTED, 0, 0},
      {CALL_STATE_DIALING, 0, 0},
  };
  for (const auto& c : cases) {
    for (const char* kind : {"CallInfo", "CallState"}) {
      window.Clear();
      Notify(hub_names::kCallController, "Call.Phone.SEP001", cc::CallText(kind, {.callId = 12, .state = c.state}));
      // The kind is a const char*, so it is turned into a std::string to compare the characters
      // and not the addresses.
      uint32_t expected = std::string(kind) == "CallInfo" ? c.callInfo : c.callState;
      std::vector<RecordedPost> posts = window.Posts();
      // Must be an ASSERT: the lines below read posts[0], which exists only if the count is right.
      // With an expected value of 0 the list has to be empty, and the case ends there.
      ASSERT_EQ(posts.size(), expected ? 1u : 0u) << kind << " " << std::hex << c.state;
      if (!expected) continue;
      EXPECT_EQ(posts[0].message, expected) << kind << " " << std::hex << c.state;
      auto call = window.Take<CallInfoMessage>(posts[0]);
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->call_id, 12);
      EXPECT_EQ(call->call_state, c.state);
    }
  }
}

// A notice of the line going away, LINE_CLOSE or LINEDEVSTATE_OUTOFSERVICE, clears both line flags
// in the listener itself, before the window handles the post. A phone that reports "Disconnected"
// posts a different message and leaves the flags alone.
TEST_F(TrayListeners, LineAndPhoneNoticesAndButtons) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<uint32_t> posts;
    // The value expected for both flags, m_lineReady and m_lineQueryPending, which these notices
    // clear together or not at all.
    bool lineReadyAfter;
  } cases[] = {
      // a button notice is never read as a call, whatever else it carries
      {"button", cc::ButtonInfoText("SEP001", 1) + "call_state=256\r\ncall_id=4\r\n", {WM_CALLCONTROLLER_BUTTONINFO}, true},
      {"phone up", cc::PhoneStatusText("Connected"), {WM_CALLCONTROLLER_CONNECTED}, true},
      {"phone down", cc::PhoneStatusText("Disconnected"), {WM_CALLCONTROLLER_LINE_DISCONNECTED}, true},
      {"line closed", cc::LineNotificationText("LINE_CLOSE"), {WM_CALLCONTROLLER_DISCONNECTED}, false},
      {"line made", cc::LineNotificationText("LINE_CREATE"), {WM_CALLCONTROLLER_CONNECTED}, true},
      {"out of service", cc::LineNotificationText("LINEDEVSTATE_OUTOFSERVICE"), {WM_CALLCONTROLLER_DISCONNECTED}, false},
      {"reinit", cc::LineNotificationText("LINEDEVSTATE_REINIT"), {WM_CALLCONTROLLER_CONNECTED}, true},
      {"other line message", cc::LineNotificationText("LINE_REPLY"), {}, true},
  };
  for (const auto& c : cases) {
    window.Clear();
    // Both flags are raised before each notice because a closing one clears them; otherwise the
    // next case would start from false and could not show that its flags were left alone.
    tray.m_lineReady = true;
    tray.m_lineQueryPending = true;
    Notify(hub_names::kCallController, "Call.Phone.SEP001", c.text);
    EXPECT_EQ(window.Messages(), c.posts) << c.what;
    EXPECT_EQ(tray.m_lineReady.load(), c.lineReadyAfter) << c.what;
    EXPECT_EQ(tray.m_lineQueryPending.load(), c.lineReadyAfter) << c.what;
  }
  Notify(hub_names::kCallController, "Call.Phone.SEP001", cc::ButtonInfoText("SEP001", 3));
  // The window still holds what the last case left, so the newest post is taken from the back.
  auto button = window.Take<ButtonInfoMessage>(window.Posts().back());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->ButtonID, 3);
}

// Agent names and availability words are matched without regard to case: "ZVCALLCONTROLLER" and
// "Connected" work like their usual spellings. A tracked name that belongs to none of the agents
// posts nothing.
TEST_F(TrayListeners, AvailabilityReportsOfTheAgents) {
  struct Case {
    const char* name;
    const char* availability;
    std::vector<uint32_t> posts;
    // True unless a case says otherwise, so the one row that gives false stands out: the call
    // controller's disconnection.
    bool lineReadyAfter = true;
  } cases[] = {
      {"zvCallController", "connected", {WM_CALLCONTROLLER_CONNECTED}},
      {"ZVCALLCONTROLLER", "disconnected", {WM_CALLCONTROLLER_DISCONNECTED}, false},
      {"zvDatabaseServer", "Connected", {WM_DATABASESERVER_CONNECTED}},
      {"zvDatabaseServer", "disconnected", {WM_DATABASESERVER_DISCONNECTED}},
      {"zvPresenceServer", "connected", {WM_PRESENCESERVER_CONNECTED}},
      {"zvMobilityServer", "disconnected", {WM_MOBILITYSERVER_DISCONNECTED}},
      {"someoneElse", "connected", {}},
  };
  for (const auto& c : cases) {
    window.Clear();
    tray.m_lineReady = true;
    // The tracked name goes into both the event's name and the TrackedName key, so the two agree
    // in each case.
    Notify(hub_names::kAvailabilityTracker, std::string("Availability.") + c.name,
           cc::Text({{"ViewClass", "TrackerNotify"}, {"TrackedName", c.name}, {"Availability", c.availability},
                     {"StatusData", "no"}}));
    EXPECT_EQ(window.Messages(), c.posts) << c.name << " " << c.availability;
    // cleared by the call controller's disconnection only
    EXPECT_EQ(tray.m_lineReady.load(), c.lineReadyAfter) << c.name << " " << c.availability;
  }
}

// ---- subscriptions -------------------------------------------------------------------------------------------------

TEST_F(TrayListeners, SubscriptionsOfTheAddIns) {
  // Grant and post are separate results: "Popup.Client.Sync" is granted to a stranger without a
  // post, while "CallInfo.Lookup" is refused to one. An instance's number has to be written just
  // as "%d" prints it, so 2147483647 passes, while 2147483648 is out of range and "007", "+42" and
  // "-0" are spellings that "%d" never gives.
  struct Case {
    const char* from;
    const char* event;
    bool granted;
    std::vector<uint32_t> posts;
  } cases[] = {
      {hub_names::kBrowserToolbar, "CallInfo.Lookup", true, {WM_CALLINFO_LOOKUP_SUBSCRIPTION}},
      {hub_names::kMailToolbar, "callinfo.LOOKUP", true, {WM_CALLINFO_LOOKUP_SUBSCRIPTION}},
      {hub_names::kMailToolbar, "CallInfo.FreeToolbar", true, {WM_CALLINFO_LOGIN_SUBSCRIPTION}},
      {hub_names::kBrowserToolbar, "callinfo.freetoolbar", true, {}},
      {"intruder", "CallInfo.Lookup", false, {}},
      {"intruder", "CallInfo.FreeToolbar", false, {}},
      {"intruder", "Popup.Client.Sync", true, {}},
      // Each instance logs in under the add-in's name followed by its number ("%d" of a 32-bit value).
      {"zvXKUIEToolbar-1804289383", "CallInfo.Lookup", true, {WM_CALLINFO_LOOKUP_SUBSCRIPTION}},
      {"zvXKUOfficeToolbar2147483647", "CallInfo.FreeToolbar", true, {WM_CALLINFO_LOGIN_SUBSCRIPTION}},
      {"zvXKUIEToolbar0", "CallInfo.FreeToolbar", true, {WM_CALLINFO_LOGIN_SUBSCRIPTION}},
      // Names that only begin like an add-in's.
      {"zvXKUIEToolbarSpy", "CallInfo.Lookup", false, {}},
      {"zvXKUIEToolbar42x", "CallInfo.Lookup", false, {}},
      {"zvXKUIEToolbar007", "CallInfo.Lookup", false, {}},
      {"zvXKUIEToolbar+42", "CallInfo.Lookup", false, {}},
      {"zvXKUIEToolbar 42", "CallInfo.Lookup", false, {}},
      {"zvXKUIEToolbar-0", "CallInfo.Lookup", false, {}},
      {"zvXKUOfficeToolbar2147483648", "CallInfo.FreeToolbar", false, {}},
      {"zvXKUOfficeToolbar-", "CallInfo.FreeToolbar", false, {}},
      {"xzvXKUOfficeToolbar42", "CallInfo.FreeToolbar", false, {}},
  };
  for (const auto& c : cases) {
    window.Clear();
    // The subscription is made inside the check, so the posts compared on the next line are the
    // ones this call caused.
    EXPECT_EQ(Subscribe(c.from, c.event), c.granted) << c.from << " " << c.event;
    EXPECT_EQ(window.Messages(), c.posts) << c.from << " " << c.event;
  }
  EXPECT_TRUE(data.OnSubscription(nullptr, nullptr, nullptr, nullptr, 1));  // nothing to look at: granted
}

// ---- responses -----------------------------------------------------------------------------------------------------

TEST_F(TrayListeners, ResponsesReachTheTray) {
  // Three requests that the tray knows by their CSeq in fields of their own. They are not put in
  // m_sentRequests, so their answers are recognised by these numbers alone.
  tray.m_callEventCSeq = 10;
  tray.m_callEventUnsubscribeCSeq = 11;
  tray.m_lineQueryCSeq = 12;
  {
    // The map is shared with the listener, so it is filled under its lock. The block ends the lock
    // before the first response is delivered.
    utils::CriticalSectionLock guard(tray.m_sentRequestsLock);
    // A line query, a park and a directory query, because a time-out treats them differently: 408
    // for request 20 posts a retry before the error, while for 21 it posts just the error.
    tray.m_sentRequests[20] = XKUMessage(20, "zvCallController", "ViewClass=LineQuery\r\nId=XkuLineQuery\r\n");
    tray.m_sentRequests[21] = XKUMessage(21, "zvCallController", "ViewClass=LinePark\r\n");
    tray.m_sentRequests[22] = XKUMessage(22, "zvDatabaseServer", "ViewClass=DirQuery\r\n");
  }
  // The order of the cases counts. Subscribing comes first and unsubscribing last, since the check
  // after the loop expects the subscribed flag to be cleared again. Request 21 can be answered
  // several times because neither a time-out nor a refusal removes it.
  struct Case {
    const char* what;
    int status, cseq;
    std::vector<uint32_t> posts;
  } cases[] = {
      {"call events subscribed", 200, 10, {WM_RESPONSE_OK}},
      {"line query sent", 200, 12, {WM_RESPONSE_OK}},
      {"tracked request answered", 200, 22, {WM_RESPONSE_OK}},
      {"line query timed out", 408, 20, {WM_QUERY_REQUEST_RETRY, WM_RESPONSE_ERROR}},
      {"park timed out", 408, 21, {WM_RESPONSE_ERROR}},
      {"unknown request timed out", 408, 99, {WM_RESPONSE_ERROR}},
      {"refused", 401, 21, {WM_RESPONSE_REFUSED}},
      {"forbidden", 403, 21, {WM_RESPONSE_REFUSED}},
      {"not found", 404, 21, {WM_RESPONSE_REFUSED}},
      {"not acceptable", 406, 21, {WM_RESPONSE_REFUSED}},
      {"conflict", 409, 21, {WM_RESPONSE_REFUSED}},
      {"other status", 500, 21, {}},
      {"call events unsubscribed", 200, 11, {WM_RESPONSE_OK}},
  };
  for (const auto& c : cases) {
    window.Clear();
    Respond(c.status, c.cseq);
    EXPECT_EQ(window.Messages(), c.posts) << c.what;
    for (const RecordedPost& post : window.Posts()) {
      // Each post carries the request's CSeq in wparam, and a refusal adds its status in lparam. A
      // 403 for request 21 gives (21, 403); a 408 for request 20 gives two posts, both (20, 0).
      EXPECT_EQ(post.wparam, static_cast<uintptr_t>(c.cseq)) << c.what;
      EXPECT_EQ(post.lparam, post.message == WM_RESPONSE_REFUSED ? c.status : 0) << c.what;
    }
    // Checked right after its own case, as the last case of the table clears the flag.
    if (std::string(c.what) == "call events subscribed") {
      EXPECT_TRUE(tray.m_callEventSubscribed.load());
    }
    if (std::string(c.what) == "line query sent") {
      EXPECT_TRUE(tray.m_lineQueryPending.load());
    }
  }
  EXPECT_FALSE(tray.m_callEventSubscribed.load());
  // Held until the end of the test, so that both reads of the map are made under its lock.
  utils::CriticalSectionLock guard(tray.m_sentRequestsLock);
  // the 200 removed its request; the time-outs and refusals left theirs to the window, and added none
  EXPECT_EQ(tray.m_sentRequests.count(22), 0u);
  // Three requests were stored and the 200 for 22 took one out, which leaves 20 and 21. The
  // time-out for the unknown 99 must not create an entry, as looking it up with operator[] would.
  EXPECT_EQ(tray.m_sentRequests.size(), 2u);
}

// ---- connection ------------------------------------------------------------------------------------------------------

TEST_F(TrayListeners, ConnectionEventsOfTheTrayClient) {
  // The flags change inside the listener's call and are checked straight after it, with no message
  // handled in between. A lost connection both clears m_connected and raises m_reconnectPending.
  network.OnConnected();
  EXPECT_TRUE(tray.m_connected.load());
  network.OnDisconnected();
  EXPECT_FALSE(tray.m_connected.load());
  EXPECT_TRUE(tray.m_reconnectPending.load());
  EXPECT_EQ(window.Messages(), (std::vector<uint32_t>{WM_SIP_CONNECTED, WM_SIP_DISCONNECTED}));

  // Runs through statuses 0 to 9. Several share a message: 4 and 8 both post the internal server
  // error, 5 and 6 the network error. The description in the log still tells them apart. 0 and 9
  // fall back to WM_SIP_ERROR.
  struct Case {
    int status;
    uint32_t post;
    const char* description;  // null: no description line
  } cases[] = {
      {0, WM_SIP_ERROR, nullptr},
      {1, WM_SIPORA_AUTHENTICATION_FAILED, "SIPORA_AUTHENTICATION_FAILED"},
      {2, WM_SIPORA_NOT_FOUND, "SIPORA_NOT_FOUND"},
      {3, WM_SIPORA_CONFLICT, "SIPORA_CONFLICT"},
      {4, WM_SIPORA_INTERNAL_SERVER_ERROR, "SIPORA_TIMEOUT"},
      {5, WM_SIPORA_NETWORK_ERROR, "SIPORA_PROTOCOL_ERROR"},
      {6, WM_SIPORA_NETWORK_ERROR, "SIPORA_NETWORK_ERROR"},
      {7, WM_SIPORA_INVALID_ARGUMENT, "SIPORA_INVALID_ARGUMENT"},
      {8, WM_SIPORA_INTERNAL_SERVER_ERROR, "SIPORA_INTERNAL_SERVER_ERROR"},
      {9, WM_SIP_ERROR, nullptr},
  };
  for (const auto& c : cases) {
    window.Clear();
    // Both flags are raised first so that the check can see the error clear them both. Unlike a
    // plain disconnection, an error does not leave a reconnect pending.
    tray.m_connected = true;
    tray.m_reconnectPending = true;
    network.OnError(static_cast<EnumSIPoraStatus>(c.status), nullptr);
    EXPECT_EQ(window.Messages(), std::vector<uint32_t>{c.post}) << c.status;
    EXPECT_FALSE(tray.m_connected.load() || tray.m_reconnectPending.load()) << c.status;
  }
  std::string text = log.Text();
  EXPECT_NE(text.find("[+][MyNetworkListener::OnError]"), std::string::npos);
  size_t descriptions = 0;
  // Counts the occurrences over the whole log, where the lines of the ten cases have piled up.
  // Searching on from at + 1 steps past the match just found, without which the loop would never
  // end.
  for (size_t at = text.find("*** ERROR DESC = "); at != std::string::npos; at = text.find("*** ERROR DESC = ", at + 1)) {
    ++descriptions;
  }
  EXPECT_EQ(descriptions, 8u);  // none for 0 and 9
  for (const auto& c : cases) {
    EXPECT_NE(text.find("*** ERROR CODE = " + std::to_string(c.status)), std::string::npos) << c.status;
    if (c.description) {
      EXPECT_NE(text.find(std::string("*** ERROR DESC = ") + c.description), std::string::npos);
    }
  }
}

// When a post fails, no window will ever take over the object that goes with it, so the posting
// side has to free it. Three kinds of object are tried: a directory result, a call notice and a
// dial request.
TEST_F(TrayListeners, APostToAGoneWindowFreesItsObject) {
  auto gone = std::make_unique<RecordingWindow>();
  // The handle is copied to the tray while the window still exists; destroying the window on the
  // next line leaves the tray with a handle that leads nowhere.
  tray.m_hWnd = gone->handle();
  gone.reset();
  // LeakSanitizer fails the test if any of these objects is not freed.
  Message(hub_names::kDatabaseServer, DirResult("XkuSpeedDial"));
  Notify(hub_names::kCallController, "Call.Phone.SEP001", cc::CallText("CallInfo", {.state = CALL_STATE_OFFERING}));
  Message(hub_names::kBrowserToolbar, "ViewClass=LineDial\r\nNumber=200\r\n");
  network.OnConnected();
  // The fixture's own window is still alive but is no longer the tray's, so nothing may turn up
  // there.
  EXPECT_TRUE(window.Messages().empty());
  EXPECT_EQ(platform::PostedObjectsPending(tray.m_hWnd), 0u);
}

// Four password keys are tried, three with a "#" and a number after the name and one without.
// Masking has to replace the value and keep the key, so "PhonePassword#1=pw-one" is logged as
// "PhonePassword#1=****".
TEST_F(TrayListeners, PasswordsAreMaskedInTheLog) {
  Message(hub_names::kDatabaseServer,
          cc::Text({{"ViewClass", "DirQueryResult"}, {"Id", "zvPopup_FreeToolbar.LOGIN"}, {"PhonePassword#1", "pw-one"},
                    {"TelPassword#2", "pw-two"}, {"DISAPassword#12", "pw-three"}, {"SenderPassword", "pw-four"},
                    {"Count", "1"}}));
  std::string text = log.Text();
  for (const char* secret : {"pw-one", "pw-two", "pw-three", "pw-four"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(text.find("PhonePassword#1=****"), std::string::npos);
  EXPECT_NE(text.find("DISAPassword#12=****"), std::string::npos);
  // The entry and exit marks show that the message was really handled and logged; otherwise the
  // missing passwords would prove nothing.
  EXPECT_NE(text.find("[+] [MyDataListener::OnMessage]"), std::string::npos);
  EXPECT_NE(text.find("[-] [MyDataListener::OnMessage]"), std::string::npos);
}

// ---- the combo's and an IM window's listeners ----------------------------------------------------------------

TEST(ComboListeners, DirectoryResultsOfTheComboAndResponses) {
  // The same listener classes, built with a combo as their owner, act on other traffic: an Id of
  // "XkuComboCorporate" and a number posts here, while the tray's listener ignores it.
  LogCapture log;
  RecordingWindow window;
  CAutoCombo combo;
  combo.m_hWnd = window.handle();
  FakeClient client(hub_names::kComboClient);
  MyDataListener data(&combo, &client);
  MyNetworkListener network(&combo, &client);
  Payload payload = PayloadOf(DirResult("XkuComboCorporate7"));
  data.OnMessage(AgentNamed(hub_names::kDatabaseServer).get(), payload.get(), 2);
  // An ASSERT because the next line reads the first post.
  ASSERT_EQ(window.Messages(), std::vector<uint32_t>{WM_COMBO_DIR_QUERY_RESULT});
  auto result = window.Take<ComboQueryResultMessage>(window.Posts()[0]);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->contacts.count(), 1);

  window.Clear();
  // For the combo, a 200, a connection and an error end in the log and post nothing, whereas each
  // of the three can post to the tray.
  data.OnResponse(AgentNamed(hub_names::kCallController).get(), AgentNamed(hub_names::kComboClient).get(), 200,
                  nullptr, 4);
  network.OnConnected();
  network.OnError(SIPORA_NETWORK_ERROR, nullptr);  // only the tray acts on errors
  EXPECT_TRUE(window.Messages().empty());
  std::string text = log.Text();
  EXPECT_NE(text.find("*** Response SIPCODE_OK for IM windows"), std::string::npos);
  EXPECT_NE(text.find("zvPopup_QuickSearch SUCCESSFULLY CONNECTED TO SIP SERVER"), std::string::npos);
}

// With an IM window as owner, the same "ViewClass=IMMessage" that makes the tray post
// WM_CALLINFO_SHOWIM is posted as the message's content. The connection coming and going turns
// into enable and disable.
TEST(ImListeners, TheImWindowGetsItsMessagesAndResponses) {
  LogCapture log;
  RecordingWindow window;
  CIMDialog im;
  im.m_hWnd = window.handle();
  // The instance number matches the client's name below, "zvPopup_IM3".
  im.m_instance = 3;
  FakeClient client("zvPopup_IM3");
  MyDataListener data(&im, &client);
  MyNetworkListener network(&im, &client);
  network.OnConnected();
  data.OnMessage(AgentNamed("zvPopup_IM1").get(), PayloadOf("ViewClass=IMMessage\r\nMessageText=hi\r\n").get(), 7);
  data.OnMessage(AgentNamed("zvPopup_IM1").get(), PayloadOf("ViewClass=IMMessageStatus\r\nId=1\r\n").get(), 8);
  data.OnResponse(AgentNamed("zvPopup_IM1").get(), AgentNamed("zvPopup_IM3").get(), 200, nullptr, 1);
  data.OnResponse(AgentNamed("zvPopup_IM1").get(), AgentNamed("zvPopup_IM3").get(), 408, nullptr, 2);
  network.OnDisconnected();
  // Six events give six posts in the order of the calls. The response 200 reports the message as
  // sent, and 408 says that the target can't be reached.
  EXPECT_EQ(window.Messages(), (std::vector<uint32_t>{WM_IM_ENABLE, WM_IM_MESSAGE_CONTENT, WM_IM_MESSAGE_STATUS,
                                                      WM_IM_MESSAGE_SENT, WM_SIPORA_CANNOT_REACH_TARGET,
                                                      WM_IM_DISABLE}));
  // Index 0 is the enable post from OnConnected, so the content is at 1.
  auto content = window.Take<CIMMessage>(window.Posts()[1]);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->cseq, 7);
  EXPECT_EQ(content->extra, "zvPopup_IM1");
  EXPECT_NE(log.Text().find("*** zvPopup_IM3 SUCCESSFULLY CONNECTED TO SIP SERVER ***"), std::string::npos);
}

// Listeners built without an owner have no window to post to. They must still take each call, null
// arguments included, and give the answers that let the library go on: 1 for the authorization and
// true for the unsubscription.
TEST(UnownedListeners, ActOnNothing) {
  RecordingWindow window;
  FakeClient client(hub_names::kTrayClient);
  MyNetworkListener network(&client);
  MyDataListener data(&client);
  network.OnConnected();
  network.OnError(SIPORA_AUTHENTICATION_FAILED, nullptr);
  data.OnMessage(AgentNamed(hub_names::kDatabaseServer).get(), PayloadOf(DirResult("XkuSpeedDial")).get(), 1);
  data.OnMessage(nullptr, nullptr, 1);
  data.OnNotification(nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(network.OnAuthorization(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(data.OnUnsubscription(nullptr, nullptr, nullptr, nullptr, 1));
  EXPECT_TRUE(window.Messages().empty());
}

}  // namespace

namespace {

// The read thread answers, times out and reports while the GUI thread sends requests, reads the flags and handles
// the posts: run under the tsan preset, any unguarded access is a report.
TEST(ListenerThreads, ReadThreadAndGuiThreadShareTheTraysState) {
  // This thread plays the GUI and a second one the library's read thread, working through the same
  // 400 requests. The closing checks hold for any interleaving of the two, so they don't depend on
  // timing.
  RecordingWindow window;
  CMyTrayDlg tray;
  tray.m_hWnd = window.handle();
  FakeClient client(hub_names::kTrayClient);
  MyDataListener data(&tray, &client);
  MyNetworkListener network(&tray, &client);
  constexpr int kRequests = 400;
  // The gate between the threads: it holds the highest CSeq already stored in the map. The reader
  // waits until it reaches the number it wants, so a response never overtakes its request.
  std::atomic<int> sent{0};
  std::thread reader([&] {
    Agent from = AgentNamed(hub_names::kCallController), to = AgentNamed(hub_names::kTrayClient);
    Event phone(CreateSIPoraEvent("Call.Phone.SEP001"));
    for (int cseq = 1; cseq <= kRequests; ++cseq) {
      while (sent.load() < cseq) std::this_thread::yield();
      // Each third request times out and the others succeed: 1 and 2 get a 200, 3 gets a 408.
      data.OnResponse(from.get(), to.get(), cseq % 3 == 0 ? 408 : 200, nullptr, cseq);
      // Happens 8 times in 400 requests. It makes the reader write the line and connection flags
      // that the other thread is writing or reading at the same moment.
      if (cseq % 50 == 0) {
        data.OnNotification(from.get(), phone.get(), PayloadOf(cc::LineNotificationText("LINE_CLOSE")).get(), cseq);
        network.OnDisconnected();
        network.OnConnected();
      }
    }
  });
  size_t seen = 0;
  for (int cseq = 1; cseq <= kRequests; ++cseq) {
    {
      // The lock lasts just for the insertion. It is let go before the number is published below,
      // so the reader can get at the map as soon as it is told to go on.
      utils::CriticalSectionLock guard(tray.m_sentRequestsLock);
      tray.m_sentRequests[cseq] = XKUMessage(cseq, "zvCallController", "ViewClass=LineQuery\r\nId=XkuLineQuery\r\n");
    }
    // Now and then a request is made the line query's. This is set before sent is raised, so the
    // reader sees it when it answers that number, unless this thread has by then gone on to a
    // later multiple of 7.
    if (cseq % 7 == 0) tray.m_lineQueryCSeq = cseq;
    // Publishes the request. Moved above the insertion, it would let the reader answer a request
    // that is not in the map yet.
    sent = cseq;
    tray.m_lineReady = true;
    seen += tray.m_connected.load() ? 1 : 0;
    // Copies the list of posts while the reader may be adding to it, which puts the recording
    // window under the same test.
    std::vector<RecordedPost> posts = window.Posts();
    (void)posts;
  }
  // The reader has to be finished before the counts below are final; a std::thread destroyed while
  // still joinable would also end the program.
  reader.join();
  utils::CriticalSectionLock guard(tray.m_sentRequestsLock);
  // every 200 removed its request unless it was the line query's; the time-outs left theirs
  for (const auto& [cseq, request] : tray.m_sentRequests) {
    // Says what may remain, not what must. 6 stays because it timed out and 14 may stay as the
    // line query's, but 8 has to be gone. A multiple of 7 can be removed too, if the window's line
    // query number had moved on before its answer came.
    EXPECT_TRUE(cseq % 3 == 0 || cseq % 7 == 0) << cseq;
  }
  // Each time-out finds its stored line query and asks for one retry: 400 / 3 is 133 in whole
  // numbers, for 3, 6 and so on up to 399.
  EXPECT_EQ(window.Of(WM_QUERY_REQUEST_RETRY).size(), static_cast<size_t>(kRequests / 3));
  (void)seen;
}

}  // namespace
