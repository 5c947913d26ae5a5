/*
 * Runs an RTP session over a pair of UDP sockets, one for data and one for control. Open binds the
 * pair and must succeed before ReadData can return a frame. Each read goes through ReadOnce, which
 * waits on both sockets, hands what arrives to the base session's OnReceiveControl or
 * OnReceiveData, and sends a report when the wait runs out. Writes pass OnSendData before going to
 * the remote address, which SetRemoteSocketInfo supplies or an arriving packet may fill in. Close
 * only raises flags that the next read or write consumes.
 */
#include "phoneproto/media/RtpUdp.h"

#include <cstring>
#include <sstream>

#include "platform/base/base.h"
#include "platform/ptlib/ptrace.h"

namespace {
// Caps the port search in Open, so that the control port, one higher, still fits in 16 bits.
constexpr uint16_t kHighestDataPort = 0xFFFD;
constexpr uint32_t kLoopback = 0x7F000001;
}  // namespace

RTP_UDP::RTP_UDP(unsigned sessionId, bool remoteIsNAT) : RTP_Session(sessionId, nullptr), remoteIsNAT_(remoteIsNAT) {}

// A virtual call in a destructor resolves to this class, so both calls run the Close below while
// the sockets still exist.
RTP_UDP::~RTP_UDP() {
  Close(true);
  Close(false);
}

std::string RTP_UDP::Id() const { return "RTP_UDP\tSession " + std::to_string(GetSessionID()); }

// The contents of qos are not read. A non-null pointer clears the flag, so the next
// SetRemoteSocketInfo or accepted packet runs ApplyQOS again.
bool RTP_UDP::ModifyQOS(void* qos) {
  if (qos) appliedQOS_ = false;
  return false;
}

std::string RTP_UDP::GetLocalHostName() { return platform::HostName(); }

bool RTP_UDP::Open(Address localAddress, uint16_t portBase, uint16_t portMax, uint8_t typeOfService,
                   platform::PSTUNClient* stun, void*) {
  localAddress_ = localAddress;
  // Clearing the low bit makes the data port even: a portBase of 5005 gives data on 5004 and
  // control on 5005.
  localDataPort_ = uint16_t(portBase & 0xFFFE);
  localControlPort_ = uint16_t(localDataPort_ + 1);
  dataSocket_.reset();
  controlSocket_.reset();
  if (stun) {
    platform::StunSocketPair pair;
    if (stun->CreateSocketPair(localAddress, pair) && pair.data && pair.control) {
      dataSocket_ = std::move(pair.data);
      controlSocket_ = std::move(pair.control);
      // From here on the local address and ports are the mapped ones, so the log and the
      // own-address test in SetRemoteSocketInfo use the public side of the pair.
      localAddress_ = pair.dataMapped.address;
      localDataPort_ = pair.dataMapped.port;
      localControlPort_ = pair.controlMapped.port;
    } else {
      PTRACE(1, "RTP\tSTUN could not create socket pair!");
    }
  }
  // Reached without STUN or after it failed; fresh sockets are not open yet, so the loop below
  // binds them.
  if (!dataSocket_ || !controlSocket_) {
    dataSocket_ = std::make_unique<platform::UdpSocket>();
    controlSocket_ = std::make_unique<platform::UdpSocket>();
  }
  // Both ports bind or neither is kept: if the second fails, the first is closed too and the
  // search moves up by two. From 5004 with a portMax of 5007 it tries 5004 and 5006, then returns
  // false at 5008. Sockets that are already open skip the loop.
  while (!dataSocket_->IsOpen() || !controlSocket_->IsOpen()) {
    if (dataSocket_->Bind(localAddress_, localDataPort_) && controlSocket_->Bind(localAddress_, localControlPort_))
      break;
    dataSocket_->Close();
    controlSocket_->Close();
    // Computed as unsigned so that a step past 65535 is seen as too large instead of wrapping to a
    // low port.
    const unsigned next = unsigned(localDataPort_) + 2;
    if (next > portMax || next > kHighestDataPort) return false;
    localDataPort_ = uint16_t(next);
    localControlPort_ = uint16_t(next + 1);
  }
  // Reports travel with the same priority as the audio.
  for (auto* socket : {dataSocket_.get(), controlSocket_.get()})
    if (!socket->SetTypeOfService(typeOfService))
      PTRACE(1, "RTP_UDP\tCould not set TOS field in IP header: " << socket->ErrorText());
  SetBufferSize(*dataSocket_, true);
  SetBufferSize(*dataSocket_, false);
  SetBufferSize(*controlSocket_, true);
  SetBufferSize(*controlSocket_, false);
  // Clears requests left by an earlier Close, which would otherwise make the first read or write
  // after reopening fail.
  shutdownRead_ = false;
  shutdownWrite_ = false;
  // The test for '@' keeps a second Open from appending the host name again.
  if (GetCanonicalName().find('@') == std::string::npos)
    SetCanonicalName(GetCanonicalName() + "@" + GetLocalHostName());
  PTRACE(2, Id() << " created: " << localAddress_.AsString() << ":" << localDataPort_ << "-" << localControlPort_
                 << " ssrc=" << GetSyncSourceOut());
  return true;
}

