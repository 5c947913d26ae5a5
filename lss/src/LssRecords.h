// The records the hub keeps on its clients, its SIP users and the work it hands to its server task, and the
// small containers that hold them. The bags' own locks make each single operation atomic; sequences of them
// are guarded by the hub's locks (HubLocks.h).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "platform/portlib/task.h"
#include "platform/portlib/timer.h"

class ZvLocalSipServer;
class IZvSipUserAgent;
class IZvSipRegistration;
class IZvSipPayload;
class IZvSipDialog;
class IZvSipEvent;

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

// The SUBSCRIBEs relayed between local clients. One is found by its publisher, subscriber and event (event
// names are one without regard to case, as in the forking notifier) in constant time, whatever the number of
// the others; a party's are found through the party when it leaves. Under HubLock::Clients.
class LssLocalSubscriptions {
 public:
  void Add(const std::string& publisher, const std::string& subscriber, const char* event);
  void Remove(const std::string& publisher, const std::string& subscriber, const char* event);
  // Forgets the subscriptions of the party and to it; gives those to it, whose subscribers are to be told.
  std::vector<LssLocalSubscription> Leave(const std::string& party);

 private:
  static std::string Key(const std::string& publisher, const std::string& subscriber, const char* event);
  void Unlink(const std::string& party, const std::string& key);
  std::unordered_map<std::string, LssLocalSubscription> entries_;    // by key
  std::unordered_map<std::string, std::unordered_set<std::string>> keysOf_;  // each party's, as either side
};

// The requests relayed from one local client to another that wait for their answer: a response is relayed only
// from the client its request went to. Each requester has at most kMaxPerRequester, its oldest forgotten first
// (a request that is never answered, such as most NOTIFYs, goes that way). A leaf lock of its own: responses
// are relayed without the hub's client lock.
class LssPendingRequests {
 public:
  static constexpr size_t kMaxPerRequester = 4096;
  void Sent(const std::string& requester, int cseq, const std::string& addressee);
  // Whether the responder is the party that the requester's request cseq went to; a final answer ends it.
  bool Answered(const std::string& requester, int cseq, const std::string& responder, bool final);
  // A requester leaves: its requests are forgotten.
  void Forget(const std::string& requester);

 private:
  struct Pending {
    std::string addressee;
    uint64_t order = 0;
  };
  struct Requester {
    std::unordered_map<int, Pending> byCSeq;
    std::map<uint64_t, int> byOrder;  // oldest first
  };
  std::mutex lock_;
  std::unordered_map<std::string, Requester> requesters_;
  uint64_t sent_ = 0;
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

// The CSeqs of the MESSAGEs the hub hands its clients on behalf of remote users, one sequence per remote user,
// whichever dialog a MESSAGE travels in: the response tracker matches a client's answer by client, remote user
// and CSeq, so a number used in a dialog that a client has taken over must never come again in the copies of
// another. A leaf lock of its own, so that any of the hub's paths may draw a number.
class LssRemoteCSeqs {
 public:
  int Next(const std::string& remoteUser) {
    std::lock_guard<std::mutex> guard(lock_);
    int& last = last_[remoteUser];
    last = last < 0x7fffffff ? last + 1 : 1;
    return last;
  }

 private:
  std::mutex lock_;
  std::map<std::string, int> last_;
};

// The active clients by name and the disconnected ones whose clean-up is queued. The bags have a leaf lock of
// their own, so that admission, which holds the IPC server's lock and the user-agent lock, can insert a client
// without waiting for the hub's client lock.
class LssClientBags {
 public:
  LssClient* Find(const std::string& name);
  LssClient* FindDisconnected(const std::string& name);
  // Replaces an active client of the same name.
  void Insert(std::unique_ptr<LssClient> client);
  // The active client of that name, now in the disconnected bag; null when there is none.
  LssClient* MoveToDisconnected(const std::string& name);
  // Deletes a record of the disconnected bag; false when it is not there.
  bool DestroyDisconnected(const LssClient* client);
  size_t ActiveCount();
  size_t DisconnectedCount();
  // Visits the records under the bags' lock; a visitor takes none of the hub's locks.
  template <class Visit>
  void ForEachActive(Visit visit) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [name, client] : active_) visit(*client);
  }
  template <class Visit>
  void ForEachDisconnected(Visit visit) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& client : disconnected_) visit(*client);
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<LssClient>> active_;
  std::list<std::unique_ptr<LssClient>> disconnected_;
};

// Every timer that carries a posted record and has not been released, by its record.
class LssTimerSet {
 public:
  ~LssTimerSet() { Clear(); }
  // Gives the record its one-shot timer, which posts to queue, and keeps both; the timer is not started.
  LssTimerData& CreateTimer(platform::TaskMessageQueue& queue, std::unique_ptr<LssTimerData> data);
  bool Contains(const LssTimerData* data);
  // Stops the record's timer and deletes both; nothing when the record is not in the set.
  void DestroyTimer(LssTimerData& data);
  void Clear();
  // Visits the records under the set's lock; a visitor takes no other lock.
  template <class Visit>
  void ForEach(Visit visit) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [key, data] : timers_) visit(*data);
  }

 private:
  std::mutex lock_;
  std::map<const LssTimerData*, std::unique_ptr<LssTimerData>> timers_;
};
