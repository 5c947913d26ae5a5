/*
 * Stands in for a SIP library without any network: requests are recorded as text, and preset
 * outcomes decide how they are answered. Agents and the far-end calls (OpenDialog, SendMessage,
 * HangUp) change dialogs under lock_ and queue callbacks with Post; the worker thread in Run calls
 * them one by one with the lock released. lock_ is not recursive, so code holding it must not call
 * Post, Record, User or other members that take it. Settle lets a test wait until the queued
 * callbacks have run.
 */
#include "testing/sip/ScriptedSipLibrary.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "testing/fixtures.h"

namespace sip_testing {

namespace {

// The far end's own names for the statuses; unnamed ones read as "status".
struct StatusName {
  int status;
  const char* text;
};
constexpr StatusName kStatusNames[] = {
    {0, "ok"},
    {ZVSIP_STATUS_NOT_STARTED, "not started"},
    {ZVSIP_STATUS_BAD_ARGUMENT, "bad argument"},
    {ZVSIP_STATUS_NETWORK, "network"},
    {ZVSIP_STATUS_TIMEOUT, "timeout"},
    {ZVSIP_STATUS_REFUSED, "refused"},
    {ZVSIP_STATUS_SHUT_DOWN, "shut down"},
    {ZVSIP_STATUS_CREDENTIALS_REFUSED, "credentials refused"},
};

// "sip:alice@host:5060" gives "alice"; a plain name gives itself.
std::string UserOf(const std::string& uri) {
  // The '@' is sought after the first colon. In "sip:alice@host:5060" the name starts at 4 and '@'
  // is at 9, so five characters are taken; without '@' the rest of the text is.
  size_t colon = uri.find(':');
  size_t from = colon == std::string::npos ? 0 : colon + 1;
  size_t at = uri.find('@', from);
  return uri.substr(from, at == std::string::npos ? std::string::npos : at - from);
}

// Reference counting for objects that several holders share. The count starts at 1 for whoever
// made the object, and the Give that brings it to 0 deletes it, so nobody may touch the object
// after their own Give.
class Counted {
 public:
  // Give deletes through this base, so the destructor must be virtual for the derived members to
  // be destroyed.
  virtual ~Counted() = default;
  void Take() { ++references_; }
  void Give() {
    if (--references_ == 0) delete this;
  }

 private:
  std::atomic<int> references_{1};
};

// Accepts the log calls and writes nothing. It has a single owner, whose Release deletes it.
class ScriptedLog : public IZvSipLog {
 public:
  void Release() override { delete this; }
  void Open(const char*, int, bool, int, bool) override {}
  void Close() override {}
};

// Keeps its own copy of the text, with null read as empty. The pointer from GetText is good until
// Release.
class ScriptedString : public IZvSipString {
 public:
  explicit ScriptedString(const char* text) : text_(text ? text : "") {}
  void Release() override { delete this; }
  const char* GetText() override { return text_.c_str(); }

 private:
  std::string text_;
};

class ScriptedEvent : public IZvSipEvent {
 public:
  explicit ScriptedEvent(const char* name) : name_(name ? name : "") {}
  void Release() override { delete this; }
  const char* GetName() override { return name_.c_str(); }
  // Names compare without regard to case, so "Presence" matches "presence"; a null event or a null
  // name matches nothing.
  bool Matches(IZvSipEvent* other) override {
    return other && other->GetName() && strcasecmp(name_.c_str(), other->GetName()) == 0;
  }
  IZvSipEvent* Clone() override { return new ScriptedEvent(name_.c_str()); }

