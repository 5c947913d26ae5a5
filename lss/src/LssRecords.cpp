#include "lss/src/LssRecords.h"

#include <utility>

LssClient::LssClient(const std::string& client, const std::string& user, ISIPoraUserAgent* agent)
    : clientName(client), userName(user), userAgent(CreateCopySIPoraUserAgent(agent)) {}

LssClient::~LssClient() {
  if (userAgent) userAgent->Release();
}

LssTimerData::~LssTimerData() {
  timer.reset();  // stopped before what it names goes
  if (agent) agent->Release();
}

LssClient* LssClientBags::Find(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = active_.find(name);
  return it == active_.end() ? nullptr : it->second.get();
}

LssClient* LssClientBags::FindDisconnected(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& client : disconnected_) {
    if (client->clientName == name) return client.get();
  }
  return nullptr;
}

void LssClientBags::Insert(std::unique_ptr<LssClient> client) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string name = client->clientName;
  active_[name] = std::move(client);
}

LssClient* LssClientBags::MoveToDisconnected(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = active_.find(name);
  if (it == active_.end()) return nullptr;
  LssClient* moved = it->second.get();
  disconnected_.push_back(std::move(it->second));
  active_.erase(it);
  return moved;
}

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
  made.timer = std::make_unique<platform::Timer>(queue, reinterpret_cast<intptr_t>(&made));
  std::lock_guard<std::mutex> guard(lock_);
  timers_[&made] = std::move(data);
  return made;
}

bool LssTimerSet::Contains(const LssTimerData* data) {
  std::lock_guard<std::mutex> guard(lock_);
  return timers_.count(data) != 0;
}

void LssTimerSet::DestroyTimer(LssTimerData& data) {
  std::unique_ptr<LssTimerData> owned;  // deleted after the lock is given back: its timer stops synchronously
  std::lock_guard<std::mutex> guard(lock_);
  auto it = timers_.find(&data);
  if (it == timers_.end()) return;
  owned = std::move(it->second);
  timers_.erase(it);
}

void LssTimerSet::Clear() {
  std::map<const LssTimerData*, std::unique_ptr<LssTimerData>> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    all.swap(timers_);
  }
}
