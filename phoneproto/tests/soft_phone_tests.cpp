// The soft phone against its scripted call-control server and an RTP peer on loopback: its registration, the
// media requests and their answers, the packets it sends, what it takes in, its injection paths, and a call of
// two soft phones whose audio is measured block by block.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "phoneproto/media/tests/endpoint_test_support.h"
#include "phoneproto/media/tests/media_test_support.h"
#include "phoneproto/media/tests/signal_quality.h"
#include "phoneproto/tests/soft_phone_support.h"
#include "platform/sound/sound.h"

namespace {

using soft_phone_test::FallsSilent;
using soft_phone_test::ReceivePackets;
using soft_phone_test::RtpPacket;
using soft_phone_test::SoftPhone;
using testing_lanko::Frame;
using testing_lanko::OfferedCodec;
using Clock = std::chrono::steady_clock;

// Drives a soft phone from both of its outer sides: p.server plays the call control, and rtp_peer
// sockets on loopback play the far end. A media test registers the phone, opens the receive
// channel to learn its RTP port, starts the media, and then checks frames at the server, packets
// at the peer, callbacks in p.events or lines in the trace. The order matters, since a start
// without an open session sends nothing. Devices are chosen before the start that uses them, and
// sound that has been played is read back from a sink file.
constexpr uint32_t kAlarm = 0x20, kRegister = 0x1, kIpPort = 0x2, kCapabilitiesRes = 0x10, kVersionReq = 0xF,
                   kHeadsetStatus = 0x2B, kButtonTemplateReq = 0xE, kLineStatReq = 0xB,
                   kRegisterAvailableLines = 0x2D, kSoftKeySetReq = 0x25, kForwardStatReq = 0x9,
                   kRegisterTokenReq = 0x29;
// Mu-law has two codes for zero, 0xFF and 0x7F, so a test for silence has to accept both.
constexpr uint8_t kMuLawSilence = 0xFF;

// Reads a little-endian number by shifting in its highest byte first: the bytes 02 00 00 00 give
// 2. Because at() throws, a frame that is too short ends the test instead of yielding a stray
// value.
uint32_t U32(const Frame& frame, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | frame.payload.at(offset + size_t(i));
  return v;
}
// Stops at the first NUL or after width bytes, so a field filled to its full width needs no
// terminator. The caller keeps offset plus width within the payload, as nothing here checks it.
std::string Text(const Frame& frame, size_t offset, size_t width) {
  const char* p = reinterpret_cast<const char*>(frame.payload.data()) + offset;
  return std::string(p, strnlen(p, width));
}
// Takes the four address bytes in network order, just as they stand in a message, so no byte swap
// comes first.
std::string Dotted(const uint8_t* address) {
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, address, text, sizeof text);
  return text;
}
// Where the first frame with the id came, in the order of all frames; -1 when it never came.
long FirstAt(const std::vector<Frame>& frames, uint32_t id) {
  // Only the first arrival counts, so a message that is repeated later does not disturb a
  // comparison of positions.
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].id == id) return long(i);
  return -1;
}

// ---- registration -----------------------------------------------------------------------------------------

