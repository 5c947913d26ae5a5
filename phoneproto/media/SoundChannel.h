// Sound channels: the portable sound channel, which takes its device channel from the first registered sound
// driver and forwards every operation to it, and the driver "WindowsMultimedia" on the wave devices, with its
// format block, its wave buffers, whole sounds and RIFF WAVE files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/sync.h"
#include "platform/ptlib/channel.h"
#include "platform/sound/sound.h"

// A whole sound: its format and its bytes. Encoding 0 is linear PCM described by channels, rate and sample
// size; any other encoding carries its own raw format block.
class PSound {
 public:
  PSound(unsigned channels = 1, unsigned sampleRate = 8000, unsigned bitsPerSample = 16)
      : channels_(channels), sampleRate_(sampleRate), sampleSize_(bitsPerSample) {}
  void SetFormat(unsigned channels, unsigned sampleRate, unsigned bitsPerSample);
  unsigned GetChannels() const { return channels_; }
  unsigned GetSampleRate() const { return sampleRate_; }
  unsigned GetSampleSize() const { return sampleSize_; }
  unsigned GetEncoding() const { return encoding_; }
  void SetEncoding(unsigned encoding, std::vector<uint8_t> formatInfo);
  const std::vector<uint8_t>& GetFormatInfo() const { return formatInfo_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  unsigned channels_, sampleRate_, sampleSize_;
  unsigned encoding_ = 0;
  std::vector<uint8_t> formatInfo_;
  std::vector<uint8_t> bytes_;
};

class PSoundChannel : public platform::PChannel {
 public:
  enum Directions { Recorder = 0, Player = 1 };
  using Factory = std::function<std::unique_ptr<PSoundChannel>()>;

  PSoundChannel() = default;
  ~PSoundChannel() override = default;

  // Drivers in registration order; the wrapper's first Open takes the first.
  static void RegisterDriver(const std::string& name, Factory factory);
  static std::vector<std::string> GetDriverNames();
  const std::string& GetDriverName() const { return driverName_; }

  virtual bool Open(const std::string& device, Directions direction, unsigned channels = 1,
                    unsigned sampleRate = 8000, unsigned bitsPerSample = 16);
  bool IsOpen() const override { return base_ ? base_->IsOpen() : false; }
  bool Close() override;
  bool Read(void* buffer, int length) override;
  bool Write(const void* buffer, int length) override;
  std::string GetErrorText(ErrorGroup group = LastGeneralError) const override;

  virtual bool Abort();
  virtual bool SetFormat(unsigned channels, unsigned sampleRate, unsigned bitsPerSample);
  virtual unsigned GetChannels() const;
  virtual unsigned GetSampleRate() const;
  virtual unsigned GetSampleSize() const;
  virtual bool SetBuffers(int size, int count);
  virtual bool GetBuffers(int& size, int& count);
  virtual bool SetVolume(unsigned percent);
  virtual bool GetVolume(unsigned& percent);
  virtual bool PlaySound(const PSound& sound, bool wait = true);
  virtual bool PlayFile(const std::string& path, bool wait = true);
  virtual bool HasPlayCompleted();
  virtual bool WaitForPlayCompletion();
  virtual bool RecordSound(PSound& sound);
  virtual bool RecordFile(const std::string& path);
  virtual bool StartRecording();
  virtual bool IsRecordBufferFull();
  virtual bool AreAllRecordBuffersFull();
  virtual bool WaitForRecordBufferFull();
  virtual bool WaitForAllRecordBuffersFull();

 private:
  // Carries the device channel's counts and errors over to the wrapper after a forwarded call.
  bool Sync(bool result);
  bool NotOpenYet();

  std::unique_ptr<PSoundChannel> base_;
  std::string driverName_;
};

// One format block: tag, channels, rate, average bytes per second, block align, bits and extra bytes.
class PWaveFormat {
 public:
  PWaveFormat() = default;
  void SetFormat(unsigned channels, unsigned sampleRate, unsigned bitsPerSample);
  void SetFormat(const void* data, size_t size);
  bool SetSize(size_t size);
  size_t GetSize() const { return size_; }
  const uint8_t* GetData() const { return block_.empty() ? nullptr : block_.data(); }
  unsigned Channels() const { return Get16(2); }
  unsigned SampleRate() const { return Get32(4); }
  unsigned BitsPerSample() const { return Get16(14); }
  platform::sound::WaveFormat ToWave() const;
  std::vector<uint8_t> Raw() const { return std::vector<uint8_t>(block_.begin(), block_.begin() + size_); }
  std::string Print() const;

 private:
  unsigned Get16(size_t at) const { return block_.size() >= at + 2 ? block_[at] | block_[at + 1] << 8 : 0; }
  unsigned Get32(size_t at) const { return block_.size() >= at + 4 ? Get16(at) | Get16(at + 2) << 16 : 0; }
  std::vector<uint8_t> block_;
  size_t size_ = 0;
};

// One wave buffer with its header; it owns its bytes or shares a sound's.
class PWaveBuffer {
 public:
  // A new buffer is free (done) until it is queued.
  explicit PWaveBuffer(size_t size = 0) : own_(size), data_(own_.data()), size_(size) {
    header_.flags = platform::sound::kHeaderDone;
  }
  ~PWaveBuffer() { Release(); }
  PWaveBuffer(const PWaveBuffer&) = delete;
  PWaveBuffer& operator=(const PWaveBuffer&) = delete;

