// The boundary of the IPC library: the value objects, the listener interfaces that hosts implement, the
// client and its send faces, the log control object and the exported factories. Every object a factory
// returns belongs to the caller and is given back with its own Release.
#pragma once

#define SIPORA_API __attribute__((visibility("default")))

enum EnumSIPoraStatus {
  SIPORA_OK = 0,
  SIPORA_AUTHENTICATION_FAILED = 1,
  SIPORA_NOT_FOUND = 2,
  SIPORA_CONFLICT = 3,
  SIPORA_TIMEOUT = 4,
  SIPORA_PROTOCOL_ERROR = 5,
  SIPORA_NETWORK_ERROR = 6,
  SIPORA_INVALID_ARGUMENT = 7,
  SIPORA_INTERNAL_SERVER_ERROR = 8,
};

// A growable byte buffer; after SetData the byte behind the data is NUL.
class SIPORA_API ISIPoraPayload {
 public:
  virtual ~ISIPoraPayload() = default;
  virtual void Release() = 0;
  virtual void SetData(const char* bytes, int length) = 0;
  virtual const char* GetData() = 0;
  virtual void SetSize(int size) = 0;
  virtual int GetSize() = 0;
  virtual void Allocate(int capacity) = 0;
  virtual int GetCapacity() = 0;
  virtual void Clear() = 0;
  virtual char* GetBuffer() = 0;
  virtual char* GetString() = 0;
  virtual bool IsEqual(ISIPoraPayload* other) = 0;
  virtual void CopyFrom(ISIPoraPayload* other) = 0;
};

// An event-package name of dot-separated tokens; in a pattern a "*" token matches one or more tokens.
class SIPORA_API ISIPoraEvent {
 public:
  virtual ~ISIPoraEvent() = default;
  virtual void Release() = 0;
  virtual void SetName(const char* name) = 0;
  virtual const char* GetName() = 0;
  virtual bool IsEqual(ISIPoraEvent* other) = 0;
  // This name is the pattern, other's name is tested.
  virtual bool Matches(ISIPoraEvent* other) = 0;
  // Other's name is the pattern, this name is tested.
  virtual bool MatchedBy(ISIPoraEvent* other) = 0;
  virtual ISIPoraEvent* Clone() = 0;
};

// The identity of a party of the hub.
class SIPORA_API ISIPoraUserAgent {
 public:
  virtual ~ISIPoraUserAgent() = default;
  virtual void Release() = 0;
  virtual void SetName(const char* name) = 0;
  virtual const char* GetName() = 0;
  virtual void SetHost(const char* host) = 0;
  virtual const char* GetHost() = 0;
  virtual void SetPort(int port) = 0;
  virtual int GetPort() = 0;
  virtual void SetTag(int tag) = 0;
  virtual int GetTag() = 0;
  virtual bool IsEqual(ISIPoraUserAgent* other) = 0;
  virtual void CopyFrom(ISIPoraUserAgent* other) = 0;
};

// Connection callbacks of clients and servers. Arguments live only during the call.
class SIPORA_API ISIPoraNetworkEventListener {
 public:
  virtual ~ISIPoraNetworkEventListener() = default;
  virtual void OnConnected() = 0;
  virtual void OnDisconnected() = 0;
  virtual void OnDisconnectedClient(ISIPoraUserAgent* agent) = 0;
  virtual void OnAccepted(ISIPoraUserAgent* agent) = 0;
  // Above 0 accepts, 0 rejects, below 0 reports an internal error.
  virtual int OnAuthorization(ISIPoraUserAgent* agent, const char* user, const char* password) = 0;
  virtual void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) = 0;
};

class SIPORA_API ISIPoraClientDataEventListener {
 public:
  virtual ~ISIPoraClientDataEventListener() = default;
  virtual void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) = 0;
  virtual void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) = 0;
  // True accepts (answered 200), false refuses (answered 401).
  virtual bool OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                              int cseq) = 0;
  virtual bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user,
                                const char* password, int cseq) = 0;
  virtual void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                          int cseq) = 0;
};

class SIPORA_API IExSIPoraClientDataEventListener : public ISIPoraClientDataEventListener {
 public:
  virtual void OnExMessage(const char* dialogId, ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) = 0;
  virtual void OnExInvite(const char* dialogId, ISIPoraUserAgent* from, const char* user, const char* password,
                          int cseq) = 0;
  virtual void OnExBye(const char* dialogId, ISIPoraUserAgent* from, const char* user, const char* password,
                       int cseq) = 0;
  virtual void OnExEstablished(const char* dialogId, ISIPoraUserAgent* from, int cseq) = 0;
  virtual void OnExTerminated(const char* dialogId, ISIPoraUserAgent* from, int cseq) = 0;
};

