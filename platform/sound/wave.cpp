// Open wave devices: a handle table; for a PCM a device thread that moves the queued buffers through its
// stream in order and gives each back done, for a virtual device the shared clock.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/sound/backend.h"

namespace platform::sound {
namespace {

using detail::Clock;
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

// What every open device does with its queue: the checks of a queued header, and the hand-back of a buffer.
class OpenDevice {
 public:
  OpenDevice(Direction direction, uint32_t id, DeviceEntry entry, Event* done)
      : direction_(direction), id_(id), entry_(std::move(entry)), stateKey_(StateKey(entry_)), done_(done) {}
  virtual ~OpenDevice() = default;

  Direction direction() const { return direction_; }
  uint32_t id() const { return id_; }
  const DeviceEntry& entry() const { return entry_; }

  Result Queue(WaveHeader* header) {
    if (!(HeaderFlags(*header) & kHeaderPrepared)) return kUnprepared;
    Clock::time_point due = Clock::time_point::max();
    {
      std::lock_guard lock(lock_);
      if (HeaderFlags(*header) & kHeaderInQueue) return kStillPlaying;
      if (entry_.failAfter >= 0 && queued_ >= entry_.failAfter) return kError;
      ++queued_;
      header->bytesRecorded = 0;
      SetHeaderFlags(*header, (HeaderFlags(*header) & ~kHeaderDone) | kHeaderInQueue);
      queue_.push_back({header, Clock::time_point::max()});
      due = QueuedLocked();
    }
    WakeFor(due);
    return kOk;
  }
  virtual Result Start() = 0;
  // Gives every queued buffer back done and signals the done event.
  virtual Result Reset() = 0;
  bool Busy() {
    std::lock_guard lock(lock_);
    return !queue_.empty() || inFlight_ > 0;
  }

 protected:
  struct Queued {
    WaveHeader* header;
    Clock::time_point end;  // when a virtual device's clock reaches its last byte (max: not yet known)
  };

  // Under the lock, after a header joined the queue: the time it is due at, if the device knows it.
  virtual Clock::time_point QueuedLocked() = 0;
  // Without the lock, after a header joined the queue or the device started.
  virtual void WakeFor(Clock::time_point /*due*/) {}

  PlayHook Hook() const {
    std::lock_guard state(StateLock());
    return States()[stateKey_].hook;
  }
  // Under the lock: the header leaves the queue, done.
  static void GiveBackLocked(WaveHeader* header, uint32_t recorded) {
    header->bytesRecorded = recorded;
    SetHeaderFlags(*header, (HeaderFlags(*header) & ~kHeaderInQueue) | kHeaderDone);
  }
  // Under the lock: every queued header is given back done; a buffer being completed is waited for first.
  void GiveBackAllLocked(std::unique_lock<std::mutex>& lock) {
    idle_.wait(lock, [&] { return inFlight_ == 0; });
    for (auto& queued : queue_)
      SetHeaderFlags(*queued.header, (HeaderFlags(*queued.header) & ~kHeaderInQueue) | kHeaderDone);
    queue_.clear();
    started_ = false;
  }
  void SignalDone() {
    if (done_) done_->Set();
  }

  const Direction direction_;
  const uint32_t id_;
  const DeviceEntry entry_;
  const std::string stateKey_;  // found once: the machine root is looked up on disk
  Event* const done_;
  std::mutex lock_;
  std::condition_variable idle_;  // inFlight_ went back to 0
  std::deque<Queued> queue_;
  size_t inFlight_ = 0;  // buffers taken off the lock to be moved and hooked
  bool started_ = false;
  int queued_ = 0;
};

// A PCM: its own thread moves the queued buffers through the stream in order.
class PcmDevice final : public OpenDevice {
 public:
  PcmDevice(Direction direction, uint32_t id, DeviceEntry entry, std::unique_ptr<detail::Stream> stream,
            Event* done)
      : OpenDevice(direction, id, std::move(entry), done), stream_(std::move(stream)) {
    worker_ = std::thread([this] { Run(); });
  }
  ~PcmDevice() override {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    stream_->Cancel();
    changed_.notify_all();
    worker_.join();
  }

  Result Start() override {
    if (entry_.noStart) return kError;
    std::lock_guard lock(lock_);
    started_ = true;
    changed_.notify_all();
    return kOk;
  }
  Result Reset() override {
    stream_->Cancel();
    {
      std::unique_lock lock(lock_);
      GiveBackAllLocked(lock);
    }
    stream_->Resume();
    SignalDone();
    return kOk;
  }

 private:
  Clock::time_point QueuedLocked() override {
    changed_.notify_all();
    return Clock::time_point::max();
  }

  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      changed_.wait(lock, [&] {
        return stopping_ || (!queue_.empty() && (direction_ == Direction::Output || started_));
      });
      if (stopping_) return;
      WaveHeader* current = queue_.front().header;
      inFlight_ = 1;
      lock.unlock();
      const size_t moved = stream_->Transfer(current->data, current->bufferLength);
      if (moved == current->bufferLength)
        if (PlayHook hook = Hook()) hook(current->data, moved, stream_->DeviceMs());
      lock.lock();
      inFlight_ = 0;
      idle_.notify_all();
      // A reset meanwhile has cancelled the transfer and given the buffer back itself.
      if (queue_.empty() || queue_.front().header != current) continue;
      // Nothing moved: the device failed this buffer; it goes back empty.
      queue_.pop_front();
      GiveBackLocked(current, direction_ == Direction::Input ? static_cast<uint32_t>(moved) : 0);
      lock.unlock();
      SignalDone();
      lock.lock();
    }
  }

