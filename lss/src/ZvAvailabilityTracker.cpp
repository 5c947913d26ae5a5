/*
 * Tells IPC subscribers whether named parties can be reached, from two sources: log-ins at the
 * local hub and the NOTIFYs of a system tracker reached over SIP. Callbacks from both sides change
 * the party records under trackerLock_ and post a message with the party's name; HandleMessage, on
 * the tracker's own task, then sends what the record says at that moment. A local log-in outranks
 * the remote report. A record lives while its party is logged in or watched. clientMutex_ guards
 * the IPC client and is taken after trackerLock_ where both are held.
 */
#include "lss/src/ZvAvailabilityTracker.h"

#include <strings.h>

#include <cstdio>

#include "common/StringTokenizer.h"
#include "common/ZvLoggerUtil.h"
#include "lss/src/Configuration.h"
#include "lss/src/KeyValuePairPayload.h"
#include "lss/src/StatusRecorder.h"
#include "lss/src/TaskEnd.h"
#include "lss/src/Texts.h"
#include "lss/src/SipLibrary.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Includes the terminating zero, so a text may have at most 4095 characters.
constexpr int kPayloadCapacity = 4096;


// The report for a party of which only the availability is known. For "bob" and true it has the
// lines ViewClass=TrackerNotify, TrackedName=bob, Availability=connected and StatusData=no, each
// ended by CR LF.
std::string StateText(std::string_view name, bool available) {
  return "ViewClass=TrackerNotify\r\nTrackedName=" + std::string(name) + "\r\nAvailability=" +
         (available ? "connected" : "disconnected") + "\r\nStatusData=no\r\n";
}

// What a task message carries: the addressee (null for every subscriber) and the party.
struct TrackerNotifyData {
  // The message is handled later on another thread, so it takes its own copy of the addressee and
  // does not rely on the caller's.
  TrackerNotifyData(const std::string& trackedName, ISIPoraUserAgent* to)
      : agent(to ? CreateCopySIPoraUserAgent(to) : nullptr), name(trackedName) {}
  ~TrackerNotifyData() {
    if (agent) agent->Release();
  }
  ISIPoraUserAgent* agent;
  std::string name;
};

class TrackerNotifyMessage : public platform::TaskMessage {
 public:
  TrackerNotifyMessage(uint8_t type, std::unique_ptr<TrackerNotifyData> notifyData)
      : TaskMessage(type, 0), data(std::move(notifyData)) {}
  std::unique_ptr<TrackerNotifyData> data;
};

}  // namespace

// Gives back the reference that OnSipSubscriptionAccepted took, if the subscription has not ended
// before.
ZvAvailabilityTracker::ZvTrackedClient::~ZvTrackedClient() {
  if (sipSubscription) sipSubscription->Release();
}

// The source is chosen by the connection and not by which status exists. Example: a party logged
// in here that has published nothing yields null even if a remote status is stored, and
// HandleMessage then sends the plain "connected" text.
const std::string* ZvAvailabilityTracker::ZvTrackedClient::StatusData() const {
  if (localConnected) return localStatus.get();
  if (remoteConnected) return remoteStatus.get();
  return nullptr;
}

ZvAvailabilityTracker::ZvAvailabilityTracker(int port, std::string password, ISipLibrary& sip)
    : sip_(sip),
      port_(port),
      password_(std::move(password)),
      client_(CreateSIPoraClient(kName)),
      trackedStatusEvent_(CreateSIPoraEvent(kTrackedStatusEvent)) {
  // Set before ConnectToServer can open the connection, so no event arrives without a listener.
  if (client_) client_->SetDataEventListener(this);
}

// Shutdown may have run already; it then finds null pointers and empty maps.
ZvAvailabilityTracker::~ZvAvailabilityTracker() { Shutdown(); }

void ZvAvailabilityTracker::ConnectToServer() {
  ZV_TRACE5("[ZvAvailabilityTracker::ConnectToServer()] Client '%s' connecting to %s:%d as '%s'.", kName, kLoopback,
            port_, kName);
  {
    std::lock_guard<std::mutex> guard(clientMutex_);
    if (!client_) return;
    client_->ConnectTo(kLoopback, port_, kName, password_.c_str());
  }
  // A further call only connects the client again, as the task is running by then.
  if (!Task::IsStarted()) Start();
}

