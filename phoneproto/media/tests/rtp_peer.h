// The far end of the RTP tests: two plain UDP sockets that read the type of service of every datagram, and a
// decoder of data packets and RTCP compounds written from the RTP standard's wire layout.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  // Bound to the port, or to one the system picks when it is 0.
  explicit Socket(const char* address = "127.0.0.1", uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    sa.sin_port = htons(port);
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
      // Each chunk is padded once, behind its end item: the length holds the chunks and nothing more.
      if (i != payload)
        c.errors.push_back("description length: expected " + std::to_string(payload) + ", found " +
                           std::to_string(i));
    }
    at += length;
  }
  return c;
}

// A STUN server for the session's socket pair, written from the binding request and response of RFC 5389 §6,
// §15.1 and §15.2 (and RFC 3489's plain MAPPED-ADDRESS). It answers each request as its mode says; a mapped
// port is the request's source port plus kPortShift, at kMappedAddress.
class StunServer {
 public:
  enum class Mode {
    XorMapped,         // a success response with XOR-MAPPED-ADDRESS
    PlainMapped,       // a success response with MAPPED-ADDRESS only
    Silent,            // no answer
    Refuse,            // an error response (400)
    OtherTransaction,  // a success response for another transaction id
    SplitPorts,        // the control socket's port lands two above the data socket's
    AttributePastEnd,  // an attribute whose length runs past the message
    ForgedFirst,       // a host beside the server answers first with another mapping; the server answers after
  };
  static constexpr uint32_t kMappedAddress = 0xC6336407;  // 198.51.100.7
  static constexpr uint32_t kForgedAddress = 0xCB007142;  // 203.0.113.66
  static constexpr uint16_t kPortShift = 1000;

  explicit StunServer(Mode mode) : mode_(mode), forger_("127.0.0.2") {
    worker_ = std::thread([this] { Serve(); });
  }
  ~StunServer() {
    stop_ = true;
    worker_.join();
  }
  uint16_t Port() const { return socket_.Port(); }
  int Requests() const { return requests_; }
  int BadRequests() const { return badRequests_; }
  // The source ports of the requests, in arrival order, each once.
  std::vector<uint16_t> SourcePorts() const {
    std::lock_guard lock(lock_);
    return sourcePorts_;
  }

 private:
  static void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  static void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
  }
  // Header: type, body length, the request's cookie and transaction id; then the attributes.
  static std::vector<uint8_t> Message(uint16_t type, const uint8_t* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> b;
    Put16(b, type);
    Put16(b, uint16_t(body.size()));
    b.insert(b.end(), id, id + 16);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }
  static std::vector<uint8_t> AddressAttribute(bool xored, uint32_t address, uint16_t port, int claimed = 8) {
    std::vector<uint8_t> b;
    Put16(b, xored ? 0x0020 : 0x0001);
    Put16(b, uint16_t(claimed));
    b.push_back(0);
    b.push_back(0x01);
    Put16(b, xored ? uint16_t(port ^ 0x2112) : port);
    Put32(b, xored ? address ^ 0x2112A442u : address);
    return b;
  }

  std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, uint16_t fromPort) const {
    const uint8_t* id = request.data() + 4;
    uint16_t mapped = uint16_t(fromPort + kPortShift);
    if (mode_ == Mode::SplitPorts && (fromPort & 1)) mapped = uint16_t(mapped + 1);
    switch (mode_) {
      case Mode::PlainMapped:
        return Message(0x0101, id, AddressAttribute(false, kMappedAddress, mapped));
      case Mode::Refuse: {
        std::vector<uint8_t> error = {0x00, 0x09, 0x00, 0x08, 0, 0, 4, 0, 'N', 'o', 'p', 'e'};
        return Message(0x0111, id, error);
      }
      case Mode::OtherTransaction: {
        std::vector<uint8_t> other(id, id + 16);
        other[15] ^= 0xFF;
        return Message(0x0101, other.data(), AddressAttribute(true, kMappedAddress, mapped));
      }
      case Mode::AttributePastEnd:
        return Message(0x0101, id, AddressAttribute(true, kMappedAddress, mapped, 12));
      default:
        return Message(0x0101, id, AddressAttribute(true, kMappedAddress, mapped));
    }
  }

  void Serve() {
    while (!stop_) {
      const auto request = socket_.Receive(20);
      if (!request) continue;
      const auto& b = request->bytes;
      ++requests_;
      if (b.size() != 20 || Be16(&b[0]) != 0x0001 || Be16(&b[2]) != 0 || Be32(&b[4]) != 0x2112A442u) {
        ++badRequests_;
        continue;
      }
      {
        std::lock_guard lock(lock_);
        if (std::find(sourcePorts_.begin(), sourcePorts_.end(), request->fromPort) == sourcePorts_.end())
          sourcePorts_.push_back(request->fromPort);
      }
      if (mode_ == Mode::Silent) continue;
      if (mode_ == Mode::ForgedFirst) {
        forger_.SendTo(request->fromPort,
                       Message(0x0101, b.data() + 4, AddressAttribute(true, kForgedAddress, 4000)));
      }
      socket_.SendTo(request->fromPort, Answer(b, request->fromPort));
    }
  }

  const Mode mode_;
  Socket socket_;
  Socket forger_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0}, badRequests_{0};
  mutable std::mutex lock_;
  std::vector<uint16_t> sourcePorts_;
  std::thread worker_;
};

}  // namespace rtp_peer
