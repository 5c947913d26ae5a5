// The measure of the audio tests: a voice-like test signal, and the share of its 100 ms blocks that a copy
// carries at a signal-to-noise ratio, each block at its best alignment near the copy's alignment. The copy's
// timing shifts during a call, by whole 10 ms frames, as often as the machine stalls a loop: a sending loop that
// fell behind sends silence while it catches up, and a receive ring sheds what is too far behind. So a block that
// is not found at the alignment is looked for as a head at the alignment and a tail at a new one, the silence
// between them skipped; the blocks after it are looked for at the new alignment.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace signal_quality {

constexpr int kRate = 8000;
constexpr size_t kBlock = 800;        // 100 ms
constexpr size_t kPiece = 80;         // 10 ms, a codec frame: the copy's timing shifts by whole frames
constexpr long kBlockSearch = 160;    // each block is aligned within 20 ms of the alignment
constexpr long kInsertReach = 16000;  // silence sent late: up to 2 s
constexpr long kShedReach = 3200;     // audio shed: 400 ms behind the furthest alignment
constexpr long kCoarseStep = 8;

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

constexpr size_t kPieces = kBlock / kPiece;
using PieceErrors = std::array<double, kPieces>;

// Squared differences of source block b and the copy at lag, one sum per 10 ms piece; where the copy has ended
// it counts as silence.
inline PieceErrors BlockErrors(const std::vector<int16_t>& source, const std::vector<int16_t>& capture, size_t b,
                               long lag) {
  PieceErrors errors{};
  for (size_t i = 0; i < kBlock; ++i) {
    const size_t s = b * kBlock + i;
    const long at = long(s) + lag;
    const double d = source[s] - (at >= 0 && size_t(at) < capture.size() ? capture[size_t(at)] : 0.0);
    errors[i / kPiece] += d * d;
  }
  return errors;
}

// The lag in lo .. hi at which source[from, from + n) is copied best: coarsely over the window (every fourth
// sample, every eighth lag: the fundamental leads the way), then finely around the coarse best.
inline long BestLag(const std::vector<int16_t>& source, const std::vector<int16_t>& capture, size_t from, size_t n,
                    long lo, long hi) {
  const auto error = [&](long lag, size_t step) {
    double sum = 0;
    for (size_t i = from; i < from + n; i += step) {
      const long at = long(i) + lag;
      const double d = source[i] - (at >= 0 && size_t(at) < capture.size() ? capture[size_t(at)] : 0.0);
      sum += d * d;
    }
    return sum;
  };
  long best = lo;
  double bestError = 1e300;
  for (long lag = lo; lag <= hi; lag += kCoarseStep) {
    const double e = error(lag, 4);
    if (e < bestError) bestError = e, best = lag;
  }
  const long coarse = best;
  bestError = 1e300;
  for (long lag = std::max(lo, coarse - kCoarseStep); lag <= std::min(hi, coarse + kCoarseStep); ++lag) {
    const double e = error(lag, 1);
    if (e < bestError) bestError = e, best = lag;
  }
  return best;
}

inline double SnrDb(double signal, double noise) { return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise); }