 private:
  std::string name_;
};

// A buffer the caller fills through GetBody and then measures with SetSize. Until SetSize is
// called the text counts as empty, whatever has been written.
class ScriptedPayload : public IZvSipPayload {
 public:
  // One byte more than asked, all zero, so a full body still ends in NUL. A size of 10 gives 11
  // bytes, and a negative size gives one.
  explicit ScriptedPayload(int size) : body_(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0') {}
  void Release() override { delete this; }
  char* GetBody() override { return body_.data(); }
  // Clamped to the size asked for at creation: with 10, SetSize(20) keeps 10 and SetSize(-1) keeps
  // 0.
  void SetSize(int size) override { size_ = std::min(static_cast<size_t>(size < 0 ? 0 : size), body_.size() - 1); }
  std::string Text() const { return std::string(body_.data(), size_); }

 private:
  std::vector<char> body_;
  size_t size_ = 0;
};

// Carries one body to a message callback. SendMessage makes it on the worker's stack, so its
// pointers end with the callback, and a receiver that needs the text later must copy it.
class ScriptedMessage : public IZvSipMessage {
 public:
  explicit ScriptedMessage(std::string body) : body_(std::move(body)) {}
  const char* GetBodyBytes() override { return body_.data(); }
  int GetBodySize() override { return static_cast<int>(body_.size()); }
  const char* GetBodyText() override { return body_.c_str(); }

 private:
  std::string body_;
};

// What a registration callback receives. Register passes the agent's whole identity URI as the
// user, so GetUser gives "sip:alice@host" rather than "alice" when that was the identity.
class ScriptedRegistration : public IZvSipRegistration, public Counted {
 public:
  ScriptedRegistration(std::string user, std::string registrar, void* userData)
      : user_(std::move(user)), registrar_(std::move(registrar)), userData_(userData) {}
  const char* GetUser() override { return user_.c_str(); }
  const char* GetRegistrar() override { return registrar_.c_str(); }
  void* GetUserData() override { return userData_; }
  IZvSipRegistration* AddRef() override {
    Take();
    return this;
  }
  void Release() override { Give(); }

 private:
  std::string user_;
  std::string registrar_;
  void* userData_;
};

}  // namespace

// Its fields change under the library's lock.
class ScriptedDialog : public IZvSipDialog, public Counted {
 public:
  // The first reference belongs to the library's dialogs_, which gives it up in ForgetEnded or in
  // the destructor.
  ScriptedDialog(ScriptedAgent& owner, std::string local, std::string remote, std::string id, void* data)
      : agent(owner), localUri(std::move(local)), remoteUri(std::move(remote)), callId(std::move(id)),
        userData(data) {}
  void Release() override { Give(); }
  const char* GetLocalUri() override { return localUri.c_str(); }
  const char* GetRemoteUri() override { return remoteUri.c_str(); }
  const char* GetCallId() override { return callId.c_str(); }
  IZvSipDialog* AddRef() override {
    Take();
    return this;
  }
  void* GetUserData() override { return userData; }

  // A plain reference is enough while the library lives, as it keeps its agents until its own end.
  ScriptedAgent& agent;
  const std::string localUri;
  const std::string remoteUri;
  const std::string callId;
  // Atomic because SetUserData writes it without the lock while callbacks on the worker read it.
  std::atomic<void*> userData;
  // Neither flag goes back to false. Both false means an INVITE still without an answer; only
  // ended means it was refused, or was ended before it was established.
  bool established = false;
  bool ended = false;
  ZvSipDialogCallback onTerminated = nullptr;
  ZvSipMessageCallback onMessage = nullptr;
};

// One user agent of the library. Its identity and started state are guarded by the library's lock,
// and the small getters take that lock themselves, so methods here fetch User or Started before or
// after their own locked blocks, not inside them.
class ScriptedAgent : public IZvSipUserAgent {
 public:
  explicit ScriptedAgent(ScriptedSipLibrary& library) : library_(library) {}
  std::string User() {
    std::lock_guard<std::mutex> guard(library_.lock_);
    return UserOf(uri_);
  }
  bool Started() {
    std::lock_guard<std::mutex> guard(library_.lock_);
    return started_;
  }
  // The started agent's user and port (port 0 when not started), with the library's lock held.
  std::pair<std::string, int> PortLocked() const { return {UserOf(uri_), started_ ? port_ : 0}; }
  std::string Uri() {
    std::lock_guard<std::mutex> guard(library_.lock_);
    return uri_;
  }
  // The callback and its data are set together under the lock and read together in OpenDialog, so
  // a call never gets one from an old pair and the other from a new one.
  ZvSipDialogCallback incoming = nullptr;
  void* incomingData = nullptr;

