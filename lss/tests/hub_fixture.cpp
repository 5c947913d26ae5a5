/*
 * Picks and occupies loopback TCP ports and stops the hub's service. The port helpers work on
 * plain sockets, while the stop goes through the platform's service control and falls back to a
 * kill signal.
 */
#include "lss/tests/hub_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include "platform/services/services.h"

namespace hub_testing {

int FreeTcpPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Binding to port 0 let the kernel choose, so the number has to be read back before the socket
  // is closed.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

BusyPort::BusyPort(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
}

BusyPort::~BusyPort() { Free(); }

void BusyPort::Free() {
  // The destructor calls this again after an explicit Free(), so the descriptor is closed only
  // once.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

void StopHubService() {
  using namespace platform;
  ServiceStatus status;
  auto stopped = [&] {
    return QueryServiceStatus(kService, status) != ERROR_SUCCESS || status.currentState == SERVICE_STOPPED;
  };
  if (stopped()) return;
  // Kept before waiting, because each poll of stopped() overwrites status.
  uint32_t pid = status.processId;
  ControlService(kService, SERVICE_CONTROL_STOP, nullptr);
  if (!testing_support::WaitUntil(stopped, 30000) && pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace hub_testing
