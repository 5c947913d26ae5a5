// Open wave devices: a handle table, and one device thread per open device that moves the queued buffers
// through the device's stream in order and gives each back done.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sound/backend.h"

namespace platform::sound {
namespace {

using detail::DeviceEntry;

// Process-wide state of a device that outlives its opens: the opens still to answer "allocated" and the volume.
struct DeviceState {
  int allocatedAnswered = 0;
  uint32_t volume = 0xFFFFFFFF;
  PlayHook hook;
};

std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, DeviceState>& States() {
  static std::map<std::string, DeviceState> states;
  return states;
}
std::string StateKey(const DeviceEntry& entry) {
  return DeviceTablePath().string() + (entry.direction == Direction::Input ? "|in|" : "|out|") + entry.name;
}

std::vector<DeviceEntry> DevicesOf(Direction direction) {
  std::vector<DeviceEntry> result;
  for (auto& entry : detail::LoadDevices())
    if (entry.direction == direction) result.push_back(std::move(entry));
  return result;
}

class OpenDevice {
 public:
  OpenDevice(Direction direction, uint32_t id, DeviceEntry entry, std::unique_ptr<detail::Stream> stream,
             Event* done)
      : direction_(direction), id_(id), entry_(std::move(entry)), stateKey_(StateKey(entry_)),
        stream_(std::move(stream)), done_(done) {
    worker_ = std::thread([this] { Run(); });
  }
  ~OpenDevice() {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    stream_->Cancel();
    changed_.notify_all();
    worker_.join();
  }

  Direction direction() const { return direction_; }
  uint32_t id() const { return id_; }
  const DeviceEntry& entry() const { return entry_; }

  Result Queue(WaveHeader* header) {
    if (!(HeaderFlags(*header) & kHeaderPrepared)) return kUnprepared;
    std::lock_guard lock(lock_);
    if (HeaderFlags(*header) & kHeaderInQueue) return kStillPlaying;
    if (entry_.failAfter >= 0 && queued_ >= entry_.failAfter) return kError;
    ++queued_;
    header->bytesRecorded = 0;
    SetHeaderFlags(*header, (HeaderFlags(*header) & ~kHeaderDone) | kHeaderInQueue);
    queue_.push_back(header);
    changed_.notify_all();
    return kOk;
  }
  Result Start() {
    if (entry_.noStart) return kError;
    std::lock_guard lock(lock_);
    started_ = true;
    changed_.notify_all();
    return kOk;
  }
  Result Reset() {
    stream_->Cancel();
    {
      std::unique_lock lock(lock_);
      idle_.wait(lock, [&] { return current_ == nullptr; });
      for (auto* header : queue_) SetHeaderFlags(*header, (HeaderFlags(*header) & ~kHeaderInQueue) | kHeaderDone);
      queue_.clear();
      started_ = false;
    }
    stream_->Resume();
    if (done_) done_->Set();
    return kOk;
  }
  bool Busy() {
    std::lock_guard lock(lock_);
    return !queue_.empty();
  }

