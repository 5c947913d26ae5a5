// A diagnostic party of the server: it logs in as the reserved monitor user, receives a copy of every frame
// the server sends, and opens a companion client through which its user can send.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraConnectedAgent.h"
#include "ipc/src/SIPoraConnection.h"
#include "ipc/src/SIPoraFrame.h"
#include "ipc/src/SIPoraValues.h"
#include "platform/portlib/task.h"

class SIPoraMonitor;

class SIPoraMonitorNetReadTask : public platform::Task {
 public:
  explicit SIPoraMonitorNetReadTask(SIPoraMonitor& monitor) : monitor_(monitor) {}
  ~SIPoraMonitorNetReadTask() override { WaitUntilShutDown(); }

 protected:
  void Run() override;

 private:
  // False when the frame at the front needs more bytes.
  bool HandleFrame();

  SIPoraMonitor& monitor_;
  SIPoraFrame frame_;  // reused for every frame
};

class SIPoraMonitor
    : public SIPoraConnectedAgent<IExSIPoraMonitor, ISIPoraServerDataEventListener, IExSIPoraServerDataEventListener>,
      private ISIPoraNetworkEventListener {
 public:
  static constexpr int kLoginStepMs = 3000;

  SIPoraMonitor();
  ~SIPoraMonitor() override;

  // ISIPoraUserAgent
  void Release() override { delete this; }

  // ISIPoraMonitor, IExSIPoraMonitor
  bool IsConnected() override { return connected_; }
  EnumSIPoraStatus CloseConnection() override;
  EnumSIPoraStatus ConnectTo(const char* host, int port, const char* user, const char* password) override;
  ISIPoraClient* GetClient() override { return companion_; }
  IExSIPoraClient* GetExClient() override { return companion_; }

 private:
  friend class SIPoraMonitorNetReadTask;

  // The companion's connection events.
  void OnConnected() override;
  void OnDisconnected() override { CloseConnection(); }
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 0; }
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;

  EnumSIPoraStatus LogIn(const char* host, int port);
  EnumSIPoraStatus Fail(EnumSIPoraStatus status, const char* line);
  void DestroyCompanion();
  void EndConnection();

  SIPoraConnection connection_;
  std::unique_ptr<SIPoraMonitorNetReadTask> readTask_;
  std::mutex closeLock_;  // the read task against closes from the user and from the companion
  std::atomic<bool> connected_{false};
  std::atomic<bool> companionAuthorized_{false};
  IExSIPoraClient* companion_ = nullptr;
};