  void Release() override {}  // the library keeps its agents until it goes
  // Only the URI and the port are used. The port is not claimed until Start, and an empty URI is
  // reported as a bad argument.
  int SetIdentity(const char* uri, const char*, const char*, int, int port, int, int, const char*, int,
                  int) override {
    std::lock_guard<std::mutex> guard(library_.lock_);
    uri_ = uri ? uri : "";
    port_ = port;
    return uri_.empty() ? ZVSIP_STATUS_BAD_ARGUMENT : 0;
  }
  int Shutdown(int, int) override {
    // The dialogs are collected first and ended after the lock is released, because End takes the
    // lock itself.
    std::vector<ScriptedDialog*> open;
    {
      std::lock_guard<std::mutex> guard(library_.lock_);
      started_ = false;
      library_.boundPorts_.erase(port_);
      for (auto& [id, dialog] : library_.dialogs_) {
        if (&dialog->agent == this && dialog->established && !dialog->ended) open.push_back(dialog);
      }
    }
    for (ScriptedDialog* dialog : open) End(*dialog);
    // Waits for the terminated callbacks just queued. When Shutdown is called from a callback,
    // Settle returns at once and they run after that callback.
    library_.Settle();
    return 0;
  }
  int Start() override {
    std::lock_guard<std::mutex> guard(library_.lock_);
    if (uri_.empty()) return ZVSIP_STATUS_NOT_STARTED;
    // A port in takenAtBind_ fails here although IsPortAvailForUA still reports it free, which
    // lets a test play a port lost between the check and the bind.
    if (library_.boundPorts_.count(port_) || library_.takenAtBind_.count(port_)) return ZVSIP_STATUS_NETWORK;
    started_ = true;
    library_.boundPorts_.insert(port_);
    return 0;
  }
  void SetIncomingDialogCallback(ZvSipDialogCallback callback, void* userData) override {
    std::lock_guard<std::mutex> guard(library_.lock_);
    incoming = callback;
    incomingData = userData;
  }
  void SetDialogTerminatedCallback(ZvSipDialogCallback callback, IZvSipDialog* dialog) override {
    std::lock_guard<std::mutex> guard(library_.lock_);
    if (auto* own = Own(dialog)) own->onTerminated = callback;
  }
  void SetDialogMessageCallback(ZvSipMessageCallback callback, IZvSipDialog* dialog) override {
    std::lock_guard<std::mutex> guard(library_.lock_);
    if (auto* own = Own(dialog)) own->onMessage = callback;
  }
  void SetNotifyCallback(ZvSipNotifyCallback, void*) override {}
  int AfterSubscriptionAccepted(void*, IZvSipSubscription*) override { return 0; }
  void SetUserData(void* userData, IZvSipDialog* dialog) override {
    if (auto* own = Own(dialog)) own->userData = userData;
  }
  // Returns 0 as soon as the INVITE is recorded, even if it will be refused; the answer arrives
  // later on the worker. The outcome is looked up by the bare remote user and is accept when no
  // rule was set. An outcome other than accept or refuse leaves the dialog open without an answer.
  int EstablishDialog(const char* remoteUri, ZvSipDialogCallback onEstablished, ZvSipDialogCallback onTerminated,
                      int, void* userData, int, ZvSipErrorCallback onError, int) override {
    if (!Started()) return ZVSIP_STATUS_NOT_STARTED;
    std::string remote = remoteUri ? remoteUri : "";
    library_.Record("INVITE " + User() + " " + UserOf(remote));
    ScriptedDialog* dialog = library_.NewDialog(*this, remote, userData);
    Outcome outcome = Outcome::kAccept;
    {
      std::lock_guard<std::mutex> guard(library_.lock_);
      auto rule = library_.dialogOutcomes_.find(UserOf(remote));
      if (rule != library_.dialogOutcomes_.end()) outcome = rule->second;
      // Stored before the answer is queued, so a hang-up that follows at once already finds the
      // callback.
      dialog->onTerminated = onTerminated;
      if (outcome == Outcome::kAccept) dialog->established = true;
      if (outcome == Outcome::kRefuse) dialog->ended = true;
    }
    if (outcome == Outcome::kAccept) {
      // userData is read when the callback runs, so a SetUserData made in between counts.
      library_.Post([dialog, onEstablished] { onEstablished(dialog, dialog->userData); });
    } else if (outcome == Outcome::kRefuse) {
      library_.Post([dialog, onError] { onError(ZVSIP_STATUS_REFUSED, dialog, dialog->userData); });
    }
    return 0;
  }
  int TerminateDialog(IZvSipDialog* dialog, int, int, int) override {
    ScriptedDialog* own = Own(dialog);
    if (!own) return ZVSIP_STATUS_BAD_ARGUMENT;
    // Recorded for a dialog that has already ended too; End then does nothing and the call still
    // returns 0.
    library_.Record("BYE " + User() + " " + UserOf(own->remoteUri));
    End(*own);
    return 0;
  }
  // Answers according to the outcome in force now; changing it later does not alter a queued
  // answer.
  int Register(const char* registrarUri, ZvSipRegistrationCallback onAccepted, ZvSipRegistrationCallback,
               ZvSipRegistrationErrorCallback onError, void* userData, int, int, int) override {
    if (!Started()) return ZVSIP_STATUS_NOT_STARTED;
    library_.Record("REGISTER " + User());
    Outcome outcome;
    {
      std::lock_guard<std::mutex> guard(library_.lock_);
      outcome = library_.registerOutcome_;
    }
    auto* registration = new ScriptedRegistration(Uri(), registrarUri ? registrarUri : "", userData);
    if (outcome == Outcome::kAccept) {
      library_.Post([registration, onAccepted] {
        onAccepted(registration);
        // The queued callback owns the first reference and drops it here. A client that keeps the
        // registration must call AddRef inside its callback.
        registration->Release();
      });
    } else if (outcome == Outcome::kRefuse) {
      library_.Post([registration, onError] {
        onError(ZVSIP_STATUS_CREDENTIALS_REFUSED, registration, nullptr);
        registration->Release();
      });
    } else {
      // No callback will run for this outcome, so the reference is given up right away.
      registration->Release();
    }
    return 0;
  }
  int SendDialogMessage(IZvSipDialog* dialog, IZvSipPayload* body, void* userData, ZvSipErrorCallback onError,
                        ZvSipErrorCallback onSuccess) override {
    ScriptedDialog* own = Own(dialog);
    Outcome outcome;
    {
      std::lock_guard<std::mutex> guard(library_.lock_);
      // Only an established dialog that has not ended can carry a message. A refusal here leaves
      // no entry in the recorded requests.
      if (!own || !own->established || own->ended) return ZVSIP_STATUS_BAD_ARGUMENT;
      outcome = library_.messageOutcome_;
    }
    // The cast is unchecked, so the payload must be one made by CreateSipPayload.
    std::string text = body ? static_cast<ScriptedPayload*>(body)->Text() : "";
    library_.Record("MESSAGE " + User() + " " + UserOf(own->remoteUri) + " " + text);
    if (outcome == Outcome::kAccept) {
      library_.Post([own, userData, onSuccess] { onSuccess(0, userData, own); });
    } else if (outcome == Outcome::kRefuse) {
      library_.Post([own, userData, onError] { onError(ZVSIP_STATUS_REFUSED, own, userData); });
    }
    return 0;
  }
  // Subscriptions are never answered here.
  int SendSipSubscribe(const char* remoteUri, IZvSipEvent* event, ZvSipSubscriptionCallback,
                       ZvSipSubscriptionCallback, void*) override {
    return Subscribe(remoteUri, event);
  }
  int SendSipUnsubscribe(IZvSipSubscription*, int, int, int) override { return 0; }
  void SetUserAgentString(const char*) override {}
  int SendSipSubscribe(const char* remoteUri, IZvSipEvent* event, ZvSipSubscriptionAuthCallback,
                       ZvSipSubscriptionCallback, ZvSipSubscriptionCallback, int, void*, int, ZvSipErrorCallback,
                       ZvSipSubscriptionCallback) override {
    return Subscribe(remoteUri, event);
  }
  int DropRegistration(void*, IZvSipRegistration*) override { return 0; }

