// The hub as tests meet it: its key in the machine root made the way an installation makes it, zvLSS started as
// a real service of a private machine root on a port the fixture reports, and loopback ports for the tests.
//
//   hub_testing::HubService hub;            // local mode, in a machine root of its own
//   ASSERT_TRUE(hub.Ready()) << hub.Status();
//   hub_testing::HubParty desk("desk");
//   ASSERT_TRUE(desk.LogInAuthorized(hub.Port()));
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "lss/src/RegistryAccess.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace hub_testing {

constexpr const char* kService = "zvLocalSipServer";

// Makes the hub's key (and its secrets key, readable by the service account only).
void MakeHubKey();
platform::RegKey HubKey();
std::string LastServerStatus();

// 127.0.0.1:port.
sockaddr_in Loopback(int port);

// A TCP port of 127.0.0.1 that was free a moment ago: someone else may take it before the test binds it, so
// use it where a failed start is tried again (StartOnFreePort) or nobody else can bind (a private network).
int FreeTcpPort();

// Calls start with a free loopback TCP port until start succeeds (false: the port was taken meanwhile), at most
// tries times. The port that worked, or 0.
int StartOnFreePort(const std::function<bool(int port)>& start, int tries = 8);

// Keeps a TCP port of 127.0.0.1 taken while it lives.
class BusyPort {
 public:
  BusyPort();  // a port the system picks
  explicit BusyPort(int port);
  ~BusyPort();
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  bool Held() const { return held_; }
  int Port() const { return port_; }
  void Free();

 private:
  int fd_;
  int port_ = 0;
  bool held_ = false;
};

// Stops a service of the running machine root if it runs (killing it when it does not stop in time); the second
// stops the hub's.
void StopService(const std::string& name);
void StopHubService();

// Stops the named service when it goes: declared after the owner of the machine root the service lives in, so
// that no service outlives its root.
class ServiceGuard {
 public:
  explicit ServiceGuard(std::string name) : name_(std::move(name)) {}
  ~ServiceGuard() { StopService(name_); }
  ServiceGuard(const ServiceGuard&) = delete;
  ServiceGuard& operator=(const ServiceGuard&) = delete;

 private:
  std::string name_;
};

struct HubSettings {
  uint32_t mode = 0;  // "LSS Mode": 0 local, 1 SIP
  // Further values of the hub's key, written before the start.
  std::function<void(const platform::RegKey& key)> configure{};
  // Called with the port before each try to start the hub on it: a test may aim a load at it beforehand.
  std::function<void(int port)> beforeStart{};
  int readyMs = 30000;
};

// zvLSS installed and started as the service "zvLocalSipServer" in a machine root of its own (ZV_ROOT points
// there while it lives), listening on 127.0.0.1 at Port(); a port taken before the hub binds it is given up for
// another. Stopped (or killed) and the root removed at the end.
class HubService {
 public:
  explicit HubService(HubSettings settings = {});
  ~HubService();
  HubService(const HubService&) = delete;
  HubService& operator=(const HubService&) = delete;

  // The hub reported "Readiness=200" in its status record.
  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // The status record, or why the hub did not start.
  std::string Status() const;
  // Waits until the hub's own log has text (its trace is written behind the hub's work).
  bool LogHas(const std::string& text, int timeoutMs = 10000) const;
  const std::filesystem::path& Root() const { return root_.path(); }

 private:
  testing_support::TempRoot root_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace hub_testing