// Only ever raises a buffer. A refusal is logged and Open carries on with the size the system
// gave.
void RTP_UDP::SetBufferSize(platform::UdpSocket& socket, bool receive) {
  const int size = receive ? socket.GetReceiveBufferSize() : socket.GetSendBufferSize();
  if (size >= kMinimumBufferSize) return;
  const bool set = receive ? socket.SetReceiveBufferSize(kMinimumBufferSize)
                           : socket.SetSendBufferSize(kMinimumBufferSize);
  if (!set)
    PTRACE(1, "RTP_UDP\tSetOption(" << (receive ? kReceiveBufferOption : kSendBufferOption)
                                    << ") failed: " << socket.ErrorText());
}

// Returns true when the information is deliberately ignored, so callers do not take that for a
// failure. When false is returned, the address and port have already been stored.
bool RTP_UDP::SetRemoteSocketInfo(Address address, uint16_t port, bool isDataPort) {
  if (remoteIsNAT_) {
    PTRACE(3, "RTP_UDP\tIgnoring remote socket info as remote is behind NAT");
    return true;
  }
  PTRACE(3, "RTP_UDP\tSetRemoteSocketInfo: session=" << GetSessionID() << " " << (isDataPort ? "data" : "control")
                                                     << " channel, new=" << address.AsString() << ":" << port
                                                     << ", local=" << localAddress_.AsString() << ":"
                                                     << localDataPort_ << "-" << localControlPort_
                                                     << ", remote=" << remoteAddress_.AsString() << ":"
                                                     << remoteDataPort_ << "-" << remoteControlPort_);
  // Our own address and port are not taken as the remote end, which would make the session send to
  // itself.
  if (address == localAddress_ && port == (isDataPort ? localDataPort_ : localControlPort_)) return true;
  remoteAddress_ = address;
  if (isDataPort) {
    remoteDataPort_ = port;
    // Fills in the partner port by the RTP pairing, data 5004 implying control 5005, but never
    // replaces one already known.
    if (remoteControlPort_ == 0) remoteControlPort_ = uint16_t(port + 1);
  } else {
    remoteControlPort_ = port;
    if (remoteDataPort_ == 0) remoteDataPort_ = uint16_t(port - 1);
  }
  // Must follow the port updates, because ApplyQOS reads both remote ports.
  if (!appliedQOS_) ApplyQOS(remoteAddress_);
  return remoteAddress_.IsValid() && port != 0;
}

void RTP_UDP::ApplyQOS(Address address) {
  if (controlSocket_) controlSocket_->SetDefaultSendAddress(address, remoteControlPort_);
  if (dataSocket_) dataSocket_->SetDefaultSendAddress(address, remoteDataPort_);
  appliedQOS_ = true;
}