  // The dialog ends once; its terminated callback runs for an established one.
  void End(ScriptedDialog& dialog) {
    ZvSipDialogCallback callback = nullptr;
    {
      // The test and the change of ended share one lock, so when both sides hang up together only
      // the first queues the callback.
      std::lock_guard<std::mutex> guard(library_.lock_);
      if (dialog.ended) return;
      dialog.ended = true;
      if (dialog.established) callback = dialog.onTerminated;
    }
    if (callback) library_.Post([&dialog, callback] { callback(&dialog, dialog.userData); });
  }

 private:
  // One of this library's dialogs, or null.
  ScriptedDialog* Own(IZvSipDialog* dialog) { return dynamic_cast<ScriptedDialog*>(dialog); }
  // Recorded as, for example, "SUBSCRIBE alice bob presence"; the subscription callbacks are
  // dropped, so the caller gets the status and nothing more.
  int Subscribe(const char* remoteUri, IZvSipEvent* event) {
    if (!Started()) return ZVSIP_STATUS_NOT_STARTED;
    library_.Record("SUBSCRIBE " + User() + " " + UserOf(remoteUri ? remoteUri : "") + " " +
                    (event && event->GetName() ? event->GetName() : ""));
    return 0;
  }

  ScriptedSipLibrary& library_;
  std::string uri_;
  int port_ = 0;
  bool started_ = false;
};

// The worker starts inside the initialiser list, so the lock, the condition and the queue it uses
// must be initialised before worker_.
ScriptedSipLibrary::ScriptedSipLibrary() : worker_([this] { Run(); }) { workerId_ = worker_.get_id(); }

// stopping_ lets Run finish the callbacks still queued before it returns. The dialogs are released
// only after the join, because those callbacks use them.
ScriptedSipLibrary::~ScriptedSipLibrary() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
  for (auto& [id, dialog] : dialogs_) dialog->Release();
}

// Runs callbacks in the order they were posted. Stopping drains the queue first, whereas retiring
// leaves at once and keeps the rest for the next worker.
void ScriptedSipLibrary::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    changed_.wait(guard, [&] { return stopping_ || retiring_ || !queue_.empty(); });
    if (retiring_ || queue_.empty()) return;
    std::function<void()> callback = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so Settle can't see an empty queue while a callback is
    // about to run.
    running_ = true;
    // Released during the call, so a callback may use the library and post further callbacks.
    guard.unlock();
    callback();
    guard.lock();
    running_ = false;
    changed_.notify_all();
  }
}

