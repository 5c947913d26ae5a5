/*
 * The server's status text is parsed into numbers, an adapter, a subscription tracker and a list
 * of user agents, and these tests read each part back. The text comes either from the
 * constructor's argument or, with the default constructor, from the LastServerStatus registry
 * value. Malformed, absent and null input must leave zeros, empty texts or the earlier values,
 * never an error.
 */
#include <gtest/gtest.h>

#include "client/support/LSSLastStatus.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

using testing_support::TempRoot;

// Each line is name=value. The numeric fields may carry a word after the number, as in "200
// CLEAN", which the getters leave out; lists separate their entries with semicolons.
constexpr const char* kRecord =
    "PID=1204\n"
    "StopReason=200 CLEAN\n"
    "ServerState=256 RUNNING\n"
    "Readiness=200 READY\n"
    "Adapter=IP:10.0.0.5;MAC:00-11-22-33-44-55\n"
    "SystemTracker=zvCallController:SUBSCRIBED;zvDatabaseServer:NOT SUBSCRIBED;\n"
    "UserAgents=zvPopup_FreeToolbar@5067;\n";

TEST(StatusRecord, ParsesEveryPartOfTheRecord) {
  LSSLastStatus status(kRecord);
  EXPECT_EQ(status.getProcessID(), 1204);
  EXPECT_EQ(status.getStopReason(), 200);
  EXPECT_EQ(status.getServerState(), 256);
  EXPECT_EQ(status.getReadiness(), 200);
  EXPECT_EQ(status.getAdapter()->getIP(), "10.0.0.5");
  EXPECT_EQ(status.getAdapter()->getMAC(), "00-11-22-33-44-55");
  // The "stale" entry shows that getServerNames replaces the vector's contents instead of adding
  // to them.
  std::vector<std::string> servers{"stale"};
  status.getSystemTracker()->getServerNames(servers);
  EXPECT_EQ(servers, (std::vector<std::string>{"zvCallController", "zvDatabaseServer"}));
  // 0 means subscribed. Everything else gives 1, including a server that is not listed and a null
  // name.
  EXPECT_EQ(status.getSystemTracker()->getServerSubscriptionStatus("zvCallController"), 0);
  EXPECT_EQ(status.getSystemTracker()->getServerSubscriptionStatus("zvDatabaseServer"), 1);
  EXPECT_EQ(status.getSystemTracker()->getServerSubscriptionStatus("zvOther"), 1);
  EXPECT_EQ(status.getSystemTracker()->getServerSubscriptionStatus(nullptr), 1);
  EXPECT_EQ(status.getUserAgentList()->getUserAgentPort("zvPopup_FreeToolbar"), 5067);
  EXPECT_EQ(status.getUserAgentList()->getUserAgentPort("nobody"), 0);
  EXPECT_EQ(status.getUserAgentList()->getUserAgentPort(nullptr), 0);
}

TEST(StatusRecord, VariantsOfTheText) {
  // Names match in either case, and MAC may come before IP. The line without "=" and the unknown
  // name are skipped, and an empty value reads as 0.
  LSSLastStatus lower("pid=7\nADAPTER=MAC:aa-bb;IP:192.168.1.2\nnovalue\nReadiness=\nunknown=3\n");
  EXPECT_EQ(lower.getProcessID(), 7);
  EXPECT_EQ(lower.getReadiness(), 0);
  EXPECT_EQ(lower.getAdapter()->getIP(), "192.168.1.2");
  EXPECT_EQ(lower.getAdapter()->getMAC(), "aa-bb");

  // A repeated user keeps one entry, and the last port wins: alice goes from 5070 to 5080 but is
  // listed once, in her first place.
  LSSLastStatus agents("UserAgents=alice@5070;bob@5071;alice@5080;\nSystemTracker=x:subscribed;");
  std::vector<std::string> names;
  agents.getUserAgentList()->getUserAgentUsernames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(agents.getUserAgentList()->getUserAgentPort("alice"), 5080);
  EXPECT_EQ(agents.getSystemTracker()->getServerSubscriptionStatus("x"), 0);

  LSSLastStatus unchanged(kRecord);
  // Null leaves what was parsed before untouched; it does not reset the object.
  unchanged.setPayload(nullptr);
  unchanged.setUserAgents(nullptr);
  EXPECT_EQ(unchanged.getProcessID(), 1204);
  EXPECT_EQ(unchanged.getUserAgentList()->getUserAgentPort("zvPopup_FreeToolbar"), 5067);
}

// The text depends on type and value together, so 200 has none as a server state. A value or type
// without a text gives an empty string. The narrow and wide texts are compared separately because
// they can differ, as in the capital of "Initializing".
TEST(StatusRecord, ErrorTexts) {
  struct Case {
    ErrorType type;
    int value;
    const char* text;
    const char16_t* wide;
  } cases[] = {
      {READINESS, 0, "initializing", u"Initializing"},
      {READINESS, 502, "Local tracker problem", u"Local tracker problem"},
      {STOP_REASON, 600, "Server failed to start", u"Server failed to start"},
      {SERVER_STATE, 1024, "Stopped", u"Stopped"},
      {SERVER_STATE, 200, "", u""},
      {static_cast<ErrorType>(3), 0, "", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LSSLastStatus::getErrorString(c.type, c.value), c.text) << c.type << " " << c.value;
    EXPECT_EQ(LSSLastStatus::getErrorWideString(c.type, c.value), c.wide) << c.type << " " << c.value;
  }
}

TEST(StatusRecord, ReadsTheRegistryAndToleratesItsAbsence) {
  TempRoot root;
  // Built before the key exists, so the failed read has to leave zeros and empty parts. The second
  // object is built after the write and picks up the stored record.
  LSSLastStatus empty;
  EXPECT_EQ(empty.getProcessID(), 0);
  EXPECT_EQ(empty.getAdapter()->getIP(), "");
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\zvLocalSipServer",
                                     platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.WriteString("LastServerStatus", kRecord), platform::ERROR_SUCCESS);
  LSSLastStatus stored;
  EXPECT_EQ(stored.getProcessID(), 1204);
  EXPECT_EQ(stored.getAdapter()->getIP(), "10.0.0.5");
}

}  // namespace
