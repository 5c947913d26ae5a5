// The far end of one TCP connection on 127.0.0.1, for tests of clients: it listens on a port of its own (bound
// to port 0, so tests in parallel never meet), accepts one connection and reads and writes raw bytes. Every
// wait is bounded.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

class TcpPeer {
 public:
  TcpPeer();  // listening
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  bool Accept(int timeoutMs = 5000);
  // Reads until done(what was read) holds; what was read in any case once timeoutMs passed or the stream ended.
  std::string ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs = 5000);
  bool Write(const std::string& bytes);
  // True when the client ended the connection (end of stream or reset) within the bound; data is skipped.
  bool SeesClose(int timeoutMs = 5000);
  void CloseConnection();
  // Ends the connection with a reset instead of an orderly close.
  void ResetConnection();

 private:
  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

// A loopback port of its own that takes connections (the kernel completes them) and never reads or answers
// them: a client's log-in there waits for its time-out.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
