// The hub's server with a network that the test switches off and on, and fast recovery checks.
#pragma once

#include <atomic>
#include <string>

#include "lss/src/Configuration.h"
#include "lss/src/ZvLocalSipServer.h"
#include "testing/hub/HubFixture.h"

namespace hub_testing {

class TestServer : public ZvLocalSipServer {
 public:
  explicit TestServer(ISipLibrary& sip = LibreSipLibrary(), int dialogWaitMs = kDialogWaitMs,
                      int forkAnswerMs = kForkAnswerMs)
      : ZvLocalSipServer(sip), dialogWaitMs_(dialogWaitMs), forkAnswerMs_(forkAnswerMs) {}
  std::atomic<bool> networkUp{true};
  std::string GetHostIp() override { return networkUp ? "10.20.30.40" : ""; }
  bool BindNetworkAdapter(std::string& mac, int& count, bool& changed, bool) override {
    mac.clear();
    count = 0;
    changed = false;
    return true;
  }

 protected:
  RecoveryTask::Periods RecoveryPeriods() const override { return {10, 30, 30}; }
  int DialogWaitMs() const override { return dialogWaitMs_; }
  int ForkAnswerMs() const override { return forkAnswerMs_; }

 private:
  const int dialogWaitMs_;
  const int forkAnswerMs_;
};

// Starts server on a free loopback port, picking another when the port was taken before the server bound it.
// The port, or 0.
inline int StartListening(TestServer& server) {
  return StartOnFreePort([&](int port) {
    TheConfiguration().SetIntProperty("LSS Listening TCP Port", port);
    server.StartServer();
    return server.IsStarted();
  });
}

}  // namespace hub_testing
