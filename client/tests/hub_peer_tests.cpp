// The notices that the real hub sends read as the tray window reads them: the availability tracker's reports
// on a party logging in and out, and the end of a subscription whose publisher left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/messaging/EventMessages.h"
#include "client/tests/hub_party.h"
#include "testing/fixtures.h"

namespace {

using client_testing::HubParty;
using client_testing::LocalHubService;

constexpr const char* kTracker = "zvLocalAvailabilityTracker";

class RealHubTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root_;
  LocalHubService hub_;
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST_F(RealHubTest, TrackerReportsOfAPartyLoggingInAndOut) {
  ASSERT_TRUE(hub_.ready());
  HubParty desk("zvPopup_FreeToolbar");
  ASSERT_TRUE(desk.LogIn(hub_.port()));
  ASSERT_EQ(desk.Subscribe(kTracker, "Availability.zvCallController"), 200);
  const std::string event = "Availability.zvCallController";

  auto controller = std::make_unique<HubParty>("zvCallController");
  ASSERT_TRUE(controller->LogIn(hub_.port()));
  std::string up = desk.WaitNotice(event, [](const std::string& p) { return Contains(p, "Availability=connected"); });
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(Message::getMessageTypeString(up.c_str()), "Unknown");  // TrackerNotify is no kind of the table
  AvailabilityMessage connected;
  connected.loadData(up.c_str());
  EXPECT_EQ(connected.TrackedName, "zvCallController");
  EXPECT_TRUE(connected.connected);
  EXPECT_FALSE(connected.ready);

  controller->Publish("Tracker.Tracked.Status", "ServerStatus=ready\r\n");
  std::string status = desk.WaitNotice(event, [](const std::string& p) { return Contains(p, "ServerStatus=ready"); });
  ASSERT_FALSE(status.empty());
  AvailabilityMessage ready;
  ready.loadData(status.c_str());
  EXPECT_TRUE(ready.connected);
  EXPECT_TRUE(ready.ready);

  controller.reset();
  std::string down;
  int reports = 0;
  desk.WaitNotice(event, [&](const std::string& p) {
    // the second "disconnected" report: the first came before the controller logged in
    if (Contains(p, "Availability=disconnected") && ++reports == 2) down = p;
    return !down.empty();
  });
  ASSERT_FALSE(down.empty());
  AvailabilityMessage gone;
  gone.loadData(down.c_str());
  EXPECT_EQ(gone.TrackedName, "zvCallController");
  EXPECT_FALSE(gone.connected);
  EXPECT_FALSE(gone.ready);
}

TEST_F(RealHubTest, SubscriptionEndsWhenThePublisherLeaves) {
  ASSERT_TRUE(hub_.ready());
  HubParty desk("zvPopup_FreeToolbar");
  HubParty controller("zvCallController");
  ASSERT_TRUE(desk.LogIn(hub_.port()));
  ASSERT_TRUE(controller.LogIn(hub_.port()));
  ASSERT_EQ(desk.Subscribe("zvCallController", "Call.Phone.SEP001"), 200);
  controller.Leave();
  std::string text = desk.WaitNotice("Subscription.State", [](const std::string&) { return true; });
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(Message::getMessageType(text.c_str()), MESSAGE_TYPE_NONE);
  SubscriptionStateMessage notice;
  notice.loadData(text.c_str());
  EXPECT_TRUE(notice.terminated);
  EXPECT_EQ(notice.Event, "Call.Phone.SEP001");
  EXPECT_EQ(notice.eventKind, "CallEvent");
  EXPECT_EQ(notice.agentName, "zvCallController");
  EXPECT_EQ(notice.phoneName, "SEP001");
}

}  // namespace