  std::unique_ptr<detail::Stream> stream_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread worker_;
};

// A virtual device keeps real time by its clock: a buffer of n bytes is done when the clock has reached the
// position of its last byte, so a device never runs ahead of its rate however fast buffers come. An output
// plays a buffer from the end of the one before it, or from its queueing when the device had run dry; an
// input captures from a tick of the shared clock on. The shared clock completes what is due.
class VirtualDevice final : public OpenDevice, public detail::ClockedDevice {
 public:
  VirtualDevice(Direction direction, uint32_t id, DeviceEntry entry, const WaveFormat& format, Event* done)
      : OpenDevice(direction, id, std::move(entry), done), media_(entry_),
        bytesPerSec_(format.avgBytesPerSec ? format.avgBytesPerSec : 16000), opened_(Clock::now()) {
    detail::AttachToClock(this);
  }
  ~VirtualDevice() override { detail::DetachFromClock(this); }

  Result Start() override {
    if (entry_.noStart) return kError;
    Clock::time_point due;
    {
      std::lock_guard lock(lock_);
      started_ = true;
      for (auto& queued : queue_) Schedule(queued);
      due = NextDueLocked();
    }
    WakeFor(due);
    return kOk;
  }
  Result Reset() override {
    {
      std::unique_lock lock(lock_);
      GiveBackAllLocked(lock);
      // What was queued and never played does not hold the clock's position.
      tailEnd_ = std::min(tailEnd_, Clock::now());
    }
    SignalDone();
    return kOk;
  }

  Clock::time_point CompleteDue(Clock::time_point now) override {
    std::unique_lock lock(lock_);
    while (!queue_.empty() && queue_.front().end <= now && !entry_.hang) {
      due_.push_back(queue_.front());
      queue_.pop_front();
    }
    if (due_.empty()) return NextDueLocked();
    inFlight_ = due_.size();
    lock.unlock();
    const PlayHook hook = Hook();
    for (const Queued& queued : due_) {
      WaveHeader& header = *queued.header;
      if (direction_ == Direction::Input)
        media_.Capture(header.data, header.bufferLength);
      else
        media_.Play(header.data, header.bufferLength);
      if (hook)
        hook(header.data, header.bufferLength,
             std::chrono::duration_cast<std::chrono::milliseconds>(queued.end - opened_).count());
    }
    lock.lock();
    for (const Queued& queued : due_)
      GiveBackLocked(queued.header, direction_ == Direction::Input ? queued.header->bufferLength : 0);
    due_.clear();
    inFlight_ = 0;
    idle_.notify_all();
    const Clock::time_point next = NextDueLocked();
    lock.unlock();
    SignalDone();
    return next;
  }

 private:
  Clock::time_point QueuedLocked() override {
    if (direction_ == Direction::Output || started_) Schedule(queue_.back());
    return NextDueLocked();
  }
  void WakeFor(Clock::time_point due) override {
    if (due != Clock::time_point::max()) detail::ClockDue(due);
  }

  void Schedule(Queued& queued) {
    const Clock::time_point now = Clock::now();
    // An input that ran dry starts again on a tick, so that its buffers stay in step with the clock's.
    const Clock::time_point from = direction_ == Direction::Output ? now : detail::NextTick(now);
    const Clock::time_point start = std::max(tailEnd_, from);
    const auto length = std::chrono::nanoseconds(uint64_t(queued.header->bufferLength) * 1000000000u / bytesPerSec_);
    queued.end = start + std::chrono::duration_cast<Clock::duration>(length);
    tailEnd_ = queued.end;
  }
  Clock::time_point NextDueLocked() const {
    if (queue_.empty() || entry_.hang) return Clock::time_point::max();
    return queue_.front().end;
  }

  detail::VirtualMedia media_;
  const uint64_t bytesPerSec_;
  const Clock::time_point opened_;
  Clock::time_point tailEnd_{};  // where the clock's position reaches with every buffer queued so far
  std::vector<Queued> due_;      // the clock thread's: the buffers of one completion
};

// Every operation on a device finds it by its handle, the threads of all open devices at once: they share the
// lock; only an open and a close take it alone.
std::shared_mutex& HandleLock() {
  static std::shared_mutex lock;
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
  std::shared_lock lock(HandleLock());
  const auto it = Handles().find(handle);
  return it == Handles().end() ? nullptr : it->second;
}

}  // namespace

bool IsPcmFormat(const WaveFormat& format) {
  if (format.formatTag != 1 || (format.channels != 1 && format.channels != 2) ||
      (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec == 0)
    return false;
  const unsigned align = format.channels * format.bitsPerSample / 8u;
  return format.blockAlign == align && format.avgBytesPerSec == uint64_t(format.samplesPerSec) * align;
}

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
  if (!IsPcmFormat(format)) return kBadFormat;
  const DeviceEntry& entry = devices[id];
  {
    std::lock_guard lock(StateLock());
    auto& state = States()[StateKey(entry)];
    if (state.allocatedAnswered < entry.allocated) {
      ++state.allocatedAnswered;
      return kAllocated;
    }
  }
  std::shared_ptr<OpenDevice> device;
  if (entry.alsa) {
    Result result = kOk;
    auto stream = detail::OpenAlsaStream(entry, format, result);
    if (!stream) return result == kOk ? kError : result;
    device = std::make_shared<PcmDevice>(direction, id, entry, std::move(stream), done);
  } else {
    device = std::make_shared<VirtualDevice>(direction, id, entry, format, done);
  }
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
