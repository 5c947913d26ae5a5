// The toolbar's listeners on a client logged in to a real hub: what each frame a party sends becomes and where
// it is posted, and what is dropped.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "addincommon/CallMessages.h"
#include "addincommon/QueryMessages.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/ToolbarListeners.h"
#include "platform/loop/window.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace toolbar;
using hub_testing::HubParty;

// The data listener is built with this suffix and takes only query replies whose Id ends in it;
// the client's name below ends in the same digits.
constexpr const char* kSuffix = "77";
constexpr const char* kClient = "zvXKUIEToolbar77";

// Records every post: the message and the object's kind and ViewClass.
class RecordingTarget : public ListenerTarget {
 public:
  // Holds strings copied out of the object, so a test can read a record without needing the object
  // that was handed to Post.
  struct Posted {
    uint32_t message;
    std::string kind, viewClass;
    std::string text;  // a few fields of the object, by kind
  };
  bool IsWindow() override { return true; }
  bool Post(uint32_t message, PayloadObject object) override {
    // Posts are recorded under the lock because the test's thread polls the same list while frames
    // are still arriving.
    std::lock_guard guard(lock_);
    // The object is tested before it is dereferenced, so a post that carries none is recorded with
    // an empty kind and ViewClass. typeid names the object's dynamic type.
    Posted post{message, object ? typeid(*object).name() : "", object ? object->m_strViewClass : "", ""};
    // The cast gives null for another type and for an empty object alike, so text then stays
    // empty. Each name is followed by a blank: one entry named Office leaves "Office ".
    if (auto* speed = dynamic_cast<SpeedDialQueryResultMessage*>(object.get())) {
      for (const SpeedDialEntry& entry : speed->entries) post.text += entry.name + " ";
    }
    if (auto* state = dynamic_cast<SubscriptionStateMessage*>(object.get())) post.text = state->event;
    posts_.push_back(post);
    return true;
  }
  std::vector<Posted> Posts() {
    std::lock_guard guard(lock_);
    return posts_;
  }
  // Looks at everything recorded since the fixture was made, so it returns at once when such a
  // message came earlier. To wait for a further one, compare Count with a value taken before, as
  // PostsOf does.
  bool WaitFor(uint32_t message, int timeoutMs = 10000) {
    return testing_support::WaitUntil([&] { return Count(message) > 0; }, timeoutMs);
  }
  size_t Count(uint32_t message) {
    std::lock_guard guard(lock_);
    size_t n = 0;
    for (const auto& post : posts_) n += post.message == message;
    return n;
  }

 private:
  std::mutex lock_;
  std::vector<Posted> posts_;
};

// A window that has gone: every post to it fails.
class GoneWindowTarget : public ListenerTarget {
 public:
  // Registering and then unregistering yields a handle that was once real but no longer has a
  // window behind it.
  GoneWindowTarget() {
    handle_ = platform::RegisterWindow([](uint32_t, uintptr_t, intptr_t) { return true; });
    platform::UnregisterWindow(handle_);
  }
  bool IsWindow() override { return true; }  // as if it went between the check and the post
  bool Post(uint32_t message, PayloadObject object) override {
    // Counts attempts rather than successes. It is atomic so that the test's thread can wait on
    // it.
    ++tries;
    // Ownership goes along with the call, so after a failure the caller has nothing left to free.
    return platform::PostOwnedMessage(handle_, message, std::move(object));
  }
  std::atomic<int> tries{0};

 private:
  platform::WindowHandle handle_;
};

