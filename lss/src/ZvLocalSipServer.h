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
class IZvSipSubscription;
class IZvSipEvent;
class IZvSipMessage;
class IZvSipString;

// A logged-in IPC client.
struct LssClient {
  LssClient(const std::string& clientName, const std::string& userName, ISIPoraUserAgent* agent);
  ~LssClient();
  std::string clientName;
  std::string userName;
  ISIPoraUserAgent* userAgent;  // own copy
  bool authorized = false;
  bool ownTracker = false;  // the hub's own tracker, known by the password of this start, not by its name
  // The dialogs and subscriptions the hub holds on the client's behalf, by Call-ID (the managers own them).
  std::set<std::string> messageDialogs;
  std::set<std::string> subscribeDialogs;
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

// What a timer carries to the server task.
struct LssPosted {
  virtual ~LssPosted() = default;
};

// A client's request that goes out over SIP; every answer to the client carries its cseq.
struct LssSendSipRequest : LssPosted {
  std::string clientName;
  std::string remoteUri;
  int clientCSeq = 0;
};

// A client's MESSAGE or EX_MESSAGE to a remote SIP user, on its way to the server task and then to the library.
struct LssSendSipMessageData : LssSendSipRequest {
  explicit LssSendSipMessageData(ZvLocalSipServer& owner) : server(owner) {}
  ~LssSendSipMessageData() override;
  LssSendSipMessageData(const LssSendSipMessageData&) = delete;
  LssSendSipMessageData& operator=(const LssSendSipMessageData&) = delete;
  ZvLocalSipServer& server;
  IZvSipPayload* payload = nullptr;  // own
  int size = 0;
  std::string session;  // empty for a plain MESSAGE
};

// A client's SUBSCRIBE or UNSUBSCRIBE to an event of a remote SIP user.
struct LssSendSipSubscribeData : LssSendSipRequest {
  ~LssSendSipSubscribeData() override;
  IZvSipEvent* event = nullptr;  // own
  std::string authUser;
  std::string authPassword;
};
struct LssSendSipUnsubscribeData : LssSendSipSubscribeData {};

// The end of a subscription, handled after the NOTIFYs of it queued before.
struct LssSubscriptionEndedData : LssPosted {
  std::string callId;
};

// A client's EX_BYE, and (with inProgress) its EX_INVITE.
struct LssSendSipByeData : LssSendSipRequest {
  std::string session;
  std::string authUser;
  std::string authPassword;
};
struct LssSendSipInviteData : LssSendSipByeData {
  bool inProgress = false;  // the library has been asked to open the dialog
};

// A MESSAGE from a client's dialog, and a NOTIFY from a subscription, on their way to the clients.
struct LssSendSIPoraMessageData : LssPosted {
  ~LssSendSIPoraMessageData() override;
  std::string callId;
  ISIPoraPayload* payload = nullptr;  // own
};
struct LssSendSIPoraNotifyData : LssSendSIPoraMessageData {
  ~LssSendSIPoraNotifyData() override;
  ISIPoraEvent* event = nullptr;  // own
};

// A dialog or subscription being set up. The library's request carries its token, never its address, so that an
// outcome arriving after the record has gone finds nothing.
struct LssWaitingDialog {
  enum State { WAITING, ESTABLISHED, FAILED };
  std::string key;
  State state = WAITING;
  int marked = 0;
  std::string session;        // dialog form with a session
  std::string clientName;     // dialog form
  std::string remoteUserName;
  std::string userName;       // subscribe form
  std::string eventName;      // subscribe form
  std::string authUser;       // subscribe form
  std::string authPassword;   // subscribe form
  void* token = nullptr;      // the user data of the library's request
  uint64_t deadline = 0;      // tick after which the requests waiting for it are answered 408
};

// A dialog that a remote party opened with a local SIP user and that no client has taken over yet.
struct LssIncomingDialog {
  explicit LssIncomingDialog(IZvSipDialog* dialog);
  ~LssIncomingDialog();
  LssIncomingDialog(const LssIncomingDialog&) = delete;
  LssIncomingDialog& operator=(const LssIncomingDialog&) = delete;
  int NextCounter() { return ++counter; }
  std::string callId;
  IZvSipDialog* dialog;           // own reference
  ISIPoraUserAgent* remoteAgent;  // named after the remote user; own
  int counter = 0;
};

// An incoming MESSAGE handed to several clients: the number of copies still waiting for an answer or a time-out.
struct ForkedMessageData {
  explicit ForkedMessageData(const std::string& id) : callId(id) {}
  int AddPending() { return ++pending; }
  int RemovePending() { return --pending; }
  const std::string& GetCallId() const { return callId; }
  std::string callId;
  int pending = 0;
};

// A job posted to the server task after a delay; the record owns its timer and what it carries.
struct LssTimerData {
  enum Id {
    kCleanupWaitingDialogs = 1,
    kSendSipMessage = 3,
    kSendSipSubscribe = 4,
    kSendSipUnsubscribe = 5,
    kSubscriptionEnded = 6,
    kSendSIPoraMessage = 7,
    kSendSIPoraNotify = 8,
    kIssueSIPoraAuthorized = 9,
    kDoIssueSIPoraAuthorized = 10,
    kSendSipInvite = 11,
    kSendSipBye = 12,
  };
  explicit LssTimerData(int timerId) : id(timerId) {}
  ~LssTimerData();
  template <class Record>
  Record* As() {
    return dynamic_cast<Record*>(object.get());
  }
  // Runs the handler again after delayMs, with the same record.
  void Retry(int delayMs) { timer->OneShot(delayMs / 1000, (delayMs % 1000) * 1000); }
  int id;
  std::string clientName;
  ISIPoraUserAgent* agent = nullptr;  // own copy
  std::unique_ptr<LssPosted> object;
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
  static int FindFreeUdpPort();  // -1 when no port up to 65535 is free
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

