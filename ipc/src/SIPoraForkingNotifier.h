// The hub's subscription table: which agents subscribed to which event names and patterns, and the fan-out
// of one notification to each matching subscriber once.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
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
  // An indexed event: its subscribers and the other indexed patterns that match it, found once when the
  // event is indexed so that a notification does no pattern matching.
  struct Indexed {
    std::unique_ptr<SIPoraEvent> event;
    std::vector<SIPoraUserAgent*> subscribers;
    std::vector<Indexed*> related;
  };
  static std::string AgentKey(ISIPoraUserAgent* agent);
  static std::string EventKey(const char* name);
  SIPoraUserAgent* FindAgent(ISIPoraUserAgent* agent);
  Indexed* FindEvent(ISIPoraEvent* event);
  Indexed* Index(ISIPoraEvent* event);

  ISIPora* sender_;
  std::unordered_map<std::string, std::unique_ptr<SIPoraUserAgent>> agents_;
  std::vector<std::unique_ptr<Indexed>> events_;  // in indexing order
  std::unordered_map<std::string, Indexed*> eventsByName_;
  CriticalSection lock_;
};
