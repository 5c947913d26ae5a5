// The hub end of the frame protocol: the listening server, one record per accepted connection with its read
// and write tasks, the log-in handshake, admission, delivery to the host and the send operations.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <sys/socket.h>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraConnection.h"
#include "ipc/src/SIPoraFrame.h"
#include "ipc/src/SIPoraValues.h"
#include "platform/portlib/containers.h"
#include "platform/portlib/socket.h"
#include "platform/portlib/task.h"

class SIPoraServer;
class SIPoraServerClient;

class SIPoraServerNetReadTask : public platform::Task {
 public:
  SIPoraServerNetReadTask(SIPoraServer& server, SIPoraServerClient& client) : server_(server), client_(client) {}
  ~SIPoraServerNetReadTask() override { WaitUntilShutDown(); }

 protected:
  void Run() override;

 private:
  enum class Step { Next, NeedBytes, Stop };
  bool LogIn();
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Answer(int status);
  void DataPhase();
  Step HandleFrame();
  // A SUBSCRIBE, UNSUBSCRIBE or NOTIFY just decoded: false, logged and answered when its event holds a byte no
  // event may hold.
  bool IsCleanEvent(int type);
  void EndConnection(bool loggedIn);
  static constexpr int kBadEventStatus = 489;

  SIPoraServer& server_;
  SIPoraServerClient& client_;
  SIPoraFrame frame_;  // reused for every frame
};

class SIPoraServerNetWriteTask : public platform::Task {
 public:
  explicit SIPoraServerNetWriteTask(SIPoraServerClient& client) : client_(client) {}
  ~SIPoraServerNetWriteTask() override { WaitUntilShutDown(); }
  void RequestShutdown() override;

 protected:
  void Run() override;

 private:
  SIPoraServerClient& client_;
};

// One accepted connection. Shared by the server's lists and by sends that found it, so that a record stays
// alive until an append to its FIFO is done; only the clean-up task drops the server's last hold of it.
class SIPoraServerClient : public std::enable_shared_from_this<SIPoraServerClient> {
 public:
  SIPoraServerClient(SIPoraServer& server, std::unique_ptr<platform::TcpConnection> socket);
  // The name is set once, from REGISTER, before the record can be found by name.
  const char* Name() { return agent.GetName(); }

  SIPoraConnection connection;
  SIPoraUserAgent agent;
  std::unique_ptr<SIPoraServerNetReadTask> readTask;
  std::unique_ptr<SIPoraServerNetWriteTask> writeTask;
  std::string loginUser;
  std::string loginPassword;
  std::atomic<int> lastCSeq{0};
  CriticalSection lock;  // authorized against loggedIn
  bool authorized = false;
  bool loggedIn = false;
  // Set by the read task once the name is in the agent; the write task reads the name only after it.
  std::atomic<bool> named{false};
  std::atomic<bool> closeAfterFlush{false};
  // Set by the accept task once the read task (which starts the write task) has started: the record is not
  // handed to the clean-up before.
  platform::Event started{true, false};
  uint64_t acceptedAt = 0;  // the log-in's deadline counts from here; set before the tasks start
  // The read task's steps of the log-in against the accept task's closing of a stalled one, each of them
  // false once the log-in was closed to make room. While the log-in waits for the client's next frame (its
  // REGISTER, its answer to the challenge) it may be closed once others wait for its slot; while the hub
  // itself works on it (the wait for the name, the verdict) or once it ended, it may not.
  bool AwaitClient(uint64_t now) { return MoveAwaiting(now); }
  bool StopAwaiting() { return MoveAwaiting(0); }
  // Closes the log-in, unless it moved on since it was seen waiting since since.
  bool Evict(uint64_t since);
  // Since when the log-in waits for the client; 0 while it does not, kEvicted once it was closed to make room.
  std::atomic<uint64_t> awaitingSince{0};
  static constexpr uint64_t kEvicted = UINT64_MAX;

 private:
  bool MoveAwaiting(uint64_t to);
};

using ServerClientPtr = std::shared_ptr<SIPoraServerClient>;

// Accepts connections and holds those that have sent nothing yet, without tasks, in a waiting room: a
// connection gets its read and write tasks once its first bytes came and a log-in slot is free.
class SIPoraServerNetAcceptTask : public platform::Task {
 public:
  explicit SIPoraServerNetAcceptTask(SIPoraServer& server) : server_(server) {}
  ~SIPoraServerNetAcceptTask() override { WaitUntilShutDown(); }
  void RequestShutdown() override;

 protected:
  void Run() override;

 private:
  struct Waiting {
    std::unique_ptr<platform::TcpConnection> socket;
    uint64_t acceptedAt = 0;
    bool hasBytes = false;  // only waits for a log-in slot now
  };
  // Drops the waiting connections whose time is up; the time to the next such end, at most maxMs.
  int ExpireWaiting(uint64_t now, int maxMs);
  // Gives connections with bytes their tasks, oldest first, while log-in slots are free or can be freed.
  void AdmitWaiting(uint64_t now);
  // When a silent connection may give way to a newer one.
  static uint64_t GivesWayAt(const Waiting& waiting);
  // The oldest waiting connection that has been silent long enough to give way to a newer one, or end().
  std::list<Waiting>::iterator SilentToGiveWay(uint64_t now);
  // Accepts from the listen backlog while the waiting room has room or a silent one to give way.
  void AcceptNew(uint64_t now);
  void LogDropped(uint64_t now, bool force);