  std::atomic<IExSIPoraServer*> siporaServer_{nullptr};
  std::atomic<ISIPoraForkingNotifier*> forkingNotifier_{nullptr};
  std::atomic<ZvAvailabilityTracker*> availabilityTracker_{nullptr};
  std::atomic<RecoveryTask*> recoveryTask_{nullptr};
  std::atomic<ISIPoraResponseTracker*> responseTracker_{nullptr};
  bool normalMode_ = true;
  std::string trackerPassword_;  // made at each start; guarded by userAgentLock_
  std::atomic<int> listenPort_{0};

  // The hub's locks, in the one order every path takes them: incomingDialogLock_ or waitingDialogLock_ (never
  // both), messageDialogLock_, subscribeDialogLock_, clientLock_, userAgentLock_. All are recursive.
  CriticalSection incomingDialogLock_;
  std::map<std::string, std::unique_ptr<LssIncomingDialog>> incomingDialogBag_;  // by Call-ID
  std::map<int, std::unique_ptr<ForkedMessageData>> forks_;  // by tracker tag; incomingDialogLock_
  int nextForkTag_ = 0;                                        // incomingDialogLock_
  std::map<std::string, int> forkCSeqs_;  // the last copy's CSeq by remote user; incomingDialogLock_
  CriticalSection waitingDialogLock_;
  std::map<std::string, std::unique_ptr<LssWaitingDialog>> waitingDialogBag_;  // by key
  CriticalSection messageDialogLock_;
  LssMessageDialogMgr messageDialogMgr_;
  CriticalSection subscribeDialogLock_;
  LssSubscribeDialogMgr subscribeDialogMgr_;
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
  // The lock sets; their members in locking order:
  //  0 client, user agent               7  set 8, user agent
  //  1 incoming, client                 8  waiting, subscribe
  //  2 incoming, user agent             9  message, subscribe, user agent
  //  3 incoming, message, set 0        10  message, subscribe, set 0
  //  4 waiting, message, set 0         11  message, client
  //  5 waiting, message, client        12  set 8, set 0
  //  6 waiting, set 0                  13  subscribe, user agent
  MultiCriticalSection lockSets_[14];
};
