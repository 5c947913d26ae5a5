/*
 * Keeps the hub's in-memory records: clients, timers, subscriptions between local clients, and
 * requests that wait for an answer. Clients and timers are owned through unique_ptr and handed out
 * as plain pointers or references, so a record's address stays the same while it moves between
 * containers. The client bags, the timer set and the pending requests each lock themselves for one
 * call; the local subscriptions have no lock here and rely on the caller's.
 */
#include "lss/src/LssRecords.h"

#include <cctype>
#include <utility>

// The record holds its own copy of the agent, released in the destructor, so the caller keeps the
// agent it passed.
LssClient::LssClient(const std::string& client, const std::string& user, ISIPoraUserAgent* agent)
    : clientName(client), userName(user), userAgent(CreateCopySIPoraUserAgent(agent)) {}

LssClient::~LssClient() {
  if (userAgent) userAgent->Release();
}

LssTimerData::~LssTimerData() {
  timer.reset();  // stopped before what it names goes
  if (agent) agent->Release();
}

// The lock covers the lookup only. A caller that uses the record afterwards must itself keep it
// from being replaced or destroyed meanwhile.
LssClient* LssClientBags::Find(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = active_.find(name);
  return it == active_.end() ? nullptr : it->second.get();
}

// Names may repeat in this bag, as a client can connect and leave again before its old record is
// destroyed; the earliest one is returned.
LssClient* LssClientBags::FindDisconnected(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& client : disconnected_) {
    if (client->clientName == name) return client.get();
  }
  return nullptr;
}

// An active record of the same name is destroyed by the assignment, so pointers to it end here.
// The client must not be null.
void LssClientBags::Insert(std::unique_ptr<LssClient> client) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string name = client->clientName;
  active_[name] = std::move(client);
}

LssClient* LssClientBags::MoveToDisconnected(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = active_.find(name);
  if (it == active_.end()) return nullptr;
  // Taken before the move, which leaves the map's pointer null. The record itself stays where it
  // is, so the result is valid until DestroyDisconnected.
  LssClient* moved = it->second.get();
  disconnected_.push_back(std::move(it->second));
  active_.erase(it);
  return moved;
}

// Matches by address, since names may repeat. The argument is only compared, never dereferenced,
// so a record that is already gone just gives false.
bool LssClientBags::DestroyDisconnected(const LssClient* client) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = disconnected_.begin(); it != disconnected_.end(); ++it) {
    if (it->get() == client) {
      disconnected_.erase(it);
      return true;
    }
  }
  return false;
}

size_t LssClientBags::ActiveCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return active_.size();
}

size_t LssClientBags::DisconnectedCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return disconnected_.size();
}

LssTimerData& LssTimerSet::CreateTimer(platform::TaskMessageQueue& queue, std::unique_ptr<LssTimerData> data) {
  LssTimerData& made = *data;
  // The timer gets the record's address as its value, the same address that keys the set, so
  // Contains can check it without touching the record.
  made.timer = std::make_unique<platform::Timer>(queue, reinterpret_cast<intptr_t>(&made));
  std::lock_guard<std::mutex> guard(lock_);
  timers_[&made] = std::move(data);
  return made;
}

bool LssTimerSet::Contains(const LssTimerData* data) {
  std::lock_guard<std::mutex> guard(lock_);
  return timers_.count(data) != 0;
}

// Once this returns, data no longer exists if it was in the set; a record not in the set is left
// alone.
void LssTimerSet::DestroyTimer(LssTimerData& data) {
  std::unique_ptr<LssTimerData> owned;  // deleted after the lock is given back: its timer stops synchronously
  std::lock_guard<std::mutex> guard(lock_);
  auto it = timers_.find(&data);
  if (it == timers_.end()) return;
  owned = std::move(it->second);
  timers_.erase(it);
}

// The records are swapped out under the lock and deleted after it is released, so no timer is
// stopped while the lock is held.
void LssTimerSet::Clear() {
  std::map<const LssTimerData*, std::unique_ptr<LssTimerData>> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    all.swap(timers_);
  }
}