// The order matters. The SIP agent goes first, because its callbacks post to the task; then the
// task, because it sends through the client; then the client, whose callbacks use the records; and
// the records last.
void ZvAvailabilityTracker::Shutdown() {
  StopUserAgent();
  // Its NOTIFYs under way use the client and the parties given back below.
  if (Task::IsStarted()) WaitForTaskEnd(*this, "TrackerTask");
  ISIPoraClient* client = nullptr;
  {
    std::lock_guard<std::mutex> guard(clientMutex_);
    client = client_;
    // Cleared under the lock, so that a caller who takes the lock later finds no client instead of
    // one that is being released.
    client_ = nullptr;
    if (trackedStatusEvent_) trackedStatusEvent_->Release();
    trackedStatusEvent_ = nullptr;
  }
  // Released outside the lock: its read thread may be inside a callback that waits for it.
  if (client) {
    client->CloseConnection();
    client->Release();
  }
  CriticalSectionLock guard(trackerLock_);
  // The records must be destroyed before partyMemory_ is released, since they and their names live
  // in that memory.
  trackedClients_.clear();
  notLoggedIn_ = 0;
  watching_.clear();
  partyMemory_.release();
}

size_t ZvAvailabilityTracker::TrackedCount() {
  CriticalSectionLock guard(trackerLock_);
  return trackedClients_.size();
}

// For callers that hold trackerLock_: the pointer is good only until the record is dropped.
ZvAvailabilityTracker::ZvTrackedClient* ZvAvailabilityTracker::FindClient(const std::string& name) {
  auto it = trackedClients_.find(name);
  return it == trackedClients_.end() ? nullptr : it->second.get();
}

// Adds a record for a name that has none. Only parties that are not logged in count towards the
// limit, so with loggedIn true the result is never null, and OnClientAuthorized uses it unchecked.
// Subscribers can ask for any name, and the limit keeps such names from filling the memory.
ZvAvailabilityTracker::ZvTrackedClient* ZvAvailabilityTracker::CreateClient(const std::string& name, bool loggedIn) {
  if (!loggedIn && notLoggedIn_ >= kMaxTrackedClients) {
    ZV_WARN("[ZvAvailabilityTracker::CreateClient()] \"%s\" not tracked: already %d parties that are not logged in.",
            name.c_str(), static_cast<int>(notLoggedIn_));
    return nullptr;
  }
  ZV_TRACE5("[ZvAvailabilityTracker::CreateClient()] \"%s\".", name.c_str());
  std::pmr::polymorphic_allocator<ZvTrackedClient> memory(&partyMemory_);
  // Party and deleter use the same memory resource, so the record is returned to where it came
  // from.
  std::unique_ptr<ZvTrackedClient, PartyDeleter> party(memory.new_object<ZvTrackedClient>(name, &partyMemory_),
                                                       PartyDeleter{&partyMemory_});
  ZvTrackedClient* made = party.get();
  // The callers have looked the name up before. With a name already present nothing would be
  // inserted, the new party would be destroyed and the returned pointer would dangle.
  trackedClients_.emplace(std::pmr::string(name, &partyMemory_), std::move(party));
  ++notLoggedIn_;  // until the caller marks it logged in
  return made;
}

// Removes a party that is neither logged in here nor watched; being connected remotely does not
// keep it. Needs trackerLock_.
void ZvAvailabilityTracker::DropIfUnused(const std::string& name) {
  auto it = trackedClients_.find(name);
  if (it == trackedClients_.end()) return;
  ZvTrackedClient& party = *it->second;
  if (party.localConnected || !party.watchers.empty()) return;
  ZV_TRACE5("[ZvAvailabilityTracker::DropIfUnused()] \"%s\".", name.c_str());
  // Sent before the erase, which gives up the reference. A request not yet accepted has no
  // subscription here; OnSipSubscriptionAccepted ends it when it finds no party.
  if (party.sipSubscription && sipUserAgent_) sipUserAgent_->SendSipUnsubscribe(party.sipSubscription, 0, 0, 0);
  trackedClients_.erase(it);
  // A party that gets this far is not logged in, so it was part of this count.
  --notLoggedIn_;
}