// The request sends. A null from means the sender itself, a null to a frame without target, a null payload
// an empty one; cseq receives the number given to the frame.
class SIPORA_API ISIPora {
 public:
  virtual ~ISIPora() = default;
  virtual EnumSIPoraStatus SendSIPoraMessage(ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq,
                                             ISIPoraUserAgent* from) = 0;
  virtual EnumSIPoraStatus SendSIPoraNotify(ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload* payload,
                                            int* cseq, ISIPoraUserAgent* from) = 0;
  virtual EnumSIPoraStatus SendSIPoraSubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                               ISIPoraUserAgent* from, const char* user, const char* password) = 0;
  virtual EnumSIPoraStatus SendSIPoraUnsubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                                 ISIPoraUserAgent* from, const char* user,
                                                 const char* password) = 0;
  virtual EnumSIPoraStatus SendSIPoraResponse(ISIPoraUserAgent* to, int status, ISIPoraPayload* payload, int cseq,
                                              ISIPoraUserAgent* from) = 0;
};

// The dialog sends.
class SIPORA_API IExSIPora {
 public:
  virtual ~IExSIPora() = default;
  virtual EnumSIPoraStatus SendExSIPoraMessage(const char* dialogId, ISIPoraUserAgent* to, ISIPoraPayload* payload,
                                               int* cseq, ISIPoraUserAgent* from) = 0;
  virtual EnumSIPoraStatus SendExSIPoraInvite(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                              ISIPoraUserAgent* from, const char* user, const char* password) = 0;
  virtual EnumSIPoraStatus SendExSIPoraBye(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                           ISIPoraUserAgent* from, const char* user, const char* password) = 0;
  virtual EnumSIPoraStatus SendExSIPoraEstablished(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                   ISIPoraUserAgent* from) = 0;
  virtual EnumSIPoraStatus SendExSIPoraTerminated(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                  ISIPoraUserAgent* from) = 0;
};

// A program's connection to the hub; its ISIPora and IExSIPora faces are reached with dynamic_cast.
class SIPORA_API ISIPoraClient : public ISIPoraUserAgent {
 public:
  virtual bool IsConnected() = 0;
  virtual EnumSIPoraStatus ConnectTo(const char* host, int port, const char* user, const char* password) = 0;
  virtual EnumSIPoraStatus CloseConnection() = 0;
  virtual ISIPoraUserAgent* GetServerUserAgent() = 0;
  virtual void SetDataEventListener(ISIPoraClientDataEventListener* listener) = 0;
  virtual void SetNetworkEventListener(ISIPoraNetworkEventListener* listener) = 0;
};

class SIPORA_API IExSIPoraClient : public ISIPoraClient {
 public:
  virtual void SetExDataEventListener(IExSIPoraClientDataEventListener* listener) = 0;
};

// The data callbacks of a server's host (and of a monitor's user): every frame carries its sender and target.
class SIPORA_API ISIPoraServerDataEventListener {
 public:
  virtual ~ISIPoraServerDataEventListener() = default;
  virtual void OnMessage(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraPayload* payload, int cseq) = 0;
  virtual void OnNotification(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                              ISIPoraPayload* payload, int cseq) = 0;
  // The result is not used by the server: answering is the host's business.
  virtual bool OnSubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, const char* user,
                              const char* password, int cseq) = 0;
  virtual bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                                const char* user, const char* password, int cseq) = 0;
  virtual void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                          int cseq) = 0;
};

class SIPORA_API IExSIPoraServerDataEventListener : public ISIPoraServerDataEventListener {
 public:
  virtual void OnExMessage(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                           ISIPoraPayload* payload, int cseq) = 0;
  virtual void OnExInvite(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, const char* user,
                          const char* password, int cseq) = 0;
  virtual void OnExBye(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, const char* user,
                       const char* password, int cseq) = 0;
  virtual void OnExEstablished(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, int cseq) = 0;
  virtual void OnExTerminated(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to, int cseq) = 0;
};

// The hub end of the frame protocol. Its user-agent face names the server (no host, port 0); its ISIPora and
// IExSIPora faces send to logged-in clients. Admission is the host's: OnAuthorization gives the verdict on the
// credentials, AuthorizeClient lets a logged-in client's frames through.
class SIPORA_API ISIPoraServer : public ISIPoraUserAgent, public ISIPora {
 public:
  virtual bool IsStarted() = 0;
  // Listens on the port (0 picks a free one) at the listen address, 127.0.0.1 unless the host set another.
  virtual EnumSIPoraStatus Start(int port) = 0;
  // Returns once every connection, logged in or not, has ended and been freed.
  virtual EnumSIPoraStatus Stop() = 0;
  virtual EnumSIPoraStatus DisconnectClient(ISIPoraUserAgent* agent) = 0;
  virtual EnumSIPoraStatus AuthorizeClient(ISIPoraUserAgent* agent) = 0;
  virtual EnumSIPoraStatus RejectClient(ISIPoraUserAgent* agent) = 0;
  virtual void SetDataEventListener(ISIPoraServerDataEventListener* listener) = 0;
  virtual void SetNetworkEventListener(ISIPoraNetworkEventListener* listener) = 0;
};

