/*
 * Keeps two clients logged in to the local hub and carries requests, replies, statuses and
 * publications between them and the program. Log-in, log-out and reconnect jobs pass through Queue
 * to one worker thread, except that PrepareDatabaseAgent connects on its caller's thread. Library
 * callbacks enter through the two listener classes, which forward them to TAgents. Jobs and
 * callbacks meet in flags_, from which PollAgents decides whether another attempt is due. mutex_
 * guards clients, flags and events, orderLock_ the order marks, jobsLock_ the queue.
 */
#include "callcontroller/agents/Agents.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "callcontroller/app/Trace.h"
#include "lss/address/HubAddress.h"
#include "platform/base/base.h"

namespace {

constexpr const char* kServerKey = "Software\\Kestrin Systems\\zvLocalCallController\\Server";
constexpr const char* kCallControllerPasswordValue = "CallControllerPassword";
constexpr const char* kDatabaseServerPasswordValue = "DatabaseServerPassword";
// A log-in waits at most 3000 + 3000 ms; the close gives one under way that long and some.
constexpr auto kLogoutWait = std::chrono::seconds(15);
// How long the call-control agent's status waits for the hub to have passed the database agent's on.
constexpr auto kOrderMarkWait = std::chrono::milliseconds(1000);

// The library's objects are given up through Release(), not delete, so unique_ptr needs this
// deleter to own them.
template <class T>
struct Releaser {
  void operator()(T* object) const {
    if (object != nullptr) object->Release();
  }
};
template <class T>
using Owned = std::unique_ptr<T, Releaser<T>>;

// The length includes the terminating zero, so a receiver can read the data as a C string: five
// characters are set as six bytes. The result is null when no payload could be made, and callers
// test for that.
Owned<ISIPoraPayload> MakePayload(const std::string& text) {
  Owned<ISIPoraPayload> payload(CreateSIPoraPayload(kPayloadCapacity));
  if (payload) payload->SetData(text.c_str(), static_cast<int>(text.size() + 1));
  return payload;
}

// The send calls belong to ISIPora, which is reached from the client by a cast that can fail, so
// null means either no client or no such interface. The cast takes no reference: the result must
// not be released and lives only as long as the client.
ISIPora* Sender(ISIPoraClient* client) { return client == nullptr ? nullptr : dynamic_cast<ISIPora*>(client); }

const char* NameOf(TAgentKind kind) {
  return kind == TAgentKind::CallController ? kCallControllerName : kDatabaseServerName;
}

// The trace of a failed log-in result; null for results that leave the log-in pending.
const char* FailureTrace(EnumSIPoraStatus result, TAgentKind agent) {
  switch (result) {
    case SIPORA_AUTHENTICATION_FAILED:
      return agent == TAgentKind::CallController ? "*** SIPORA_AUTHENTICATION_FAILED"
                                                 : "     ERROR: Authentication failed.";
    case SIPORA_CONFLICT:
      return "     ERROR: Conflict.";
    case SIPORA_PROTOCOL_ERROR:
      return "     ERROR: Protocol error.";
    case SIPORA_NETWORK_ERROR:
      return "     ERROR: Network error.";
    case SIPORA_INTERNAL_SERVER_ERROR:
      return "*** SIPORA_INTERNAL_SERVER_ERROR";
    // SIPORA_OK ends up here too, so null alone does not tell success from a log-in still pending;
    // the log-in methods test for SIPORA_OK themselves.
    default:
      return nullptr;
  }
}

}  // namespace

int HubPort() { return hub_address::ListeningPort(); }

// Read again for each log-in, so a changed password counts from the next attempt on without a
// restart.
std::string AgentPassword(TAgentKind agent) {
  TRegistry reg(platform::KEY_READ);
  reg.RootKey = platform::RegRoot::LocalMachine;
  std::string password;
  if (reg.OpenKey(kServerKey, false)) {
    reg.ReadString(agent == TAgentKind::CallController ? kCallControllerPasswordValue : kDatabaseServerPasswordValue,
                   password);
  }
  return password;
}

