/*
 * Learns how a pair of UDP sockets appears from outside by exchanging STUN messages with one
 * server. The client binds neighbouring ports, sends a request from each socket and waits on both
 * together, resending to whichever has no answer yet. The message functions hold no state: the
 * transaction id made at the start of the exchange ties a reply to its request and to its socket.
 * The pair reaches the caller only if the two outside ports are neighbours too; otherwise it is
 * emptied, which closes its sockets.
 */
#include "platform/ptlib/stun.h"

#include <algorithm>

#include "platform/ptlib/ptrace.h"

namespace platform {
namespace stun {
namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// An IPv4 address attribute: reserved byte, family, port, address; the XOR form masks port and address with
// the cookie.
bool ReadAddress(const uint8_t* value, size_t length, bool xored, StunMapping& mapped) {
  if (length < 8 || value[1] != kFamilyIpv4) return false;
  // The port is masked with the upper half of the cookie: a port field of 0x1234 ^ 0x2112 means
  // port 0x3326.
  uint16_t port = Get16(value + 2);
  uint32_t address = Get32(value + 4);
  if (xored) {
    port ^= uint16_t(kMagicCookie >> 16);
    address ^= kMagicCookie;
  }
  mapped.address.value = address;
  mapped.port = port;
  return true;
}

}  // namespace

TransactionId NewTransactionId() {
  TransactionId id{};
  // The cookie goes in with its high byte first, as it must stand on the wire; three random
  // numbers fill the other twelve bytes.
  for (int i = 0; i < 4; ++i) id[size_t(i)] = uint8_t(kMagicCookie >> (24 - 8 * i));
  for (size_t i = 4; i < id.size(); i += 4) {
    const uint32_t r = RandomNumber();
    for (size_t k = 0; k < 4; ++k) id[i + k] = uint8_t(r >> (8 * k));
  }
  return id;
}

std::vector<uint8_t> BindingRequest(const TransactionId& id) {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize);
  Put16(out, kBindingRequest);
  // The body length is zero, as the request has no attributes; the id completes the 20-byte
  // header.
  Put16(out, 0);
  out.insert(out.end(), id.begin(), id.end());
  return out;
}

Answer ParseBindingResponse(const uint8_t* data, size_t length, const TransactionId& id, StunMapping& mapped) {
  // The length test must come first, since the header fields are read without further checks. The
  // two top bits of a STUN message are zero, which tells it from RTP, whose version 2 sets the
  // highest.
  if (length < kHeaderSize || (data[0] & 0xC0) != 0) return Answer::NotOurs;
  const uint16_t type = Get16(data);
  const size_t bodyLength = Get16(data + 2);
  if (bodyLength % 4 != 0 || kHeaderSize + bodyLength != length) return Answer::NotOurs;
  // The id is compared before the type, so that an error response to some other request is not
  // taken as a refusal of this one.
  if (!std::equal(id.begin(), id.end(), data + 4)) return Answer::NotOurs;
  if (type == kBindingError) return Answer::Refused;
  if (type != kBindingSuccess) return Answer::NotOurs;
  bool plain = false, xored = false;
  StunMapping plainMapping, xorMapping;
  size_t at = kHeaderSize;
  while (at + 4 <= length) {
    const uint16_t attribute = Get16(data + at);
    const size_t valueLength = Get16(data + at + 2);
    // Values are padded to four bytes, and the length field does not count the padding: a value of
    // 5 bytes takes up 8.
    const size_t padded = (valueLength + 3) / 4 * 4;
    // The loop condition guarantees at + 4 <= length, so this subtraction cannot wrap below zero.
    if (padded > length - at - 4) return Answer::NotOurs;  // runs past the message
    const uint8_t* value = data + at + 4;
    // The first address of each form that can be read is kept. One that is too short or not IPv4
    // leaves the flag clear, and a later attribute may still supply it.
    if (attribute == kXorMappedAddress && !xored) xored = ReadAddress(value, valueLength, true, xorMapping);
    if (attribute == kMappedAddress && !plain) plain = ReadAddress(value, valueLength, false, plainMapping);
    at += 4 + padded;
  }
  // The XOR form is preferred because some address translators rewrite plain addresses they find
  // inside a packet.
  if (xored) {
    mapped = xorMapping;
  } else if (plain) {
    mapped = plainMapping;
  } else {
    return Answer::NotOurs;
  }
  return Answer::Mapped;
}

}  // namespace stun

StunUdpClient::StunUdpClient(Ipv4Address server, uint16_t serverPort, uint16_t portBase, uint16_t portMax)
    : server_(server), serverPort_(serverPort), portBase_(portBase), portMax_(portMax) {}

void StunUdpClient::SetRetransmissions(int attempts, int firstWaitMs) {
  attempts_ = std::max(attempts, 1);
  firstWaitMs_ = std::max(firstWaitMs, 1);
}