// The share of source blocks that reach the SNR. The first block is looked for within a second of the copy's
// start, each later one near the alignment the block before it ended at. One that is not found there is looked
// for as a head of whole pieces at that alignment and a tail at a new one: the tail is where the block's end, or
// the next block's start, is copied. What the copy holds between head and tail counts as noise unless it is
// quiet (silence sent late); audio the copy lacks (shed) is compared with what took its place. A new alignment
// may follow up to 2 s of silence, but never lies more than 400 ms behind the furthest one: audio shed beyond
// that loses more blocks than a test allows anyway, and a copy played too fast, whose content runs early, is not
// found again further and further back.
inline double ShareOfGoodBlocks(const std::vector<int16_t>& source, const std::vector<int16_t>& capture, double snrDb,
                                std::string& report) {
  const size_t blocks = source.size() / kBlock;
  if (blocks == 0) return 0.0;
  std::vector<double> power(capture.size() + 1, 0.0);  // prefix sums of the copy's energy
  for (size_t i = 0; i < capture.size(); ++i) power[i + 1] = power[i] + double(capture[i]) * capture[i];
  const auto energyAt = [&](long from, long to) {
    from = std::clamp<long>(from, 0, long(capture.size()));
    to = std::clamp<long>(to, from, long(capture.size()));
    return power[size_t(to)] - power[size_t(from)];
  };
  // The energy of the quietest span, a piece shorter than from .. to, within a piece of it: G.729's best lag is
  // only known to a pitch period or so, and so are the ends of the silence.
  const auto quietest = [&](long from, long to) {
    const long piece = long(kPiece), length = to - from - piece;
    if (length <= 0) return 0.0;
    double least = 1e300;
    for (long at = from - piece; at + length <= to + piece; ++at) least = std::min(least, energyAt(at, at + length));
    return least;
  };
  const long offset = BestLag(source, capture, 0, kBlock, 0, kRate);
  long alignment = offset, furthest = offset;
  size_t good = 0, shifts = 0;
  bool previousGood = false;
  for (size_t b = 0; b < blocks; ++b) {
    const long from = long(b * kBlock);
    double energy = 0;
    for (size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) energy += double(source[i]) * source[i];
    // Head errors: for each split k, the best lag near the alignment for the first k pieces.
    std::array<double, kPieces + 1> headError{}, tailError{};
    std::array<long, kPieces + 1> headLag{}, tailLag{};
    headError.fill(1e300);
    headError[0] = 0;
    headLag[0] = alignment;
    for (long j = -kBlockSearch; j <= kBlockSearch; ++j) {
      const PieceErrors e = BlockErrors(source, capture, b, alignment + j);
      double sum = 0;
      for (size_t k = 1; k <= kPieces; ++k) {
        sum += e[k - 1];
        if (sum < headError[k]) headError[k] = sum, headLag[k] = alignment + j;
      }
    }
    double best = SnrDb(energy, headError[kPieces]);
    if (best < snrDb) {
      const long lo = furthest - kShedReach, hi = alignment + kInsertReach;
      // Where the block is copied, its second half, the next block and that one's start: a whole block finds its
      // alignment more surely than a piece of one, a piece is found where more than one shift is near.
      std::vector<long> tails;
      const auto candidate = [&](size_t at, size_t n) {
        if (at + n > source.size()) return;
        const long lag = BestLag(source, capture, at, n, lo, hi);
        if (std::find(tails.begin(), tails.end(), lag) == tails.end()) tails.push_back(lag);
      };
      candidate(b * kBlock, kBlock);
      candidate(b * kBlock + kBlock / 2, kBlock / 2);
      candidate((b + 1) * kBlock, kBlock);
      candidate((b + 1) * kBlock, 2 * kPiece);
      long exit = alignment;
      for (long tail : tails) {
        tailError.fill(1e300);
        tailError[kPieces] = 0;
        for (long j = -kBlockSearch; j <= kBlockSearch; ++j) {
          const PieceErrors e = BlockErrors(source, capture, b, tail + j);
          double sum = 0;
          for (size_t k = kPieces; k-- > 0;) {
            sum += e[k];
            if (sum < tailError[k]) tailError[k] = sum, tailLag[k] = tail + j;
          }
        }
        for (size_t k = 0; k < kPieces; ++k) {
          // Where the block before was not found, where it ended is not known either.
          const long at = from + long(k * kPiece);
          const double skipped = k > 0 || previousGood ? quietest(at + headLag[k], at + tailLag[k]) : 0.0;
          const double snr = SnrDb(energy, headError[k] + tailError[k] + skipped);
          if (snr > best) best = snr, exit = tailLag[k];
        }
      }
      if (best >= snrDb) {
        alignment = exit;
        furthest = std::max(furthest, alignment);
        ++shifts;
      }
    }
    previousGood = best >= snrDb;
    if (previousGood) ++good;
    report += std::to_string(int(best)) + " ";
  }
  report = "offset " + std::to_string(offset) + ", shifts " + std::to_string(shifts) + ", last alignment " +
           std::to_string(alignment) + ", block SNRs: " + report;
  return double(good) / double(blocks);
}

}  // namespace signal_quality
