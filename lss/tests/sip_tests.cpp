// The hub in normal mode against a private kamailio registrar: a SIP user's clients are answered AUTHORIZED
// once the registrar accepts the user, rejected when it refuses the credentials, and the user's agent goes
// with its last client.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "lss/src/Configuration.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "lss/tests/hub_fixture.h"

namespace {

using namespace hub_testing;
using testing_support::TempRoot;
using testing_support::WaitUntil;

class TestServer : public ZvLocalSipServer {
 public:
  std::string GetHostIp() override { return "127.0.0.1"; }
  bool BindNetworkAdapter(std::string& mac, int& count, bool& changed, bool) override {
    mac.clear();
    count = 0;
    changed = false;
    return true;
  }

 protected:
  RecoveryTask::Periods RecoveryPeriods() const override { return {10, 30, 30}; }
};

// What a client's connection reports: AUTHORIZED, or the end with its status.
class ClientEvents : public ISIPoraNetworkEventListener {
 public:
  void OnConnected() override { authorized = true; }
  void OnDisconnected() override { ended = true; }
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 0; }
  void OnError(EnumSIPoraStatus status, ISIPoraPayload*) override {
    error = status;
    ended = true;
  }
  std::atomic<bool> authorized{false};
  std::atomic<bool> ended{false};
  std::atomic<int> error{SIPORA_OK};
};

struct HubClient {
  explicit HubClient(const char* name) : client(CreateSIPoraClient(name)) { client->SetNetworkEventListener(&events); }
  ~HubClient() {
    client->CloseConnection();
    client->Release();
  }
  ClientEvents events;
  ISIPoraClient* client;
};

class SipHub : public ::testing::Test {
 protected:
  void SetUp() override {
    registrar_ = std::make_unique<zvsip_test::Registrar>(root_.path(), "secret");
    if (!registrar_->Started()) GTEST_SKIP() << "kamailio cannot run here: " << registrar_->Failure();
    MakeHubKey();
    LoadConfiguration();
    port_ = FreeTcpPort();
    auto& config = TheConfiguration();
    config.SetIntProperty("LSS Listening TCP Port", port_);
    config.SetIntProperty("LSS Mode", 1);
    config.SetIntProperty("LSS SIP UDP port", zvsip_test::FreeUdpPort());
    config.SetStringProperty("System Domain", "127.0.0.1:" + std::to_string(registrar_->Port()));
    config.SetStringProperty("System Registrar URI", registrar_->Uri());
    config.SetStringProperty("System Registrar Authentication Realm", "zvtest");
    server_ = std::make_unique<TestServer>();
    server_->StartServer();
    ASSERT_TRUE(server_->IsStarted());
    ASSERT_TRUE(WaitUntil([&] { return server_->GetRecoveryTask()->IsReadyForClients(); }));
  }
  void TearDown() override {
    if (server_) server_->StopServer();
  }
  EnumSIPoraStatus LogIn(HubClient& client, const char* user, const char* password) {
    return client.client->ConnectTo("127.0.0.1", port_, user, password);
  }
  TempRoot root_;
  std::unique_ptr<zvsip_test::Registrar> registrar_;
  std::unique_ptr<TestServer> server_;
  int port_ = 0;
};

struct RegistrationCase {
  const char* name;
  const char* password;
  bool authorized;
};

class SipHubRegistration : public SipHub, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(SipHubRegistration, RegistrarDecidesTheClientsVerdict) {
  HubClient first("zvToolbar");
  ASSERT_EQ(LogIn(first, "alice", GetParam().password), SIPORA_OK);
  ASSERT_TRUE(WaitUntil([&] { return first.events.authorized || first.events.ended; }, 20000));
  EXPECT_EQ(first.events.authorized.load(), GetParam().authorized);
  if (GetParam().authorized) {
    // A second client of the user shares the registered agent; one with another password is refused.
    HubClient second("zvCallController");
    ASSERT_EQ(LogIn(second, "alice", GetParam().password), SIPORA_OK);
    EXPECT_TRUE(WaitUntil([&] { return second.events.authorized.load(); }));
    HubClient intruder("zvOther");
    EXPECT_EQ(LogIn(intruder, "alice", "guess"), SIPORA_AUTHENTICATION_FAILED);
    EXPECT_TRUE(server_->HasUserAgents());
  } else {
    EXPECT_EQ(first.events.error.load(), SIPORA_AUTHENTICATION_FAILED);
    EXPECT_FALSE(first.client->IsConnected());
  }
  first.client->CloseConnection();
  // The agent goes with the user's last client, and the next log-in registers afresh.
  EXPECT_TRUE(WaitUntil([&] { return !server_->HasUserAgents(); }, 20000));
  HubClient again("zvToolbar");
  ASSERT_EQ(LogIn(again, "alice", "secret"), SIPORA_OK);
  EXPECT_TRUE(WaitUntil([&] { return again.events.authorized.load(); }, 20000));
}

INSTANTIATE_TEST_SUITE_P(Credentials, SipHubRegistration,
                         ::testing::Values(RegistrationCase{"Accepted", "secret", true},
                                           RegistrationCase{"Refused", "wrong", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
