// The hub's subscription table: which agents subscribed to which event names and patterns, and the fan-out
// of one notification to each matching subscriber once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraValues.h"

class SIPoraForkingNotifier : public ISIPoraForkingNotifier {
 public:
  explicit SIPoraForkingNotifier(ISIPora* sender) : sender_(sender) {}

  void Release() override { delete this; }
  void SetSender(ISIPora* sender) override;
  void AddAgent(ISIPoraUserAgent* agent) override;
  void RemoveAgent(ISIPoraUserAgent* agent) override;
  void Subscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) override;
  void Unsubscribe(ISIPoraUserAgent* agent, ISIPoraEvent* event) override;
  void Notify(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override;

 private:
  struct Indexed;
  struct Agent {
    std::unique_ptr<SIPoraUserAgent> agent;
    std::unordered_set<Indexed*> subscribed;
  };
  // A subscribed event or pattern. It is found through the tokens it matches on, so that neither a
  // subscription nor a notification compares names with every other one; it goes with its last subscriber.
  struct Indexed {
    std::unique_ptr<SIPoraEvent> event;
    std::string key;      // the name without case
    bool pattern = false;  // it has a "*" token
    std::string tokens;    // the tokens it matches on: all of a name's, a pattern's up to its "*"
    uint64_t order = 0;    // of two patterns that match each other, the older one reaches the newer one's
    std::vector<Agent*> subscribers;
  };
  static std::string AgentKey(ISIPoraUserAgent* agent);
  static std::string EventKey(const char* name);
  Agent* FindAgent(ISIPoraUserAgent* agent);
  Indexed* FindEvent(ISIPoraEvent* event);
  Indexed* Index(ISIPoraEvent* event);
  void Unindex(Indexed* indexed);
  // The other subscribed patterns that reach a notification of name (indexed, or null when nobody subscribed
  // to it), oldest first.
  std::vector<Indexed*> Related(const char* name, const Indexed* indexed);

  ISIPora* sender_;
  std::unordered_map<std::string, Agent> agents_;
  std::unordered_map<std::string, std::unique_ptr<Indexed>> eventsByName_;
  std::unordered_map<std::string, std::vector<Indexed*>> namesByTokens_;
  std::unordered_map<std::string, std::vector<Indexed*>> patternsByTokens_;
  uint64_t indexed_ = 0;  // events indexed so far
  CriticalSection lock_;
};