// watchers and watching_ hold the same relation from both ends and have to change together. A pair
// that was never noted is simply not found.
void ZvAvailabilityTracker::Unwatch(const std::string& watcher, const std::string& name) {
  if (ZvTrackedClient* party = FindClient(name)) party->watchers.erase(watcher);
  auto it = watching_.find(watcher);
  if (it != watching_.end()) {
    it->second.erase(name);
    if (it->second.empty()) watching_.erase(it);
  }
  DropIfUnused(name);
}

// Takes the party's name from an event name of exactly two parts. "Availability.bob" gives "bob",
// with the first part in any case; "Availability" and "Availability.bob.smith" are refused, so a
// name with a dot in it cannot be watched.
bool ZvAvailabilityTracker::ParseAvailabilityEvent(const char* eventName, std::string& name) {
  if (!eventName) return false;
  StringTokenizer tokens(eventName, ".");
  if (tokens.tokenCount() != 2) return false;
  const char* first = tokens.nextToken();
  const char* second = tokens.nextToken();
  if (!first || !second || strcasecmp(first, "Availability") != 0) return false;
  name = second;
  return true;
}

void ZvAvailabilityTracker::OnClientAuthorized(ISIPoraUserAgent* agent) {
  if (!agent) return;
  // Its record first, so that what comes of the log-in (its status, a watcher told of it) finds the party.
  {
    std::string name = Text(agent->GetName());
    CriticalSectionLock guard(trackerLock_);
    ZvTrackedClient* party = FindClient(name);
    if (!party) party = CreateClient(name, true);
    // Only a real change is counted and posted; being authorized again while logged in does
    // neither.
    bool was = party->localConnected;
    party->localConnected = true;
    if (!was) {
      // Balances CreateClient, which counts a new party as not logged in. Example: with 3 such
      // parties a new log-in makes it 4 and here 3 again.
      --notLoggedIn_;
      // The party was already reported as connected from the remote side. The reset tells the
      // watchers "disconnected" first and then the local state, so they see that the source has
      // changed.
      if (party->remoteConnected) {
        PostResetNotify(name, nullptr);
      } else {
        PostNotify(name, nullptr);
      }
    }
  }
  // Outside the lock: the client answers on its own, through the hub.
  std::lock_guard<std::mutex> guard(clientMutex_);
  // Asks the client for its own status, which then arrives in OnNotification. The cast gives null
  // for a null client, so a tracker that was shut down skips this.
  if (auto* ipc = dynamic_cast<ISIPora*>(client_); ipc && trackedStatusEvent_) {
    int cseq = 0;
    ipc->SendSIPoraSubscribe(agent, trackedStatusEvent_, &cseq, nullptr, nullptr, nullptr);
  }
}

void ZvAvailabilityTracker::OnClientDisconnected(ISIPoraUserAgent* agent) {
  if (!agent) return;
  std::string name = Text(agent->GetName());
  CriticalSectionLock guard(trackerLock_);
  // What it watched goes with it.
  if (auto it = watching_.find(name); it != watching_.end()) {
    // The set is moved out and its entry erased first, because Unwatch changes watching_ and would
    // otherwise remove elements from the set this loop walks over.
    std::set<std::string> watched = std::move(it->second);
    watching_.erase(it);
    for (const std::string& other : watched) Unwatch(name, other);
  }
  ZvTrackedClient* party = FindClient(name);
  if (!party) {
    ZV_DEBUG("Client '%s' not found. Probably never authorized into the network.", name.c_str());
    return;
  }
  bool was = party->localConnected;
  party->localConnected = false;
  // Dropped so that the next log-in does not start with the status of the last one.
  party->localStatus.reset();
  // Its record goes once its watchers have been told, if none is left then (HandleMessage).
  if (was) {
    ++notLoggedIn_;
    // If the remote side still has the party, the watchers get "disconnected" and then the remote
    // state.
    if (party->remoteConnected) {
      PostResetNotify(name, nullptr);
    } else {
      PostNotify(name, nullptr);
    }
  }
}

