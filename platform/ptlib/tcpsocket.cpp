/*
 * Offers blocking TCP over IPv4 with time limits, in a form that another thread can interrupt.
 * Waits poll the socket together with an event descriptor that Close signals and nothing here
 * drains, so once closed an object stays woken. Close leaves the descriptors open and the
 * destructors release them, so a thread still inside a call cannot find the number reused for
 * something else. The object must therefore outlive the calls made on it. Addresses pass through
 * as four bytes in network order, ports as host-order numbers.
 */
#include "platform/ptlib/tcpsocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in MakeAddress(const uint8_t address[4], uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // The four bytes are already in network order and are copied as they are; just the port needs
  // converting.
  std::memcpy(&sa.sin_addr, address, 4);
  return sa;
}

// Milliseconds left until the deadline for poll: -1 for no deadline, never negative otherwise.
int Remaining(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Zero still lets poll report data that is already there, so an expired limit does not hide it.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is readable or wake is signalled; 1 readable, 0 time-out, -1 woken or error.
int WaitReadable(int fd, int wake, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    // The wake descriptor is looked at first, so a close wins over data that arrived at the same
    // moment.
    if (fds[1].revents) return -1;
    // A hang-up or socket error also ends the wait here and counts as readable; the call that
    // follows on the descriptor then reports it.
    return 1;
  }
}

}  // namespace

bool ParseIpv4(const std::string& text, uint8_t address[4]) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  std::memcpy(address, &parsed, 4);
  return true;
}

bool ResolveIpv4(const std::string& host, uint8_t address[4]) {
  if (host.empty()) return false;
  // A dotted address is taken as it stands, without a name lookup.
  if (ParseIpv4(host, address)) return true;
  addrinfo hints{};
  // Limiting the answers to IPv4 is what makes the cast to sockaddr_in below valid. The first
  // address found is used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  std::memcpy(address, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, 4);
  ::freeaddrinfo(found);
  return true;
}

std::string Ipv4Text(const uint8_t address[4]) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, address, text, sizeof text);
  return text;
}

// Takes ownership of the descriptor. If no wake descriptor can be made, the socket is closed and
// the object is left without one.
TcpSocket::TcpSocket(int connectedFd) : fd_(connectedFd) {
  if (fd_ >= 0 && !OpenWake()) {
    ::close(fd_);
    fd_ = -1;
  }
}

TcpSocket::~TcpSocket() {
  if (fd_ >= 0) ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

bool TcpSocket::OpenWake() {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) SetError(errno);
  return wake_ >= 0;
}

bool TcpSocket::Connect(const std::string& host, uint16_t port, const std::string& bindAddress) {
  // An object connects once: a connected one is refused with EISCONN, and one closed beforehand
  // with ECANCELED.
  if (fd_ >= 0 || closed_) {
    SetError(fd_ >= 0 ? EISCONN : ECANCELED);
    return false;
  }
  uint8_t remote[4];
  if (!ResolveIpv4(host, remote)) {
    SetError(EHOSTUNREACH);
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetError(errno);
    return false;
  }
  if (!bindAddress.empty()) {
    uint8_t local[4];
    if (!ParseIpv4(bindAddress, local)) {
      ::close(fd);
      SetError(EADDRNOTAVAIL);
      return false;
    }
    // Port 0 leaves the choice of the local port to the system, so this fixes just the outgoing
    // address.
    const sockaddr_in sa = MakeAddress(local, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
      // The error is saved before the descriptor is closed, because close may change errno.
      SetError(errno);
      ::close(fd);
      return false;
    }
  }
  const sockaddr_in sa = MakeAddress(remote, port);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    SetError(errno);
    ::close(fd);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The lock makes publishing the descriptor and testing closed_ one step against Close. A Close
  // that came earlier found no descriptor to shut down, so the shutdown is done below in its
  // place.
  std::lock_guard guard(closeLock_);
  fd_ = fd;
  if (!OpenWake()) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (closed_) ::shutdown(fd_, SHUT_RDWR);  // closed while connecting
  return true;
}

