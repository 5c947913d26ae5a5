// RTP over a pair of UDP sockets: data on an even local port, control on the odd port above it. One wait over
// both sockets reads them and doubles as the report timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "phoneproto/media/RtpSession.h"
#include "platform/ptlib/stun.h"
#include "platform/ptlib/udpsocket.h"

class RTP_UDP : public RTP_Session {
 public:
  using Address = platform::Ipv4Address;
  static constexpr uint8_t kTypeOfService = 0xB0;
  static constexpr int kMinimumBufferSize = 32768;
  // How often a write is tried while the far end's port is closed.
  static constexpr int kMaxWriteAttempts = 6;
  // Trace numbers of the two buffer options.
  static constexpr int kReceiveBufferOption = 4098;
  static constexpr int kSendBufferOption = 4097;

  RTP_UDP(unsigned sessionId, bool remoteIsNAT = false);
  ~RTP_UDP() override;
  const char* GetClass() const override { return "RTP_UDP"; }

  bool ModifyQOS(void* qos) override;
  bool ReadData(RTP_DataFrame& frame) override;
  bool WriteData(RTP_DataFrame& frame) override;
  bool WriteControl(RTP_ControlFrame& frame) override;
  void Close(bool reading) override;
  // Once the reads and writes that a Close was to end have ended: the session reads and writes again (a side
  // that was closed while nothing used it stays closed until then).
  void Resume() {
    shutdownRead_ = false;
    shutdownWrite_ = false;
  }
  std::string GetLocalHostName() override;
  // With a STUN client the pair comes from it and the local address and ports are those its server saw;
  // without one, or when it fails, the first free even and odd pair from portBase up to portMax is bound.
  virtual bool Open(Address localAddress, uint16_t portBase, uint16_t portMax, uint8_t typeOfService,
                    platform::PSTUNClient* stun = nullptr, void* qos = nullptr);

  bool SetRemoteSocketInfo(Address address, uint16_t port, bool isDataPort);
  // As ReadData, but never waits: true with gotFrame false when nothing is waiting.
  bool ReadDataNoWait(RTP_DataFrame& frame, bool& gotFrame);
  // Checks a datagram of length bytes that was read into the frame and hands it to the session.
  SendReceiveStatus OnReceiveDataPDU(RTP_DataFrame& frame, long length);

  Address GetLocalAddress() const { return localAddress_; }
  uint16_t GetLocalDataPort() const { return localDataPort_; }
  uint16_t GetLocalControlPort() const { return localControlPort_; }
  Address GetRemoteAddress() const { return remoteAddress_; }
  uint16_t GetRemoteDataPort() const { return remoteDataPort_; }
  uint16_t GetRemoteControlPort() const { return remoteControlPort_; }

 private:
  enum class ReadOutcome { Frame, Again, Fail };

  SendReceiveStatus ReadDataPDU(RTP_DataFrame& frame);
  SendReceiveStatus ReadControlPDU();
  SendReceiveStatus ReadDataOrControlPDU(platform::UdpSocket& socket, uint8_t* buffer, size_t size, bool isData,
                                         long& length);
  // One wait over both sockets and what it led to.
  ReadOutcome ReadOnce(RTP_DataFrame& frame, int timeoutMs, bool noWait, bool& result);
  bool Send(platform::UdpSocket& socket, const uint8_t* data, size_t length, uint16_t port, const char* channel);
  void ApplyQOS(Address address);
  void SetBufferSize(platform::UdpSocket& socket, bool receive);
  std::string Id() const;

  Address localAddress_;
  uint16_t localDataPort_ = 0, localControlPort_ = 0;
  Address remoteAddress_;
  uint16_t remoteDataPort_ = 0, remoteControlPort_ = 0;
  Address remoteTransmitAddress_;
  std::atomic<bool> shutdownRead_{false}, shutdownWrite_{false};
  std::unique_ptr<platform::UdpSocket> dataSocket_, controlSocket_;
  bool appliedQOS_ = false;
  bool remoteIsNAT_;
};

// The soft phone client's session; it differs only in its class name.
class MY_RTP_UDP : public RTP_UDP {
 public:
  using RTP_UDP::RTP_UDP;
  const char* GetClass() const override { return "MY_RTP_UDP"; }
};