void ScriptedSipLibrary::Post(std::function<void()> callback) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(callback));
  }
  changed_.notify_all();
}

// True once the queue is empty and no callback is running, including callbacks posted by others
// meanwhile. False on timeout, or at once on the worker itself.
bool ScriptedSipLibrary::Settle(int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // A callback that waits for this would wait for itself.
  if (std::this_thread::get_id() == workerId_.load()) return false;
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return queue_.empty() && !running_; });
}

bool ScriptedSipLibrary::RunCallbacksAtIdlePriority() {
  std::atomic<bool> lowered{false};
  // Posted so that the call runs on the worker thread, not on the caller's.
  Post([&lowered] { lowered = testing_support::LowerToIdlePriority(); });
  return Settle() && lowered;
}

// Replaces the worker instead of raising its priority: a new thread inherits the scheduling of the
// thread that creates it. Callbacks still queued pass to the new worker. It must not be called
// from a callback, since the worker would then join itself.
void ScriptedSipLibrary::RunCallbacksAtNormalPriority() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    retiring_ = true;
  }
  changed_.notify_all();
  worker_.join();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared before the new thread starts, or its Run would return immediately.
    retiring_ = false;
  }
  worker_ = std::thread([this] { Run(); });
  workerId_ = worker_.get_id();
}