// Receives one datagram and decides whether its sender may feed the session. Ignore means wait for
// another packet; abort ends the read with failure. The length is meaningful only with
// e_ProcessPacket.
RTP_Session::SendReceiveStatus RTP_UDP::ReadDataOrControlPDU(platform::UdpSocket& socket, uint8_t* buffer,
                                                              size_t size, bool isData, long& length) {
  const char* channel = isData ? "Data" : "Control";
  Address sender;
  uint16_t senderPort = 0;
  length = socket.ReceiveFrom(buffer, size, sender, senderPort);
  if (length < 0) {
    if (socket.WouldBlock()) return e_IgnorePacket;
    if (socket.PeerNotReady()) {
      PTRACE(2, Id() << ", " << channel << " port on remote not ready.");
      return e_IgnorePacket;
    }
    PTRACE(1, "RTP_UDP\t" << channel << " read error (" << socket.ErrorNumber() << "): " << socket.ErrorText());
    return e_AbortTransport;
  }
  if (GetIgnoreOtherSources()) {
    if (!remoteAddress_.IsValid()) {
      remoteAddress_ = sender;
      PTRACE(4, "RTP\tSet remote address from first " << channel << " PDU from " << sender.AsString() << ":"
                                                      << senderPort);
    }
    // A port that is already set stays, even if packets arrive from another one.
    uint16_t& port = isData ? remoteDataPort_ : remoteControlPort_;
    if (port == 0) port = senderPort;
    // The first sender on either channel is locked in here, separately from remoteAddress_. Media
    // may therefore come from a host other than the one we send to, but not from two hosts in
    // turn.
    if (!remoteTransmitAddress_.IsValid()) {
      remoteTransmitAddress_ = sender;
    } else if (!(remoteTransmitAddress_ == sender)) {
      PTRACE(1, Id() << ", " << channel << " PDU from incorrect host,  is " << sender.AsString() << " should be "
                     << remoteTransmitAddress_.AsString());
      return e_IgnorePacket;
    }
  } else if (remoteAddress_.IsValid() && !(sender == remoteAddress_)) {
    // Once the far end is known only its host may feed the session; its port may differ (symmetric RTP).
    PTRACE(2, Id() << ", " << channel << " PDU from unexpected host " << sender.AsString() << ":" << senderPort
                   << ", expecting " << remoteAddress_.AsString());
    return e_IgnorePacket;
  }
  // The address may have just been learned above, or ModifyQOS may have cleared the flag, so this
  // is done per accepted packet.
  if (remoteAddress_.IsValid() && !appliedQOS_) ApplyQOS(remoteAddress_);
  return e_ProcessPacket;
}

RTP_Session::SendReceiveStatus RTP_UDP::ReadDataPDU(RTP_DataFrame& frame) {
  long length = 0;
  const SendReceiveStatus status =
      ReadDataOrControlPDU(*dataSocket_, frame.GetPointer(), frame.GetSize(), true, length);
  if (status != e_ProcessPacket) return status;
  return OnReceiveDataPDU(frame, length);
}

RTP_Session::SendReceiveStatus RTP_UDP::OnReceiveDataPDU(RTP_DataFrame& frame, long length) {
  // The fixed header is checked first, since the full header size means little until those bytes
  // have arrived.
  if (length < RTP_DataFrame::kMinHeaderSize || length < frame.GetHeaderSize()) {
    PTRACE(2, Id() << ", Received data packet too small: " << length << " bytes");
    return e_IgnorePacket;
  }
  int payload = int(length) - frame.GetHeaderSize();
  if (frame.GetPadding()) {
    // The last octet counts the padding, itself included; a count the payload cannot hold makes the packet void.
    const int padding = frame[size_t(length) - 1];
    if (padding == 0 || padding > payload) {
      PTRACE(2, Id() << ", Received data packet with invalid padding: " << padding << " of " << payload << " bytes");
      return e_IgnorePacket;
    }
    // With 172 bytes received, a 12-byte header and a last octet of 4, the payload shrinks from
    // 160 to 156. Padding that fills the whole payload leaves an empty frame, which is still
    // passed on.
    payload -= padding;
  }
  frame.SetPayloadSize(payload);
  return OnReceiveData(frame);
}