// ---- listeners ----------------------------------------------------------------------------------------------

void MyNetworkListener::OnConnected() {
  TraceOut("[+] MyNetworkListener::OnConnected");
  if (form_ != nullptr) form_->AgentConnected(client_);
  TraceOut("[-] MyNetworkListener::OnConnected");
}

void MyNetworkListener::OnDisconnected() {
  TraceOut("[+] MyNetworkListener::OnDisconnected");
  if (form_ != nullptr) form_->AgentDisconnected(client_);
  TraceOut("[-] MyNetworkListener::OnDisconnected");
}

// Cuts this listener off: with form_ null its later connect and disconnect callbacks stop short of
// TAgents, and nothing in the class sets the pointer again. The data listener holds pointers of
// its own and is not affected.
void MyNetworkListener::OnDisconnectedClient(ISIPoraUserAgent*) {
  form_ = nullptr;
  client_ = nullptr;
}

void MyNetworkListener::OnError(EnumSIPoraStatus status, ISIPoraPayload*) {
  TraceOut("*** ERROR CODE = %d", static_cast<int>(status));
}

void MyDataListener::OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) {
  // Missing objects or names become empty strings, so Received and the reception behind it get no
  // null pointer from here.
  const char* sender = from != nullptr && from->GetName() != nullptr ? from->GetName() : "";
  const char* text = payload != nullptr && payload->GetData() != nullptr ? payload->GetData() : "";
  if (form_ == nullptr) {
    TraceOut("m_app is NULL");
    return;
  }
  form_->Received(sender, text, cseq);
}

bool MyDataListener::OnSubscription(ISIPoraUserAgent*, ISIPoraEvent* event, const char*, const char*, int) {
  const char* name = event != nullptr && event->GetName() != nullptr ? event->GetName() : "";
  TraceOut("*** Subscription for event \"%s\" is authorized", name);
  // client_ goes along because PublishReadyInOrder must know on whose receive thread it is
  // running.
  if (form_ != nullptr) form_->Subscription(client_, name);
  return true;
}

// The status is left unread: the hub answers an order mark with a refusal, and it is the arrival
// of that answer that counts.
void MyDataListener::OnResponse(ISIPoraUserAgent*, ISIPoraUserAgent*, int, ISIPoraPayload*, int cseq) {
  if (form_ != nullptr) form_->Answered(client_, cseq);
}

// ---- the agents -----------------------------------------------------------------------------------------------

TAgents::TAgents(TFormSettings& settings) : settings_(settings) {
  // Started in the body, when all members exist, because the loop uses the queue, its lock and its
  // condition at once.
  worker_ = std::thread([this] { WorkerLoop(); });
}

// The worker stops first, since its jobs use the clients: the job under way runs to its end, those
// behind it are dropped. mutex_ is not taken for the rest, because callbacks that need it may
// still run until the connections are closed.
TAgents::~TAgents() {
  {
    std::lock_guard<std::mutex> guard(jobsLock_);
    stopping_ = true;
    jobs_.clear();
  }
  jobsChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
  for (Agent* agent : {&callController_, &databaseServer_}) {
    if (agent->client != nullptr) {
      // The close has to come before the listeners are reset below, as the client holds bare
      // pointers to them and may call them until its receive thread has ended.
      agent->client->CloseConnection();
      agent->client->Release();
      agent->client = nullptr;
    }
    agent->network.reset();
    agent->data.reset();
  }
  if (publicationEvent_ != nullptr) publicationEvent_->Release();
  if (trackerStatusEvent_ != nullptr) trackerStatusEvent_->Release();
}