bool StunUdpClient::BindPair(Ipv4Address localAddress, StunSocketPair& pair) {
  pair.data = std::make_unique<UdpSocket>();
  pair.control = std::make_unique<UdpSocket>();
  // The counter is wider than a port number, so stepping on from 65534 gives 65536 and ends the
  // loop instead of wrapping to 0.
  for (unsigned port = portBase_ & 0xFFFEu; port + 1 <= portMax_ && port + 1 <= 0xFFFFu; port += 2) {
    if (pair.data->Bind(localAddress, uint16_t(port)) && pair.control->Bind(localAddress, uint16_t(port + 1)))
      return true;
    // The data socket may be bound while the control port was taken, so both are let go before the
    // next pair is tried.
    pair.data->Close();
    pair.control->Close();
  }
  PTRACE(2, "STUN\tno free port pair between " << portBase_ << " and " << portMax_);
  return false;
}

bool StunUdpClient::AskServer(StunSocketPair& pair) {
  UdpSocket* sockets[2] = {pair.data.get(), pair.control.get()};
  StunMapping* mappings[2] = {&pair.dataMapped, &pair.controlMapped};
  // The ids stay the same across resends, so a late answer to an earlier copy of the request still
  // counts.
  stun::TransactionId ids[2] = {stun::NewTransactionId(), stun::NewTransactionId()};
  bool answered[2] = {false, false};
  int waitMs = firstWaitMs_;
  // With the defaults the waits are 250, 500 and 1000 ms, so a silent server costs about 1.75
  // seconds.
  for (int attempt = 0; attempt < attempts_; ++attempt, waitMs *= 2) {
    for (int i = 0; i < 2; ++i) {
      if (answered[i]) continue;
      const auto request = stun::BindingRequest(ids[i]);
      if (!sockets[i]->SendTo(request.data(), request.size(), server_, serverPort_)) {
        PTRACE(2, "STUN\tcannot send to the server: " << sockets[i]->ErrorText());
        return false;
      }
    }
    const int64_t due = TickMs() + waitMs;
    // The time left is worked out from a fixed due time, so stray datagrams and interrupted waits
    // do not lengthen the attempt.
    for (int64_t left = waitMs; !(answered[0] && answered[1]) && left > 0; left = due - TickMs()) {
      int error = 0;
      const auto ready = UdpSocket::Select(*sockets[0], *sockets[1], int(left), error);
      if (ready == UdpSocket::Wait::TimedOut) break;
      if (ready == UdpSocket::Wait::Interrupted) continue;
      if (ready == UdpSocket::Wait::Failed) return false;
      for (int i = 0; i < 2; ++i) {
        const bool isReady = ready == UdpSocket::Wait::BothReady ||
                             ready == (i == 0 ? UdpSocket::Wait::FirstReady : UdpSocket::Wait::SecondReady);
        if (!isReady) continue;
        uint8_t buffer[576];
        Ipv4Address from;
        uint16_t fromPort = 0;
        // The datagram is taken off the socket before it is judged; left there, a stray or
        // repeated one would make the socket ready again at once.
        const long n = sockets[i]->ReceiveFrom(buffer, sizeof buffer, from, fromPort);
        // Another host's datagram, or a refused port reported on the socket, is no answer.
        if (n < 0 || !(from == server_) || fromPort != serverPort_ || answered[i]) continue;
        StunMapping mapped;
        switch (stun::ParseBindingResponse(buffer, size_t(n), ids[i], mapped)) {
          case stun::Answer::Mapped:
            *mappings[i] = mapped;
            answered[i] = true;
            break;
          case stun::Answer::Refused:
            PTRACE(2, "STUN\tthe server refused the binding request");
            // A refusal on either socket ends the exchange without using up the attempts, since
            // one mapping alone is of no use.
            return false;
          case stun::Answer::NotOurs:
            break;
        }
      }
    }
    if (answered[0] && answered[1]) return true;
  }
  PTRACE(2, "STUN\tno answer from " << server_.AsString() << ":" << serverPort_);
  return false;
}

bool StunUdpClient::CreateSocketPair(Ipv4Address localAddress, StunSocketPair& pair) {
  const bool ok = BindPair(localAddress, pair) && AskServer(pair);
  if (ok && pair.dataMapped.address == pair.controlMapped.address &&
      pair.controlMapped.port == uint16_t(pair.dataMapped.port + 1))
    return true;
  if (ok)
    PTRACE(2, "STUN\tthe pair is seen as " << pair.dataMapped.address.AsString() << ":" << pair.dataMapped.port
                                           << " and " << pair.controlMapped.address.AsString() << ":"
                                           << pair.controlMapped.port << ", not as a pair");
  // Assigning an empty pair destroys both sockets and so frees their local ports.
  pair = StunSocketPair{};
  return false;
}

}  // namespace platform
