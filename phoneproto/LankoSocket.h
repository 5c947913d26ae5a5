// The TCP connection to the call-control server: every message goes as one frame (32-bit length of the payload,
// a zero word, the payload), and received frames are assembled piece by piece within each read's time-out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "phoneproto/LankoMsg.h"
#include "platform/ptlib/tcpsocket.h"
#include "platform/ptlib/trace.h"

// One trace line of the library at the position of the statement.
#define LANKO_TRACE(level, text)                                                    \
  do {                                                                              \
    if (platform::trace::CanTrace(level)) platform::trace::Write(level, __FILE__, __LINE__, (text)); \
  } while (0)

class LankoSocket {
 public:
  static constexpr uint32_t kMaxBody = 10000;
  static constexpr uint32_t kNoMessage = 0x7000;  // put in front of a buffer that receives no message

  LankoSocket(uint16_t remotePort, std::string_view name);
  // A connection accepted or made elsewhere (descriptor owned from now on).
  LankoSocket(int connectedFd, std::string_view name);
  LankoSocket(const LankoSocket&) = delete;
  LankoSocket& operator=(const LankoSocket&) = delete;

  // Resolves host and connects to it at the port given at construction, from bindingAddress when not empty.
  bool Connect(const std::string& bindingAddress, const std::string& host);
  bool IsOpen() const { return tcp_.IsOpen(); }
  // Ends the connection; a read blocked in another thread returns with a failure.
  void Close() { tcp_.Close(); }
  std::string ErrorText() const { return tcp_.ErrorText(); }
  bool LocalAddress(uint8_t address[4], uint16_t& port) const { return tcp_.LocalAddress(address, port); }
  bool RemoteAddress(uint8_t address[4], uint16_t& port) const { return tcp_.RemoteAddress(address, port); }

  // 1 when the whole frame was written, 0 otherwise.
  int WriteMessage(const ILankoMsg& message, const char* sourceFile, int sourceLine);
  int WriteFrame(const uint8_t* payload, size_t size, const std::string& traceText, const char* sourceFile,
                 int sourceLine);
  // Waits at most timeoutMs for the rest of the current frame. length receives the payload length of a frame
  // completed and delivered by this call, else 0. False only for a read failure, a body above kMaxBody or a
  // buffer below 4 bytes.
  bool ReadMessage(uint8_t* buffer, int bufferSize, int& length, int timeoutMs, const char* sourceFile,
                   int sourceLine);

  void RecordOwnerThread();
  void SetNewServer(bool on) { m_newServer = on; }
  void SetClosing() { m_closing = true; }
  void SetKeepAliveOverdue(bool on) { m_keepAliveOverdue = on; }
  bool IsOwnerThread() const;
  std::string TracePrefix() const;
  bool TraceKeepAlive() const;

 private:
  bool ReadMore(int timeoutMs);
  bool BlockRead(uint8_t* into, uint32_t missing, int timeoutMs, uint32_t& counter);
  std::string Describe(const uint8_t* payload, uint32_t length, bool& drop) const;
  void ResetFrame() { m_headerCount = m_bodyCount = m_stallCount = 0; }
  uint32_t HeaderLength() const;

  platform::TcpSocket tcp_;
  uint16_t remotePort_ = 0;
  std::mutex m_readMutex;
  std::atomic<bool> m_newServer{false};
  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_keepAliveOverdue{false};
  uint8_t m_header[8] = {};
  uint32_t m_headerCount = 0;
  uint32_t m_bodyCount = 0;
  uint32_t m_stallCount = 0;
  uint8_t m_body[kMaxBody + 1] = {};
  std::string m_name;
  std::atomic<uint32_t> m_ownerThreadId{0};
};

// Writes a message from the calling statement.
#define LANKO_SEND(socket, message) ((socket).WriteMessage((message), __FILE__, __LINE__))
#define LANKO_READ(socket, buffer, size, length, timeoutMs) \
  ((socket).ReadMessage((buffer), (size), (length), (timeoutMs), __FILE__, __LINE__))
