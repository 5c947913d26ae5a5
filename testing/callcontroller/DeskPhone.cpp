/*
 * Runs the scripted server as a child process, talks to it over standard input and output, and
 * writes the registry settings that point the real provider at such a server. Output is read only
 * while the constructor or a wait runs, through Next, which keeps the lines in one list; searches
 * and counts therefore know just what has been read so far. The port learned by the constructor is
 * the kind of value SeedDeskPhone takes.
 */
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "testing/callcontroller/ControllerHarness.h"

namespace controller_testing {

namespace {

platform::RegKey MachineKey(const std::string& path) {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, path, platform::KEY_ALL_ACCESS, key);
  return key;
}

}  // namespace

PhoneSystemProgram::PhoneSystemProgram(const std::vector<std::string>& args)
    : child_(testing_support::BinDir() / "scripted_lanko_server", args) {
  std::string line;
  // A first line of "port 5060" gives 5060, as the digits start at place 5. When no such line
  // comes within 10 seconds the port stays 0.
  if (Next(line, 10000) && line.rfind("port ", 0) == 0) port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
}

bool PhoneSystemProgram::WaitLine(const std::string& text, int timeoutMs) {
  if (Index(text) >= 0) return true;
  const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
  std::string line;
  while (platform::TickCount64() < end) {
    // Each read gets only the time left, so a stream of other lines cannot stretch the wait past
    // timeoutMs.
    if (!Next(line, static_cast<int>(end - platform::TickCount64()))) return false;
    if (line == text) return true;
  }
  return false;
}

bool PhoneSystemProgram::WaitPrefix(const std::string& prefix, size_t after, std::string* found, int timeoutMs) {
  // Searches the kept list from `after` on, so a test can pass the line count it took before an
  // action and ignore older matches.
  auto seen = [&] {
    for (size_t i = after; i < lines_.size(); ++i)
      if (lines_[i].rfind(prefix, 0) == 0) {
        if (found) *found = lines_[i];
        return true;
      }
    return false;
  };
  if (seen()) return true;
  const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
  std::string line;
  while (platform::TickCount64() < end) {
    if (!Next(line, static_cast<int>(end - platform::TickCount64()))) return false;
    if (seen()) return true;
  }
  return false;
}

bool PhoneSystemProgram::Command(const std::string& command) {
  child_.Send(command + "\n");
  return WaitLine("ok " + command);
}

int PhoneSystemProgram::Index(const std::string& text, size_t from) const {
  for (size_t i = from; i < lines_.size(); ++i)
    if (lines_[i] == text) return static_cast<int>(i);
  return -1;
}

size_t PhoneSystemProgram::Count(const std::string& prefix) const {
  size_t n = 0;
  for (const std::string& line : lines_) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

int PhoneSystemProgram::Quit() {
  child_.Send("quit\n");
  return child_.Wait(5000);
}

// The one place where the list grows, and it grows only at the end, so an index handed out earlier
// stays right.
bool PhoneSystemProgram::Next(std::string& line, int timeoutMs) {
  if (!child_.ReadLine(line, timeoutMs)) return false;
  lines_.push_back(line);
  return true;
}

void SeedDeskPhone(const std::filesystem::path& root, uint16_t port) {
  platform::RegKey providers = MachineKey("SOFTWARE\\Telephony\\Providers");
  // The provider's value names are numbered from 0, while the lines and their settings below are
  // numbered from 1.
  providers.WriteDword("NumProviders", 1);
  providers.WriteString("ProviderFileName0", (testing_support::BinDir() / "libzvBrelTsp.so").string());
  providers.WriteDword("ProviderID0", 1);
  const std::string setupKey = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo";
  platform::RegKey setup = MachineKey(setupKey);
  setup.WriteDword("NumLines", 1);
  setup.WriteDword("NumPhones", 1);
  setup.WriteDword("LocalMode", 1);
  setup.WriteDword("EnableTrace", 1);
  setup.WriteString("TraceFile", (root / "zvBrelTsp.log").string());
  platform::RegKey line = MachineKey(setupKey + "\\Line1");
  line.WriteString("LineUserName", kDeskPhoneName);
  // The server runs on the same machine, hence the loopback address.
  line.WriteString("BrelIPAddress", "127.0.0.1");
  line.WriteDword("BrelTAPIPort", port);
  platform::RegKey configuration = MachineKey(setupKey + "\\Line1\\Configuration");
  configuration.WriteDword("Configured1", 1);
  configuration.WriteDword("ChannelType1", 2);
  configuration.WriteDword("MonitorType1", 0);
  configuration.WriteString("Number1", kDeskPhoneNumber);
  configuration.WriteDword("IsActive1", 1);
  configuration.WriteDword("Shared1", 0);
}

}  // namespace controller_testing
