/*
 * Moves 16-bit PCM between a codec and a sound device, or keeps the timing of one when there is no
 * device. A read fills the buffer and hands it to the owner's hook, whose result goes back to the
 * codec. A write goes to the hook first; the hook calls back through the overload that takes
 * samples, and that call reaches the device or waits out the buffer's time. The hook runs under
 * the channel's lock, which is recursive so that this call back on the same thread does not
 * deadlock.
 */
#include "phoneproto/media/AudioChannel.h"

#include <cstring>
#include <new>

#include "platform/ptlib/ptrace.h"

namespace {
const char* DirectionWord(bool capture) { return capture ? "record" : "play"; }
}  // namespace

bool IsVirtualAudioDevice(const std::string& deviceName) { return deviceName.find("100") != std::string::npos; }

// The result is null when memory runs out, because both allocations are nothrow.
AbstractAudioChannel* CreateAudioChannel(IPreprocessAudio* hook, const std::string& deviceName, bool capture) {
  if (IsVirtualAudioDevice(deviceName)) return new (std::nothrow) VirtualAudioChannel(hook, deviceName, capture);
  return new (std::nothrow) MyAudioChannel(hook, deviceName, capture);
}

// ---- on a sound device

MyAudioChannel::MyAudioChannel(IPreprocessAudio* hook, std::string deviceName, bool capture)
    : m_hook(hook), m_device(std::make_unique<PSoundChannel>()), m_deviceName(std::move(deviceName)),
      m_capture(capture) {}

MyAudioChannel::~MyAudioChannel() {
  std::lock_guard hold(m_lock);
  Close();
  m_device.reset();
}

// Callers hold m_lock. The handle, the device object and the device's own state must all agree
// before a transfer starts.
bool MyAudioChannel::IsOpenLocked() const { return osHandle_ >= 0 && m_device && m_device->IsOpen(); }

bool MyAudioChannel::IsOpen() const {
  std::lock_guard hold(m_lock);
  return IsOpenLocked();
}

bool MyAudioChannel::Open() {
  std::lock_guard hold(m_lock);
  if (!m_device->Open(m_deviceName, m_capture ? PSoundChannel::Recorder : PSoundChannel::Player, 1, 8000, 16)) {
    PTRACE(1, "Codec\tCould not open sound channel \"" << m_deviceName << "\" for " << DirectionWord(m_capture)
                                                      << "ing: " << m_device->GetErrorText());
    return false;
  }
  PTRACE(3, "Codec\tOpened sound channel \"" << m_deviceName << "\" for " << DirectionWord(m_capture) << "ing");
  // A size given to SetBuffers before opening takes effect here; with a size of 0 the device is
  // left with its own buffering.
  if (m_bufferSize > 0) m_device->SetBuffers(m_bufferSize, m_bufferCount);
  osHandle_ = kOpenHandle;
  return true;
}

bool MyAudioChannel::SetBuffers(int size, int count) {
  std::lock_guard hold(m_lock);
  m_bufferSize = size;
  m_bufferCount = count;
  if (IsOpenLocked()) return m_device->SetBuffers(size, count);
  return true;
}

bool MyAudioChannel::Read(void* buffer, int length) {
  std::lock_guard hold(m_lock);
  if (!IsOpenLocked()) return SetErrorValues(NotOpen, 0, LastReadError);
  // A failed device read returns before the hook, so the owner is not handed a buffer the device
  // did not fill.
  if (!m_device->Read(buffer, length)) return false;
  lastReadCount_ = length;
  return m_hook->OnAudioRead(buffer, length, true);
}

bool MyAudioChannel::Write(const void* buffer, int length) {
  std::lock_guard hold(m_lock);
  if (!IsOpenLocked()) return SetErrorValues(NotOpen, 0, LastWriteError);
  // The hook may mix into the buffer: it is the codec's own frame buffer, handed over for this write.
  return m_hook->OnAudioWrite(const_cast<void*>(buffer), length, this);
}

// Second half of a play: the hook calls this with the finished samples while the first half still
// holds the lock.
bool MyAudioChannel::Write(const int16_t* samples, int length) {
  std::lock_guard hold(m_lock);
  if (!IsOpenLocked()) return SetErrorValues(NotOpen, 0, LastWriteError);
  if (!m_device->Write(samples, length)) return false;
  lastWriteCount_ = length;
  return true;
}

// Closing a channel that is not open returns false and changes nothing, so the destructor can call
// this in either state.
bool MyAudioChannel::Close() {
  std::lock_guard hold(m_lock);
  if (!IsOpenLocked()) return false;
  m_device->Close();
  osHandle_ = kClosedHandle;
  return true;
}

std::string MyAudioChannel::GetErrorText(ErrorGroup group) const {
  std::lock_guard hold(m_lock);
  return m_device ? m_device->GetErrorText(group) : PChannel::GetErrorText(group);
}

// ---- without a device

VirtualAudioChannel::VirtualAudioChannel(IPreprocessAudio* hook, std::string name, bool capture)
    : m_hook(hook), m_name(std::move(name)), m_capture(capture) {}

VirtualAudioChannel::~VirtualAudioChannel() { Close(); }

bool VirtualAudioChannel::IsOpen() const {
  std::lock_guard hold(m_lock);
  return osHandle_ >= 0;
}

bool VirtualAudioChannel::Open() {
  std::lock_guard hold(m_lock);
  PTRACE(3, "Opened virtual audio channel for " << DirectionWord(m_capture));
  osHandle_ = kOpenHandle;
  return true;
}

bool VirtualAudioChannel::Read(void* buffer, int length) {
  std::lock_guard hold(m_lock);
  if (osHandle_ < 0) return SetErrorValues(NotOpen, 0, LastReadError);
  lastReadCount_ = length;
  // The pacer makes the reader wait as a device would: at 8000 Hz and 16 bits, 320 bytes stand for
  // 20 ms. It sleeps with m_lock held, so a Close from another thread waits until the sleep ends.
  // When it returns true, the hook is not asked for this buffer.
  if (m_pacer.Delay(length / kBytesPerMillisecond)) {
    // The first read, or a loop that fell behind: no time to fill it, so it goes out as silence rather than
    // as whatever the caller's buffer held before.
    if (length > 0) std::memset(buffer, 0, size_t(length));
    return true;
  }
  return m_hook->OnAudioRead(buffer, length, false);
}

bool VirtualAudioChannel::Write(const void* buffer, int length) {
  std::lock_guard hold(m_lock);
  if (osHandle_ < 0) return SetErrorValues(NotOpen, 0, LastWriteError);
  return m_hook->OnAudioWrite(const_cast<void*>(buffer), length, this);
}

// The samples are ignored and only their duration counts. A virtual play channel keeps real time
// only if the hook calls this, since the other overload does not wait by itself.
bool VirtualAudioChannel::Write(const int16_t*, int length) {
  std::lock_guard hold(m_lock);
  if (osHandle_ < 0) return false;
  m_pacer.Delay(length / kBytesPerMillisecond);
  lastWriteCount_ = length;
  return true;
}

bool VirtualAudioChannel::Close() {
  std::lock_guard hold(m_lock);
  if (osHandle_ < 0) return false;
  osHandle_ = kClosedHandle;
  return true;
}
