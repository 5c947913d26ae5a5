// Arbitrary bytes as a WAV file played by a file source: the header is parsed within the file, a refused file
// gives an empty source, and a played one ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "phoneproto/media/AudioSource.h"

namespace {

const std::string& FuzzPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/media_wav_source_fuzz." + std::to_string(::getpid()) + ".wav";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzPath();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);
  {
    // Two plays with a short pause: repositioning inside the data chunk is exercised too.
    PcmFile_AudioSource source(path.c_str(), 2, 0);
    uint8_t buffer[1000];
    // Each play reads at most the file's size; bound the loop in case a source never ends.
    const size_t limit = 4 + 2 * (size / 160 + 1);
    for (size_t i = 0; i < limit && source.Read(buffer, 160) > 0; ++i) {
    }
    if (size > 0 && data[0] == 'R') {
      platform::PWAVFile file;
      if (file.Open(path, platform::PFile::ReadOnly) && file.IsValid()) {
        file.SetPosition(int64_t(data[size - 1]) * 7);
        file.Read(buffer, sizeof buffer);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
