/*
 * Runs a TCP connection with one watcher thread per Open: the thread resolves, connects and polls,
 * and hands each outcome to Deliver, which queues it for the owner's thread. The handlers, Close
 * and the changes to the connected state happen there. The two threads meet only in Core: the
 * atomics stop and readArmed tell the watcher what to do, and a byte in the wake pipe makes it
 * look at them. The session number goes up at Open and at Close, so an event queued for an earlier
 * connection no longer matches and is dropped.
 */
#include "platform/net/client_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {

// Held by shared_ptr so that queued events can refer to it weakly and find out whether the socket
// still exists.
struct ClientSocket::Core {
  ClientSocket* owner = nullptr;
  uint64_t session = 0;  // owner thread only: events of an older session are dropped
  int fd = -1;
  int wake[2] = {-1, -1};
  // Plain, not atomic: it is read and written on the owner's thread only.
  bool connected = false;
  std::atomic<bool> stop{false};
  // The watcher clears it before posting a read event; the owner sets it again after the handler.
  std::atomic<bool> readArmed{true};
  std::thread watcher;

  // The pipe does not block. If it is full, the write fails harmlessly, as the bytes already there
  // wake the watcher.
  void Wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(wake[1], &byte, 1);
  }
};

namespace {

// Waits for the socket (when events is not 0) or the wake pipe; false when the socket is to stop.
bool WaitFor(int fd, short events, int wakeFd, const std::atomic<bool>& stop, short& revents) {
  revents = 0;
  if (stop) return false;
  // poll skips a negative descriptor, so with events 0 only the pipe can end the wait. Without
  // this, a hang-up, which poll reports unasked, would make the watcher spin while reading is
  // disarmed.
  pollfd fds[2] = {{events ? fd : -1, events, 0}, {wakeFd, POLLIN, 0}};
  if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
  if (fds[1].revents) {
    // Emptied completely, or the next poll would return at once; the non-blocking read ends the
    // loop when nothing is left.
    char drain[64];
    while (read(wakeFd, drain, sizeof drain) > 0) {
    }
  }
  if (stop) return false;
  revents = fds[0].revents;
  return true;
}

// Returns 0 or an errno value. getaddrinfo has its own error codes, so all but EAI_SYSTEM become
// EHOSTUNREACH, which keeps the code given to OnError a system error number.
int ResolveIPv4(const std::string& address, const std::string& host, in_addr& target) {
  if (!address.empty()) return inet_pton(AF_INET, address.c_str(), &target) == 1 ? 0 : EINVAL;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0 || !found) return result == EAI_SYSTEM ? errno : EHOSTUNREACH;
  target = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 0;
}

}  // namespace

ClientSocket::ClientSocket(Poster poster) : poster_(std::move(poster)), core_(std::make_shared<Core>()) {
  core_->owner = this;
}

ClientSocket::~ClientSocket() { Close(); }

bool ClientSocket::Active() const { return core_->fd >= 0; }
bool ClientSocket::Connected() const { return core_->fd >= 0 && core_->connected; }

// Called from the watcher and from Send. The checks run when the event's turn comes, not when it
// is queued: after Open (session 1) and Close (session 2), an event queued for session 1 is
// dropped even if a new Open has made it 3.
void ClientSocket::Deliver(uint64_t session, std::function<void(ClientSocket&)> event) {
  std::weak_ptr<Core> weak = core_;
  poster_([weak, session, event = std::move(event)] {
    auto core = weak.lock();
    if (!core || core->session != session || core->fd < 0) return;
    event(*core->owner);
  });
}

