// The hub's six locks and the lock sets that paths needing several of them take. Every path takes the locks
// in one order: IncomingDialogs or WaitingDialogs (never both), MessageDialogs, SubscribeDialogs, Clients,
// UserAgents; each set lists its members in that order, which is what keeps the hub free of deadlock.
#pragma once

#include <array>
#include <cstddef>

#include "common/Lockable.h"
#include "lss/src/MultiCriticalSection.h"

// What each lock guards. All are recursive.
enum class HubLock {
  IncomingDialogs,   // the incoming-dialog bag and the forked MESSAGEs
  WaitingDialogs,    // the waiting-dialog bag
  MessageDialogs,    // the message-dialog manager
  SubscribeDialogs,  // the subscribe-dialog manager
  Clients,           // the client bags' sequences and the local subscriptions
  UserAgents,        // the user-agent bag and its records
};
constexpr size_t kHubLockCount = 6;

// Each set is named after what it guards, in its locking order.
enum class LockSet {
  ClientsAgents,
  IncomingClients,
  IncomingAgents,
  IncomingMessagesClientsAgents,
  WaitingMessagesClientsAgents,
  WaitingMessagesClients,
  WaitingClientsAgents,
  WaitingSubscribesAgents,
  WaitingSubscribes,
  MessagesSubscribesAgents,
  MessagesSubscribesClientsAgents,
  MessagesClients,
  WaitingSubscribesClientsAgents,
  SubscribesAgents,
};
constexpr size_t kLockSetCount = 14;

class HubLocks {
 public:
  HubLocks();
  HubLocks(const HubLocks&) = delete;
  HubLocks& operator=(const HubLocks&) = delete;
  CriticalSection& Of(HubLock lock) { return locks_[static_cast<size_t>(lock)]; }
  MultiCriticalSection& Of(LockSet set) { return sets_[static_cast<size_t>(set)]; }

 private:
  std::array<CriticalSection, kHubLockCount> locks_;
  std::array<MultiCriticalSection, kLockSetCount> sets_;
};
