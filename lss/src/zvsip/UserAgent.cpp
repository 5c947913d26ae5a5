// SIP user agents on libre. Every libre object lives on the loop thread (ReLoop.h): the agent's operations
// check their arguments where they are called and hand the SIP work over, so a caller holding its own locks
// never waits for the loop, and every callback runs on the loop thread.
#include "lss/src/zvsip/UserAgent.h"

#include <atomic>
#include <cstring>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>
#include <vector>

#include "common/ZvLoggerUtil.h"
#include "lss/src/zvsip/Re.h"
#include "lss/src/zvsip/ReLoop.h"
#include "platform/net/net.h"

namespace zvsip {
namespace {

// Seconds asked of the registrar; libre refreshes the binding before they run out, and each
// refresh comes back through OnRegisterResponse.
constexpr uint32_t kRegisterExpires = 3600;
constexpr uint32_t kSubscribeExpires = 600;
constexpr int kStartWaitMs = 5000;  // how long a start waits for the loop to bind its port

// A pl is a pointer and a length into libre's buffer, with no closing zero, so the text is copied
// to outlive the message it came from. An unset pl gives an empty string.
std::string Text(const pl& value) { return value.p ? std::string(value.p, value.l) : std::string(); }

// Besides parsing, the URI must name a host. Null and empty text are refused before libre sees
// them.
bool ParsesAsUri(const char* text) {
  if (!text || !*text) return false;
  pl value;
  pl_set_str(&value, text);
  uri parsed;
  return uri_decode(&parsed, &value) == 0 && pl_isset(&parsed.host);
}

// A target written without a scheme (user@host) is a SIP URI.
std::string WithScheme(const char* text) {
  // An empty target stays empty rather than becoming a bare "sip:", and CheckRequest then refuses
  // it. For example, "alice@host" becomes "sip:alice@host", while "sips:alice@host" passes
  // unchanged.
  std::string given = text ? text : "";
  if (given.empty() || given.rfind("sip:", 0) == 0 || given.rfind("sips:", 0) == 0) return given;
  return "sip:" + given;
}

// An account that is a plain name, without host or scheme: the agent's own address completes it.
bool IsPlainName(const char* text) { return text && *text && !std::strpbrk(text, "@:;<> "); }

// Gives "alice" for "sip:alice@host", and an empty string both when the URI does not parse and
// when it has no user; SetIdentity refuses either case.
std::string UserPart(const std::string& uriText) {
  pl value;
  pl_set_str(&value, uriText.c_str());
  uri parsed;
  return uri_decode(&parsed, &value) == 0 ? Text(parsed.user) : std::string();
}

// libre gives a subscription state of no name it knows as -1, which is none of its enum's values: the field is
// read as the number it holds.
bool IsTerminated(const sipevent_substate& state) {
  int value = 0;
  // The copy is right only while the enum is as wide as an int; on a platform where it is not, the
  // build stops here.
  static_assert(sizeof state.state == sizeof value);
  std::memcpy(&value, &state.state, sizeof value);
  return value == SIPEVENT_TERMINATED;
}

// The status of a failed request: its error code or its final answer.
int FailureStatus(int err, const sip_msg* msg) {
  // The error code is looked at before the answer. With err 0, a 407 gives CREDENTIALS_REFUSED, a
  // 408 gives TIMEOUT and a 486 gives REFUSED; an error such as ECONNRESET gives NETWORK whatever
  // msg holds. Neither error nor answer counts as REFUSED.
  if (err == EAUTH) return ZVSIP_STATUS_CREDENTIALS_REFUSED;
  if (err == ETIMEDOUT) return ZVSIP_STATUS_TIMEOUT;
  if (err) return ZVSIP_STATUS_NETWORK;
  if (!msg) return ZVSIP_STATUS_REFUSED;
  if (msg->scode == 401 || msg->scode == 403 || msg->scode == 407) return ZVSIP_STATUS_CREDENTIALS_REFUSED;
  if (msg->scode == 408) return ZVSIP_STATUS_TIMEOUT;
  return ZVSIP_STATUS_REFUSED;
}

// Holds its own copy of the body, from the buffer's read position to its end. The handlers build
// it on their stack, so the pointer a callback receives is good only until that callback returns.
class Message : public IZvSipMessage {
 public:
  explicit Message(const sip_msg* msg)
      : body_(msg->mb ? std::string(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb))
                      : std::string()) {}
  const char* GetBodyBytes() override { return body_.data(); }
  int GetBodySize() override { return static_cast<int>(body_.size()); }
  // A body may hold zero bytes: read as C text it ends at the first one, while GetBodySize counts
  // them all.
  const char* GetBodyText() override { return body_.c_str(); }

 private:
  std::string body_;
};

class Agent;

// Get hands out a copy and lets go of the lock, so a callback fetched this way runs unlocked and
// may itself call Set on the same field.
template <class T>
class Guarded {
 public:
  void Set(T value) {
    std::lock_guard<std::mutex> guard(lock_);
    value_ = value;
  }
  T Get() {
    std::lock_guard<std::mutex> guard(lock_);
    return value_;
  }

 private:
  std::mutex lock_;
  T value_{};
};

// What dialogs and subscriptions share. The texts are fixed before the first callback of the object.
template <class Interface>
class DialogBase : public Interface {
 public:
  // The object is born with one reference. It passes to the agent's set once the object is
  // inserted there, and the matching End method gives it up.
  DialogBase(Agent* owner, std::string local, std::string remote, void* userData)
      : owner_(owner), local_(std::move(local)), remote_(std::move(remote)), userData_(userData) {}
  void Release() override {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Objects must therefore be made with new.
    if (refs_.fetch_sub(1) == 1) delete this;
  }
  const char* GetLocalUri() override { return local_.c_str(); }
  const char* GetRemoteUri() override { return remote_.c_str(); }
  const char* GetCallId() override {
    // The lock covers the read, not the use of the returned pointer. That pointer stays good
    // because SetCallId does not replace a Call-ID once one is set.
    std::lock_guard<std::mutex> guard(lock_);
    return callId_.c_str();
  }
  IZvSipDialog* AddRef() override {
    refs_.fetch_add(1);
    return this;
  }
  void* GetUserData() override {
    std::lock_guard<std::mutex> guard(lock_);
    return userData_;
  }
  void SetUserData(void* userData) {
    std::lock_guard<std::mutex> guard(lock_);
    userData_ = userData;
  }
  void SetCallId(const std::string& callId) {
    std::lock_guard<std::mutex> guard(lock_);
    // The first Call-ID wins. OnNotify passes one with each NOTIFY, and overwriting it would
    // invalidate pointers already given out by GetCallId.
    if (callId_.empty()) callId_ = callId;
  }

