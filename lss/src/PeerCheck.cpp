#include "lss/src/PeerCheck.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

enum class Lookup { kFound, kAbsent, kUnavailable };

// Asks the kernel for the one TCP socket with this local and remote address: a look-up by key, where the text
// table would be read whole, every socket of the namespace in it, for each log-in.
Lookup AskSocketOwner(in_addr local, int localPort, in_addr remote, int remotePort, uid_t& uid) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Lookup::kUnavailable;
  timeval bound{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = htons(static_cast<uint16_t>(localPort));
  message.request.id.idiag_dport = htons(static_cast<uint16_t>(remotePort));
  message.request.id.idiag_src[0] = local.s_addr;
  message.request.id.idiag_dst[0] = remote.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Lookup result = Lookup::kUnavailable;
  alignas(nlmsghdr) char answer[8192];
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof message)) {
    ssize_t got = ::recv(fd, answer, sizeof answer, 0);
    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    if (got > 0 && NLMSG_OK(header, static_cast<unsigned>(got))) {
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
        result = Lookup::kFound;
      } else if (header->nlmsg_type == NLMSG_ERROR &&
                 header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                 static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT) {
        result = Lookup::kAbsent;
      }
    }
  }
  ::close(fd);
  return result;
}

// The owner of the socket from local to remote: asked of the kernel, or found in its text table where the
// kernel cannot be asked.
bool SocketOwner(in_addr local, int localPort, in_addr remote, int remotePort, uid_t& uid) {
  switch (AskSocketOwner(local, localPort, remote, remotePort, uid)) {
    case Lookup::kFound:
      return true;
    case Lookup::kAbsent:
      return false;
    case Lookup::kUnavailable:
      break;
  }
  return FindSocketOwner(TableAddress(local, localPort), TableAddress(remote, remotePort), uid);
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
  peer.known = SocketOwner(address, port, hub, listenPort, uid) || SocketOwner(address, port, address, listenPort, uid);
  if (peer.known) {
    peer.uid = uid;
    peer.groups = GroupsOf(uid);
  }
  return peer;
}
