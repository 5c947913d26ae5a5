// The presence server's notices of changed users and the dial plan's notice, as the add-in takes them on the
// mail client's thread: only an update of the user's own entry changes anything, and a move of that entry to
// another group asks the directory agent (a hub party here) for the contact again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin_fixture.h"
#include "mailaddin/AddinIds.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace addin_testing;
using namespace mailaddin;
using platform::com::Argument;

std::string AddinLog() { return testing_support::ReadFile(Configure::GetOLToolbarLogFile()); }

bool Logged(const std::string& line, size_t from) {
  return testing_support::WaitUntil([&] { return AddinLog().find(line, from) != std::string::npos; }, 5000);
}

ContactInfo OwnContact() {
  ContactInfo contact;
  contact.pkid = 12;
  contact.displayName = "Ann Smith";
  contact.department = "Sales";
  contact.availability = "Available";
  contact.location = "Office";
  contact.message = "";
  return contact;
}

std::string Notice(const std::string& method, int agent, const std::string& current, const std::string& previous) {
  return "ViewClass=PresenceInfoUpdateNotification\r\nMethod=" + method + "\r\nAgent-ID=" + std::to_string(agent) +
         "\r\nName=Ann B. Smith\r\nCurrentGroupName=" + current + "\r\nPreviousGroupName=" + previous +
         "\r\nAvailability=Busy\r\nLocation=Home\r\nMessage=Back at two\r\n";
}

class AddinPresence : public AddinFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    Connect(14, OnHub(hub.Port(), "ann", "Sip-Secret-2"));
    ASSERT_TRUE(loop.RunUntil([&] { return addin->m_bLocalSipServerUp.load(); }, 15000));
    ASSERT_TRUE(directory.LogInAuthorized(hub.Port()));
  }
  // A request of the add-in with this base id, as the directory agent received them.
  size_t Requests(const char* baseId) {
    const std::string id = "Id=" + addin->GetExtendedID(baseId) + "\r\n";
    return directory.Count([&](const hub_testing::Frame& f) {
      return f.kind == hub_testing::FrameKind::kMessage && f.Text().find(id) != std::string::npos;
    });
  }
  HRESULT Call(int32_t method, const std::string& text) {
    return addin->Invoke(method, {Argument::Text(Utf16(text))});
  }

  hub_testing::HubService hub;
  hub_testing::HubParty directory{"zvDatabaseServer"};
};

TEST_F(AddinPresence, OnlyAnUpdateOfTheOwnEntryIsTakenAndAGroupChangeAsksForTheContactAgain) {
  struct Case {
    const char* name;
    std::string text;
    bool copied;          // the own contact takes the notice's fields
    bool asksContact;     // a contact query goes to the directory agent
    const char* logged;   // a line the case writes (null: none asked)
  };
  const Case cases[] = {
      {"insert", Notice("Insert", 40, "Sales", ""), false, false, "ProcessPresenceUserUpdateInfo - add new user"},
      {"update of another", Notice("Update", 40, "Support", "Sales"), false, false,
       "ProcessPresenceUserUpdateInfo - current User's contact change - requery"},
      {"update of the own entry", Notice("Update", 12, "Sales", "Sales"), true, false, nullptr},
      {"delete", Notice("Delete", 40, "Support", ""), false, false,
       "ProcessPresenceUserUpdateInfo - contact deleted - contact id:40 - group:Support"},
      {"update in small letters", Notice("update", 12, "Support", "Sales"), false, false, nullptr},
      {"move of the own entry", Notice("Update", 12, "Support", "Sales"), true, true, nullptr},
  };
  size_t speedQueries = Requests(addin_ids::kSpeedQuery);
  size_t contactQueries = Requests(addin_ids::kUserContactQuery);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addin->m_nConnectionStep = 5;
    addin->m_UserAccount.contact = OwnContact();
    const size_t logSize = AddinLog().size();
    ASSERT_EQ(Call(kDispProcessPresenceUserUpdateInfo, c.text), platform::com::S_OK);
    const ContactInfo& own = addin->m_UserAccount.contact;
    if (c.copied) {
      EXPECT_EQ(own.pkid, 12);
      EXPECT_EQ(own.displayName, "Ann B. Smith");
      EXPECT_EQ(own.availability, "Busy");
      EXPECT_EQ(own.location, "Home");
      EXPECT_EQ(own.message, "Back at two");
    } else {
      EXPECT_EQ(own.displayName, "Ann Smith");
      EXPECT_EQ(own.availability, "Available");
      EXPECT_EQ(own.department, "Sales");
    }
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged, logSize)) << c.logged;
    }
    // The speed dials' query behind it marks the end of what the case sent: the hub keeps the add-in's order.
    addin->SynchronizeSpeedDialNumbers();
    ++speedQueries;
    ASSERT_TRUE(directory.WaitCount(
        [&](const hub_testing::Frame& f) {
          return f.kind == hub_testing::FrameKind::kMessage &&
                 f.Text().find("Id=" + addin->GetExtendedID(addin_ids::kSpeedQuery)) != std::string::npos;
        },
        speedQueries));
    if (c.asksContact) ++contactQueries;
    EXPECT_EQ(Requests(addin_ids::kUserContactQuery), contactQueries);
  }
}

