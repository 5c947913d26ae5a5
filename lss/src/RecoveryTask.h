// Watches the host's network and the hub's own tracker on a thread of its own: every second whether the
// address or the preferred adapter changed or went, every three seconds whether the hub must enter the
// recovery state (drop every client) or may leave it (declare the hub ready). Whether it may leave it is also
// checked at once when the tracker logs in or the network comes back.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "common/Lockable.h"
#include "platform/portlib/task.h"
#include "platform/portlib/timer.h"

// What the recovery task needs of the server. Called on the task's thread with no lock of the task held.
class RecoveryHost {
 public:
  virtual ~RecoveryHost() = default;
  virtual bool BindNetworkAdapter(std::string& macAddress, int& count, bool& changed, bool verbose) = 0;
  virtual std::string GetHostIp() = 0;
  virtual void DisconnectAllClients() = 0;
  virtual bool HasUserAgents() = 0;
  virtual void StartTrackerAgent() = 0;
  virtual void StopTrackerAgent() = 0;
  virtual void RequestTrackerSubscriptions() = 0;
};

class RecoveryTask : public platform::ServerTask {
 public:
  struct Periods {
    int checkIpMs = 1000;
    int recoveryMs = 3000;
    int trackerSubscribeMs = 3000;
  };
  enum NetworkState { kNetworkOk = 0, kNetworkChanged = 1, kNetworkDisconnected = 2 };

  RecoveryTask(RecoveryHost& host, bool normalMode);
  RecoveryTask(RecoveryHost& host, bool normalMode, Periods periods);
  ~RecoveryTask() override;

  void Stop();
  bool IsServerConnected() const { return listening_; }
  void SetServerConnected(bool value);
  // Whether the IPC server reported listening within timeoutMs.
  bool WaitServerConnected(int timeoutMs) { return listeningReported_.Wait(timeoutMs); }
  bool IsStopping() const { return stopping_; }
  void SetStopping(bool value) { stopping_ = value; }
  // Takes no lock: admission asks it while holding the hub's locks, and a recovery check in progress must not
  // hold it up.
  bool IsReadyForClients() const { return listening_ && !stopping_ && statesReady_; }
  void NotifyTrackerSIPoraConnected();

  static const char* NetworkStateName(int state);

 protected:
  void Run() override;
  bool HandleMessage(platform::TaskMessage& message) override;

 private:
  void HandleCheckIpTimer();
  void HandleRecoveryTimer();
  void CheckEmergencyLog();
  void UpdateReadySnapshot();  // with lock_ held
  // Has the recovery check run at once on the task: a change that may end the recovery is not left waiting
  // for the next period.
  void CheckSoon();

  RecoveryHost& host_;
  const bool normalMode_;
  int trackerState_ = 0;
  int networkState_;
  int recovering_ = 1;
  std::string lastIp_;
  std::unique_ptr<platform::Timer> checkIpTimer_;
  std::unique_ptr<platform::Timer> recoveryTimer_;
  std::unique_ptr<platform::Timer> trackerSubscribeTimer_;
  CriticalSection lock_;
  std::atomic<bool> listening_{false};
  platform::Event listeningReported_{true, false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> statesReady_{false};
  int sameStateChecks_ = 0;
  bool emergencyLogOpened_ = false;
  bool stopped_ = false;
};
