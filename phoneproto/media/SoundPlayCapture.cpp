// Playing and capturing through the ring of wave buffers, whole sounds and WAVE files.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "phoneproto/media/SoundChannel.h"

namespace ps = platform::sound;

namespace {
// These numbers go with NotOpen and NoMemory where this code finds the failure itself and has no
// result from a sound call to record.
constexpr int kBadHandleError = 9;
constexpr int kNoMemoryError = 12;

// The error values of a channel, kept while a restore step records errors of its own.
struct KeptErrors {
  // Copies the code and number of every error group, so it has to be built after the failure and
  // before the first restoring call.
  explicit KeptErrors(const platform::PChannel& channel) {
    for (int g = 0; g < platform::PChannel::NumErrorGroups; ++g) {
      const auto group = static_cast<platform::PChannel::ErrorGroup>(g);
      codes[g] = channel.GetErrorCode(group);
      numbers[g] = channel.GetErrorNumber(group);
    }
  }
  // Overwrites all groups, so errors recorded since the constructor ran are dropped.
  void Restore(platform::PChannel& channel) const {
    for (int g = 0; g < platform::PChannel::NumErrorGroups; ++g)
      channel.SetErrorValues(codes[g], numbers[g], static_cast<platform::PChannel::ErrorGroup>(g));
  }
  platform::PChannel::Errors codes[platform::PChannel::NumErrorGroups];
  int numbers[platform::PChannel::NumErrorGroups];
};
}  // namespace

// Waits until the buffer at bufferIndex_ carries the done flag. The caller must hold the lock and
// have at least one buffer. On true the lock is held again; on false it has been released, so the
// caller must not touch the ring any more.
bool PSoundChannelWin32::WaitForFreeBuffer(std::unique_lock<std::recursive_mutex>& lock) {
  while (!(ps::HeaderFlags(buffers_[bufferIndex_]->Header()) & ps::kHeaderDone)) {
    // The lock is given up for the wait, or no other thread could get at the ring meanwhile. The
    // loop then looks up buffer and flag afresh, because a wake-up does not prove that this buffer
    // is the finished one.
    lock.unlock();
    const bool woken = done_.Wait();
    if (!woken) {
      SetErrorValues(Miscellaneous, errno | kMmErrorFlag, LastWriteError);
      return false;
    }
    lock.lock();
  }
  return true;
}

// Splits the data over the ring, one device write for each buffer, and blocks while the next
// buffer is still playing. If Prepare cuts count to 480, then 1000 bytes go out as 480, 480 and
// 40. After a failure lastWriteCount_ tells how many bytes were queued before it.
bool PSoundChannelWin32::Write(const void* data, int length) {
  lastWriteCount_ = 0;
  if (output_ == ps::kNoHandle) return SetErrorValues(NotOpen, kBadHandleError, LastWriteError);
  CheckPlayDevice(output_);
  std::unique_lock lock(bufferMutex_);
  if (buffers_.empty()) return SetErrorValues(NotOpen, kBadHandleError, LastWriteError);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A negative length becomes 0 here; converted directly to size_t it would turn into a huge
  // count.
  size_t remaining = length > 0 ? static_cast<size_t>(length) : 0;
  ps::Result result = ps::kOk;
  while (remaining > 0) {
    if (!WaitForFreeBuffer(lock)) return false;
    PWaveBuffer& buffer = *buffers_[bufferIndex_];
    CheckPlayDevice(output_);
    size_t count = remaining;
    // Prepare takes count by reference, so the copy and the advance below must use the value it
    // leaves there, not remaining.
    result = buffer.Prepare(output_, count);
    if (result != ps::kOk) break;
    std::memcpy(buffer.GetPointer(), bytes, count);
    CheckPlayDevice(output_);
    result = ps::Write(output_, &buffer.Header());
    if (result != ps::kOk) break;
    // The ring moves on only after the device took the buffer, so a failed write leaves the index
    // and the count where they were.
    bufferIndex_ = (bufferIndex_ + 1) % static_cast<int>(buffers_.size());
    lastWriteCount_ += static_cast<int>(count);
    bytes += count;
    remaining -= count;
  }
  if (remaining == 0) {
    // All data is queued by now. This wait paces the caller to the device: Write comes back when
    // the next buffer is free, and a failed wait does not change the result.
    if (!WaitForFreeBuffer(lock)) return true;
    return true;
  }
  return RecordMm(Miscellaneous, result, LastWriteError);
}

