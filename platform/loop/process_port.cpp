/*
 * Carries small messages between threads, also across processes, over Unix datagram sockets. The
 * receiving thread opens a port whose socket name is built from its pid, start time and thread id;
 * a sender builds the same name from the address alone, so no registry is needed. Posting does not
 * wait and reports whether the port is gone, while Get waits in poll and skips datagrams that fail
 * its checks.
 */
#include "platform/loop/process_port.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/base.h"

namespace platform {
namespace {

constexpr uint32_t kWireMagic = 0x5a56504dU;  // "ZVPM"

// 4 + 4 + 8 + 8 bytes leave no padding, so the struct is sent as it stands and the receiver can
// insist on exactly 24 bytes.
struct WireMessage {
  uint32_t magic;
  uint32_t id;
  uint64_t wparam;
  int64_t lparam;
};

// Abstract-namespace names: nothing is left in the file system when a process dies, and a connect to the
// name of a dead port is refused at once.
socklen_t SocketAddress(const LoopAddress& address, sockaddr_un& out) {
  std::memset(&out, 0, sizeof out);
  out.sun_family = AF_UNIX;
  std::string name = "zv-loop-" + address.ToString();
  // Byte 0 of sun_path stays zero, which makes the name abstract. The length counts that byte and
  // the name but nothing after it, since trailing zeros would be part of an abstract name.
  std::memcpy(out.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + SystemErrorText(errno);
}

}  // namespace

bool LoopAddress::ProcessLives() const { return pid != 0 && ProcessAlive(pid, processStart); }

std::string LoopAddress::ToString() const {
  return std::to_string(pid) + "-" + std::to_string(processStart) + "-" + std::to_string(tid);
}

PostResult PostToPort(const LoopAddress& to, const PortMessage& message) {
  if (to.empty()) return PostResult::Gone;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return PostResult::Failed;
  sockaddr_un target;
  socklen_t length = SocketAddress(to, target);
  WireMessage wire{kWireMagic, message.id, message.wparam, message.lparam};
  ssize_t sent = ::sendto(fd, &wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&target), length);
  // Saved before close, which may overwrite errno.
  int error = errno;
  ::close(fd);
  if (sent == static_cast<ssize_t>(sizeof wire)) return PostResult::Sent;
  return (error == ECONNREFUSED || error == ENOENT) ? PostResult::Gone : PostResult::Failed;
}

// Must run on the thread that will own the port, because the address takes the caller's thread id.
// A second port on the same thread fails at bind while the first is open, as both have the same
// name.
std::unique_ptr<ProcessPort> ProcessPort::Open(std::string* error) {
  std::unique_ptr<ProcessPort> port(new ProcessPort);
  port->address_.pid = CurrentProcessId();
  port->address_.tid = CurrentThreadId();
  port->address_.processStart = ProcessStartTime(port->address_.pid);
  port->fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (port->fd_ < 0) {
    Fail(error, "cannot create the port socket");
    return nullptr;
  }
  int on = 1;
  // Set before bind, so no datagram can be queued before the kernel has been asked for the
  // sender's user id, which Get relies on.
  if (::setsockopt(port->fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    Fail(error, "cannot ask for sender credentials");
    return nullptr;
  }
  sockaddr_un self;
  socklen_t length = SocketAddress(port->address_, self);
  if (::bind(port->fd_, reinterpret_cast<const sockaddr*>(&self), length) != 0) {
    Fail(error, "cannot bind the port " + port->address_.ToString());
    return nullptr;
  }
  return port;
}

ProcessPort::~ProcessPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProcessPort::Get(PortMessage& message, int timeoutMs) {
  for (;;) {
    pollfd waiter{fd_, POLLIN, 0};
    int ready = ::poll(&waiter, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;

    WireMessage wire{};
    iovec data{&wire, sizeof wire};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(fd_, &header, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    // Only processes of this user (or the administrator) may post; anything else is dropped.
    bool trusted = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred sender;
        std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
        trusted = sender.uid == ::getuid() || sender.uid == 0;
      }
    }
    // A longer datagram is cut to 24 bytes and so passes the size test; only MSG_TRUNC tells it
    // apart.
    if (!trusted || got != static_cast<ssize_t>(sizeof wire) || wire.magic != kWireMagic ||
        (header.msg_flags & MSG_TRUNC)) {
      continue;
    }
    message = PortMessage{wire.id, wire.wparam, wire.lparam};
    return true;
  }
}

}  // namespace platform
