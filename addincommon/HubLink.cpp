/*
 * Owns the IPC client and its named agents, and runs the thread that repeats log-in attempts.
 * HubLink wraps each outgoing text or event in an IPC object that is released when the call
 * returns. RecoveryThread knows nothing of HubLink; it calls the two functions it was given. Its
 * flags are guarded by one mutex and one condition variable, and both callbacks run with the mutex
 * free, so other threads can stop or resume it during a long attempt.
 */
#include "addincommon/HubLink.h"

#include <chrono>

#include "addincommon/AddinLog.h"

namespace {

constexpr int kPayloadCapacity = 4096;

// An IPC object released when the scope ends.
template <typename T>
struct Released {
  T* object;
  ~Released() {
    // A failed create leaves null here, so callers can return early without releasing anything
    // themselves.
    if (object) object->Release();
  }
};

}  // namespace

HubLink::HubLink(const std::string& clientName, const std::vector<std::string>& agentNames) {
  client_ = CreateSIPoraClient(clientName.c_str());
  if (!client_) return;
  for (const std::string& name : agentNames) {
    // A repeated name would overwrite the map's pointer, and the first agent would never be
    // released.
    if (agents_.count(name)) continue;
    ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
    if (!agent) continue;
    agent->SetName(name.c_str());
    agents_[name] = agent;
  }
}

HubLink::~HubLink() {
  if (client_) {
    // The listeners are still attached while the connection closes, so they must outlive the link
    // or be detached before it goes.
    client_->CloseConnection();
    client_->SetNetworkEventListener(nullptr);
    client_->SetDataEventListener(nullptr);
    client_->Release();
  }
  for (auto& [name, agent] : agents_) agent->Release();
}

ISIPoraUserAgent* HubLink::Agent(const std::string& name) const {
  auto found = agents_.find(name);
  return found == agents_.end() ? nullptr : found->second;
}

void HubLink::SetListeners(ISIPoraNetworkEventListener* network, ISIPoraClientDataEventListener* data) {
  if (!client_) return;
  client_->SetNetworkEventListener(network);
  client_->SetDataEventListener(data);
}

EnumSIPoraStatus HubLink::ConnectTo(const std::string& host, int port, const std::string& user,
                                    const std::string& password) {
  if (!client_) return SIPORA_INVALID_ARGUMENT;
  return client_->ConnectTo(host.c_str(), port, user.c_str(), password.c_str());
}

void HubLink::CloseConnection() {
  if (client_) client_->CloseConnection();
}

// Another view of the same client, not a reference of its own, so it is not released. Without a
// client the cast gives null, which covers both cases for the senders.
ISIPora* HubLink::Sender() const { return dynamic_cast<ISIPora*>(client_); }

EnumSIPoraStatus HubLink::SendMessage(const std::string& text, ISIPoraUserAgent* to) {
  ISIPora* sender = Sender();
  if (!sender || !to) return SIPORA_NOT_FOUND;
  Released<ISIPoraPayload> payload{CreateSIPoraPayload(kPayloadCapacity)};
  if (!payload.object) return SIPORA_INTERNAL_SERVER_ERROR;
  // The length counts the terminating NUL: "abc" is sent as 4 bytes.
  payload.object->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
  int cseq = -1;
  return sender->SendSIPoraMessage(to, payload.object, &cseq, nullptr);
}

EnumSIPoraStatus HubLink::SendNotify(const std::string& event, const std::string& text) {
  ISIPora* sender = Sender();
  // A missing sender is reported as a conflict here, but as not found by the other three
  // operations.
  if (!sender) return SIPORA_CONFLICT;
  Released<ISIPoraEvent> named{CreateSIPoraEvent(event.c_str())};
  Released<ISIPoraPayload> payload{CreateSIPoraPayload(kPayloadCapacity)};
  if (!named.object || !payload.object) return SIPORA_INTERNAL_SERVER_ERROR;
  payload.object->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
  int cseq = -1;
  return sender->SendSIPoraNotify(nullptr, named.object, payload.object, &cseq, nullptr);
}

EnumSIPoraStatus HubLink::Subscribe(const std::string& event, ISIPoraUserAgent* to, const std::string& user,
                                    const std::string& password, int* cseq) {
  ISIPora* sender = Sender();
  if (!sender) return SIPORA_NOT_FOUND;
  Released<ISIPoraEvent> named{CreateSIPoraEvent(event.c_str())};
  if (!named.object) return SIPORA_INTERNAL_SERVER_ERROR;
  // Unlike in SendMessage, the sequence number goes back to the caller, and a null target is
  // passed on.
  return sender->SendSIPoraSubscribe(to, named.object, cseq, client_, user.c_str(), password.c_str());
}

