// The device table and the clocked virtual device.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/base.h"
#include "platform/sound/backend.h"

namespace platform::sound {

std::filesystem::path DeviceTablePath() { return MachineRoot() / "sound" / "devices"; }

void WriteDeviceTable(const std::vector<std::string>& lines) {
  std::filesystem::create_directories(DeviceTablePath().parent_path());
  const auto temp = DeviceTablePath().string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
  }
  std::filesystem::rename(temp, DeviceTablePath());
}

namespace detail {
namespace {

bool ParseLine(const std::string& line, DeviceEntry& entry) {
  std::istringstream in(line);
  std::string dir, kind;
  if (!(in >> dir >> kind >> entry.name)) return false;
  if (dir == "in") {
    entry.direction = Direction::Input;
  } else if (dir == "out") {
    entry.direction = Direction::Output;
  } else {
    return false;
  }
  if (kind != "alsa" && kind != "virtual") return false;
  entry.alsa = kind == "alsa";
  entry.pcm = entry.name;
  std::string word;
  while (in >> word) {
    const auto eq = word.find('=');
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "definition") {
      std::string rest;
      std::getline(in, rest);
      entry.definition = value + rest;
      break;
    }
    if (key == "source") entry.source = value;
    else if (key == "sink") entry.sink = value;
    else if (key == "pcm") entry.pcm = value;
    else if (key == "allocated") entry.allocated = std::atoi(value.c_str());
    else if (key == "failafter") entry.failAfter = std::atoi(value.c_str());
    else if (key == "nocaps") entry.noCaps = true;
    else if (key == "stuck") entry.stuck = true;
    else if (key == "nostart") entry.noStart = true;
    else if (key == "hang") entry.hang = true;
  }
  if (entry.name.size() > kMaxProductName) entry.name.resize(kMaxProductName);
  return true;
}

}  // namespace

bool ReadDeviceTable(std::vector<std::string>& lines) {
  std::ifstream in(DeviceTablePath());
  if (!in) return false;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return true;
}

std::vector<DeviceEntry> LoadDevices() {
  std::vector<DeviceEntry> devices;
  std::vector<std::string> lines;
  if (ReadDeviceTable(lines)) {
    for (const auto& line : lines) {
      DeviceEntry entry;
      if (ParseLine(line, entry)) devices.push_back(entry);
    }
    return devices;
  }
  for (Direction direction : {Direction::Input, Direction::Output}) {
    for (const auto& name : AlsaPcmNames(direction)) {
      DeviceEntry entry;
      entry.direction = direction;
      entry.alsa = true;
      entry.pcm = name;
      entry.name = name.substr(0, kMaxProductName);
      devices.push_back(entry);
    }
    DeviceEntry virt;
    virt.direction = direction;
    virt.name = direction == Direction::Input ? "Virtual Input" : "Virtual Output";
    devices.push_back(virt);
  }
  return devices;
}

namespace {

// Keeps real time by the steady clock from open: a buffer of n bytes completes when the clock has reached the
// position of its last byte, so a device never runs ahead of its rate however fast buffers come.
class VirtualStream : public Stream {
 public:
  VirtualStream(const DeviceEntry& entry, const WaveFormat& format)
      : entry_(entry), bytesPerSec_(format.avgBytesPerSec ? format.avgBytesPerSec : 16000),
        start_(std::chrono::steady_clock::now()) {
    if (!entry.source.empty()) source_.open(entry.source, std::ios::binary);
    if (!entry.sink.empty()) sink_.open(entry.sink, std::ios::binary | std::ios::app);
  }

  size_t Transfer(uint8_t* data, size_t length) override {
    std::unique_lock lock(lock_);
    const uint64_t now = ElapsedBytes();
    if (position_ < now) position_ = now;
    const uint64_t end = position_ + length;
    const auto due = start_ + std::chrono::microseconds(end * 1000000 / bytesPerSec_);
    if (entry_.hang)
      woken_.wait(lock, [&] { return cancelled_; });
    else
      woken_.wait_until(lock, due, [&] { return cancelled_; });
    if (cancelled_) return 0;
    position_ = end;
    if (entry_.direction == Direction::Output) {
      if (sink_) {
        sink_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
        sink_.flush();
      }
      return length;
    }
    size_t got = 0;
    if (source_) {
      source_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(length));
      got = static_cast<size_t>(source_.gcount());
    }
    std::fill(data + got, data + length, 0);  // silence after the source's end
    return length;
  }

  void Cancel() override {
    std::lock_guard lock(lock_);
    cancelled_ = true;
    woken_.notify_all();
  }
  void Resume() override {
    std::lock_guard lock(lock_);
    cancelled_ = false;
  }
  int64_t DeviceMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  uint64_t ElapsedBytes() const {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    return static_cast<uint64_t>(us) * bytesPerSec_ / 1000000;
  }

  const DeviceEntry entry_;
  const uint64_t bytesPerSec_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
  std::condition_variable woken_;
  bool cancelled_ = false;
  uint64_t position_ = 0;
  std::ifstream source_;
  std::ofstream sink_;
};

}  // namespace

std::unique_ptr<Stream> OpenVirtualStream(const DeviceEntry& entry, const WaveFormat& format, Result& result) {
  result = kOk;
  return std::make_unique<VirtualStream>(entry, format);
}

}  // namespace detail
}  // namespace platform::sound
