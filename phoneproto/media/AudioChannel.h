// Audio channels: the raw-audio end of a codec, between the codec and a sound device, with a hook of the owner
// on every buffer. MyAudioChannel reads and writes a sound device; VirtualAudioChannel has no device and keeps
// real time with a pacer, leaving all audio to the hook.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "phoneproto/media/AudioSource.h"
#include "phoneproto/media/SoundChannel.h"
#include "platform/ptlib/channel.h"

// Writes a buffer to a channel's device (a virtual channel lets the buffer's time pass instead).
class IMyWriteAudio {
 public:
  virtual ~IMyWriteAudio() = default;
  // length in bytes of 16-bit PCM.
  virtual bool Write(const int16_t* samples, int length) = 0;
};

// The owner's hook on every buffer of its channels. Both run under the channel's lock.
class IPreprocessAudio {
 public:
  virtual ~IPreprocessAudio() = default;
  // Capture: with device audio the buffer holds what the device captured; without, the owner fills it. The
  // result is the channel's read result.
  virtual bool OnAudioRead(void* buffer, int length, bool deviceAudio) = 0;
  // Play: the owner may change the buffer and ends by writing it with the device writer; the result is the
  // channel's write result.
  virtual bool OnAudioWrite(void* buffer, int length, IMyWriteAudio* writer) = 0;
};

class AbstractAudioChannel : public platform::PChannel, public IMyWriteAudio {
 public:
  using platform::PChannel::Write;

  virtual bool Open() = 0;
  // Device buffers (size in bytes, count); a channel without a device takes none.
  virtual bool SetBuffers(int /*size*/, int /*count*/) { return false; }

 protected:
  static constexpr int kOpenHandle = 1;
};

class MyAudioChannel : public AbstractAudioChannel {
 public:
  MyAudioChannel(IPreprocessAudio* hook, std::string deviceName, bool capture);
  ~MyAudioChannel() override;

  bool Open() override;
  bool IsOpen() const override;
  bool Close() override;
  bool Read(void* buffer, int length) override;
  bool Write(const void* buffer, int length) override;
  bool Write(const int16_t* samples, int length) override;
  bool SetBuffers(int size, int count) override;
  // The device's error text: what went wrong is the device's.
  std::string GetErrorText(ErrorGroup group = LastGeneralError) const override;

 private:
  bool IsOpenLocked() const;

  IPreprocessAudio* m_hook;
  mutable std::recursive_mutex m_lock;
  std::unique_ptr<PSoundChannel> m_device;
  std::string m_deviceName;
  int32_t m_bufferSize = 0;
  int32_t m_bufferCount = 0;
  bool m_capture;
};

class VirtualAudioChannel : public AbstractAudioChannel {
 public:
  VirtualAudioChannel(IPreprocessAudio* hook, std::string name, bool capture);
  ~VirtualAudioChannel() override;

  bool Open() override;
  bool IsOpen() const override;
  bool Close() override;
  bool Read(void* buffer, int length) override;
  bool Write(const void* buffer, int length) override;
  bool Write(const int16_t* samples, int length) override;

 private:
  IPreprocessAudio* m_hook;
  std::string m_name;
  mutable std::recursive_mutex m_lock;
  AudioDelay m_pacer;
  bool m_capture;
};

// A device name holding "100" anywhere stands for the virtual device.
bool IsVirtualAudioDevice(const std::string& deviceName);
// The channel for a device name: virtual or on the sound device; closed until opened. Owned by the caller.
AbstractAudioChannel* CreateAudioChannel(IPreprocessAudio* hook, const std::string& deviceName, bool capture);