TEST_F(AddinPresence, TheDialPlanNoticeIsDroppedAndNoticesWhileDisconnectingChangeNothing) {
  addin->m_UserAccount.contact = OwnContact();
  const size_t logSize = AddinLog().size();
  ASSERT_EQ(Call(kDispProcessDialPlanSyncNotification, "ViewClass=Sync.DialPlan\r\nRule=9,0\r\n"),
            platform::com::S_OK);
  // Its two lines, the method's and the handler's.
  EXPECT_TRUE(Logged("ProcessDialPlanSyncNotification BSTR", logSize));
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    const std::string added = AddinLog().substr(logSize);
    size_t count = 0;
    for (size_t at = added.find("ProcessDialPlanSyncNotification"); at != std::string::npos;
         at = added.find("ProcessDialPlanSyncNotification", at + 1)) {
      ++count;
    }
    return count >= 2;
  }, 5000));
  EXPECT_EQ(addin->m_UserAccount.contact.displayName, "Ann Smith");

  addin->OnDisconnection(kDisconnectHostShutdown);
  EXPECT_EQ(Call(kDispProcessPresenceUserUpdateInfo, Notice("Update", 12, "Support", "Sales")), platform::com::S_OK);
  EXPECT_EQ(Call(kDispProcessDialPlanSyncNotification, "ViewClass=Sync.DialPlan\r\n"), platform::com::S_OK);
  EXPECT_EQ(addin->m_UserAccount.contact.availability, "Available");
}

}  // namespace

namespace {

// The request is kept though nothing of the add-in asks for it: sent to the presence server as the toolbar sends
// it, and not at all before the contact is known or while logged off.
TEST_F(AddinPresence, ThePresenceRequestGoesOutOnlyWithTheContactKnownAndLoggedIn) {
  hub_testing::HubParty presence("zvPresenceServer");
  ASSERT_TRUE(presence.LogInAuthorized(hub.Port()));
  struct Case {
    const char* name;
    int pkid;
    int step;
    const char* logged;  // the quit's line; null: the request goes out
  };
  const Case cases[] = {
      {"contact not loaded", -1, 5, "QueryUserPresenceInfo - Contact info not loaded (ID < 0) - quit"},
      {"logged off", 12, 0, "QueryUserPresenceInfo - in logged off state - quit"},
      {"sent", 12, 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserAccountRecord account;
    account.contact = OwnContact();
    account.contact.pkid = c.pkid;
    if (c.logged) account.contact.department = "Wrong";  // a request that should not go out tells itself apart
    addin->m_nConnectionStep = c.step;
    const size_t logSize = AddinLog().size();
    addin->QueryUserPresenceInfo(account);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged, logSize));
    }
  }
  hub_testing::Frame request;
  ASSERT_TRUE(presence.WaitFor([](const hub_testing::Frame& f) { return f.kind == hub_testing::FrameKind::kMessage; },
                               &request));
  EXPECT_EQ(request.Text(), "ViewClass=PresenceInfoRequest.User\r\nAgent-ID=12\r\nGroupName=Sales\r\n");
  // The hub keeps the add-in's order: a request of the cases before would have come first.
}

}  // namespace
