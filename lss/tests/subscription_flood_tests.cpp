// zvLSS in local mode under one client's flood of subscriptions to names nobody else uses: tens of thousands of
// new event names, and thousands of made-up parties at the availability tracker, while other clients go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "lss/src/ZvAvailabilityTracker.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace hub_testing;
using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point began) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
}

std::string TrackerNotify(const std::string& name, bool connected) {
  return "ViewClass=TrackerNotify\r\nTrackedName=" + name + "\r\nAvailability=" +
         (connected ? "connected" : "disconnected") + "\r\nStatusData=no\r\n";
}

// Counts the answers a party gets as they come, by status: a wait over all of its frames would cost as much as
// the frames it has.
class AnswerCount {
 public:
  explicit AnswerCount(HubParty& party) {
    party.SetObserver([this](const Frame& frame) {
      if (frame.kind != FrameKind::kResponse) return;
      // Granted first: once the answers reach a count, so many of them are in the granted count too.
      if (frame.status == 200) granted_.Add();
      answers_.Add();
    });
  }
  bool WaitAnswers(long count, int timeoutMs) { return answers_.WaitAtLeast(count, timeoutMs); }
  long Answers() { return answers_.Value(); }
  long Granted() { return granted_.Value(); }

 private:
  testing_support::Counter answers_, granted_;
};

// Sends count SUBSCRIBEs (or UNSUBSCRIBEs) of the names made by name(i) to addressee, keeping at most a window
// of them unanswered; false when not all are answered within a minute.
template <class Name>
bool SendAll(HubParty& party, AnswerCount& answers, const std::string& addressee, long count, const Name& name,
             bool subscribe = true) {
  constexpr long kWindow = 500;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  auto left = [&] {
    return static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  const long before = answers.Answers();
  for (long i = 0; i < count; ++i) {
    if (i >= kWindow && !answers.WaitAnswers(before + i - kWindow + 1, left())) return false;
    Sent sent = subscribe ? party.Subscribe(addressee, name(i)) : party.Unsubscribe(addressee, name(i));
    if (!sent.ok()) return false;
  }
  return answers.WaitAnswers(before + count, left());
}

class SubscriptionFlood : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hub_.Ready()) << hub_.Status(); }
  HubService hub_;
  const int port_ = hub_.Port();
};

// Each new name costs the hub the same whatever names came before, and the client lock it is taken under is
// never held long: another client's subscription and publication go through as quickly as without the flood.
TEST_F(SubscriptionFlood, TensOfThousandsOfNewEventNamesAreAnsweredQuicklyWhileOthersGoOn) {
  constexpr long kNames = 30000;
  HubParty flood("flood"), publisher("publisher"), watcher("watcher");
  ASSERT_TRUE(flood.LogInAuthorized(port_));
  ASSERT_TRUE(publisher.LogInAuthorized(port_));
  ASSERT_TRUE(watcher.LogInAuthorized(port_));
  AnswerCount answers(flood);

  std::atomic<bool> flooding{true};
  long slowestRound = 0;
  int rounds = 0;
  std::thread others([&] {
    // Rounds go on until the flood ends, and at least a few of them run beside it.
    while (flooding || rounds < 3) {
      const std::string event = "Probe.Round." + std::to_string(rounds);
      const auto began = Clock::now();
      const bool subscribed = watcher.SubscribeAnswered("publisher", event, nullptr, nullptr, 10000);
      publisher.Notify(event, "Round=" + std::to_string(rounds));
      const bool notified = subscribed && watcher.WaitNotify(event, "Round=" + std::to_string(rounds), 10000);
      EXPECT_TRUE(notified) << event;
      slowestRound = std::max(slowestRound, MsSince(began));
      ++rounds;
      if (!notified) return;
    }
  });
  const auto began = Clock::now();
  const bool answered = SendAll(flood, answers, "zvLocalSipServer", kNames,
                                [](long i) { return "Flood." + std::to_string(i) + ".State"; });
  const long took = std::max(1L, MsSince(began));
  flooding = false;
  others.join();

  ASSERT_TRUE(answered) << answers.Answers() << " of " << kNames << " answered in " << took << " ms";
  EXPECT_EQ(answers.Granted(), kNames);
  const long rate = kNames * 1000 / took;
  std::cout << kNames << " new event names answered in " << took << " ms (" << rate << " a second); slowest of "
            << rounds << " other subscriptions with a publication: " << slowestRound << " ms\n";
  RecordProperty("new_events_per_second", std::to_string(rate));
  EXPECT_GE(rate, 1000);
  EXPECT_LE(slowestRound, 1000);

  // The flood's subscriptions hold, and once it has left a pattern over its names still reaches them.
  publisher.Notify("Flood.7.State", "Seven");
  flood.SetObserver(nullptr);
  EXPECT_TRUE(flood.WaitNotify("Flood.7.State", "Seven"));
  flood.Leave();
  ASSERT_TRUE(watcher.SubscribeAnswered("zvLocalSipServer", "Flood.*"));
  publisher.Notify("Flood.8.State", "Eight");
  EXPECT_TRUE(watcher.WaitNotify("Flood.*", "Eight"));
}