// Stores what a local client publishes about itself, with the tracker's own header lines in front,
// as the complete text that HandleMessage will send.
void ZvAvailabilityTracker::OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload,
                                           int) {
  CriticalSectionLock guard(trackerLock_);
  if (!event || std::string(Text(event->GetName())) != kTrackedStatusEvent || !from) return;
  ZvTrackedClient* party = FindClient(Text(from->GetName()));
  if (!party) return;
  std::string published = payload && payload->GetData() ? payload->GetData() : "";
  std::string text = "ViewClass=TrackerNotify\r\nTrackedName=" + std::string(party->name) + "\r\nAvailability=" +
                     (party->Available() ? "connected" : "disconnected") + "\r\nStatusData=yes\r\n" + published;
  // Cut to 4095 characters, which leaves room for the terminating zero in the payload.
  if (text.size() > kPayloadCapacity - 1) text.resize(kPayloadCapacity - 1);
  party->localStatus = std::make_unique<std::string>(std::move(text));
  // A status that comes before the log-in is noted is only stored; the message posted at the
  // log-in sends it.
  if (party->localConnected) PostNotify(std::string(party->name), nullptr);
}

// False refuses the subscription: the event name does not fit, or the limit of parties that are
// not logged in has been reached.
bool ZvAvailabilityTracker::OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char*, const char*,
                                           int) {
  CriticalSectionLock guard(trackerLock_);
  std::string name;
  if (!event || !ParseAvailabilityEvent(event->GetName(), name)) return false;
  ZvTrackedClient* party = FindClient(name);
  if (!party) party = CreateClient(name, false);
  if (!party) return false;
  if (from) {
    std::string watcher = Text(from->GetName());
    party->watchers.insert(watcher);
    watching_[watcher].insert(name);
  }
  if (!party->subscriptionEnabled) {
    ZV_DEBUG("[ZvAvailabilityTracker::OnSubscription] Subscription with system tracker re-enabled for client '%s'.",
             name.c_str());
    // A refusal by the system tracker switched this off. A new subscriber is the occasion to ask
    // once more, and DoSubscribe below skips the party unless it is on.
    party->subscriptionEnabled = true;
  }
  DoSubscribe();
  // Goes to the new subscriber alone and gives it the present state; the other watchers know it
  // already.
  PostNotify(name, from);
  return true;
}

// A well-formed event is answered true even if the sender never watched the party, since Unwatch
// then has nothing to remove.
bool ZvAvailabilityTracker::OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char*, const char*,
                                             int) {
  std::string name;
  if (!event || !ParseAvailabilityEvent(event->GetName(), name)) return false;
  CriticalSectionLock guard(trackerLock_);
  if (from) Unwatch(Text(from->GetName()), name);
  return true;
}

void ZvAvailabilityTracker::PostNotify(const std::string& name, ISIPoraUserAgent* to) {
  ZV_TRACE5("[ZvAvailabilityTracker::PostNotify()] : trackedName = '%s'", name.c_str());
  Post(EVENT_TRACKER_NOTIFY, name, to);
}

void ZvAvailabilityTracker::PostResetNotify(const std::string& name, ISIPoraUserAgent* to) {
  ZV_TRACE5("[ZvAvailabilityTracker::PostResetNotify()] : trackedName = '%s'", name.c_str());
  Post(EVENT_TRACKER_RESET_NOTIFY, name, to);
}

// Carries the name and not the state, so a message that waited in the queue still reports what is
// true when it is handled.
void ZvAvailabilityTracker::Post(uint8_t type, const std::string& name, ISIPoraUserAgent* to) {
  PostMessage(std::make_unique<TrackerNotifyMessage>(type, std::make_unique<TrackerNotifyData>(name, to)));
}

