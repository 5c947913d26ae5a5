// Two endpoints on 127.0.0.1 with virtual channels play a harmonic signal with a gliding pitch to each other; what
// B captures is compared with the source, block by block.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "phoneproto/media/ZvRtpImp.h"
#include "phoneproto/media/tests/endpoint_test_support.h"
#include "phoneproto/media/tests/media_test_support.h"
#include "phoneproto/media/tests/signal_quality.h"

namespace {

constexpr int kSeconds = 6;
using signal_quality::GlidingHarmonics;
using signal_quality::kRate;
using signal_quality::ReadWav;
using signal_quality::ShareOfGoodBlocks;

using endpoint_test::Endpoint;

class RtpQualityTest : public ::testing::TestWithParam<std::pair<uint32_t, double>> {};

TEST_P(RtpQualityTest, TheCaptureMatchesTheSourceBlockByBlock) {
  const auto [code, snrDb] = GetParam();
  media_test::TracedRoot root(2);
  const std::string source = root.File("source.wav");
  const std::vector<int16_t> signal = GlidingHarmonics(kSeconds);
  ASSERT_TRUE(media_test::WriteSoundFile(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, signal));

  endpoint_test::RtpSink sinkA, sinkB;
  Endpoint a(static_cast<ZvRtpImp*>(CreateZvRtp(&sinkA)));
  Endpoint b(static_cast<ZvRtpImp*>(CreateZvRtp(&sinkB)));
  for (ZvRtpImp* e : {a.get(), b.get()}) {
    e->SetSoundDevices("#100", "#100");
    e->SetCodec(false, code, 20, 0, 0);
    e->SetCodec(true, code, 20, 0, 0);
  }
  const int portA = a->OpenRtpSession("127.0.0.1", 30000, 60000);
  const int portB = b->OpenRtpSession("127.0.0.1", 30000, 60000);
  ASSERT_NE(portA, 0);
  ASSERT_NE(portB, 0);
  a->SetRemoteAddress("127.0.0.1", portB);
  b->SetRemoteAddress("127.0.0.1", portA);
  ASSERT_TRUE(b->SetCaptureFile(root.File("capture.wav").c_str(), 1));
  a->InjectAudioFile(source.c_str(), ZvRtp::kFarEndPath, 1, 1, 0);
  b->InjectAudioFile(source.c_str(), ZvRtp::kFarEndPath, 2, 1, 0);
  ASSERT_EQ(b->Start(nullptr), 2);
  ASSERT_EQ(a->Start(nullptr), 2);

  ASSERT_TRUE(sinkA.waiter.WaitFor([&] { return !sinkA.finished.empty(); }, 15000));
  int plays = 0;
  {
    std::lock_guard hold(sinkB.waiter.Lock());
    plays = sinkB.plays;
  }
  // The tail of the signal is on its way: 400 ms more of it.
  ASSERT_TRUE(sinkB.waiter.WaitFor([&] { return sinkB.plays >= plays + 20; }, 5000));
  a->End();
  b->End();
  EXPECT_GT(b->GetCaptureSize(), uint32_t(signal.size() * 2));

  const std::vector<int16_t> capture = ReadWav(root.File("capture.wav"));
  ASSERT_GE(capture.size(), signal.size());
  EXPECT_EQ(capture.size() * 2, b->GetCaptureSize());
  std::string report;
  const double share = ShareOfGoodBlocks(signal, capture, snrDb, report);
  EXPECT_GE(share, 0.95) << report;
  // Silence shares nothing with the signal: the measure is not fooled by a quiet capture.
  std::vector<int16_t> silence(capture.size(), 0);
  std::string unused;
  EXPECT_EQ(ShareOfGoodBlocks(signal, silence, 1.0, unused), 0.0);
}

// A loaded machine shifts a call's timing, by whole 10 ms frames and as often as it stalls a loop: a sending loop
// that fell behind sends silence while it catches up, a receive ring sheds what is too late. The audio around a
// shift is all there, so only a block that lost audio may be lost; a garbled copy loses most blocks.
struct CopyCase {
  const char* name;
  // The copy made of the source, 20 ms packet by packet.
  std::vector<int16_t> (*copy)(const std::vector<int16_t>& source);
  double snrDb;
  bool carried;  // true: at least 95 % of the blocks reach the SNR; false: fewer than 80 %
};

constexpr size_t kPacket = 160;

std::vector<int16_t> Packets(const std::vector<int16_t>& source, size_t from, size_t to) {
  return std::vector<int16_t>(source.begin() + long(from * kPacket), source.begin() + long(to * kPacket));
}

// The source with silence of the given packets before each given packet, and the given packets left out.
std::vector<int16_t> Shifted(const std::vector<int16_t>& source, const std::vector<std::pair<size_t, size_t>>& late,
                             const std::vector<size_t>& shed) {
  std::vector<int16_t> copy(200, 0);
  for (size_t p = 0; p < source.size() / kPacket; ++p) {
    for (const auto& [at, packets] : late)
      if (at == p) copy.resize(copy.size() + packets * kPacket, 0);
    if (std::find(shed.begin(), shed.end(), p) != shed.end()) continue;
    const auto packet = Packets(source, p, p + 1);
    copy.insert(copy.end(), packet.begin(), packet.end());
  }
  copy.resize(copy.size() + 2000, 0);
  return copy;
}

// Played 10 % fast (every tenth sample lost): it drifts all along, and its content runs early, so that it
// resembles the source further back.
std::vector<int16_t> PlayedFast(const std::vector<int16_t>& source) {
  std::vector<int16_t> fast;
  for (size_t i = 0; i < source.size(); ++i)
    if (i % 10 != 9) fast.push_back(source[i]);
  fast.resize(source.size() + 2000, 0);
  return fast;
}

const CopyCase kCopyCases[] = {
    {"ShiftedOnce", [](const auto& s) { return Shifted(s, {{100, 5}}, {203, 204, 205}); }, 30.0, true},
    // Four stalls in four blocks running, as a loaded machine makes them.
    {"ShiftedInEveryBlock", [](const auto& s) { return Shifted(s, {{38, 1}, {44, 4}, {49, 5}, {52, 1}}, {}); }, 30.0,
     true},
    // A loop held for 700 ms, then the packet sent late shed with the silence after it.
    {"HeldLong", [](const auto& s) { return Shifted(s, {{91, 35}, {180, 25}}, {180}); }, 30.0, true},
    {"EveryFifthPacketLost",
     [](const auto& s) {
       std::vector<size_t> lost;
       for (size_t p = 3; p < s.size() / kPacket; p += 5) lost.push_back(p);
       return Shifted(s, {}, lost);
     },
     5.0, false},
    {"EveryFifthPacketTwice",
     [](const auto& s) {
       std::vector<int16_t> copy;
       for (size_t p = 0; p < s.size() / kPacket; ++p)
         for (int n = p % 5 == 3 ? 2 : 1; n > 0; --n) {
           const auto packet = Packets(s, p, p + 1);
           copy.insert(copy.end(), packet.begin(), packet.end());
         }
       copy.resize(copy.size() + 2000, 0);
       return copy;
     },
     30.0, false},
    {"SamplesCorrupted",
     [](const auto& s) {
       auto copy = Shifted(s, {}, {});
       for (size_t i = 0; i < copy.size(); i += 7) copy[i] = int16_t(-copy[i]);
       return copy;
     },
     5.0, false},
    {"PlayedFast", PlayedFast, 5.0, false},
    {"PlayedFastAndClean", PlayedFast, 30.0, false},
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class SignalQuality : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SignalQuality, FollowsACopyWhoseTimingShiftsButNotAGarbledOne) {
  const CopyCase& c = GetParam();
  const std::vector<int16_t> signal = GlidingHarmonics(kSeconds);
  std::string report;
  const double share = ShareOfGoodBlocks(signal, c.copy(signal), c.snrDb, report);
  if (c.carried)
    EXPECT_GE(share, 0.95) << report;
  else
    EXPECT_LT(share, 0.8) << report;
}

INSTANTIATE_TEST_SUITE_P(Copies, SignalQuality, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Codecs, RtpQualityTest,
                         ::testing::Values(std::make_pair(2u, 30.0), std::make_pair(4u, 30.0),
                                           std::make_pair(12u, 5.0)),
                         [](const auto& info) { return "PayloadCode" + std::to_string(info.param.first); });

}  // namespace
