#include "callcontroller/settings/SoundPlayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "callcontroller/app/Trace.h"
#include "platform/sound/sound.h"

namespace sound = platform::sound;

namespace {

// The one sound that plays, kept until the next one starts.
class TSoundPlayer {
 public:
  bool Play(const std::string& path) {
    std::lock_guard guard(lock_);
    Stop();
    std::vector<uint8_t> format;
    uint32_t size = 0;
    sound::RiffFile file;
    if (path.empty() || !file.OpenWave(path, format, size) || format.size() < 16) return false;
    // The data chunk's size is the file's claim: play what it really holds of it.
    const size_t held = static_cast<size_t>(std::min<uint64_t>(size, file.BytesLeft()));
    if (held == 0) return false;
    std::vector<uint8_t> data(held);
    if (!file.Read(data.data(), data.size())) return false;
    sound::WaveFormat wave;
    std::memcpy(&wave.formatTag, &format[0], 2);
    std::memcpy(&wave.channels, &format[2], 2);
    std::memcpy(&wave.samplesPerSec, &format[4], 4);
    std::memcpy(&wave.avgBytesPerSec, &format[8], 4);
    std::memcpy(&wave.blockAlign, &format[12], 2);
    std::memcpy(&wave.bitsPerSample, &format[14], 2);
    if (sound::Open(sound::Direction::Output, device_, sound::kWaveMapper, wave, nullptr) != sound::kOk) {
      device_ = sound::kNoHandle;
      return false;
    }
    data_ = std::move(data);
    header_ = sound::WaveHeader{};
    header_.data = data_.data();
    header_.bufferLength = static_cast<uint32_t>(data_.size());
    if (sound::Prepare(device_, &header_) != sound::kOk || sound::Write(device_, &header_) != sound::kOk) {
      Stop();
      return false;
    }
    return true;
  }

 private:
  void Stop() {
    if (device_ == sound::kNoHandle) return;
    sound::Reset(device_);
    sound::Unprepare(device_, &header_);
    sound::Close(device_);
    device_ = sound::kNoHandle;
  }

  std::mutex lock_;
  sound::Handle device_ = sound::kNoHandle;
  sound::WaveHeader header_;
  std::vector<uint8_t> data_;
};

}  // namespace

bool PlaySoundAsync(const std::string& path) {
  // Never destroyed: a sound may still play while the program ends, after the sound layer's own objects.
  static auto* player = new TSoundPlayer;
  bool played = player->Play(path);
  if (!played) TraceOut("Unable to play sound '%s'", path.c_str());
  return played;
}