// A null addressee means every subscriber. HandleMessage calls this with trackerLock_ held, which
// keeps the party in place.
void ZvAvailabilityTracker::SendNotify(ISIPoraUserAgent* to, const ZvTrackedClient& party, const std::string& text) {
  ISIPoraEvent* event = CreateSIPoraEvent(party.EventName().c_str());
  ISIPoraPayload* payload = event ? CreateSIPoraPayload(kPayloadCapacity) : nullptr;
  if (!payload) {
    if (event) event->Release();
    return;
  }
  payload->Clear();
  // Status texts from the system tracker are stored at full length and are cut here: from 5000
  // characters 4095 are left, and 4096 are passed with the zero.
  std::string cut = text.substr(0, kPayloadCapacity - 1);
  payload->SetData(cut.c_str(), static_cast<int>(cut.size()) + 1);
  {
    std::lock_guard<std::mutex> guard(clientMutex_);
    if (auto* ipc = dynamic_cast<ISIPora*>(client_)) {
      int cseq = 0;
      ipc->SendSIPoraNotify(to, event, payload, &cseq, nullptr);
    }
  }
  payload->Release();
  event->Release();
}

bool ZvAvailabilityTracker::HandleMessage(platform::TaskMessage& message) {
  if (message.Type() != EVENT_TRACKER_NOTIFY && message.Type() != EVENT_TRACKER_RESET_NOTIFY) return true;
  {
    CriticalSectionLock guard(trackerLock_);
    // The name is set from the first message because it has to be done on the task's own thread;
    // the flag keeps it to once.
    if (threadNamePending_) {
      threadNamePending_ = false;
      ZvLoggerUtil::SetThreadLogName("TrackerTask");
    }
  }
  ZV_ENTER_EXIT(5, "[ZvAvailabilityTracker][handleMessage]");
  TrackerNotifyData* data = static_cast<TrackerNotifyMessage&>(message).data.get();
  CriticalSectionLock guard(trackerLock_);
  // Looked up by name, as the record may have been dropped since the message was posted. An
  // ordinary message then does nothing.
  ZvTrackedClient* party = data ? FindClient(data->name) : nullptr;
  // A reset sends "disconnected" and then goes on into the ordinary notification below. Example:
  // bob is connected remotely and logs in here; his watchers get "disconnected" and then
  // "connected".
  if (message.Type() == EVENT_TRACKER_RESET_NOTIFY) {
    ZV_TRACE5("EVENT_TRACKER_RESET_NOTIFY message");
    if (!data) {
      ZV_ERROR("[ZvAvailabilityTracker][handle EVENT_TRACKER_RESET_NOTIFY message] notifyData NULL");
    } else if (!party) {
      ZV_ERROR("[ZvAvailabilityTracker][handle EVENT_TRACKER_RESET_NOTIFY message] Client '%s' not found.",
               data->name.c_str());
    } else {
      SendNotify(data->agent, *party, StateText(party->name, false));
    }
  }
  if (party) {
    const std::string* status = party->StatusData();
    // Without a stored status the text is made from the availability alone.
    std::string text = status ? *status : StateText(party->name, party->Available());
    if (!text.empty()) {
      SendNotify(data->agent, *party, text);
      ZV_TRACE5("ZvAvailabilityTracker *** SendSIPoraNotify : %s", text.c_str());
    }
    // This may destroy the party, so it must not be used afterwards. The name is taken from the
    // message because the record's own name would go with it.
    DropIfUnused(data->name);
  }
  return true;
}

// The SIP side ---------------------------------------------------------------------------------------------

namespace {

std::string Setting(const char* name) {
  std::string value;
  GetConfigString(name, value);
  return value;
}

// Null-proof for logging and parsing: a missing subscription, event or name gives the empty text.
const char* EventName(IZvSipSubscription* subscription) {
  IZvSipEvent* event = subscription ? subscription->GetEvent() : nullptr;
  return event ? Text(event->GetName()) : "";
}

const char* RemoteContact(IZvSipSubscription* subscription) {
  return subscription ? Text(subscription->GetRemoteContact()) : "";
}

}  // namespace