// True only when every buffer has the done flag, and also when there are no buffers at all.
bool PSoundChannelWin32::HasPlayCompleted() {
  std::lock_guard lock(bufferMutex_);
  for (auto& buffer : buffers_)
    if (!(ps::HeaderFlags(buffer->Header()) & ps::kHeaderDone)) return false;
  return true;
}

bool PSoundChannelWin32::WaitForPlayCompletion() {
  while (!HasPlayCompleted())
    if (!done_.Wait()) return false;
  return true;
}

// Hands all buffers to the device before starting it, so that captured audio has somewhere to go
// from the first moment. bufferByteOffset_ doubles as the started mark: any value but kNotStarted
// makes a further call return true at once.
bool PSoundChannelWin32::StartRecording() {
  std::lock_guard lock(bufferMutex_);
  if (bufferByteOffset_ != kNotStarted) return true;
  for (auto& buffer : buffers_) {
    CheckRecordDevice(input_);
    ps::Result result = buffer->PrepareInput(input_);
    if (result == ps::kOk) result = ps::AddBuffer(input_, &buffer->Header());
    if (result != ps::kOk) {
      if (result == ps::kInvalidHandle || result == ps::kNoDriver) RecordMm(Miscellaneous, result, LastReadError);
      return false;
    }
  }
  bufferByteOffset_ = 0;
  CheckRecordDevice(input_);
  const ps::Result result = ps::Start(input_);
  if (result == ps::kOk) return true;
  // The mark is taken back, so a later call tries to start again instead of reporting a recording
  // that never began.
  bufferByteOffset_ = kNotStarted;
  return RecordMm(Miscellaneous, result, LastReadError);
}

namespace {
// The done flag alone is not enough: a buffer can be done without holding any recorded bytes, and
// there is nothing to read from such a one.
bool Full(PWaveBuffer& buffer) {
  return (ps::HeaderFlags(buffer.Header()) & ps::kHeaderDone) && buffer.Header().bytesRecorded > 0;
}
}  // namespace

bool PSoundChannelWin32::IsRecordBufferFull() {
  std::lock_guard lock(bufferMutex_);
  // Looks only at the buffer to be read next. Without buffers the answer is false, while
  // AreAllRecordBuffersFull answers true for an empty ring.
  return !buffers_.empty() && Full(*buffers_[bufferIndex_]);
}

bool PSoundChannelWin32::AreAllRecordBuffersFull() {
  std::lock_guard lock(bufferMutex_);
  return std::all_of(buffers_.begin(), buffers_.end(), [](auto& buffer) { return Full(*buffer); });
}

// Starts the recording if needed, then checks the current buffer again after each wake-up, since
// the signal does not say which buffer was finished.
bool PSoundChannelWin32::WaitForRecordBufferFull() {
  if (!StartRecording()) return false;
  while (!IsRecordBufferFull()) {
    if (!done_.Wait()) return false;
    std::lock_guard lock(bufferMutex_);
    // The recording is no longer started, so waiting on for a full buffer would be pointless. The
    // guard lives only for this check and is gone before the next wait.
    if (bufferByteOffset_ == kNotStarted) return false;
  }
  return true;
}

// Nothing is handed back to the device here, so the buffers stay full for RecordSound and
// RecordFile to collect.
bool PSoundChannelWin32::WaitForAllRecordBuffersFull() {
  if (!StartRecording()) return false;
  while (!AreAllRecordBuffersFull()) {
    if (!done_.Wait()) return false;
    std::lock_guard lock(bufferMutex_);
    if (bufferByteOffset_ == kNotStarted) return false;
  }
  return true;
}

