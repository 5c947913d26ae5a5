// A diagnostic party of the server: it logs in as the reserved monitor user, receives a copy of every frame
// the server sends, and opens a companion client through which its user can send.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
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

class SIPoraMonitor : public IExSIPoraMonitor, private ISIPoraNetworkEventListener {
 public:
  static constexpr int kLoginStepMs = 3000;

  SIPoraMonitor();
  ~SIPoraMonitor() override;

  // ISIPoraUserAgent
  void Release() override { delete this; }
  void SetName(const char* name) override;
  const char* GetName() override { return name_.Get(); }
  void SetHost(const char*) override {}
  const char* GetHost() override;
  void SetPort(int) override {}
  int GetPort() override { return port_; }
  void SetTag(int tag) override { tag_ = tag; }
  int GetTag() override { return tag_; }
  bool IsEqual(ISIPoraUserAgent* other) override;
  void CopyFrom(ISIPoraUserAgent*) override {}

  // ISIPoraMonitor, IExSIPoraMonitor
  bool IsConnected() override { return connected_; }
  EnumSIPoraStatus CloseConnection() override;
  ISIPoraUserAgent* GetServerUserAgent() override;
  EnumSIPoraStatus ConnectTo(const char* host, int port, const char* user, const char* password) override;
  void SetDataEventListener(ISIPoraServerDataEventListener* listener) override;
  void SetNetworkEventListener(ISIPoraNetworkEventListener* listener) override { networkListener_ = listener; }
  ISIPoraClient* GetClient() override { return companion_; }
  void SetExDataEventListener(IExSIPoraServerDataEventListener* listener) override;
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

  OptionalText name_;
  OptionalText host_;
  std::atomic<int> port_{0};
  std::atomic<int> tag_{0};
  std::unique_ptr<SIPoraUserAgent> serverAgent_;
  CriticalSection stateLock_;  // host and server agent against the read task's changes
  std::atomic<ISIPoraServerDataEventListener*> dataListener_{nullptr};
  std::atomic<IExSIPoraServerDataEventListener*> exDataListener_{nullptr};
  std::atomic<ISIPoraNetworkEventListener*> networkListener_{nullptr};
  SIPoraConnection connection_;
  std::unique_ptr<SIPoraMonitorNetReadTask> readTask_;
  std::mutex closeLock_;  // the read task against closes from the user and from the companion
  std::atomic<bool> connected_{false};
  std::atomic<bool> companionAuthorized_{false};
  IExSIPoraClient* companion_ = nullptr;
};
