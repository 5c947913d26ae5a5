// The provider's reconnect thread through the host: a broken link is registered again after the configured
// interval, after every loss; attempts that fail in a row stop at the configured number until the next open; an
// error told as LINE_CLOSE (without custom error events) only while no application holds the line, a lost link in
// either setting at once; shutdown waits for a registration in progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tsp/tests/provider_host.h"

namespace tsp_testing {
namespace {

using Texts = std::vector<std::string>;
const std::string kLine1 = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1";
const std::string kLost = "DEVSPEC 0x80000014 2 0", kRegistered = "DEVSPEC 0x80000015 2 0";

class Reconnect : public HostedProvider {
 public:
  void Start(bool customErrorEvents, int keepAliveSeconds = 30) {
    script_.lines = {{1, "1001", ""}};
    script_.keepAliveSeconds = keepAliveSeconds;
    server_ = std::make_unique<testing_lanko::ScriptedLankoServer>(script_);
    SeedConfiguration({{1, 1, 0, "1001"}});
    SeedServer(server_->Port());
    SeedRegistry({Dword(kLine1, "LankoReconnectTimeout", 500), Dword(kLine1, "LankoMaxRetryCount", 2),
                  Dword("Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo", "UseCustomErrorEvents",
                        customErrorEvents ? 1 : 0)});
    SeedProvider();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(OpenLine(), 0);
    ASSERT_TRUE(server_->WaitFor(0x28));
    Barrier(*server_);
  }
  void TearDown() override {
    Shutdown();
    server_.reset();
    HostedProvider::TearDown();
  }

  // Collects tap texts until one equals text; false on time-out.
  bool WaitForTap(const std::string& text, Texts& seen, int timeoutMs = 12000) {
    return RunUntil(
        [&] {
          for (const std::string& t : TakeTap()) seen.push_back(t);
          return std::count(seen.begin(), seen.end(), text) > 0;
        },
        timeoutMs);
  }
  // The next registration of the phone, after the connection it had: the server saw a new connection.
  bool WaitForConnection(int count, int timeoutMs = 5000) {
    return RunUntil([&] { return server_->Connections() >= count; }, timeoutMs);
  }