// Delivers at most what is left in the current buffer, so a call may return less than length. With
// 480 bytes recorded, an offset of 320 and a length of 320, it copies 160 and gives the buffer
// back to the device. A buffer read only in part keeps its place, and bufferByteOffset_ remembers
// where to go on.
bool PSoundChannelWin32::ReadRecordBuffer(void* data, int length) {
  lastReadCount_ = 0;
  if (input_ == ps::kNoHandle) return SetErrorValues(NotOpen, kBadHandleError, LastReadError);
  CheckRecordDevice(input_);
  if (!WaitForRecordBufferFull()) return false;
  std::lock_guard lock(bufferMutex_);
  // The lock was free between the wait and this point, so another thread may have ended the
  // recording.
  if (bufferByteOffset_ == kNotStarted) return false;
  PWaveBuffer& buffer = *buffers_[bufferIndex_];
  const int recorded = static_cast<int>(buffer.Header().bytesRecorded);
  const int count = std::min(recorded - bufferByteOffset_, std::max(length, 0));
  std::memcpy(data, buffer.GetPointer() + bufferByteOffset_, static_cast<size_t>(count));
  lastReadCount_ = count;
  bufferByteOffset_ += count;
  // Only a fully read buffer is queued again, as the device would overwrite the unread rest. Index
  // and offset move once the device has accepted it.
  if (bufferByteOffset_ >= recorded) {
    CheckRecordDevice(input_);
    ps::Result result = buffer.PrepareInput(input_);
    CheckRecordDevice(input_);
    if (result == ps::kOk) result = ps::AddBuffer(input_, &buffer.Header());
    if (result != ps::kOk) return RecordMm(Miscellaneous, result, LastReadError);
    bufferIndex_ = (bufferIndex_ + 1) % static_cast<int>(buffers_.size());
    bufferByteOffset_ = 0;
  }
  return true;
}

// Every piece is filled whole, by further buffer reads where a buffer gave less, so no part of the caller's
// memory keeps what it held before; the last read count is then the whole length.
bool PSoundChannelWin32::Read(void* data, int length) {
  if (input_ == ps::kNoHandle) return SetErrorValues(NotOpen, kBadHandleError, LastReadError);
  int size = 0, count = 0;
  GetBuffers(size, count);
  if (size == 0) return false;
  if (length < 1) return true;
  auto* bytes = static_cast<uint8_t*>(data);
  int filled = 0;
  while (filled < length) {
    const int piece = std::min(size, length - filled);
    // A successful read of 0 bytes counts as failure too, otherwise this loop might never end.
    if (!ReadRecordBuffer(bytes + filled, piece) || lastReadCount_ == 0) return false;
    filled += lastReadCount_;
  }
  // Each ReadRecordBuffer call set the count to its own piece, so the total is put in at the end.
  lastReadCount_ = length;
  return true;
}

// Plays the sound as one single buffer in the sound's own format. Ring size, buffer count and
// format are noted first and set again afterwards, whether or not the sound played.
bool PSoundChannelWin32::PlaySound(const PSound& sound, bool wait) {
  Abort();
  int size = 0, count = 0;
  GetBuffers(size, count);
  const unsigned channels = GetChannels(), rate = GetSampleRate(), bits = GetSampleSize();
  bool ok;
  // Encoding 0 is fully described by channels, rate and sample size. Any other encoding needs the
  // sound's whole format block, so the device is opened with that.
  if (sound.GetEncoding() == 0) {
    ok = SetFormat(sound.GetChannels(), sound.GetSampleRate(), sound.GetSampleSize());
  } else {
    format_.SetFormat(sound.GetFormatInfo().data(), sound.GetFormatInfo().size());
    ok = OpenDevice(static_cast<uint32_t>(osHandle_));
  }
  if (ok) {
    std::unique_lock lock(bufferMutex_);
    buffers_.resize(1);
    if (!buffers_[0]) buffers_[0] = std::make_unique<PWaveBuffer>();
    buffers_[0]->Share(sound.Bytes());
    size_t length = sound.Bytes().size();
    ps::Result result = buffers_[0]->Prepare(output_, length);
    if (result == ps::kOk) result = ps::Write(output_, &buffers_[0]->Header());
    if (result != ps::kOk) {
      ok = RecordMm(Miscellaneous, result, LastWriteError);
    } else if (wait) {
      // The completion check locks bufferMutex_ again on this thread, which works because the
      // mutex is recursive.
      ok = WaitForPlayCompletion();
    }
  }
  // The caller learns why the sound did not play, not what the restore met on the way.
  const KeptErrors failure(*this);
  SetFormat(channels, rate, bits);
  SetBuffers(size, count);
  if (!ok) failure.Restore(*this);
  return ok;
}

