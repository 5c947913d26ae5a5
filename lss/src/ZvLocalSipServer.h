// The hub: owns the IPC server through which the suite's programs log in, listens to its events, keeps the
// client records, and does the work that must not run on the callers' threads on its own task "LocalSipTask".
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "lss/src/MultiCriticalSection.h"
#include "lss/src/RecoveryTask.h"
#include "platform/portlib/task.h"
#include "platform/portlib/timer.h"

class ZvAvailabilityTracker;
class ZvLocalSipServer;
class IZvSipUserAgent;
class IZvSipRegistration;
class IZvSipPayload;
class IZvSipDialog;

// A logged-in IPC client.
struct LssClient {
  LssClient(const std::string& clientName, const std::string& userName, ISIPoraUserAgent* agent);
  ~LssClient();
  std::string clientName;
  std::string userName;
  ISIPoraUserAgent* userAgent;  // own copy
  bool authorized = false;
  bool ownTracker = false;  // the hub's own tracker, known by the password of this start, not by its name
};

// A SIP user's agent, shared by the clients that log in as that user. The record is the user data of its
// registration, so it outlives its library agent.
struct LssUserAgent {
  enum RegisterState { REG_WAITING, REG_ACCEPTED, REG_FAILED, REG_TERMINATED };
  LssUserAgent(ZvLocalSipServer& owner, const std::string& user) : server(owner), userName(user) {}
  ~LssUserAgent();
  LssUserAgent(const LssUserAgent&) = delete;
  LssUserAgent& operator=(const LssUserAgent&) = delete;
  ZvLocalSipServer& server;
  std::string userName;
  std::string uri;
  std::string password;
  std::string agentText;  // the library agent's user-agent string
  int port = 0;
  int clientCount = 0;  // accepted clients that use the agent
  RegisterState registerState = REG_WAITING;
  bool rejected = false;        // the registrar refused the credentials
  bool deleting = false;        // its deletion is under way: log-ins are told to retry
  uint64_t registerDeadline = 0;  // tick after which a waiting registration counts as failed
  IZvSipUserAgent* sipUserAgent = nullptr;
  IZvSipRegistration* registration = nullptr;  // own reference, once accepted
};

// A SUBSCRIBE that the hub relayed to a local client: the subscriber is told when that client leaves.
struct LssLocalSubscription {
  std::string publisher;
  std::string subscriber;
  std::string event;
};

// A client's MESSAGE to a remote SIP user, on its way to the server task and then to the library.
struct LssSendSipMessageData {
  explicit LssSendSipMessageData(ZvLocalSipServer& owner) : server(owner) {}
  ~LssSendSipMessageData();
  LssSendSipMessageData(const LssSendSipMessageData&) = delete;
  LssSendSipMessageData& operator=(const LssSendSipMessageData&) = delete;
  ZvLocalSipServer& server;
  std::string clientName;
  std::string remoteUri;
  IZvSipPayload* payload = nullptr;  // own
  int clientCSeq = 0;
};

// A dialog being opened for a client's MESSAGEs to one remote user; the user data of the library's request.
struct LssWaitingDialog {
  enum State { WAITING, ESTABLISHED, FAILED };
  LssWaitingDialog(ZvLocalSipServer& owner, const std::string& client, const std::string& remote)
      : server(owner), clientName(client), remoteUri(remote) {}
  ZvLocalSipServer& server;
  std::string clientName;
  std::string remoteUri;
  State state = WAITING;
  int marked = 0;
  bool withLibrary = false;  // the library holds it until its outcome callback
  uint64_t deadline = 0;     // tick after which the waiting requests are answered 408
};

// An open dialog that carries a client's MESSAGEs to one remote user.
struct LssMessageDialog {
  ~LssMessageDialog();
  std::string callId;
  std::string clientName;
  std::string userName;
  std::string remoteUri;
  IZvSipDialog* dialog = nullptr;  // own reference
};

// A job posted to the server task after a delay; the record owns its timer and what it carries.
struct LssTimerData {
  enum Id {
    kCleanupWaitingDialogs = 1,
    kSendSipMessage = 3,
    kIssueSIPoraAuthorized = 9,
    kDoIssueSIPoraAuthorized = 10,
  };
  explicit LssTimerData(int timerId) : id(timerId) {}
  ~LssTimerData();
  int id;
  std::string clientName;
  ISIPoraUserAgent* agent = nullptr;  // own copy
  std::unique_ptr<LssSendSipMessageData> sendMessage;
  std::unique_ptr<platform::Timer> timer;
};

