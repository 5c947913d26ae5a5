// Shared pieces of the media tests: a private machine root whose trace is captured, WAV files that libsndfile
// writes, and a scripted channel for the codecs.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ptlib/channel.h"
#include "platform/ptlib/config.h"
#include "platform/ptlib/textfile.h"
#include "platform/ptlib/trace.h"
#include "testing/fixtures.h"

namespace media_test {

// A fresh machine root whose trace lines (up to the given level) are kept in a file of its own.
class TracedRoot {
 public:
  explicit TracedRoot(int level = 4) {
    file_.Open(root_.path() / "trace.txt");
    platform::trace::SetStream(&file_);
    platform::trace::SetLevel(level);
  }
  ~TracedRoot() {
    platform::trace::DetachStream(&file_);
    platform::trace::SetLevel(0);
  }
  const std::filesystem::path& path() const { return root_.path(); }
  std::string File(const std::string& name) const { return (root_.path() / name).string(); }

  // The texts of the trace lines (what follows the source position column).
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& line : testing_support::SplitLines(testing_support::ReadFile(root_.path() / "trace.txt"), "\n")) {
      // Columns: time, thread name, thread id, source position, text (which may hold tabs itself).
      size_t at = 0;
      for (int tab = 0; tab < 4 && at != std::string::npos; ++tab) {
        at = line.find('\t', at);
        if (at != std::string::npos) ++at;
      }
      if (at != std::string::npos) texts.push_back(line.substr(at));
    }
    return texts;
  }
  bool Traced(const std::string& text) const {
    for (const auto& t : Texts())
      if (t == text) return true;
    return false;
  }
  // The lines that follow the first line equal to text (empty when there is none).
  std::vector<std::string> After(const std::string& text, size_t count) const {
    const auto texts = Texts();
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == text) {
        return std::vector<std::string>(texts.begin() + long(i) + 1,
                                        texts.begin() + long(std::min(texts.size(), i + 1 + count)));
      }
    }
    return {};
  }

  void SetMediaSetting(const char* name, int value) {
    platform::ConfigStore("HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvane\\", "VoiceStackLib").SetInteger(name, value);
  }

 private:
  testing_support::TempRoot root_;
  platform::TextFile file_;
};

// Writes a sound file through libsndfile; false when libsndfile refuses the format.
inline bool WriteSoundFile(const std::string& path, int format, int rate, int channels,
                           const std::vector<int16_t>& frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const sf_count_t put = sf_writef_short(file, frames.data(), sf_count_t(frames.size()) / channels);
  sf_close(file);
  return put == sf_count_t(frames.size()) / channels;
}

inline std::vector<int16_t> Ramp(size_t samples, int16_t step = 7) {
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i) out[i] = int16_t(int(i + 1) * step);
  return out;
}

// A channel that delivers scripted reads and keeps what is written to it.
class ScriptedChannel : public platform::PChannel {
 public:
  ScriptedChannel() { osHandle_ = 1; }
  ~ScriptedChannel() override { ++*closedOrDeleted_; }

  // The next reads deliver these bytes, one entry per read (an entry shorter than asked is a short read).
  std::deque<std::vector<uint8_t>> reads;
  std::vector<std::vector<uint8_t>> writes;
  bool failReads = false;
  bool failWrites = false;
  int closeCalls = 0;
  int* closedOrDeleted_ = &deletedSink_;

  bool Read(void* buffer, int length) override {
    lastReadCount_ = 0;
    if (!IsOpen()) return SetErrorValues(NotOpen, 0, LastReadError);
    if (failReads || reads.empty()) return SetErrorValues(Miscellaneous, EIO, LastReadError);
    auto bytes = std::move(reads.front());
    reads.pop_front();
    const int n = std::min<int>(length, int(bytes.size()));
    if (n > 0) std::memcpy(buffer, bytes.data(), size_t(n));
    lastReadCount_ = n;
    return true;
  }
  bool Write(const void* buffer, int length) override {
    lastWriteCount_ = 0;
    if (!IsOpen()) return SetErrorValues(NotOpen, 0, LastWriteError);
    if (failWrites) return SetErrorValues(DiskFull, ENOSPC, LastWriteError);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    writes.emplace_back(bytes, bytes + length);
    lastWriteCount_ = length;
    return true;
  }
  bool Close() override {
    ++closeCalls;
    return PChannel::Close();
  }

  static std::vector<uint8_t> Samples(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
  }
  static std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  int deletedSink_ = 0;
};

}  // namespace media_test