  // A plain pointer that keeps no reference on the agent. The agent's operations compare it with
  // themselves to turn away objects belonging to another agent.
  Agent* const owner_;
  // Decides what the end of the object reports: onTerminated when true, onError when false.
  bool accepted_ = false;  // loop thread: established or subscribed
  bool done_ = false;      // loop thread: its end or failure was reported

 protected:
  // Guards the Call-ID and the user data, and in a Subscription the contact too, since owners may
  // read them from any thread.
  std::mutex lock_;

 private:
  std::atomic<int> refs_{1};
  const std::string local_, remote_;
  std::string callId_;
  void* userData_;
};

class Dialog : public DialogBase<IZvSipDialog> {
 public:
  using DialogBase::DialogBase;

  // Set by the owner from any thread, read on the loop.
  Guarded<ZvSipMessageCallback> onMessage;
  Guarded<ZvSipDialogCallback> onTerminated;
  // Null until libre has created the session and again once it has ended, so loop code tests it
  // before asking for the SIP dialog.
  sipsess* sess_ = nullptr;
  // These two are written before the dialog is posted to the loop and not changed afterwards, so
  // they need no Guarded.
  ZvSipDialogCallback onEstablished_ = nullptr;
  ZvSipErrorCallback onError_ = nullptr;
};

class Subscription : public DialogBase<IZvSipSubscription> {
 public:
  // Takes over the caller's reference to event, which the destructor releases; SendSipSubscribe
  // passes a clone for this.
  Subscription(Agent* owner, std::string local, std::string remote, void* userData, IZvSipEvent* event)
      : DialogBase(owner, std::move(local), std::move(remote), userData), event_(event) {}
  ~Subscription() override { event_->Release(); }
  const char* GetRemoteContact() override {
    std::lock_guard<std::mutex> guard(lock_);
    return contact_.c_str();
  }
  IZvSipEvent* GetEvent() override { return event_; }
  void SetContact(const std::string& contact) {
    std::lock_guard<std::mutex> guard(lock_);
    // Like the Call-ID, the first contact is kept, so a pointer from GetRemoteContact to a set
    // contact stays valid for the life of the subscription.
    if (contact_.empty()) contact_ = contact;
  }

  sipsub* sub_ = nullptr;
  ZvSipSubscriptionAuthCallback onAuthenticate_ = nullptr;
  ZvSipSubscriptionCallback onAccepted_ = nullptr, onTerminated_ = nullptr, onSuccess_ = nullptr;
  ZvSipErrorCallback onError_ = nullptr;

 private:
  IZvSipEvent* const event_;
  std::string contact_;
};

// Needs no lock: its texts and user data are fixed at construction, its callbacks are set before
// it is posted, and the remaining state is touched on the loop thread.
class Registration : public IZvSipRegistration {
 public:
  Registration(Agent* owner, std::string user, std::string registrar, void* userData)
      : owner_(owner), user_(std::move(user)), registrar_(std::move(registrar)), userData_(userData) {}
  const char* GetUser() override { return user_.c_str(); }
  const char* GetRegistrar() override { return registrar_.c_str(); }
  void* GetUserData() override { return userData_; }
  IZvSipRegistration* AddRef() override {
    refs_.fetch_add(1);
    return this;
  }
  void Release() override {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

  Agent* const owner_;
  sipreg* reg_ = nullptr;
  bool accepted_ = false, done_ = false;
  ZvSipRegistrationCallback onAccepted_ = nullptr, onTerminated_ = nullptr;
  ZvSipRegistrationErrorCallback onError_ = nullptr;

 private:
  std::atomic<int> refs_{1};
  const std::string user_, registrar_;
  void* const userData_;
};

// A MESSAGE on its way; it ends with exactly one of its two callbacks.
struct PendingMessage {
  // Carries the reference SendDialogMessage took, so the dialog outlives its own end until
  // FinishMessage has reported the outcome.
  Dialog* dialog;
  void* userData;
  ZvSipErrorCallback onError, onSuccess;
};

// Leaves the drop to a later piece of loop work, so that the libre handler now running has
// returned before its object can be freed.
void DerefLater(void* object) {
  if (object) Post([object] { mem_deref(object); });
}

class Agent : public IZvSipUserAgent {
 public:
  // Paired with ReleaseLoop in Release: each agent holds the loop for its whole life.
  Agent() { AcquireLoop(); }

  void Release() override {
    // Setting shut_ first makes further operations fail. If Shutdown has been called, its Teardown
    // is already posted and a second one is not needed.
    bool wasShut = shut_.exchange(true);
    // Set here on the calling thread rather than on the loop, so that work already queued finds
    // Live() false and makes no callbacks. A callback that has already begun can still be running
    // when Release returns.
    released_ = true;
    if (!wasShut) Post([this] { Teardown(false); });
    // Work runs in the order posted, so the deletion comes after the teardown and after earlier
    // work that captured this agent. It must be posted before ReleaseLoop, since work posted while
    // no agent holds the loop is dropped.
    Post([this] { delete this; });
    ReleaseLoop();
  }

