/*
 * Plays the remote end of a TCP connection for tests, on loopback and in the caller's own thread.
 * Accept has to succeed before reading or writing, and one connection is held at a time. Reads
 * poll against a fixed end time, so a silent client ends in a time-out instead of a hang.
 */
#include "testing/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "testing/fixtures.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as waiting without limit.
int LeftMs(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// What the peer could read before the end: empty at the end of the stream, on reset or on time-out.
bool ReadSome(int fd, Clock::time_point end, std::string& into) {
  pollfd ready{fd, POLLIN, 0};
  int left = LeftMs(end);
  if (left <= 0 || poll(&ready, 1, left) != 1) return false;
  char buffer[4096];
  ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  into.append(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace

TcpPeer::TcpPeer() { listener_ = ListenOnLoopback(1, port_); }

TcpPeer::~TcpPeer() {
  CloseConnection();
  if (listener_ >= 0) close(listener_);
}

bool TcpPeer::Accept(int timeoutMs) {
  pollfd ready{listener_, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) != 1) return false;
  // The old connection is dropped once a new one is waiting; after a time-out it stays open.
  CloseConnection();
  peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return peer_ >= 0;
}

// The time limit covers all reads together. done is asked first with an empty string, and the text
// may run past what it looked for or stop short of it, so the caller must check the result.
std::string TcpPeer::ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string read;
  while (!done(read) && ReadSome(peer_, end, read)) {
  }
  return read;
}

// True means the system took all the bytes, not that the client has read them.
bool TcpPeer::Write(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t taken = send(peer_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (taken <= 0) return false;
    sent += static_cast<size_t>(taken);
  }
  return true;
}

// Discards data that arrives before the close; a reset counts as a close too.
bool TcpPeer::SeesClose(int timeoutMs) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd ready{peer_, POLLIN, 0};
    int left = LeftMs(end);
    if (left <= 0 || poll(&ready, 1, left) != 1) return false;
    char buffer[4096];
    if (recv(peer_, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

void TcpPeer::ResetConnection() {
  if (peer_ < 0) return;
  // Lingering for zero seconds makes close send a reset instead of an orderly end.
  linger abort{1, 0};
  setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  CloseConnection();
}

void TcpPeer::CloseConnection() {
  if (peer_ >= 0) close(peer_);
  // Lets the destructor or a second call run without closing the descriptor twice.
  peer_ = -1;
}

// Nothing here accepts: the system completes the handshake for clients in the backlog, so they
// connect but get no answer.
SilentListener::SilentListener() { fd_ = ListenOnLoopback(8, port_); }

SilentListener::~SilentListener() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace testing_support
