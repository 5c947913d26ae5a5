#include "lss/src/PeerCheck.h"

#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The kernel prints an IPv4 socket address as the raw 32-bit value and the port in host order, in hex.
std::string TableAddress(in_addr address, int port) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X:%04X", address.s_addr, static_cast<unsigned>(port));
  return text;
}

bool FindSocketOwner(const std::string& local, const std::string& remote, uid_t& uid) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localField, remoteField, state, queues, timer, retransmits;
    long owner = -1;
    if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> owner)) continue;
    if (localField == local && remoteField == remote) {
      uid = static_cast<uid_t>(owner);
      return true;
    }
  }
  return false;
}

std::vector<gid_t> GroupsOf(uid_t uid) {
  std::vector<gid_t> groups;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return groups;
  int count = 64;
  groups.resize(count);
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(count);
    getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
  }
  groups.resize(std::max(count, 0));
  return groups;
}

}  // namespace

bool MayAdmitPeer(const PeerIdentity& peer, uid_t hubUid, gid_t hubGid) {
  if (!peer.loopback || !peer.known) return false;
  if (peer.uid == hubUid) return true;
  return std::find(peer.groups.begin(), peer.groups.end(), hubGid) != peer.groups.end();
}

PeerIdentity IdentifyPeer(const char* host, int port, int listenPort) {
  PeerIdentity peer;
  in_addr address{};
  if (!host || inet_pton(AF_INET, host, &address) != 1) return peer;
  peer.loopback = (ntohl(address.s_addr) >> 24) == 127;
  if (!peer.loopback || port <= 0 || listenPort <= 0) return peer;
  // The client's socket: its own address is the peer's, its remote one the hub's listening address.
  in_addr hub{};
  inet_pton(AF_INET, "127.0.0.1", &hub);
  uid_t uid = 0;
  peer.known = FindSocketOwner(TableAddress(address, port), TableAddress(hub, listenPort), uid) ||
               FindSocketOwner(TableAddress(address, port), TableAddress(address, listenPort), uid);
  if (peer.known) {
    peer.uid = uid;
    peer.groups = GroupsOf(uid);
  }
  return peer;
}
