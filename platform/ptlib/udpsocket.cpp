/*
 * Wraps a non-blocking IPv4 datagram socket and adds small system helpers: host and login names,
 * random numbers, a one-shot timer and clock readings. Bind must succeed before traffic can flow;
 * Select then tells which of two sockets to read, and ReceiveFrom fetches one datagram. A failing
 * socket call leaves its error number in error_, which ErrorText, PeerNotReady and WouldBlock
 * interpret. Success does not clear that number, so ask for it only right after a failure.
 * Addresses and ports are in host byte order outside and are swapped at the system calls.
 */
#include "platform/ptlib/udpsocket.h"

#include "platform/base/base.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace platform {

namespace {

sockaddr_in MakeAddress(Ipv4Address address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address.value);
  return sa;
}

// The atomic flag lets an ordinary send skip the mutex when no fault is set; the function itself
// is touched only under the lock.
struct SendFaultSlot {
  std::mutex lock;
  std::atomic<bool> set{false};
  SendFault fault;
};
SendFaultSlot& Fault() {
  static SendFaultSlot slot;
  return slot;
}

// The error number a set fault gives this send, 0 when it goes ahead.
int InjectedError(Ipv4Address address, uint16_t port) {
  auto& slot = Fault();
  if (!slot.set.load()) return 0;
  std::lock_guard guard(slot.lock);
  // Tested again under the lock, since the fault may have been removed after the flag was read.
  // The fault runs with the lock held, so it must not call SetSendFault.
  return slot.fault ? slot.fault(address, port) : 0;
}

}  // namespace

void SetSendFault(SendFault fault) {
  auto& slot = Fault();
  std::lock_guard guard(slot.lock);
  slot.fault = std::move(fault);
  slot.set = static_cast<bool>(slot.fault);
}

std::string Ipv4Address::AsString() const {
  in_addr a{};
  a.s_addr = htonl(value);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Accepts only the full dotted form that inet_pton knows; on failure out keeps its old value.
bool Ipv4Address::Parse(const std::string& text, Ipv4Address& out) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  out.value = ntohl(a.s_addr);
  return true;
}

UdpSocket::~UdpSocket() { Close(); }

// Any socket already held is closed first, so calling this again rebinds the object.
bool UdpSocket::Bind(Ipv4Address address, uint16_t port) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  const int off = 0;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
  const sockaddr_in sa = MakeAddress(address, port);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // Saved before Close, because closing the descriptor may change errno.
    error_ = errno;
    Close();
    return false;
  }
  return true;
}

// Setting the descriptor to -1 makes a second Close harmless, which the destructor relies on.
void UdpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UdpSocket::SetTypeOfService(uint8_t tos) {
  const int value = tos;
  if (::setsockopt(fd_, IPPROTO_IP, IP_TOS, &value, sizeof value) == 0) return true;
  error_ = errno;
  return false;
}

// Returns half the kernel's figure: a reported 131072 comes back as 65536. On failure the error
// number goes to the caller's variable.
static int GetIntOption(int fd, int name, int& error) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, name, &value, &length) != 0) {
    error = errno;
    return -1;
  }
  // The kernel reports twice what was asked for (its bookkeeping share); give back the usable size.
  return value / 2;
}

static bool SetIntOption(int fd, int name, int value, int& error) {
  if (::setsockopt(fd, SOL_SOCKET, name, &value, sizeof value) == 0) return true;
  error = errno;
  return false;
}

int UdpSocket::GetReceiveBufferSize() { return GetIntOption(fd_, SO_RCVBUF, error_); }
int UdpSocket::GetSendBufferSize() { return GetIntOption(fd_, SO_SNDBUF, error_); }
bool UdpSocket::SetReceiveBufferSize(int bytes) { return SetIntOption(fd_, SO_RCVBUF, bytes, error_); }
bool UdpSocket::SetSendBufferSize(int bytes) { return SetIntOption(fd_, SO_SNDBUF, bytes, error_); }

void UdpSocket::SetDefaultSendAddress(Ipv4Address address, uint16_t port) {
  // Our writes always name their destination; connecting would filter what we receive, so this is a no-op
  // beyond keeping the socket usable.
  (void)address;
  (void)port;
}