bool ClientSocket::Open() {
  if (Active() || !poster_) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (pipe2(core_->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    close(fd);
    return false;
  }
  Core& core = *core_;
  core.fd = fd;
  core.connected = false;
  core.stop = false;
  core.readArmed = true;
  uint64_t session = ++core.session;
  // Copies, so the owner may change the fields while the watcher is still connecting.
  std::string address = Address, host = Host;
  uint16_t port = static_cast<uint16_t>(Port);
  int wakeFd = core.wake[0];
  // The watcher only reads the socket's state and posts: everything else happens on the owner's thread.
  core.watcher = std::thread([this, &core, session, fd, wakeFd, address, host, port] {
    auto fail = [this, session](SocketErrorKind kind, int code) {
      Deliver(session, [kind, code](ClientSocket& socket) {
        socket.Close();
        int handed = code;
        if (socket.OnError) socket.OnError(kind, handed);
      });
    };
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (int error = ResolveIPv4(address, host, target.sin_addr); error != 0) {
      return fail(SocketErrorKind::Lookup, error);
    }
    if (core.stop) return;
    // On a non-blocking socket EINPROGRESS is the normal answer; the outcome is read from SO_ERROR
    // once the socket becomes writable.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS) {
      return fail(SocketErrorKind::Connect, errno);
    }
    short revents = 0;
    do {
      if (!WaitFor(fd, POLLOUT, wakeFd, core.stop, revents)) return;
    } while (revents == 0);
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return fail(SocketErrorKind::Connect, error);
    Deliver(session, [](ClientSocket& socket) {
      socket.core_->connected = true;
      if (socket.OnConnect) socket.OnConnect();
    });
    for (;;) {
      short wanted = core.readArmed ? POLLIN : 0;
      if (!WaitFor(fd, wanted, wakeFd, core.stop, revents)) return;
      if (!wanted || revents == 0) continue;
      char probe;
      ssize_t peeked = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (peeked > 0) {
        // Cleared before posting. The other way round, the handler could run first and re-arm, and
        // this line would then undo it and stop all further reads.
        core.readArmed = false;
        Deliver(session, [session](ClientSocket& socket) {
          if (socket.OnRead) socket.OnRead();
          // The handler may have closed or reopened the socket.
          if (socket.core_->session == session && socket.core_->fd >= 0) {
            // poll reports the socket again as long as bytes remain, so a handler that takes only
            // a part gets another event for the rest.
            socket.core_->readArmed = true;
            socket.core_->Wake();
          }
        });
      } else if (peeked == 0) {
        // The peek returns 0 only after all bytes sent before the close were taken, so the
        // disconnect follows the last read.
        Deliver(session, [](ClientSocket& socket) {
          socket.Close();
          if (socket.OnDisconnect) socket.OnDisconnect();
        });
        return;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // The connection ended with an error (a reset, a time-out): a disconnect that failed.
        return fail(SocketErrorKind::Disconnect, errno);
      }
    }
  });
  return true;
}

// Does nothing when already closed. The order matters: stop is set before the wake so that the
// woken watcher sees it, and the descriptors are closed only after the join, because the watcher
// still polls them. A host lookup is not interrupted by the pipe, so the join lasts until it
// returns.
void ClientSocket::Close() {
  Core& core = *core_;
  if (core.fd < 0) return;
  core.stop = true;
  core.Wake();
  if (core.watcher.joinable()) core.watcher.join();
  close(core.fd);
  close(core.wake[0]);
  close(core.wake[1]);
  core.fd = -1;
  core.wake[0] = core.wake[1] = -1;
  core.connected = false;
  ++core.session;
}

std::string ClientSocket::Receive(size_t max) {
  if (!Connected() || max == 0) return {};
  std::string bytes(max, '\0');
  ssize_t received = recv(core_->fd, bytes.data(), max, MSG_DONTWAIT);
  bytes.resize(received > 0 ? static_cast<size_t>(received) : 0);
  return bytes;
}

size_t ClientSocket::Send(std::string_view bytes) {
  if (!Connected() || bytes.empty()) return 0;
  // May take fewer bytes than given; the caller sends the rest. Without MSG_NOSIGNAL a closed
  // connection would raise SIGPIPE, which by default ends the process.
  ssize_t sent = send(core_->fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<size_t>(sent);
  // A full send buffer is no error: it gives 0 and no event.
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    int code = errno;
    Deliver(core_->session, [code](ClientSocket& socket) {
      int handed = code;
      if (socket.OnError) socket.OnError(SocketErrorKind::Send, handed);
    });
  }
  return 0;
}

int ClientSocket::LocalPort() const {
  if (!Connected()) return -1;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(core_->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
  return ntohs(local.sin_port);
}

}  // namespace platform