struct RegistrationCase {
  const char* name;
  std::vector<int32_t> capabilities;  // none: the default list
  // Null leaves the address unset, and the phone then announces the loopback address it is
  // connected from.
  const char* natAddress;
  std::vector<OfferedCodec> offered;
  const char* announced;
};
void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class SoftPhoneRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(SoftPhoneRegistration, SendsItsMessagesInOrderAndOffersItsCodecs) {
  const auto& c = GetParam();
  media_test::TracedRoot root(2);
  SoftPhone p;
  p.phone->SetName("Desk");
  // The list is passed without a length, so a case ends it with 0, as {12, 0} does. An empty
  // vector has no such end and skips the call.
  if (!c.capabilities.empty()) p.phone->SetCapabilities(c.capabilities.data());
  if (c.natAddress) p.phone->SetNatAddress(c.natAddress);
  ASSERT_TRUE(p.Register("SEP00A1"));
  // The event names two lines although the script has three: the third has an empty number and is
  // left out.
  EXPECT_EQ(p.events.Starting("RouterConnected"),
            std::vector<std::string>{"RouterConnected 1:2001:Soft 2:2002:Second"});
  // ForwardStatReq is the last message in the order checked below, and two lines of the script
  // have a number. Waiting for the second one before taking All() keeps the frames from being read
  // in the middle of the registration.
  ASSERT_TRUE(p.server.WaitFor(kForwardStatReq, nullptr, 5000, 2));

  const auto frames = p.server.All();
  EXPECT_EQ(FirstAt(frames, kRegisterTokenReq), -1);
  // The order of the registration's steps.
  const std::vector<uint32_t> order = {kAlarm,          kRegister,          kIpPort,      kCapabilitiesRes,
                                       kVersionReq,     kHeadsetStatus,     kButtonTemplateReq, kLineStatReq,
                                       kRegisterAvailableLines, kSoftKeySetReq, kForwardStatReq};
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_NE(FirstAt(frames, order[i]), -1) << std::hex << order[i];
    if (i > 0) {
      EXPECT_LT(FirstAt(frames, order[i - 1]), FirstAt(frames, order[i])) << std::hex << order[i];
    }
  }
  const Frame alarm = frames[size_t(FirstAt(frames, kAlarm))];
  EXPECT_EQ(U32(alarm, 4), 2u);
  // The text field fills bytes 8 to 87. Four more bytes follow it, which puts the address at 92.
  EXPECT_EQ(Text(alarm, 8, 80), "25: Name=SEP00A1 Load=TSP v2.4 Last=Initialized");
  EXPECT_EQ(Dotted(&alarm.payload.at(92)), c.announced);
  const Frame registration = frames[size_t(FirstAt(frames, kRegister))];
  EXPECT_EQ(Text(registration, 4, 16), "SEP00A1");
  EXPECT_EQ(Dotted(&registration.payload.at(28)), c.announced);
  EXPECT_EQ(U32(registration, 32), 7u);
  // The lines up to the last one with a number are available.
  EXPECT_EQ(U32(frames[size_t(FirstAt(frames, kRegisterAvailableLines))], 4), 2u);
  EXPECT_EQ(U32(frames[size_t(FirstAt(frames, kHeadsetStatus))], 4), 2u);
  EXPECT_EQ(p.server.OfferedCodecs(), c.offered);
  // Asked again once registered, the reader answers the same way.
  ASSERT_TRUE(p.server.SendId(0x9B));
  // The first answer came during the registration, so the second is awaited; otherwise the
  // comparison below could pass on the old one.
  ASSERT_TRUE(p.server.WaitFor(kCapabilitiesRes, nullptr, 5000, 2));
  EXPECT_EQ(p.server.OfferedCodecs(), c.offered);

  // The reader carries the phone's number and name.
  const auto readers = endpoint_test::ThreadsNamed("PRdr");
  ASSERT_FALSE(readers.empty());
  // The length test comes first because size() - 5 is unsigned and would wrap for a shorter name.
  // Only the ending is compared, as the number before it is not fixed here.
  EXPECT_TRUE(std::any_of(readers.begin(), readers.end(), [](const std::string& name) {
    return name.size() > 5 && name.compare(name.size() - 5, 5, "_Desk") == 0;
  }));
  // Set 1 of the script holds the keys 3, 4 and 9, while set 0 is empty.
  EXPECT_TRUE(p.phone->IsSoftKeyInSet(1, 4));
}

// Each case lists the codecs the server must see, in order. With a NAT address only the announced
// address changes; the phone still connects over loopback.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftPhoneRegistration,
    ::testing::Values(
        RegistrationCase{"DefaultCodecs", {}, nullptr, {{4, 40}, {2, 40}, {12, 60}}, "127.0.0.1"},
        RegistrationCase{"NarrowBandOnly", {12, 0}, nullptr, {{12, 60}}, "127.0.0.1"},
        RegistrationCase{"BehindNat", {4, 0}, "198.51.100.7", {{4, 40}}, "198.51.100.7"}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal has to surface in two ways: Register returns false, and exactly one
// RouterConnectError carries the text the server gave.
TEST(SoftPhoneRegistrationFailure, ARejectIsReportedAndTheSocketGoes) {
  media_test::TracedRoot root(2);
  auto script = soft_phone_test::OneLine();
  script.accept = false;
  script.rejectText = "No soft phones";
  SoftPhone p(11, script);
  EXPECT_FALSE(p.Register());
  const auto errors = p.events.Starting("RouterConnectError");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("RouterConnectError 8 SPhone"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("> Error No soft phones"), std::string::npos) << errors[0];
  EXPECT_TRUE(p.server.Received(0x27).empty());  // no Unregister before a registration
}

// ---- the media requests -----------------------------------------------------------------------------------

struct AckCase {
  const char* name;
  const char* natAddress;
  const char* announced;
};
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }
class SoftPhoneChannelAck : public ::testing::TestWithParam<AckCase> {};

