// The hub: owns the IPC server through which the suite's programs log in, listens to its events, keeps the
// client records, and does the work that must not run on the callers' threads on its own task "LocalSipTask".
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "lss/src/DialogManagers.h"
#include "lss/src/HubLocks.h"
#include "lss/src/LssRecords.h"
#include "lss/src/RecoveryTask.h"
#include "lss/src/SipLibrary.h"
#include "platform/portlib/task.h"
#include "platform/portlib/timer.h"

class ZvAvailabilityTracker;

class ZvLocalSipServer : public ISIPoraNetworkEventListener,
                         public IExSIPoraServerDataEventListener,
                         public ISIPoraResponseListener,
                         public platform::ServerTask,
                         public RecoveryHost {
 public:
  static ZvLocalSipServer* Instance();
  static void DestroyInstance();
  static void DumpConfiguration();

  // The SIP library is the one the hub and its tracker run on for the object's life.
  explicit ZvLocalSipServer(ISipLibrary& sip = LibreSipLibrary());
  ~ZvLocalSipServer() override;

  void StartServer();
  void StopServer();
  bool IsStarted() const { return siporaServer_ != nullptr; }
  int FindFreeUdpPort() { return ::FindFreeUdpPort(sip_); }  // -1 when no port up to 65535 is free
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
  // How long a forked copy of an incoming dialog's MESSAGE waits for its client's answer.
  static constexpr int kForkAnswerMs = 4000;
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
  // The recovery task's timer periods, the wait for a dialog being opened and that for a forked copy's answer
  // (tests run them faster).
  virtual RecoveryTask::Periods RecoveryPeriods() const { return {}; }
  virtual int DialogWaitMs() const { return kDialogWaitMs; }
  virtual int ForkAnswerMs() const { return kForkAnswerMs; }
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
  // The SIP registration path of admission, under the user-agent lock.
  int AdmitSipUser(ISIPoraUserAgent* agent, const std::string& clientName, const std::string& userName,
                   const char* password);
  LssUserAgent* FindUserAgent(const std::string& userName);  // under the user-agent lock
  bool HasClientOf(const std::string& userName);
  static void OnSipRegistrationAccepted(IZvSipRegistration* registration);
  static void OnSipRegistrationError(int status, IZvSipRegistration* registration, void* extra);
  static void OnSipRegistrationTerminated(IZvSipRegistration* registration);
  // Records shared by the SIP paths (callers hold the lock of the bag they touch).
  LssClient* FindDisconnectedClient(const std::string& name);
  LssUserAgent* FindUserAgentOfClient(const std::string& clientName);
  static std::string SubscribeKey(const std::string& userName, const std::string& remoteUri,
                                  const std::string& eventName);
  static std::string DialogKey(const std::string& clientName, const std::string& remoteUri,
                               const std::string& session);
  LssWaitingDialog* FindWaitingDialog(const std::string& key);
  LssWaitingDialog* FindWaitingDialogByToken(void* token);
  void DestroyWaitingDialog(const std::string& key);
  LssWaitingDialog* CreateWaitingDialog(const std::string& key);
  void ByeOnAllAgents(IZvSipDialog* dialog);
  void UnsubscribeOnAllAgents(IZvSipSubscription* subscription);
  void AnswerClient(const std::string& clientName, int status, int cseq);
  // The server that the library's callbacks reach; null when none is built.
  static ZvLocalSipServer* Active();
  // Sets the active server; with expected, only when that one is active.
  static void SetActive(ZvLocalSipServer* server, ZvLocalSipServer* expected = nullptr);
  // A leaving client's dialogs end with BYE; it leaves its subscriptions, and one without clients ends.
  void EndDialogsOf(LssClient& client, LssUserAgent& agent);
  void PostCleanupWaitingDialogs();
  void HandleCleanupWaitingDialogsTimer(LssTimerData& data);

  // Outgoing MESSAGE, EX_MESSAGE, EX_INVITE and EX_BYE (SipMessages.cpp).
  void PostSendSipMessage(const std::string& clientName, const std::string& remoteUser, ISIPoraPayload* payload,
                          int cseq, const std::string& session);
  void PostSendSipInvite(const std::string& clientName, const std::string& remoteUser, const std::string& session,
                         const char* user, const char* password, int cseq);
  void PostSendSipBye(const std::string& clientName, const std::string& remoteUser, const std::string& session,
                      const char* user, const char* password, int cseq);
  // The frame of the send handlers, under lockSet: the work gets the request, its client and the client's user
  // agent, and gives the status to answer, 0 for none, or kRetry to run again after retryMs. A client that has
  // gone is not answered; one without SIP agent is answered 404.
  static constexpr int kRetry = -1;
  using SendWork = std::function<int(LssSendSipRequest&, LssClient&, LssUserAgent&)>;
  void RunSendHandler(LssTimerData& data, const char* tag, ILockable& lockSet, int retryMs, const SendWork& work);
  bool StillWaiting(LssWaitingDialog& waiting, const char* tag);
  int OpenDialog(LssUserAgent& agent, const std::string& remoteUri, LssWaitingDialog& waiting, const char* tag);
  int SendInDialog(LssUserAgent& agent, LssMessageDialog& dialog, std::unique_ptr<LssSendSipMessageData> record);
  void HandleSendSipMessageTimer(LssTimerData& data);
  void HandleSendSipInviteTimer(LssTimerData& data);
  void HandleSendSipByeTimer(LssTimerData& data);
  static void OnOutgoingSipDialogEstablished(IZvSipDialog* dialog, void* userData);
  static void OnOutgoingSipDialogTerminated(IZvSipDialog* dialog, void* userData);
  static void OnOutgoingSipDialogError(int status, void* dialog, void* userData);
  static void OnOutgoingSipMessageSuccess(int status, void* userData, void* dialog);
  static void OnOutgoingSipMessageError(int status, void* dialog, void* userData);

  // Outgoing SUBSCRIBE and UNSUBSCRIBE (SipSubscriptions.cpp).
  void PostSendSipSubscribe(const std::string& clientName, const std::string& remoteUser, const char* eventName,
                            const char* user, const char* password, int cseq);
  void PostSendSipUnsubscribe(const std::string& clientName, const std::string& remoteUser, const char* eventName,
                              const char* user, const char* password, int cseq);
  void HandleSendSipSubscribeTimer(LssTimerData& data);
  void HandleSendSipUnsubscribeTimer(LssTimerData& data);
  void JoinSubscription(LssClient& client, LssSubscribeDialog& subscription);
  void JoinWaitingSubscribers(LssSubscribeDialog& subscription);
  static int OnOutgoingSipSubscriptionAuthenticating(IZvSipSubscription* subscription, const char* realm,
                                                     void* userData, IZvSipString** user, IZvSipString** password);
  static void OnOutgoingSipSubscriptionAccepted(IZvSipSubscription* subscription, void* userData);
  static void OnSubscriptionTerminated(IZvSipSubscription* subscription, void* userData);
  void HandleSubscriptionEndedTimer(LssTimerData& data);
  static void OnOutgoingSipSubscribeError(int status, void* subscription, void* userData);

  // Incoming dialogs, MESSAGEs and NOTIFYs (SipIncoming.cpp).
 public:
  // The incoming dialogs no client has taken yet, and the MESSAGEs still forked.
  size_t IncomingDialogCount();
  size_t ForkCount();

 private:
  LssIncomingDialog* FindIncomingDialog(const std::string& callId);
  LssIncomingDialog* CreateIncomingDialog(IZvSipDialog* dialog);
  void DestroyIncomingDialog(const std::string& callId);
  int NextForkCSeq(LssIncomingDialog& incoming);
  void PostSendSIPoraMessage(const char* callId, const char* body, int size);
  void PostSendSIPoraNotify(const char* callId, const char* eventName, const char* body, int size);
  void HandleSendSIPoraMessageTimer(LssTimerData& data);
  void HandleSendSIPoraNotifyTimer(LssTimerData& data);
  static void OnIncomingSipDialogEstablished(IZvSipDialog* dialog, void* userData);
  static void OnIncomingSipDialogTerminated(IZvSipDialog* dialog, void* userData);
  static void OnIncomingSipMessage(IZvSipDialog* dialog, IZvSipMessage* message, void* userData);
  static void OnSipMessage(IZvSipDialog* dialog, IZvSipMessage* message, void* userData);
  static void OnSipNotify(IZvSipSubscription* subscription, IZvSipMessage* message, void* userData);

  void PostUserAgentMessage(uint8_t type, const std::string& userName);
  // Disconnects the clients which picks, after the hub's locks are given back.
  void DisconnectClients(const std::function<bool(const LssClient&)>& which);
  // Admission of a client that logs in without SIP: a local program of the hub's user or group only.
  bool IsLocalPeer(ISIPoraUserAgent* agent);
  // The relay's common steps.
  bool RelayAborted();
  // Under the client lock, unless the server is stopping: send(server, &relayed) hands the request to the
  // addressee; when no local client has its name, forward() takes it over SIP in normal mode, or else (and
  // always when forward is nullptr) the sender is answered 404. Templates, so that relaying a frame allocates
  // nothing: used in the relay's own source only.
  template <class Send, class Forward>
  void Relay(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int cseq, const Send& send, const Forward& forward);
  LssClient* FindClient(const char* name);
  void Answer(ISIPoraUserAgent* to, int status, int cseq);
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

  CriticalSection& Locks(HubLock lock) { return locks_.Of(lock); }
  MultiCriticalSection& Locks(LockSet set) { return locks_.Of(set); }

  ISipLibrary& sip_;
  std::atomic<IExSIPoraServer*> siporaServer_{nullptr};
  std::atomic<ISIPoraForkingNotifier*> forkingNotifier_{nullptr};
  std::atomic<ZvAvailabilityTracker*> availabilityTracker_{nullptr};
  std::atomic<RecoveryTask*> recoveryTask_{nullptr};
  std::atomic<ISIPoraResponseTracker*> responseTracker_{nullptr};
  bool normalMode_ = true;
  std::string trackerPassword_;  // made at each start; guarded by HubLock::UserAgents
  std::atomic<int> listenPort_{0};

  HubLocks locks_;
  std::map<std::string, std::unique_ptr<LssIncomingDialog>> incomingDialogBag_;  // by Call-ID
  std::map<int, std::unique_ptr<ForkedMessageData>> forks_;  // by tracker tag; HubLock::IncomingDialogs
  int nextForkTag_ = 0;                                        // HubLock::IncomingDialogs
  LssRemoteCSeqs remoteCSeqs_;
  std::map<std::string, std::unique_ptr<LssWaitingDialog>> waitingDialogBag_;  // by key
  LssMessageDialogMgr messageDialogMgr_;
  LssSubscribeDialogMgr subscribeDialogMgr_;
  LssClientBags clients_;
  LssLocalSubscriptions localSubscriptions_;  // HubLock::Clients
  LssPendingRequests pendingRequests_;
  std::map<std::string, std::unique_ptr<LssUserAgent>> userAgentBag_;
  LssTimerSet timerSet_;
};