  int SetIdentity(const char* uriText, const char* password, const char* registrarRealm, int, int port, int, int,
                  const char* subscriptionRealm, int, int) override {
    // Two forms are taken. "alice" sets only the user and leaves uri_ empty for Start to complete;
    // "sip:alice@host" is kept as it stands and its user part is taken out. A URI without a user
    // is refused, as is a port outside 1 to 65535.
    bool plain = IsPlainName(uriText);
    if ((!plain && (!ParsesAsUri(uriText) || UserPart(uriText).empty())) || port <= 0 || port > 65535)
      return ZVSIP_STATUS_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(lock_);
    // Once the agent has started, requests in progress use these values, so the identity is fixed
    // until a failed Start resets started_.
    if (started_) return ZVSIP_STATUS_BAD_ARGUMENT;
    uri_ = plain ? std::string() : uriText;
    user_ = plain ? uriText : UserPart(uri_);
    password_ = password ? password : "";
    registrarRealm_ = registrarRealm ? registrarRealm : "";
    subscriptionRealm_ = subscriptionRealm ? subscriptionRealm : "";
    port_ = port;
    return 0;
  }

  int Shutdown(int, int timeoutSeconds) override {
    // Only the first call tears down. A later one returns 0 at once, without waiting for a
    // teardown that may still be under way.
    if (shut_.exchange(true)) return 0;
    // Seconds become milliseconds, and zero or less counts as one second: 5 waits up to 5000 ms, 0
    // up to 1000 ms. Teardown(true) still reports the open objects, since released_ is not set by
    // a shutdown.
    bool done = RunAndWait([this] { Teardown(true); }, (timeoutSeconds > 0 ? timeoutSeconds : 1) * 1000);
    return done ? 0 : ZVSIP_STATUS_TIMEOUT;
  }

  // The port is bound before Start returns: a port found free may be taken by another program before the
  // agent binds it, and the caller then learns it at once and may start the agent on another port.
  int Start() override {
    std::string address = BindAddress();
    bool completed = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // An empty user_ means SetIdentity has not succeeded yet. An agent that was shut down cannot
      // be started again.
      if (user_.empty() || started_ || shut_) return ZVSIP_STATUS_NOT_STARTED;
      if (!platform::IsUdpPortFree(port_)) return ZVSIP_STATUS_NETWORK;
      // A plain name is completed with the address and port about to be bound: "alice" on port
      // 5060 becomes "sip:alice@host:5060", with the bind address as host. The flag remembers this
      // so that a failed bind can undo it.
      completed = uri_.empty();
      if (completed) uri_ = "sip:" + user_ + "@" + address + ":" + std::to_string(port_);
      // Marked before the bind so that a second Start meanwhile is refused. The lock is let go
      // before the wait because Bind takes it on the loop thread; holding it would block the very
      // work being waited for.
      started_ = true;
    }
    // Shared with the posted work, which may run after a timed-out Start has returned and its
    // locals are gone.
    auto bound = std::make_shared<std::atomic<bool>>(false);
    if (!RunAndWait([this, address, bound] { *bound = Bind(address); }, kStartWaitMs)) {
      // The loop is stuck: the bind's outcome comes later, and the agent counts as started meanwhile.
      return ZVSIP_STATUS_TIMEOUT;
    }
    if (*bound) return 0;
    // The bind failed, so the agent goes back to its state before Start. The completed URI is
    // cleared because it names the port that failed; the caller may now set another with
    // SetIdentity.
    std::lock_guard<std::mutex> guard(lock_);
    started_ = false;
    if (completed) uri_.clear();
    return ZVSIP_STATUS_NETWORK;
  }

  void SetIncomingDialogCallback(ZvSipDialogCallback callback, void* userData) override {
    // The callback and its user data change together under the lock, and Incoming copies them
    // together, so it does not pair one setting's callback with another's data.
    std::lock_guard<std::mutex> guard(lock_);
    onIncoming_ = callback;
    incomingUserData_ = userData;
  }
  void SetDialogTerminatedCallback(ZvSipDialogCallback callback, IZvSipDialog* dialog) override {
    // Null, a subscription or a dialog of another agent is ignored without a report.
    if (auto* own = Own(dialog)) own->onTerminated.Set(callback);
  }
  void SetDialogMessageCallback(ZvSipMessageCallback callback, IZvSipDialog* dialog) override {
    if (auto* own = Own(dialog)) own->onMessage.Set(callback);
  }
  void SetNotifyCallback(ZvSipNotifyCallback callback, void* userData) override {
    // One callback serves the NOTIFYs of all this agent's subscriptions; the callback tells them
    // apart by the subscription it is given.
    std::lock_guard<std::mutex> guard(lock_);
    onNotify_ = callback;
    notifyUserData_ = userData;
  }
  // Nothing is left to do once a subscription is accepted: refreshes run on their own.
  int AfterSubscriptionAccepted(void*, IZvSipSubscription*) override { return 0; }
  void SetUserData(void* userData, IZvSipDialog* dialog) override {
    // The argument may be a dialog or a subscription, as both share the dialog interface. Own
    // finds only dialogs, so subscriptions need their own cast and owner check.
    if (auto* own = Own(dialog)) {
      own->SetUserData(userData);
    } else if (auto* sub = dynamic_cast<Subscription*>(dialog); sub && sub->owner_ == this) {
      sub->SetUserData(userData);
    }
  }

  int EstablishDialog(const char* remoteUri, ZvSipDialogCallback onEstablished, ZvSipDialogCallback onTerminated, int,
                      void* userData, int, ZvSipErrorCallback onError, int) override {
    std::string target = WithScheme(remoteUri);
    // Errors found here are returned and make no callback. A return of 0 means only that the
    // request was queued; its outcome comes through onEstablished or onError.
    if (int status = CheckRequest(target)) return status;
    auto* dialog = new Dialog(this, Uri(), target, userData);
    dialog->onEstablished_ = onEstablished;
    dialog->onError_ = onError;
    dialog->onTerminated.Set(onTerminated);
    // The last touch of the dialog on this thread: once posted, the loop may connect it, fail it
    // and free it before this method returns. The callbacks must be in place by now.
    Post([this, dialog] { Connect(dialog); });
    return 0;
  }

  int TerminateDialog(IZvSipDialog* dialog, int, int, int) override {
    // Dropping the session sends BYE (or CANCEL while the INVITE is pending).
    return EndOnLoop(dynamic_cast<Dialog*>(dialog),
                     [this](Dialog* own) { EndDialog(own, ZVSIP_STATUS_REFUSED, true); });
  }

