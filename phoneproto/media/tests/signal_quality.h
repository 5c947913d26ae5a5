// The measure of the audio tests: a voice-like test signal, and the share of its 100 ms blocks that a copy
// carries at a signal-to-noise ratio, each block at its best alignment near the copy's alignment. The copy's
// timing may shift during a call: a sending loop that fell behind sends silence while it catches up, and a
// receive ring sheds what is too far behind, so a block that is not found near the alignment is looked for
// further away, and the blocks after it are looked for near where it was found.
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
constexpr long kBlockSearch = 160;   // each block is aligned within 20 ms of the alignment
constexpr long kShiftSearch = 4000;  // or, when not found there, within 500 ms of it
constexpr long kCoarseStep = 4;
constexpr size_t kBlocksBetweenShifts = 10;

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

// The best SNR of source block b in the capture at lags lag - reach .. lag + reach in steps of step, and its lag.
inline double BestBlockSnr(const std::vector<int16_t>& source, const std::vector<int16_t>& capture, size_t b,
                           long lag, long reach, long& bestLag, long step = 1) {
  double best = -100;
  for (long at = lag - reach; at <= lag + reach; at += step) {
    const long start = long(b * kBlock) + at;
    if (start < 0 || size_t(start) + kBlock > capture.size()) continue;
    const double snr = Snr(&source[b * kBlock], &capture[size_t(start)], kBlock);
    if (snr > best) {
      best = snr;
      bestLag = at;
    }
  }
  return best;
}

// The share of source blocks that reach the SNR, each aligned near the copy's alignment: at first its whole offset,
// later where a block was found after a shift. A shift is looked for at most once a second of signal, as a stall
// is a rare event: a copy whose timing drifts all along (played at a wrong rate) is not followed.
inline double ShareOfGoodBlocks(const std::vector<int16_t>& source, const std::vector<int16_t>& capture, double snrDb,
                                std::string& report) {
  const long offset = WholeOffset(source, capture);
  long alignment = offset;
  const size_t blocks = source.size() / kBlock;
  size_t good = 0, shifts = 0, sinceShift = kBlocksBetweenShifts;
  for (size_t b = 0; b < blocks; ++b, ++sinceShift) {
    long at = alignment;
    double best = BestBlockSnr(source, capture, b, alignment, kBlockSearch, at);
    if (best < snrDb && sinceShift >= kBlocksBetweenShifts) {
      // Coarsely over the wide window, then finely around the coarse best: the fundamental leads the way.
      long far = alignment;
      BestBlockSnr(source, capture, b, alignment, kShiftSearch, far, kCoarseStep);
      const double shifted = BestBlockSnr(source, capture, b, far, kCoarseStep, far);
      if (shifted >= snrDb) {
        best = shifted;
        alignment = far;
        sinceShift = 0;
        ++shifts;
      }
    }
    if (best >= snrDb) ++good;
    report += std::to_string(int(best)) + " ";
  }
  report = "offset " + std::to_string(offset) + ", shifts " + std::to_string(shifts) + ", last alignment " +
           std::to_string(alignment) + ", block SNRs: " + report;
  return double(good) / double(blocks);
}

}  // namespace signal_quality