void ZvAvailabilityTracker::StartUserAgent() {
  ZV_ENTER_EXIT(4, "[ZvAvailabilityTracker::StartUserAgent()]");
  {
    CriticalSectionLock guard(trackerLock_);
    // Only saves work. The agent is created without the lock, so the test is made again below
    // before it is stored.
    if (sipUserAgent_) return;
  }
  std::string realm = Setting("System Registrar Authentication Realm");
  std::string account = Setting("LSS Tracker URI");
  int port = FindFreeUdpPort(sip_);
  ZV_DEBUG("Starting local tracker SIP agent on port %d, with pipes on port %d.", port, port);
  IZvSipUserAgent* agent = sip_.CreateSipUserAgent();
  if (!agent) return;
  agent->SetUserAgentString("AvaiTracker");
  // Registered before the agent is started, so the first NOTIFY already finds its handler.
  agent->SetNotifyCallback(OnSipNotify, nullptr);
  // The account as configured, without password: the agent never registers.
  StartOnFreeUdpPort(sip_, *agent, port, [&](int candidate) {
    // The port is part of the identity, so it has to be set anew for each candidate.
    agent->SetIdentity(account.c_str(), "", realm.c_str(), 0, candidate, 1, 0, nullptr, candidate, 0);
    return true;
  });
  CriticalSectionLock guard(trackerLock_);
  if (sipUserAgent_) {
    agent->Release();  // another start came first
    return;
  }
  sipUserAgent_ = agent;
}

void ZvAvailabilityTracker::StopUserAgent() {
  ZV_ENTER_EXIT(4, "[ZvAvailabilityTracker::StopUserAgent()]");
  IZvSipUserAgent* agent = nullptr;
  {
    CriticalSectionLock guard(trackerLock_);
    // Taken out under the lock, so only one caller shuts the agent down, and DoSubscribe finds
    // none from here on.
    agent = sipUserAgent_;
    sipUserAgent_ = nullptr;
  }
  if (!agent) return;
  // Outside the lock: the shut-down waits for the library's thread, whose callbacks take it.
  agent->Shutdown(1, 30);
  agent->Release();
}

// Sends a SUBSCRIBE for the watched parties that have none yet and records the state of all that
// qualify. In subscriptionState 0 means not asked, 1 sent and 2 confirmed by
// OnSipSubscribeSuccess.
void ZvAvailabilityTracker::DoSubscribe() {
  CriticalSectionLock guard(trackerLock_);
  if (!sipUserAgent_) return;
  std::string summary;
  char piece[kPayloadCapacity];
  for (auto& [name, party] : trackedClients_) {
    if (party->watchers.empty() || !party->subscriptionEnabled) continue;
    if (party->subscriptionState == 0) {
      ZV_DEBUG("[ZvAvailabilityTracker::DoSubscribe()] Client: \"%s\".", name.c_str());
      std::string uri = Setting("System Tracker URI");
      // The library may call back from inside on this thread: the lock is recursive.
      // The library keeps a copy of the event.
      IZvSipEvent* event = sip_.CreateSipEvent(party->EventName().c_str());
      // The tracker itself goes along as user data; TrackerOf gets it back from there in the
      // callbacks.
      int result = event ? sipUserAgent_->SendSipSubscribe(uri.c_str(), event, OnSipSubscriptionAuthenticating,
                                                           OnSipSubscriptionAccepted, OnSipSubscriptionTerminated, 0,
                                                           this, 0, OnSipSubscribeError, OnSipSubscribeSuccess)
                         : ZVSIP_STATUS_BAD_ARGUMENT;
      if (event) event->Release();
      if (result == 0) {
        party->subscriptionState = 1;
      } else {
        // The state stays 0, so the next call tries this party again.
        ZV_ERROR("[ZvAvailabilityTracker::DoSubscribe()] Failed to SendSipSubscribe() for client \"%s\" with error "
                 "\"%s\".",
                 name.c_str(), sip_.GetEnumStatusText(result));
      }
    }
    // A very long name is cut to the buffer. Two parties give, for example,
    // "ann:SUBSCRIBED;bob:NOT SUBSCRIBED;".
    snprintf(piece, sizeof piece, "%s:%s;", name.c_str(),
             party->subscriptionState == 2 ? "SUBSCRIBED" : "NOT SUBSCRIBED");
    summary += piece;
  }
  StatusRecorder::Instance().SetSystemTracker(summary);
}

