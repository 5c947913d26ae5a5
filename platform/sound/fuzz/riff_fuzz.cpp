// Wave files are the user's to choose (ring and alert sounds, recordings to play): the input is written to a file
// and read as a player reads it, the chunks up to the data, then the data in pieces until it ends or a read fails.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/sound.h"
#include "testing/fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempRoot root;
  static const std::string path = (root.path() / "sound.wav").string();
  testing_support::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  platform::sound::RiffFile wave;
  std::vector<uint8_t> format;
  uint32_t left = 0;
  if (!wave.OpenWave(path, format, left)) return 0;
  if (format.size() < 16 || left == 0) __builtin_trap();  // what the players rely on
  std::vector<uint8_t> piece(4096);
  while (left > 0) {
    const size_t count = std::min<size_t>(left, piece.size());
    if (!wave.Read(piece.data(), count)) break;
    left -= static_cast<uint32_t>(count);
  }
  return 0;
}
