// Who is at the other end of a client's TCP connection: clients admitted without a SIP password must be
// local programs of the hub's own user or of a member of its group.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct PeerIdentity {
  bool loopback = false;    // the connection came over the loop-back interface
  bool known = false;       // the owner of the peer's socket was found
  uid_t uid = 0;
  std::vector<gid_t> groups;  // the owner's primary and supplementary groups
};

// The decision: loopback, and the same user as the hub or a member of the hub's group.
bool MayAdmitPeer(const PeerIdentity& peer, uid_t hubUid, gid_t hubGid);

// Finds the owner of the loop-back connection from host:port to the hub's listenPort (the kernel's socket
// table of this network namespace; TCP over IPv4 has no peer credentials of its own).
PeerIdentity IdentifyPeer(const char* host, int port, int listenPort);
