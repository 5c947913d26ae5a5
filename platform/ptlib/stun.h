// A STUN client for RTP socket pairs: it binds a data socket on an even local port and a control socket on the
// odd port above it, and asks a STUN server (binding requests) under which outside address and ports the two
// are seen. RTP then advertises those.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ptlib/udpsocket.h"

namespace platform {

// Where a server saw a socket's request come from.
struct StunMapping {
  Ipv4Address address;
  uint16_t port = 0;
};

// A socket pair with the outside address and ports the server saw.
struct StunSocketPair {
  std::unique_ptr<UdpSocket> data, control;
  StunMapping dataMapped, controlMapped;
};

class PSTUNClient {
 public:
  virtual ~PSTUNClient() = default;
  // Binds the pair on the local address and learns both mappings; false leaves the pair empty.
  virtual bool CreateSocketPair(Ipv4Address localAddress, StunSocketPair& pair) = 0;
};

namespace stun {

constexpr size_t kHeaderSize = 20;
constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kBindingError = 0x0111;
constexpr uint16_t kMappedAddress = 0x0001;
constexpr uint16_t kXorMappedAddress = 0x0020;
constexpr uint8_t kFamilyIpv4 = 0x01;

// The cookie and the twelve random bytes that follow it: a response must carry all sixteen back.
using TransactionId = std::array<uint8_t, 16>;
TransactionId NewTransactionId();

std::vector<uint8_t> BindingRequest(const TransactionId& id);

enum class Answer { NotOurs, Mapped, Refused };
// Reads a datagram as the answer to the request with this id: Mapped fills the mapping (the XOR form when
// both forms are present), Refused is an error response, NotOurs anything else (malformed, another
// transaction, no IPv4 mapping). Never reads past length.
Answer ParseBindingResponse(const uint8_t* data, size_t length, const TransactionId& id, StunMapping& mapped);

}  // namespace stun

// The client over UDP: each request is sent again after a wait that doubles from the first, up to the number
// of attempts; only datagrams from the server's own address and port are read as answers.
class StunUdpClient : public PSTUNClient {
 public:
  static constexpr int kDefaultAttempts = 3;
  static constexpr int kDefaultFirstWaitMs = 250;

  StunUdpClient(Ipv4Address server, uint16_t serverPort, uint16_t portBase, uint16_t portMax);
  void SetRetransmissions(int attempts, int firstWaitMs);

  // The pair is kept only when both sockets were mapped to one address, the control port right above the
  // data port, as the far end derives one from the other.
  bool CreateSocketPair(Ipv4Address localAddress, StunSocketPair& pair) override;

 private:
  bool BindPair(Ipv4Address localAddress, StunSocketPair& pair);
  bool AskServer(StunSocketPair& pair);

  Ipv4Address server_;
  uint16_t serverPort_;
  uint16_t portBase_, portMax_;
  int attempts_ = kDefaultAttempts;
  int firstWaitMs_ = kDefaultFirstWaitMs;
};

}  // namespace platform
