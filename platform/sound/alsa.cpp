// ALSA PCMs as wave devices: blocking reads and writes in pieces of 20 ms, so that a reset ends a transfer
// within one piece.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/sound/backend.h"

namespace platform::sound::detail {

// Returns an empty list when ALSA gives no hints. A hint without an IOID serves both directions,
// so it is listed for input and for output alike.
std::vector<std::string> AlsaPcmNames(Direction direction) {
  std::vector<std::string> names;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return names;
  const char* wanted = direction == Direction::Input ? "Input" : "Output";
  for (void** hint = hints; *hint; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* ioid = snd_device_name_get_hint(*hint, "IOID");
    if (name && (!ioid || std::strcmp(ioid, wanted) == 0)) names.emplace_back(name);
    // ALSA hands over these strings for the caller to free; either may be null, which free
    // accepts.
    std::free(name);
    std::free(ioid);
  }
  snd_device_name_free_hint(hints);
  return names;
}

namespace {

// Owns the PCM and, if there is one, the private configuration it was opened with. One thread can
// sit in Transfer while another calls Cancel; the atomic flag is what they share.
class AlsaStream : public Stream {
 public:
  // At 44100 samples per second a piece is 44100 / 50 = 882 frames, which is 20 ms. The lower
  // bound of 1 keeps a rate under 50 from giving empty pieces that make no progress, and a zero
  // blockAlign from causing a division by zero.
  AlsaStream(snd_pcm_t* pcm, snd_config_t* config, const WaveFormat& format, Direction direction)
      : pcm_(pcm), config_(config), direction_(direction),
        frameBytes_(std::max<size_t>(1, format.blockAlign)),
        pieceFrames_(std::max<size_t>(1, format.samplesPerSec / 50)), start_(std::chrono::steady_clock::now()) {}
  ~AlsaStream() override {
    // Draining waits until the queued sound has played, so destroying an output stream can block.
    if (direction_ == Direction::Output) snd_pcm_drain(pcm_);
    snd_pcm_close(pcm_);
    if (config_) snd_config_delete(config_);
  }

  size_t Transfer(uint8_t* data, size_t length) override {
    // Only whole frames move: with 4-byte frames a length of 1001 gives 250 frames, and an output
    // reports 1000 bytes.
    const size_t frames = length / frameBytes_;
    size_t done = 0;
    if (direction_ == Direction::Input) std::memset(data, 0, length);  // PCMs such as null write nothing
    while (done < frames && !cancelled_) {
      const size_t piece = std::min(pieceFrames_, frames - done);
      uint8_t* at = data + done * frameBytes_;
      const snd_pcm_sframes_t n = direction_ == Direction::Output ? snd_pcm_writei(pcm_, at, piece)
                                                                  : snd_pcm_readi(pcm_, at, piece);
      if (n < 0) {
        // Recovers from an underrun, overrun, suspend or interrupted call. Because done has not
        // moved, the same piece is tried again; an error that cannot be recovered ends the
        // transfer with 0.
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return 0;
        continue;
      }
      if (n == 0 && direction_ == Direction::Input) break;  // nothing more to capture
      // The device may take or give fewer frames than asked, so the count it returned is added,
      // not the piece size.
      done += static_cast<size_t>(n);
    }
    // A cancelled transfer reports 0 even if some pieces went through. An uncancelled input
    // reports the full length, since whatever was not captured was zeroed at the start.
    if (cancelled_) return 0;
    return direction_ == Direction::Input ? length : done * frameBytes_;
  }
  void Cancel() override { cancelled_ = true; }
  void Resume() override { cancelled_ = false; }
  // Measures elapsed time since the stream was built, not frames moved, so it runs on while no
  // transfer is active or after Cancel.
  int64_t DeviceMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  snd_pcm_t* const pcm_;
  snd_config_t* const config_;
  const Direction direction_;
  const size_t frameBytes_;
  const size_t pieceFrames_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<bool> cancelled_{false};
};

// The global configuration with the entry's definition loaded on top of it, so the definition may use
// the PCMs ALSA already knows (null, hw, ...).
snd_config_t* ConfigWith(const std::string& definition) {
  if (snd_config_update() < 0 || !snd_config) return nullptr;
  snd_config_t* config = nullptr;
  // The definition is loaded into a copy, so it cannot alter the global configuration that other
  // opens use. The caller owns the returned copy.
  if (snd_config_copy(&config, snd_config) < 0) return nullptr;
  snd_input_t* input = nullptr;
  if (snd_input_buffer_open(&input, definition.data(), static_cast<ssize_t>(definition.size())) < 0) {
    snd_config_delete(config);
    return nullptr;
  }
  const int loaded = snd_config_load(config, input);
  // Closed before the outcome is looked at, so both paths release it.
  snd_input_close(input);
  if (loaded < 0) {
    snd_config_delete(config);
    return nullptr;
  }
  return config;
}

}  // namespace

std::unique_ptr<Stream> OpenAlsaStream(const DeviceEntry& entry, const WaveFormat& format, Result& result) {
  const auto stream = entry.direction == Direction::Input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
  snd_pcm_t* pcm = nullptr;
  snd_config_t* config = nullptr;
  int rc;
  if (!entry.definition.empty()) {
    config = ConfigWith(entry.definition);
    if (!config) {
      result = kNoDriver;
      return nullptr;
    }
    // The PCM is opened from the private configuration, which is kept until the PCM is closed.
    rc = snd_pcm_open_lconf(&pcm, entry.pcm.c_str(), stream, 0, config);
  } else {
    rc = snd_pcm_open(&pcm, entry.pcm.c_str(), stream, 0);
  }
  if (rc < 0) {
    if (config) snd_config_delete(config);
    // A busy PCM is reported as allocated; other open failures count as a missing driver.
    result = rc == -EBUSY ? kAllocated : kNoDriver;
    return nullptr;
  }
  const auto sample = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  // The 1 lets ALSA resample when the hardware lacks the rate, and the last argument asks for a
  // latency of 200000 microseconds, or 200 ms.
  rc = snd_pcm_set_params(pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.samplesPerSec, 1,
                          200000);
  if (rc < 0) {
    snd_pcm_close(pcm);
    if (config) snd_config_delete(config);
    result = kBadFormat;
    return nullptr;
  }
  result = kOk;
  // From here the stream owns the PCM and the configuration; until this point each failure path
  // had to release them itself.
  return std::make_unique<AlsaStream>(pcm, config, format, entry.direction);
}

}  // namespace platform::sound::detail