RTP_Session::SendReceiveStatus RTP_UDP::ReadControlPDU() {
  uint8_t buffer[RTP_ControlFrame::kSessionSize];
  long length = 0;
  const SendReceiveStatus status = ReadDataOrControlPDU(*controlSocket_, buffer, sizeof buffer, false, length);
  if (status != e_ProcessPacket) return status;
  // Bytes 2 and 3 hold the RTCP length in 32-bit words, not counting the first word. A value of 6
  // thus needs 4 + 24 = 28 bytes. Only the first packet of a compound is measured here.
  if (length < 4 || length < 4 + 4 * ((long(buffer[2]) << 8) | buffer[3])) {
    PTRACE(2, Id() << ", Received control packet too small: " << length << " bytes");
    return e_IgnorePacket;
  }
  RTP_ControlFrame frame{int(length)};
  std::memcpy(frame.GetPointer(), buffer, size_t(length));
  return OnReceiveControl(frame);
}

// Performs one wait and handles what it brings. Again tells the caller to loop and disregard
// result; with Frame or Fail, result is what the read returns. Fail with a true result occurs when
// a poll found nothing but its SendReport succeeded.
RTP_UDP::ReadOutcome RTP_UDP::ReadOnce(RTP_DataFrame& frame, int timeoutMs, bool noWait, bool& result) {
  int error = 0;
  const auto wait = platform::UdpSocket::Select(*dataSocket_, *controlSocket_, timeoutMs, error);
  // Tested before the sockets, because the datagram Close sends makes the control socket look
  // ready. Resetting the flag lets one Close end exactly one read.
  if (shutdownRead_) {
    PTRACE(3, Id() << ", Read shutdown.");
    shutdownRead_ = false;
    result = false;
    return ReadOutcome::Fail;
  }
  using Wait = platform::UdpSocket::Wait;
  switch (wait) {
    case Wait::TimedOut:
      if (noWait)
        PTRACE(6, Id() << ", check for sending report.");
      else
        PTRACE(5, Id() << ", check for sending report.");
      // ReadData waits for the time left on the report timer, so running out of time there means a
      // report is due.
      result = SendReport();
      if (!result || noWait) return ReadOutcome::Fail;
      return ReadOutcome::Again;
    case Wait::SecondReady:
    case Wait::BothReady:
      // Control goes first; an ignored control packet does not keep waiting data from being read.
      if (ReadControlPDU() == e_AbortTransport) {
        result = false;
        return ReadOutcome::Fail;
      }
      if (wait == Wait::SecondReady) return ReadOutcome::Again;
      [[fallthrough]];
    case Wait::FirstReady:
      switch (ReadDataPDU(frame)) {
        case e_ProcessPacket:
          // Close may have been called while the frame was processed. The frame is given up and
          // the next pass reports the shutdown.
          if (shutdownRead_) return ReadOutcome::Again;
          result = true;
          return ReadOutcome::Frame;
        case e_IgnorePacket:
          return ReadOutcome::Again;
        case e_AbortTransport:
          result = false;
          return ReadOutcome::Fail;
      }
      return ReadOutcome::Again;
    case Wait::Interrupted:
      PTRACE(3, Id() << ", Interrupted.");
      break;
    case Wait::Failed:
      PTRACE(1, Id() << ", Select error: " << platform::SystemErrorText(error));
      break;
  }
  result = false;
  return ReadOutcome::Fail;
}