class ZvLocalSipServer : public ISIPoraNetworkEventListener,
                         public IExSIPoraServerDataEventListener,
                         public ISIPoraResponseListener,
                         public platform::ServerTask,
                         public RecoveryHost {
 public:
  static ZvLocalSipServer* Instance();
  static void DestroyInstance();
  static void DumpConfiguration();

  ZvLocalSipServer();
  ~ZvLocalSipServer() override;

  void StartServer();
  void StopServer();
  bool IsStarted() const { return siporaServer_ != nullptr; }
  int FindFreeUdpPort();  // -1 when no port up to 65535 is free
  void MakeUserUri(const std::string& userName, std::string& uri);
  RecoveryTask* GetRecoveryTask() const { return recoveryTask_; }
  size_t ClientCount();
  // The tag of a client's read thread in the traces.
  static std::string MapClientName(const char* clientName, const char* prefix);

  // The message types of the server task.
  static constexpr uint8_t kDeleteUserAgentMessage = 0x80;
  static constexpr uint8_t kDisposeUserAgentMessage = 0x81;
  static constexpr uint8_t kDisconnectClientsMessage = 0x82;
  static constexpr uint8_t kCleanupClientMessage = 0x83;
  static constexpr uint8_t kSetUpUserAgentMessage = 0x84;
  // How long a client waits for its user's registration or a dialog being opened (the SIP transaction
  // time-out).
  static constexpr int kRegisterWaitMs = 32000;
  static constexpr int kDialogWaitMs = 32000;
  // How long the start waits for the IPC server to report that it listens.
  static constexpr int kListenWaitMs = 10000;

  // RecoveryHost
  bool BindNetworkAdapter(std::string& macAddress, int& count, bool& changed, bool verbose) override;
  std::string GetHostIp() override;
  void DisconnectAllClients() override;
  bool HasUserAgents() override;
  void StartTrackerAgent() override;
  void StopTrackerAgent() override;
  void RequestTrackerSubscriptions() override;

  // ISIPoraNetworkEventListener
  void OnConnected() override;
  void OnDisconnected() override;
  void OnDisconnectedClient(ISIPoraUserAgent* agent) override;
  void OnAccepted(ISIPoraUserAgent* agent) override;
  int OnAuthorization(ISIPoraUserAgent* agent, const char* user, const char* password) override;
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;

  // IExSIPoraServerDataEventListener: the relay between the clients.
  void OnMessage(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraPayload* payload, int cseq) override;
  void OnNotification(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload* payload,
                      int cseq) override;
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, const char* user,
                      const char* password, int cseq) override;
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, const char* user,
                        const char* password, int cseq) override;
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;
  void OnExMessage(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraPayload* payload,
                   int cseq) override;
  void OnExInvite(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, const char* user,
                  const char* password, int cseq) override;
  void OnExBye(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, const char* user,
               const char* password, int cseq) override;
  void OnExEstablished(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, int cseq) override;
  void OnExTerminated(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, int cseq) override;

  // ISIPoraResponseListener
  void OnTimeOut(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int tag) override;
  void OnResponse(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int status, ISIPoraPayload* payload,
                  int tag) override;

 protected:
  // The recovery task's timer periods (tests run them faster).
  virtual RecoveryTask::Periods RecoveryPeriods() const { return {}; }
  void Run() override;
  bool HandleMessage(platform::TaskMessage& message) override;

 private:
  void HandleTimerEvent(LssTimerData& data);
  void HandleIssueSIPoraAuthorized(LssTimerData& data);
  void HandleDoIssueSIPoraAuthorized(LssTimerData& data);
  void HandleCleanupClientEventMessage(LssClient* client);
  void HandleDeleteUserAgentEventMessage(const std::string& userName);
  void HandleDisposeUserAgentEventMessage(const std::string& userName);
  void HandleDisconnectClientsEventMessage(const std::string& userName);
  void HandleSetUpUserAgentEventMessage(const std::string& userName);
  // The SIP registration path of admission, under userAgentLock_.
  int AdmitSipUser(ISIPoraUserAgent* agent, const std::string& clientName, const std::string& userName,
                   const char* password);
  LssUserAgent* FindUserAgent(const std::string& userName);  // under userAgentLock_
  bool HasClientOf(const std::string& userName);
  static void OnSipRegistrationAccepted(IZvSipRegistration* registration);
  static void OnSipRegistrationError(int status, IZvSipRegistration* registration, void* extra);
  static void OnSipRegistrationTerminated(IZvSipRegistration* registration);
  // Outgoing MESSAGEs, on the server task, in dialogs kept per client and remote user.
  void PostSendSipMessage(const std::string& clientName, const std::string& remoteUser, ISIPoraPayload* payload,
                          int cseq);
  void PostCleanupWaitingDialogs();
  void HandleSendSipMessageTimer(LssTimerData& data);
  void HandleCleanupWaitingDialogsTimer(LssTimerData& data);
  LssMessageDialog* FindMessageDialog(const std::string& clientName, const std::string& remoteUri);
  void AnswerClient(const std::string& clientName, int status, int cseq);
  void RemoveMessageDialogsOf(const std::string& userName);
  void RetireWaitingDialog(LssWaitingDialog* waiting);
  static void OnOutgoingSipDialogEstablished(IZvSipDialog* dialog, void* userData);
  static void OnOutgoingSipDialogTerminated(IZvSipDialog* dialog, void* userData);
  static void OnOutgoingSipDialogError(int status, void* dialog, void* userData);
  static void OnOutgoingSipMessageSuccess(int status, void* userData, void* dialog);
  static void OnOutgoingSipMessageError(int status, void* dialog, void* userData);
  void PostUserAgentMessage(uint8_t type, const std::string& userName);
  // Disconnects the clients which picks, after the hub's locks are given back.
  void DisconnectClients(const std::function<bool(const LssClient&)>& which);
  // Admission of a client that logs in without SIP: a local program of the hub's user or group only.
  bool IsLocalPeer(ISIPoraUserAgent* agent);
  // The relay's common steps.
  bool RelayAborted();
  LssClient* FindClient(const char* name);
  void Answer(ISIPoraUserAgent* to, int status, int cseq);
  void NotPosted(const char* request, ISIPoraUserAgent* to);
  bool RelaySubscription(bool subscribe, ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                         const char* user, const char* password, int cseq);
  void RecordLocalSubscription(bool subscribe, const std::string& publisher, const std::string& subscriber,
                               const char* event);
  void EndLocalSubscriptions(const std::string& leaving);
  void PostTimer(std::unique_ptr<LssTimerData> data, int delayMs);
  void ReleaseTimer(LssTimerData& data);
  void PostIssueSIPoraAuthorized(const std::string& clientName);
  void PostDoIssueSIPoraAuthorized(ISIPoraUserAgent* agent);
  void CreateClient(const std::string& clientName, const std::string& userName, ISIPoraUserAgent* agent,
                    bool authorized, bool ownTracker = false);
  void DestroyClient(LssClient* client);
  void ReleaseObjects();

  std::atomic<IExSIPoraServer*> siporaServer_{nullptr};
  std::atomic<ISIPoraForkingNotifier*> forkingNotifier_{nullptr};
  std::atomic<ZvAvailabilityTracker*> availabilityTracker_{nullptr};
  std::atomic<RecoveryTask*> recoveryTask_{nullptr};
  std::atomic<ISIPoraResponseTracker*> responseTracker_{nullptr};
  bool normalMode_ = true;
  std::string trackerPassword_;  // made at each start; guarded by userAgentLock_
  std::atomic<int> listenPort_{0};

  CriticalSection waitingDialogLock_;
  std::map<std::string, std::unique_ptr<LssWaitingDialog>> waitingDialogBag_;  // guarded by waitingDialogLock_
  CriticalSection messageDialogLock_;
  std::map<std::string, std::unique_ptr<LssMessageDialog>> messageDialogs_;  // by Call-ID; messageDialogLock_
  CriticalSection subscribeDialogLock_;
  // The client bags have a leaf lock of their own, so that admission, which holds the IPC server's lock and
  // the user-agent lock, can insert a client without waiting for clientLock_.
  std::mutex bagLock_;
  std::map<std::string, std::unique_ptr<LssClient>> clientBag_;
  std::list<std::unique_ptr<LssClient>> disconnectedBag_;
  CriticalSection clientLock_;
  std::vector<LssLocalSubscription> localSubscriptions_;  // guarded by clientLock_
  std::map<std::string, std::unique_ptr<LssUserAgent>> userAgentBag_;
  CriticalSection userAgentLock_;
  std::mutex timerSetLock_;
  std::map<LssTimerData*, std::unique_ptr<LssTimerData>> timerSet_;
  MultiCriticalSection lockSet0_;   // ClientLock, UserAgentLock
  MultiCriticalSection lockSet4_;   // WaitingDialogLock, MessageDialogLock, ClientLock, UserAgentLock
  MultiCriticalSection lockSet10_;  // MessageDialogLock, SubscribeDialogLock, ClientLock, UserAgentLock
};
