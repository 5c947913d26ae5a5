// IPv4 UDP sockets for the media engine, the wait over two of them, random numbers, a one-shot timer that
// tells its remaining time, and wall-clock time in NTP form.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

// An IPv4 address in host byte order; 0 is "any" (0.0.0.0).
struct Ipv4Address {
  uint32_t value = 0;
  bool IsValid() const { return value != 0; }
  bool operator==(const Ipv4Address&) const = default;
  std::string AsString() const;
  static bool Parse(const std::string& text, Ipv4Address& out);
};

class UdpSocket {
 public:
  enum class Wait {
    TimedOut,
    FirstReady,
    SecondReady,
    BothReady,
    Interrupted,
    Failed,
  };

  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds to (address, port) without address reuse; port 0 takes a free one. false keeps the error number.
  bool Bind(Ipv4Address address, uint16_t port);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  bool SetTypeOfService(uint8_t tos);
  // Socket-level buffer sizes in bytes; the getters return -1 when the option cannot be read.
  int GetReceiveBufferSize();
  int GetSendBufferSize();
  bool SetReceiveBufferSize(int bytes);
  bool SetSendBufferSize(int bytes);
  void SetDefaultSendAddress(Ipv4Address address, uint16_t port);

  bool SendTo(const void* data, size_t length, Ipv4Address address, uint16_t port);
  // Reads one datagram without waiting; returns its length (the datagram may be cut at length) or -1.
  long ReceiveFrom(void* buffer, size_t length, Ipv4Address& from, uint16_t& fromPort);

  bool LocalAddress(Ipv4Address& address, uint16_t& port) const;
  int ErrorNumber() const { return error_; }
  std::string ErrorText() const;
  // The error number of a refused or reset peer port (an earlier datagram of ours hit a closed port).
  bool PeerNotReady() const;
  // Nothing is waiting on a non-blocking read.
  bool WouldBlock() const;

  // Waits until one of the two sockets can be read, for at most timeoutMs (0 polls).
  static Wait Select(UdpSocket& first, UdpSocket& second, int timeoutMs, int& error);

 private:
  int fd_ = -1;
  int error_ = 0;
};

// A seam for tests: sees every datagram about to be sent and may fail it as the system would. It returns 0 to
// send, or the error number the send then fails with. An empty function removes it.
using SendFault = std::function<int(Ipv4Address to, uint16_t toPort)>;
void SetSendFault(SendFault fault);

std::string HostName();
std::string LoginName();

// A process-wide random number source, seeded from the system's entropy.
uint32_t RandomNumber();

// A one-shot timer that tells how long it has to run; safe to use from several threads.
class OneShotTimer {
 public:
  void Start(int64_t milliseconds);
  void Stop();
  bool IsRunning() const;
  // Milliseconds left (0 when stopped or expired).
  int64_t Remaining() const;

 private:
  using Clock = std::chrono::steady_clock;
  mutable std::mutex lock_;
  bool running_ = false;
  Clock::time_point due_{};
};

// Milliseconds of a monotonic tick.
int64_t TickMs();

// The current wall-clock time as seconds since 1970 and the microseconds within the second.
void NowSecondsMicros(int64_t& seconds, uint32_t& micros);

}  // namespace platform
