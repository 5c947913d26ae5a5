// TCP sockets over IPv4: a connection with block reads that may end on a time-out with part of the block, and a
// listener. Closing a connection from another thread wakes a read that is blocked in it; the descriptor itself
// is released only when the object goes, so that no other thread can ever read a reused descriptor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

// A dotted IPv4 address or a host name, resolved to the first IPv4 address (network byte order in the 4 bytes).
bool ResolveIpv4(const std::string& host, uint8_t address[4]);
bool ParseIpv4(const std::string& text, uint8_t address[4]);
std::string Ipv4Text(const uint8_t address[4]);

class TcpSocket {
 public:
  enum class ReadResult {
    Complete,  // the whole block arrived
    TimedOut,  // the time passed first; count tells how much of the block arrived
    Closed,    // the peer ended the connection, or Close was called
    Failed,    // a socket error
  };

  TcpSocket() = default;
  explicit TcpSocket(int connectedFd);  // takes ownership of a connected descriptor
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to host:port, from bindAddress when that is not empty (local port any).
  bool Connect(const std::string& host, uint16_t port, const std::string& bindAddress = {});
  bool IsOpen() const { return fd_ >= 0 && !closed_.load(); }

  // Reads up to length bytes within timeoutMs (0 polls once, negative waits without limit); count receives the
  // bytes read, also when the result is not Complete.
  ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& count);
  // Writes every byte, one writer at a time; false when not all were written.
  bool Write(const uint8_t* data, size_t length);
  // Ends the connection: both directions are shut and a blocked read returns Closed. Safe from any thread.
  void Close();

  bool LocalAddress(uint8_t address[4], uint16_t& port) const;
  bool RemoteAddress(uint8_t address[4], uint16_t& port) const;
  int ErrorCode() const { return error_.load(); }
  std::string ErrorText() const;

 private:
  bool OpenWake();
  void SetError(int code) { error_ = code; }

  int fd_ = -1;
  int wake_ = -1;  // an eventfd that Close signals, so that poll in Read returns
  std::atomic<bool> closed_{false};
  std::atomic<int> error_{0};
  std::mutex writeLock_;
  std::mutex closeLock_;  // a Close from another thread against a Connect that sets up the descriptor
};

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on address:port; port 0 takes a free port (see Port).
  bool Listen(const std::string& address, uint16_t port);
  uint16_t Port() const { return port_; }
  // Waits up to timeoutMs for a connection; the new connected descriptor, or -1 (time-out, Close, error).
  int Accept(int timeoutMs);
  // Wakes a blocked Accept; later ones fail.
  void Close();

 private:
  int fd_ = -1;
  int wake_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> closed_{false};
};

}  // namespace platform
