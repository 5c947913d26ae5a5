// The hub's server with a network that the test switches off and on, and fast recovery checks.
#pragma once

#include <atomic>
#include <string>

#include "lss/src/ZvLocalSipServer.h"

namespace hub_testing {

class TestServer : public ZvLocalSipServer {
 public:
  explicit TestServer(ISipLibrary& sip = LibreSipLibrary(), int dialogWaitMs = kDialogWaitMs)
      : ZvLocalSipServer(sip), dialogWaitMs_(dialogWaitMs) {}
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

 private:
  const int dialogWaitMs_;
};

}  // namespace hub_testing