// The pass-through id has four different bytes, so a swapped or shortened copy would show. The
// port must be even because RTP conventionally takes the even port of a pair and RTCP the odd one
// above it.
TEST_P(SoftPhoneChannelAck, AnswersWithItsAddressAnEvenPortAndThePassThroughId) {
  const auto& c = GetParam();
  media_test::TracedRoot root(2);
  SoftPhone p;
  if (c.natAddress) p.phone->SetNatAddress(c.natAddress);
  ASSERT_TRUE(p.Register());
  ASSERT_TRUE(p.server.SendOpenReceiveChannel(0xABCD1234, 20, 4));
  testing_lanko::ChannelAck ack;
  ASSERT_TRUE(p.server.WaitChannelAck(ack));
  EXPECT_EQ(ack.status, 0u);
  EXPECT_EQ(Dotted(ack.address), c.announced);
  EXPECT_EQ(ack.passThruPartyId, 0xABCD1234u);
  EXPECT_EQ(ack.port % 2, 0u);
  EXPECT_GE(ack.port, 6000u);
  EXPECT_LE(ack.port, 7000u);
  EXPECT_TRUE(p.events.Starting("LankoError").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftPhoneChannelAck,
                         ::testing::Values(AckCase{"LocalAddress", nullptr, "127.0.0.1"},
                                           AckCase{"PublicAddress", "203.0.113.9", "203.0.113.9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the far end gets for a payload code and a packet time.
struct PacketCase {
  // Both G.711 codecs carry 8 samples of one byte per millisecond, so 30 ms give 240 bytes and a
  // timestamp step of 240. G.729 packs 10 ms into 10 bytes: 20 ms give 20 bytes, while the
  // timestamp still moves by 160 samples.
  const char* name;
  uint32_t code;
  uint32_t packetMs;
  unsigned payloadType;
  size_t payloadBytes;
  uint32_t timestampStep;
};
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }
class SoftPhonePackets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(SoftPhonePackets, TheFarEndGetsPacketsOfTheCodecAndPacketTime) {
  const auto& c = GetParam();
  media_test::TracedRoot root(2);
  SoftPhone p;
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port(), c.code, c.packetMs));
  const auto packets = ReceivePackets(peer, 12);
  ASSERT_EQ(packets.size(), 12u);
  for (size_t i = 0; i < packets.size(); ++i) {
    const RtpPacket& packet = packets[i];
    EXPECT_EQ(packet.payloadType, c.payloadType) << i;
    EXPECT_EQ(packet.payload.size(), c.payloadBytes) << i;
    EXPECT_EQ(packet.tos, 0xB0) << i;
    // The marker bit announces the start of a run of audio, so only the first packet may carry it.
    EXPECT_EQ(packet.marker, i == 0) << i;
    EXPECT_EQ(packet.ssrc, packets[0].ssrc);
    if (i > 0) {
      // The cast keeps the difference in 16 bits, so a step from 65535 to 0 still counts as 1. The
      // 32-bit timestamps below wrap correctly without a cast.
      EXPECT_EQ(uint16_t(packet.sequence - packets[i - 1].sequence), 1u) << i;
      EXPECT_EQ(packet.timestamp - packets[i - 1].timestamp, c.timestampStep) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftPhonePackets,
    ::testing::Values(PacketCase{"MuLaw20ms", 4, 20, 0, 160, 160}, PacketCase{"ALaw20ms", 2, 20, 8, 160, 160},
                      PacketCase{"MuLaw30ms", 4, 30, 0, 240, 240},
                      PacketCase{"G729TwoFramesIn20ms", 12, 20, 18, 20, 160},
                      // No packet time, or less than a G.729A frame, is taken as 20 ms.
                      PacketCase{"MuLawNoPacketTime", 4, 0, 0, 160, 160},
                      PacketCase{"G729FiveMs", 12, 5, 18, 20, 160}),
    [](const auto& info) { return std::string(info.param.name); });

// Media events by callback version and payload code, and what a close leaves.
struct MediaEventCase {
  const char* name;
  int callbackVersion;
  uint32_t code;
  bool media;
  std::vector<std::string> events;
};
void PrintTo(const MediaEventCase& c, std::ostream* os) { *os << c.name; }
class SoftPhoneMediaEvents : public ::testing::TestWithParam<MediaEventCase> {};

// Packets rather than events show that media runs, because callback version 1 gets no
// MediaChannelReady. For the same reason the start is sent directly and not through StartMedia,
// which waits for that event.
TEST_P(SoftPhoneMediaEvents, StartAndCloseFireByVersionAndStopBothDirections) {
  const auto& c = GetParam();
  media_test::TracedRoot root(4);
  SoftPhone p(c.callbackVersion);
  ASSERT_TRUE(p.Register());
  ASSERT_NE(p.OpenChannel(), 0);
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.server.SendStartMediaTransmission("127.0.0.1", peer.Port(), c.code, 20));
  // Where media is expected, the wait is generous and ends with the third packet. Where none is
  // expected, 300 ms without a packet are enough to go on.
  EXPECT_EQ(ReceivePackets(peer, 3, c.media ? 3000 : 300).size(), c.media ? 3u : 0u);
  // StopMediaTransmission changes nothing.
  ASSERT_TRUE(p.server.SendId(0x8B));
  if (c.media) {
    EXPECT_EQ(ReceivePackets(peer, 3).size(), 3u);
  }
  ASSERT_TRUE(p.server.SendCloseReceiveChannel());
  // The close is answered by nothing; a barrier request shows that it has been handled.
  ASSERT_TRUE(p.server.SendConnectionStatisticsReq("2001", 1, 0));
  testing_lanko::ConnectionStatistics statistics;
  ASSERT_TRUE(p.server.WaitStatistics(statistics));
  EXPECT_TRUE(FallsSilent(peer));
  std::vector<std::string> media;
  // Calling rfind with position 0 is a prefix test. Leaving out the other events lets the
  // comparison below fix both the number and the order of the media events.
  for (const auto& e : p.events.All())
    if (e.rfind("Media", 0) == 0) media.push_back(e);
  EXPECT_EQ(media, c.events);
  EXPECT_EQ(root.Traced("LogChan\tRun ReceiverAudioChannel 1"), c.media);
  EXPECT_EQ(root.Traced("LogChan\tRun TransmitAudioChannel 1"), c.media);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftPhoneMediaEvents,
    ::testing::Values(MediaEventCase{"Version11", 11, 4, true, {"MediaChannelReady", "MediaChannelNotReady"}},
                      MediaEventCase{"Version1HearsNone", 1, 4, true, {}},
                      // An unknown payload code starts nothing and fires nothing; the close still reports.
                      MediaEventCase{"UnknownCode", 11, 99, false, {"MediaChannelNotReady"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The two starts differ in port and in codec, so a packet shows which media sent it: payload type
// 18 can only belong to the second. No close is sent between them, so the second start has to end
// the first media itself.
TEST(SoftPhoneMedia, ASecondStartReplacesTheRunningMedia) {
  media_test::TracedRoot root(4);
  SoftPhone p;
  ASSERT_TRUE(p.Register());
  ASSERT_NE(p.OpenChannel(), 0);
  rtp_peer::Socket first, second;
  ASSERT_TRUE(p.server.SendStartMediaTransmission("127.0.0.1", first.Port(), 4, 20));
  ASSERT_EQ(ReceivePackets(first, 3).size(), 3u);
  ASSERT_TRUE(p.server.SendStartMediaTransmission("127.0.0.1", second.Port(), 12, 20));
  const auto packets = ReceivePackets(second, 5);
  ASSERT_EQ(packets.size(), 5u);
  for (const auto& packet : packets) EXPECT_EQ(packet.payloadType, 18u);
  // Packets of the first media that still wait in the socket are read and dropped before the
  // silence is judged.
  EXPECT_TRUE(FallsSilent(first));
  // The first media was closed, its codecs deleted, before the second began.
  EXPECT_TRUE(root.Traced("Deleted codec[]"));
  EXPECT_TRUE(root.Traced("LogChan\tRun TransmitAudioChannel 2"));
  EXPECT_TRUE(p.events.WaitStarting("MediaChannelReady", 2));
}

TEST(SoftPhoneMedia, AfterARunThatEndedOnItsOwnTheNextCallStillSends) {
  media_test::TracedRoot root(4);
  platform::sound::WriteDeviceTable({"in virtual Failing failafter=2"});
  SoftPhone p;
  p.phone->SetRecordDevice("Failing");
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port()));
  // The recorder fails after two buffers: the transmit run ends by itself, before the close.
  ReceivePackets(peer, 2, 1000);
  EXPECT_TRUE(FallsSilent(peer));
  ASSERT_TRUE(p.server.SendCloseReceiveChannel());
  ASSERT_TRUE(p.events.WaitFor("MediaChannelNotReady"));
  p.phone->SetRecordDevice("Virtual 100");
  // The close left the RTP session usable: this start sends again without another
  // OpenReceiveChannel. The last argument waits for the second MediaChannelReady, since the first
  // is already recorded and would satisfy the wait at once.
  ASSERT_TRUE(p.StartMedia(peer.Port(), 4, 20, 2));
  EXPECT_EQ(ReceivePackets(peer, 5).size(), 5u);
}

TEST(SoftPhoneMedia, TakesRtpOnlyFromTheFarEndItWasGiven) {
  media_test::TracedRoot root(2);
  const std::string sink = root.File("speaker.raw");
  platform::sound::WriteDeviceTable({"out virtual Speaker sink=" + sink});
  SoftPhone p;
  p.phone->SetPlayDevice("Speaker");
  ASSERT_TRUE(p.Register());
  const uint16_t port = p.OpenChannel();
  ASSERT_NE(port, 0);
  rtp_peer::Socket peer("127.0.0.1"), stranger("127.0.0.2");
  ASSERT_TRUE(stranger.Bound());
  ASSERT_TRUE(p.StartMedia(peer.Port()));
  // mu-law 0x00 decodes to the most negative sample, 0x80 to the most positive one. The stranger's packets go
  // first and carry the lower SSRC, so that they would be heard first and counted first if taken.
  constexpr int kPackets = 10;
  for (int i = 0; i < kPackets; ++i)
    stranger.SendTo(port, endpoint_test::DataPacket(0, uint16_t(i), uint32_t(160 * i), 1, std::vector<uint8_t>(160, 0x00)));
  // Starting at sequence 100 and timestamp 3200 keeps these packets apart from the stranger's,
  // whose numbers run from 0.
  for (int i = 0; i < kPackets; ++i)
    peer.SendTo(port, endpoint_test::DataPacket(0, uint16_t(100 + i), uint32_t(160 * (i + 20)), 2,
                                                std::vector<uint8_t>(160, 0x80), i == 0));
  // Ten packets of 160 samples, with two bytes for each sample once decoded, make 3200 bytes.
  const size_t expected = size_t(kPackets) * 320;
  const auto end = Clock::now() + std::chrono::seconds(5);
  std::vector<uint8_t> played;
  // The sink grows while the phone plays, so it is read again every 10 ms until the audio is there
  // or five seconds are over. The size check after the loop tells the two endings apart.
  while ((played = endpoint_test::ReadAll(sink)).size() < expected && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(played.size(), expected);
  const auto samples = media_test::ScriptedChannel::AsSamples(played);
  // The variable counts bytes, so half of it is the number of 16-bit samples: 1600, the audio of
  // all ten packets. Audio from the stranger would show up as negative samples.
  EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + long(expected / 2), [](int16_t s) { return s > 0; }));

  ASSERT_TRUE(p.server.SendCloseReceiveChannel());
  // The counters are asked for after the close, so they have to outlive the media they describe.
  ASSERT_TRUE(p.server.SendConnectionStatisticsReq("2001", 5, 1));
  testing_lanko::ConnectionStatistics statistics;
  ASSERT_TRUE(p.server.WaitStatistics(statistics));
  EXPECT_EQ(statistics.directoryNumber, "2001");
  EXPECT_EQ(statistics.callReference, 5u);
  EXPECT_EQ(statistics.statsProcessing, 1u);
  // Ten and not twenty: the stranger's packets are left out of the counters as well. Octets cover
  // the payload alone, 10 x 160 = 1600, without the RTP headers.
  EXPECT_EQ(statistics.recvPackets, uint32_t(kPackets));
  EXPECT_EQ(statistics.recvOctets, uint32_t(kPackets * 160));
  EXPECT_EQ(statistics.lostPackets, 0u);
  EXPECT_GT(statistics.sendPackets, 0u);
  EXPECT_EQ(statistics.sendOctets, statistics.sendPackets * 160);
  EXPECT_EQ(statistics.jitter, 0u);
  EXPECT_EQ(statistics.latency, 0u);
}

TEST(SoftPhoneMedia, TheStartTellsTheFarEndWhoSendsAtOnce) {
  media_test::TracedRoot root(2);
  SoftPhone p;
  // A data port whose neighbour, the control port, is free as well.
  std::unique_ptr<rtp_peer::Socket> data, control;
  // The port above the data port may be taken, so up to 50 pairs are tried. Dropping a control
  // socket that did not bind makes a null pointer after the loop mean that no pair was found.
  for (int attempt = 0; attempt < 50; ++attempt) {
    data = std::make_unique<rtp_peer::Socket>();
    // Port 65535 has no neighbour above it; adding one in 16 bits would give 0.
    if (data->Port() == 0xFFFF) continue;
    control = std::make_unique<rtp_peer::Socket>("127.0.0.1", uint16_t(data->Port() + 1));
    if (control->Bound()) break;
    control.reset();
  }
  ASSERT_TRUE(control);
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(data->Port()));
  // The session's own reports come much later: what arrives now is the start's description.
  const auto datagram = control->Receive(3000);
  ASSERT_TRUE(datagram);
  const auto compound = rtp_peer::DecodeCompound(datagram->bytes);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(compound.errors.empty()) << compound.errors.front();
  // 202 is the RTCP packet type of a source description, and item type 1 inside it is the CNAME.
  EXPECT_NE(std::find(compound.types.begin(), compound.types.end(), 202u), compound.types.end());
  EXPECT_TRUE(std::any_of(compound.items.begin(), compound.items.end(),
                          [](const auto& item) { return item.first == 1 && !item.second.empty(); }))
      << "a CNAME item";
  // It describes the source of the audio that follows.
  const auto packets = ReceivePackets(*data, 1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(compound.reporter, packets[0].ssrc);
}

// Packets do flow before the close, so the zero counters come from the request's last argument, 0,
// and not from an idle call. The directory number of 23 characters has to come back uncut.
TEST(SoftPhoneMedia, StatisticsWithoutProcessingAreZero) {
  media_test::TracedRoot root(2);
  SoftPhone p;
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port()));
  ASSERT_EQ(ReceivePackets(peer, 3).size(), 3u);
  ASSERT_TRUE(p.server.SendCloseReceiveChannel());
  ASSERT_TRUE(p.server.SendConnectionStatisticsReq("12345678901234567890123", 9, 0));
  testing_lanko::ConnectionStatistics statistics;
  ASSERT_TRUE(p.server.WaitStatistics(statistics));
  EXPECT_EQ(statistics.directoryNumber, "12345678901234567890123");
  EXPECT_EQ(statistics.callReference, 9u);
  EXPECT_EQ(statistics.sendPackets + statistics.sendOctets + statistics.recvPackets + statistics.recvOctets +
                statistics.lostPackets,
            0u);
}

// ---- devices and injection --------------------------------------------------------------------------------

struct DeviceErrorCase {
  const char* name;
  const char* record;
  const char* play;
  // Compared as a whole, so the error number, the wording and the device name must all match what
  // the phone reports.
  std::string error;
};
void PrintTo(const DeviceErrorCase& c, std::ostream* os) { *os << c.name; }
class SoftPhoneDeviceErrors : public ::testing::TestWithParam<DeviceErrorCase> {};

// Only Mic and Speaker are in the device table, and each case replaces just one of them with '#9'.
// The other device opens, so a single error is expected.
TEST_P(SoftPhoneDeviceErrors, ADeviceThatDoesNotOpenIsReportedAndTheMediaStillStarts) {
  const auto& c = GetParam();
  media_test::TracedRoot root(2);
  platform::sound::WriteDeviceTable({"in virtual Mic", "out virtual Speaker"});
  SoftPhone p;
  p.phone->SetRecordDevice(c.record);
  p.phone->SetPlayDevice(c.play);
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port()));
  std::vector<std::string> reports;
  for (const auto& e : p.events.All())
    if (e.rfind("LankoError", 0) == 0 || e.rfind("Media", 0) == 0) reports.push_back(e);
  // Comparing the complete list fixes the order too: the device error comes before
  // MediaChannelReady, and no second error may appear.
  EXPECT_EQ(reports, (std::vector<std::string>{c.error, "MediaChannelReady"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftPhoneDeviceErrors,
    ::testing::Values(DeviceErrorCase{"Recorder", "#9", "Speaker", "LankoError 4 Can not open recoder '#9'"},
                      DeviceErrorCase{"Player", "Mic", "#9", "LankoError 5 Can not open player '#9'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server's packet time longer than the codec carries: the sound buffers it sizes stay within what the longest
// packet needs (also where packet time x 8 would wrap), and the call sends packets of the longest time.
struct LongPacketCase {
  const char* name;
  uint32_t code;
  // Eight bytes per millisecond give the buffer size. 1000 ms would need 8000 bytes, but the G.711
  // cases stop at 256 ms, which is 2048 bytes. 0x20000000 x 8 is 2^32 and wraps to 0 in 32 bits,
  // and 0x20000001 x 8 wraps to 8, so the time has to be limited before it is multiplied.
  uint32_t packetMs;
  int bufferBytes;
  size_t payloadBytes;
  uint32_t timestampStep;
};
void PrintTo(const LongPacketCase& c, std::ostream* os) { *os << c.name; }
class SoftPhoneLongPackets : public ::testing::TestWithParam<LongPacketCase> {};

TEST_P(SoftPhoneLongPackets, SoundBuffersAreSizedForTheLongestPacketTheCodecCarries) {
  const auto& c = GetParam();
  media_test::TracedRoot root(3);
  platform::sound::WriteDeviceTable({"in virtual Mic", "out virtual Speaker"});
  SoftPhone p;
  p.phone->SetRecordDevice("Mic");
  p.phone->SetPlayDevice("Speaker");
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port(), c.code, c.packetMs));
  // A G.729 packet of 20480 samples lasts 2.56 seconds at 8 kHz, which is close to the default
  // wait of 3 seconds, so each receive gets 10 seconds here.
  const auto packets = ReceivePackets(peer, 2, 10000);
  ASSERT_EQ(packets.size(), 2u);
  for (const auto& packet : packets) EXPECT_EQ(packet.payload.size(), c.payloadBytes);
  EXPECT_EQ(packets[1].timestamp - packets[0].timestamp, c.timestampStep);
  const std::string size = std::to_string(c.bufferBytes);
  EXPECT_TRUE(root.Traced("SoundChannel\tMic recording 8 buffers of " + size + " bytes"));
  EXPECT_TRUE(root.Traced("SoundChannel\tSpeaker playing 8 buffers of " + size + " bytes"));
  EXPECT_TRUE(root.Traced("Codec\tOpened sound channel \"Speaker\" for playing using 8x" + size + " byte buffers."));
  EXPECT_TRUE(p.events.Starting("LankoError").empty());
}

// The G.729 limit is 256 frames of 10 bytes, 2560 bytes in all; at 80 samples a frame the
// timestamp moves by 20480. The A-law time does not wrap, but eight buffers of 0x10000000 bytes
// would take 2 GiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftPhoneLongPackets,
    ::testing::Values(LongPacketCase{"MuLawSecond", 4, 1000, 2048, 2048, 2048},
                      LongPacketCase{"MuLawOfWrappingBufferSize", 4, 0x20000000, 2048, 2048, 2048},
                      LongPacketCase{"ALawOfGigabyteBuffers", 2, 0x02000000, 2048, 2048, 2048},
                      LongPacketCase{"G729OfWrappingBufferSize", 12, 0x20000001, 20480, 2560, 20480}),
    [](const auto& info) { return std::string(info.param.name); });

// What the far end hears of a tone injected into a path, with or without the media flag.
struct InjectionCase {
  const char* name;
  // The cases use 1 for the local path and 2 for the path to the far end.
  int paths;
  bool mediaFlag;
  bool farEndHearsTone;
};
void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }
class SoftPhoneInjection : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(SoftPhoneInjection, TheFarEndHearsWhatItsPathCarries) {
  const auto& c = GetParam();
  media_test::TracedRoot root(2);
  SoftPhone p;
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port()));
  // Set after the start, because a start clears the flag.
  if (c.mediaFlag) p.phone->SetMediaFlag(1);
  EXPECT_TRUE(p.phone->InjectTone(0, 5, 2000, c.paths));
  // Looks through twenty packets for a byte that is neither of the two mu-law zero codes; a single
  // such byte counts as tone. The result is also false when no packets arrive.
  auto heard = [&] {
    // Packets already on their way when the tone was queued are passed over.
    ReceivePackets(peer, 3);
    bool tone = false;
    for (const auto& packet : ReceivePackets(peer, 20))
      tone = tone || std::any_of(packet.payload.begin(), packet.payload.end(),
                                 [](uint8_t b) { return b != kMuLawSilence && b != 0x7F; });
    return tone;
  };
  EXPECT_EQ(heard(), c.farEndHearsTone);
  if (c.mediaFlag) {
    // The next start clears the flag.
    EXPECT_EQ(p.phone->GetMediaFlag(), 1);
    // The same peer gets a new start, again waiting for the second MediaChannelReady. With the
    // flag cleared, a tone on the same path must now be heard, which ties the earlier silence to
    // the flag and not to the path.
    ASSERT_TRUE(p.StartMedia(peer.Port(), 4, 20, 2));
    EXPECT_EQ(p.phone->GetMediaFlag(), 0);
    EXPECT_TRUE(p.phone->InjectTone(0, 5, 2000, c.paths));
    EXPECT_TRUE(heard());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftPhoneInjection,
                         ::testing::Values(InjectionCase{"FarEndPath", 2, false, true},
                                           InjectionCase{"LocalPathOnly", 1, false, false},
                                           InjectionCase{"MediaFlagSilencesTheFarEnd", 2, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoftPhoneInjection, AStopEntryEndsWhatTheFarEndIsSentAndFinishedSourcesAreReported) {
  media_test::TracedRoot root(2);
  SoftPhone p;
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port()));
  const std::string wav = root.File("short.wav");
  // 800 samples at 8000 Hz last 100 ms, so this source soon ends by itself. The 42 passed with it
  // below is the number that returns in FinishInject.
  ASSERT_TRUE(media_test::WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, media_test::Ramp(800)));
  EXPECT_TRUE(p.phone->InjectAudioFileEx(0, wav.c_str(), 2, 42, 1, 0));
  ASSERT_TRUE(p.events.WaitFor("FinishInject 42"));
  // The media is not closed here. After this call the peer must get no packets at all, not even
  // packets of silence.
  EXPECT_TRUE(p.phone->StopInjectAudio(0));
  EXPECT_TRUE(FallsSilent(peer));
}

