#include "platform/portlib/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

bool Resolve(const std::string& host, int port, sockaddr_in& address) {
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (host.empty() || host == "localhost") {
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return true;
  }
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, int port) {
  sockaddr_in address;
  if (port <= 0 || port > 65535 || !Resolve(host, port, address)) return nullptr;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    ::close(fd);
    return nullptr;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_unique<TcpConnection>(fd);
}

bool TcpConnection::WaitReady(short events, int timeoutMs) {
  pollfd entry{fd_, events, 0};
  for (;;) {
    int rc = ::poll(&entry, 1, timeoutMs);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return true;  // the read or write itself reports the error
  }
}

int TcpConnection::Read(void* buffer, int size, int timeoutMs) {
  if (closed_ || size <= 0) return 0;
  if (timeoutMs >= 0 && !WaitReady(POLLIN, timeoutMs)) return closed_ ? 0 : kTimedOut;
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, static_cast<size_t>(size), 0);
    if (got >= 0) return closed_ ? 0 : static_cast<int>(got);
    if (errno != EINTR) return 0;
  }
}

int TcpConnection::Write(const void* buffer, int size, int timeoutMs) {
  if (closed_ || size <= 0) return 0;
  if (timeoutMs >= 0 && !WaitReady(POLLOUT, timeoutMs)) return 0;
  for (;;) {
    ssize_t put = ::send(fd_, buffer, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (put > 0) return static_cast<int>(put);
    if (put < 0 && errno == EINTR) continue;
    return 0;
  }
}

int TcpConnection::WriteNow(const void* buffer, int size) {
  if (closed_ || size <= 0) return 0;
  for (;;) {
    ssize_t put = ::send(fd_, buffer, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) return static_cast<int>(put);
    if (put < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool TcpConnection::WriteAll(const void* buffer, int size) {
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    int put = Write(bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= put;
  }
  return true;
}

void TcpConnection::Close() {
  if (closed_.exchange(true)) return;
  // shutdown wakes every call blocked on the descriptor; the descriptor stays ours until destruction.
  ::shutdown(fd_, SHUT_RDWR);
}

bool TcpConnection::IsEnding() const {
  if (closed_) return true;
  pollfd ready{fd_, POLLRDHUP, 0};
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::string TcpConnection::LocalIp() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return AddressText(address);
}

std::string TcpConnection::RemoteIp() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return AddressText(address);
}

int TcpConnection::RemotePort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TcpListener> TcpListener::Listen(int port, int backlog, const std::string& bindAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bindAddress.empty()) {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (!Resolve(bindAddress, port, address)) {
    return nullptr;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TcpListener>(new TcpListener(fd));
}

namespace {
// A connection just accepted, unless the listener was closed meanwhile (then it is closed at once).
std::unique_ptr<TcpConnection> Accepted(int fd, const std::atomic<bool>& closed) {
  if (closed) {
    ::close(fd);
    return nullptr;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_unique<TcpConnection>(fd);
}
}  // namespace

std::unique_ptr<TcpConnection> TcpListener::Accept() {
  while (!closed_) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Accepted(fd, closed_);
    if (errno != EINTR && errno != ECONNABORTED) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<TcpConnection> TcpListener::AcceptWaiting() {
  if (!nonBlocking_) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    nonBlocking_ = true;
  }
  for (;;) {
    if (closed_) return nullptr;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return nullptr;
    }
    return Accepted(fd, closed_);
  }
}

void TcpListener::Close() {
  if (closed_.exchange(true)) return;
  ::shutdown(fd_, SHUT_RDWR);  // wakes a blocked accept on Linux
}

int TcpListener::Port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

ConnectionPoller::ConnectionPoller() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConnectionPoller::~ConnectionPoller() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ConnectionPoller::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t put = ::write(wakeFd_, &one, sizeof one);
}

bool ConnectionPoller::Wait(TcpListener* listener, const std::vector<TcpConnection*>& connections, int timeoutMs,
                            std::vector<Readiness>& ready, bool& acceptable) {
  std::vector<pollfd> entries;
  entries.reserve(connections.size() + 2);
  entries.push_back({wakeFd_, POLLIN, 0});
  entries.push_back({listener && !listener->closed_ ? listener->fd_ : -1, POLLIN, 0});
  for (TcpConnection* connection : connections) {
    entries.push_back({connection && !connection->closed_ ? connection->fd_ : -1, POLLIN | POLLRDHUP, 0});
  }
  int rc = ::poll(entries.data(), entries.size(), timeoutMs);
  if (rc < 0 && errno != EINTR) rc = 0;
  if (entries[0].revents & POLLIN) {
    uint64_t count;
    [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
  }
  acceptable = rc > 0 && (entries[1].revents & POLLIN) != 0;
  ready.assign(connections.size(), Readiness::kNone);
  for (size_t i = 0; rc > 0 && i < connections.size(); ++i) {
    const short events = entries[i + 2].revents;
    if (events == 0 || entries[i + 2].fd < 0) continue;
    // An end that came after bytes is met by whoever reads those bytes.
    char byte;
    ssize_t peeked = ::recv(entries[i + 2].fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) ready[i] = Readiness::kBytes;
    else if (peeked == 0 || (errno != EAGAIN && errno != EINTR)) ready[i] = Readiness::kEnded;
  }
  if (!listener) return true;
  return !listener->closed_ && (rc <= 0 || (entries[1].revents & (POLLERR | POLLNVAL)) == 0);
}

}  // namespace platform