void ScriptedSipLibrary::Record(const std::string& request) {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.push_back(request);
}

std::vector<std::string> ScriptedSipLibrary::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// rfind from position 0 matches only at the start. "INVITE alice" counts "INVITE alice bob" but
// also "INVITE alice2 bob"; end the prefix with a blank to match a whole name.
size_t ScriptedSipLibrary::CountRequests(const std::string& prefix) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t count = 0;
  for (const std::string& request : requests_) count += request.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

void ScriptedSipLibrary::SetRegisterOutcome(Outcome outcome) {
  std::lock_guard<std::mutex> guard(lock_);
  registerOutcome_ = outcome;
}

// Keyed by the bare user, "bob" and not "sip:bob@host". It affects INVITEs sent from now on, not
// calls that OpenDialog makes.
void ScriptedSipLibrary::SetDialogOutcome(const std::string& remoteUser, Outcome outcome) {
  std::lock_guard<std::mutex> guard(lock_);
  dialogOutcomes_[remoteUser] = outcome;
}

void ScriptedSipLibrary::SetMessageOutcome(Outcome outcome) {
  std::lock_guard<std::mutex> guard(lock_);
  messageOutcome_ = outcome;
}

std::string ScriptedSipLibrary::NewCallId() {
  std::lock_guard<std::mutex> guard(lock_);
  return "scripted-" + std::to_string(++nextCallId_);
}

ScriptedDialog* ScriptedSipLibrary::NewDialog(ScriptedAgent& agent, const std::string& remoteUri, void* userData) {
  // The call id and the URI are fetched before the lock is taken, since NewCallId and Uri both
  // lock it.
  auto* dialog = new ScriptedDialog(agent, agent.Uri(), remoteUri, NewCallId(), userData);
  std::lock_guard<std::mutex> guard(lock_);
  dialogs_[dialog->callId] = dialog;
  return dialog;
}

// The pointer carries no reference of its own; it relies on the entry in dialogs_ and so holds
// until ForgetEnded removes an ended dialog.
ScriptedDialog* ScriptedSipLibrary::FindDialog(const std::string& callId) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = dialogs_.find(callId);
  return it == dialogs_.end() ? nullptr : it->second;
}

// A call from the far end to a started local agent, established at once without asking the outcome
// rules. The id comes back before the incoming callback need have run, so call Settle to wait for
// it. An empty id means no started agent has that user.
std::string ScriptedSipLibrary::OpenDialog(const std::string& localUser, const std::string& remoteUser) {
  std::vector<ScriptedAgent*> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied so that Started and User can take the lock for each candidate. If several match, the
    // last one made is used.
    for (auto& candidate : agents_) all.push_back(candidate.get());
  }
  ScriptedAgent* agent = nullptr;
  for (ScriptedAgent* candidate : all) {
    if (candidate->Started() && candidate->User() == localUser) agent = candidate;
  }
  if (!agent) return "";
  ScriptedDialog* dialog = NewDialog(*agent, "sip:" + remoteUser + "@far.end.test", nullptr);
  ZvSipDialogCallback callback = nullptr;
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    dialog->established = true;
    callback = agent->incoming;
    data = agent->incomingData;
  }
  if (callback) Post([dialog, callback, data] { callback(dialog, data); });
  return dialog->callId;
}

// True means the message was queued, not that a callback received it: the dialog may end, or have
// no message callback, by the time its turn comes.
bool ScriptedSipLibrary::SendMessage(const std::string& callId, const std::string& body) {
  ScriptedDialog* dialog = FindDialog(callId);
  if (!dialog) return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (dialog->ended) return false;
  }
  // The callback in force when the MESSAGE is delivered: the hub changes it when a client takes the dialog.
  Post([this, dialog, body] {
    ZvSipMessageCallback callback = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Checked again on the worker, since the dialog may have ended while the message was queued.
      // The lock is dropped before the client's callback is called.
      if (!dialog->ended) callback = dialog->onMessage;
    }
    ScriptedMessage message(body);
    if (callback) callback(dialog, &message, dialog->userData);
  });
  return true;
}

