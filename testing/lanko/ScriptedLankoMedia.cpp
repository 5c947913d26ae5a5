// The scripted server's side of a soft phone's media: the requests as their wire layout has them (32-bit
// little-endian fields after the id), and the phone's answers read back from theirs.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "testing/lanko/ScriptedLankoServer.h"

namespace testing_lanko {

namespace {

constexpr uint32_t kOpenReceiveChannel = 0x105;
constexpr uint32_t kStartMediaTransmission = 0x8A;
constexpr uint32_t kCloseReceiveChannel = 0x106;
constexpr uint32_t kConnectionStatisticsReq = 0x107;
constexpr uint32_t kOpenReceiveChannelAck = 0x22;
constexpr uint32_t kConnectionStatisticsRes = 0x23;
constexpr uint32_t kCapabilitiesRes = 0x10;
// The id's 4 bytes, 16 of password and three 4-byte fields come first: 4 + 16 + 4 + 4 + 4 = 32.
constexpr size_t kRegisterDeviceType = 32;  // after the id, password[16], user id, instance, address
constexpr uint32_t kSoftPhoneDeviceType = 7;

// Builds a message front to back, id first. Nothing is padded or reordered, so the order of the
// Put calls is the wire order.
class Layout {
 public:
  explicit Layout(uint32_t id) { Put(id); }
  Layout& Put(uint32_t value) {
    // Lowest byte first, whatever the host's own order: 0x105 becomes 05 01 00 00.
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
  Layout& PutBytes(const uint8_t* data, size_t size) {
    bytes_.insert(bytes_.end(), data, data + size);
    return *this;
  }
  Layout& PutText(const std::string& text, size_t width) {
    // The field starts as zeros and at most width - 1 characters are copied, so it always ends in
    // a zero; a width of 24 keeps 23 characters. The width must be at least 1, or the subtraction
    // wraps.
    std::vector<uint8_t> field(width, 0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), width - 1));
    return PutBytes(field.data(), width);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Offsets count from the start of the payload, with the id at 0. A field that does not fit
// entirely reads as 0, so callers cannot tell a missing field from a zero one unless they check
// the size themselves.
uint32_t At(const Frame& frame, size_t offset) {
  if (frame.payload.size() < offset + 4) return 0;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | frame.payload[offset + size_t(i)];
  return value;
}

}  // namespace

bool ScriptedLankoServer::IsSoftPhoneRegistration(const Frame& registration) {
  // A registration shorter than 36 bytes reads as type 0 here and so does not count as a soft
  // phone.
  return At(registration, kRegisterDeviceType) == kSoftPhoneDeviceType;
}

bool ScriptedLankoServer::SendOpenReceiveChannel(uint32_t passThruPartyId, uint32_t packetMs, uint32_t payloadType) {
  // Conference id, pass-through party id, packet time, payload type, echo cancellation, G.723 bit rate.
  Layout m(kOpenReceiveChannel);
  m.Put(1).Put(passThruPartyId).Put(packetMs).Put(payloadType).Put(0).Put(0);
  return SendRaw(m.Bytes().data(), m.Bytes().size());
}

bool ScriptedLankoServer::SendStartMediaTransmission(const std::string& address, uint16_t port, uint32_t payloadType,
                                                     uint32_t packetMs, uint32_t passThruPartyId) {
  in_addr remote{};
  // Takes a numeric IPv4 address only; for a host name or malformed text nothing is sent.
  if (::inet_pton(AF_INET, address.c_str(), &remote) != 1) return false;
  // Conference id, pass-through party id, remote address, port, packet time, payload type, precedence, silence
  // suppression, frames per packet, G.723 bit rate.
  Layout m(kStartMediaTransmission);
  // The address is already in network byte order, so its bytes are copied as they lie. The port,
  // in contrast, goes out as a 32-bit little-endian value: 4000 becomes A0 0F 00 00.
  m.Put(1).Put(passThruPartyId).PutBytes(reinterpret_cast<const uint8_t*>(&remote.s_addr), 4);
  m.Put(port).Put(packetMs).Put(payloadType).Put(0).Put(0).Put(0).Put(0);
  return SendRaw(m.Bytes().data(), m.Bytes().size());
}

bool ScriptedLankoServer::SendCloseReceiveChannel(uint32_t passThruPartyId) {
  Layout m(kCloseReceiveChannel);
  m.Put(1).Put(passThruPartyId);
  return SendRaw(m.Bytes().data(), m.Bytes().size());
}

bool ScriptedLankoServer::SendConnectionStatisticsReq(const std::string& directoryNumber, uint32_t callReference,
                                                      uint32_t statsProcessing) {
  Layout m(kConnectionStatisticsReq);
  m.PutText(directoryNumber, 24).Put(callReference).Put(statsProcessing);
  return SendRaw(m.Bytes().data(), m.Bytes().size());
}

bool ScriptedLankoServer::WaitChannelAck(ChannelAck& out, size_t nth, int timeoutMs) {
  Frame frame;
  // On a timeout out is left untouched.
  if (!WaitFor(kOpenReceiveChannelAck, &frame, timeoutMs, nth)) return false;
  out.status = At(frame, 4);
  // Copied as raw bytes to keep network order; in an answer too short to hold it, the caller's old
  // address stays.
  if (frame.payload.size() >= 12) std::memcpy(out.address, &frame.payload[8], 4);
  out.port = At(frame, 12);
  out.passThruPartyId = At(frame, 16);
  return true;
}

bool ScriptedLankoServer::WaitStatistics(ConnectionStatistics& out, size_t nth, int timeoutMs) {
  Frame frame;
  // The last field read starts at 60 and takes 4 bytes, hence 64; a shorter answer fails as a
  // whole rather than giving zeros.
  if (!WaitFor(kConnectionStatisticsRes, &frame, timeoutMs, nth) || frame.payload.size() < 64) return false;
  const char* number = reinterpret_cast<const char*>(&frame.payload[4]);
  // The number fills bytes 4 to 27 and may use all 24 without a closing zero, so the length is
  // bounded.
  out.directoryNumber.assign(number, strnlen(number, 24));
  out.callReference = At(frame, 28);
  out.statsProcessing = At(frame, 32);
  out.sendPackets = At(frame, 36);
  out.sendOctets = At(frame, 40);
  out.recvPackets = At(frame, 44);
  out.recvOctets = At(frame, 48);
  out.lostPackets = At(frame, 52);
  out.jitter = At(frame, 56);
  out.latency = At(frame, 60);
  return true;
}

std::vector<OfferedCodec> ScriptedLankoServer::OfferedCodecs() const {
  const auto answers = Received(kCapabilitiesRes);
  std::vector<OfferedCodec> codecs;
  if (answers.empty()) return codecs;
  // If the phone has answered more than once, the latest answer counts.
  const Frame& last = answers.back();
  // Count, then entries of payload, frames per packet and 8 reserved bytes.
  const uint32_t count = At(last, 4);
  // The phone's count is not enough by itself: each 16-byte entry must also lie within the
  // payload. A count of 3 in a 40-byte payload yields two entries, as 8 + 16 * 2 = 40 fits and 8 +
  // 16 * 3 = 56 does not.
  for (uint32_t i = 0; i < count && 8 + 16 * (i + 1) <= last.payload.size(); ++i)
    codecs.push_back({At(last, 8 + 16 * i), At(last, 12 + 16 * i)});
  return codecs;
}

}  // namespace testing_lanko
