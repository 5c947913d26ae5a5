/*
 * Forwards TCP connections on loopback through one background thread that polls a wake pipe, the
 * listener and both ends of each link. The thread alone touches the links, so Cut and the
 * destructor do not close them: they set a flag under lock_, write a byte to the pipe and let the
 * thread do it. Cut then waits on changed_ for the thread's count, while the destructor joins the
 * thread.
 */
#include "testing/tcp_forwarder.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "testing/fixtures.h"

namespace testing_support {

TcpForwarder::TcpForwarder(int serverPort) : serverPort_(serverPort) {
  listener_ = ListenOnLoopback(8, port_);
  // Port 0 is the sign of failure that Port() passes on, so it is also set when just the pipe
  // failed.
  if (port_ == 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

TcpForwarder::~TcpForwarder() {
  {
    std::lock_guard guard(lock_);
    // Set before the byte is written, so the thread finds the flag when it wakes.
    stop_ = true;
  }
  if (thread_.joinable()) {
    const char byte = 1;
    const ssize_t written = write(wake_[1], &byte, 1);
    (void)written;  // one byte always fits: the thread drains the pipe
    thread_.join();
  }
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

// Ends links the thread has already taken; a connection still waiting in the listener is not
// counted, so wait with WaitLinks first. Returns 0 when there were no links or the thread did not
// answer within five seconds.
int TcpForwarder::Cut() {
  std::unique_lock guard(lock_);
  cutAsked_ = true;
  const char byte = 1;
  if (write(wake_[1], &byte, 1) != 1) return 0;
  changed_.wait_for(guard, std::chrono::seconds(5), [&] { return !cutAsked_; });
  return cutAsked_ ? 0 : cut_;
}

void TcpForwarder::Run() {
  for (;;) {
    // Rebuilt each round: link i has its client at 2 + 2i and its server at 3 + 2i, so link 1 uses
    // entries 4 and 5. links_ must keep its order until those results are used, which is why new
    // connections are taken last.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Link& link : links_) {
      fds.push_back({link.client, POLLIN, 0});
      fds.push_back({link.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      char drained[16];
      // Several wake bytes may be drained at once; the flags, not the bytes, say what to do.
      if (read(wake_[0], drained, sizeof drained) <= 0) return;
      std::lock_guard guard(lock_);
      if (stop_) break;
      if (cutAsked_) {
        for (Link& link : links_) End(link);
        cut_ = static_cast<int>(links_.size());
        links_.clear();
        cutAsked_ = false;
        changed_.notify_all();
        continue;  // what else was ready belonged to the links just ended
      }
    }
    std::vector<Link> open;
    for (size_t i = 0; i < links_.size(); ++i) {
      Link& link = links_[i];
      const short fromClient = fds[2 + 2 * i].revents, fromServer = fds[3 + 2 * i].revents;
      // A hang-up also goes through Pass, so bytes still unread are forwarded before the end is
      // seen.
      const bool over = ((fromClient & (POLLIN | POLLHUP | POLLERR)) && !Pass(link.client, link.server)) ||
                        ((fromServer & (POLLIN | POLLHUP | POLLERR)) && !Pass(link.server, link.client));
      // One end went: the other goes too, as the far end of a real connection sees it end.
      if (over) {
        End(link);
      } else {
        open.push_back(link);
      }
    }
    links_ = std::move(open);
    if (fds[1].revents & POLLIN) Take();
  }
  for (Link& link : links_) End(link);
  links_.clear();
}

void TcpForwarder::Take() {
  Link link;
  link.client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (link.client < 0) return;
  link.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in server = LoopbackAddress(serverPort_);
  if (link.server < 0 || connect(link.server, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    // Closes the client alone if no server socket was made, since End skips descriptors below 0.
    End(link);  // no server: the client's connection ends as a refused one would
    return;
  }
  links_.push_back(link);
  // Counted once the server side is connected, so a test that WaitLinks lets go on has a complete
  // link.
  forwarded_.Add();
}

// Moves at most 16384 bytes a call; poll reports the rest again, so 40000 bytes need at least
// three rounds. Having nothing to read is not an end.
bool TcpForwarder::Pass(int from, int to) {
  char buffer[16384];
  const ssize_t got = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  if (got == 0) return false;
  for (ssize_t sent = 0; sent < got;) {
    // send may take a part, hence the loop, and MSG_NOSIGNAL turns a closed receiver into an error
    // instead of SIGPIPE.
    const ssize_t put = send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += put;
  }
  return true;
}

void TcpForwarder::End(Link& link) {
  for (int* fd : {&link.client, &link.server}) {
    if (*fd < 0) continue;
    shutdown(*fd, SHUT_RDWR);
    close(*fd);
    *fd = -1;
  }
}

}  // namespace testing_support
