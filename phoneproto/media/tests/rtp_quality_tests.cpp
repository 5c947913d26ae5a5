// Two endpoints on 127.0.0.1 with virtual channels play a harmonic signal with a gliding pitch to each other; what
// B captures is compared with the source, block by block.
#include <gtest/gtest.h>
#include <sndfile.h>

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

// A loaded machine shifts a call's timing: a sending loop that fell behind sends silence while it catches up, a
// receive ring sheds what is too late. Only the blocks at a shift may be lost; the ones after it are found again.
TEST(SignalQuality, FollowsACopyWhoseTimingShiftsDuringTheCall) {
  const std::vector<int16_t> signal = GlidingHarmonics(kSeconds);
  const auto part = [&](size_t from, size_t to) {
    return std::vector<int16_t>(signal.begin() + long(from), signal.begin() + long(to));
  };
  std::vector<int16_t> capture(200, 0);
  const auto append = [&](const std::vector<int16_t>& more) {
    capture.insert(capture.end(), more.begin(), more.end());
  };
  append(part(0, 16000));
  append(std::vector<int16_t>(800, 0));  // 100 ms of silence sent late
  append(part(16000, 32000));
  append(part(32000 + 480, signal.size()));  // 60 ms shed
  append(std::vector<int16_t>(2000, 0));
  std::string report;
  EXPECT_GE(ShareOfGoodBlocks(signal, capture, 30.0, report), 0.9) << report;
  // A copy played 10 % fast (every tenth sample lost) drifts all along: it is followed at most once a second,
  // which leaves it well below the tests' bar of 95 %.
  std::vector<int16_t> fast;
  for (size_t i = 0; i < signal.size(); ++i)
    if (i % 10 != 9) fast.push_back(signal[i]);
  fast.resize(signal.size() + 2000, 0);
  for (double snrDb : {30.0, 5.0}) {
    report.clear();
    EXPECT_LT(ShareOfGoodBlocks(signal, fast, snrDb, report), 0.8) << snrDb << " dB: " << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RtpQualityTest,
                         ::testing::Values(std::make_pair(2u, 30.0), std::make_pair(4u, 30.0),
                                           std::make_pair(12u, 5.0)),
                         [](const auto& info) { return "PayloadCode" + std::to_string(info.param.first); });

}  // namespace