// Names hold no LF (the IPC server refuses them), so that the three texts joined by it are one key.
std::string LssLocalSubscriptions::Key(const std::string& publisher, const std::string& subscriber,
                                       const char* event) {
  std::string key = publisher + '\n' + subscriber + '\n';
  // Event names are compared without regard to case: "Presence" and "presence" give one key. A
  // null event counts as an empty one.
  for (const char* c = event; c && *c; ++c) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return key;
}

void LssLocalSubscriptions::Add(const std::string& publisher, const std::string& subscriber, const char* event) {
  std::string key = Key(publisher, subscriber, event);
  // A repeated subscription changes nothing, and the entry keeps the event spelling it was first
  // added with.
  if (!entries_.emplace(key, LssLocalSubscription{publisher, subscriber, event ? event : ""}).second) return;
  keysOf_[publisher].insert(key);
  keysOf_[subscriber].insert(key);
}

void LssLocalSubscriptions::Unlink(const std::string& party, const std::string& key) {
  auto it = keysOf_.find(party);
  if (it == keysOf_.end()) return;
  it->second.erase(key);
  // Empty sets are dropped, so that the index does not grow with parties that have no
  // subscriptions left.
  if (it->second.empty()) keysOf_.erase(it);
}

void LssLocalSubscriptions::Remove(const std::string& publisher, const std::string& subscriber, const char* event) {
  std::string key = Key(publisher, subscriber, event);
  if (!entries_.erase(key)) return;
  Unlink(publisher, key);
  Unlink(subscriber, key);
}

// Ends every subscription in which the party takes part, but returns only those made to it. If A
// leaves while B subscribes to A and A to C, both entries go and only B's is returned.
std::vector<LssLocalSubscription> LssLocalSubscriptions::Leave(const std::string& party) {
  std::vector<LssLocalSubscription> toParty;
  auto keys = keysOf_.find(party);
  if (keys == keysOf_.end()) return toParty;
  for (const std::string& key : keys->second) {
    auto entry = entries_.find(key);
    if (entry == entries_.end()) continue;
    LssLocalSubscription& subscription = entry->second;
    if (subscription.publisher == party) toParty.push_back(subscription);
    const std::string& other = subscription.publisher == party ? subscription.subscriber : subscription.publisher;
    // The party's own set is being walked, so it must not be changed here; it is erased whole
    // after the loop. The other name lives inside the entry and has to be used before the entry is
    // erased.
    if (other != party) Unlink(other, key);
    entries_.erase(entry);
  }
  keysOf_.erase(party);
  return toParty;
}

void LssPendingRequests::Sent(const std::string& requester, int cseq, const std::string& addressee) {
  std::lock_guard<std::mutex> guard(lock_);
  Requester& of = requesters_[requester];
  // A number used again replaces the request it named.
  if (auto old = of.byCSeq.find(cseq); old != of.byCSeq.end()) {
    of.byOrder.erase(old->second.order);
    of.byCSeq.erase(old);
  }
  // Checked after a reused number has been taken out, so a replacement never pushes out another
  // request. Order numbers only grow, which makes the first entry of byOrder the oldest.
  if (of.byCSeq.size() >= kMaxPerRequester) {
    auto oldest = of.byOrder.begin();
    of.byCSeq.erase(oldest->second);
    of.byOrder.erase(oldest);
  }
  const uint64_t order = ++sent_;
  of.byCSeq[cseq] = Pending{addressee, order};
  of.byOrder[order] = cseq;
}

// A provisional answer leaves the request waiting and a final one removes it: after 180 and 200, a
// second 200 for the same cseq gives false. An answer from the wrong responder also gives false
// and leaves the request in place.
bool LssPendingRequests::Answered(const std::string& requester, int cseq, const std::string& responder, bool final) {
  std::lock_guard<std::mutex> guard(lock_);
  auto of = requesters_.find(requester);
  if (of == requesters_.end()) return false;
  auto pending = of->second.byCSeq.find(cseq);
  if (pending == of->second.byCSeq.end() || pending->second.addressee != responder) return false;
  if (final) {
    of->second.byOrder.erase(pending->second.order);
    of->second.byCSeq.erase(pending);
    if (of->second.byCSeq.empty()) requesters_.erase(of);
  }
  return true;
}

// Drops what the requester still waits for; requests that others sent to it stay.
void LssPendingRequests::Forget(const std::string& requester) {
  std::lock_guard<std::mutex> guard(lock_);
  requesters_.erase(requester);
}
