// The RTP session over UDP against a far end of plain sockets on the loopback interface, and the receive
// accounting and control-packet handling fed with crafted packets.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <tuple>

#include "phoneproto/media/RtpUdp.h"
#include "phoneproto/media/tests/media_test_support.h"
#include "phoneproto/media/tests/rtp_peer.h"

namespace {

using rtp_peer::Be32;
using Address = platform::Ipv4Address;
constexpr Address kLoopback{0x7F000001};
constexpr unsigned kPcma = RTP_DataFrame::PCMA;

// Lays out the fixed 12-byte RTP header by hand, big-endian: 0x80 is version 2 with no padding,
// extension or contributing sources, then type, sequence number, timestamp and source. The payload
// stays zero, so the default of 20 bytes makes a datagram of 32.
std::vector<uint8_t> DataPacket(uint16_t seq, uint32_t ssrc, uint32_t ts = 0, size_t payload = 20) {
  std::vector<uint8_t> b(12 + payload, 0);
  b[0] = 0x80;
  b[1] = uint8_t(kPcma);
  b[2] = uint8_t(seq >> 8);
  b[3] = uint8_t(seq);
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = uint8_t(ts >> (24 - 8 * i));
    b[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
  }
  return b;
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
}

// One RTCP packet: header with count and type, the words given, the length field from them (or as claimed).
std::vector<uint8_t> Rtcp(unsigned count, unsigned type, const std::vector<uint8_t>& payload, int claimedWords = -1) {
  // RTCP counts its length in 32-bit words without the header word, so the field equals the
  // payload in words, rounded up: 8 bytes give (8 + 3) / 4 = 2. A claimed value replaces only the
  // field and leaves the bytes as they are, which is how a packet is made to run past its
  // datagram.
  const unsigned words = claimedWords >= 0 ? unsigned(claimedWords) : unsigned((payload.size() + 3) / 4);
  std::vector<uint8_t> b = {uint8_t(0x80 | count), uint8_t(type), uint8_t(words >> 8), uint8_t(words)};
  b.insert(b.end(), payload.begin(), payload.end());
  while ((b.size() % 4) != 0) b.push_back(0);
  return b;
}

// Builds a 24-byte report block of six words. The second word packs two values, the fraction lost
// in the top byte and the cumulative loss in the low 24 bits. 77 is the extended highest sequence
// number and 5 the jitter; the last two words are the time of the last sender report and the delay
// since it.
std::vector<uint8_t> Block(uint32_t ssrc, uint32_t lsr = 0, uint32_t dlsr = 0) {
  std::vector<uint8_t> b;
  Put32(b, ssrc);
  Put32(b, 0x01000002);  // fraction 1, lost 2
  Put32(b, 77);
  Put32(b, 5);
  Put32(b, lsr);
  Put32(b, dlsr);
  return b;
}

// The text length goes into one byte, so an item holds at most 255 bytes.
std::vector<uint8_t> Chunk(uint32_t ssrc, const std::vector<std::pair<uint8_t, std::string>>& items) {
  std::vector<uint8_t> b;
  Put32(b, ssrc);
  for (const auto& [type, text] : items) {
    b.push_back(type);
    b.push_back(uint8_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
  }
  // The zero that ends the item list is pushed before the padding, so there is one even when the
  // items already end on a word boundary. With the item {1, "a@b"} the chunk has 4 + 2 + 3 = 9
  // bytes, 10 with the terminator and 12 after padding.
  b.push_back(0);
  while (b.size() % 4) b.push_back(0);
  return b;
}

// A compound is its packets laid end to end with nothing between them, so this joins whole RTCP
// packets as well as the pieces of one payload.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

RTP_ControlFrame ControlFrame(const std::vector<uint8_t>& bytes) {
  RTP_ControlFrame frame(int(bytes.size()));
  std::memcpy(frame.GetPointer(), bytes.data(), bytes.size());
  return frame;
}

// Records what the receive handlers were given.
class RecordingSession : public RTP_UDP {
 public:
  using RTP_UDP::RTP_UDP;
  std::vector<std::pair<SenderReport, ReceiverReportArray>> senderReports;
  std::vector<ReceiverReportArray> receiverReports;
  std::vector<SourceDescriptionArray> descriptions;
  std::vector<std::pair<std::vector<uint32_t>, std::string>> goodbyes;
  // Name, subtype, source and data size. The data bytes themselves are not kept.
  std::vector<std::tuple<std::string, unsigned, uint32_t, size_t>> applications;

  // Like the other overrides here, it records first and then calls the base handler, so the
  // session's own processing still runs and a test sees both the call and its effects.
  void OnRxSenderReport(const SenderReport& s, const ReceiverReportArray& r) override {
    senderReports.emplace_back(s, r);
    RTP_UDP::OnRxSenderReport(s, r);
  }
  void OnRxReceiverReport(uint32_t src, const ReceiverReportArray& r) override {
    receiverReports.push_back(r);
    RTP_UDP::OnRxReceiverReport(src, r);
  }
  void OnRxSourceDescription(const SourceDescriptionArray& d) override {
    descriptions.push_back(d);
    RTP_UDP::OnRxSourceDescription(d);
  }
  void OnRxGoodbye(const std::vector<uint32_t>& s, const std::string& reason) override {
    goodbyes.emplace_back(s, reason);
    RTP_UDP::OnRxGoodbye(s, reason);
  }
  void OnRxApplDefined(const std::string& n, unsigned sub, uint32_t src, const uint8_t* d, size_t size) override {
    applications.emplace_back(n, sub, src, size);
    RTP_UDP::OnRxApplDefined(n, sub, src, d, size);
  }
};

// Appends each notice to a vector owned by the test, which therefore has to outlive the session
// that calls back into it.
struct Notices : RTP_UserData {
  std::vector<std::pair<uint32_t, RtcpUserInfo>>* seen;
  explicit Notices(std::vector<std::pair<uint32_t, RtcpUserInfo>>* s) : seen(s) {}
  void OnRxUserInfo(uint32_t ssrc, const RtcpUserInfo& info) override { seen->emplace_back(ssrc, info); }
};

// A session without sockets that keeps every control frame it is asked to write.
class ScriptedSession : public RTP_Session {
 public:
  using RTP_Session::RTP_Session;
  std::vector<std::vector<uint8_t>> written;
  bool ReadData(RTP_DataFrame&) override { return false; }
  // Runs the frame through OnSendData, the step in which the session accounts for it and may write
  // a report, and fails only when that step aborts the transport.
  bool WriteData(RTP_DataFrame& frame) override { return OnSendData(frame) != e_AbortTransport; }
  bool WriteControl(RTP_ControlFrame& frame) override {
    // Keeps just the bytes of the compound, not the whole frame buffer, so that decoding them
    // meets nothing after the last packet.
    written.emplace_back(frame.GetPointer(), frame.GetPointer() + frame.GetCompoundSize());
    return true;
  }
  void Close(bool) override {}
  std::string GetLocalHostName() override { return "host"; }
};

// Stands in for the session towards a bare RtpSourceIn: every report request succeeds and the
// statistics callbacks do nothing, so the per-source counting can be tested alone.
struct AlwaysReports : IRtcpUtility {
  bool SendReport() override { return true; }
  void OnTxStatistics() override {}
  void OnRxStatistics() override {}
};

// The constructor takes the payload size, without the header: 20 here is 20 bytes of payload.
RTP_DataFrame Frame(uint16_t seq, uint32_t ssrc) {
  RTP_DataFrame frame(20);
  frame.SetPayloadType(kPcma);
  frame.SetSequenceNumber(seq);
  frame.SetSyncSource(ssrc);
  return frame;
}

// Builds the name the session is expected to announce, the effective user at the host name. A
// process whose user id has no password entry gets "user" instead. The host buffer starts zeroed
// and one byte is held back, so the name stays terminated even when it is cut.
std::string ExpectedCanonicalName() {
  const passwd* pw = ::getpwuid(::geteuid());
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return std::string(pw ? pw->pw_name : "user") + "@" + host;
}

// Opens on the loopback within a wide range, so that parallel tests each find a free pair.
void OpenOnLoopback(RTP_UDP& session) { ASSERT_TRUE(session.Open(kLoopback, 30000, 60000, RTP_UDP::kTypeOfService)); }

}  // namespace

// ---- receive accounting per source

struct SequenceCase {
  const char* name;
  std::vector<uint16_t> sequence;
  // A packet that arrives late counts as out of order and is not accepted, and it does not lower
  // the loss: in 10, 11, 13, 12 the loss stays 1 and three packets are accepted.
  uint32_t lost, outOfOrder, accepted;
  uint16_t expected;
  uint32_t reportedHighest;  // the extended highest sequence number a report block then carries
  // Loss since the previous report in 256ths, rounded down. For 10, 11, 13 one of four is missing,
  // 256 / 4 = 64; for 65533, 2 four of six are missing, 4 * 256 / 6 = 170.
  unsigned fraction;
};

TEST(RtpSourceIn, CountsLossLatenessAndTheExtendedHighestSequence) {
  // One packet at 100, then 90 down to 80. All eleven are refused as late, but by the last of them
  // the source has given up its old position and follows the new one: it expects 81 and reports 80
  // as the highest.
  std::vector<uint16_t> elevenLate = {100};
  for (uint16_t s = 90; s >= 80; --s) elevenLate.push_back(s);
  // The extended number adds 65536 for each wrap: 65534, 65535, 0, 1 ends at 65536 + 1 = 65537. A
  // packet numbered 65534 after 0 and 1 is taken as late, not as a huge jump forward, so the
  // highest stays 1.
  const SequenceCase cases[] = {
      {"gap", {10, 11, 13}, 1, 0, 3, 14, 13, 64},
      {"late one dropped", {10, 11, 13, 12}, 1, 1, 3, 14, 13, 64},
      {"wrap in order", {65534, 65535, 0, 1}, 0, 0, 4, 2, 65537, 0},
      {"late just before a wrap", {0, 1, 65534}, 0, 1, 2, 2, 1, 0},
      {"jump across a wrap", {65533, 2}, 4, 0, 2, 3, 65538, 170},
      {"eleven late in a row", elevenLate, 0, 11, 1, 81, 80, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RtpSourceIn source(7);
    AlwaysReports utility;
    uint32_t accepted = 0;
    for (uint16_t seq : c.sequence)
      if (source.OnReceiveData(Frame(seq, 7), true, utility) == RtpSourceIn::e_ProcessPacket) ++accepted;
    EXPECT_EQ(source.GetPacketsLost(), c.lost);
    EXPECT_EQ(source.GetPacketsOutOfOrder(), c.outOfOrder);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(source.GetExpectedSequence(), c.expected);
    // The report block as it goes on the wire: source in bytes 0 to 3, fraction lost in byte 4,
    // cumulative loss in bytes 5 to 7, extended highest sequence number in bytes 8 to 11.
    uint8_t block[24] = {};
    source.AddReceiverReport(block);
    EXPECT_EQ(Be32(block), 7u);
    EXPECT_EQ(block[4], c.fraction);
    EXPECT_EQ(Be32(block + 8), c.reportedHighest);
  }
}

TEST(RtpSourceIn, LaterReportsCarryTheHighestSinceAndOnlyTheirOwnLoss) {
  RtpSourceIn source(7);
  AlwaysReports utility;
  for (uint16_t seq : {10, 12}) source.OnReceiveData(Frame(seq, 7), true, utility);
  uint8_t block[24] = {};
  source.AddReceiverReport(block);
  // 10 and 12 make three expected packets with one lost, 256 / 3 = 85.
  EXPECT_EQ(block[4], 256 / 3);
  for (uint16_t seq : {13, 14, 15}) source.OnReceiveData(Frame(seq, 7), true, utility);
  source.AddReceiverReport(block);
  // The fraction starts afresh with each report, and 13, 14, 15 came complete, so it is 0. The
  // cumulative loss checked below is not reset and still holds the one packet missing from the
  // first interval.
  EXPECT_EQ(block[4], 0);
  EXPECT_EQ(Be32(block + 8), 15u);
  EXPECT_EQ((uint32_t(block[5]) << 16) | (uint32_t(block[6]) << 8) | block[7], 1u);
}

// ---- sources, reports and descriptions without sockets

TEST(RtpSession, KeepsAtMostThirtyTwoSourcesAndThirtyOneBlocks) {
  ScriptedSession session(1);
  for (uint32_t ssrc = 1; ssrc <= 33; ++ssrc) session.OnReceiveData(Frame(5, ssrc));
  EXPECT_EQ(session.GetSourceCount(), RTP_Session::kMaxSources);
  EXPECT_FALSE(session.HasSource(33));
  EXPECT_EQ(session.OnReceiveData(Frame(6, 33)), RTP_Session::e_IgnorePacket);
  // Set after the packets are in. At interval 0 the session writes a report on receiving a packet,
  // and then more than the single compound asked for here would have been written.
  session.SetReportInterval(0);
  ASSERT_TRUE(session.SendReport());
  ASSERT_EQ(session.written.size(), 1u);
  const auto c = rtp_peer::DecodeCompound(session.written[0]);
  EXPECT_TRUE(c.errors.empty()) << c.errors.front();
  EXPECT_EQ(c.types.front(), 201u);
  // The count field of a report has five bits, so one report holds 31 blocks at most, one fewer
  // than the sources kept.
  EXPECT_EQ(c.blocks, RTP_Session::kMaxReportBlocks);
}

TEST(RtpSession, ReportsFollowWhatWasSentAndReceived) {
  ScriptedSession session(1);
  // With interval 0 a report is due at once, so each packet received or sent below brings one
  // without any waiting.
  session.SetReportInterval(0);
  ASSERT_TRUE(session.SendReport());
  EXPECT_TRUE(session.written.empty()) << "neither sent nor received";

  session.OnReceiveData(Frame(5, 11));
  ASSERT_EQ(session.written.size(), 1u);
  auto c = rtp_peer::DecodeCompound(session.written.back());
  // 201 is a receiver report and 202 a source description. Once the session has sent data itself,
  // the leading packet becomes a sender report, 200, which still carries the block about source
  // 11.
  EXPECT_EQ(c.types, (std::vector<unsigned>{201, 202}));
  EXPECT_EQ(c.blocks, 1u);
  EXPECT_EQ(c.reporter, session.GetSyncSourceOut());

  RTP_DataFrame out(20);
  session.WriteData(out);
  c = rtp_peer::DecodeCompound(session.written.back());
  EXPECT_EQ(c.types, (std::vector<unsigned>{200, 202}));
  EXPECT_EQ(c.blocks, 1u);
  EXPECT_TRUE(c.errors.empty());
}

TEST(RtpSession, DescriptionOnDemandPutsEmailBeforePhone) {
  ScriptedSession session(1);
  ASSERT_TRUE(session.SendSourceDescription());
  ASSERT_EQ(session.written.size(), 1u);
  const auto c = rtp_peer::DecodeCompound(session.written[0]);
  EXPECT_TRUE(c.errors.empty());
  // A compound has to begin with a report, so a description asked for before any traffic is
  // preceded by a receiver report with no blocks.
  EXPECT_EQ(c.types, (std::vector<unsigned>{201, 202}));
  EXPECT_EQ(c.blocks, 0u);
  std::vector<unsigned> types;
  for (const auto& item : c.items) types.push_back(item.first);
  // The item types are 1 name of record, 2 name, 3 email, 4 phone, 5 location, 6 tool and 7 note.
  // The periodic report over UDP ends the other way round, with 4 before 3.
  EXPECT_EQ(types, (std::vector<unsigned>{1, 6, 2, 5, 7, 3, 4}));
}

TEST(RtpSession, MergesDescriptionsAndNotifiesChanges) {
  std::vector<std::pair<uint32_t, RtcpUserInfo>> seen;
  ScriptedSession session(1, new Notices(&seen));
  const uint32_t own = session.GetSyncSourceOut();
  // One past the session's own source, so the two differ whatever number the session drew, even
  // when the addition wraps to 0.
  const uint32_t other = own + 1;
  struct Step {
    const char* name;
    uint32_t ssrc;
    std::vector<std::pair<uint8_t, std::string>> items;
    size_t notices;  // total after the step
    std::string note;
  } steps[] = {
      {"new source", other, {{1, "a@b"}}, 1, ""},
      {"same cname", other, {{1, "a@b"}}, 1, ""},
      {"changed cname", other, {{1, "c@d"}}, 2, ""},
      {"plain note", other, {{7, "abc"}}, 3, "abc"},
      {"plain note again", other, {{7, "abc"}}, 3, "abc"},
      {"tagged note repeats still count", other, {{7, "*TG*abc"}}, 4, "abc"},
      {"own source is stored silently", own, {{1, "me"}}, 4, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    auto frame = ControlFrame(Rtcp(1, 202, Chunk(s.ssrc, s.items)));
    session.OnReceiveControl(frame);
    EXPECT_EQ(seen.size(), s.notices);
    ASSERT_NE(session.GetUserInfo(s.ssrc), nullptr);
    if (s.ssrc == other) {
      EXPECT_EQ(session.GetUserInfo(other)->note, s.note);
    }
  }
  EXPECT_EQ(session.GetUserInfo(own)->cname, "me");
}

// A description from a 33rd source is dropped rather than pushing out an older one, so looking
// that source up gives null.
TEST(RtpSession, KeepsAtMostThirtyTwoUserInfos) {
  ScriptedSession session(1);
  for (uint32_t ssrc = 1; ssrc <= 33; ++ssrc) {
    auto frame = ControlFrame(Rtcp(1, 202, Chunk(ssrc, {{1, "x"}})));
    session.OnReceiveControl(frame);
  }
  EXPECT_EQ(session.GetUserInfoCount(), RTP_Session::kMaxUserInfos);
  EXPECT_EQ(session.GetUserInfo(33), nullptr);
}

// ---- received control packets

struct ControlCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // How often each receive handler is to be called. A truncated packet reaches none of them.
  size_t senderReports, receiverReports, descriptions, goodbyes, applications;
  std::vector<std::string> lines;
};

TEST(RtpSession, ParsesCompoundsAndDropsOnlyThePacketsThatRunPastTheirEnd) {
  // The fixed part of a sender report: source, 8 bytes of NTP time, RTP timestamp, packet count
  // and octet count, 24 bytes in all. Report blocks follow it.
  std::vector<uint8_t> sr(24, 0);
  // A bad packet is one whose count or inner length asks for more than its own length field
  // covers: two blocks need 24 + 48 = 72 bytes where 48 came, and an item claims 200 bytes where
  // two follow. The length field still leads to the next packet, so that one is parsed. A length
  // that runs past the datagram, 9 words after the header where one came, leaves nothing to parse.
  const ControlCase cases[] = {
      {"report and description", Cat({Rtcp(1, 200, Cat({sr, Block(9)})), Rtcp(1, 202, Chunk(9, {{1, "x"}}))}),
       1, 0, 1, 0, 0, {}},
      {"goodbye with reason", Rtcp(2, 203, Cat({{0, 0, 0, 1, 0, 0, 0, 2}, {3, 'b', 'y', 'e'}})), 0, 0, 0, 1, 0, {}},
      {"application too short", Rtcp(0, 204, {0, 0, 0, 1}), 0, 0, 0, 0, 0, {"RTP\tApplDefined packet truncated"}},
      {"application without data", Rtcp(3, 204, {0, 0, 0, 1, 'Z', 'V', 'A', 'P'}), 0, 0, 0, 0, 1, {}},
      {"blocks past the end, then a report", Cat({Rtcp(2, 200, Cat({sr, Block(9)})), Rtcp(0, 201, {0, 0, 0, 1})}),
       0, 1, 0, 0, 0, {"RTP\tSenderReport packet truncated"}},
      {"receiver blocks past the end", Cat({Rtcp(1, 201, {0, 0, 0, 1}), Rtcp(0, 203, {0, 0, 0, 0})}), 0, 0, 0, 1, 0,
       {"RTP\tReceiverReport packet truncated"}},
      {"item past the end, then a goodbye",
       Cat({Rtcp(1, 202, {0, 0, 0, 9, 1, 200, 'a', 'b'}), Rtcp(1, 203, {0, 0, 0, 9})}), 0, 0, 0, 1, 0,
       {"RTP\tSourceDescription packet truncated"}},
      {"reason past the end, then a report", Cat({Rtcp(1, 203, {0, 0, 0, 9, 40, 'a', 'b', 'c'}),
                                                  Rtcp(0, 201, {0, 0, 0, 1})}),
       0, 1, 0, 0, 0, {"RTP\tGoodbye packet truncated"}},
      {"sources past the end", Rtcp(3, 203, {0, 0, 0, 9}), 0, 0, 0, 0, 0, {"RTP\tGoodbye packet truncated"}},
      {"length past the datagram", Rtcp(0, 201, {0, 0, 0, 1}, 9), 0, 0, 0, 0, 0, {}},
      {"unknown type", Rtcp(0, 199, {0, 0, 0, 1}), 0, 0, 0, 0, 0, {"RTP\tUnknown control payload type: 199"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media_test::TracedRoot root(3);
    RecordingSession session(1);
    auto frame = ControlFrame(c.bytes);
    // The result is the same for damaged compounds as for whole ones: bad control data is dropped
    // without ending the session.
    EXPECT_EQ(session.OnReceiveControl(frame), RTP_Session::e_ProcessPacket);
    EXPECT_EQ(session.senderReports.size(), c.senderReports);
    EXPECT_EQ(session.receiverReports.size(), c.receiverReports);
    EXPECT_EQ(session.descriptions.size(), c.descriptions);
    EXPECT_EQ(session.goodbyes.size(), c.goodbyes);
    EXPECT_EQ(session.applications.size(), c.applications);
    // Checks that the expected lines were traced; a case with no lines does not check that the
    // trace is empty.
    for (const auto& line : c.lines) EXPECT_TRUE(root.Traced(line)) << line;
  }
}

TEST(RtpSession, ReadsTheFieldsOfReportsGoodbyesAndApplicationPackets) {
  RecordingSession session(1);
  auto frame = ControlFrame(Cat({Rtcp(1, 201, Cat({{0, 0, 0, 5}, Block(9, 1234, 65536)})),
                                 Rtcp(2, 203, {0, 0, 0, 1, 0, 0, 0, 2}),
                                 Rtcp(3, 204, {0, 0, 0, 1, 'Z', 'V', 'A', 'P'})}));
  session.OnReceiveControl(frame);
  ASSERT_EQ(session.receiverReports.size(), 1u);
  ASSERT_EQ(session.receiverReports[0].size(), 1u);
  const auto& r = session.receiverReports[0][0];
  EXPECT_EQ(r.sourceIdentifier, 9u);
  EXPECT_EQ(r.fractionLost, 1u);
  EXPECT_EQ(r.totalLost, 2u);
  EXPECT_EQ(r.lastSequenceNumber, 77u);
  // The word for the last sender report is passed on unchanged.
  EXPECT_EQ(r.lastTimestampMs, 1234);
  // The delay arrives in units of 1/65536 second and is converted to milliseconds, so 65536
  // becomes 1000.
  EXPECT_EQ(r.delayMs, 1000);
  ASSERT_EQ(session.goodbyes.size(), 1u);
  EXPECT_EQ(session.goodbyes[0].first, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(session.goodbyes[0].second, "");
  ASSERT_EQ(session.applications.size(), 1u);
  // The subtype 3 comes from the count bits of the header. The payload ends right after the
  // four-letter name, so the data size is 0.
  EXPECT_EQ(session.applications[0], std::make_tuple(std::string("ZVAP"), 3u, 1u, size_t(0)));
}

// ---- over UDP

TEST(RtpUdp, SendsWellFormedDataAndReportsToThePeer) {
  rtp_peer::Socket data, control;
  RTP_UDP a(1);
  OpenOnLoopback(a);
  a.SetReportInterval(200);
  ASSERT_TRUE(a.SetRemoteSocketInfo(kLoopback, data.Port(), true));
  // Needed besides the call above, which by itself takes the port after the data port for control;
  // the two peer sockets have unrelated ports.
  ASSERT_TRUE(a.SetRemoteSocketInfo(kLoopback, control.Port(), false));

  // The first sequence number is not known in advance, so it is only remembered, and the check
  // starts with the second packet. The cast below lets 65535 be followed by 0.
  std::optional<uint16_t> lastSeq;
  for (uint32_t i = 0; i < 5; ++i) {
    RTP_DataFrame frame(160);
    frame.SetPayloadType(kPcma);
    frame.SetTimestamp(1000 + 160 * i);
    // The frame has no sequence number or source set: the session fills in both while sending.
    ASSERT_TRUE(a.WriteData(frame));
    const auto d = data.Receive(2000);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->bytes.size(), 12u + 160u);
    EXPECT_EQ(d->tos, RTP_UDP::kTypeOfService);
    EXPECT_EQ(d->bytes[0] >> 6, 2);
    // The top bit of this byte is the marker, so it is masked off before comparing the payload
    // type.
    EXPECT_EQ(d->bytes[1] & 0x7f, int(kPcma));
    const uint16_t seq = rtp_peer::Be16(&d->bytes[2]);
    if (lastSeq) {
      EXPECT_EQ(seq, uint16_t(*lastSeq + 1));
    }
    lastSeq = seq;
    EXPECT_EQ(Be32(&d->bytes[4]), 1000 + 160 * i);
    EXPECT_EQ(Be32(&d->bytes[8]), a.GetSyncSourceOut());
  }
  // The peer sends too, so the session's report carries a block about it.
  for (uint16_t seq : {100, 101, 102}) data.SendTo(a.GetLocalDataPort(), DataPacket(seq, 0xABCD));
  RTP_DataFrame in;
  // Blocking reads, so that all three packets are counted before the wait for a report begins and
  // the highest number can be 102.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.ReadData(in));

  // Reports come every 133 to 266 ms; the first may precede the peer's packets, so wait for one with a block.
  std::optional<rtp_peer::Compound> c;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!c && std::chrono::steady_clock::now() < deadline) {
    bool got = false;
    // Each turn lets the session do its reading without blocking, then gives a report 20 ms to
    // arrive. A report with no block is checked like the others, but the loop goes on.
    ASSERT_TRUE(a.ReadDataNoWait(in, got));
    const auto report = control.Receive(20);
    if (!report) continue;
    EXPECT_EQ(report->tos, RTP_UDP::kTypeOfService);
    auto decoded = rtp_peer::DecodeCompound(report->bytes);
    for (const auto& e : decoded.errors) ADD_FAILURE() << e;
    EXPECT_EQ(decoded.types, (std::vector<unsigned>{200, 202}));
    EXPECT_EQ(decoded.reporter, a.GetSyncSourceOut());
    if (!decoded.blockSequences.empty()) c = std::move(decoded);
  }
  ASSERT_TRUE(c) << "no report with a block within 5 s";
  EXPECT_EQ(c->blockSequences, (std::vector<uint32_t>{102}));
  const std::vector<std::pair<unsigned, std::string>> items = {
      {1, ExpectedCanonicalName()}, {6, "LankoComponent"}, {2, ""}, {5, ""}, {7, ""}, {4, ""}, {3, ""}};
  EXPECT_EQ(c->items, items);
}

class RtpUdpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenOnLoopback(b);
    // A minute keeps periodic reports out of the way, so that a test that wants one asks for it
    // and finds nothing else queued on the control socket.
    b.SetReportInterval(60000);
    b.SetRemoteSocketInfo(kLoopback, data.Port(), true);
    b.SetRemoteSocketInfo(kLoopback, control.Port(), false);
  }
  // Reads whatever has arrived; the number of accepted data packets.
  int Drain() {
    int frames = 0;
    for (;;) {
      bool got = false;
      // Does not wait for data, so datagrams have to be sent before the call. Those the session
      // rejects are not counted.
      if (!b.ReadDataNoWait(in, got) || !got) return frames;
      ++frames;
    }
  }

  // Declared first, so it is built before the session and destroyed after it, and the trace is
  // there for the session's whole life.
  media_test::TracedRoot root{3};
  rtp_peer::Socket data, control;
  RecordingSession b{1};
  RTP_DataFrame in;
};

TEST_F(RtpUdpPair, AcceptsOnlyTheFarEndsHostOnAnyPort) {
  // Another address on the same machine plays the foreign host. Not every system lets a socket
  // bind to it, hence the skip.
  rtp_peer::Socket stranger("127.0.0.2");
  if (!stranger.Bound()) GTEST_SKIP() << "no 127.0.0.2 here";
  stranger.SendTo(b.GetLocalDataPort(), DataPacket(1, 0x5555));
  stranger.SendTo(b.GetLocalControlPort(), Rtcp(0, 201, {0, 0, 0, 1}));
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(b.GetSourceCount(), 0u);
  EXPECT_TRUE(b.receiverReports.empty());

  // Same host as the far end but a port that was never set as remote: the host alone decides.
  rtp_peer::Socket otherPort;
  otherPort.SendTo(b.GetLocalDataPort(), DataPacket(1, 0x6666));
  otherPort.SendTo(b.GetLocalControlPort(), Rtcp(0, 201, {0, 0, 0, 1}));
  EXPECT_EQ(Drain(), 1);
  EXPECT_TRUE(b.HasSource(0x6666));
  EXPECT_EQ(b.receiverReports.size(), 1u);
}

TEST_F(RtpUdpPair, DropsDatagramsTooShortForTheirHeaders) {
  // A version 2 header and what its first byte (and an extension's length word) says follows it: two
  // contributing sources where one came, an extension of two words where one came.
  auto header = [](size_t size, uint8_t first, uint16_t extensionWords = 0) {
    std::vector<uint8_t> bytes(size, 0);
    bytes[0] = first;
    if (size >= 16) {
      bytes[14] = uint8_t(extensionWords >> 8);
      bytes[15] = uint8_t(extensionWords);
    }
    return bytes;
  };
  // The sizes just miss what the header asks for: 11 bytes of the fixed 12; two contributing
  // sources need 12 + 8 = 20 where 16 came; an extension of two words needs 12 + 4 + 8 = 24 where
  // 20 came; a control packet needs its 4-byte header.
  const struct {
    bool toData;
    std::vector<uint8_t> bytes;
    std::string line;
  } cases[] = {
      {true, std::vector<uint8_t>(1, 0x80), "RTP_UDP\tSession 1, Received data packet too small: 1 bytes"},
      {true, std::vector<uint8_t>(11, 0x80), "RTP_UDP\tSession 1, Received data packet too small: 11 bytes"},
      {true, header(16, 0x82), "RTP_UDP\tSession 1, Received data packet too small: 16 bytes"},
      {true, header(20, 0x90, 2), "RTP_UDP\tSession 1, Received data packet too small: 20 bytes"},
      {false, std::vector<uint8_t>(3, 0x80), "RTP_UDP\tSession 1, Received control packet too small: 3 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<uint8_t>& bytes = c.bytes;
    data.SendTo(c.toData ? b.GetLocalDataPort() : b.GetLocalControlPort(), bytes);
    EXPECT_EQ(Drain(), 0);
    EXPECT_TRUE(root.Traced(c.line));
  }
  EXPECT_EQ(b.GetSourceCount(), 0u);
}

TEST_F(RtpUdpPair, CloseWakesABlockedReaderOnce) {
  bool result = true;
  std::thread reader([&] { result = b.ReadData(in); });
  // The reader may not have reached its wait yet. The read has to return false either way, so the
  // wake-up must not be lost when it comes early.
  b.Close(true);
  reader.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(root.Traced("RTP_UDP\tSession 1, Read shutdown."));
  // The sockets are still open after Close(true), and the one read that failed has used up the
  // shutdown. Sending first means the read below finds a datagram waiting.
  data.SendTo(b.GetLocalDataPort(), DataPacket(4, 0x77));
  EXPECT_TRUE(b.ReadData(in)) << "the next read waits for data again";
}

TEST_F(RtpUdpPair, ReceiveOnlySessionReportsTheExtendedHighestSequence) {
  for (uint16_t seq : {65534, 65535, 0, 1}) data.SendTo(b.GetLocalDataPort(), DataPacket(seq, 0x42));
  EXPECT_EQ(Drain(), 4);
  // Only now, after the packets are in: with interval 0 during Drain the session would have
  // reported along the way, and the first datagram on the control socket would be an older report.
  b.SetReportInterval(0);
  ASSERT_TRUE(b.SendReport());
  const auto report = control.Receive(2000);
  ASSERT_TRUE(report);
  const auto c = rtp_peer::DecodeCompound(report->bytes);
  EXPECT_TRUE(c.errors.empty());
  EXPECT_EQ(c.types.front(), 201u);
  EXPECT_EQ(c.blockSequences, (std::vector<uint32_t>{65537}));
}

TEST(RtpUdp, SetsTheFarEndByChannel) {
  RTP_UDP s(1);
  OpenOnLoopback(s);
  // The steps run on one session, so each starts from the ports left by the one before. Setting
  // the data port first also gives the control port, 5000 + 1. Once control is set to 7001, a new
  // data port no longer moves it. The session's own address and port are accepted but change
  // nothing, while address 0 yields false although the data port still becomes 6000.
  const struct {
    const char* name;
    Address address;
    uint16_t port;
    bool data;
    bool result;
    uint16_t dataPort, controlPort;
  } steps[] = {
      {"data port first", {0x0A000001}, 5000, true, true, 5000, 5001},
      {"control port later", {0x0A000001}, 7001, false, true, 5000, 7001},
      {"own address and port", kLoopback, s.GetLocalDataPort(), true, true, 5000, 7001},
      {"any address", {0}, 6000, true, false, 6000, 7001},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.name);
    EXPECT_EQ(s.SetRemoteSocketInfo(st.address, st.port, st.data), st.result);
    EXPECT_EQ(s.GetRemoteDataPort(), st.dataPort);
    EXPECT_EQ(s.GetRemoteControlPort(), st.controlPort);
  }
}

TEST(RtpUdp, WritesNothingBeforeTheFarEndIsSet) {
  rtp_peer::Socket peer;
  RTP_UDP s(1);
  OpenOnLoopback(s);
  const uint16_t seq = s.GetLastSentSequenceNumber();
  RTP_DataFrame frame(20);
  // Writing without a far end counts as success, but it uses up no sequence number and is not
  // counted as sent.
  EXPECT_TRUE(s.WriteData(frame));
  EXPECT_EQ(s.GetLastSentSequenceNumber(), seq);
  EXPECT_EQ(s.GetPacketsSent(), 0u);
}

TEST(RtpUdp, SearchesEvenOddPairsWithinTheRange) {
  // A private range; a pair taken by another program just moves the search on.
  constexpr uint16_t kBase = 47310;
  platform::UdpSocket blockFirst, blockThird;
  if (!blockFirst.Bind(kLoopback, kBase + 1) || !blockThird.Bind(kLoopback, kBase + 4))
    GTEST_SKIP() << "private range in use";
  RTP_UDP s(1);
  // The search starts at an odd port, 47311, and data needs an even one, so the first candidate
  // pair is 47312 and 47313.
  ASSERT_TRUE(s.Open(kLoopback, kBase + 1, kBase + 6, RTP_UDP::kTypeOfService));
  EXPECT_EQ(s.GetLocalDataPort(), kBase + 2);
  EXPECT_EQ(s.GetLocalControlPort(), kBase + 3);
  RTP_UDP full(1);
  // No pair is left from 47310 to 47314: the first has its odd port taken, the second belongs to
  // the session above, which must stay open for this, and 47314 is taken and has its partner
  // outside the range.
  EXPECT_FALSE(full.Open(kLoopback, kBase, kBase + 4, RTP_UDP::kTypeOfService));
}

TEST(RtpUdp, FirstReportAtTheDefaultIntervalComesTwelveToSixteenSecondsAfterStart) {
  rtp_peer::Socket data, control;
  // Taken before the session exists, so the measured time cannot be shorter than the session's age
  // and the lower bound holds.
  const auto start = std::chrono::steady_clock::now();
  RTP_UDP a(1);
  OpenOnLoopback(a);
  EXPECT_EQ(a.GetReportInterval(), 12000);
  a.SetRemoteSocketInfo(kLoopback, data.Port(), true);
  a.SetRemoteSocketInfo(kLoopback, control.Port(), false);
  RTP_DataFrame out(20);
  ASSERT_TRUE(a.WriteData(out));
  bool stopped = false;
  std::thread reader([&] {
    RTP_DataFrame in;
    while (a.ReadData(in)) {
    }
    stopped = true;
  });
  // Waits a second beyond the upper bound, so that a report slightly too late is still received
  // and fails on its time.
  const auto report = control.Receive(17000);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  a.Close(true);
  // The reader is stopped and joined before the first assertion that can leave the test, because
  // destroying a thread that is still joinable ends the program. The join also makes the flag
  // readable here.
  reader.join();
  ASSERT_TRUE(report);
  EXPECT_GE(elapsed, std::chrono::milliseconds(12000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(16000));
  EXPECT_EQ(rtp_peer::DecodeCompound(report->bytes).types.front(), 200u);
  EXPECT_TRUE(stopped);
}