  SIPoraServer& server_;
  std::list<Waiting> waiting_;  // in the order of acceptance
  int droppedSilent_ = 0;       // closed unheard since the last log line about them
  uint64_t droppedLoggedAt_ = 0;
};

// Disposes of records whose connection has ended, once both their tasks are done.
class SIPoraServerClientCleanupTask : public platform::Task {
 public:
  explicit SIPoraServerClientCleanupTask(SIPoraServer& server) : server_(server) {}
  ~SIPoraServerClientCleanupTask() override { WaitUntilShutDown(); }
  void Post(ServerClientPtr client);
  void RequestShutdown() override;

 protected:
  void Run() override;

 private:
  // The stream's fuzz target queues a mark behind the records it waits for.
  friend struct HubStreamFeed;
  void Dispose(ServerClientPtr client);
  SIPoraServer& server_;
  platform::TaskMessageQueue queue_{32768};
};

class SIPoraServer : public IExSIPoraServer {
 public:
  // A connection that has not logged in within this time is closed.
  static constexpr int kLoginTimeoutMs = 10000;
  // A connection that has sent nothing within this time is closed: a client sends REGISTER as it connects.
  static constexpr int kFirstBytesTimeoutMs = 2000;
  // Connections that sent nothing yet, held without tasks; when full, the oldest of them is closed first.
  // A burst of clients starting together must fit beside the log-in slots: on a busy machine many of them
  // are accepted before their threads come to send, and none of them is to give way to the others. It holds
  // only a descriptor each, and is smaller where the process may open fewer files (WaitingRoomFor).
  static constexpr int kMaxWaitingConnections = 1024;
  static constexpr int kMinWaitingConnections = 64;
  // A silent connection gives way to a newer one only once it has been silent this long: a client's
  // REGISTER follows its connect at once, but not in the same instant as the accept.
  static constexpr int kSilentBeforeGivingWayMs = 100;
  // Log-ins with their own tasks. When all are taken and a connection with bytes waits, the log-in that has
  // waited longest for its client's next frame (its REGISTER or its answer to the challenge) is closed for it
  // once that wait is this long: a client sends each at once.
  static constexpr int kMaxPendingLogins = 256;
  static constexpr int kStalledLoginMs = 1000;
  // Finished handshakes the kernel holds until the accept task takes them. A burst of clients starting
  // together must fit: past it the kernel drops the handshake's last step, and a client that believes it
  // is connected hears nothing until its retransmissions get through, seconds later.
  static constexpr int kListenBacklog = SOMAXCONN;
  static constexpr const char* kDefaultListenAddress = "127.0.0.1";

  explicit SIPoraServer(const char* name);
  ~SIPoraServer() override;

  // The waiting room's size for a process that may open descriptorLimit files: half of what the log-in
  // slots and the server's own files leave, so that as many logged-in clients fit beside a full room.
  static int WaitingRoomFor(long descriptorLimit);
  // The waiting room's size of this server, set by Start from the process's descriptor limit.
  int WaitingRoomSize() const { return waitingRoomSize_; }

  // ISIPoraUserAgent: the server's own identity, no host and port 0.
  void Release() override { delete this; }
  void SetName(const char* name) override;
  const char* GetName() override { return name_.Get(); }
  void SetHost(const char*) override {}
  const char* GetHost() override { return nullptr; }
  void SetPort(int) override {}
  int GetPort() override { return 0; }
  void SetTag(int tag) override { tag_ = tag; }
  int GetTag() override { return tag_; }
  bool IsEqual(ISIPoraUserAgent* other) override { return SameUserAgent(name_.Get(), nullptr, 0, other); }
  void CopyFrom(ISIPoraUserAgent*) override {}

  // ISIPoraServer, IExSIPoraServer
  bool IsStarted() override { return started_; }
  EnumSIPoraStatus Start(int port) override;
  EnumSIPoraStatus Stop() override;
  EnumSIPoraStatus DisconnectClient(ISIPoraUserAgent* agent) override;
  EnumSIPoraStatus AuthorizeClient(ISIPoraUserAgent* agent) override;
  EnumSIPoraStatus RejectClient(ISIPoraUserAgent* agent) override;
  void SetDataEventListener(ISIPoraServerDataEventListener* listener) override;
  void SetNetworkEventListener(ISIPoraNetworkEventListener* listener) override { networkListener_ = listener; }
  void SetExDataEventListener(IExSIPoraServerDataEventListener* listener) override;
  void SetListenAddress(const char* address) override;
  int GetListenPort() override;