ZvAvailabilityTracker* ZvAvailabilityTracker::TrackerOf(IZvSipSubscription* subscription) {
  return subscription ? static_cast<ZvAvailabilityTracker*>(subscription->GetUserData()) : nullptr;
}

// The party is found through the event name, so a party that has been dropped gives null and no
// stale pointer. Needs trackerLock_.
ZvAvailabilityTracker::ZvTrackedClient* ZvAvailabilityTracker::PartyOf(IZvSipSubscription* subscription) {
  std::string name;
  if (!ParseAvailabilityEvent(EventName(subscription), name)) return nullptr;
  return FindClient(name);
}

void ZvAvailabilityTracker::RemoteDisconnect(ZvTrackedClient& party) {
  bool was = party.remoteConnected;
  party.remoteConnected = false;
  party.remoteStatus.reset();
  // The watchers hear of it only if it changes what they see. A party that is also logged in here
  // stays connected for them, and one that was not connected remotely has nothing to lose.
  if (!party.localConnected && was) PostNotify(std::string(party.name), nullptr);
}

int ZvAvailabilityTracker::OnSipSubscriptionAuthenticating(IZvSipSubscription* subscription, const char*, void*,
                                                           IZvSipString** user, IZvSipString** password) {
  ZV_TRACE5("[ZvAvailabilityTracker::OnSipSubscriptionAuthenticating()] Event: \"%s\"  RemoteContact:\"%s\".",
            EventName(subscription), RemoteContact(subscription));
  ZvAvailabilityTracker* tracker = TrackerOf(subscription);
  // Without a tracker or a place for both strings nothing is handed over.
  if (!tracker || !user || !password) return 1;
  *user = tracker->sip_.MakeString(Setting("System Tracker User Name").c_str());
  *password = tracker->sip_.MakeString(Setting("System Tracker Password").c_str());
  return 0;
}

// The common frame of the subscription callbacks: it finds the tracker, takes its lock and makes
// the change if the party still exists. Otherwise the callback has no effect.
template <class Change>
void ZvAvailabilityTracker::WithParty(IZvSipSubscription* subscription, Change change) {
  ZvAvailabilityTracker* tracker = TrackerOf(subscription);
  if (!tracker) return;
  CriticalSectionLock guard(tracker->trackerLock_);
  if (ZvTrackedClient* party = tracker->PartyOf(subscription)) change(*tracker, *party);
}

void ZvAvailabilityTracker::OnSipSubscriptionAccepted(IZvSipSubscription* subscription, void*) {
  ZV_DEBUG("[ZvAvailabilityTracker::OnSipSubscriptionAccepted()] Event: \"%s\"  RemoteContact:\"%s\".",
           EventName(subscription), RemoteContact(subscription));
  ZvAvailabilityTracker* tracker = TrackerOf(subscription);
  if (!tracker) return;
  CriticalSectionLock guard(tracker->trackerLock_);
  ZvTrackedClient* party = tracker->PartyOf(subscription);
  if (!party) {
    // The party went while it was asked for.
    if (tracker->sipUserAgent_) tracker->sipUserAgent_->SendSipUnsubscribe(subscription, 0, 0, 0);
    return;
  }
  // A party keeps one reference at most, so an earlier one is given back before the new one is
  // stored.
  if (party->sipSubscription) party->sipSubscription->Release();
  party->sipSubscription = static_cast<IZvSipSubscription*>(subscription->AddRef());
}

void ZvAvailabilityTracker::OnSipSubscribeSuccess(IZvSipSubscription* subscription, void*) {
  // Acceptance alone does not set this state. The recorded summary shows SUBSCRIBED when
  // DoSubscribe next runs.
  WithParty(subscription, [](ZvAvailabilityTracker&, ZvTrackedClient& party) { party.subscriptionState = 2; });
}