// Interrupted sends are repeated at once. With a full buffer each round waits up to 100 ms for
// room, and the send fails when that wait brings none. An injected fault is reported just like a
// system error, before the socket is touched.
bool UdpSocket::SendTo(const void* data, size_t length, Ipv4Address address, uint16_t port) {
  if (const int injected = InjectedError(address, port)) {
    error_ = injected;
    return false;
  }
  const sockaddr_in sa = MakeAddress(address, port);
  for (;;) {
    const ssize_t n = ::sendto(fd_, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A full send buffer: wait briefly for room rather than drop the packet.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 100) > 0) continue;
    }
    error_ = errno;
    return false;
  }
}

long UdpSocket::ReceiveFrom(void* buffer, size_t length, Ipv4Address& from, uint16_t& fromPort) {
  sockaddr_in sa{};
  socklen_t saLength = sizeof sa;
  for (;;) {
    // MSG_TRUNC makes the kernel return the datagram's real length even when it is larger than the
    // buffer. With a 100-byte buffer and a 150-byte datagram n is 150, which the check below turns
    // into an error.
    const ssize_t n = ::recvfrom(fd_, buffer, length, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &saLength);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return -1;
    }
    // The sender is filled in before the size check, so the caller knows it even for an oversized
    // datagram.
    from.value = ntohl(sa.sin_addr.s_addr);
    fromPort = ntohs(sa.sin_port);
    if (size_t(n) > length) {
      // Larger than the buffer: an error as on the original platform, not a silently cut datagram.
      error_ = EMSGSIZE;
      return -1;
    }
    return long(n);
  }
}

bool UdpSocket::LocalAddress(Ipv4Address& address, uint16_t& port) const {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return false;
  address.value = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
  return true;
}

std::string UdpSocket::ErrorText() const { return SystemErrorText(error_); }
bool UdpSocket::PeerNotReady() const { return error_ == ECONNREFUSED || error_ == ECONNRESET; }
bool UdpSocket::WouldBlock() const { return error_ == EAGAIN || error_ == EWOULDBLOCK; }

UdpSocket::Wait UdpSocket::Select(UdpSocket& first, UdpSocket& second, int timeoutMs, int& error) {
  pollfd fds[2] = {{first.fd_, POLLIN, 0}, {second.fd_, POLLIN, 0}};
  // A negative timeout is treated as 0 and only polls; it does not wait without end.
  const int n = ::poll(fds, 2, timeoutMs < 0 ? 0 : timeoutMs);
  if (n < 0) {
    error = errno;
    return errno == EINTR ? Wait::Interrupted : Wait::Failed;
  }
  if (n == 0) return Wait::TimedOut;
  // POLLNVAL means a descriptor that is not open. It is ruled out first, because the tests below
  // count any reported event as readable.
  const short bad = POLLNVAL;
  if ((fds[0].revents & bad) || (fds[1].revents & bad)) {
    error = EBADF;
    return Wait::Failed;
  }
  // An error condition (a refused port) is read as a datagram so the reader sees its error number.
  const bool a = fds[0].revents != 0;
  const bool b = fds[1].revents != 0;
  if (a && b) return Wait::BothReady;
  return a ? Wait::FirstReady : Wait::SecondReady;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// The account of the effective user id comes first, then the USER variable, then a fixed word, so
// the result does not depend on the environment when the account is known.
std::string LoginName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return "user";
}


uint32_t RandomNumber() {
  static std::mutex lock;
  static std::mt19937 engine{std::random_device{}()};
  // The engine changes its state with every number, so threads must take turns.
  std::lock_guard guard(lock);
  return uint32_t(engine());
}

void OneShotTimer::Start(int64_t milliseconds) {
  std::lock_guard guard(lock_);
  running_ = true;
  due_ = Clock::now() + std::chrono::milliseconds(milliseconds);
}

void OneShotTimer::Stop() {
  std::lock_guard guard(lock_);
  running_ = false;
}

// Goes by the time left, so an expired timer counts as not running although running_ stays true
// until Stop.
bool OneShotTimer::IsRunning() const { return Remaining() > 0; }

int64_t OneShotTimer::Remaining() const {
  std::lock_guard guard(lock_);
  if (!running_) return 0;
  // Rounded up, so a wait for the remaining time never ends before the timer has.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due_ - Clock::now()).count();
  // 1500 microseconds left give (1500 + 999) / 1000 = 2 milliseconds, where plain division would
  // give 1.
  return left > 0 ? (left + 999) / 1000 : 0;
}

int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NowSecondsMicros(int64_t& seconds, uint32_t& micros) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Both results come from one clock reading, so they belong together: 1234567 microseconds become
  // 1 second and 234567.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  seconds = us / 1000000;
  micros = uint32_t(us % 1000000);
}

}  // namespace platform
