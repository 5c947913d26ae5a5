// TCP connections and listeners. Close may be called from any thread: it wakes a read, write or accept that
// another thread is blocked in, which then fails. The descriptor itself is released with the object, so a
// blocked call never meets a reused descriptor.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TcpConnection {
 public:
  // Adopts a connected descriptor.
  explicit TcpConnection(int fd) : fd_(fd) {}
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Blocking connect to an IPv4 host ("localhost" and dotted addresses included); null when it fails.
  static std::unique_ptr<TcpConnection> Connect(const std::string& host, int port);

  static constexpr int kTimedOut = -1;
  // Bytes read (at least 1); 0 at end of stream, on error or after Close; kTimedOut when nothing came within
  // timeoutMs (a negative timeout waits without limit).
  int Read(void* buffer, int size, int timeoutMs = -1);
  // Bytes written (at least 1), or 0 on error, after Close, or when the socket took nothing within timeoutMs.
  int Write(const void* buffer, int size, int timeoutMs = -1);
  // Bytes the socket takes at once (at least 1), never waiting for room; 0 when it has none now, on error or
  // after Close.
  int WriteNow(const void* buffer, int size);
  // Writes everything unless the socket fails; true when all was written.
  bool WriteAll(const void* buffer, int size);
  void Close();
  bool IsOk() const { return !closed_; }
  // True once the connection is ending: closed here, or closed or reset by the far end (even with bytes of it
  // still unread). Never blocks.
  bool IsEnding() const;

  std::string LocalIp() const;
  std::string RemoteIp() const;
  int RemotePort() const;

 private:
  friend class ConnectionPoller;
  bool WaitReady(short events, int timeoutMs);
  int fd_;
  std::atomic<bool> closed_{false};
};

class TcpListener {
 public:
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on bindAddress (empty: every interface) and port (0: any free port); null when it cannot.
  static std::unique_ptr<TcpListener> Listen(int port, int backlog, const std::string& bindAddress);
  // The next connection, or null once the listener is closed or accepting fails.
  std::unique_ptr<TcpConnection> Accept();
  // A connection that is waiting to be accepted, or null at once when none is (or the listener is closed).
  // From the first call on, the listener never blocks: use it with ConnectionPoller, not with Accept.
  std::unique_ptr<TcpConnection> AcceptWaiting();
  void Close();
  bool IsOk() const { return !closed_; }
  int Port() const;

 private:
  friend class ConnectionPoller;
  explicit TcpListener(int fd) : fd_(fd) {}
  int fd_;
  std::atomic<bool> closed_{false};
  bool nonBlocking_ = false;
};

// One thread's wait on a listener and many connections at once, without a thread per connection.
class ConnectionPoller {
 public:
  enum class Readiness { kNone, kBytes, kEnded };
  ConnectionPoller();
  ~ConnectionPoller();
  ConnectionPoller(const ConnectionPoller&) = delete;
  ConnectionPoller& operator=(const ConnectionPoller&) = delete;

  // Ends the current or the next Wait early; any thread.
  void Wake();
  // Waits at most timeoutMs (negative: without limit) until the listener (when given) has a connection to
  // accept, a connection has bytes to read or has ended without any, or Wake is called. ready gets one entry
  // per connection (kNone for a null one); acceptable tells about the listener. False when the listener given
  // is closed or failed.
  bool Wait(TcpListener* listener, const std::vector<TcpConnection*>& connections, int timeoutMs,
            std::vector<Readiness>& ready, bool& acceptable);

 private:
  int wakeFd_;
};

}  // namespace platform
