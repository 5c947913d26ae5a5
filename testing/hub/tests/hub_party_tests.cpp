// The hub test party as a program, as a user runs it by hand: a port that is no port, or a wrong number of
// arguments, gets its usage; a hub that is there is logged in to and left with "quit".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"

namespace {

const std::filesystem::path kProgram = testing_support::BinDir() / "hub_party";

TEST(HubPartyProgram, AnythingButAPortAndANameGetsTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"abc", "x"}, {"0", "x"}, {"65536", "x"}, {"5067x", "x"}, {"", "x"}, {"-5", "x"}, {"5067"}, {"5067", "x", "y"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    testing_support::Child party(kProgram, args);
    const std::string out = party.ReadToEnd(10000);
    EXPECT_EQ(party.Wait(10000), 2);
    EXPECT_EQ(out, "") << "no log-in is tried";
  }
}

TEST(HubPartyProgram, LogsInToTheHubOnItsPortAndLeavesOnQuit) {
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  testing_support::Child party(kProgram, {std::to_string(hub.Port()), "my_shell"});
  ASSERT_TRUE(party.WaitForLine("ready", 20000));
  party.Send("quit\n");
  EXPECT_EQ(party.Wait(20000), 0);
}

}  // namespace
