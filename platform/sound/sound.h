// Wave devices: lists of input and output devices, open devices that play or capture queued buffers, and a RIFF
// WAVE file helper. Devices are ALSA PCMs or clocked virtual devices that keep real time by their own clock;
// which ones exist is said by the device table under the machine root ("sound/devices"), or, without a table,
// ALSA's PCMs followed by one virtual input and one virtual output.
//
// Device table: one device per line, "#" starts a comment line.
//   <in|out> virtual <name> [source=<file>] [sink=<file>] [allocated=<n>] [nocaps] [stuck] [failafter=<n>]
//                           [nostart] [hang]
//   <in|out> alsa <name> [pcm=<ALSA name>] [definition=<ALSA configuration text up to the end of the line>]
// source: raw PCM bytes captured by a virtual input (silence after its end); sink: every played byte is
// appended to it. Fault switches: allocated=n makes the first n opens answer "allocated"; nocaps makes the
// capabilities unreadable; stuck makes unprepare answer "still playing" for ever; failafter=n makes the device
// fail every buffer after the first n; nostart makes an input's start fail; hang keeps every buffer of a
// virtual device until the device is reset (a write that blocks). A definition names the PCM it defines by the
// name (pcm.<name> {...}).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/sync.h"

namespace platform::sound {

using Result = uint32_t;
constexpr Result kOk = 0;
constexpr Result kError = 1;
constexpr Result kBadDeviceId = 2;
constexpr Result kAllocated = 4;
constexpr Result kInvalidHandle = 5;
constexpr Result kNoDriver = 6;
constexpr Result kNoMemory = 7;
constexpr Result kInvalidFlag = 10;
constexpr Result kInvalidParam = 11;
constexpr Result kBadFormat = 32;
constexpr Result kStillPlaying = 33;
constexpr Result kUnprepared = 34;

constexpr uint32_t kWaveMapper = 0xFFFFFFFF;  // open takes the first device
constexpr uint32_t kSupportLRVolume = 0x0008;
constexpr size_t kMaxProductName = 31;
constexpr size_t kMaxErrorText = 256;

enum class Direction { Input, Output };

struct WaveFormat {
  uint16_t formatTag = 1;  // PCM
  uint16_t channels = 1;
  uint32_t samplesPerSec = 8000;
  uint32_t avgBytesPerSec = 16000;
  uint16_t blockAlign = 2;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;
};
constexpr size_t kWaveFormatSize = 18;  // the block as a file or a raw format carries it

struct WaveCaps {
  std::string productName;
  uint32_t support = 0;
};

// Header flags.
constexpr uint32_t kHeaderDone = 0x01;
constexpr uint32_t kHeaderPrepared = 0x02;
constexpr uint32_t kHeaderInQueue = 0x10;

// A buffer handed to a device: the caller owns the bytes and keeps the header alive while it is prepared.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;
  uintptr_t user = 0;
  uint32_t flags = 0;
};

// The device's thread sets a queued header's flags (and before them the bytes recorded) while its owner polls
// them: both sides go through these.
inline uint32_t HeaderFlags(const WaveHeader& header) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(header.flags)).load(std::memory_order_acquire);
}
inline void SetHeaderFlags(WaveHeader& header, uint32_t flags) {
  std::atomic_ref<uint32_t>(header.flags).store(flags, std::memory_order_release);
}

using Handle = uint32_t;  // 0 is no device
constexpr Handle kNoHandle = 0;

// A format the devices play and capture: PCM of 1 or 2 channels of 8 or 16 bits at a rate above 0, whose block
// align and byte rate are those of its samples. A file's format block may claim anything; devices step through
// buffers by the block align, so one that is not the samples' would have them read past a buffer.
bool IsPcmFormat(const WaveFormat& format);

uint32_t GetNumDevs(Direction direction);
Result GetDevCaps(Direction direction, uint32_t id, WaveCaps& caps);
// Opens the device with the format; the done event is signalled for every completed buffer and by Reset.
Result Open(Direction direction, Handle& handle, uint32_t id, const WaveFormat& format, Event* done);
Result Close(Handle handle);
Result Prepare(Handle handle, WaveHeader* header);
Result Unprepare(Handle handle, WaveHeader* header);
// Queues a prepared header: played on an output, filled on an input (input devices start with Start).
Result Write(Handle handle, WaveHeader* header);
Result AddBuffer(Handle handle, WaveHeader* header);
Result Start(Handle handle);
// Gives every queued buffer back done and signals the done event.
Result Reset(Handle handle);
Result GetId(Handle handle, uint32_t& id);
Result GetCaps(Handle handle, WaveCaps& caps);
// Left volume in the low 16 bits, right in the high 16 bits.
Result GetVolume(Handle handle, uint32_t& volume);
Result SetVolume(Handle handle, uint32_t volume);
// The text of a result; kInvalidParam when the result is unknown.
Result GetErrorText(Result result, std::string& text);

// Sees each buffer that a virtual output plays, with the device-clock time (ms since open) when its last byte
// played; the hook may run a little later, on the clock's next tick.
using PlayHook = std::function<void(const uint8_t* data, size_t length, int64_t deviceMs)>;
void SetPlayHook(std::string_view deviceName, PlayHook hook);
// The same for each buffer that an input captures, when its last byte was captured: where a sound enters, by
// its clock.
using CaptureHook = PlayHook;
void SetCaptureHook(std::string_view deviceName, CaptureHook hook);

// Lines of the device table.
std::filesystem::path DeviceTablePath();
void WriteDeviceTable(const std::vector<std::string>& lines);

// A RIFF WAVE file: read its format and data, or create one with a format and a data size.
class RiffFile {
 public:
  RiffFile() = default;
  ~RiffFile();
  RiffFile(const RiffFile&) = delete;
  RiffFile& operator=(const RiffFile&) = delete;

  // The format chunk as raw bytes (at least 16) and the data size; kInvalidParam for an empty data chunk.
  bool OpenWave(const std::filesystem::path& path, std::vector<uint8_t>& format, uint32_t& dataSize);
  // Writes the RIFF header of size format + data + 20, the format chunk and the data chunk's header.
  bool CreateWave(const std::filesystem::path& path, const std::vector<uint8_t>& format, uint32_t dataSize);
  // True when exactly length bytes were read (or written).
  bool Read(void* data, size_t length);
  // The bytes from the read position to the end of the file: no more than a chunk can really hold.
  uint64_t BytesLeft();
  bool WriteBytes(const void* data, size_t length);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  Result LastError() const { return lastError_; }

 private:
  std::FILE* file_ = nullptr;
  Result lastError_ = kOk;
};

}  // namespace platform::sound
