// The service program's side: the connection to the supervisor that started it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/services/runtime.h"
#include "platform/services/services.h"

namespace platform {
namespace {

namespace svc = platform::services;

constexpr ServiceStatusHandle kHandle = 1;  // one service per process

// The calling thread and the service's threads share this, so each access takes the lock. An fd of
// -1 means nothing is being dispatched, and registration and status reports are then refused.
struct Dispatch {
  std::mutex lock;
  int fd = -1;
  std::string name;
  ServiceControlHandler handler;
};

Dispatch& State() {
  static Dispatch state;
  return state;
}

// The channel the supervisor left open for this process, or -1 when the process was started otherwise.
int InheritedChannel() {
  const char* fdText = std::getenv(svc::kChannelVariable);
  if (!fdText || !std::getenv(svc::kNameVariable)) return -1;
  char* end = nullptr;
  long fd = std::strtol(fdText, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 1024) return -1;
  int type = 0;
  socklen_t size = sizeof type;
  // The number alone proves little, since it could name some other descriptor. Only an open
  // SOCK_SEQPACKET socket is accepted, because Receive relies on message boundaries.
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET) return -1;
  return static_cast<int>(fd);
}

void Deliver(uint32_t control) {
  // The handler is copied under the lock but called outside it: a handler that calls
  // SetServiceStatus would otherwise deadlock on the same mutex. With no handler registered, the
  // control is dropped.
  ServiceControlHandler handler;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    handler = State().handler;
  }
  if (handler) handler(control);
}

}  // namespace

long StartServiceDispatcher(std::string_view name, ServiceMainFunction main) {
  int fd = InheritedChannel();
  if (fd < 0) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  // Copied now, because the pointer from getenv may not outlive the unsetenv below.
  std::string serviceName = std::getenv(svc::kNameVariable);
  // Programs this service starts are no services themselves.
  ::unsetenv(svc::kChannelVariable);
  ::unsetenv(svc::kNameVariable);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  {
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().fd >= 0) return ERROR_SERVICE_ALREADY_RUNNING;
    State().fd = fd;
    State().name = serviceName;
  }
  // Sent before the service thread starts, so it precedes any status that main reports.
  svc::Send(fd, "CONNECT " + std::string(name));

  // The service thread writes a byte here when main returns, which wakes the poll below.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return ERROR_INVALID_HANDLE;
  std::thread service([&] {
    main({serviceName});
    ssize_t written = ::write(wake[1], "x", 1);
    (void)written;
  });
  bool connected = true;
  for (;;) {
    // poll ignores a negative descriptor. Without this, a closed channel would report a hang-up at
    // once in every round and the loop would spin until main ends.
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {connected ? fd : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) break;
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::string message;
    if (svc::Receive(fd, message, 0) != 1) {
      // The supervisor is gone: nobody can stop this service any more, so it is asked to shut down.
      connected = false;
      Deliver(SERVICE_CONTROL_SHUTDOWN);
      continue;
    }
    if (message.rfind("CONTROL ", 0) == 0) {
      auto control = static_cast<uint32_t>(std::strtoul(message.c_str() + 8, nullptr, 10));
      Deliver(control);
      // DONE follows the handler's return, so statuses the handler sent itself arrive first.
      // "CONTROL 4" calls the handler with 4 and answers "DONE 4".
      std::lock_guard<std::mutex> guard(State().lock);
      svc::Send(fd, "DONE " + std::to_string(control));
    }
  }
  service.join();
  ::close(wake[0]);
  ::close(wake[1]);
  // Held through the close, so that a late SetServiceStatus finds -1 and not a closed or reused
  // descriptor.
  std::lock_guard<std::mutex> guard(State().lock);
  State().fd = -1;
  State().handler = nullptr;
  ::close(fd);
  return ERROR_SUCCESS;
}

ServiceStatusHandle RegisterServiceControlHandler(std::string_view name, ServiceControlHandler handler) {
  std::lock_guard<std::mutex> guard(State().lock);
  // Compared with the name from the environment, not the one given to StartServiceDispatcher.
  if (State().fd < 0 || !NamesEqual(name, State().name)) return 0;
  State().handler = std::move(handler);
  return kHandle;
}

bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (handle != kHandle || State().fd < 0) return false;
  return svc::Send(State().fd, "STATUS " + svc::EncodeStatus(status));
}

}  // namespace platform
