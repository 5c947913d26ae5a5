/*
 * Runs the hub as an installed service for tests and hands out the ports they need. HubService
 * prepares the registry key, installs zvLSS and then starts it on one candidate port after
 * another, reading the LastServerStatus record to learn whether the hub is ready or lost its port.
 * The outcome lies in the ready flag and the failure text, not in an exception. The destructor
 * stops the service by name, so two HubService objects under one machine root would share a single
 * service.
 */
#include "testing/hub/HubFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/services/services.h"

namespace hub_testing {

using testing_support::WaitUntil;

sockaddr_in Loopback(int port) { return testing_support::LoopbackAddress(port); }

namespace {

using testing_support::BoundPort;

bool ServiceStopped() {
  platform::ServiceStatus status;
  // A service whose status cannot be queried, such as one not installed, counts as stopped.
  return platform::QueryServiceStatus(kService, status) != platform::ERROR_SUCCESS ||
         status.currentState == platform::SERVICE_STOPPED;
}

}  // namespace

void MakeHubKey() {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kLssKeyPath, platform::KEY_ALL_ACCESS, key);
  platform::RegKey secrets;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kLssSecretsKeyPath, platform::KEY_ALL_ACCESS, secrets);
  // Only the owner may enter the key that holds the secrets.
  secrets.SetMode(0700);
}

platform::RegKey HubKey() {
  platform::RegKey key;
  platform::RegKey::Open(platform::RegRoot::LocalMachine, kLssKeyPath, platform::KEY_ALL_ACCESS, key);
  return key;
}

std::string LastServerStatus() {
  std::string text;
  HubKey().ReadString("LastServerStatus", text);
  return text;
}

// The port is free only at the moment of asking: once the socket is closed another program may
// take it. Callers therefore have to be ready to try again, as StartOnFreePort and HubService do.
int FreeTcpPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  int port = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? BoundPort(fd) : 0;
  ::close(fd);
  return port;
}

int StartOnFreePort(const std::function<bool(int port)>& start, int tries) {
  for (int i = 0; i < tries; ++i) {
    int port = FreeTcpPort();
    // start has to return false when it could not use the port; that is what leads to the next
    // try.
    if (port > 0 && start(port)) return port;
  }
  return 0;
}

BusyPort::BusyPort() : BusyPort(0) {}

BusyPort::BusyPort(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address = Loopback(port);
  // Bound and listening, the socket keeps others from listening at this address. With port 0 the
  // system picks one, read back below.
  held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
  port_ = held_ ? BoundPort(fd_) : port;
}

BusyPort::~BusyPort() { Free(); }

void BusyPort::Free() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless, such as the destructor's after an explicit Free.
  fd_ = -1;
  held_ = false;
}

void StopService(const std::string& name) {
  using namespace platform;
  ServiceStatus status;
  auto stopped = [&] {
    return QueryServiceStatus(name, status) != ERROR_SUCCESS || status.currentState == SERVICE_STOPPED;
  };
  if (stopped()) return;
  // Noted before the stop is asked for, because the polling below overwrites status.
  uint32_t pid = status.processId;
  ControlService(name, SERVICE_CONTROL_STOP, nullptr);
  // A service that ignores the stop for 30 seconds is killed. The check for 0 matters: kill with
  // pid 0 would signal the test's own process group.
  if (!WaitUntil(stopped, 30000) && pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void StopHubService() { StopService(kService); }

HubService::HubService(HubSettings settings) {
  MakeHubKey();
  platform::RegKey key = HubKey();
  key.WriteDword("LSS Mode", settings.mode);
  // Runs after the mode is written, so it can override it; the listening port is written later, on
  // each try, and replaces one set here.
  if (settings.configure) settings.configure(key);
  testing_support::Child install(testing_support::BinDir() / "zvLSS", {"install"});
  if (install.Wait() != 0) {
    failure_ = "zvLSS install failed";
    return;
  }
  constexpr int kTries = 8;
  for (int i = 0; i < kTries && !ready_; ++i) {
    port_ = FreeTcpPort();
    key.WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(port_));
    // A fresh record, so that the one of an attempt before does not answer for this one.
    key.DeleteValue("LastServerStatus");
    if (settings.beforeStart) settings.beforeStart(port_);
    if (platform::StartService(kService) != platform::ERROR_SUCCESS) {
      failure_ = "the service did not start";
      return;
    }
    bool portTaken = false;
    bool settled = WaitUntil([&] {
      std::string status = LastServerStatus();
      // The leading newline ties the match to the start of a line. In the stop reason below, the
      // trailing space keeps a longer number that begins with 600 from matching.
      ready_ = status.find("\nReadiness=200") != std::string::npos;
      portTaken = status.find("\nStopReason=600 ") != std::string::npos;
      return ready_ || portTaken;
    }, settings.readyMs);
    if (!settled) {
      failure_ = "the hub did not become ready";
      return;
    }
    // The hub could not listen: someone took the port; the next try picks another once the service stopped.
    if (portTaken && !WaitUntil(ServiceStopped, settings.readyMs)) {
      failure_ = "the hub did not stop after its failed start";
      return;
    }
  }
  platform::ServiceStatus status;
  if (ready_ && platform::QueryServiceStatus(kService, status) == platform::ERROR_SUCCESS) {
    pid_ = static_cast<pid_t>(status.processId);
  }
  // Reached without a failure text when each of the tries lost its port.
  if (!ready_ && failure_.empty()) failure_ = "no port could be bound";
}

HubService::~HubService() { StopHubService(); }

std::string HubService::Status() const {
  std::string status = LastServerStatus();
  return failure_.empty() ? status : failure_ + ": " + status;
}

bool HubService::LogHas(const std::string& text, int timeoutMs) const {
  // The file is read anew on each poll, so a log that does not exist yet just counts as not
  // holding the text.
  const auto log = Root() / "app" / "Trace Log" / "zvLssTrace.log";
  return testing_support::WaitUntil(
      [&] { return testing_support::ReadFile(log).find(text) != std::string::npos; }, timeoutMs);
}

}  // namespace hub_testing