 private:
  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stopping_ || (!queue_.empty() && (direction_ == Direction::Output || started_));
      });
      if (stopping_) return;
      current_ = queue_.front();
      lock.unlock();
      const size_t moved = stream_->Transfer(current_->data, current_->bufferLength);
      PlayHook hook;
      if (moved == current_->bufferLength) {
        std::lock_guard state(StateLock());
        hook = States()[stateKey_].hook;
      }
      if (hook) hook(current_->data, moved, stream_->DeviceMs());
      lock.lock();
      // A reset meanwhile has cancelled the transfer; it gives the buffer back itself.
      if (!queue_.empty() && queue_.front() == current_ && moved > 0) {
        queue_.pop_front();
        current_->bytesRecorded = direction_ == Direction::Input ? static_cast<uint32_t>(moved) : 0;
        SetHeaderFlags(*current_, (HeaderFlags(*current_) & ~kHeaderInQueue) | kHeaderDone);
        current_ = nullptr;
        idle_.notify_all();
        lock.unlock();
        if (done_) done_->Set();
        lock.lock();
      } else {
        current_ = nullptr;
        idle_.notify_all();
        if (moved == 0 && !queue_.empty()) {
          // The stream gave nothing: the device failed this buffer; hand it back empty.
          auto* header = queue_.front();
          queue_.pop_front();
          SetHeaderFlags(*header, (HeaderFlags(*header) & ~kHeaderInQueue) | kHeaderDone);
          lock.unlock();
          if (done_) done_->Set();
          lock.lock();
        }
      }
    }
  }

  const Direction direction_;
  const uint32_t id_;
  const DeviceEntry entry_;
  const std::string stateKey_;  // found once: the machine root is looked up on disk
  std::unique_ptr<detail::Stream> stream_;
  Event* const done_;
  std::mutex lock_;
  std::condition_variable changed_, idle_;
  std::deque<WaveHeader*> queue_;
  WaveHeader* current_ = nullptr;
  bool started_ = false;
  bool stopping_ = false;
  int queued_ = 0;
  std::thread worker_;
};

std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}
std::map<Handle, std::shared_ptr<OpenDevice>>& Handles() {
  static std::map<Handle, std::shared_ptr<OpenDevice>> handles;
  return handles;
}
Handle& NextHandle() {
  static Handle next = 1;
  return next;
}

std::shared_ptr<OpenDevice> Find(Handle handle) {
  std::lock_guard lock(HandleLock());
  const auto it = Handles().find(handle);
  return it == Handles().end() ? nullptr : it->second;
}

bool ValidFormat(const WaveFormat& format) {
  return format.formatTag == 1 && (format.channels == 1 || format.channels == 2) &&
         (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.samplesPerSec > 0;
}

}  // namespace

uint32_t GetNumDevs(Direction direction) { return static_cast<uint32_t>(DevicesOf(direction).size()); }

Result GetDevCaps(Direction direction, uint32_t id, WaveCaps& caps) {
  const auto devices = DevicesOf(direction);
  if (id >= devices.size()) return kBadDeviceId;
  if (devices[id].noCaps) return kNoDriver;
  caps.productName = devices[id].name;
  caps.support = kSupportLRVolume;
  return kOk;
}

Result Open(Direction direction, Handle& handle, uint32_t id, const WaveFormat& format, Event* done) {
  handle = kNoHandle;
  const auto devices = DevicesOf(direction);
  if (id == kWaveMapper) id = 0;
  if (id >= devices.size()) return kBadDeviceId;
  if (!ValidFormat(format)) return kBadFormat;
  const DeviceEntry& entry = devices[id];
  {
    std::lock_guard lock(StateLock());
    auto& state = States()[StateKey(entry)];
    if (state.allocatedAnswered < entry.allocated) {
      ++state.allocatedAnswered;
      return kAllocated;
    }
  }
  Result result = kOk;
  auto stream = entry.alsa ? detail::OpenAlsaStream(entry, format, result)
                           : detail::OpenVirtualStream(entry, format, result);
  if (!stream) return result == kOk ? kError : result;
  auto device = std::make_shared<OpenDevice>(direction, id, entry, std::move(stream), done);
  std::lock_guard lock(HandleLock());
  handle = NextHandle()++;
  Handles()[handle] = std::move(device);
  return kOk;
}

Result Close(Handle handle) {
  std::shared_ptr<OpenDevice> device;
  {
    std::lock_guard lock(HandleLock());
    const auto it = Handles().find(handle);
    if (it == Handles().end()) return kInvalidHandle;
    if (it->second->Busy()) return kStillPlaying;
    device = std::move(it->second);
    Handles().erase(it);
  }
  return kOk;  // the device thread ends with the last reference
}

