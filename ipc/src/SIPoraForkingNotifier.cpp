#include "ipc/src/SIPoraForkingNotifier.h"

#include <algorithm>
#include <cctype>

namespace {
std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Tokens are free of dots, so joined with them they stand for the token list.
std::string Joined(const std::vector<std::string_view>& tokens, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '.';
    out += tokens[i];
  }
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

SIPoraForkingNotifier::Agent* SIPoraForkingNotifier::FindAgent(ISIPoraUserAgent* agent) {
  if (!agent) return nullptr;
  auto it = agents_.find(AgentKey(agent));
  return it == agents_.end() ? nullptr : &it->second;
}

SIPoraForkingNotifier::Indexed* SIPoraForkingNotifier::FindEvent(ISIPoraEvent* event) {
  auto it = eventsByName_.find(EventKey(event->GetName()));
  return it == eventsByName_.end() ? nullptr : it->second.get();
}

SIPoraForkingNotifier::Indexed* SIPoraForkingNotifier::Index(ISIPoraEvent* event) {
  auto indexed = std::make_unique<Indexed>();
  indexed->event = std::make_unique<SIPoraEvent>(event->GetName());
  indexed->key = EventKey(indexed->event->GetName());
  indexed->order = ++indexed_;
  auto tokens = SIPoraEvent::Tokens(indexed->event->GetName());
  auto star = std::find(tokens.begin(), tokens.end(), "*");
  indexed->pattern = star != tokens.end();
  indexed->tokens = Joined(tokens, static_cast<size_t>(star - tokens.begin()));
  Indexed* added = indexed.get();
  (added->pattern ? patternsByTokens_ : namesByTokens_)[added->tokens].push_back(added);
  eventsByName_.emplace(added->key, std::move(indexed));
  return added;
}

void SIPoraForkingNotifier::Unindex(Indexed* indexed) {
  auto& byTokens = indexed->pattern ? patternsByTokens_ : namesByTokens_;
  auto it = byTokens.find(indexed->tokens);
  if (it != byTokens.end()) {
    std::erase(it->second, indexed);
    if (it->second.empty()) byTokens.erase(it);
  }
  // By its position: the key is the entry's own, destroyed with it.
  if (auto entry = eventsByName_.find(indexed->key); entry != eventsByName_.end()) eventsByName_.erase(entry);
}

// A pattern reaches a name when its tokens before its "*" begin the name's and the name has a token more; a
// name without "*" reaches the names of the same tokens. Of two subscriptions that reach each other only the
// older one reaches the newer one's notifications.
std::vector<SIPoraForkingNotifier::Indexed*> SIPoraForkingNotifier::Related(const char* name, const Indexed* indexed) {
  auto tokens = SIPoraEvent::Tokens(name);
  std::vector<Indexed*> related;
  auto take = [&](const std::unordered_map<std::string, std::vector<Indexed*>>& byTokens, const std::string& key) {
    auto it = byTokens.find(key);
    if (it == byTokens.end()) return;
    for (Indexed* other : it->second) {
      if (other == indexed) continue;
      if (indexed && other->order > indexed->order &&
          SIPoraEvent::PatternMatches(name, other->event->GetName())) {
        continue;
      }
      related.push_back(other);
    }
  };
  take(namesByTokens_, Joined(tokens, tokens.size()));
  std::string prefix;
  for (size_t count = 0; count < tokens.size(); ++count) {
    take(patternsByTokens_, prefix);  // the first count tokens
    if (count) prefix += '.';
    prefix += tokens[count];
  }
  std::sort(related.begin(), related.end(), [](Indexed* a, Indexed* b) { return a->order < b->order; });
  return related;
}

void SIPoraForkingNotifier::AddAgent(ISIPoraUserAgent* agent) {
  if (!agent) return;
  CriticalSectionLock guard(lock_);
  std::string key = AgentKey(agent);
  if (agents_.count(key)) return;
  auto copy = std::make_unique<SIPoraUserAgent>();
  copy->CopyFrom(agent);
  agents_.emplace(std::move(key), Agent{std::move(copy), {}});
}

void SIPoraForkingNotifier::RemoveAgent(ISIPoraUserAgent* agent) {
  CriticalSectionLock guard(lock_);
  Agent* known = FindAgent(agent);
  if (!known) return;
  for (Indexed* indexed : known->subscribed) {
    std::erase(indexed->subscribers, known);
    if (indexed->subscribers.empty()) Unindex(indexed);
  }
  agents_.erase(AgentKey(agent));
}

void SIPoraForkingNotifier::Subscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) {
  if (!event) return;
  CriticalSectionLock guard(lock_);
  Agent* known = FindAgent(agent);
  if (!known) return;
  Indexed* indexed = FindEvent(event);
  if (!indexed) indexed = Index(event);
  if (known->subscribed.insert(indexed).second) indexed->subscribers.push_back(known);
}

void SIPoraForkingNotifier::Unsubscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) {
  if (!event) return;
  CriticalSectionLock guard(lock_);
  Agent* known = FindAgent(agent);
  Indexed* indexed = FindEvent(event);
  if (!known || !indexed || !known->subscribed.erase(indexed)) return;
  std::erase(indexed->subscribers, known);
  if (indexed->subscribers.empty()) Unindex(indexed);
}

void SIPoraForkingNotifier::Notify(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) {
  if (!event) return;
  CriticalSectionLock guard(lock_);
  if (!sender_) return;
  Indexed* indexed = FindEvent(event);
  std::unordered_set<Agent*> notified;
  // Results are not looked at: a subscriber that has left simply gets nothing.
  if (indexed) {
    for (Agent* agent : indexed->subscribers) {
      if (notified.insert(agent).second) sender_->SendSIPoraNotify(agent->agent.get(), event, payload, &cseq, from);
    }
  }
  // A subscriber reached through a pattern gets the notification under the name it subscribed with.
  for (Indexed* pattern : Related(indexed ? indexed->event->GetName() : event->GetName(), indexed)) {
    for (Agent* agent : pattern->subscribers) {
      if (notified.insert(agent).second) {
        sender_->SendSIPoraNotify(agent->agent.get(), pattern->event.get(), payload, &cseq, from);
      }
    }
  }
}