  // ISIPora
  EnumSIPoraStatus SendSIPoraMessage(ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq,
                                     ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendSIPoraNotify(ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload* payload, int* cseq,
                                    ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendSIPoraSubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                       ISIPoraUserAgent* from, const char* user, const char* password) override;
  EnumSIPoraStatus SendSIPoraUnsubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                         ISIPoraUserAgent* from, const char* user, const char* password) override;
  EnumSIPoraStatus SendSIPoraResponse(ISIPoraUserAgent* to, int status, ISIPoraPayload* payload, int cseq,
                                      ISIPoraUserAgent* from) override;

  // IExSIPora
  EnumSIPoraStatus SendExSIPoraMessage(const char* dialogId, ISIPoraUserAgent* to, ISIPoraPayload* payload,
                                       int* cseq, ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendExSIPoraInvite(const char* dialogId, ISIPoraUserAgent* to, int* cseq, ISIPoraUserAgent* from,
                                      const char* user, const char* password) override;
  EnumSIPoraStatus SendExSIPoraBye(const char* dialogId, ISIPoraUserAgent* to, int* cseq, ISIPoraUserAgent* from,
                                   const char* user, const char* password) override;
  EnumSIPoraStatus SendExSIPoraEstablished(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                           ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendExSIPoraTerminated(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                          ISIPoraUserAgent* from) override;

 private:
  friend class SIPoraServerNetAcceptTask;
  friend class SIPoraServerNetReadTask;
  friend class SIPoraServerNetWriteTask;
  friend class SIPoraServerClientCleanupTask;
  // The stream's fuzz target ends a run only once the hub has dropped the run's connection.
  friend struct HubStreamFeed;

  // The sender, CSeq and credentials of a request, resolved by the common rule of the sends.
  struct Origin {
    ISIPoraUserAgent* sender = nullptr;
    int cseq = 0;
    const char* user = nullptr;
    const char* password = nullptr;
  };
  Origin ResolveOrigin(ISIPoraUserAgent* from, int* cseq, const char* user = nullptr,
                       const char* password = nullptr, bool credentials = false);
  // Copies an encoded frame to every monitor, then to the target; encode(out, capacity, sender, cseq) builds it.
  template <class Encoder>
  EnumSIPoraStatus SendTo(ISIPoraUserAgent* to, Encoder encode);
  EnumSIPoraStatus Deliver(ISIPoraUserAgent* to, const char* frame, int length);
  void CopyToMonitors(const char* frame, int length);

  ServerClientPtr FindClient(const char* name);
  // Whether name may log in: nobody holds it, or its holder's peer has closed the connection and the holder's
  // read task ends it before deadline. A client that closes and logs in again at once is so not refused for an
  // end the hub has not read yet; a live holder keeps its name at once.
  bool WaitNameFree(const char* name, uint64_t deadline);
  // Wakes the log-ins waiting for a name, after a holder was removed from clients_.
  void NameReleased();
  ServerClientPtr FindAdmitted(ISIPoraUserAgent* agent, EnumSIPoraStatus& status);
  // Records of the connections that are accepted and not yet disposed of.
  void AddConnection(const ServerClientPtr& client);
  void RemoveConnection(const SIPoraServerClient* client);
  void CloseAllConnections();
  void WaitForNoConnections();
  // Closes the log-in that has waited longest for its client's next frame, if that is long enough to count as
  // stalled, so that a waiting connection gets its slot.
  bool EvictStalledLogin(uint64_t now);
  // A log-in has ended, well or not: its slot is free.
  void LoginEnded(bool evicted);

  OptionalText name_;
  std::atomic<int> tag_{0};
  std::atomic<bool> started_{false};
  std::atomic<int> cseqCounter_{0};
  std::atomic<ISIPoraServerDataEventListener*> dataListener_{nullptr};
  std::atomic<IExSIPoraServerDataEventListener*> exDataListener_{nullptr};
  std::atomic<ISIPoraNetworkEventListener*> networkListener_{nullptr};
  std::string listenAddress_ = kDefaultListenAddress;
  std::unique_ptr<platform::TcpListener> listenSocket_;
  std::unique_ptr<SIPoraServerNetAcceptTask> acceptTask_;
  std::unique_ptr<SIPoraServerClientCleanupTask> cleanupTask_;
  platform::LockedHashMap<std::string, ServerClientPtr> clients_;
  platform::LockedHashMap<std::string, bool> monitors_;
  CriticalSection lock_;  // the multi-step changes of clients_ and monitors_, and the log-in decision
  std::mutex namesLock_;  // a log-in's look at a name's holder against that holder's removal
  std::condition_variable nameReleased_;
  std::mutex connectionsLock_;
  std::condition_variable connectionsChanged_;
  std::list<ServerClientPtr> connections_;
  std::atomic<int> waitingRoomSize_{kMaxWaitingConnections};
  std::atomic<int> pendingLogins_{0};
  std::atomic<int> evictionsUnderway_{0};  // closed for a waiting connection, their read task not ended yet
  platform::ConnectionPoller admission_;  // the accept task's wait; woken when a log-in slot is freed
};