// Client and listeners point at each other without owning, so one Agent holds them all and they go
// together. The name given here is what AgentConnected later recognises the agent by.
bool TAgents::CreateAgent(TAgentKind kind) {
  Agent& agent = Of(kind);
  agent.client = CreateSIPoraClient(NameOf(kind));
  if (agent.client == nullptr) return false;
  agent.network = std::make_unique<MyNetworkListener>(this, agent.client);
  agent.data = std::make_unique<MyDataListener>(this, agent.client);
  agent.client->SetNetworkEventListener(agent.network.get());
  agent.client->SetDataEventListener(agent.data.get());
  return true;
}

// Meant for a single call, as a second would overwrite the client and event pointers without
// releasing them. Without dbQueryEnabled the database client stays null until PrepareDatabaseAgent
// makes it.
void TAgents::CreateAgents(bool dbQueryEnabled) {
  std::lock_guard<std::mutex> guard(mutex_);
  CreateAgent(TAgentKind::CallController);
  if (dbQueryEnabled) CreateAgent(TAgentKind::DatabaseServer);
  publicationEvent_ = CreateSIPoraEvent(kAllPhonesEvent);
  trackerStatusEvent_ = CreateSIPoraEvent(kTrackerStatusEvent);
}

void TAgents::Queue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> guard(jobsLock_);
    if (stopping_) return;
    // Set together with the push, so AttemptRunning is already true while the job still waits for
    // the worker.
    busy_ = true;
    jobs_.push_back(std::move(job));
  }
  jobsChanged_.notify_all();
}

void TAgents::WorkerLoop() {
  std::unique_lock<std::mutex> lock(jobsLock_);
  for (;;) {
    jobsChanged_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // Runs without jobsLock_, so other threads can queue meanwhile. A job must let no exception
    // out: one that leaves a thread function ends the program through std::terminate.
    job();
    lock.lock();
    // With two jobs queued, busy_ stays true through both and falls only after the second.
    if (jobs_.empty()) busy_ = false;
    jobsChanged_.notify_all();
  }
  busy_ = false;
  jobsChanged_.notify_all();
}

void TAgents::LoginAgents() {
  Queue([this] { RunLoginAgents(); });
}

void TAgents::ConnectItemClick() {
  Queue([this] {
    // Done inside the job, so CurrentServer changes in turn with the attempts and not under one
    // that is still running.
    settings_.CurrentServer = settings_.PrimaryServer;
    RunLoginAgents();
  });
}

// Only an exception leads to AskSecondaryServer; a failed result code is handled by the log-in
// method itself. When the call-control log-in throws, the database log-in is not tried in this
// round.
void TAgents::RunLoginAgents() {
  try {
    LoginCallController();
    LoginDatabaseServer();
  } catch (const std::exception&) {
    AskSecondaryServer();
  } catch (...) {
    AskSecondaryServer();
  }
}

void TAgents::AskSecondaryServer() {
  TraceOut("Cannot connect to the server.");
  // The program runs as a daemon without a speaker of its own: the beep has nowhere to sound.
  const TQDServerInfo& primary = settings_.PrimaryServer;
  const TQDServerInfo& secondary = settings_.SecondaryServer;
  // The switch happens only from the primary to a different, named secondary. With primary A,
  // secondary B and current A, the first failure makes B current and returns; the next finds B
  // current and writes the event instead. No log-in is started from here.
  if (!primary.Host.empty() && !secondary.Host.empty() && !SameText(primary.Host, secondary.Host) &&
      SameText(settings_.CurrentServer.Host, primary.Host)) {
    settings_.CurrentServer = secondary;
    return;
  }
  LogEvent(kEventError,
           "The server [%s] that you are trying to connect to is not responding.\nPlease make sure the server is "
           "running and try again later.",
           settings_.CurrentServer.Host.c_str());
}

