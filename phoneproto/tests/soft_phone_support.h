// A soft phone registered with a scripted call-control server of its own, and an RTP peer's view of the packets
// it sends, decoded from the RTP wire layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phoneproto/ZvLanko.h"
#include "phoneproto/media/tests/rtp_peer.h"
#include "phoneproto/tests/event_recorder.h"
#include "testing/lanko/ScriptedLankoServer.h"

namespace soft_phone_test {

struct PhoneRelease {
  void operator()(ZvLankoPhone* phone) const { phone->Release(); }
};
using Phone = std::unique_ptr<ZvLankoPhone, PhoneRelease>;

inline testing_lanko::ServerScript OneLine() {
  testing_lanko::ServerScript script;
  script.lines = {{1, "2001", "Soft"}, {2, "2002", "Second"}, {3, "", ""}};
  script.softKeySets = {{}, {3, 4, 9}};
  return script;
}

// One soft phone and its server; the settings are made before it registers.
struct SoftPhone {
  explicit SoftPhone(int callbackVersion = 11, testing_lanko::ServerScript script = OneLine())
      : server(std::move(script)), events(callbackVersion), phone(CreateZvLankoPhone(&events)) {
    phone->SetReadTimeout(0);
    phone->SetPlayDevice("Virtual 100");
    phone->SetRecordDevice("Virtual 100");
  }
  bool Register(const char* user = "SEP00A1") {
    return phone->ConnectToRouter("127.0.0.1", server.Port(), user, "unused");
  }
  // The phone's RTP port, from the answer to an OpenReceiveChannel.
  uint16_t OpenChannel(uint32_t passThruPartyId = 77, size_t nth = 1) {
    testing_lanko::ChannelAck ack;
    if (!server.SendOpenReceiveChannel(passThruPartyId, 20, 4) || !server.WaitChannelAck(ack, nth)) return 0;
    return uint16_t(ack.port);
  }
  // Starts the media towards a port of 127.0.0.1 and waits for the nth MediaChannelReady.
  bool StartMedia(uint16_t port, uint32_t code = 4, uint32_t packetMs = 20, size_t nthReady = 1) {
    return server.SendStartMediaTransmission("127.0.0.1", port, code, packetMs) &&
           events.WaitStarting("MediaChannelReady", nthReady);
  }

  testing_lanko::ScriptedLankoServer server;
  lanko_test::Recorder events;
  Phone phone;
};

struct RtpPacket {
  unsigned version = 0, payloadType = 0;
  bool marker = false;
  uint16_t sequence = 0;
  uint32_t timestamp = 0, ssrc = 0;
  std::vector<uint8_t> payload;
  int tos = -1;
};

// A data packet (no CSRC list or extension expected; they are skipped when present).
inline std::optional<RtpPacket> DecodeRtp(const rtp_peer::Datagram& datagram) {
  const auto& b = datagram.bytes;
  if (b.size() < 12) return std::nullopt;
  RtpPacket p;
  p.version = b[0] >> 6;
  const size_t csrc = b[0] & 0x0f;
  const bool extension = (b[0] & 0x10) != 0;
  p.marker = (b[1] & 0x80) != 0;
  p.payloadType = b[1] & 0x7f;
  p.sequence = rtp_peer::Be16(&b[2]);
  p.timestamp = rtp_peer::Be32(&b[4]);
  p.ssrc = rtp_peer::Be32(&b[8]);
  size_t at = 12 + 4 * csrc;
  if (extension) {
    if (at + 4 > b.size()) return std::nullopt;
    at += 4 + 4 * size_t(rtp_peer::Be16(&b[at + 2]));
  }
  if (at > b.size()) return std::nullopt;
  p.payload.assign(b.begin() + long(at), b.end());
  p.tos = datagram.tos;
  return p;
}

// The next count data packets that reach the socket (control packets on it are passed over).
inline std::vector<RtpPacket> ReceivePackets(const rtp_peer::Socket& socket, size_t count, int timeoutMs = 3000) {
  std::vector<RtpPacket> packets;
  while (packets.size() < count) {
    const auto datagram = socket.Receive(timeoutMs);
    if (!datagram) break;
    if (auto packet = DecodeRtp(*datagram); packet && packet->version == 2 && packet->payloadType < 72)
      packets.push_back(std::move(*packet));
  }
  return packets;
}

// Reads what is waiting, then true when nothing more comes within quietMs (false when packets keep coming).
inline bool FallsSilent(const rtp_peer::Socket& socket, int quietMs = 200) {
  for (int datagrams = 0; datagrams < 200; ++datagrams)
    if (!socket.Receive(quietMs)) return true;
  return false;
}

}  // namespace soft_phone_test
