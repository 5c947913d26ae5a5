// The boundary of the SIP library the hub runs on: factory functions, the objects they hand out (each given
// back with its own Release) and the callbacks, which the library calls on its own threads.
#pragma once

#define ZVSIP_API __attribute__((visibility("default")))

// The library's own trace.
class ZVSIP_API IZvSipLog {
 public:
  virtual ~IZvSipLog() = default;
  virtual void Release() = 0;
  virtual void Open(const char* logFile, int level, bool enable, int locationWidth, bool showThread) = 0;
  virtual void Close() = 0;
};

// A text that passes into the library.
class ZVSIP_API IZvSipString {
 public:
  virtual ~IZvSipString() = default;
  virtual void Release() = 0;
  virtual const char* GetText() = 0;
};

class ZVSIP_API IZvSipEvent {
 public:
  virtual ~IZvSipEvent() = default;
  virtual void Release() = 0;
  virtual const char* GetName() = 0;
  virtual bool Matches(IZvSipEvent* other) = 0;
  virtual IZvSipEvent* Clone() = 0;
};

class ZVSIP_API IZvSipPayload {
 public:
  virtual ~IZvSipPayload() = default;
  virtual void Release() = 0;
  virtual char* GetBody() = 0;  // room for the size given at creation
  virtual void SetSize(int size) = 0;
};

class ZVSIP_API IZvSipMessage {
 public:
  virtual ~IZvSipMessage() = default;
  virtual const char* GetBodyBytes() = 0;
  virtual int GetBodySize() = 0;
  virtual const char* GetBodyText() = 0;
};

class ZVSIP_API IZvSipDialog {
 public:
  virtual ~IZvSipDialog() = default;
  virtual void Release() = 0;
  virtual const char* GetLocalUri() = 0;
  virtual const char* GetRemoteUri() = 0;
  virtual const char* GetCallId() = 0;
  virtual IZvSipDialog* AddRef() = 0;
  virtual void* GetUserData() = 0;
};

class ZVSIP_API IZvSipSubscription : public IZvSipDialog {
 public:
  virtual const char* GetRemoteContact() = 0;
  virtual IZvSipEvent* GetEvent() = 0;
};

class ZVSIP_API IZvSipRegistration {
 public:
  virtual ~IZvSipRegistration() = default;
  virtual const char* GetUser() = 0;
  virtual const char* GetRegistrar() = 0;
  virtual void* GetUserData() = 0;
  virtual IZvSipRegistration* AddRef() = 0;
  // Gives back a reference taken with AddRef.
  virtual void Release() = 0;
};

using ZvSipDialogCallback = void (*)(IZvSipDialog* dialog, void* userData);
using ZvSipMessageCallback = void (*)(IZvSipDialog* dialog, IZvSipMessage* message, void* userData);
using ZvSipNotifyCallback = void (*)(IZvSipSubscription* subscription, IZvSipMessage* message, void* userData);
using ZvSipSubscriptionCallback = void (*)(IZvSipSubscription* subscription, void* userData);
using ZvSipRegistrationCallback = void (*)(IZvSipRegistration* registration);
using ZvSipRegistrationErrorCallback = void (*)(int status, IZvSipRegistration* registration, void* extra);
using ZvSipErrorCallback = void (*)(int status, void* first, void* second);
// Asks for the credentials of a subscription when its notifier challenges it: 0 with both out-strings set
// (the library releases them), 1 when the caller has none (the agent's own identity is tried then).
using ZvSipSubscriptionAuthCallback = int (*)(IZvSipSubscription* subscription, const char* realm, void* userData,
                                               IZvSipString** user, IZvSipString** password);

// Arguments of the outcome callbacks:
//   EstablishDialog   onEstablished(dialog, userData); onError(status, dialog, userData); onTerminated(dialog,
//                     userData) when an established dialog ends (BYE either way, or the agent shuts down).
//   SendDialogMessage onSuccess(0, userData, dialog) on a 2xx; onError(status, dialog, userData) otherwise.
//   Register          onAccepted(registration) on the first 2xx; onError(status, registration, null) when
//                     the REGISTER fails before that; onTerminated(registration) when it ends after it.
//   SendSipSubscribe  onAccepted(subscription, userData) before the first NOTIFY is delivered; onError(status,
//                     subscription, userData) when it fails before that; onTerminated(subscription, userData)
//                     when an accepted subscription ends (NOTIFY terminated, unsubscribe, refresh failure).
//                     The long form's onSuccess(subscription, userData) follows onAccepted at once.
// Every callback runs on the library's own thread. The objects it is handed stay valid during it; AddRef keeps
// them longer. Operations called from other threads only hand the SIP work over and never wait for that
// thread, except Shutdown, which waits at most its time-out (and is not meant to be called from a callback),
// and Start, which waits for its port to be bound.
// An agent binds to the preferred adapter in use, else the default adapter, else loopback, when it starts; a
// port it cannot bind makes Start return ZVSIP_STATUS_NETWORK, and the agent may be given another port
// (SetIdentity) and started again.
// Its identity is a SIP URI with a user, or a plain user name that the agent's own address and port complete
// when it starts. Request targets may leave out the "sip:" scheme.