  // Collects tap texts until one begins with prefix; false on time-out.
  bool WaitForTapBeginning(const std::string& prefix, Texts& seen, int timeoutMs = 12000) {
    return RunUntil(
        [&] {
          for (const std::string& t : TakeTap()) seen.push_back(t);
          return std::any_of(seen.begin(), seen.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
        },
        timeoutMs);
  }

  testing_lanko::ServerScript script_;
  std::unique_ptr<testing_lanko::ScriptedLankoServer> server_;
};

TEST_F(Reconnect, EachLossIsRegisteredAgainAndOnlyFailuresInARowStopAtTheConfiguredTimesUntilTheNextOpen) {
  Start(true, 1);
  int connections = server_->Connections();
  server_->SetAnswerKeepAlive(false);
  Texts seen;
  ASSERT_TRUE(WaitForTap(kLost, seen)) << "unanswered keep-alives break the link";
  server_->SetAnswerKeepAlive(true);
  seen.clear();
  ASSERT_TRUE(WaitForTap(kRegistered, seen, 6000)) << "registered again after the interval";
  EXPECT_EQ(server_->Connections(), ++connections);
  // More losses than the configured times: a link that came back counts no failure.
  for (int loss = 2; loss <= 3; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    server_->Drop();
    seen.clear();
    ASSERT_TRUE(WaitForTap(kLost, seen));
    ASSERT_TRUE(WaitForTap(kRegistered, seen, 6000));
    EXPECT_EQ(server_->Connections(), ++connections);
  }

  // The server now refuses the phone: the second failure in a row is the last attempt.
  const uint16_t port = server_->Port();
  testing_lanko::ServerScript refusing = script_;
  refusing.accept = false;
  server_.reset();
  server_ = std::make_unique<testing_lanko::ScriptedLankoServer>(refusing, port);
  ASSERT_TRUE(server_->Listening()) << "port " << port;
  ASSERT_TRUE(WaitForConnection(2, 6000)) << "two attempts";
  // Two intervals and more without a third.
  EXPECT_FALSE(WaitForConnection(3, 1200));

  // A new open counts again from none.
  server_.reset();
  server_ = std::make_unique<testing_lanko::ScriptedLankoServer>(script_, port);
  ASSERT_TRUE(server_->Listening()) << "port " << port;
  ASSERT_EQ(lineClose(line_), 0);
  ASSERT_EQ(OpenLine(), 0);
  ASSERT_TRUE(WaitForConnection(1));
  server_->Drop();
  seen.clear();
  ASSERT_TRUE(WaitForTap(kLost, seen));
  ASSERT_TRUE(WaitForTap(kRegistered, seen, 6000)) << "registered again after the new open";
}

TEST_F(Reconnect, WithoutCustomErrorEventsTheLineComesBackOnlyWhenNoApplicationHoldsIt) {
  Start(false);
  const int connections = server_->Connections();
  server_->SendId(0x9F);  // Reset
  Texts seen;
  ASSERT_TRUE(WaitForTap("CLOSE", seen));
  EXPECT_FALSE(WaitForConnection(connections + 1, 1500)) << "not while the application holds the line";
  ASSERT_EQ(lineClose(line_), 0);
  line_ = 0;
  ASSERT_TRUE(WaitForTap("CREATE 0", seen, 6000)) << "announced again once registered";
  EXPECT_EQ(server_->Connections(), connections + 1);
  EXPECT_TRUE(RunUntil([&] {
    return std::any_of(messages_.begin(), messages_.end(), [](const AppMessage& m) { return m.message == LINE_CREATE; });
  })) << "the application hears of the line again";
}

TEST_F(Reconnect, ShutdownWaitsForARegistrationInProgress) {
  Start(true);
  const int connections = server_->Connections();
  server_->Drop();
  Texts seen;
  ASSERT_TRUE(WaitForTap(kLost, seen));
  ASSERT_TRUE(WaitForConnection(connections + 1));
  // The provider goes while the reconnect thread registers the line: its line stays until the thread ended.
  auto shutdown = Entry<tspi::ProviderShutdown>("TSPI_providerShutdown");
  ASSERT_NE(shutdown, nullptr);
  EXPECT_EQ(shutdown(TAPI_CURRENT_VERSION, 1), 0);
  TakeTap();
  // More than one interval: a thread left running would register once more.
  EXPECT_FALSE(WaitForConnection(connections + 2, 700));
  EXPECT_TRUE(TakeTap().empty()) << "no event after the shutdown";
}

// The server goes away in the middle of a call and comes back on its port: in both settings of the custom
// error events the call ends, the line is registered again while the application holds it, and a new call
// connects.
class ServerRestart : public Reconnect, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerRestart, ACallEndsAndTheLineComesBackForTheNextCall) {
  const bool custom = GetParam();
  Start(custom);
  HCALL call = 0;
  auto connectedCall = [&](int serverCall, Texts& seen) {
    const int32_t id = lineMakeCall(line_, &call, "5551234", 0, nullptr);
    ASSERT_GT(id, 0);
    ASSERT_EQ(WaitReply(static_cast<uint32_t>(id)), 0);
    // The server's first state of the call is what binds its number to the made call.
    ASSERT_TRUE(server_->SendCallState(1, serverCall, 1));
    ASSERT_TRUE(WaitForTapBeginning("CALLSTATE DIALTONE", seen));
    ASSERT_TRUE(server_->SendCallState(1, serverCall, 5));
    ASSERT_TRUE(WaitForTapBeginning("CALLSTATE CONNECTED", seen));
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(lineGetCallStatus(call, &status), 0);
    EXPECT_EQ(status.dwCallState, static_cast<uint32_t>(LINECALLSTATE_CONNECTED));
  };
  Texts seen;
  connectedCall(50, seen);
  const uint16_t port = server_->Port();
  server_.reset();
  ASSERT_TRUE(WaitForTap(kLost, seen));
  server_ = std::make_unique<testing_lanko::ScriptedLankoServer>(script_, port);
  ASSERT_TRUE(server_->Listening()) << "port " << port;
  seen.clear();
  ASSERT_TRUE(WaitForTapBeginning("CALLSTATE IDLE", seen)) << "the call ends";
  // As with any ended call, the application reads it until it lets it go.
  LINECALLSTATUS status{};
  status.dwTotalSize = sizeof status;
  EXPECT_EQ(lineGetCallStatus(call, &status), 0);
  EXPECT_EQ(status.dwCallState, static_cast<uint32_t>(LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(call), 0);
  ASSERT_TRUE(WaitForTap(custom ? kRegistered : "CREATE 0", seen)) << "the line is registered again";
  ASSERT_TRUE(server_->WaitFor(0x28)) << "the line's status is asked again";
  Barrier(*server_);
  seen.clear();
  connectedCall(51, seen);
}

INSTANTIATE_TEST_SUITE_P(CustomErrorEvents, ServerRestart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace tsp_testing