// ---- a call of two soft phones ----------------------------------------------------------------------------

class SoftPhoneCall : public ::testing::TestWithParam<std::pair<uint32_t, double>> {};

// The parameter pairs a payload code with the signal-to-noise ratio in dB that a block has to
// reach. G.711 keeps the waveform and is held to 30 dB; G.729 models speech without following the
// waveform closely, so only 5 dB are asked of it.
TEST_P(SoftPhoneCall, WhatAInjectsForTheFarEndReachesBsSpeaker) {
  const auto [code, snrDb] = GetParam();
  constexpr int kSeconds = 3;
  media_test::TracedRoot root(2);
  const std::string sinkB = root.File("speakerB.raw");
  platform::sound::WriteDeviceTable({"in virtual MicA", "out virtual SpeakerA sink=" + root.File("speakerA.raw"),
                                     "in virtual MicB", "out virtual SpeakerB sink=" + sinkB});
  const std::string source = root.File("source.wav");
  const std::vector<int16_t> signal = signal_quality::GlidingHarmonics(kSeconds);
  ASSERT_TRUE(media_test::WriteSoundFile(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, signal_quality::kRate, 1, signal));

  SoftPhone a, b;
  a.phone->SetRecordDevice("MicA");
  a.phone->SetPlayDevice("SpeakerA");
  b.phone->SetRecordDevice("MicB");
  b.phone->SetPlayDevice("SpeakerB");
  ASSERT_TRUE(a.Register("SEP000A"));
  ASSERT_TRUE(b.Register("SEP000B"));
  // Both channels are opened before either start, because each phone has to be given the port of
  // the other.
  const uint16_t portA = a.OpenChannel(1), portB = b.OpenChannel(2);
  ASSERT_NE(portA, 0);
  ASSERT_NE(portB, 0);
  // B starts first, so it is already receiving when A begins to send.
  ASSERT_TRUE(b.StartMedia(portA, code));
  ASSERT_TRUE(a.StartMedia(portB, code));
  ASSERT_TRUE(a.phone->InjectAudioFileEx(0, source.c_str(), 2, 7, 1, 0));
  ASSERT_TRUE(a.events.WaitFor("FinishInject 7", 15000));
  // The tail is on its way: B's speaker plays 400 ms more.
  const size_t enough = endpoint_test::ReadAll(sinkB).size() + 400 * 16;
  // FinishInject tells that A is done with the source, not that B has played it. At 8 samples of
  // two bytes per millisecond, the 400 ms added above are 6400 more bytes in the sink. The limit
  // of five seconds ends the wait if B stops playing early.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (endpoint_test::ReadAll(sinkB).size() < enough && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Both phones are released before the sink is read for the comparison, so the capture no longer
  // grows.
  a.phone.reset();
  b.phone.reset();

  const auto capture = media_test::ScriptedChannel::AsSamples(endpoint_test::ReadAll(sinkB));
  ASSERT_GE(capture.size(), signal.size());
  std::string report;
  // The share of 0.95 lets one block in twenty miss the limit; the report text explains a failure.
  EXPECT_GE(signal_quality::ShareOfGoodBlocks(signal, capture, snrDb, report), 0.95) << report;
}

