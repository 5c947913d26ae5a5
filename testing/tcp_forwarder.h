// A link between a client and a server on 127.0.0.1 that a test can cut: it listens on a port of its own (bound
// to port 0), and each connection it takes is forwarded, both ways and byte for byte, to a new connection to the
// server's port. Cut() ends every link at once at both ends, as a lost network link does; the client may then
// connect again and is forwarded again. Every wait is bounded.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"

namespace testing_support {

class TcpForwarder {
 public:
  explicit TcpForwarder(int serverPort);
  ~TcpForwarder();
  TcpForwarder(const TcpForwarder&) = delete;
  TcpForwarder& operator=(const TcpForwarder&) = delete;

  // 0 when no port could be had.
  int Port() const { return port_; }
  // Ends the links open now (client and server side); the number it ended, once they are closed.
  int Cut();
  // The links forwarded so far, and a bounded wait until there were count of them.
  int Links() const { return static_cast<int>(forwarded_.Value()); }
  bool WaitLinks(int count, int timeoutMs = 5000) const { return forwarded_.WaitAtLeast(count, timeoutMs); }

 private:
  struct Link {
    int client = -1, server = -1;
  };
  void Run();
  void Take();
  // Moves what one end has to the other; false when the link is over.
  static bool Pass(int from, int to);
  static void End(Link& link);

  const int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::vector<Link> links_;  // the thread's alone
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool cutAsked_ = false, stop_ = false;
  int cut_ = 0;
  Counter forwarded_;
  std::thread thread_;  // last: it runs on everything above
};

}  // namespace testing_support