void ZvAvailabilityTracker::OnSipSubscriptionTerminated(IZvSipSubscription* subscription, void*) {
  ZV_DEBUG("[ZvAvailabilityTracker::OnSipSubscriptionTerminated()] Event: \"%s\"  RemoteContact:\"%s\".",
           EventName(subscription), RemoteContact(subscription));
  WithParty(subscription, [](ZvAvailabilityTracker& tracker, ZvTrackedClient& party) {
    if (party.sipSubscription) party.sipSubscription->Release();
    party.sipSubscription = nullptr;
    // Back to 0 with subscriptionEnabled left as it is, so the next DoSubscribe asks again for a
    // party that is still watched.
    party.subscriptionState = 0;
    tracker.RemoteDisconnect(party);
  });
}

void ZvAvailabilityTracker::OnSipSubscribeError(int status, void* failed, void*) {
  auto* subscription = static_cast<IZvSipSubscription*>(failed);
  WithParty(subscription, [status, subscription](ZvAvailabilityTracker& tracker, ZvTrackedClient& party) {
    // After errors other than the three below the party stays enabled, and the next DoSubscribe
    // tries it again.
    party.subscriptionState = 0;
    if (status == ZVSIP_STATUS_CREDENTIALS_REFUSED || status == ZVSIP_STATUS_SUBSCRIPTION_ENDED ||
        status == ZVSIP_STATUS_SUBSCRIPTION_REFUSED) {
      // Not asked again until an IPC client subscribes to the party anew.
      ZV_DEBUG("[ZvAvailabilityTracker::OnSipSubscribeError] Subscription \"%s\" with system tracker disabled due "
               "to error: %s.",
               EventName(subscription), tracker.sip_.GetEnumStatusText(status));
      party.subscriptionEnabled = false;
    }
    tracker.RemoteDisconnect(party);
  });
}

// Takes a report of the system tracker into the party's record. A body that lacks one of the three
// values is dropped before anything changes.
void ZvAvailabilityTracker::OnSipNotify(IZvSipSubscription* subscription, IZvSipMessage* message, void*) {
  std::string body = message ? Text(message->GetBodyText()) : "";
  KeyValuePairPayload values(body.c_str());
  const char* trackedName = values.GetValue("TrackedName");
  const char* availability = values.GetValue("Availability");
  const char* statusData = values.GetValue("StatusData");
  if (!trackedName || !availability || !statusData) return;
  ZV_TRACE5("[ZvAvailabilityTracker::OnSipNotify()] trackedName = '%s', availability = %s, statusData = '%s',"
            "payload=\n%s",
            trackedName, availability, statusData, body.c_str());
  ZvAvailabilityTracker* tracker = TrackerOf(subscription);
  if (!tracker) return;
  // A subscription speaks for its own party only: a report naming another one is not believed.
  std::string subscribed;
  if (!ParseAvailabilityEvent(EventName(subscription), subscribed) || subscribed != trackedName) {
    ZV_DEBUG("[ZvAvailabilityTracker::OnSipNotify()] Report for '%s' on the subscription \"%s\" ignored.",
             trackedName, EventName(subscription));
    return;
  }
  CriticalSectionLock guard(tracker->trackerLock_);
  ZvTrackedClient* party = tracker->FindClient(trackedName);
  if (!party) return;
  bool hasStatus = std::string(statusData) == "yes";
  bool was = party->remoteConnected;
  // The whole body is kept, so HandleMessage can pass it on as it came. A "connected" report
  // without status leaves the earlier one in place.
  if (hasStatus) party->remoteStatus = std::make_unique<std::string>(body);
  if (std::string(availability) == "connected") {
    party->remoteConnected = true;
    // Posted only if there is news. A repeated "connected" without status changes nothing, and a
    // party logged in here is reported from its local state.
    if (!party->localConnected && (!was || hasStatus)) tracker->PostNotify(std::string(party->name), nullptr);
  } else if (std::string(availability) == "disconnected") {
    // This also discards a status that came with the same report, so the watchers get the plain
    // "disconnected" text.
    tracker->RemoteDisconnect(*party);
  } else {
    ZV_ERROR("[ZvAvailabilityTracker::OnSipNotify()] Unknown Availability value: %s", availability);
  }
}