class ListenersOnHub : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    client = CreateSIPoraClient(kClient);
    ASSERT_NE(client, nullptr);
    // Both listeners are attached before ConnectTo, so that the events of the log-in reach the
    // target; the wait for WM_SIP_OBJ_READY depends on it.
    network = std::make_unique<MyNetworkListener>(&target, client);
    data = std::make_unique<MyDataListener>(&target, client, kSuffix);
    client->SetNetworkEventListener(network.get());
    client->SetDataEventListener(data.get());
    ASSERT_EQ(client->ConnectTo("127.0.0.1", hub.Port(), "o'brien", "x"), SIPORA_OK);
    ASSERT_TRUE(target.WaitFor(WM_SIP_OBJ_READY));
    ASSERT_TRUE(agent.LogInAuthorized(hub.Port()));
  }
  void TearDown() override {
    agent.Leave();
    // TearDown also runs when SetUp stopped at a failed assertion, and then there may be no
    // client. The listeners are detached before the release, while the objects they point to still
    // exist.
    if (client) {
      client->CloseConnection();
      client->SetNetworkEventListener(nullptr);
      client->SetDataEventListener(nullptr);
      client->Release();
    }
  }
  // Sends each text and a last marker message, and waits for the marker's post: what the texts posted is there.
  std::vector<RecordingTarget::Posted> PostsOf(const std::vector<std::string>& messages,
                                             const std::vector<std::pair<std::string, std::string>>& notifies = {}) {
    // The list is never emptied between calls, so the posts of this call are found by position:
    // with 3 records before and one text that posts, the text is at index 3, the marker at 4, and
    // the range returned is [3, 4).
    size_t before = target.Posts().size();
    for (const auto& text : messages) EXPECT_TRUE(agent.Message(kClient, text).ok());
    for (const auto& [event, text] : notifies) EXPECT_TRUE(agent.Notify(event, text, kClient).ok());
    // Markers of earlier calls are still in the list, so the wait is for a higher count. The texts
    // must not cause this message themselves, or the wait could end too early.
    const size_t markers = target.Count(WM_PAYLOAD_LOG_QUERY);
    EXPECT_TRUE(agent.Message(kClient, "ViewClass=LogQueryResult\r\nCount=0\r\n").ok());
    EXPECT_TRUE(testing_support::WaitUntil([&] { return target.Count(WM_PAYLOAD_LOG_QUERY) > markers; }, 10000));
    std::vector<RecordingTarget::Posted> all = target.Posts();
    // The marker is taken to be the last post and is cut off. A text that was dropped thus gives
    // an empty result without waiting for a timeout.
    std::vector<RecordingTarget::Posted> posted(all.begin() + static_cast<long>(before), all.end() - 1);
    return posted;
  }

  // Members are destroyed in reverse order, so the listeners go before the target whose address
  // they hold, and the hub goes last.
  hub_testing::HubService hub;
  RecordingTarget target;
  ISIPoraClient* client = nullptr;
  std::unique_ptr<MyNetworkListener> network;
  std::unique_ptr<MyDataListener> data;
  HubParty agent{"zvDatabaseServer"};
};

TEST_F(ListenersOnHub, RouteEachReplyByItsIdAndKind) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> posts;
  };
  const std::string speedPage = "Page=1\r\nTotalPages=1\r\nCount=1\r\nPKID1=4\r\nName1=Office\r\nNumber1=2001\r\n";
  // An empty list means the frame is dropped. Case is ignored in the ViewClass and the Id, but the
  // suffix must match whole: 78, a bare 7 and no suffix are all refused. LINE_CLOSE must match
  // exactly, so a trailing blank is enough to drop it.
  const Case cases[] = {
      {"speed dials of this instance", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_SPEEDQUERY_ID77\r\n" + speedPage,
       {WM_PAYLOAD_SPEED_QUERY}},
      {"in lower case", "ViewClass=dirqueryresult\r\nId=ietoolbar_speedquery_id77\r\n" + speedPage,
       {WM_PAYLOAD_SPEED_QUERY}},
      {"another instance's suffix", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_SPEEDQUERY_ID78\r\n" + speedPage, {}},
      {"no suffix", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_SPEEDQUERY_ID\r\n" + speedPage, {}},
      {"no Id", "ViewClass=DirQueryResult\r\n" + speedPage, {}},
      {"account", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_USER_ACCOUNT_QUERY_ID77\r\nCount=0\r\n",
       {WM_PAYLOAD_USER_ACCOUNT_QUERY_RESULT}},
      {"own contact", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_USER_CONTACT_QUERY_ID77\r\nCount=0\r\n",
       {WM_PAYLOAD_USER_CONTACT_QUERY_RESULT}},
      {"phones", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_USER_PHONE_LIST_QUERY_ID77\r\nCount=0\r\n",
       {WM_PAYLOAD_USER_PHONE_LIST_QUERY_RESULT}},
      {"personal search", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_SEARCH_PERSONAL_ID77\r\nCount=0\r\n",
       {WM_PAYLOAD_DIR_QUERY}},
      {"call search", "ViewClass=DirQueryResult\r\nId=IETOOLBAR_CALL_SEARCH_CORPORATE_ID77\r\nCount=0\r\n",
       {WM_PAYLOAD_CALL_CONTACT_QUERY}},
      {"line query of this instance", "ViewClass=LineQueryResult\r\nId=IETOOLBAR_LINE_QUERY_ID77\r\nIndex=0\r\n",
       {WM_PAYLOAD_LINE_QUERY}},
      {"line query of another", "ViewClass=LineQueryResult\r\nId=IETOOLBAR_LINE_QUERY_ID7\r\nIndex=0\r\n", {}},
      {"a closed line", "ViewClass=Notification\r\nType=Event\r\nMessage=LINE_CLOSE\r\n", {WM_TAPI_SESSION_CLOSED}},
      {"a closed line with a trailing blank", "ViewClass=Notification\r\nType=Event\r\nMessage=LINE_CLOSE \r\n", {}},
      {"another notification", "ViewClass=Notification\r\nType=Event\r\nMessage=LINE_CREATE\r\n", {}},
      {"a kind no callback takes", "ViewClass=PresenceLineInfo\r\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> posted;
    for (const auto& post : PostsOf({c.text})) posted.push_back(post.message);
    EXPECT_EQ(posted, c.posts) << c.name;
  }
  // The speed dial's page was parsed on the way.
  auto posts = PostsOf({cases[0].text});
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].text, "Office ");
}

