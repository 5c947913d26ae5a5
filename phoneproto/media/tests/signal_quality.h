// The measure of the audio tests: a voice-like test signal, and the share of its 100 ms blocks that a copy
// carries at a signal-to-noise ratio, each block at its best alignment near the copy's whole offset.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace signal_quality {

constexpr int kRate = 8000;
constexpr size_t kBlock = 800;      // 100 ms
constexpr long kBlockSearch = 160;  // each block is aligned within 20 ms of the whole offset

// Harmonics of a pitch that glides from 100 to 220 Hz, up to 3400 Hz, the k-th at 1/k² of the fundamental (a
// spectrum that falls off as a voice's does).
inline std::vector<int16_t> GlidingHarmonics(int seconds) {
  const size_t count = size_t(kRate) * size_t(seconds);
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

inline std::vector<int16_t> ReadWav(const std::string& path) {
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

inline double Snr(const int16_t* source, const int16_t* copy, size_t n) {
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
inline long WholeOffset(const std::vector<int16_t>& source, const std::vector<int16_t>& capture) {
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
inline double ShareOfGoodBlocks(const std::vector<int16_t>& source, const std::vector<int16_t>& capture, double snrDb,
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

}  // namespace signal_quality
