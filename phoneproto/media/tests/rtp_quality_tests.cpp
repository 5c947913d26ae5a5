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

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 6;
constexpr size_t kBlock = 800;      // 100 ms
constexpr long kBlockSearch = 160;  // each block is aligned within 20 ms of the whole offset

struct EndpointDeleter {
  void operator()(ZvRtp* endpoint) const { endpoint->Release(); }
};
using Endpoint = std::unique_ptr<ZvRtpImp, EndpointDeleter>;

// Harmonics of a pitch that glides from 100 to 220 Hz, up to 3400 Hz, the k-th at 1/k² of the fundamental (a
// spectrum that falls off as a voice's does).
std::vector<int16_t> GlidingHarmonics() {
  const size_t count = size_t(kRate) * kSeconds;
  std::vector<double> signal(count, 0.0);
  double phase = 0;
  double peak = 0;
  for (size_t i = 0; i < count; ++i) {
    const double f = 100.0 + 120.0 * double(i) / double(count);
    phase += 2 * M_PI * f / kRate;
    double v = 0;
    for (int k = 1; k * f < 3400.0; ++k) v += std::sin(k * phase) / (k * k);
    signal[i] = v;
    peak = std::max(peak, std::abs(v));
  }
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = int16_t(std::lround(signal[i] / peak * 12000.0));
  return samples;
}

std::vector<int16_t> ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<int16_t> samples(size_t(info.frames));
  sf_read_short(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
  EXPECT_EQ(info.samplerate, kRate);
  EXPECT_EQ(info.channels, 1);
  return samples;
}

double Snr(const int16_t* source, const int16_t* copy, size_t n) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = source[i], d = s - copy[i];
    signal += s * s;
    noise += d * d;
  }
  if (noise == 0) return 200.0;
  return 10.0 * std::log10(signal / noise);
}

// The offset of the source in the capture (at most a second), by cross-correlation over its first second.
long WholeOffset(const std::vector<int16_t>& source, const std::vector<int16_t>& capture) {
  const size_t span = std::min<size_t>(kRate, source.size());
  long best = 0;
  double bestValue = -1e300;
  for (long lag = 0; lag + long(span) <= long(capture.size()) && lag < kRate; ++lag) {
    double sum = 0;
    for (size_t i = 0; i < span; i += 4) sum += double(source[i]) * capture[size_t(lag) + i];
    if (sum > bestValue) {
      bestValue = sum;
      best = lag;
    }
  }
  return best;
}

// The share of source blocks that reach the SNR, each at its best alignment near the whole offset.
double ShareOfGoodBlocks(const std::vector<int16_t>& source, const std::vector<int16_t>& capture, double snrDb,
                         std::string& report) {
  const long offset = WholeOffset(source, capture);
  const size_t blocks = source.size() / kBlock;
  size_t good = 0;
  for (size_t b = 0; b < blocks; ++b) {
    double best = -100;
    for (long lag = offset - kBlockSearch; lag <= offset + kBlockSearch; ++lag) {
      const long at = long(b * kBlock) + lag;
      if (at < 0 || size_t(at) + kBlock > capture.size()) continue;
      best = std::max(best, Snr(&source[b * kBlock], &capture[size_t(at)], kBlock));
    }
    if (best >= snrDb) ++good;
    report += std::to_string(int(best)) + " ";
  }
  report = "offset " + std::to_string(offset) + ", block SNRs: " + report;
  return double(good) / double(blocks);
}

class RtpQualityTest : public ::testing::TestWithParam<std::pair<uint32_t, double>> {};

TEST_P(RtpQualityTest, TheCaptureMatchesTheSourceBlockByBlock) {
  const auto [code, snrDb] = GetParam();
  media_test::TracedRoot root(2);
  const std::string source = root.File("source.wav");
  const std::vector<int16_t> signal = GlidingHarmonics();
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

INSTANTIATE_TEST_SUITE_P(Codecs, RtpQualityTest,
                         ::testing::Values(std::make_pair(2u, 30.0), std::make_pair(4u, 30.0),
                                           std::make_pair(12u, 5.0)),
                         [](const auto& info) { return "PayloadCode" + std::to_string(info.param.first); });

}  // namespace