INSTANTIATE_TEST_SUITE_P(Codecs, SoftPhoneCall,
                         ::testing::Values(std::make_pair(4u, 30.0), std::make_pair(2u, 30.0),
                                           std::make_pair(12u, 5.0)),
                         [](const auto& info) { return "PayloadCode" + std::to_string(info.param.first); });

// ---- tear-down --------------------------------------------------------------------------------------------

TEST(SoftPhoneTearDown, AReleaseWhileMediaRunsEndsEverythingAndFiresDestroyedLast) {
  media_test::TracedRoot root(4);
  SoftPhone p;
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.Register() && p.OpenChannel() != 0 && p.StartMedia(peer.Port(), 12));
  ASSERT_EQ(ReceivePackets(peer, 3).size(), 3u);
  const auto started = Clock::now();
  // Resetting the pointer calls Release, while the server and the event recorder stay alive in p,
  // so what the phone did during its release can still be checked. The media is running at this
  // point and no close has been sent.
  p.phone.reset();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  // The last entry of the list is compared, so a callback that arrives after Destroyed makes the
  // test fail.
  EXPECT_EQ(p.events.All().back(), "Destroyed");
  EXPECT_TRUE(root.Traced("LankoPhone::~LankoPhone() : exit"));
  EXPECT_TRUE(root.Traced("LogChan\tFinish ReceiverAudioChannel 2"));
  EXPECT_TRUE(root.Traced("LogChan\tFinish TransmitAudioChannel 2"));
  EXPECT_TRUE(FallsSilent(peer));
  // The release has to end the audio threads too; one that lived on would be working for a phone
  // that is gone.
  EXPECT_TRUE(endpoint_test::ThreadsGone("AudioThread"));
}

}  // namespace