void TAgents::LoginCallController() {
  ISIPoraClient* client;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    flags_.CallControllerPending = true;
    flags_.CallControllerConnected = false;
    client = callController_.client;
  }
  if (client == nullptr) return;
  // Called without mutex_, since AgentConnected takes it on a callback and Flags() would otherwise
  // wait as long as the hub does.
  EnumSIPoraStatus result =
      client->ConnectTo(kHubHostName, HubPort(), kCallControllerName, AgentPassword(TAgentKind::CallController).c_str());
  const char* trace = FailureTrace(result, TAgentKind::CallController);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Any other result leaves the log-in pending, which keeps PollAgents from treating the agent
    // as idle. Connected is set by AgentConnected, not here.
    if (result == SIPORA_OK || trace != nullptr) flags_.CallControllerPending = false;
  }
  if (trace != nullptr) TraceOut("%s", trace);
}

void TAgents::LoginDatabaseServer() {
  ISIPoraClient* client;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    flags_.DatabaseServerPending = true;
    flags_.DatabaseServerConnected = false;
    client = databaseServer_.client;
  }
  if (client == nullptr) return;
  EnumSIPoraStatus result =
      client->ConnectTo(kHubHostName, HubPort(), kDatabaseServerName, AgentPassword(TAgentKind::DatabaseServer).c_str());
  const char* trace = FailureTrace(result, TAgentKind::DatabaseServer);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Unlike the call-control log-in, success marks the agent connected at once, and Pending is
    // left for AgentConnected to clear.
    if (result == SIPORA_OK) flags_.DatabaseServerConnected = true;
    if (trace != nullptr) flags_.DatabaseServerPending = false;
  }
  if (trace != nullptr) TraceOut("%s", trace);
}

void TAgents::Logout(TAgentKind kind) {
  ISIPoraClient* client;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    client = Of(kind).client;
  }
  if (client == nullptr) return;
  // Outside the lock: the close ends the receive thread, whose callbacks take it.
  client->CloseConnection();
  // The flags are cleared after the close, so anything a callback set while it ran is overwritten
  // and the agent counts as idle.
  std::lock_guard<std::mutex> guard(mutex_);
  bool callController = kind == TAgentKind::CallController;
  (callController ? flags_.CallControllerConnected : flags_.DatabaseServerConnected) = false;
  (callController ? flags_.CallControllerPending : flags_.DatabaseServerPending) = false;
}

void TAgents::LogoutCallController() { Logout(TAgentKind::CallController); }
void TAgents::LogoutDatabaseServer() { Logout(TAgentKind::DatabaseServer); }

void TAgents::LogoutBoth() {
  LogoutCallController();
  LogoutDatabaseServer();
  // The pause holds up the worker, not the main loop, and puts half a second between the close and
  // the log-ins of a reconnect.
  platform::SleepMs(kLogoutPauseMs);
}