  int Register(const char* registrarUri, ZvSipRegistrationCallback onAccepted, ZvSipRegistrationCallback onTerminated,
               ZvSipRegistrationErrorCallback onError, void* userData, int, int, int) override {
    std::string target = WithScheme(registrarUri);
    if (int status = CheckRequest(target)) return status;
    auto* registration = new Registration(this, User(), target, userData);
    registration->onAccepted_ = onAccepted;
    registration->onTerminated_ = onTerminated;
    registration->onError_ = onError;
    // As in EstablishDialog, the registration belongs to the loop from here on and must not be
    // used again on this thread.
    Post([this, registration] { SendRegister(registration); });
    return 0;
  }

  int SendDialogMessage(IZvSipDialog* dialog, IZvSipPayload* body, void* userData, ZvSipErrorCallback onError,
                        ZvSipErrorCallback onSuccess) override {
    Dialog* own = Own(dialog);
    if (!own || !body) return ZVSIP_STATUS_BAD_ARGUMENT;
    if (shut_) return ZVSIP_STATUS_NOT_STARTED;
    // This reference belongs to the pending message. It keeps the dialog valid while the work is
    // queued and while the request waits for its answer.
    own->AddRef();
    auto* pending = new PendingMessage{own, userData, onError, onSuccess};
    // The payload is turned into bytes here, on the caller's thread, so the loop works on a copy
    // and does not touch body.
    Post([this, pending, bytes = PayloadBytes(body)] { SendMessage(pending, bytes); });
    return 0;
  }

  int SendSipSubscribe(const char* remoteUri, IZvSipEvent* event, ZvSipSubscriptionCallback onAccepted,
                       ZvSipSubscriptionCallback onTerminated, void* userData) override {
    // This form has no onError, so a subscription that fails before its first NOTIFY ends without
    // telling the owner. Authentication uses the agent's own credentials.
    return SendSipSubscribe(remoteUri, event, nullptr, onAccepted, onTerminated, 0, userData, 0, nullptr, nullptr);
  }

  int SendSipSubscribe(const char* remoteUri, IZvSipEvent* event, ZvSipSubscriptionAuthCallback onAuthenticate,
                       ZvSipSubscriptionCallback onAccepted, ZvSipSubscriptionCallback onTerminated, int,
                       void* userData, int, ZvSipErrorCallback onError, ZvSipSubscriptionCallback onSuccess) override {
    if (!event) return ZVSIP_STATUS_BAD_ARGUMENT;
    std::string target = WithScheme(remoteUri);
    if (int status = CheckRequest(target)) return status;
    // The event is cloned after the checks have passed, so a refused call leaves nothing to
    // release, and the caller keeps its own event.
    auto* subscription = new Subscription(this, Uri(), target, userData, event->Clone());
    subscription->onAuthenticate_ = onAuthenticate;
    subscription->onAccepted_ = onAccepted;
    subscription->onTerminated_ = onTerminated;
    subscription->onError_ = onError;
    subscription->onSuccess_ = onSuccess;
    Post([this, subscription] { Subscribe(subscription); });
    return 0;
  }

  int SendSipUnsubscribe(IZvSipSubscription* subscription, int, int, int) override {
    // Dropping the subscriber sends the SUBSCRIBE with expiry 0.
    return EndOnLoop(dynamic_cast<Subscription*>(subscription),
                     [this](Subscription* own) { EndSubscription(own, ZVSIP_STATUS_SUBSCRIPTION_ENDED, true); });
  }

  int DropRegistration(void*, IZvSipRegistration* registration) override {
    // Reports nothing: the owner asked for the end itself, so neither onTerminated nor onError is
    // called.
    return EndOnLoop(dynamic_cast<Registration*>(registration),
                     [this](Registration* own) { EndRegistration(own, 0, false); });
  }

  void SetUserAgentString(const char* text) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Read when Bind creates the SIP stack, so a change made after a successful Start has no
    // effect.
    software_ = text ? text : "";
  }

  // --- loop thread ---

  static int OnAuthenticate(char** user, char** password, const char* realm, void* arg) {
    // Here arg is the agent, not the dialog or registration being authenticated; the calls that
    // pass this handler must pass the agent with it.
    return static_cast<Agent*>(arg)->Credentials(user, password, realm);
  }

 private:
  // Private, so that outside code must end the agent through Release, which puts the deletion
  // behind the work still queued.
  ~Agent() override = default;