// Streams the file through the existing ring, reading each piece straight into a wave buffer.
// dataSize counts down the bytes still to be queued.
bool PSoundChannelWin32::PlayFile(const std::string& path, bool wait) {
  Abort();
  PMmioFile file;
  PWaveFormat fileFormat;
  uint32_t dataSize = 0;
  if (!file.OpenWaveFile(path, fileFormat, dataSize))
    return RecordMm(NotOpen, file.GetLastError(), LastWriteError);
  // The file's format block is only the file's claim: a device takes none that does not describe its samples.
  if (!ps::IsPcmFormat(fileFormat.ToWave())) return RecordMm(NotFound, ps::kBadFormat, LastGeneralError);
  // Taken before format_ is replaced, since these three values are what the channel returns to.
  const unsigned channels = GetChannels(), rate = GetSampleRate(), bits = GetSampleSize();
  format_ = fileFormat;
  if (!OpenDevice(static_cast<uint32_t>(osHandle_))) {
    const KeptErrors failure(*this);
    SetFormat(channels, rate, bits);
    failure.Restore(*this);
    return false;
  }
  ps::Result result = ps::kOk;
  {
    std::unique_lock lock(bufferMutex_);
    while (dataSize > 0 && !buffers_.empty()) {
      if (!WaitForFreeBuffer(lock)) {
        SetFormat(channels, rate, bits);
        return false;
      }
      PWaveBuffer& buffer = *buffers_[bufferIndex_];
      size_t count = dataSize;
      result = buffer.Prepare(output_, count);
      if (result != ps::kOk) break;
      if (!file.Read(buffer.GetPointer(), count)) {
        result = file.GetLastError();
        break;
      }
      // The header gets the length of this piece, so a last piece shorter than the buffer does not
      // bring old bytes along.
      buffer.Header().bufferLength = static_cast<uint32_t>(count);
      result = ps::Write(output_, &buffer.Header());
      if (result != ps::kOk) break;
      bufferIndex_ = (bufferIndex_ + 1) % static_cast<int>(buffers_.size());
      dataSize -= static_cast<uint32_t>(count);
    }
  }
  if (result == ps::kOk && wait) WaitForPlayCompletion();
  SetFormat(channels, rate, bits);
  // Recorded after the format is set back, so that the restore cannot replace this error with one
  // of its own.
  if (result != ps::kOk) return RecordMm(Miscellaneous, result, LastWriteError);
  return true;
}

// Takes one full round of the ring: two buffers with 480 bytes each give a sound of 960 bytes. The
// lock is held from the summing to the last copy, so the sizes cannot change in between.
bool PSoundChannelWin32::RecordSound(PSound& sound) {
  if (!WaitForAllRecordBuffersFull()) return false;
  sound.SetFormat(GetChannels(), GetSampleRate(), GetSampleSize());
  std::lock_guard lock(bufferMutex_);
  size_t total = 0;
  for (auto& buffer : buffers_) total += buffer->Header().bytesRecorded;
  try {
    sound.Bytes().resize(total);
  } catch (const std::bad_alloc&) {
    return SetErrorValues(NoMemory, kNoMemoryError, LastReadError);
  }
  size_t at = 0;
  for (auto& buffer : buffers_) {
    std::memcpy(sound.Bytes().data() + at, buffer->GetPointer(), buffer->Header().bytesRecorded);
    at += buffer->Header().bytesRecorded;
  }
  return true;
}

bool PSoundChannelWin32::RecordFile(const std::string& path) {
  if (!WaitForAllRecordBuffersFull()) return false;
  std::lock_guard lock(bufferMutex_);
  uint32_t total = 0;
  // The sum comes first because CreateWaveFile wants the data size before any audio is written.
  for (auto& buffer : buffers_) total += buffer->Header().bytesRecorded;
  PMmioFile file;
  if (!file.CreateWaveFile(path, format_, total)) return RecordMm(Miscellaneous, file.GetLastError(), LastReadError);
  for (auto& buffer : buffers_)
    if (!file.Write(buffer->GetPointer(), buffer->Header().bytesRecorded))
      return RecordMm(Miscellaneous, file.GetLastError(), LastReadError);
  return true;
}

bool PMmioFile::CreateWaveFile(const std::string& path, const PWaveFormat& format, uint32_t dataSize) {
  return file_.CreateWave(path, format.Raw(), dataSize);
}

// The format is replaced only when the file opened as a WAVE file; on failure it keeps its old
// value.
bool PMmioFile::OpenWaveFile(const std::string& path, PWaveFormat& format, uint32_t& dataSize) {
  std::vector<uint8_t> raw;
  if (!file_.OpenWave(path, raw, dataSize)) return false;
  format.SetFormat(raw.data(), raw.size());
  return true;
}