// Must not be called from a queued job: the worker would wait for itself until kLogoutWait runs
// out.
void TAgents::LogoutAgents() {
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared with the job, because the wait below may give up first; the job then still has a valid
  // lock and flag to write to.
  auto state = std::make_shared<Done>();
  {
    std::lock_guard<std::mutex> guard(jobsLock_);
    // Once stopping_ is set, Queue would drop the job and the wait would last its full time for
    // nothing.
    if (stopping_) return;
    // Attempts still queued are dropped: the program is closing.
    jobs_.clear();
  }
  Queue([this, state] {
    LogoutBoth();
    std::lock_guard<std::mutex> guard(state->lock);
    state->done = true;
    state->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->lock);
  // The predicate also covers a job that finished before the wait began, whose notification would
  // otherwise be missed.
  state->changed.wait_for(lock, kLogoutWait, [&] { return state->done; });
}

// An agent is idle when it is neither connected nor pending. If both are out, they are reconnected
// together, and only once neither is pending; if one is connected, only the idle one is renewed,
// so the working connection stays up.
void TAgents::PollAgents(bool dbQueryEnabled) {
  // Leaves the poll out while a job is queued or running, so that attempts do not pile up behind a
  // slow hub.
  if (busy_) return;
  TAgentFlags flags = Flags();
  auto idle = [](bool connected, bool pending) { return !connected && !pending; };
  bool callControllerIdle = idle(flags.CallControllerConnected, flags.CallControllerPending);
  bool databaseIdle = idle(flags.DatabaseServerConnected, flags.DatabaseServerPending);
  auto reconnect = [this] {
    TraceOut("[+] Poll_Task: Trying to RECONNECT to Local SIP Server");
    LogoutBoth();
    RunLoginAgents();
    TraceOut("[-] Poll_Task:");
  };
  if (!dbQueryEnabled) {
    if (callControllerIdle) Queue(reconnect);
    return;
  }
  if (!flags.CallControllerConnected && !flags.DatabaseServerConnected) {
    if (callControllerIdle && databaseIdle) Queue(reconnect);
    return;
  }
  if (!databaseIdle && !callControllerIdle) return;
  // The two idle values are copied at poll time and not read again. With the call-control agent
  // connected and the database agent idle, only the first block runs.
  Queue([this, databaseIdle, callControllerIdle] {
    if (databaseIdle) {
      TraceOut("[+] Poll_Task: Trying to register DB Server");
      LogoutDatabaseServer();
      LoginDatabaseServer();
      TraceOut("[-] Poll_Task:");
    }
    if (callControllerIdle) {
      TraceOut("[+] Poll_Task: Trying to register CallController");
      LogoutCallController();
      LoginCallController();
      TraceOut("[-] Poll_Task:");
    }
  });
}

// The name picks the connection the status goes out on; a name matching neither agent sends
// nothing. It takes mutex_ itself, so no caller may hold it.
void TAgents::PublishStatus(const std::string& agentName, const std::string& status) {
  TraceOut("+ PublishStatus");
  Owned<ISIPoraPayload> payload = MakePayload(TPayloadText::Bare().Add("ServerStatus", status).Text());
  if (payload) {
    std::lock_guard<std::mutex> guard(mutex_);
    int cseq = 0;
    if (SameText(agentName, kCallControllerName)) {
      if (ISIPora* sender = Sender(callController_.client)) {
        sender->SendSIPoraNotify(nullptr, trackerStatusEvent_, payload.get(), &cseq, nullptr);
        TraceOut("     PublishStatus: zvCalllController READY");
      }
    } else if (SameText(agentName, kDatabaseServerName)) {
      if (ISIPora* sender = Sender(databaseServer_.client)) {
        sender->SendSIPoraNotify(nullptr, trackerStatusEvent_, payload.get(), &cseq, nullptr);
        TraceOut("     PublishStatus: zvDatabaseServer READY");
      }
    }
  }
  TraceOut("- PublishStatus");
}

// The hub handles the frames of one connection in order and answers a NOTIFY without an event name at once
// (489) without passing it on. Its answer on the database agent's connection therefore shows that the status
// sent before it has reached every subscriber's queue, so the call-control agent's status comes after it.
bool TAgents::SendOrderMark(int& cseq) {
  Owned<ISIPoraEvent> unnamed(CreateSIPoraEvent(""));
  if (!unnamed) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  ISIPora* sender = Sender(databaseServer_.client);
  // The answer can only come over a connected database agent; on false the caller publishes at
  // once instead of waiting for it.
  if (sender == nullptr || !flags_.DatabaseServerConnected) return false;
  return sender->SendSIPoraNotify(nullptr, unnamed.get(), nullptr, &cseq, nullptr) == SIPORA_OK;
}

void TAgents::PublishReadyInOrder(ISIPoraClient* receiver) {
  PublishStatus(kDatabaseServerName, kStatusReady);
  bool onDatabaseThread;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    onDatabaseThread = receiver != nullptr && receiver == databaseServer_.client;
  }
  // SendOrderMark takes mutex_ while this lock is held, so the order is orderLock_ before mutex_.
  // Taking them the other way round elsewhere could deadlock.
  std::unique_lock<std::mutex> order(orderLock_);
  int mark = 0;
  // Sent under the order lock, so that its answer finds the mark recorded.
  if (!SendOrderMark(mark)) {
    order.unlock();
    PublishStatus(kCallControllerName, kStatusReady);
    return;
  }
  if (onDatabaseThread) {
    // The answer comes on this very thread once it returns: the call-control agent's status goes from there.
    deferredMarks_.push_back(mark);
    return;
  }
  awaitedMark_ = mark;
  markAnswered_ = false;
  // After a timeout the status goes out all the same: the order is then no longer assured, but
  // subscribers still get it.
  orderAnswered_.wait_for(order, kOrderMarkWait, [this] { return markAnswered_; });
  // Stands for no mark awaited, so a late answer to this one no longer sets markAnswered_.
  awaitedMark_ = -1;
  order.unlock();
  PublishStatus(kCallControllerName, kStatusReady);
}

