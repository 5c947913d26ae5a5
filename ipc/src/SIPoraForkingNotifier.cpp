#include "ipc/src/SIPoraForkingNotifier.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace {
std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

// Agents are one when name (exactly), host (without case) and port agree.
std::string SIPoraForkingNotifier::AgentKey(ISIPoraUserAgent* agent) {
  const char* name = agent->GetName();
  return std::string(name ? name : "") + '\n' + Lower(agent->GetHost()) + '\n' + std::to_string(agent->GetPort());
}

// Event names are one without regard to case.
std::string SIPoraForkingNotifier::EventKey(const char* name) { return Lower(name); }

void SIPoraForkingNotifier::SetSender(ISIPora* sender) {
  CriticalSectionLock guard(lock_);
  sender_ = sender;
}

SIPoraUserAgent* SIPoraForkingNotifier::FindAgent(ISIPoraUserAgent* agent) {
  if (!agent) return nullptr;
  auto it = agents_.find(AgentKey(agent));
  return it == agents_.end() ? nullptr : it->second.get();
}

SIPoraForkingNotifier::Indexed* SIPoraForkingNotifier::FindEvent(ISIPoraEvent* event) {
  auto it = eventsByName_.find(EventKey(event->GetName()));
  return it == eventsByName_.end() ? nullptr : it->second;
}

SIPoraForkingNotifier::Indexed* SIPoraForkingNotifier::Index(ISIPoraEvent* event) {
  auto indexed = std::make_unique<Indexed>();
  indexed->event = std::make_unique<SIPoraEvent>(event->GetName());
  const char* name = indexed->event->GetName();
  for (auto& known : events_) {
    const char* knownName = known->event->GetName();
    if (SIPoraEvent::PatternMatches(knownName, name)) {
      indexed->related.push_back(known.get());
    } else if (SIPoraEvent::PatternMatches(name, knownName)) {
      known->related.push_back(indexed.get());
    }
  }
  Indexed* added = indexed.get();
  eventsByName_[EventKey(name)] = added;
  events_.push_back(std::move(indexed));
  return added;
}

void SIPoraForkingNotifier::AddAgent(ISIPoraUserAgent* agent) {
  if (!agent) return;
  CriticalSectionLock guard(lock_);
  std::string key = AgentKey(agent);
  if (agents_.count(key)) return;
  auto copy = std::make_unique<SIPoraUserAgent>();
  copy->CopyFrom(agent);
  agents_.emplace(std::move(key), std::move(copy));
}

void SIPoraForkingNotifier::RemoveAgent(ISIPoraUserAgent* agent) {
  CriticalSectionLock guard(lock_);
  SIPoraUserAgent* known = FindAgent(agent);
  if (!known) return;
  for (auto& indexed : events_) std::erase(indexed->subscribers, known);
  agents_.erase(AgentKey(agent));
}

void SIPoraForkingNotifier::Subscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) {
  if (!event) return;
  CriticalSectionLock guard(lock_);
  SIPoraUserAgent* known = FindAgent(agent);
  if (!known) return;
  Indexed* indexed = FindEvent(event);
  if (!indexed) indexed = Index(event);
  auto& subscribers = indexed->subscribers;
  if (std::find(subscribers.begin(), subscribers.end(), known) == subscribers.end()) subscribers.push_back(known);
}

void SIPoraForkingNotifier::Unsubscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) {
  if (!event) return;
  CriticalSectionLock guard(lock_);
  SIPoraUserAgent* known = FindAgent(agent);
  Indexed* indexed = FindEvent(event);
  if (known && indexed) std::erase(indexed->subscribers, known);
}

void SIPoraForkingNotifier::Notify(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) {
  if (!event) return;
  CriticalSectionLock guard(lock_);
  if (!sender_) return;
  Indexed* indexed = FindEvent(event);
  if (!indexed) indexed = Index(event);
  std::unordered_set<SIPoraUserAgent*> notified;
  // Results are not looked at: a subscriber that has left simply gets nothing.
  for (SIPoraUserAgent* agent : indexed->subscribers) {
    if (notified.insert(agent).second) sender_->SendSIPoraNotify(agent, event, payload, &cseq, from);
  }
  // A subscriber reached through a pattern gets the notification under the name it subscribed with.
  for (Indexed* pattern : indexed->related) {
    for (SIPoraUserAgent* agent : pattern->subscribers) {
      if (notified.insert(agent).second) {
        sender_->SendSIPoraNotify(agent, pattern->event.get(), payload, &cseq, from);
      }
    }
  }
}
