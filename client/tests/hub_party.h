// A program logged in to a real hub that records the notices reaching it, and the hub itself started as a
// service under the test's machine root.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "platform/base/sync.h"

namespace client_testing {

struct Notice {
  std::string from;
  std::string event;
  std::string payload;
};

class HubParty : public ISIPoraClientDataEventListener, public ISIPoraNetworkEventListener {
 public:
  explicit HubParty(const std::string& name);
  ~HubParty() override;
  HubParty(const HubParty&) = delete;
  HubParty& operator=(const HubParty&) = delete;

  bool LogIn(int port);  // true once the hub let the client in
  void Leave();
  // The status of the response to a SUBSCRIBE of event at to, or 0 when none came in time.
  int Subscribe(const std::string& to, const std::string& event);
  void Publish(const std::string& event, const std::string& text);
  // The payload of the first notice on event that match accepts; empty when none came in time.
  std::string WaitNotice(const std::string& event, const std::function<bool(const std::string&)>& match);

  void OnConnected() override { authorized_.Set(); }
  void OnDisconnected() override {}
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 0; }
  void OnError(EnumSIPoraStatus, ISIPoraPayload*) override {}
  void OnMessage(ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override;
  bool OnSubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override { return true; }
  bool OnUnsubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override { return true; }
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;

 private:
  std::string name_;
  ISIPoraClient* client_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Notice> notices_;
  std::vector<std::pair<int, int>> responses_;  // cseq, status
  platform::Event authorized_{true, false};
};

// The hub service "zvLocalSipServer" in local mode under the current machine root; stopped on destruction.
class LocalHubService {
 public:
  LocalHubService();
  ~LocalHubService();
  LocalHubService(const LocalHubService&) = delete;
  LocalHubService& operator=(const LocalHubService&) = delete;
  bool ready() const { return port_ != 0; }
  int port() const { return port_; }

 private:
  bool StartOn(int port);
  void Stop();
  int port_ = 0;
};

}  // namespace client_testing