// Completes only when the whole length has arrived; on other results count tells how many bytes
// are already in the buffer. The time limit covers the read as a whole, not each piece: with 1000
// ms, a piece that arrives after 700 leaves 300 for the rest. A negative limit waits without end.
TcpSocket::ReadResult TcpSocket::Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& count) {
  count = 0;
  if (!IsOpen()) return ReadResult::Closed;
  const bool limited = timeoutMs >= 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  while (count < length) {
    const int ready = WaitReadable(fd_, wake_, Remaining(limited, deadline));
    if (ready < 0) return closed_ ? ReadResult::Closed : (SetError(errno), ReadResult::Failed);
    if (ready == 0) {
      SetError(ETIMEDOUT);
      return ReadResult::TimedOut;
    }
    // Poll can report a socket ready when nothing is left to read. A blocking recv would then hang
    // past the deadline and miss the wake signal, so the loop polls again instead.
    const ssize_t n = ::recv(fd_, buffer + count, length - count, MSG_DONTWAIT);
    if (n == 0) return ReadResult::Closed;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      SetError(errno);
      return ReadResult::Failed;
    }
    count += static_cast<size_t>(n);
  }
  return ReadResult::Complete;
}

bool TcpSocket::Write(const uint8_t* data, size_t length) {
  // Held until the last byte is sent, so that the messages of two threads do not mix when send
  // takes one in pieces.
  std::lock_guard guard(writeLock_);
  size_t done = 0;
  while (done < length) {
    if (!IsOpen()) {
      SetError(ENOTCONN);
      return false;
    }
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t n = ::send(fd_, data + done, length - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void TcpSocket::Close() {
  std::lock_guard guard(closeLock_);
  // The flag is set even when there is no descriptor yet, which is how a Connect in progress or a
  // later one learns of the close. A second call does nothing.
  if (closed_.exchange(true) || fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

namespace {
// One end of a connected descriptor, as getsockname or getpeername gives it.
bool EndOf(int fd, int (*query)(int, sockaddr*, socklen_t*), uint8_t address[4], uint16_t& port) {
  // Starts zeroed and is read only after the query succeeds, so on failure the caller's address
  // and port keep their values.
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd < 0 || query(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  std::memcpy(address, &sa.sin_addr, 4);
  port = ntohs(sa.sin_port);
  return true;
}
}  // namespace

bool TcpSocket::LocalAddress(uint8_t address[4], uint16_t& port) const {
  return EndOf(fd_, ::getsockname, address, port);
}

bool TcpSocket::RemoteAddress(uint8_t address[4], uint16_t& port) const {
  return EndOf(fd_, ::getpeername, address, port);
}

std::string TcpSocket::ErrorText() const {
  const int code = error_.load();
  if (code == 0) return "no error";
  char text[256];
  // The GNU strerror_r returns a pointer that need not be the buffer, so the returned pointer is
  // used and not text.
  return ::strerror_r(code, text, sizeof text);
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

bool TcpListener::Listen(const std::string& address, uint16_t port) {
  uint8_t local[4];
  if (fd_ >= 0 || !ParseIpv4(address, local)) return false;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0 || wake_ < 0) return false;
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = MakeAddress(local, port);
  socklen_t len = sizeof sa;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return false;
  // The port is read back from the socket, so that listening on port 0 yields the number the
  // system chose.
  port_ = ntohs(sa.sin_port);
  return true;
}

int TcpListener::Accept(int timeoutMs) {
  if (fd_ < 0 || closed_) return -1;
  // A time-out, a close and a failed wait all come back as -1, so the caller cannot tell them
  // apart by the result.
  if (WaitReadable(fd_, wake_, timeoutMs) != 1) return -1;
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // The caller owns the returned descriptor; handing it to a TcpSocket passes that duty on.
  return fd;
}

void TcpListener::Close() {
  // The order of the tests matters: before a descriptor exists the flag stays clear, so an early
  // Close does not prevent a later Listen, unlike with TcpSocket.
  if (fd_ < 0 || closed_.exchange(true)) return;
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

}  // namespace platform
