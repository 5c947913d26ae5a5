// The forking notifier on its own (a recording sender) and behind a real server with 200 subscribers, and the
// response tracker.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "ipc/tests/server_host.h"
#include "testing/fixtures.h"

namespace {

// Records each NOTIFY as "<target> <event>".
class RecordingSender : public ISIPora {
 public:
  // Holds the records in the order the notifier made them. The fixture's Notify empties it first,
  // so it then shows the deliveries of one event only.
  std::vector<std::string> sent;
  EnumSIPoraStatus SendSIPoraMessage(ISIPoraUserAgent*, ISIPoraPayload*, int*, ISIPoraUserAgent*) override {
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraNotify(ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload*, int*,
                                    ISIPoraUserAgent*) override {
    // Takes the name from the event the notifier hands over, not from the one the test published,
    // so a record tells which subscription was served: publishing "A.C" gives "star A.*".
    sent.push_back(std::string(to->GetName()) + " " + event->GetName());
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraSubscribe(ISIPoraUserAgent*, ISIPoraEvent*, int*, ISIPoraUserAgent*, const char*,
                                       const char*) override {
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraUnsubscribe(ISIPoraUserAgent*, ISIPoraEvent*, int*, ISIPoraUserAgent*, const char*,
                                         const char*) override {
    return SIPORA_OK;
  }
  EnumSIPoraStatus SendSIPoraResponse(ISIPoraUserAgent*, int, ISIPoraPayload*, int, ISIPoraUserAgent*) override {
    return SIPORA_OK;
  }
};

class NotifierTest : public ::testing::Test {
 protected:
  RecordingSender sender;
  // Declared after sender because members are built in order and the notifier takes the sender's
  // address.
  ISIPoraForkingNotifier* notifier = CreateSIPoraForkingNotifier(&sender);
  // The release runs in the destructor body, before the members are destroyed, so the sender
  // outlives this hold on the notifier.
  ~NotifierTest() override { notifier->Release(); }

  // Adds the agent on every call unless told not to. "both" is thus added twice, and its first
  // subscription has to survive the second AddAgent. The local agent and the event are given up on
  // return, so the notifier has to keep whatever it needs of them itself.
  void Subscribe(const char* who, const char* name, bool add = true) {
    Agent agent(who);
    if (add) notifier->AddAgent(agent.get());
    ISIPoraEvent* event = CreateSIPoraEvent(name);
    notifier->Subscribe(agent.get(), event);
    event->Release();
  }
  // Publishes without a sender or payload and reads the records straight after the call, which
  // relies on the notifier calling the sender before Notify returns.
  std::vector<std::string> Notify(const char* name) {
    sender.sent.clear();
    ISIPoraEvent* event = CreateSIPoraEvent(name);
    notifier->Notify(nullptr, event, nullptr, 0);
    event->Release();
    return sender.sent;
  }
};

using Sent = std::vector<std::string>;

// All the subscriptions stand at once, so each row also checks who must not be reached: "A.B.C"
// goes to "A.*" but not to "A.B". The order of the calls matters for "P.*" and "P.*.Q", where one
// row depends on which was subscribed first.
TEST_F(NotifierTest, PatternsReachTheirSubscribersOnceUnderTheSubscribedName) {
  Subscribe("star", "A.*");
  Subscribe("exact", "A.B");
  Subscribe("both", "Call.Phone.100");
  Subscribe("both", "Call.*");
  Subscribe("any", "*");
  Subscribe("dots", "D..E");
  Subscribe("lower", "m.*");
  Subscribe("older", "P.*");
  Subscribe("newer", "P.*.Q");
  struct Case {
    const char* event;
    Sent sent;
  };
  // "both" has two subscriptions that fit "Call.Phone.100" and must appear once, under the exact
  // name. "a.b" counts as the subscribed "A.B" and so reaches "A.*" too, while "M.Y", which nobody
  // subscribed in another case, does not reach "m.*".
  for (const Case& c : {Case{"A.B.C", {"star A.*", "any *"}},
                        Case{"A.C", {"star A.*", "any *"}},
                        Case{"a.b", {"exact a.b", "star A.*", "any *"}},  // names are one without case
                        Case{"A", {"any *"}},                             // "*" needs a further token
                        Case{"Call.Phone.100", {"both Call.Phone.100", "any *"}},
                        Case{"D.E", {"dots D..E", "any *"}},  // empty tokens do not count
                        Case{".D.E.", {"dots D..E", "any *"}},
                        Case{"M.Y", {"any *"}},               // tokens are compared with their case
                        Case{"m.X", {"lower m.*", "any *"}},
                        Case{"P.X.Q", {"older P.*", "newer P.*.Q", "any *"}},
                        // Of two patterns that match each other the older one reaches the newer one only.
                        Case{"P.*.Q", {"newer P.*.Q", "older P.*", "any *"}},
                        Case{"P.*", {"older P.*", "any *"}}}) {
    Sent got = Notify(c.event);
    // The order among subscribers is not under test. Sorting keeps duplicates, so a second
    // delivery to the same agent still fails the comparison.
    std::sort(got.begin(), got.end());
    Sent want = c.sent;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.event;
  }
}

// The first Notify makes the name known while nobody listens. A notifier that remembered "no
// subscribers" for it would miss the pattern added afterwards.
TEST_F(NotifierTest, APatternSubscribedLaterReachesANameNotifiedBefore) {
  EXPECT_EQ(Notify("Availability.bob"), Sent{});
  Subscribe("watcher", "Availability.*");
  EXPECT_EQ(Notify("Availability.bob"), (Sent{"watcher Availability.*"}));
}

TEST_F(NotifierTest, AgentsMustBeAddedAndLoseTheirSubscriptionsWhenRemoved) {
  // Subscribes without AddAgent: the subscription must have no effect, not even a delayed one.
  Subscribe("late", "X.Y", false);
  EXPECT_EQ(Notify("X.Y"), Sent{});
  Subscribe("late", "X.Y");
  EXPECT_EQ(Notify("X.Y"), (Sent{"late X.Y"}));
  Agent late("late");
  notifier->RemoveAgent(late.get());
  // Adding the agent again proves that the removal dropped its subscription. Without this step the
  // silence could come merely from the agent being unknown.
  notifier->AddAgent(late.get());
  EXPECT_EQ(Notify("X.Y"), Sent{});
  Subscribe("late", "X.Y");
  // Unsubscribes with another case than "X.Y" was subscribed with, and the subscription must still
  // be found.
  ISIPoraEvent* event = CreateSIPoraEvent("x.y");
  notifier->Unsubscribe(late.get(), event);
  event->Release();
  EXPECT_EQ(Notify("X.Y"), Sent{});
}

// One publisher and 200 subscribers, all real clients of a real server with the notifier behind its host.
TEST(NotifierThroughServer, TwoHundredSubscribersGetEachNotificationOnceAndInOrder) {
  testing_support::TempRoot root;
  TestHost host;
  // The notifier is put in place before Start, so no client can join a host that lacks it.
  host.notifier = CreateSIPoraForkingNotifier(host.server());
  int port = host.Start();
  ASSERT_NE(port, 0);
  constexpr int kSubscribers = 200;
  constexpr int kNotifications = 5;
  std::vector<std::unique_ptr<TestParty>> parties;
  ISIPoraEvent* pattern = CreateSIPoraEvent("Call.*");
  ISIPoraEvent* exact = CreateSIPoraEvent("Call.Phone.100");
  for (int i = 0; i < kSubscribers; ++i) {
    auto party = std::make_unique<TestParty>(("sub" + std::to_string(i)).c_str());
    ASSERT_TRUE(party->Join(port)) << i;
    int cseq = 0;
    // Every third one subscribes to the name as well as to the pattern: still one NOTIFY each.
    for (ISIPoraEvent* event : {pattern, exact}) {
      // Agents 0, 3, 6 up to 198 take both events, 67 of the 200. The others take the pattern
      // only.
      if (event == exact && i % 3 != 0) continue;
      ASSERT_EQ(party->send()->SendSIPoraSubscribe(nullptr, event, &cseq, nullptr, nullptr, nullptr), SIPORA_OK);
      // Waits for the 200 that carries this request's cseq. When the loop ends, the server has
      // confirmed every subscription, so the publisher cannot overtake one.
      ASSERT_TRUE(party->lines.WaitFor("response zvLocalSipServer 200 " + std::to_string(cseq))) << i;
    }
    parties.push_back(std::move(party));
  }
  TestParty publisher("publisher");
  ASSERT_TRUE(publisher.Join(port));
  for (int n = 0; n < kNotifications; ++n) {
    ISIPoraPayload* payload = CreateSIPoraPayload(64);
    std::string body = "n" + std::to_string(n);
    payload->SetData(body.c_str(), static_cast<int>(body.size()));
    int cseq = 0;
    ASSERT_EQ(publisher.send()->SendSIPoraNotify(nullptr, exact, payload, &cseq, nullptr), SIPORA_OK);
    payload->Release();
  }
  for (int i = 0; i < kSubscribers; ++i) {
    TestParty& party = *parties[i];
    // The exact name wins over the pattern, so sub3 is notified as "Call.Phone.100" and sub4 as
    // "Call.*".
    const std::string name = i % 3 == 0 ? "Call.Phone.100" : "Call.*";
    // "n4" is sent last, so with the order kept the four before it are already there. The
    // comparison of the whole list then catches a missing, repeated or swapped one.
    ASSERT_TRUE(party.lines.WaitFor("notify publisher " + name + " n" + std::to_string(kNotifications - 1))) << i;
    Sent want;
    for (int n = 0; n < kNotifications; ++n) want.push_back("notify publisher " + name + " n" + std::to_string(n));
    EXPECT_EQ(party.lines.Starting("notify "), want) << i;
  }
  // The publisher never subscribed, so its own notifications must not come back to it.
  EXPECT_EQ(publisher.lines.Starting("notify ").size(), 0u);
  pattern->Release();
  exact->Release();
  // The server stops before the clients go, and the notifier is released last, while the host
  // whose server it was created with still exists.
  host.server()->Stop();
  parties.clear();
  host.notifier->Release();
}

// Tracker.

class TrackerListener : public ISIPoraResponseListener {
 public:
  Lines lines;
  // The line reads "timeout <first> <second> <cseq> <tag>". The tag is the number given to Track,
  // which shows which of several trackings was reported.
  void OnTimeOut(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int tag) override {
    lines.Add("timeout " + Name(a) + " " + Name(b) + " " + std::to_string(cseq) + " " + std::to_string(tag));
  }
  // The tag comes after the status, and the payload's text last, if there is one: cseq 8, status
  // 200, tag 2 and "ok" give "response alice bob 8 200 2 ok".
  void OnResponse(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int status, ISIPoraPayload* payload,
                  int tag) override {
    lines.Add("response " + Name(a) + " " + Name(b) + " " + std::to_string(cseq) + " " + std::to_string(status) +
              " " + std::to_string(tag) + (payload ? " " + std::string(payload->GetData(), payload->GetSize()) : ""));
  }

 private:
  // A missing agent shows as "-", so a line keeps its number of fields.
  static std::string Name(ISIPoraUserAgent* agent) { return agent ? agent->GetName() : "-"; }
};

// Track takes the cseq third, then the tag and the time-out in milliseconds, while OnResponse
// takes the status third and the cseq last.
TEST(ResponseTracker, ReportsTheFirstResponseOrTheTimeOutNeverBoth) {
  TrackerListener listener;
  ISIPoraResponseTracker* tracker = CreateSIPoraResponseTracker(&listener);
  Agent alice("alice"), bob("bob"), carol("carol");
  ISIPoraPayload* payload = CreateSIPoraPayload(16);
  payload->SetData("ok", 2);

  tracker->Track(alice.get(), bob.get(), 7, 1, 150);
  // Has the same 150 ms as request 7 but gets an answer, so its timer must pass without a report.
  tracker->Track(alice.get(), bob.get(), 8, 2, 150);
  tracker->Track(alice.get(), bob.get(), 8, 3, 10000);  // the first tracking of a request stands
  tracker->Track(nullptr, bob.get(), 9, 4, 10000);      // any first agent matches
  tracker->OnResponse(alice.get(), bob.get(), 200, payload, 8);
  tracker->OnResponse(alice.get(), bob.get(), 486, nullptr, 8);  // a second answer, from a forked copy
  // Request 9 was tracked without a first agent. The report must name carol, who came with the
  // response, rather than "-".
  tracker->OnResponse(carol.get(), bob.get(), 200, nullptr, 9);
  tracker->OnResponse(alice.get(), carol.get(), 200, nullptr, 1);  // nothing tracked

  EXPECT_TRUE(listener.lines.WaitFor("timeout alice bob 7 1"));
  EXPECT_TRUE(listener.lines.WaitFor("response alice bob 8 200 2 ok"));
  EXPECT_TRUE(listener.lines.WaitFor("response carol bob 9 200 4"));
  // The answered request's timer has passed by the time the unanswered one's has.
  EXPECT_EQ(listener.lines.All().size(), 3u);

  // Its key can be tracked again once it is done with.
  tracker->Track(alice.get(), bob.get(), 7, 5, 0);
  EXPECT_TRUE(listener.lines.WaitFor("timeout alice bob 7 5"));
  tracker->Track(alice.get(), bob.get(), 10, 6, 60000);  // still pending when the tracker goes
  // Released while the listener and the agents, which are locals of this test, still exist.
  tracker->Release();
  payload->Release();
}

}  // namespace
