// The identifier suffix's generator.
#include "mailaddin/Suffix.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "platform/base/base.h"

namespace mailaddin {

uint32_t FirstSuffixOutput(uint32_t seedWord) {
  constexpr int kWords = 624, kShift = 397;
  constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu, kMatrix = 0x9908B0DFu;
  std::array<uint32_t, kWords> state;
  // The set bit makes seeds 4 and 5 give the same output. Odd times odd stays odd, so no state
  // word is zero: seed 0 starts 1, 69069, 475559465.
  state[0] = seedWord | 1u;
  for (int i = 1; i < kWords; ++i) state[i] = state[i - 1] * 69069u;  // modulo 2^32 by the type
  for (int i = 0; i < kWords; ++i) {
    uint32_t y = (state[i] & kUpper) | (state[(i + 1) % kWords] & kLower);
    // The state is renewed in place: from i = 227 on, (i + 397) % 624 wraps to words already
    // renewed.
    state[i] = state[(i + kShift) % kWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  uint32_t y = state[0];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

std::string SuffixText(uint32_t seedWord) {
  char text[16];
  // The cast turns 0xFFFFFFFF into "-1"; the longest text, "-2147483648", needs 12 bytes with its
  // terminator.
  std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(FirstSuffixOutput(seedWord)));
  return text;
}

uint32_t MakeSuffixSeed() {
  auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  uint32_t seed = platform::CurrentThreadId();
  seed ^= static_cast<uint32_t>(getpid()) * 0x9E3779B1u;
  // Folding the upper half in lets all 64 bits of the mixed clocks count.
  seed ^= static_cast<uint32_t>(now) ^ static_cast<uint32_t>(now >> 32);
  return seed;
}

}  // namespace mailaddin
