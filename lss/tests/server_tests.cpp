#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "lss/src/Configuration.h"
#include "lss/src/ZvAvailabilityTracker.h"
#include "lss/src/ZvLocalSipServer.h"
#include "platform/base/sync.h"
#include "platform/portlib/task.h"
#include "testing/hub/HubFixture.h"
#include "lss/tests/test_server.h"

namespace {

using namespace hub_testing;
using testing_support::TempRoot;
using testing_support::WaitUntil;

class Server : public ::testing::Test {
 protected:
  Server() {
    MakeHubKey();
    LoadConfiguration();
  }
  // Starts the server on a free port (port_).
  void Start(TestServer& server) { port_ = StartListening(server); }
  void SetMode(int mode) { TheConfiguration().SetIntProperty("LSS Mode", mode); }
  bool WaitReady(TestServer& server) {
    return WaitUntil([&] { return server.GetRecoveryTask() && server.GetRecoveryTask()->IsReadyForClients(); });
  }
  // Started and ready for clients.
  bool StartReady(TestServer& server) {
    Start(server);
    return server.IsStarted() && WaitReady(server);
  }
  EnumSIPoraStatus LogIn(ISIPoraClient* client, const char* user) {
    return client->ConnectTo("127.0.0.1", port_, user, "");
  }
  TempRoot root_;
  int port_ = 0;
};

TEST_F(Server, StartsAdmitsItsTrackerAndClientsAndStops) {
  SetMode(0);  // read as the server is made
  TestServer server;
  ASSERT_TRUE(StartReady(server));
  ISIPoraClient* client = CreateSIPoraClient("alice");
  EXPECT_EQ(LogIn(client, "alice"), SIPORA_OK);
  EXPECT_TRUE(WaitUntil([&] { return server.ClientCount() == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
  server.StartServer();  // a second start changes nothing
  EXPECT_TRUE(server.IsStarted());
  server.StopServer();
  EXPECT_FALSE(server.IsStarted());
  EXPECT_EQ(server.GetRecoveryTask(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !client->IsConnected(); }));
  client->Release();
  server.StopServer();  // and a second stop neither
}

// The task's handlers take the hub's objects as they begin (the IPC server, the recovery task, the trackers)
// and use them until they end. This server's task holds the next message it takes as a slow handler does, with
// the recovery task in hand, and uses it once it goes on.
class SlowHandlerServer : public TestServer {
 public:
  void HoldNext(int holdMs) { holdMs_ = holdMs; }
  platform::Event holding{true, false};
  std::atomic<bool> handled{false};
  std::atomic<bool> sawStopping{false};

 protected:
  bool HandleMessage(platform::TaskMessage& message) override {
    if (int holdMs = holdMs_.exchange(0); holdMs > 0) {
      RecoveryTask* recovery = GetRecoveryTask();
      holding.Set();
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      sawStopping = recovery && recovery->IsStopping();
      handled = true;
    }
    return TestServer::HandleMessage(message);
  }

 private:
  std::atomic<int> holdMs_{0};
};

// A stop gives back nothing that a handler under way may still use, however long that handler takes.
TEST_F(Server, AStopWaitsForAHandlerHeldLongerThanItsWaits) {
  SetMode(0);
  SlowHandlerServer server;
  ASSERT_TRUE(StartReady(server));
  constexpr int kHoldMs = 6000;  // beyond the two waits of 1 s that a stop once gave its task
  server.HoldNext(kHoldMs);
  ISIPoraClient* client = CreateSIPoraClient("late");
  EXPECT_EQ(LogIn(client, "late"), SIPORA_OK);  // its authorization is work of the task
  ASSERT_TRUE(server.holding.Wait(10000));
  const auto began = std::chrono::steady_clock::now();
  server.StopServer();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  EXPECT_TRUE(server.handled) << "the stop returned after " << tookMs << " ms with the handler still under way";
  EXPECT_TRUE(server.sawStopping);
  EXPECT_FALSE(server.IsStarted());
  client->Release();
}

TEST_F(Server, NormalModeRefusesClientsUntilReady) {
  SetMode(1);
  TheConfiguration().SetStringProperty("Locally Registering Names", "zvCallController");
  TestServer server;
  server.networkUp = false;
  Start(server);
  ASSERT_TRUE(server.IsStarted());
  ISIPoraClient* early = CreateSIPoraClient("zvCallController");
  EXPECT_EQ(LogIn(early, "zvCallController"), SIPORA_INTERNAL_SERVER_ERROR);  // not ready
  server.networkUp = true;
  ASSERT_TRUE(WaitReady(server));
  EXPECT_EQ(LogIn(early, "zvCallController"), SIPORA_OK);
  ISIPoraClient* fakeTracker = CreateSIPoraClient("intruder");
  // The tracker's password is made at the start: neither a guess nor the empty one of an unset value gets in.
  for (const char* guess : {"guess", ""}) {
    EXPECT_EQ(fakeTracker->ConnectTo("127.0.0.1", port_, ZvAvailabilityTracker::kName, guess),
              SIPORA_AUTHENTICATION_FAILED);
  }
  server.StopServer();
  for (auto* client : {early, fakeTracker}) client->Release();
}

TEST_F(Server, BusyPortFailsTheStartAndLeavesNothingBehind) {
  BusyPort busy;
  ASSERT_TRUE(busy.Held());
  port_ = busy.Port();
  TheConfiguration().SetIntProperty("LSS Listening TCP Port", port_);
  TestServer server;
  server.StartServer();
  EXPECT_FALSE(server.IsStarted());
  EXPECT_EQ(server.GetRecoveryTask(), nullptr);
  busy.Free();
  server.StartServer();  // the port is free again
  EXPECT_TRUE(server.IsStarted());
  server.StopServer();
}

// Log-ins, log-outs, recovery checks that drop every client and the network flapping, all at once: nothing
// waits on anything in a cycle, and the stop still ends.
TEST_F(Server, AdmissionRecoveryAndDisconnectionsAtOnce) {
  SetMode(1);
  std::string names;
  for (int i = 0; i < 4; ++i) names += "user" + std::to_string(i) + ";";
  TheConfiguration().SetStringProperty("Locally Registering Names", names);
  TestServer server;
  Start(server);
  ASSERT_TRUE(server.IsStarted());
  ASSERT_TRUE(WaitReady(server));
  std::atomic<bool> done{false};
  std::atomic<int> admitted{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&, i] {
      std::string name = "user" + std::to_string(i);
      ISIPoraClient* client = CreateSIPoraClient(name.c_str());
      while (!done) {
        if (LogIn(client, name.c_str()) == SIPORA_OK) ++admitted;
        client->CloseConnection();
      }
      client->Release();
    });
  }
  std::thread flapper([&] {
    while (!done) {
      server.networkUp = !server.networkUp;
      std::this_thread::sleep_for(std::chrono::milliseconds(45));
    }
    server.networkUp = true;
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  done = true;
  for (auto& thread : clients) thread.join();
  flapper.join();
  EXPECT_GT(admitted, 0);
  server.StopServer();
  EXPECT_FALSE(server.IsStarted());
}

}  // namespace
