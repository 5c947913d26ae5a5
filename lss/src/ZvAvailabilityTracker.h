// The hub's own availability tracker, as far as the server's life cycle needs it: its IPC client logs in to
// the hub once the IPC server listens and leaves at shut-down. Its SIP agent and its subscriptions to the
// system tracker are hooks that do nothing yet.
#pragma once

#include <string>

class ISIPoraClient;
class ISIPoraUserAgent;

class ZvAvailabilityTracker {
 public:
  static constexpr const char* kName = "zvLocalAvailabilityTracker";

  explicit ZvAvailabilityTracker(int port);
  virtual ~ZvAvailabilityTracker();
  ZvAvailabilityTracker(const ZvAvailabilityTracker&) = delete;
  ZvAvailabilityTracker& operator=(const ZvAvailabilityTracker&) = delete;

  void ConnectToServer();
  void Shutdown();
  void OnClientAuthorized(ISIPoraUserAgent* agent);
  void OnClientDisconnected(ISIPoraUserAgent* agent);
  void StartUserAgent();
  void StopUserAgent();
  void DoSubscribe();

 private:
  int port_;
  ISIPoraClient* client_;
};