// The event decides before the text does: CallInfo sent on Subscription.State is posted as a
// subscription state, while the same ViewClass on a phone's event is posted as call info.
TEST_F(ListenersOnHub, ANotifyOnTheSubscriptionStateEventIsAlwaysASubscriptionState) {
  struct Case {
    const char* name;
    std::string event, text;
    uint32_t post;
    std::string viewClass;
  };
  const Case cases[] = {
      {"call info on the state event", "Subscription.State",
       "ViewClass=CallInfo\r\nEvent=Call.Phone.SEP0001\r\nSubscriptionState=terminated\r\n",
       WM_PAYLOAD_SUBSCRIPTION_STATE, "Subscription.State"},
      {"no ViewClass at all", "Subscription.State", "Event=Call.Phone.SEP0001\r\nSubscriptionState=terminated\r\n",
       WM_PAYLOAD_SUBSCRIPTION_STATE, "Subscription.State"},
      {"call info elsewhere", "Call.Phone.SEP0001", "ViewClass=CallInfo\r\ncall_state=4\r\n", WM_PAYLOAD_CALL_INFO,
       "CallInfo"},
      {"the dial plan", "Popup.Client.Sync", "ViewClass=Sync.DialPlan\r\n", WM_DIAL_PLAN_SYNC, ""},
      {"tracker", "Availability.zvCallController", "ViewClass=TrackerNotify\r\nTrackedName=zvCallController\r\n",
       WM_PAYLOAD_TRACKER_NOTIFICATION, "TrackerNotify"},
      {"log-in state", "CallInfo.FreeToolbar", "ViewClass=LoginStatus\r\nStatus=Out\r\n", WM_PAYLOAD_CALL_INFO_LOGIN,
       "LoginStatus"},
  };
  for (const Case& c : cases) {
    auto posts = PostsOf({}, {{c.event, c.text}});
    // Stops the test on a wrong count, because posts[0] is read next.
    ASSERT_EQ(posts.size(), 1u) << c.name;
    EXPECT_EQ(posts[0].message, c.post) << c.name;
    EXPECT_EQ(posts[0].viewClass, c.viewClass) << c.name;
  }
  auto posts = PostsOf({}, {{cases[0].event, cases[0].text}});
  ASSERT_EQ(posts.size(), 1u);
  // The recorded event is the one named inside the text, not the event the notify was sent on.
  EXPECT_EQ(posts[0].text, "Call.Phone.SEP0001");
}

TEST_F(ListenersOnHub, TakenBackTheyPostNothingAndAFailedPostFreesItsObject) {
  GoneWindowTarget gone;
  data->SetTarget(&gone);
  ASSERT_TRUE(agent.Message(kClient, "ViewClass=DirQueryResult\r\nId=IETOOLBAR_SPEEDQUERY_ID77\r\nCount=0\r\n").ok());
  ASSERT_TRUE(testing_support::WaitUntil([&] { return gone.tries > 0; }, 10000));  // the object went (LSan sees any leak)

  // Besides silencing the listener, this drops its pointer to gone, a local that ends before
  // TearDown closes the client.
  data->SetTarget(nullptr);
  network->SetTarget(nullptr);
  const size_t before = target.Posts().size();
  ASSERT_TRUE(agent.Message(kClient, "ViewClass=LogQueryResult\r\nCount=0\r\n").ok());
  ASSERT_TRUE(agent.Notify("Subscription.State", "Event=x\r\n", kClient).ok());
  // The connection's end is not posted either.
  client->CloseConnection();
  // No marker can show that the frames were handled, since nothing may be posted now, so a passing
  // run waits the full 500 ms.
  EXPECT_FALSE(testing_support::WaitUntil([&] { return target.Posts().size() > before; }, 500));
  // Still one: the failed post was not tried again, and the later frames did not reach the former
  // target.
  EXPECT_EQ(gone.tries, 1);
}

}  // namespace
