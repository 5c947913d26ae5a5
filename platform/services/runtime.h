// What the controller, the supervisor and the dispatcher share: run-time file names, the lock that a running
// supervisor holds, the status file, and the messages they exchange.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/services/services.h"

namespace platform::services {

// The environment variables through which a supervisor tells the program it started who it is.
constexpr char kChannelVariable[] = "ZV_SERVICE_FD";
constexpr char kNameVariable[] = "ZV_SERVICE_NAME";
constexpr int kChannelFd = 3;
constexpr int kStartTimeoutMs = 30000;    // for the program's dispatcher to connect
constexpr int kControlTimeoutMs = 30000;  // for a control handler to return
constexpr int kShutdownTimeoutMs = 20000; // for a service told to shut down to end

bool ValidName(std::string_view name);
std::string KeyPath(std::string_view name);  // below HKEY_LOCAL_MACHINE
// RuntimeDir()/services/<folded name><suffix>: ".lock", ".sock", ".status", ".log".
std::filesystem::path RuntimePath(std::string_view name, std::string_view suffix);

// The lock a supervisor holds while its service runs; also taken briefly to learn that none runs.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  // Tries for a short while (a query may hold it for an instant), or once; false when a supervisor holds it.
  bool Take(std::string_view name, bool once = false);
  void Release();

 private:
  int fd_ = -1;
};

std::string EncodeStatus(const ServiceStatus& status);
bool DecodeStatus(std::string_view text, ServiceStatus& status);
bool WriteStatusFile(std::string_view name, const ServiceStatus& status);
// False when there is no status file (a service never started).
bool ReadStatusFile(std::string_view name, ServiceStatus& status);

// One message over a SOCK_SEQPACKET socket.
bool Send(int fd, std::string_view message);
// 1 with a message, 0 at the peer's end, -1 on time-out or error.
int Receive(int fd, std::string& message, int timeoutMs);

}  // namespace platform::services
