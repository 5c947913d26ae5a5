// The far end of the RTP tests: two plain UDP sockets that read the type of service of every datagram, and a
// decoder of data packets and RTCP compounds written from the RTP standard's wire layout.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace rtp_peer {

inline uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct Datagram {
  std::vector<uint8_t> bytes;
  int tos = -1;
  uint16_t fromPort = 0;
};

class Socket {
 public:
  explicit Socket(const char* address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    socklen_t length = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length);
    port_ = ntohs(sa.sin_port);
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool Bound() const { return bound_; }
  uint16_t Port() const { return port_; }

  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }

  std::optional<Datagram> Receive(int timeoutMs) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Datagram d;
    d.bytes.resize(4096);
    iovec io{d.bytes.data(), d.bytes.size()};
    alignas(cmsghdr) char control[64];
    sockaddr_in from{};
    msghdr m{};
    m.msg_name = &from;
    m.msg_namelen = sizeof from;
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &m, 0);
    if (n < 0) return std::nullopt;
    d.bytes.resize(size_t(n));
    d.fromPort = ntohs(from.sin_port);
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) d.tos = *reinterpret_cast<uint8_t*>(CMSG_DATA(c));
    return d;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
};

// What a compound held, and every way it broke the wire rules.
struct Compound {
  std::vector<std::string> errors;
  std::vector<unsigned> types;
  uint32_t reporter = 0;
  unsigned blocks = 0;
  std::vector<uint32_t> blockSequences;
  std::vector<std::pair<unsigned, std::string>> items;  // of the first chunk
};

inline Compound DecodeCompound(const std::vector<uint8_t>& b) {
  Compound c;
  size_t at = 0;
  while (at < b.size()) {
    if (at + 4 > b.size()) {
      c.errors.push_back("header past the end");
      break;
    }
    if ((b[at] >> 6) != 2) c.errors.push_back("version");
    if (b[at] & 0x20) c.errors.push_back("padding bit");
    const unsigned count = b[at] & 0x1f;
    const unsigned type = b[at + 1];
    const size_t length = 4 * (size_t(Be16(&b[at + 2])) + 1);
    if (at + length > b.size()) {
      c.errors.push_back("length past the end");
      break;
    }
    const uint8_t* p = &b[at + 4];
    const size_t payload = length - 4;
    if (c.types.empty() && type != 200 && type != 201) c.errors.push_back("compound does not begin with SR or RR");
    c.types.push_back(type);
    if (type == 200 || type == 201) {
      const size_t fixed = type == 200 ? 24 : 4;
      if (payload != fixed + 24 * count) c.errors.push_back("report length does not match its blocks");
      if (payload >= 4) c.reporter = Be32(p);
      c.blocks = count;
      for (unsigned i = 0; i < count && fixed + 24 * (i + 1) <= payload; ++i)
        c.blockSequences.push_back(Be32(p + fixed + 24 * i + 8));
    } else if (type == 202) {
      size_t i = 0;
      for (unsigned chunk = 0; chunk < count; ++chunk) {
        if (i + 4 > payload) {
          c.errors.push_back("chunk past the end");
          break;
        }
        if (Be32(p + i) != c.reporter) c.errors.push_back("chunk of another SSRC");
        i += 4;
        while (i < payload && p[i] != 0) {
          if (i + 2 > payload || i + 2 + p[i + 1] > payload) {
            c.errors.push_back("item past the end");
            break;
          }
          if (chunk == 0) c.items.emplace_back(p[i], std::string(reinterpret_cast<const char*>(p + i + 2), p[i + 1]));
          i += 2 + p[i + 1];
        }
        // The end item, then null octets up to the next 32-bit boundary.
        if (i >= payload) {
          c.errors.push_back("no end item");
          break;
        }
        ++i;
        while (i % 4) {
          if (i >= payload || p[i] != 0) c.errors.push_back("chunk padding");
          ++i;
        }
      }
      // The list may end in more null octets than the padding needs, but in nothing else.
      for (; i < payload; ++i)
        if (p[i] != 0) {
          c.errors.push_back("description length does not match its chunks");
          break;
        }
    }
    at += length;
  }
  return c;
}

}  // namespace rtp_peer
