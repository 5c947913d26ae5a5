/*
 * Implements the sound channels: a portable wrapper that forwards its operations to a device
 * channel, and the wave device driver behind it. The driver registers itself during static
 * initialisation, and the wrapper's first Open creates its device channel from the first
 * registered factory. Forwarded calls other than Abort end in Sync, which copies counts, errors
 * and the handle back to the wrapper. In the driver, buffers and positions are guarded by one
 * recursive mutex, and an event is signalled to wake a thread waiting for the device. Changing the
 * format or the buffers first aborts whatever is queued, because a buffer must leave the device
 * before its memory changes.
 */
#include "phoneproto/media/SoundChannel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <thread>

#include "phoneproto/media/WaveDevices.h"
#include "platform/ptlib/config.h"
#include "platform/ptlib/ptrace.h"

namespace ps = platform::sound;

namespace {

constexpr int kBadHandleError = 9;  // the OS error of an operation on a channel that is not open
// Together with the pause this bounds the wait for a busy device: 6 tries with 100 ms after each
// is at most 600 ms.
constexpr int kOpenAttempts = 6;
constexpr int kOpenRetryMs = 100;
// Bounds PWaveBuffer::Release: 6 tries with 300 ms after each is at most 1.8 seconds for a handle
// that stays busy.
constexpr int kUnprepareAttempts = 6;
constexpr int kUnprepareRetryMs = 300;
constexpr int kCloseAttempts = 6;  // a device that still plays after these resets is given up

struct Driver {
  std::string name;
  PSoundChannel::Factory factory;
};
// The lock and the driver list are function-local statics, so they are built on first use. A
// driver can therefore register during static initialisation, whatever the order in which source
// files are initialised.
std::mutex& DriverLock() {
  static std::mutex lock;
  return lock;
}
std::vector<Driver>& Drivers() {
  static std::vector<Driver> drivers;
  return drivers;
}

ps::Direction WaveDirection(PSoundChannel::Directions direction) {
  return direction == PSoundChannel::Player ? ps::Direction::Output : ps::Direction::Input;
}
const char* DirectionWord(PSoundChannel::Directions direction) {
  return direction == PSoundChannel::Player ? "play" : "record";
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The comma expression registers the driver as a side effect of initialising this constant.
const bool kRegistered = (PSoundChannel::RegisterDriver(
                              PSoundChannelWin32::kDriverName,
                              [] { return std::unique_ptr<PSoundChannel>(new PSoundChannelWin32); }),
                          true);

}  // namespace

// ---- whole sounds

void PSound::SetFormat(unsigned channels, unsigned sampleRate, unsigned bitsPerSample) {
  // Also puts the encoding back to linear PCM and drops the raw format block, so SetEncoding has
  // to come after SetFormat, not before. The sound's bytes are left as they are and are not
  // converted.
  channels_ = channels;
  sampleRate_ = sampleRate;
  sampleSize_ = bitsPerSample;
  encoding_ = 0;
  formatInfo_.clear();
}

void PSound::SetEncoding(unsigned encoding, std::vector<uint8_t> formatInfo) {
  encoding_ = encoding;
  formatInfo_ = std::move(formatInfo);
}

// ---- the portable channel

void PSoundChannel::RegisterDriver(const std::string& name, Factory factory) {
  // The list keeps registration order, and the front entry is the one Open uses. Nothing checks
  // for duplicates, so a name registered twice is listed twice.
  std::lock_guard lock(DriverLock());
  Drivers().push_back({name, std::move(factory)});
}

std::vector<std::string> PSoundChannel::GetDriverNames() {
  (void)kRegistered;
  std::lock_guard lock(DriverLock());
  std::vector<std::string> names;
  for (const auto& driver : Drivers()) names.push_back(driver.name);
  return names;
}

bool PSoundChannel::Sync(bool result) {
  // Runs after the device channel's call has returned, so callers of the wrapper see the same
  // counts, error groups and handle as the device channel holds. The result passes through
  // unchanged, which lets the forwarding methods return it directly.
  lastReadCount_ = base_->GetLastReadCount();
  lastWriteCount_ = base_->GetLastWriteCount();
  for (ErrorGroup group : {LastReadError, LastWriteError, LastGeneralError})
    SetErrorValues(base_->GetErrorCode(group), base_->GetErrorNumber(group), group);
  osHandle_ = base_->GetHandle();
  return result;
}

bool PSoundChannel::NotOpenYet() { return SetErrorValues(NotOpen, kBadHandleError); }

bool PSoundChannel::Open(const std::string& device, Directions direction, unsigned channels, unsigned sampleRate,
                         unsigned bitsPerSample) {
  // The device channel is created once and kept: Close on the wrapper closes it without destroying
  // it, so a later Open reuses the same object and driver.
  if (!base_) {
    (void)kRegistered;
    // The factory runs while this non-recursive lock is held, so a factory must not call
    // RegisterDriver or GetDriverNames, or it would deadlock. The lock ends with this block,
    // before the device is opened.
    std::lock_guard lock(DriverLock());
    if (Drivers().empty()) return SetErrorValues(NotFound, 0);
    base_ = Drivers().front().factory();
    driverName_ = Drivers().front().name;
  }
  return Sync(base_->Open(device, direction, channels, sampleRate, bitsPerSample));
}

// Body of a forwarding method. Without a device channel it records the not-open error and returns
// the fallback. Otherwise it makes the call and passes the result through Sync. It expands to two
// statements, so it needs a braced function body of its own.
#define ZV_FORWARD(call, fallback) \
  if (!base_) return (NotOpenYet(), fallback); \
  return Sync(base_->call)

bool PSoundChannel::Close() { ZV_FORWARD(Close(), false); }
bool PSoundChannel::Read(void* buffer, int length) { ZV_FORWARD(Read(buffer, length), false); }
bool PSoundChannel::Write(const void* buffer, int length) { ZV_FORWARD(Write(buffer, length), false); }
// Abort comes from another thread while a read or a write blocks: it forwards without copying the device
// channel's counts and errors over, which belong to that blocked call.
bool PSoundChannel::Abort() {
  if (!base_) return (NotOpenYet(), false);
  return base_->Abort();
}
bool PSoundChannel::SetFormat(unsigned c, unsigned r, unsigned b) { ZV_FORWARD(SetFormat(c, r, b), false); }
bool PSoundChannel::SetBuffers(int size, int count) { ZV_FORWARD(SetBuffers(size, count), false); }
bool PSoundChannel::GetBuffers(int& size, int& count) { ZV_FORWARD(GetBuffers(size, count), false); }
bool PSoundChannel::SetVolume(unsigned percent) { ZV_FORWARD(SetVolume(percent), false); }
bool PSoundChannel::GetVolume(unsigned& percent) { ZV_FORWARD(GetVolume(percent), false); }
bool PSoundChannel::PlaySound(const PSound& sound, bool wait) { ZV_FORWARD(PlaySound(sound, wait), false); }
bool PSoundChannel::PlayFile(const std::string& path, bool wait) { ZV_FORWARD(PlayFile(path, wait), false); }
bool PSoundChannel::HasPlayCompleted() { ZV_FORWARD(HasPlayCompleted(), false); }
bool PSoundChannel::WaitForPlayCompletion() { ZV_FORWARD(WaitForPlayCompletion(), false); }
bool PSoundChannel::RecordSound(PSound& sound) { ZV_FORWARD(RecordSound(sound), false); }
bool PSoundChannel::RecordFile(const std::string& path) { ZV_FORWARD(RecordFile(path), false); }
bool PSoundChannel::StartRecording() { ZV_FORWARD(StartRecording(), false); }
bool PSoundChannel::IsRecordBufferFull() { ZV_FORWARD(IsRecordBufferFull(), false); }
bool PSoundChannel::AreAllRecordBuffersFull() { ZV_FORWARD(AreAllRecordBuffersFull(), false); }
bool PSoundChannel::WaitForRecordBufferFull() { ZV_FORWARD(WaitForRecordBufferFull(), false); }
bool PSoundChannel::WaitForAllRecordBuffersFull() { ZV_FORWARD(WaitForAllRecordBuffersFull(), false); }
#undef ZV_FORWARD

// These getters are const and do not go through Sync. Before the first Open there is no device
// channel, and they report 0.
unsigned PSoundChannel::GetChannels() const { return base_ ? base_->GetChannels() : 0; }
unsigned PSoundChannel::GetSampleRate() const { return base_ ? base_->GetSampleRate() : 0; }
unsigned PSoundChannel::GetSampleSize() const { return base_ ? base_->GetSampleSize() : 0; }
std::string PSoundChannel::GetErrorText(ErrorGroup group) const {
  // The device channel is asked because its error numbers may carry a driver-specific flag that
  // only its own override can turn into text.
  return base_ ? base_->GetErrorText(group) : PChannel::GetErrorText(group);
}

// ---- format block

void PWaveFormat::SetFormat(unsigned channels, unsigned sampleRate, unsigned bitsPerSample) {
  PAssert(channels == 1 || channels == 2, "Invalid parameter");
  PAssert(bitsPerSample == 8 || bitsPerSample == 16, "Invalid parameter");
  SetSize(ps::kWaveFormatSize);
  // Bytes per sample frame, with the bits rounded up to whole bytes. Mono 16-bit gives 2, so 8000
  // Hz averages 16000 bytes per second. Stereo 16-bit gives 4 and 32000.
  const unsigned align = (bitsPerSample + 7) / 8 * channels;
  const unsigned average = align * sampleRate;
  // Writes the low byte first whatever the host's byte order. The rate 8000 is 0x1F40 and is
  // stored as 40 1F 00 00.
  auto put = [&](size_t at, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) block_[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0, 1, 2);
  put(2, channels, 2);
  put(4, sampleRate, 4);
  put(8, average, 4);
  put(12, align, 2);
  put(14, bitsPerSample, 2);
  put(16, 0, 2);
}

void PWaveFormat::SetFormat(const void* data, size_t size) {
  // SetSize has already filled in the count of extra bytes, and the copy overwrites it only when
  // the given block reaches that far. A 16-byte block leaves bytes 16 and 17 alone, so its extra
  // count reads 0. A size of zero leaves the format empty.
  if (SetSize(size)) std::copy_n(static_cast<const uint8_t*>(data), size, block_.begin());
}

bool PWaveFormat::SetSize(size_t size) {
  block_.clear();
  size_ = 0;
  if (size == 0) return false;
  // The storage never falls below the full header, so the fixed offsets stay valid for a shorter
  // block, while size_ remembers the length asked for and Raw returns just that many bytes.
  block_.assign(std::max(size, ps::kWaveFormatSize), 0);
  // What lies beyond the header counts as extra bytes: a size of kWaveFormatSize + 32 stores 32,
  // low byte first.
  const size_t extra = block_.size() - ps::kWaveFormatSize;
  block_[16] = static_cast<uint8_t>(extra);
  block_[17] = static_cast<uint8_t>(extra >> 8);
  size_ = size;
  return true;
}

ps::WaveFormat PWaveFormat::ToWave() const {
  ps::WaveFormat wave;
  // Get16 and Get32 return 0 for fields outside the block, so an empty format converts to an
  // all-zero structure instead of reading out of bounds.
  wave.formatTag = static_cast<uint16_t>(Get16(0));
  wave.channels = static_cast<uint16_t>(Get16(2));
  wave.samplesPerSec = Get32(4);
  wave.avgBytesPerSec = Get32(8);
  wave.blockAlign = static_cast<uint16_t>(Get16(12));
  wave.bitsPerSample = static_cast<uint16_t>(Get16(14));
  wave.extraSize = static_cast<uint16_t>(Get16(16));
  return wave;
}

std::string PWaveFormat::Print() const {
  // Mono 8000 Hz 16-bit prints as 1,1,8000,16000,2,16, followed by any extra bytes as two-digit
  // hex.
  if (block_.empty()) return "<null>";
  std::ostringstream out;
  out << Get16(0) << ',' << Get16(2) << ',' << Get32(4) << ',' << Get32(8) << ',' << Get16(12) << ','
      << Get16(14);
  const unsigned extra = Get16(16);
  // The extra count may have been copied in with a caller's block and may claim more bytes than
  // are there, so the loop also stops at the end of the storage.
  for (unsigned i = 0; i < extra && ps::kWaveFormatSize + i < block_.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", block_[ps::kWaveFormatSize + i]);
    out << ',' << hex;
  }
  return out.str();
}

// ---- wave buffers

bool PWaveBuffer::SetSize(size_t size) {
  try {
    // Does not release the header first, so the buffer must already be off the device. SetBuffers
    // ensures this by calling Abort beforehand.
    own_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The assignment may have moved the storage, and after Share the pointer refers to a sound's
  // bytes, so it has to be set again.
  data_ = own_.data();
  size_ = size;
  return true;
}

void PWaveBuffer::Share(const std::vector<uint8_t>& bytes) {
  // The old bytes must leave the device before they are dropped. The new ones are borrowed, not
  // copied, so the sound has to outlive its playing and its byte vector must not be resized
  // meanwhile.
  Release();
  own_.clear();
  data_ = const_cast<uint8_t*>(bytes.data());  // played only: the device never writes into it
  size_ = bytes.size();
}

ps::Result PWaveBuffer::Prepare(ps::Handle output, size_t& count) {
  // Count is both input and output: asking for 40000 bytes of a 32768-byte buffer comes back as
  // 32768, and the caller has to queue the rest elsewhere.
  count = std::min(count, size_);
  // Release needs the header as the device last saw it, so it comes before the header is cleared.
  Release();
  header_ = {};
  header_.data = data_;
  header_.bufferLength = static_cast<uint32_t>(count);
  header_.user = reinterpret_cast<uintptr_t>(this);
  // Stored before the device is asked, so that a later Release knows which handle to unprepare the
  // header from.
  out_ = output;
  return ps::Prepare(output, &header_);
}

ps::Result PWaveBuffer::PrepareInput(ps::Handle input) {
  Release();
  header_ = {};
  header_.data = data_;
  // A recording buffer is offered whole, unlike Prepare, which may offer only part of the buffer.
  header_.bufferLength = static_cast<uint32_t>(size_);
  header_.user = reinterpret_cast<uintptr_t>(this);
  in_ = input;
  return ps::Prepare(input, &header_);
}

ps::Result PWaveBuffer::Release() {
  // Takes the header back from whichever handle holds it. With no handle set it succeeds at once,
  // so calling it again is harmless. On success the buffer is marked done, meaning free for reuse.
  ps::Result result = ps::kOk;
  for (auto* handle : {&out_, &in_}) {
    if (*handle == ps::kNoHandle) continue;
    const bool isOutput = handle == &out_;
    for (int attempt = 0; attempt < kUnprepareAttempts; ++attempt) {
      result = ps::Unprepare(*handle, &header_);
      if (result != ps::kStillPlaying) break;
      Pause(kUnprepareRetryMs);
    }
    TraceSoundCardError(isOutput, result, isOutput ? "(waveOutUnprepareHeader)" : "(waveInUnprepareHeader)",
                        __FILE__, __LINE__);
    // Still playing is the one result that keeps the handle and leaves the done flag alone,
    // because the device may still use the memory. Any other result, even an error, lets go of the
    // handle.
    if (result == ps::kStillPlaying) return result;
    *handle = ps::kNoHandle;
  }
  header_.flags |= ps::kHeaderDone;
  return result;
}

// ---- the wave device driver

PSoundChannelWin32::PSoundChannelWin32() {
  // Defaults until Open or SetBuffers changes them. At 16000 bytes per second each 32768-byte
  // buffer holds about 2 seconds, so the three hold about 6.
  format_.SetFormat(1, 8000, 16);
  SetBuffers(32768, 3);
  // The capture echo canceller stays off whatever the setting says.
  (void)ReadMediaSubkeySetting("Debug\\EchoCancel", "UsingEchoCanceller", 1);
  const bool echoCanceller = false;
  PTRACE(1, "DebugPara: CaptureEchoCanceller :  " << (echoCanceller ? "yes" : "no"));
}

PSoundChannelWin32::~PSoundChannelWin32() {
  // Close and Abort lock the same mutex again, which works because it is recursive. The lock ends
  // with this body, before the mutex itself is destroyed.
  std::lock_guard lock(bufferMutex_);
  Close();
}

std::vector<std::string> PSoundChannelWin32::GetDeviceNames(Directions direction) {
  std::vector<std::string> names;
  if (direction != Player && direction != Recorder) return names;
  const auto wave = WaveDirection(direction);
  const uint32_t count = ps::GetNumDevs(wave);
  for (uint32_t id = 0; id < count; ++id) {
    ps::WaveCaps caps;
    // Devices whose capabilities cannot be read are left out, so a position in this list need not
    // equal the device id.
    if (ps::GetDevCaps(wave, id, caps) == ps::kOk) names.push_back(caps.productName);
  }
  return names;
}

bool PSoundChannelWin32::GetDeviceID(const std::string& device, Directions direction, uint32_t& id) {
  PTRACE(1, "SoundChannel\tGetDeviceID " << DirectionWord(direction) << " device \"" << device << '"');
  if (direction != Player && direction != Recorder)
    return RecordMm(NotFound, ps::kBadDeviceId, LastGeneralError);
  const auto wave = WaveDirection(direction);
  const char* prefix = direction == Player ? "PlayDev[" : "RecordDev[";
  // The hooks only write trace lines. The search itself is in FindWaveDevice, which receives id
  // and deviceName_ to fill in.
  WaveDeviceSearchTrace trace;
  trace.badIndex = [&] {
    PTRACE(1, "SoundChannel\tcannot get " << DirectionWord(direction) << " device \"" << device << '"');
  };
  trace.secondPass = [&](uint32_t count) {
    PTRACE(1, "SoundChannel\t" << DirectionWord(direction) << " device \"" << device << "\" not found among "
                               << count << " devices");
  };
  trace.examined = [&](uint32_t i, const std::string& name) {
    PTRACE(1, "SoundChannel\t" << prefix << i << "] = '" << name << "'");
  };
  trace.unreadable = [&](uint32_t i, ps::Result result) {
    PTRACE(1, "SoundChannel\t" << prefix << i << "] = ??? with errcode = " << result);
  };
  if (FindWaveDevice(device, wave, trace, id, deviceName_)) return true;
  return RecordMm(NotFound, ps::kBadDeviceId, LastGeneralError);
}

bool PSoundChannelWin32::Open(const std::string& device, Directions direction, unsigned channels,
                              unsigned sampleRate, unsigned bitsPerSample) {
  // The old device is closed even if the new name then turns out to be unknown. In that case the
  // previous format and direction stay.
  Close();
  uint32_t id = 0;
  if (!GetDeviceID(device, direction, id)) return false;
  format_.SetFormat(channels, sampleRate, bitsPerSample);
  // Must be set before OpenDevice, which uses it to choose between the output and the input
  // handle.
  direction_ = direction;
  return OpenDevice(id);
}

bool PSoundChannelWin32::OpenDevice(uint32_t id) {
  PTRACE(3, "SoundChannel\tOpenDevice " << id << ' ' << (direction_ == Player ? "playing" : "recording"));
  // Also leaves the channel marked closed. The handle is set again only after a successful open,
  // so every failure below leaves IsOpen false.
  Close();
  std::lock_guard lock(bufferMutex_);
  bufferByteOffset_ = kNotStarted;
  bufferIndex_ = 0;
  const bool player = direction_ == Player;
  const auto wave = format_.ToWave();
  ps::Result result = ps::kOk;
  int attempts = 0;
  while (attempts < kOpenAttempts) {
    ++attempts;
    result = ps::Open(WaveDirection(direction_), player ? output_ : input_, id, wave, &done_);
    // Only a busy device is worth another try. Success and any other error end the loop at once.
    if (result != ps::kAllocated && result != ps::kStillPlaying) break;
    Pause(kOpenRetryMs);
  }
  const char* side = player ? "Out" : "In";
  auto traceEnd = [&] {
    if (result == ps::kOk && attempts == 1)
      PTRACE(4, "SoundChannel\twave" << side << "Open -- success ");
    else if (result == ps::kOk)
      PTRACE(4, "SoundChannel\twave" << side << "Open -- success after " << attempts << " time(s)");
    else if (result != ps::kAllocated && result != ps::kStillPlaying)
      PTRACE(4, "SoundChannel\twave" << side << "Open -- still can not open after trying " << attempts
                                     << " time(s)");
  };
  traceEnd();
  TraceSoundCardError(player, result, player ? "(waveOutOpen)" : "(waveInOpen)", __FILE__, __LINE__);
  if (result != ps::kOk) {
    if (result == ps::kAllocated)
      PTRACE(2, "SoundChannel\tMMSYSERR_ALLOCATED");
    else if (result == ps::kStillPlaying)
      PTRACE(2, "SoundChannel\tWAVERR_STILLPLAYING");
    else
      PTRACE(2, "SoundChannel\tosError" << result);
    output_ = input_ = ps::kNoHandle;
    return RecordMm(NotFound, result, LastGeneralError);
  }
  // The mapper stands for the device it opened: keep that id, so the channel does not read as closed.
  if (id == ps::kWaveMapper) ps::GetId(player ? output_ : input_, id);
  osHandle_ = static_cast<int>(id);
  traceEnd();
  return true;
}

bool PSoundChannelWin32::SetFormat(unsigned channels, unsigned sampleRate, unsigned bitsPerSample) {
  // Takes queued buffers off the device before the format changes. The device is then reopened,
  // since a wave device gets its format when it is opened.
  Abort();
  const int previous = osHandle_;
  format_.SetFormat(channels, sampleRate, bitsPerSample);
  return OpenDevice(static_cast<uint32_t>(previous));
}

bool PSoundChannelWin32::SetBuffers(int size, int count) {
  // Keeps the constructor's own call out of the trace: no device is named yet and its size is
  // 32768.
  if (!(deviceName_.empty() && size >= 32000))
    PTRACE(3, "SoundChannel\t" << deviceName_ << ' ' << (direction_ == Player ? "play" : "record") << "ing "
                               << count << " buffers of " << size << " bytes");
  // Buffers must be off the device before they are resized or destroyed. This also works on a
  // channel that was never opened, because Abort succeeds when there is nothing to reset.
  Abort();
  PAssert(size > 0 && count > 0, "Invalid parameter");
  std::lock_guard lock(bufferMutex_);
  bool ok = true;
  try {
    buffers_.resize(static_cast<size_t>(std::max(count, 0)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (auto& buffer : buffers_) {
    if (!buffer) buffer = std::make_unique<PWaveBuffer>(static_cast<size_t>(std::max(size, 0)));
    // A newly made buffer already has the right size, so only kept buffers of another size are
    // reallocated. One failure makes the result false, but the remaining buffers are still
    // handled.
    if (buffer->GetSize() != static_cast<size_t>(std::max(size, 0)) &&
        !buffer->SetSize(static_cast<size_t>(std::max(size, 0))))
      ok = false;
  }
  bufferByteOffset_ = kNotStarted;
  bufferIndex_ = 0;
  return ok;
}

bool PSoundChannelWin32::GetBuffers(int& size, int& count) {
  std::lock_guard lock(bufferMutex_);
  count = static_cast<int>(buffers_.size());
  // SetBuffers gives all buffers one size, so the first speaks for them all.
  size = buffers_.empty() ? 0 : static_cast<int>(buffers_[0]->GetSize());
  return true;
}

ps::Result PSoundChannelWin32::ResetDevice() {
  ps::Result result = ps::kOk;
  if (output_ != ps::kNoHandle) result = ps::Reset(output_);
  if (input_ != ps::kNoHandle) result = ps::Reset(input_);
  return result;
}

bool PSoundChannelWin32::Abort() {
  ps::Result stuck = ps::kOk;
  ps::Result result;
  {
    std::lock_guard lock(bufferMutex_);
    // Marked before the reset: the device hands the buffer it was filling back as done, and a read that this
    // wakes must find the mark and give up rather than take the part for a whole buffer and wait again.
    bufferByteOffset_ = kNotStarted;
    result = ResetDevice();
    for (auto& buffer : buffers_) {
      if (buffer->Release() != ps::kStillPlaying) continue;
      // One more reset; a buffer the device still holds after that is given up, so no loop waits on it.
      ResetDevice();
      if (buffer->Release() == ps::kStillPlaying) {
        buffer->Forget();
        stuck = ps::kStillPlaying;
      }
    }
    bufferByteOffset_ = kNotStarted;
    bufferIndex_ = 0;
  }
  // Wakes a thread waiting for a buffer, so that it looks at the state again and finds the
  // kNotStarted mark.
  done_.Set();
  // An error from the reset itself takes precedence over a buffer that had to be given up.
  if (result == ps::kOk) result = stuck;
  if (result != ps::kOk) return RecordMm(Miscellaneous, result, LastGeneralError);
  return true;
}

bool PSoundChannelWin32::Close() {
  // Closing a closed channel changes only the error values, so Open, OpenDevice and the destructor
  // may call this without checking first.
  if (osHandle_ < 0) return SetErrorValues(NotOpen, kBadHandleError);
  std::lock_guard lock(bufferMutex_);
  bool ok = Abort();
  // Read now, before later steps can store another error, so the failure reported at the end is
  // the one from this Abort.
  const int code = GetErrorNumber();
  for (auto* handle : {&output_, &input_}) {
    if (*handle == ps::kNoHandle) continue;
    ps::Result result = ps::kOk;
    for (int attempt = 0; attempt < kCloseAttempts; ++attempt) {
      // A wave device refuses to close while it has buffers queued, so each attempt resets it
      // first.
      ps::Reset(*handle);
      result = ps::Close(*handle);
      if (result != ps::kStillPlaying) break;
    }
    if (result == ps::kStillPlaying) ok = false;
    PTRACE(2, (handle == &output_ ? "SoundChannel\twaveOutClose() --- successs"
                                  : "SoundChannel\twaveInClose() --- success"));
    *handle = ps::kNoHandle;
  }
  // Both handles are gone by now, so no device is reset. This puts the buffer index and offset
  // back and signals the event once more.
  const bool secondAbort = Abort();
  osHandle_ = kClosedHandle;
  if (!ok) return SetErrorValues(Miscellaneous, code ? code : ps::kStillPlaying | kMmErrorFlag);
  return secondAbort;
}

bool PSoundChannelWin32::SetVolume(unsigned percent) {
  if (osHandle_ < 0) return SetErrorValues(NotOpen, kBadHandleError);
  // A recorder accepts any volume and ignores it. GetVolume reports 0 for it.
  if (direction_ != Player) return true;
  // Scales percent to 16 bits: 50 gives 32768. 100 would give 65536, one more than fits, and is
  // capped at 65535.
  uint32_t raw = std::min<uint32_t>(percent * 65536u / 100u, 65535u);
  ps::WaveCaps caps;
  uint32_t value;
  if (ps::GetCaps(output_, caps) != ps::kOk) {
    // The same level in both halves, left in the low word and right in the high one: 50 percent
    // becomes 0x80008000.
    value = raw + raw * 65536u;
  } else if (caps.support & ps::kSupportLRVolume) {
    uint32_t current = 0;
    if (ps::GetVolume(output_, current) != ps::kOk) {
      value = raw + raw * 65536u;
    } else {
      uint32_t left = current & 0xFFFF, right = current >> 16;
      if (left == right) {
        left = right = raw;
      } else if (right == 0) {
        // A side that is silent stays silent, and only the other one follows the new level.
        left = raw;
      } else if (left == 0) {
        right = raw;
      } else {
        const auto mulDiv = [](uint64_t a, uint64_t b, uint64_t c) {
          return static_cast<uint32_t>((a * b + c / 2) / c);
        };
        // Shares twice the level between the sides in their present ratio, rounded to nearest.
        // With left 20000, right 40000 and level 30000, right becomes 40000 and left 20000, which
        // average 30000. The left side needs the old right value, so right is replaced last.
        const uint32_t newRight = mulDiv(raw * 2, right, right + left);
        left = mulDiv(newRight, left, right);
        right = newRight;
      }
      value = (right & 0xFFFF) * 65536u + (left & 0xFFFF);
    }
  } else {
    value = raw;
  }
  const ps::Result result = ps::SetVolume(output_, value);
  if (result != ps::kOk) return RecordMm(Miscellaneous, result, LastGeneralError);
  return true;
}

bool PSoundChannelWin32::GetVolume(unsigned& percent) {
  if (osHandle_ < 0) return SetErrorValues(NotOpen, kBadHandleError);
  uint32_t raw = 0;
  if (direction_ == Player) {
    const ps::Result result = ps::GetVolume(output_, raw);
    if (result != ps::kOk) return RecordMm(Miscellaneous, result, LastGeneralError);
  } else {
    percent = 0;
    return true;
  }
  ps::WaveCaps caps;
  // With separate sides the result is the average of both halves, so 0x80008000 gives 32768 and
  // then 50 percent. Without them the raw value is scaled directly.
  if (ps::GetCaps(output_, caps) == ps::kOk && (caps.support & ps::kSupportLRVolume))
    percent = (((raw & 0xFFFF) + (raw >> 16)) / 2) * 100 >> 16;
  else
    percent = raw * 100ull >> 16;
  return true;
}

std::string PSoundChannelWin32::GetErrorText(ErrorGroup group) const {
  const int number = GetErrorNumber(group);
  // RecordMm sets this flag on wave layer results, which keeps them apart from ordinary error
  // numbers such as kBadHandleError. It is removed before the wave layer is asked for the text, so
  // 0x40000004 is looked up as 4. Anything else falls back to the base class.
  if (number & kMmErrorFlag) {
    std::string text;
    if (ps::GetErrorText(static_cast<ps::Result>(number & ~kMmErrorFlag), text) == ps::kOk) return text;
  }
  return PChannel::GetErrorText(group);
}

bool PSoundChannelWin32::CheckPlayDevice(ps::Handle output) {
  // The id itself is not used: asking for it is just a way to see whether the handle still
  // answers.
  uint32_t id = 0;
  const ps::Result result = ps::GetId(output, id);
  if (result != ps::kOk) PTRACE(1, "SoundChannel\tplay device error " << result);
  return result == ps::kOk;
}

bool PSoundChannelWin32::CheckRecordDevice(ps::Handle input) {
  uint32_t id = 0;
  const ps::Result result = ps::GetId(input, id);
  if (result != ps::kOk) PTRACE(1, "SoundChannel\trecord device error " << result);
  return result == ps::kOk;
}

void TraceSoundCardError(bool isOutput, ps::Result error, const char* text, const char* file, int line) {
  if (error == ps::kOk) return;
  std::string message;
  std::string system;
  const ps::Result rc = ps::GetErrorText(error, system);
  // When the wave layer has no text for the error, the line gives both numbers: the error itself
  // and the code that the text lookup returned.
  if (rc == ps::kOk) {
    message = std::string(text) + (isOutput ? " (WaveOut) " : " (WaveIn) ") + system;
  } else {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s (%s) err = %d and rc = %d", text, isOutput ? "WaveOut" : "WaveIn",
                  static_cast<int>(error), static_cast<int>(rc));
    message = buffer;
  }
  // Written with the caller's file and line, so the trace points to the failed operation and not
  // to this helper.
  if (platform::trace::CanTrace(4))
    platform::trace::Write(4, file, line, "SoundCardError = " + std::to_string(error) + " --- " + message);
}

int ReadMediaSubkeySetting(const char* subkey, const char* name, int fallback) {
  std::string section = "VoiceStackLib";
  // The subkey is appended after a backslash, so Debug\EchoCancel is read from
  // VoiceStackLib\Debug\EchoCancel. A null or empty subkey reads the main section.
  if (subkey && *subkey) section += std::string("\\") + subkey;
  platform::ConfigStore store("HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvane\\", section);
  return static_cast<int>(store.GetInteger(name ? name : "", fallback));
}
