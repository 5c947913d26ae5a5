// Received RTP data packets through the session's check, the receive ring and the audio receive run into one
// of the soft phone's decoders. The first byte picks the payload code, the second the packet time; then each
// datagram is a two-byte big-endian length and its bytes.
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

// The datagrams of the input as the session's sockets would have read them; none left ends the run.
class FedSession : public RTP_UDP {
 public:
  FedSession(const uint8_t* data, size_t size) : RTP_UDP(1), data_(data), left_(size) {}

  bool ReadData(RTP_DataFrame& frame) override {
    bool got = false;
    return ReadDataNoWait(frame, got) && got;
  }
  bool ReadDataNoWait(RTP_DataFrame& frame, bool& gotFrame) override {
    gotFrame = false;
    while (left_ >= 2) {
      size_t length = (size_t(data_[0]) << 8) | data_[1];
      data_ += 2;
      left_ -= 2;
      length = std::min({length, left_, size_t(frame.GetSize())});
      std::memcpy(frame.GetPointer(), data_, length);
      data_ += length;
      left_ -= length;
      if (OnReceiveDataPDU(frame, long(length)) == e_ProcessPacket) {
        gotFrame = true;
        return true;
      }
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t left_;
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
  ReceiveAudio(*codec, *capability, session);
  return 0;
}
