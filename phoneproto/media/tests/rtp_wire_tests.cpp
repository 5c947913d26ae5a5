// The endpoint as the far end sees it on the wire: its data packets and reports read from plain UDP sockets and
// decoded by the peer's own tables, and padded packets from the far end played without their padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "phoneproto/media/ZvRtpImp.h"
#include "phoneproto/media/tests/endpoint_test_support.h"
#include "phoneproto/media/tests/media_test_support.h"
#include "phoneproto/media/tests/rtp_peer.h"

namespace ps = platform::sound;
using endpoint_test::DataPacket;
using endpoint_test::Endpoint;
using endpoint_test::kFirstPort;
using endpoint_test::kLastPort;
using endpoint_test::RtpSink;

namespace {

constexpr uint32_t kSsrc = 0x55667788;
constexpr uint32_t kPcmuCode = 4;
constexpr unsigned kPcmu = 0;

// The fixed header of an RTP data packet (RFC 3550 5.1): its fields and the bytes they take.
struct DataHeader {
  unsigned version = 0;
  bool padding = false, extension = false;
  unsigned contributors = 0;
  size_t headerBytes = 0;
  size_t paddingBytes = 0;
};
DataHeader ReadDataHeader(const std::vector<uint8_t>& b) {
  DataHeader h;
  if (b.size() < 12) return h;
  h.version = b[0] >> 6;
  h.padding = (b[0] & 0x20) != 0;
  h.extension = (b[0] & 0x10) != 0;
  h.contributors = b[0] & 0x0f;
  h.headerBytes = 12 + 4 * h.contributors;
  if (h.extension && b.size() >= h.headerBytes + 4) h.headerBytes += 4 + 4 * size_t(rtp_peer::Be16(&b[h.headerBytes + 2]));
  if (h.padding) h.paddingBytes = b.back();
  return h;
}

// A data packet with padding octets behind its payload; the last octet is the count, taken as given.
std::vector<uint8_t> PaddedPacket(uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t>& payload,
                                  size_t paddingBytes, uint8_t count) {
  std::vector<uint8_t> bytes = DataPacket(kPcmu, sequence, timestamp, kSsrc, payload);
  bytes[0] |= 0x20;
  for (size_t i = 1; i < paddingBytes; ++i) bytes.push_back(0x00);  // loud in mu-law, if ever played
  bytes.push_back(count);
  return bytes;
}

class RtpWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ps::WriteDeviceTable({"in virtual Mic", "out virtual Speaker"});
    ASSERT_TRUE(data_.Bound());
    ASSERT_TRUE(control_.Bound());
  }
  // An endpoint on virtual channels sending PCMU to the two peer sockets, reports every ~200 ms.
  Endpoint Started(RtpSink& sink, const char* play, const char* record) {
    Endpoint endpoint = endpoint_test::MakeEndpoint(&sink);
    endpoint->SetSoundDevices(play, record);
    endpoint->SetCodec(false, kPcmuCode, 20, 0, 0);
    endpoint->SetCodec(true, kPcmuCode, 20, 0, 0);
    EXPECT_NE(endpoint->OpenRtpSession("127.0.0.1", kFirstPort, kLastPort), 0);
    RTP_UDP* session = endpoint->GetSession();
    platform::Ipv4Address loopback;
    platform::Ipv4Address::Parse("127.0.0.1", loopback);
    session->SetReportInterval(200);
    session->SetRemoteSocketInfo(loopback, data_.Port(), true);
    session->SetRemoteSocketInfo(loopback, control_.Port(), false);
    endpoint->SetRemoteAddress("127.0.0.1", data_.Port());
    EXPECT_EQ(endpoint->Start(nullptr), 1);
    return endpoint;
  }

  media_test::TracedRoot root_{3};
  rtp_peer::Socket data_, control_;
};

TEST_F(RtpWire, EveryLengthTheEndpointSendsMatchesItsBytes) {
  RtpSink sink;
  Endpoint endpoint = Started(sink, "", "#100");
  for (int i = 0; i < 5; ++i) {
    const auto d = data_.Receive(3000);
    ASSERT_TRUE(d) << "data packet " << i;
    const DataHeader h = ReadDataHeader(d->bytes);
    EXPECT_EQ(h.version, 2u);
    EXPECT_FALSE(h.padding);
    EXPECT_FALSE(h.extension);
    EXPECT_EQ(h.contributors, 0u);
    EXPECT_EQ(d->bytes.size(), h.headerBytes + 160) << "20 ms of PCMU behind the header";
  }
  // Reports: a sender report and the source description, each as long as its length field says.
  int reports = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reports < 3 && std::chrono::steady_clock::now() < deadline) {
    data_.Receive(0);  // keep the data socket's queue short
    const auto report = control_.Receive(100);
    if (!report) continue;
    ++reports;
    const rtp_peer::Compound c = rtp_peer::DecodeCompound(report->bytes);
    for (const std::string& error : c.errors) ADD_FAILURE() << "report " << reports << ": " << error;
    EXPECT_EQ(c.types, (std::vector<unsigned>{200, 202}));
    EXPECT_EQ(c.reporter, endpoint->GetSession()->GetSyncSourceOut());
    ASSERT_FALSE(c.items.empty());
    EXPECT_EQ(c.items.front().first, 1u) << "the canonical name comes first";
  }
  EXPECT_EQ(reports, 3) << "reports within 10 s";
  endpoint->End();
}

TEST_F(RtpWire, PaddedPacketsPlayWithoutTheirPaddingAndAPaddingThatDoesNotFitIsDropped) {
  RtpSink sink;
  Endpoint endpoint = Started(sink, "#100", "");
  const uint16_t port = endpoint->GetSession()->GetLocalDataPort();
  uint16_t seq = 1;
  uint32_t ts = 0;
  const std::vector<uint8_t> tone = endpoint_test::Pattern(160);
  // What this payload plays as without padding, the reference for every padded form of it.
  auto playOf = [&](const std::vector<uint8_t>& packet) {
    int before = 0;
    {
      std::lock_guard hold(sink.waiter.Lock());
      before = sink.plays;
    }
    data_.SendTo(port, packet);
    EXPECT_TRUE(sink.waiter.WaitFor([&] { return sink.plays > before; }));
    std::lock_guard hold(sink.waiter.Lock());
    EXPECT_EQ(sink.plays, before + 1);
    return sink.lastPlay;
  };
  const std::vector<int16_t> reference = playOf(DataPacket(kPcmu, seq++, ts += 160, kSsrc, tone));
  ASSERT_FALSE(reference.empty());
  for (size_t padding : {1, 4, 7}) {
    EXPECT_EQ(playOf(PaddedPacket(seq++, ts += 160, tone, padding, uint8_t(padding))), reference)
        << padding << " octets of padding";
  }

  // A count of none, or of more than the payload holds: the packet is void. A good packet behind it is the only
  // one played, since packets are taken in their order.
  struct Case {
    const char* name;
    size_t paddingBytes;
    uint8_t count;
  } voids[] = {{"a count of 0", 4, 0}, {"a count past the payload", 4, 200}};
  for (const Case& c : voids) {
    data_.SendTo(port, PaddedPacket(seq++, ts += 160, std::vector<uint8_t>(20, 0xFF), c.paddingBytes, c.count));
    EXPECT_EQ(playOf(DataPacket(kPcmu, seq++, ts += 160, kSsrc, tone)), reference) << c.name;
  }
  endpoint->End();
  const auto texts = root_.Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("data packet with invalid padding") != t.npos; }),
            2)
      << "the drops are traced";
}

}  // namespace