Result Prepare(Handle handle, WaveHeader* header) {
  if (!Find(handle)) return kInvalidHandle;
  if (!header || (!header->data && header->bufferLength)) return kInvalidParam;
  SetHeaderFlags(*header, (HeaderFlags(*header) & ~kHeaderInQueue) | kHeaderPrepared);
  return kOk;
}

Result Unprepare(Handle handle, WaveHeader* header) {
  const auto device = Find(handle);
  if (!device) return kInvalidHandle;
  if (device->entry().stuck || (HeaderFlags(*header) & kHeaderInQueue)) return kStillPlaying;
  SetHeaderFlags(*header, HeaderFlags(*header) & ~kHeaderPrepared);
  return kOk;
}

Result Write(Handle handle, WaveHeader* header) {
  const auto device = Find(handle);
  if (!device || device->direction() != Direction::Output) return kInvalidHandle;
  return device->Queue(header);
}

Result AddBuffer(Handle handle, WaveHeader* header) {
  const auto device = Find(handle);
  if (!device || device->direction() != Direction::Input) return kInvalidHandle;
  return device->Queue(header);
}

Result Start(Handle handle) {
  const auto device = Find(handle);
  if (!device || device->direction() != Direction::Input) return kInvalidHandle;
  return device->Start();
}

Result Reset(Handle handle) {
  const auto device = Find(handle);
  return device ? device->Reset() : kInvalidHandle;
}

Result GetId(Handle handle, uint32_t& id) {
  const auto device = Find(handle);
  if (!device) return kInvalidHandle;
  id = device->id();
  return kOk;
}

Result GetCaps(Handle handle, WaveCaps& caps) {
  const auto device = Find(handle);
  if (!device) return kInvalidHandle;
  if (device->entry().noCaps) return kNoDriver;
  caps.productName = device->entry().name;
  caps.support = kSupportLRVolume;
  return kOk;
}

Result GetVolume(Handle handle, uint32_t& volume) {
  const auto device = Find(handle);
  if (!device || device->direction() != Direction::Output) return kInvalidHandle;
  std::lock_guard lock(StateLock());
  volume = States()[StateKey(device->entry())].volume;
  return kOk;
}

Result SetVolume(Handle handle, uint32_t volume) {
  const auto device = Find(handle);
  if (!device || device->direction() != Direction::Output) return kInvalidHandle;
  std::lock_guard lock(StateLock());
  States()[StateKey(device->entry())].volume = volume;
  return kOk;
}

namespace {
void SetHook(Direction direction, std::string_view deviceName, PlayHook hook) {
  DeviceEntry entry;
  entry.direction = direction;
  entry.name = std::string(deviceName);
  std::lock_guard lock(StateLock());
  States()[StateKey(entry)].hook = std::move(hook);
}
}  // namespace

void SetPlayHook(std::string_view deviceName, PlayHook hook) {
  SetHook(Direction::Output, deviceName, std::move(hook));
}
void SetCaptureHook(std::string_view deviceName, CaptureHook hook) {
  SetHook(Direction::Input, deviceName, std::move(hook));
}

Result GetErrorText(Result result, std::string& text) {
  static const std::map<Result, const char*> texts = {
      {kOk, "The command completed successfully."},
      {kError, "An unspecified error occurred."},
      {kBadDeviceId, "The device identifier is out of range."},
      {kAllocated, "The device is already allocated."},
      {kInvalidHandle, "The device handle is not valid."},
      {kNoDriver, "The device has no driver."},
      {kNoMemory, "The memory for the operation cannot be had."},
      {kInvalidFlag, "A flag is not valid."},
      {kInvalidParam, "A parameter is not valid."},
      {kBadFormat, "The wave format is not supported."},
      {kStillPlaying, "The buffer is still in the queue."},
      {kUnprepared, "The buffer is not prepared."},
  };
  const auto it = texts.find(result);
  if (it == texts.end()) return kInvalidParam;
  text = std::string(it->second).substr(0, kMaxErrorText - 1);
  return kOk;
}

}  // namespace platform::sound
