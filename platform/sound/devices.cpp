// The device table and the bytes of the virtual devices.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/base.h"
#include "platform/sound/backend.h"

namespace platform::sound {

std::filesystem::path DeviceTablePath() { return MachineRoot() / "sound" / "devices"; }

// Writes a temporary file in the same directory and renames it over the table, so a reader finds
// either the old table or the new one. The inner scope closes the stream, and so flushes it,
// before the rename.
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

// Takes a line such as "out virtual Speaker sink=/tmp/out hang": direction, kind and name are
// required, then options follow in any order. Unknown options are ignored; a bad direction or kind
// rejects the line.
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
    // A bare word has no "=", so eq is npos and the whole word becomes the key, with an empty
    // value. That is how flags such as "hang" work.
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "definition") {
      // A definition may contain spaces, so it takes the remainder of the line as it stands and
      // has to be the last option.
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
  // Shortened only now, after pcm has taken the full name as its default.
  if (entry.name.size() > kMaxProductName) entry.name.resize(kMaxProductName);
  return true;
}

}  // namespace

// Appends to lines without clearing it. A table that opens but has no entries still returns true,
// which LoadDevices treats as having no devices at all.
bool ReadDeviceTable(std::vector<std::string>& lines) {
  std::ifstream in(DeviceTablePath());
  if (!in) return false;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return true;
}

// A table replaces the ALSA scan entirely, and lines that do not parse are dropped. Without a
// table, inputs come before outputs and each direction ends with a virtual device, so both have at
// least one entry.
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

VirtualMedia::VirtualMedia(const DeviceEntry& entry) {
  if (!entry.source.empty()) source_.open(entry.source, std::ios::binary);
  // Opened for appending, so bytes from earlier opens of the device stay in the file.
  if (!entry.sink.empty()) sink_.open(entry.sink, std::ios::binary | std::ios::app);
}

void VirtualMedia::Capture(uint8_t* data, size_t length) {
  size_t got = 0;
  if (source_) {
    // With 100 bytes left and 160 wanted, got is 100 and the last 60 bytes are zeroed. The short
    // read puts the stream in a failed state, so later calls skip the read and only fill.
    source_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(length));
    got = static_cast<size_t>(source_.gcount());
  }
  std::fill(data + got, data + length, 0);  // silence after the source's end
}

void VirtualMedia::Play(const uint8_t* data, size_t length) {
  // After a failed open or write the bytes are dropped without an error.
  if (!sink_) return;
  sink_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  // Hands each buffer to the file at once, so its contents can be read while the device is still
  // open.
  sink_.flush();
}

}  // namespace detail
}  // namespace platform::sound