EnumSIPoraStatus HubLink::Unsubscribe(const std::string& event, ISIPoraUserAgent* to, const std::string& user,
                                      const std::string& password, int* cseq) {
  ISIPora* sender = Sender();
  if (!sender) return SIPORA_NOT_FOUND;
  Released<ISIPoraEvent> named{CreateSIPoraEvent(event.c_str())};
  if (!named.object) return SIPORA_INTERNAL_SERVER_ERROR;
  return sender->SendSIPoraUnsubscribe(to, named.object, cseq, client_, user.c_str(), password.c_str());
}

// ---- RecoveryThread ---------------------------------------------------------------------------------------
RecoveryThread::RecoveryThread(Attempt attempt, MayGoOn mayGoOn)
    : attempt_(std::move(attempt)), mayGoOn_(std::move(mayGoOn)) {}

RecoveryThread::~RecoveryThread() {
  Stop();
  // Stop cannot interrupt an attempt under way, so this may block until it returns. The thread
  // itself must not destroy the object, as it would join itself.
  if (thread_.joinable()) thread_.join();
}

bool RecoveryThread::Start(int intervalMs) {
  std::unique_lock guard(lock_);
  // The thread's own callbacks cannot restart it, since that would mean joining itself.
  if (running_ || std::this_thread::get_id() == thread_.get_id()) return false;
  if (thread_.joinable()) {
    // A thread told to stop sees it at once; only an attempt under way can keep it a little longer.
    guard.unlock();
    // The old thread needs the lock to leave its loop, so joining with the lock held would
    // deadlock. The join is needed because assigning to a joinable std::thread terminates the
    // program.
    thread_.join();
    guard.lock();
    if (running_ || thread_.joinable()) return false;  // another start came first
  }
  running_ = true;
  // Set before the thread exists, so that a WaitEnded right after Start does not take the loop for
  // ended.
  looping_ = true;
  try {
    thread_ = std::thread([this, intervalMs] { Run(intervalMs); });
  } catch (...) {
    running_ = false;
    looping_ = false;
    return false;
  }
  return true;
}

void RecoveryThread::Resume() {
  std::lock_guard guard(lock_);
  resumed_ = true;
  changed_.notify_all();
}

void RecoveryThread::Stop() {
  // Changing the flag under the lock keeps the notification from falling between the thread's
  // check of its condition and its sleep.
  std::lock_guard guard(lock_);
  running_ = false;
  changed_.notify_all();
}

bool RecoveryThread::WaitEnded(int timeoutMs) {
  std::unique_lock guard(lock_);
  // True at once if no thread was ever started. An ended loop is not yet a joined thread; Start or
  // the destructor does that.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !looping_; });
}

void RecoveryThread::Run(int intervalMs) {
  LogDebug("RecoverConnectionThreadProc");
  try {
    std::unique_lock guard(lock_);
    while (running_) {
      guard.unlock();
      const bool mayGoOn = mayGoOn_();
      guard.lock();
      if (!mayGoOn) {
        LogWarn("RecoverConnectionThreadProc - main window destroyed - quit");
        break;
      }
      LogTrace("RecoverConnectionThreadProc trying reconnect\n");
      // Resume does not shorten this wait. Once the flag is cleared below nothing sets it again,
      // so a thread started later waits the interval before its first attempt too.
      changed_.wait_for(guard, std::chrono::milliseconds(intervalMs), [&] { return reconnectNow_ || !running_; });
      reconnectNow_ = false;
      if (!running_) break;
      resumed_ = false;  // a resume from here on ends the pause that may follow
      guard.unlock();
      ++attempts_;
      const bool connected = attempt_();
      guard.lock();
      if (connected) {
        // A resume that came during the attempt has already set the flag, so the pause ends at
        // once and the next interval begins.
        changed_.wait(guard, [&] { return resumed_ || !running_; });
        resumed_ = false;
      }
    }
    // Also reached when the owner's check ended the loop, so that Running turns false and Start
    // works again.
    running_ = false;
    looping_ = false;
    changed_.notify_all();
  } catch (...) {
    LogFatal("RecoverConnectionThreadProc Exception - quit");
    // Unwinding has already released the lock taken inside the try block, so it can be taken again
    // here.
    std::lock_guard guard(lock_);
    running_ = false;
    looping_ = false;
    changed_.notify_all();
  }
  LogDebug("RecoverConnectionThreadProc - thread exits");
}