  bool SetSize(size_t size);
  void Share(const std::vector<uint8_t>& bytes);
  size_t GetSize() const { return size_; }
  uint8_t* GetPointer() { return data_; }
  platform::sound::WaveHeader& Header() { return header_; }
  bool HeldBy(platform::sound::Handle handle) const { return handle != 0 && (out_ == handle || in_ == handle); }

  platform::sound::Result Prepare(platform::sound::Handle output, size_t& count);
  platform::sound::Result PrepareInput(platform::sound::Handle input);
  platform::sound::Result Release();
  // Drops the device handles without asking the device: the buffer is given up.
  void Forget() { out_ = in_ = platform::sound::kNoHandle; header_.flags |= platform::sound::kHeaderDone; }

 private:
  std::vector<uint8_t> own_;
  uint8_t* data_;
  size_t size_;
  platform::sound::WaveHeader header_{};
  platform::sound::Handle out_ = platform::sound::kNoHandle;
  platform::sound::Handle in_ = platform::sound::kNoHandle;
};

// RIFF WAVE files through the wave layer's RIFF helper.
class PMmioFile {
 public:
  bool CreateWaveFile(const std::string& path, const PWaveFormat& format, uint32_t dataSize);
  bool OpenWaveFile(const std::string& path, PWaveFormat& format, uint32_t& dataSize);
  bool Read(void* data, size_t length) { return file_.Read(data, length); }
  bool Write(const void* data, size_t length) { return file_.WriteBytes(data, length); }
  platform::sound::Result GetLastError() const { return file_.LastError(); }

 private:
  platform::sound::RiffFile file_;
};

class PSoundChannelWin32 : public PSoundChannel {
 public:
  static constexpr const char* kDriverName = "WindowsMultimedia";
  static constexpr int kNotStarted = -1;   // the byte offset of a recorder that is not capturing
  static constexpr int kMmErrorFlag = 0x40000000;

  PSoundChannelWin32();
  ~PSoundChannelWin32() override;

  static std::vector<std::string> GetDeviceNames(Directions direction);
  bool GetDeviceID(const std::string& device, Directions direction, uint32_t& id);
  bool OpenDevice(uint32_t id);

  bool Open(const std::string& device, Directions direction, unsigned channels = 1, unsigned sampleRate = 8000,
            unsigned bitsPerSample = 16) override;
  bool IsOpen() const override { return osHandle_ >= 0; }
  bool Close() override;
  bool Read(void* buffer, int length) override;
  bool Write(const void* buffer, int length) override;
  std::string GetErrorText(ErrorGroup group = LastGeneralError) const override;
  bool Abort() override;
  bool SetFormat(unsigned channels, unsigned sampleRate, unsigned bitsPerSample) override;
  unsigned GetChannels() const override { return format_.Channels(); }
  unsigned GetSampleRate() const override { return format_.SampleRate(); }
  unsigned GetSampleSize() const override { return format_.BitsPerSample(); }
  bool SetBuffers(int size, int count) override;
  bool GetBuffers(int& size, int& count) override;
  bool SetVolume(unsigned percent) override;
  bool GetVolume(unsigned& percent) override;
  bool PlaySound(const PSound& sound, bool wait = true) override;
  bool PlayFile(const std::string& path, bool wait = true) override;
  bool HasPlayCompleted() override;
  bool WaitForPlayCompletion() override;
  bool RecordSound(PSound& sound) override;
  bool RecordFile(const std::string& path) override;
  bool StartRecording() override;
  bool IsRecordBufferFull() override;
  bool AreAllRecordBuffersFull() override;
  bool WaitForRecordBufferFull() override;
  bool WaitForAllRecordBuffersFull() override;
  bool ReadRecordBuffer(void* data, int length);

  bool CheckPlayDevice(platform::sound::Handle output);
  bool CheckRecordDevice(platform::sound::Handle input);
  const std::string& GetDeviceName() const { return deviceName_; }
  Directions GetDirection() const { return direction_; }

 private:
  // Waits with the lock released until the buffer at the index is done; false when the wait fails.
  bool WaitForFreeBuffer(std::unique_lock<std::recursive_mutex>& lock);
  platform::sound::Result ResetDevice();
  bool RecordMm(Errors code, platform::sound::Result result, ErrorGroup group) {
    return SetErrorValues(code, static_cast<int>(result) | kMmErrorFlag, group);
  }

  std::string deviceName_;
  Directions direction_ = Player;
  platform::sound::Handle input_ = platform::sound::kNoHandle;
  platform::sound::Handle output_ = platform::sound::kNoHandle;
  platform::Event done_{false, false};
  PWaveFormat format_;
  std::vector<std::unique_ptr<PWaveBuffer>> buffers_;
  int bufferIndex_ = 0;
  int bufferByteOffset_ = kNotStarted;
  std::recursive_mutex bufferMutex_;
};

// Writes the "SoundCardError = " trace line for a non-zero result.
void TraceSoundCardError(bool isOutput, platform::sound::Result error, const char* text, const char* file,
                         int line);
// An integer setting under HKEY_LOCAL_MACHINE\SOFTWARE\Zorvane\VoiceStackLib or its subkey.
int ReadMediaSubkeySetting(const char* subkey, const char* name, int fallback);