// A SIP user agent. A request returns 0 when the library takes it; its outcome arrives later through exactly
// one of its callbacks. Any other result means it was not sent.
class ZVSIP_API IZvSipUserAgent {
 public:
  virtual ~IZvSipUserAgent() = default;
  virtual void Release() = 0;
  virtual int SetIdentity(const char* uri, const char* password, const char* registrarRealm, int a, int port, int b,
                          int c, const char* subscriptionRealm, int subscriptionPort, int d) = 0;
  virtual int Shutdown(int mode, int timeoutSeconds) = 0;
  virtual int Start() = 0;
  virtual void SetIncomingDialogCallback(ZvSipDialogCallback callback, void* userData) = 0;
  virtual void SetDialogTerminatedCallback(ZvSipDialogCallback callback, IZvSipDialog* dialog) = 0;
  virtual void SetDialogMessageCallback(ZvSipMessageCallback callback, IZvSipDialog* dialog) = 0;
  virtual void SetNotifyCallback(ZvSipNotifyCallback callback, void* userData) = 0;
  virtual int AfterSubscriptionAccepted(void* reserved, IZvSipSubscription* subscription) = 0;
  virtual void SetUserData(void* userData, IZvSipDialog* dialog) = 0;
  virtual int EstablishDialog(const char* remoteUri, ZvSipDialogCallback onEstablished,
                              ZvSipDialogCallback onTerminated, int a, void* userData, int b,
                              ZvSipErrorCallback onError, int c) = 0;
  virtual int TerminateDialog(IZvSipDialog* dialog, int a, int b, int c) = 0;
  virtual int Register(const char* registrarUri, ZvSipRegistrationCallback onAccepted,
                       ZvSipRegistrationCallback onTerminated, ZvSipRegistrationErrorCallback onError,
                       void* userData, int a, int b, int c) = 0;
  virtual int SendDialogMessage(IZvSipDialog* dialog, IZvSipPayload* body, void* userData, ZvSipErrorCallback onError,
                                ZvSipErrorCallback onSuccess) = 0;
  virtual int SendSipSubscribe(const char* remoteUri, IZvSipEvent* event, ZvSipSubscriptionCallback onAccepted,
                               ZvSipSubscriptionCallback onTerminated, void* userData) = 0;
  virtual int SendSipUnsubscribe(IZvSipSubscription* subscription, int a, int b, int c) = 0;
  virtual void SetUserAgentString(const char* text) = 0;
  // SendSipSubscribe with a callback for the notifier's challenge.
  virtual int SendSipSubscribe(const char* remoteUri, IZvSipEvent* event, ZvSipSubscriptionAuthCallback onAuthenticate,
                               ZvSipSubscriptionCallback onAccepted, ZvSipSubscriptionCallback onTerminated, int a,
                               void* userData, int b, ZvSipErrorCallback onError,
                               ZvSipSubscriptionCallback onSuccess) = 0;
  // Ends a registration (un-REGISTER when it was accepted); no callback of it follows.
  virtual int DropRegistration(void* reserved, IZvSipRegistration* registration) = 0;
};

// Statuses the hub acts on.
constexpr int ZVSIP_STATUS_NOT_STARTED = 1;      // the agent has no identity, was not started or shut down
constexpr int ZVSIP_STATUS_BAD_ARGUMENT = 2;     // a URI that does not parse, an object of another agent ...
constexpr int ZVSIP_STATUS_NETWORK = 3;          // the agent's socket could not be bound or the send failed
constexpr int ZVSIP_STATUS_TIMEOUT = 4;          // no final answer from the peer
constexpr int ZVSIP_STATUS_REFUSED = 5;          // the peer answered with a failure
constexpr int ZVSIP_STATUS_SHUT_DOWN = 6;        // the agent shut down before the outcome
constexpr int ZVSIP_STATUS_CREDENTIALS_REFUSED = 11;
constexpr int ZVSIP_STATUS_SUBSCRIPTION_ENDED = 15;
constexpr int ZVSIP_STATUS_SUBSCRIPTION_REFUSED = 16;

extern "C" {
// Once, before any other call: 0 when the token is the one this library was built for.
ZVSIP_API int ZvSipSetCompatibilityVersion(const char* token);
ZVSIP_API IZvSipLog* CreateZvSipLog();
// The IPv4 address of the adapter in use: 0 and the dotted text, or non-zero and an empty buffer.
ZVSIP_API int ZvSipGetHostIp(char* buffer, int size);
// The MAC text of the preferred adapter bound now; false and an empty buffer when the library runs on its
// default adapter (no preference, or none of the preferred ones connected).
ZVSIP_API bool ZvSipGetMacAddressInUse(char* buffer, int size);
// Sets the preferred adapters (MAC texts, a null-terminated list; an empty list means the default adapter) and
// returns the MAC text now in use, or null when none of the preferred adapters is connected. The text stays
// valid until the next call.
ZVSIP_API const char* ZvSipSetPreferredMacAddresses(const char* const* macAddresses);
ZVSIP_API bool ZvSipIsPortAvailForUA(int port);
ZVSIP_API IZvSipUserAgent* ZvSipCreateSipUserAgent();
ZVSIP_API IZvSipEvent* ZvSipCreateSipEvent(const char* name);
ZVSIP_API IZvSipPayload* ZvSipCreateSipPayload(int bodySize);
ZVSIP_API IZvSipString* ZvSipMakeString(const char* text);
ZVSIP_API const char* ZvSipGetEnumStatusText(int status);
}

// The token of the library the hub is built against.
#define ZVSIP_COMPATIBILITY_TOKEN "zvSIP_1.0.5_7E3A19C0B24D85F61A90"