bool RTP_UDP::ReadData(RTP_DataFrame& frame) {
  if (!dataSocket_ || !controlSocket_ || !dataSocket_->IsOpen() || !controlSocket_->IsOpen()) return false;
  for (;;) {
    bool result = false;
    // The remaining time is fetched on every pass, so after a handled packet the wait covers only
    // what is left of the interval.
    if (ReadOnce(frame, int(ReportTimeRemaining()), false, result) != ReadOutcome::Again) return result;
  }
}

// Polls with a zero timeout, passing over ignored packets until a frame, an empty poll or a
// failure. True with gotFrame false means nothing was waiting.
bool RTP_UDP::ReadDataNoWait(RTP_DataFrame& frame, bool& gotFrame) {
  gotFrame = false;
  if (!dataSocket_ || !controlSocket_ || !dataSocket_->IsOpen() || !controlSocket_->IsOpen()) return false;
  for (;;) {
    bool result = false;
    const ReadOutcome outcome = ReadOnce(frame, 0, true, result);
    if (outcome == ReadOutcome::Again) continue;
    gotFrame = outcome == ReadOutcome::Frame;
    return result;
  }
}

// Retries only while the remote port is reported as not ready, up to kMaxWriteAttempts sends in
// total; other errors fail at once.
bool RTP_UDP::Send(platform::UdpSocket& socket, const uint8_t* data, size_t length, uint16_t port,
                   const char* channel) {
  for (int attempt = 1;; ++attempt) {
    if (socket.SendTo(data, length, remoteAddress_, port)) return true;
    if (!socket.PeerNotReady() || attempt >= kMaxWriteAttempts) break;
    PTRACE(2, Id() << ", " << channel << " port on remote not ready.");
  }
  PTRACE(1, Id() << ", Write error on " << channel << " port (" << socket.ErrorNumber()
                 << "): " << socket.ErrorText());
  return false;
}

bool RTP_UDP::WriteData(RTP_DataFrame& frame) {
  if (shutdownWrite_) {
    PTRACE(3, Id() << ", Write shutdown.");
    shutdownWrite_ = false;
    return false;
  }
  // Without a destination the frame is dropped before OnSendData, and true keeps the sender
  // running until the remote end is known.
  if (!remoteAddress_.IsValid() || remoteDataPort_ == 0 || !dataSocket_) return true;
  switch (OnSendData(frame)) {
    case e_ProcessPacket: break;
    case e_IgnorePacket: return true;
    case e_AbortTransport: return false;
  }
  return Send(*dataSocket_, frame.GetPointer(), size_t(frame.GetHeaderSize() + frame.GetPayloadSize()),
              remoteDataPort_, "data");
}

// Does not consult shutdownWrite_, so control packets can still go out after Close(false).
bool RTP_UDP::WriteControl(RTP_ControlFrame& frame) {
  if (!remoteAddress_.IsValid() || remoteControlPort_ == 0 || !controlSocket_) return true;
  return Send(*controlSocket_, frame.GetPointer(), size_t(frame.GetCompoundSize()), remoteControlPort_, "control");
}

// Leaves the sockets open. A read may be blocked in Select and needs waking, whereas a write
// notices its flag on the next WriteData.
void RTP_UDP::Close(bool reading) {
  if (reading) {
    if (shutdownRead_) return;
    PTRACE(3, Id() << ", Shutting down read.");
    // Set before the wake-up datagram is sent, so the woken reader finds it.
    shutdownRead_ = true;
    if (dataSocket_ && controlSocket_ && dataSocket_->IsOpen() && controlSocket_->IsOpen()) {
      Address address;
      uint16_t port = 0;
      if (controlSocket_->LocalAddress(address, port)) {
        // A socket bound to every interface has no usable address of its own, so the datagram goes
        // through loopback to its port.
        if (!address.IsValid()) address.value = kLoopback;
        const uint8_t wake = 0;
        dataSocket_->SendTo(&wake, 1, address, port);
      }
    }
  } else {
    PTRACE(3, Id() << ", Shutting down write.");
    shutdownWrite_ = true;
  }
}