class SIPORA_API IExSIPoraServer : public ISIPoraServer, public IExSIPora {
 public:
  virtual void SetExDataEventListener(IExSIPoraServerDataEventListener* listener) = 0;
  // The IPv4 address the next Start binds to; null or empty means 127.0.0.1. The port Start bound (useful
  // after Start(0)) is reported by GetListenPort, 0 while not listening.
  virtual void SetListenAddress(const char* address) = 0;
  virtual int GetListenPort() = 0;
};

// Fans one notification out to every subscriber whose event (or event pattern) matches it, once each, through
// its sender (in the hub, the server's ISIPora face).
class SIPORA_API ISIPoraForkingNotifier {
 public:
  virtual ~ISIPoraForkingNotifier() = default;
  virtual void Release() = 0;
  virtual void SetSender(ISIPora* sender) = 0;
  virtual void AddAgent(ISIPoraUserAgent* agent) = 0;
  virtual void RemoveAgent(ISIPoraUserAgent* agent) = 0;
  virtual void Subscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) = 0;
  virtual void Unsubscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) = 0;
  virtual void Notify(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) = 0;
};

// The tracker's reports, on its own task. Agents and payload are the tracker's copies, valid during the call.
class SIPORA_API ISIPoraResponseListener {
 public:
  virtual ~ISIPoraResponseListener() = default;
  virtual void OnTimeOut(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int tag) = 0;
  virtual void OnResponse(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int status, ISIPoraPayload* payload,
                          int tag) = 0;
};

// Watches forwarded requests: reports the first matching response or the time-out, never both.
class SIPORA_API ISIPoraResponseTracker {
 public:
  virtual ~ISIPoraResponseTracker() = default;
  virtual void Release() = 0;
  virtual void SetListener(ISIPoraResponseListener* listener) = 0;
  virtual void Track(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int tag, int timeoutMs) = 0;
  virtual void OnResponse(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int status, ISIPoraPayload* payload,
                          int cseq) = 0;
};

// A diagnostic connection that receives a copy of every frame a server sends, with a companion client to send.
class SIPORA_API ISIPoraMonitor : public ISIPoraUserAgent {
 public:
  virtual bool IsConnected() = 0;
  virtual EnumSIPoraStatus CloseConnection() = 0;
  virtual ISIPoraUserAgent* GetServerUserAgent() = 0;
  virtual EnumSIPoraStatus ConnectTo(const char* host, int port, const char* user, const char* password) = 0;
  virtual void SetDataEventListener(ISIPoraServerDataEventListener* listener) = 0;
  virtual void SetNetworkEventListener(ISIPoraNetworkEventListener* listener) = 0;
  // The companion stays the monitor's own.
  virtual ISIPoraClient* GetClient() = 0;
};

class SIPORA_API IExSIPoraMonitor : public ISIPoraMonitor {
 public:
  virtual void SetExDataEventListener(IExSIPoraServerDataEventListener* listener) = 0;
  virtual IExSIPoraClient* GetExClient() = 0;
};

// Opens and re-levels the library's own trace (one per process, whichever object opened it).
class SIPORA_API ISIPoraLog {
 public:
  virtual ~ISIPoraLog() = default;
  virtual void Release() = 0;
  virtual int GetInterfaceVersion() = 0;
  virtual void Open(const char* logFile, int level, bool enable, int locationWidth) = 0;
  virtual void Close() = 0;
  virtual void SetTraceLevel(int level, bool enable, int locationWidth) = 0;
  virtual void LogMemoryUsage(const char* prefix) = 0;
};

extern "C" {
SIPORA_API ISIPoraPayload* CreateSIPoraPayload(int capacity);
SIPORA_API ISIPoraEvent* CreateSIPoraEvent(const char* name);
SIPORA_API ISIPoraUserAgent* CreateSIPoraUserAgent();
SIPORA_API ISIPoraUserAgent* CreateCopySIPoraUserAgent(ISIPoraUserAgent* agent);
SIPORA_API ISIPoraClient* CreateSIPoraClient(const char* name);
SIPORA_API IExSIPoraClient* CreateExSIPoraClient(const char* name);
SIPORA_API ISIPoraServer* CreateSIPoraServer(const char* name);
SIPORA_API IExSIPoraServer* CreateExSIPoraServer(const char* name);
SIPORA_API ISIPoraMonitor* CreateSIPoraMonitor();
SIPORA_API IExSIPoraMonitor* CreateExSIPoraMonitor();
SIPORA_API ISIPoraForkingNotifier* CreateSIPoraForkingNotifier(ISIPora* sender);
SIPORA_API ISIPoraResponseTracker* CreateSIPoraResponseTracker(ISIPoraResponseListener* listener);
SIPORA_API ISIPoraLog* CreateSiporaLog();
}