  std::string Uri() {
    std::lock_guard<std::mutex> guard(lock_);
    return uri_;
  }
  std::string User() {
    std::lock_guard<std::mutex> guard(lock_);
    return user_;
  }
  // Gives null for null, for a subscription and for a dialog of another agent, so callers need a
  // single test.
  Dialog* Own(IZvSipDialog* dialog) {
    auto* own = dynamic_cast<Dialog*>(dialog);
    return own && own->owner_ == this ? own : nullptr;
  }
  int CheckRequest(const std::string& target) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The agent's state is checked before the target: before Start, even a malformed target
      // gives NOT_STARTED.
      if (!started_ || shut_) return ZVSIP_STATUS_NOT_STARTED;
    }
    return ParsesAsUri(target.c_str()) ? 0 : ZVSIP_STATUS_BAD_ARGUMENT;
  }
  // Ends one of this agent's objects on the loop, unless it has ended by then.
  template <class Object, class End>
  int EndOnLoop(Object* own, End end) {
    if (!own || own->owner_ != this) return ZVSIP_STATUS_BAD_ARGUMENT;
    // done_ belongs to the loop thread, so it is not read here. Ending an object that has already
    // ended therefore returns 0 and does nothing.
    if (shut_) return ZVSIP_STATUS_NOT_STARTED;
    // Keeps the object alive until the posted work has looked at it, even if libre ends it and its
    // set lets go of it first.
    own->AddRef();
    Post([own, end] {
      if (!own->done_) end(own);
      own->Release();
    });
    return 0;
  }

  // Callbacks go out only while the owner still holds the agent.
  bool Live() const { return !released_; }

  int Credentials(char** user, char** password, const char* realm) {
    std::lock_guard<std::mutex> guard(lock_);
    auto matches = [&](const std::string& setting) {
      return setting.empty() || (realm && strcasecmp(setting.c_str(), realm) == 0);
    };
    // An empty realm setting matches every realm, and one match of the two is enough. With a
    // registrar realm "office" and no subscription realm, any challenge is answered; with both
    // set, others get EAUTH. The comparison ignores case.
    if (!matches(registrarRealm_) && !matches(subscriptionRealm_)) return EAUTH;
    int err = str_dup(user, user_.c_str());
    return err ? err : str_dup(password, password_.c_str());
  }

  bool Bind(const std::string& address) {
    if (sip_) return true;  // a bind that outlived a stuck start's wait
    std::string software;
    int port;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Copied out so that the lock is not held while libre opens its socket.
      software = software_;
      port = port_;
    }
    sa local;
    // Each step runs only if those before it succeeded, and the later ones need sip_. When one
    // fails, CloseStack drops whatever was created, which leaves sip_ null and a new Start
    // possible.
    bool ok = sip_alloc(&sip_, nullptr, 32, 32, 32, software.empty() ? "zvSIP" : software.c_str(), nullptr,
                        nullptr) == 0 &&
              sa_set_str(&local, address.c_str(), static_cast<uint16_t>(port)) == 0 &&
              sip_transp_add(sip_, SIP_TRANSP_UDP, &local) == 0 &&
              sipsess_listen(&sessions_, sip_, 32, OnInvite, this) == 0 &&
              sipevent_listen(&events_, sip_, 32, 32, OnSubscribeRequest, this) == 0 &&
              sip_listen(&listener_, sip_, true, OnRequest, this) == 0;
    if (!ok) {
      ZV_ERROR("[ZvSipUserAgent] Cannot bind the user agent to %s:%d.", address.c_str(), port);
      CloseStack();
      return false;
    }
    ZV_INFO("[ZvSipUserAgent] User agent bound to %s:%d.", address.c_str(), port);
    return true;
  }

  void CloseStack() {
    // The listeners go before the stack they are attached to. mem_deref accepts null and returns
    // null, so this also cleans up a half-built stack, and calling it twice does no harm.
    listener_ = static_cast<sip_lsnr*>(mem_deref(listener_));
    events_ = static_cast<sipevent_sock*>(mem_deref(events_));
    sessions_ = static_cast<sipsess_sock*>(mem_deref(sessions_));
    // The true forces the close: libre ends open transactions instead of waiting for them to
    // finish.
    if (sip_) sip_close(sip_, true);
    sip_ = static_cast<sip*>(mem_deref(sip_));
  }

  // Ends everything; with notify, each open request gets its outcome and each open dialog its end.
  void Teardown(bool notify) {
    // Silences the reports below. Each loop ends because the End methods and FinishMessage remove
    // their object from its set. Messages come after CloseStack because libre holds each
    // PendingMessage as a handler argument until its request is gone; deleting them earlier would
    // leave it a dangling pointer.
    if (!notify) released_ = true;
    while (!dialogs_.empty()) EndDialog(*dialogs_.begin(), ZVSIP_STATUS_SHUT_DOWN, true);
    while (!subscriptions_.empty()) EndSubscription(*subscriptions_.begin(), ZVSIP_STATUS_SHUT_DOWN, true);
    while (!registrations_.empty()) EndRegistration(*registrations_.begin(), ZVSIP_STATUS_SHUT_DOWN, true);
    // The BYEs, un-SUBSCRIBEs and un-REGISTERs above went out when their objects were dropped.
    CloseStack();
    while (!messages_.empty()) FinishMessage(*messages_.begin(), ZVSIP_STATUS_SHUT_DOWN);
  }

  // Dialogs ---------------------------------------------------------------------------------------------------

  static int OnOffer(mbuf** description, const sip_msg*, void*) {
    *description = nullptr;
    // The sessions carry text and negotiate no media, so the offer has no description, and 0 lets
    // libre go on.
    return 0;
  }
  // Whatever description the peer answers with is accepted unread.
  static int OnAnswer(const sip_msg*, void*) { return 0; }
  static void OnProgress(const sip_msg*, void*) {}
  static void OnInfo(struct sip* stack, const sip_msg* msg, void*) {
    sip_reply(stack, msg, 501, "Not Implemented");
  }
  static void OnRefer(struct sip* stack, const sip_msg* msg, void*) {
    sip_reply(stack, msg, 501, "Not Implemented");
  }

  void Connect(Dialog* dialog) {
    // Inserted before the attempt, so that a failure takes the usual way out through EndDialog,
    // which removes the dialog and releases the set's reference.
    dialogs_.insert(dialog);
    // sip_ is null when the work runs after a teardown; the request then fails with ENOTCONN and
    // is reported as NOT_STARTED. OnAuthenticate gets the agent as its argument, the session
    // handlers get the dialog.
    int err = sip_ ? sipsess_connect(&dialog->sess_, sessions_, dialog->GetRemoteUri(), nullptr, dialog->GetLocalUri(),
                                     User().c_str(), nullptr, 0, "application/sdp", nullptr, OnAuthenticate, this,
                                     false, OnOffer, OnAnswer, OnProgress, OnEstablished, OnInfo, OnRefer,
                                     OnSessionClosed, dialog, nullptr)
                   : ENOTCONN;
    if (err) {
      EndDialog(dialog, sip_ ? ZVSIP_STATUS_NETWORK : ZVSIP_STATUS_NOT_STARTED, true);
      return;
    }
    // The session exists only now, so this is the earliest point at which an outgoing dialog's
    // Call-ID can be read.
    dialog->SetCallId(sip_dialog_callid(sipsess_dialog(dialog->sess_)));
  }

  static void OnInvite(const sip_msg* msg, void* arg) { static_cast<Agent*>(arg)->Incoming(msg); }

  void Incoming(const sip_msg* msg) {
    ZvSipDialogCallback callback;
    void* userData;
    {
      std::lock_guard<std::mutex> guard(lock_);
      callback = onIncoming_;
      userData = incomingUserData_;
    }
    // Without a handler nobody could take the dialog, so the call is turned down before any object
    // is made.
    if (!callback || !Live()) {
      sip_treply(nullptr, sip_, msg, 480, "Temporarily Unavailable");
      return;
    }
    // On an incoming call this agent is the To side, so To becomes the local URI and From the
    // remote one. The user data is null until the owner sets it.
    auto* dialog = new Dialog(this, Text(msg->to.auri), Text(msg->from.auri), nullptr);
    dialog->SetCallId(Text(msg->callid));
    if (sipsess_accept(&dialog->sess_, sessions_, msg, 200, "OK", User().c_str(), "application/sdp", nullptr,
                       OnAuthenticate, this, false, OnOffer, OnAnswer, OnEstablished, OnInfo, OnRefer,
                       OnSessionClosed, dialog, nullptr) != 0) {
      sip_treply(nullptr, sip_, msg, 500, "Server Error");
      // Not yet in dialogs_, so EndDialog is not used; this gives up the only reference and frees
      // the dialog.
      dialog->Release();
      return;
    }
    // Answered: to this side the dialog is open now, so MESSAGEs that overtake the ACK find it.
    dialog->accepted_ = true;
    dialogs_.insert(dialog);
    // Called with the lock released, so the owner may call the agent from inside. An owner that
    // wants the dialog beyond its end must take its own reference with AddRef.
    callback(dialog, userData);
  }

  static void OnEstablished(const sip_msg*, void* arg) {
    auto* dialog = static_cast<Dialog*>(arg);
    // Incoming dialogs are marked accepted when answered, so their ACK stops here and
    // onEstablished_ goes out for outgoing dialogs only.
    if (dialog->accepted_ || dialog->done_) return;
    dialog->accepted_ = true;
    Agent* agent = dialog->owner_;
    if (agent->Live() && dialog->onEstablished_) dialog->onEstablished_(dialog, dialog->GetUserData());
  }

  static void OnSessionClosed(int err, const sip_msg* msg, void* arg) {
    auto* dialog = static_cast<Dialog*>(arg);
    if (dialog->done_) return;
    // libre ends the session itself; it must not be dropped again from inside its own handler.
    sipsess* session = dialog->sess_;
    // Cleared so that EndDialog finds no session to drop; the posted DerefLater does it instead.
    dialog->sess_ = nullptr;
    DerefLater(session);
    dialog->owner_->EndDialog(dialog, FailureStatus(err, msg), true);
  }

  // Reports the end of a dialog once: its end when it was open, else the failure of its INVITE.
  void EndDialog(Dialog* dialog, int status, bool report) {
    if (!dialog->done_) {
      // Set before anything is dropped or reported, so that a handler or callback which leads back
      // here finds the dialog already ended.
      dialog->done_ = true;
      dialog->sess_ = static_cast<sipsess*>(mem_deref(dialog->sess_));
      if (report && Live()) {
        if (dialog->accepted_) {
          if (ZvSipDialogCallback callback = dialog->onTerminated.Get()) callback(dialog, dialog->GetUserData());
        } else if (dialog->onError_) {
          dialog->onError_(status, dialog, dialog->GetUserData());
        }
      }
    }
    // Only the call that really removes the dialog releases the set's reference. If the callback
    // above already led to its removal, erase returns 0 and the pointer is compared but not
    // followed.
    if (dialogs_.erase(dialog)) dialog->Release();
  }

  static bool OnRequest(const sip_msg* msg, void* arg) { return static_cast<Agent*>(arg)->InDialogRequest(msg); }

  bool InDialogRequest(const sip_msg* msg) {
    // False leaves other methods to libre and its other listeners.
    if (pl_strcmp(&msg->met, "MESSAGE") != 0) return false;
    // Without a To tag the MESSAGE belongs to no dialog, and this agent takes messages inside
    // dialogs only.
    if (!pl_isset(&msg->to.tag)) {
      sip_reply(sip_, msg, 405, "Method Not Allowed");
      return true;
    }
    for (Dialog* dialog : dialogs_) {
      // sip_dialog_cmp matches the request's Call-ID and tags against the session's dialog; a
      // dialog without a session has nothing to compare.
      if (!dialog->sess_ || !sip_dialog_cmp(sipsess_dialog(dialog->sess_), msg)) continue;
      // Answered before the callback, so the peer's answer does not depend on how long the owner
      // takes. The 200 goes out even if no message callback is set.
      sip_reply(sip_, msg, 200, "OK");
      Message message(msg);
      ZvSipMessageCallback callback = dialog->onMessage.Get();
      if (callback && Live()) callback(dialog, &message, dialog->GetUserData());
      // Returning straight away matters: the callback may have changed dialogs_, so the loop must
      // not go on to the next element.
      return true;
    }
    sip_reply(sip_, msg, 481, "Call/Transaction Does Not Exist");
    return true;
  }

  void SendMessage(PendingMessage* pending, const std::string& bytes) {
    // FinishMessage acts only on messages in this set, so the insertion must come before any path
    // that can fail.
    messages_.insert(pending);
    Dialog* dialog = pending->dialog;
    // Checked here and not in SendDialogMessage, because this state belongs to the loop thread and
    // may have changed while the work was queued.
    if (!sip_ || dialog->done_ || !dialog->sess_ || !dialog->accepted_) {
      FinishMessage(pending, sip_ ? ZVSIP_STATUS_BAD_ARGUMENT : ZVSIP_STATUS_NOT_STARTED);
      return;
    }
    // %b takes a pointer and a length, so zero bytes in the body are sent too, and Content-Length
    // comes from the same size: "hi" gives 2.
    int err = sip_drequestf(nullptr, sip_, true, "MESSAGE", sipsess_dialog(dialog->sess_), 0, nullptr, nullptr,
                            OnMessageResponse, pending, "Content-Type: text/plain\r\nContent-Length: %zu\r\n\r\n%b",
                            bytes.size(), bytes.data(), bytes.size());
    if (err) FinishMessage(pending, ZVSIP_STATUS_NETWORK);
  }

  static void OnMessageResponse(int err, const sip_msg* msg, void* arg) {
    auto* pending = static_cast<PendingMessage*>(arg);
    // A provisional answer is not the outcome; the message stays pending until a final answer or
    // an error.
    if (!err && msg && msg->scode < 200) return;
    bool ok = !err && msg && msg->scode < 300;
    pending->dialog->owner_->FinishMessage(pending, ok ? 0 : FailureStatus(err, msg));
  }

  void FinishMessage(PendingMessage* pending, int status) {
    // Looks the pointer up without following it, so a message that was already finished and
    // deleted is left alone.
    if (!messages_.erase(pending)) return;
    Dialog* dialog = pending->dialog;
    if (Live()) {
      if (status == 0 && pending->onSuccess) pending->onSuccess(0, pending->userData, dialog);
      if (status != 0 && pending->onError) pending->onError(status, dialog, pending->userData);
    }
    // Returns the reference SendDialogMessage took, after the callbacks, which still receive the
    // dialog.
    dialog->Release();
    delete pending;
  }

  // Registrations -------------------------------------------------------------------------------------------

  void SendRegister(Registration* registration) {
    registrations_.insert(registration);
    std::string uriText = Uri();
    // The target goes in as the registrar, while the agent's own URI serves as both the To and the
    // From address.
    int err = sip_ ? sipreg_register(&registration->reg_, sip_, registration->GetRegistrar(), uriText.c_str(), nullptr,
                                     uriText.c_str(), kRegisterExpires, User().c_str(), nullptr, 0, 0, OnAuthenticate,
                                     this, false, OnRegisterResponse, registration, nullptr, nullptr)
                   : ENOTCONN;
    if (err) EndRegistration(registration, sip_ ? ZVSIP_STATUS_NETWORK : ZVSIP_STATUS_NOT_STARTED, true);
  }

  static void OnRegisterResponse(int err, const sip_msg* msg, void* arg) {
    auto* registration = static_cast<Registration*>(arg);
    // Besides provisional answers, this stops any late answer for a registration that has already
    // ended.
    if (registration->done_ || (!err && msg && msg->scode < 200)) return;
    Agent* agent = registration->owner_;
    if (!err && msg && msg->scode < 300) {
      if (registration->accepted_) return;  // a refresh
      registration->accepted_ = true;
      if (agent->Live() && registration->onAccepted_) registration->onAccepted_(registration);
      return;
    }
    // libre would keep retrying; the owner decides instead. Not from inside libre's own handler.
    sipreg* reg = registration->reg_;
    // Cleared first, so that EndRegistration does not drop it a second time. After a first 200, a
    // refresh answered with 403 reaches the owner as onTerminated; a 403 to the first REGISTER
    // arrives as onError with CREDENTIALS_REFUSED.
    registration->reg_ = nullptr;
    DerefLater(reg);
    agent->EndRegistration(registration, FailureStatus(err, msg), true);
  }

  void EndRegistration(Registration* registration, int status, bool report) {
    if (!registration->done_) {
      registration->done_ = true;
      registration->reg_ = static_cast<sipreg*>(mem_deref(registration->reg_));
      if (report && Live()) {
        if (registration->accepted_) {
          if (registration->onTerminated_) registration->onTerminated_(registration);
        } else if (registration->onError_) {
          registration->onError_(status, registration, nullptr);
        }
      }
    }
    // Works as in EndDialog: the set's reference is released once, by the call that removes the
    // entry.
    if (registrations_.erase(registration)) registration->Release();
  }

  // Subscriptions -------------------------------------------------------------------------------------------

  static bool OnSubscribeRequest(const sip_msg* msg, void* arg) {
    // This agent subscribes; it is nobody's notifier.
    sip_treply(nullptr, static_cast<Agent*>(arg)->sip_, msg, 489, "Bad Event");
    return true;
  }

  static int OnSubscriptionAuthenticate(char** user, char** password, const char* realm, void* arg) {
    auto* subscription = static_cast<Subscription*>(arg);
    // The owner's callback is asked first. If it returns 0 its decision stands: its credentials
    // are used, or the challenge fails with EAUTH when either string is missing. Any other result
    // falls back to the agent's credentials.
    if (subscription->onAuthenticate_ && subscription->owner_->Live()) {
      IZvSipString* givenUser = nullptr;
      IZvSipString* givenPassword = nullptr;
      int result = subscription->onAuthenticate_(subscription, realm, subscription->GetUserData(), &givenUser,
                                                 &givenPassword);
      int err = EAUTH;
      if (result == 0 && givenUser && givenPassword) {
        err = str_dup(user, givenUser->GetText());
        if (!err) err = str_dup(password, givenPassword->GetText());
      }
      // Returned strings are released whatever the result was, as str_dup has already copied what
      // libre needs.
      if (givenUser) givenUser->Release();
      if (givenPassword) givenPassword->Release();
      if (result == 0) return err;
    }
    return OnAuthenticate(user, password, realm, subscription->owner_);
  }

  void Subscribe(Subscription* subscription) {
    subscriptions_.insert(subscription);
    // The subscription is the argument of the authentication handler as well as of the NOTIFY and
    // close handlers, so it must outlive the libre subscriber.
    int err = sip_ ? sipevent_subscribe(&subscription->sub_, events_, subscription->GetRemoteUri(), nullptr,
                                        subscription->GetLocalUri(), subscription->GetEvent()->GetName(), nullptr,
                                        kSubscribeExpires, User().c_str(), nullptr, 0, OnSubscriptionAuthenticate,
                                        subscription, false, nullptr, OnNotify, OnSubscriptionClosed, subscription,
                                        nullptr)
                   : ENOTCONN;
    if (err) EndSubscription(subscription, sip_ ? ZVSIP_STATUS_NETWORK : ZVSIP_STATUS_NOT_STARTED, true);
  }

  static void OnNotify(struct sip* stack, const sip_msg* msg, void* arg) {
    // Answered first, even when the subscription has ended, so that the notifier does not keep
    // resending.
    sip_treply(nullptr, stack, msg, 200, "OK");
    auto* subscription = static_cast<Subscription*>(arg);
    if (subscription->done_) return;
    subscription->SetCallId(Text(msg->callid));
    if (const sip_hdr* contact = sip_msg_hdr(msg, SIP_HDR_CONTACT)) {
      sip_addr address;
      if (sip_addr_decode(&address, &contact->val) == 0) subscription->SetContact(Text(address.auri));
    }
    sipevent_substate state{};
    const sip_hdr* header = sip_msg_hdr(msg, SIP_HDR_SUBSCRIPTION_STATE);
    // A missing or unreadable Subscription-State header counts as not terminated, and the
    // subscription goes on.
    bool terminated = header && sipevent_substate_decode(&state, &header->val) == 0 && IsTerminated(state);
    subscription->owner_->Notified(subscription, msg, terminated);
  }

  void Notified(Subscription* subscription, const sip_msg* msg, bool terminated) {
    // The first NOTIFY, not the answer to the SUBSCRIBE, makes the subscription accepted. If it
    // already says terminated, the owner gets onError and its body is not delivered.
    if (!subscription->accepted_) {
      if (terminated) {
        EndSubscription(subscription, ZVSIP_STATUS_SUBSCRIPTION_ENDED, true, true);
        return;
      }
      subscription->accepted_ = true;
      void* userData = subscription->GetUserData();
      if (Live() && subscription->onAccepted_) subscription->onAccepted_(subscription, userData);
      // Live() and the user data are read again because onAccepted_ may have released the agent or
      // changed the data.
      if (Live() && subscription->onSuccess_) subscription->onSuccess_(subscription, subscription->GetUserData());
    }
    ZvSipNotifyCallback callback;
    void* userData;
    {
      std::lock_guard<std::mutex> guard(lock_);
      callback = onNotify_;
      userData = notifyUserData_;
    }
    Message message(msg);
    // Delivered before the end is reported, so the body of a last, terminating NOTIFY still
    // reaches the owner.
    if (callback && Live()) callback(subscription, &message, userData);
    if (terminated) EndSubscription(subscription, ZVSIP_STATUS_SUBSCRIPTION_ENDED, true, true);
  }

  static void OnSubscriptionClosed(int err, const sip_msg* msg, const sipevent_substate* state, void* arg) {
    auto* subscription = static_cast<Subscription*>(arg);
    // After a terminating NOTIFY the end has already been reported, and the close that follows it
    // stops here.
    if (subscription->done_) return;
    int status = FailureStatus(err, msg);
    // A terminated state outweighs the status code. Otherwise only the general refusal is renamed:
    // a 489 gives SUBSCRIPTION_REFUSED, while a 403 stays CREDENTIALS_REFUSED and a timeout stays
    // TIMEOUT.
    if (state && IsTerminated(*state)) {
      status = ZVSIP_STATUS_SUBSCRIPTION_ENDED;
    } else if (status == ZVSIP_STATUS_REFUSED) {
      status = ZVSIP_STATUS_SUBSCRIPTION_REFUSED;
    }
    subscription->owner_->EndSubscription(subscription, status, true, true);
  }

  // Reports the end of a subscription once: its end when it was accepted, else its failure. fromLibre: libre
  // ended the subscriber itself, inside one of its handlers, so it is dropped later; until then libre may still
  // call the subscription's handlers (a terminating NOTIFY is followed by the close), so it stays alive too.
  void EndSubscription(Subscription* subscription, int status, bool report, bool fromLibre = false) {
    if (!subscription->done_) {
      subscription->done_ = true;
      sipsub* sub = subscription->sub_;
      subscription->sub_ = nullptr;
      if (fromLibre) {
        // This reference covers the posted work: the subscriber is dropped first and the
        // subscription second, because the subscriber's handlers point at it.
        subscription->AddRef();
        Post([sub, subscription] {
          mem_deref(sub);
          subscription->Release();
        });
      } else {
        mem_deref(sub);
      }
      void* userData = subscription->GetUserData();
      if (report && Live()) {
        if (subscription->accepted_) {
          if (subscription->onTerminated_) subscription->onTerminated_(subscription, userData);
        } else if (subscription->onError_) {
          subscription->onError_(status, subscription, userData);
        }
      }
    }
    // A second call finds the entry gone and must not release the set's reference again.
    if (!subscriptions_.erase(subscription)) return;
    if (fromLibre) {
      // Put off as well, because the handler that led here may still use the subscription after
      // this returns.
      Post([subscription] { subscription->Release(); });
    } else {
      subscription->Release();
    }
  }

  // Guards the identity, the software name, started_ and the agent-wide callbacks. It is not held
  // while an owner's callback runs, so callbacks may call the agent.
  std::mutex lock_;
  std::string uri_, user_, password_, registrarRealm_, subscriptionRealm_, software_;
  int port_ = 0;
  bool started_ = false;
  // shut_ makes new operations fail; released_ silences callbacks. A shutdown sets the first
  // alone, a release sets both.
  std::atomic<bool> shut_{false}, released_{false};
  ZvSipDialogCallback onIncoming_ = nullptr;
  void* incomingUserData_ = nullptr;
  ZvSipNotifyCallback onNotify_ = nullptr;
  void* notifyUserData_ = nullptr;

  // Loop thread only; each set holds one reference to its objects.
  struct sip* sip_ = nullptr;
  sipsess_sock* sessions_ = nullptr;
  sipevent_sock* events_ = nullptr;
  sip_lsnr* listener_ = nullptr;
  std::set<Dialog*> dialogs_;
  std::set<Subscription*> subscriptions_;
  std::set<Registration*> registrations_;
  // A PendingMessage has no count of its own: its place here is its ownership, and FinishMessage
  // deletes it on removal.
  std::set<PendingMessage*> messages_;
};

}  // namespace

// The caller ends the agent with Release, not delete. It must be given an identity with
// SetIdentity before Start succeeds.
IZvSipUserAgent* CreateUserAgent() { return new Agent(); }

}  // namespace zvsip