void TAgents::Answered(ISIPoraClient* client, int cseq) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Marks travel on the database agent's connection only, so an equal number arriving at the
    // other client is no answer to them.
    if (client == nullptr || client != databaseServer_.client) return;
  }
  bool deferred = false;
  {
    std::lock_guard<std::mutex> order(orderLock_);
    if (cseq == awaitedMark_) {
      markAnswered_ = true;
      orderAnswered_.notify_all();
    }
    auto found = std::find(deferredMarks_.begin(), deferredMarks_.end(), cseq);
    if (found != deferredMarks_.end()) {
      deferredMarks_.erase(found);
      deferred = true;
    }
  }
  if (deferred) PublishStatus(kCallControllerName, kStatusReady);
}

// The database agent left before its marks were answered: the call-control agent's statuses go now.
void TAgents::FlushDeferredStatus() {
  size_t pending;
  {
    std::lock_guard<std::mutex> order(orderLock_);
    // Counted and cleared under one lock, so a mark is served either here or by Answered, not by
    // both. Two marks left over give two statuses.
    pending = deferredMarks_.size();
    deferredMarks_.clear();
  }
  for (size_t i = 0; i < pending; ++i) PublishStatus(kCallControllerName, kStatusReady);
}

// Sends under the name publicationEvent_ carries at this moment, and holds mutex_ to the end so
// that Subscription cannot rename it in between. True says that payload, client and event were
// there, not that the hub took the message.
bool TAgents::Publish(const std::string& text) {
  Owned<ISIPoraPayload> payload = MakePayload(text);
  if (!payload) return false;
  std::string eventName;
  ISIPora* sender;
  std::lock_guard<std::mutex> guard(mutex_);
  sender = Sender(callController_.client);
  if (sender == nullptr || publicationEvent_ == nullptr) return false;
  eventName = publicationEvent_->GetName();
  Owned<ISIPoraEvent> event(CreateSIPoraEvent(eventName.c_str()));
  if (!event) return false;
  int cseq = 0;
  sender->SendSIPoraNotify(nullptr, event.get(), payload.get(), &cseq, nullptr);
  return true;
}

// False is kept for a missing payload, target or client. A send that fails is only traced and
// still returns true.
bool TAgents::Reply(TAgentKind via, const std::string& requester, const std::string& text) {
  Owned<ISIPoraPayload> payload = MakePayload(text);
  Owned<ISIPoraUserAgent> target(CreateSIPoraUserAgent());
  if (!payload || !target) return false;
  target->SetName(requester.c_str());
  std::lock_guard<std::mutex> guard(mutex_);
  ISIPora* sender = Sender(Of(via).client);
  if (sender == nullptr) return false;
  int cseq = 0;
  EnumSIPoraStatus sent = sender->SendSIPoraMessage(target.get(), payload.get(), &cseq, nullptr);
  // A reply the library cannot frame or queue is lost to the requester: the trace says so.
  if (sent != SIPORA_OK) TraceOut("Reply to %s (%zu bytes) not sent: status %d", requester.c_str(), text.size(), sent);
  return true;
}

