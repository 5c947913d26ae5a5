// TCP connections and listeners. Close may be called from any thread: it wakes a read, write or accept that
// another thread is blocked in, which then fails. The descriptor itself is released with the object, so a
// blocked call never meets a reused descriptor.
#pragma once

#include <atomic>
#include <memory>
#include <string>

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
  void Close();
  bool IsOk() const { return !closed_; }
  int Port() const;

 private:
  explicit TcpListener(int fd) : fd_(fd) {}
  int fd_;
  std::atomic<bool> closed_{false};
};

}  // namespace platform
