// Received RTP data packets through the session's socket, its check, the receive ring and the audio receive run
// into one of the soft phone's decoders. The first byte picks the payload code, the second the packet time; then
// each datagram is a two-byte big-endian length and its bytes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "phoneproto/media/AudioRuns.h"
#include "phoneproto/media/Capabilities.h"
#include "phoneproto/media/RtpUdp.h"
#include "platform/ptlib/channel.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A session on the loopback whose data port is sent the datagrams of the input a burst at a time, each burst
// when the receive run waits for the next frame; none left ends the run.
class FedSession : public RTP_UDP {
 public:
  FedSession(const uint8_t* data, size_t size) : RTP_UDP(1), data_(data), left_(size) {
    sender_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(kLoopback);
  }
  ~FedSession() override {
    if (sender_ >= 0) ::close(sender_);
  }

  bool OpenOnLoopback() {
    if (sender_ < 0 || !RTP_UDP::Open(Address{kLoopback}, 30000, 60000, kTypeOfService)) return false;
    SetReportInterval(60000);  // no report falls due during a run
    to_.sin_port = htons(GetLocalDataPort());
    return true;
  }

  bool ReadData(RTP_DataFrame& frame) override {
    for (;;) {
      const bool sent = SendBurst();
      bool got = false;
      if (!ReadDataNoWait(frame, got)) return false;
      if (got) return true;
      if (!sent) return false;
    }
  }

 private:
  // More datagrams than the receive ring holds, within what the socket's receive buffer keeps; false when the
  // input was used up before.
  bool SendBurst() {
    constexpr int kDatagrams = 120;
    constexpr size_t kBytes = 48 * 1024;
    size_t bytes = 0;
    int count = 0;
    while (left_ >= 2 && count < kDatagrams && bytes < kBytes) {
      size_t length = (size_t(data_[0]) << 8) | data_[1];
      data_ += 2;
      left_ -= 2;
      length = std::min(length, left_);
      ::sendto(sender_, data_, length, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
      data_ += length;
      left_ -= length;
      bytes += length;
      ++count;
    }
    return count > 0;
  }

  const uint8_t* data_;
  size_t left_;
  int sender_ = -1;
  sockaddr_in to_{};
};

// Takes the decoded audio as an open sound channel would.
class SinkChannel : public platform::PChannel {
 public:
  SinkChannel() { osHandle_ = 0; }
  bool Write(const void*, int length) override {
    lastWriteCount_ = length;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr uint32_t kCodes[] = {kG711ALaw64k, kG711ALaw56k, kG711uLaw64k, kG711uLaw56k, kG729AnnexA};
  auto capability = CreatePayloadCapability(kCodes[data[0] % std::size(kCodes)], data[1]);
  if (!capability) return 0;
  auto codec = CreateRunCodec(*capability, H323Codec::Decoder);
  if (!codec) return 0;
  codec->AttachChannel(new SinkChannel, true);
  FedSession session(data + 2, size - 2);
  if (!session.OpenOnLoopback()) __builtin_trap();
  ReceiveAudio(*codec, *capability, session);
  return 0;
}
