/*
 * Calls the tracker and the server's name mapping directly, with no hub listening and no client
 * logged in. The tests cover how an event text yields a party name, how many parties one tracker
 * takes on, and what tag a client name becomes.
 */
#include <gtest/gtest.h>

#include <string>

#include "ipc/src/ISIPora.h"
#include "lss/src/ZvAvailabilityTracker.h"
#include "lss/src/ZvLocalSipServer.h"

namespace {

TEST(AvailabilityEvent, TwoPiecesAndTheFirstIsAvailabilityWithoutCase) {
  // Empty pieces do not count: "availability..bob" and "AVAILABILITY.bob." both come to two
  // pieces, while "Availability.bob.x" has three and "Availability" one, so both are refused.
  struct Case {
    const char* event;
    const char* name;  // null: not an availability event
  } cases[] = {
      {"Availability.bob", "bob"},         {"availability..bob", "bob"}, {"AVAILABILITY.bob.", "bob"},
      {"Availability", nullptr},           {"Availability.bob.x", nullptr}, {"Presence.bob", nullptr},
      {"Tracker.Tracked.Status", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a name left by an earlier row cannot pass for this one's.
    std::string name;
    EXPECT_EQ(ZvAvailabilityTracker::ParseAvailabilityEvent(c.event, name), c.name != nullptr) << c.event;
    if (c.name) {
      EXPECT_EQ(name, c.name) << c.event;
    }
  }
  std::string name;
  EXPECT_FALSE(ZvAvailabilityTracker::ParseAvailabilityEvent(nullptr, name));
}

TEST(AvailabilityTracker, TheNumberOfTrackedPartiesIsBounded) {
  ZvAvailabilityTracker tracker(0, "secret");
  ISIPoraUserAgent* from = CreateSIPoraUserAgent();
  from->SetName("desk");
  size_t accepted = 0;
  // Runs one past the bound: kMaxTrackedClients + 1 different names are offered, so exactly one
  // has to be refused.
  for (size_t i = 0; i <= ZvAvailabilityTracker::kMaxTrackedClients; ++i) {
    ISIPoraEvent* event = CreateSIPoraEvent(("Availability.user" + std::to_string(i)).c_str());
    accepted += tracker.OnSubscription(from, event, nullptr, nullptr, 1) ? 1 : 0;
    event->Release();
  }
  EXPECT_EQ(accepted, ZvAvailabilityTracker::kMaxTrackedClients);
  EXPECT_EQ(tracker.TrackedCount(), ZvAvailabilityTracker::kMaxTrackedClients);
  // A party already tracked is still served.
  ISIPoraEvent* known = CreateSIPoraEvent("Availability.user0");
  EXPECT_TRUE(tracker.OnSubscription(from, known, nullptr, nullptr, 2));
  known->Release();
  from->Release();
}

TEST(ClientTag, ShortFormsOfTheKnownNames) {
  struct Case {
    const char* name;
    const char* tag;
  } cases[] = {
      {"zvLocalAvailabilityTracker", "SRd_LocalAvai"},
      {"zvPopup_QuickSearch", "SRd_popup_QSearch"},
      {"<Quillbay>Outlook", "SRd_<QB>Outlook"},
      {"zvCallController", "SRd_zvCallController"},
      {"", ""},
      {nullptr, ""},
  };
  // A name without a short form keeps its full text behind the prefix, but an empty or null name
  // gives an empty tag, without the prefix.
  for (const Case& c : cases) EXPECT_EQ(ZvLocalSipServer::MapClientName(c.name, "SRd_"), c.tag);
}

}  // namespace
