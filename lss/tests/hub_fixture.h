// Test helpers of the hub: a private machine root with the hub's key made the way an installation makes it.
#pragma once

#include <string>

#include "lss/src/RegistryAccess.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace hub_testing {

// Makes the hub's key (and its secrets key, readable by the service account only).
inline void MakeHubKey() {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kLssKeyPath, platform::KEY_ALL_ACCESS, key);
  platform::RegKey secrets;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kLssSecretsKeyPath, platform::KEY_ALL_ACCESS, secrets);
  secrets.SetMode(0700);
}

inline platform::RegKey HubKey() {
  platform::RegKey key;
  platform::RegKey::Open(platform::RegRoot::LocalMachine, kLssKeyPath, platform::KEY_ALL_ACCESS, key);
  return key;
}

inline std::string LastServerStatus() {
  std::string text;
  HubKey().ReadString("LastServerStatus", text);
  return text;
}

constexpr const char* kService = "zvLocalSipServer";

// A TCP port that was free a moment ago.
int FreeTcpPort();

// Keeps a TCP port of 127.0.0.1 taken while it lives.
class BusyPort {
 public:
  explicit BusyPort(int port);
  ~BusyPort();
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  bool Held() const { return held_; }
  void Free();

 private:
  int fd_;
  bool held_ = false;
};

// Stops the hub's service if it runs (killing it when it does not stop in time).
void StopHubService();

}  // namespace hub_testing
