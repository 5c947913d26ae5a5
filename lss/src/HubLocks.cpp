/*
 * Fills the hub's lock sets from one table. The constructor goes through kWiring row by row and
 * adds to the set that a row names its members, first to last, so the order written in the table
 * is the order in which each set receives them.
 */
#include "lss/src/HubLocks.h"

#include <initializer_list>
#include <variant>

namespace {

using Member = std::variant<HubLock, LockSet>;

struct Wiring {
  LockSet set;
  std::initializer_list<Member> members;  // in locking order; a member may be a set itself
};

using enum HubLock;
using enum LockSet;

const Wiring kWiring[] = {
    {ClientsAgents, {Clients, UserAgents}},
    {IncomingClients, {IncomingDialogs, Clients}},
    {IncomingAgents, {IncomingDialogs, UserAgents}},
    {IncomingMessagesClientsAgents, {IncomingDialogs, MessageDialogs, ClientsAgents}},
    {WaitingMessagesClientsAgents, {WaitingDialogs, MessageDialogs, ClientsAgents}},
    {WaitingMessagesClients, {WaitingDialogs, MessageDialogs, Clients}},
    {WaitingClientsAgents, {WaitingDialogs, ClientsAgents}},
    {WaitingSubscribesAgents, {WaitingSubscribes, UserAgents}},
    {WaitingSubscribes, {WaitingDialogs, SubscribeDialogs}},
    {MessagesSubscribesAgents, {MessageDialogs, SubscribeDialogs, UserAgents}},
    {MessagesSubscribesClientsAgents, {MessageDialogs, SubscribeDialogs, ClientsAgents}},
    {MessagesClients, {MessageDialogs, Clients}},
    {WaitingSubscribesClientsAgents, {WaitingSubscribes, ClientsAgents}},
    {SubscribesAgents, {SubscribeDialogs, UserAgents}},
};
// Only the number of rows is checked: each LockSet needs a row of its own, since a set without one
// is given no members here.
static_assert(std::size(kWiring) == kLockSetCount);

}  // namespace

HubLocks::HubLocks() {
  for (const Wiring& wiring : kWiring) {
    for (const Member& member : wiring.members) {
      // The visit picks the overload of Of for a single lock or for a set.
      std::visit([&](auto which) { Of(wiring.set).Add(Of(which)); }, member);
    }
  }
}