// The far end hangs up, so no BYE is recorded, unlike TerminateDialog. True for any known dialog,
// even one that has already ended.
bool ScriptedSipLibrary::HangUp(const std::string& callId) {
  ScriptedDialog* dialog = FindDialog(callId);
  if (!dialog) return false;
  dialog->agent.End(*dialog);
  return true;
}

// False for an unknown id as well, so a dialog reads as not ended once ForgetEnded has dropped it.
bool ScriptedSipLibrary::DialogEnded(const std::string& callId) {
  ScriptedDialog* dialog = FindDialog(callId);
  std::lock_guard<std::mutex> guard(lock_);
  return dialog && dialog->ended;
}

// Clears the recorded requests and drops the library's reference to ended dialogs. Queued
// callbacks hold plain dialog pointers, so call Settle first; a client's own reference keeps its
// dialog alive.
void ScriptedSipLibrary::ForgetEnded() {
  std::vector<ScriptedDialog*> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
      if (!it->second->ended) {
        ++it;
        continue;
      }
      ended.push_back(it->second);
      it = dialogs_.erase(it);
    }
  }
  for (ScriptedDialog* dialog : ended) dialog->Release();
}

int ScriptedSipLibrary::SetCompatibilityVersion(const char* token) {
  return token && std::strcmp(token, ZVSIP_COMPATIBILITY_TOKEN) == 0 ? 0 : ZVSIP_STATUS_BAD_ARGUMENT;
}

IZvSipLog* ScriptedSipLibrary::CreateLog() { return new ScriptedLog(); }

int ScriptedSipLibrary::GetHostIp(char* buffer, int size) {
  if (!buffer || size < 10) return ZVSIP_STATUS_BAD_ARGUMENT;
  std::strcpy(buffer, "127.0.0.1");
  return 0;
}

bool ScriptedSipLibrary::GetMacAddressInUse(char* buffer, int size) {
  // Leaves an empty string, so a caller that ignores the result still reads valid text.
  if (buffer && size > 0) buffer[0] = '\0';
  return false;
}

const char* ScriptedSipLibrary::SetPreferredMacAddresses(const char* const*) { return nullptr; }

void ScriptedSipLibrary::TakePortAtBind(int port) {
  std::lock_guard<std::mutex> guard(lock_);
  takenAtBind_.insert(port);
}

std::map<std::string, int> ScriptedSipLibrary::StartedPorts() {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<std::string, int> ports;
  for (const auto& agent : agents_) {
    // PortLocked expects the lock to be held already, as here. Agents not started give port 0 and
    // are left out.
    auto [user, port] = agent->PortLocked();
    if (port) ports[user] = port;
  }
  return ports;
}

bool ScriptedSipLibrary::IsPortAvailForUA(int port) {
  std::lock_guard<std::mutex> guard(lock_);
  return port > 0 && port <= 65535 && boundPorts_.count(port) == 0;
}

IZvSipUserAgent* ScriptedSipLibrary::CreateSipUserAgent() {
  std::lock_guard<std::mutex> guard(lock_);
  // The library owns the agent and the caller gets a plain pointer, which is why the agent's
  // Release does nothing.
  agents_.push_back(std::make_unique<ScriptedAgent>(*this));
  return agents_.back().get();
}

// This object and the payload and string made below belong to the caller until Release.
IZvSipEvent* ScriptedSipLibrary::CreateSipEvent(const char* name) { return new ScriptedEvent(name); }

IZvSipPayload* ScriptedSipLibrary::CreateSipPayload(int bodySize) { return new ScriptedPayload(bodySize); }

IZvSipString* ScriptedSipLibrary::MakeString(const char* text) { return new ScriptedString(text); }

// Searches the table in order; the returned text is a constant and needs no release.
const char* ScriptedSipLibrary::GetEnumStatusText(int status) {
  for (const StatusName& name : kStatusNames) {
    if (name.status == status) return name.text;
  }
  return "status";
}

}  // namespace sip_testing