// Subscriptions from one client to another on new events cost the hub the same whatever came before: batch
// after batch is answered in about the time of the first. What is recorded still matches events without regard
// to case and goes with a party that leaves.
TEST_F(SubscriptionFlood, TensOfThousandsOfSubscriptionsToAnotherClientAreAnsweredAtASteadyRate) {
  constexpr long kBatches = 6, kBatch = 10000;
  auto flood = std::make_unique<HubParty>("flood");
  HubParty publisher("publisher"), watcher("watcher"), marker("marker");
  for (HubParty* party : {flood.get(), &publisher, &watcher, &marker}) {
    ASSERT_TRUE(party->LogInAuthorized(port_)) << party->Name();
  }
  AnswerCount answers(*flood);
  std::vector<long> took;
  for (long batch = 0; batch < kBatches; ++batch) {
    const auto began = Clock::now();
    ASSERT_TRUE(SendAll(*flood, answers, "publisher", kBatch,
                        [batch](long i) { return "Peer." + std::to_string(batch * kBatch + i) + ".State"; }))
        << "batch " << batch << ": " << answers.Answers() << " answered";
    took.push_back(std::max(1L, MsSince(began)));
    std::cout << "batch " << batch << " of " << kBatch << " new events answered in " << took.back() << " ms\n";
    // A batch may take a few times as long as the first on a loaded machine, not ever longer as the
    // subscriptions add up.
    const long bound = 3 * took.front() + 2000;
    ASSERT_LE(took.back(), bound) << "batch " << batch << " after " << batch * kBatch << " subscriptions";
  }
  EXPECT_EQ(answers.Granted(), kBatches * kBatch);
  RecordProperty("slowest_batch_ms", std::to_string(*std::max_element(took.begin(), took.end())));

  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe("publisher", "Case.Event").cseq, 200));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe("publisher", "Kept.Event").cseq, 200));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Unsubscribe("publisher", "CASE.EVENT").cseq, 200));
  // The flood leaves, and a newcomer takes its name: none of the flood's subscriptions is the newcomer's.
  flood.reset();
  HubParty newcomer("flood");
  ASSERT_TRUE(newcomer.LogInAuthorized(port_));
  publisher.Leave();
  EXPECT_TRUE(watcher.WaitNotify("Subscription.State", "Event=Kept.Event\r\nSubscriptionState=terminated\r\n"));
  // Sent after the publisher's notices, which go out under the client lock that this waits for.
  for (HubParty* party : {&watcher, &newcomer}) {
    marker.Message(party->Name(), "Marker");
    ASSERT_TRUE(party->WaitFor(IsMessageWith("Marker"))) << party->Name();
  }
  EXPECT_EQ(watcher.Count(IsKind(FrameKind::kNotify)), 1u);
  EXPECT_EQ(newcomer.Count(IsKind(FrameKind::kNotify)), 0u);
}

// Made-up parties that only subscriptions name are bounded and go with their subscribers; every party that logs
// in is tracked whatever their number.
TEST_F(SubscriptionFlood, MadeUpPartiesNeitherCrowdOutPartiesThatLogInNorOutliveTheirSubscribers) {
  const std::string tracker = ZvAvailabilityTracker::kName;
  constexpr long kMadeUp = 3000;
  auto flood = std::make_unique<HubParty>("flood");
  HubParty watcher("watcher");
  ASSERT_TRUE(flood->LogInAuthorized(port_));
  ASSERT_TRUE(watcher.LogInAuthorized(port_));
  AnswerCount answers(*flood);
  auto madeUp = [](long i) { return "Availability.madeup" + std::to_string(i); };
  ASSERT_TRUE(SendAll(*flood, answers, tracker, kMadeUp, madeUp)) << answers.Answers() << " answered";
  EXPECT_GE(answers.Granted(), 1L);
  EXPECT_LT(answers.Granted(), kMadeUp);  // bounded

  // A party that logs in now is tracked: its watcher is granted and sees it come.
  HubParty latecomer("latecomer");
  ASSERT_TRUE(latecomer.LogInAuthorized(port_));
  // The tracker asks each party it has taken on for its status.
  ASSERT_TRUE(latecomer.WaitFor([&](const Frame& f) { return f.kind == FrameKind::kSubscribe && f.from == tracker; }));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.latecomer").cseq, 200));
  EXPECT_TRUE(watcher.WaitNotify("Availability.latecomer", TrackerNotify("latecomer", true)));
  // While the flood holds the bound, one more made-up party is refused...
  EXPECT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.another").cseq, 401));
  // ... and once it has given up its subscriptions, or left, there is room again.
  const long granted = answers.Granted();
  ASSERT_TRUE(SendAll(*flood, answers, tracker, granted, madeUp, false));
  EXPECT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.another").cseq, 200));
  ASSERT_TRUE(SendAll(*flood, answers, tracker, kMadeUp, madeUp));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.flood").cseq, 200));
  flood.reset();
  // Told once the tracker has learnt that the flood left.
  ASSERT_TRUE(watcher.WaitNotify("Availability.flood", TrackerNotify("flood", false)));
  EXPECT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.third").cseq, 200));
  EXPECT_TRUE(watcher.WaitNotify("Availability.third", TrackerNotify("third", false)));
  // The latecomer's record is still there: its watcher sees it go.
  latecomer.Leave();
  EXPECT_TRUE(watcher.WaitNotify("Availability.latecomer", TrackerNotify("latecomer", false)));
}

}  // namespace