// Only the call that creates the client goes on to connect; later ones return at once, even if
// that log-in failed, and retrying is then left to PollAgents. The caller waits for ConnectTo.
void TAgents::PrepareDatabaseAgent() {
  ISIPoraClient* client = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (databaseServer_.client != nullptr) return;
    if (CreateAgent(TAgentKind::DatabaseServer)) client = databaseServer_.client;
  }
  if (client == nullptr) return;
  EnumSIPoraStatus result =
      client->ConnectTo(kHubHostName, HubPort(), kDatabaseServerName, AgentPassword(TAgentKind::DatabaseServer).c_str());
  // FailureTrace has a text for each result named here, so the trace below gets no null; a result
  // added here needs a case there.
  if (result == SIPORA_AUTHENTICATION_FAILED || result == SIPORA_CONFLICT || result == SIPORA_PROTOCOL_ERROR ||
      result == SIPORA_NETWORK_ERROR) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      flags_.DatabaseServerPending = false;
    }
    TraceOut("%s", FailureTrace(result, TAgentKind::DatabaseServer));
  }
}

TAgentFlags TAgents::Flags() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return flags_;
}

std::string TAgents::PublicationEventName() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return publicationEvent_ != nullptr && publicationEvent_->GetName() != nullptr ? publicationEvent_->GetName() : "";
}

void TAgents::AgentConnected(ISIPoraClient* client) {
  if (client == nullptr) return;
  std::string name = client->GetName() != nullptr ? client->GetName() : "";
  bool callController = SameText(name, kCallControllerName);
  if (!callController && !SameText(name, kDatabaseServerName)) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    (callController ? flags_.CallControllerConnected : flags_.DatabaseServerConnected) = true;
    (callController ? flags_.CallControllerPending : flags_.DatabaseServerPending) = false;
  }
  // Published after the lock is released, because PublishStatus takes mutex_ again and std::mutex
  // is not recursive.
  PublishStatus(callController ? kCallControllerName : kDatabaseServerName, kStatusReady);
  TraceOut("MyNetworkListener: *** %s is CONNECTED to Local SIP Server", name.c_str());
}

// Clearing both flags makes the agent idle, which is what lets the next poll queue a new attempt.
void TAgents::AgentDisconnected(ISIPoraClient* client) {
  if (client == nullptr) return;
  std::string name = client->GetName() != nullptr ? client->GetName() : "";
  bool callController = SameText(name, kCallControllerName);
  if (!callController && !SameText(name, kDatabaseServerName)) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    (callController ? flags_.CallControllerConnected : flags_.DatabaseServerConnected) = false;
    (callController ? flags_.CallControllerPending : flags_.DatabaseServerPending) = false;
  }
  TraceOut("MyNetworkListener: *** %s is DISCONNECTED from Local SIP Server", name.c_str());
  if (!callController) FlushDeferredStatus();
}

bool TAgents::Subscription(ISIPoraClient* receiver, const char* event) {
  std::string name = event != nullptr ? event : "";
  if (SameText(name, kTrackerStatusEvent)) {
    PublishReadyInOrder(receiver);
  } else if (NamesPublicationEvent(name)) {
    std::lock_guard<std::mutex> guard(mutex_);
    // From now on Publish uses the spelling of the latest subscription accepted here.
    if (publicationEvent_ != nullptr) publicationEvent_->SetName(name.c_str());
  }
  return true;
}

void TAgents::Received(const char* sender, const char* text, int cseq) {
  // Without a reception the request is dropped. The member is read without a lock, so it has to be
  // set before callbacks can arrive.
  if (reception_) reception_(sender, text, cseq);
}
