// The notices that the real hub sends read as the tray window reads them: the availability tracker's reports
// on a party logging in and out, and the end of a subscription whose publisher left.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client/messaging/EventMessages.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using hub_testing::Frame;
using hub_testing::FrameKind;
using hub_testing::FramePredicate;
using hub_testing::HubParty;
using hub_testing::HubService;

constexpr const char* kTracker = "zvLocalAvailabilityTracker";

class RealHubTest : public ::testing::Test {
 protected:
  HubService hub_;  // local mode, in a machine root of its own
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The status of the answer to a SUBSCRIBE of event at to, or 0 when none came in time.
int Subscribe(HubParty& party, const std::string& to, const std::string& event) {
  hub_testing::Sent sent = party.Subscribe(to, event);
  return sent.ok() ? party.WaitAnswerStatus(sent.cseq) : 0;
}

FramePredicate IsNotice(const std::string& event, const std::function<bool(const std::string&)>& match) {
  return [event, match](const Frame& f) { return f.kind == FrameKind::kNotify && f.event == event && match(f.Text()); };
}

// The payload of the first notice on event that match accepts; empty when none came in time.
std::string WaitNotice(HubParty& party, const std::string& event,
                       const std::function<bool(const std::string&)>& match) {
  Frame notice;
  return party.WaitFor(IsNotice(event, match), &notice) ? notice.Text() : "";
}

TEST_F(RealHubTest, TrackerReportsOfAPartyLoggingInAndOut) {
  ASSERT_TRUE(hub_.Ready()) << hub_.Status();
  HubParty desk("zvPopup_FreeToolbar");
  ASSERT_TRUE(desk.LogInAuthorized(hub_.Port()));
  ASSERT_EQ(Subscribe(desk, kTracker, "Availability.zvCallController"), 200);
  const std::string event = "Availability.zvCallController";

  auto controller = std::make_unique<HubParty>("zvCallController");
  ASSERT_TRUE(controller->LogInAuthorized(hub_.Port()));
  std::string up = WaitNotice(desk, event, [](const std::string& p) { return Contains(p, "Availability=connected"); });
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(Message::getMessageTypeString(up.c_str()), "Unknown");  // TrackerNotify is no kind of the table
  AvailabilityMessage connected;
  connected.loadData(up.c_str());
  EXPECT_EQ(connected.TrackedName, "zvCallController");
  EXPECT_TRUE(connected.connected);
  EXPECT_FALSE(connected.ready);

  controller->Notify("Tracker.Tracked.Status", "ServerStatus=ready\r\n");
  std::string status = WaitNotice(desk, event, [](const std::string& p) { return Contains(p, "ServerStatus=ready"); });
  ASSERT_FALSE(status.empty());
  AvailabilityMessage ready;
  ready.loadData(status.c_str());
  EXPECT_TRUE(ready.connected);
  EXPECT_TRUE(ready.ready);

  controller.reset();
  // the second "disconnected" report: the first came before the controller logged in
  FramePredicate isDown =
      IsNotice(event, [](const std::string& p) { return Contains(p, "Availability=disconnected"); });
  std::string down;
  if (desk.WaitCount(isDown, 2)) down = desk.Frames(isDown)[1].Text();
  ASSERT_FALSE(down.empty());
  AvailabilityMessage gone;
  gone.loadData(down.c_str());
  EXPECT_EQ(gone.TrackedName, "zvCallController");
  EXPECT_FALSE(gone.connected);
  EXPECT_FALSE(gone.ready);
}

TEST_F(RealHubTest, SubscriptionEndsWhenThePublisherLeaves) {
  ASSERT_TRUE(hub_.Ready()) << hub_.Status();
  HubParty desk("zvPopup_FreeToolbar");
  HubParty controller("zvCallController");
  ASSERT_TRUE(desk.LogInAuthorized(hub_.Port()));
  ASSERT_TRUE(controller.LogInAuthorized(hub_.Port()));
  ASSERT_EQ(Subscribe(desk, "zvCallController", "Call.Phone.SEP001"), 200);
  controller.Leave();
  std::string text = WaitNotice(desk, "Subscription.State", [](const std::string&) { return true; });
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
