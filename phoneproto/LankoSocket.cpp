/*
 * Carries Lanko messages over a TCP connection, each as an eight-byte header followed by its
 * payload. Writing builds the frame, traces it with passwords masked and sends it in one call.
 * Reading collects header and body across as many calls as the data needs, keeping the partial
 * frame in the object under m_readMutex, then traces the message and copies it to the caller. The
 * owner thread and a few state flags decide whether routine keep-alive traffic is traced. Connect
 * must succeed first unless the object was built on a connected descriptor, and RecordOwnerThread
 * must run on the thread that is to count as owner.
 */
#include "phoneproto/LankoSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "phoneproto/LankoDataObjects.h"
#include "phoneproto/LankoMessageFactory.h"
#include "phoneproto/LankoRawMessages.h"
#include "phoneproto/LankoStationMessages.h"
#include "platform/base/base.h"

namespace {

// A payload too short to hold an id yields kNoMessage, so callers need no length check of their
// own.
uint32_t PayloadId(const uint8_t* payload, size_t length) {
  return length >= 4 ? LankoU32(payload, 0) : LankoSocket::kNoMessage;
}

// The keep-alive traffic and the server's repeated clearing messages, traced only while something is unusual.
bool IsQuietReceived(uint32_t id) {
  return id == LankoId::KeepAliveMessage || id == LankoId::KeepAliveAckMessage ||
         id == LankoId::ClearPromptStatusMessage || id == LankoId::ClearNotifyMessage ||
         id == LankoId::ClearPriNotifyMessage;
}

// A hexadecimal dump in which a registration's password shows as asterisks.
std::string MaskedHexDump(const uint8_t* bytes, size_t length) {
  const std::string shown = MaskedPayloadForTrace(bytes, length);
  return platform::trace::HexDump(reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
}

// The format must take a string and two integers in that order. Text beyond 255 characters is cut
// off, and snprintf still terminates it.
std::string Formatted(const char* format, const char* name, int a, int b) {
  char text[256];
  std::snprintf(text, sizeof text, format, name, a, b);
  return text;
}

}  // namespace

// The name is cut to 99 characters; a shorter one is kept whole, since substr from position 0 does
// not throw.
LankoSocket::LankoSocket(uint16_t remotePort, std::string_view name)
    : remotePort_(remotePort), m_name(name.substr(0, 99)) {}

LankoSocket::LankoSocket(int connectedFd, std::string_view name) : tcp_(connectedFd), m_name(name.substr(0, 99)) {}

bool LankoSocket::Connect(const std::string& bindingAddress, const std::string& host) {
  if (!bindingAddress.empty())
    LANKO_TRACE(2, TracePrefix() + "Local Socket will bind with " + bindingAddress);
  return tcp_.Connect(host, remotePort_, bindingAddress);
}

// Stores the id of the calling thread, so it cannot be called on another thread's behalf.
void LankoSocket::RecordOwnerThread() { m_ownerThreadId = platform::CurrentThreadId(); }

bool LankoSocket::IsOwnerThread() const { return m_ownerThreadId.load() == platform::CurrentThreadId(); }

// Lines from the owner thread carry no prefix; those from other threads start with the socket's
// name to tell them apart.
std::string LankoSocket::TracePrefix() const { return IsOwnerThread() ? std::string() : m_name; }

bool LankoSocket::TraceKeepAlive() const {
  return m_closing || m_newServer || m_keepAliveOverdue || !IsOwnerThread();
}

// The trace text is built before WriteFrame looks at the trace level, so its cost arises on each
// send. Returns 1 on success and 0 on a write error.
int LankoSocket::WriteMessage(const ILankoMsg& message, const char* sourceFile, int sourceLine) {
  return WriteFrame(message.Data(), static_cast<size_t>(message.Size()), MessageTraceText(message), sourceFile,
                    sourceLine);
}

int LankoSocket::WriteFrame(const uint8_t* payload, size_t size, const std::string& traceText,
                            const char* sourceFile, int sourceLine) {
  // The length counts the payload only and is stored in the host's byte order; the other four
  // header bytes stay zero. A 4-byte payload gives a 12-byte frame whose length field is 4.
  std::vector<uint8_t> frame(size + 8, 0);
  const uint32_t length = static_cast<uint32_t>(size);
  std::memcpy(frame.data(), &length, 4);
  // An empty payload may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size) std::memcpy(frame.data() + 8, payload, size);

  const bool keepAlive = PayloadId(payload, size) == 0;
  const bool traced = !keepAlive || TraceKeepAlive();
  // A keep-alive sent from outside the owner thread raises the flag, which makes TraceKeepAlive
  // true on the owner thread too, so the quiet received messages show up there as well.
  if (keepAlive && !IsOwnerThread()) m_keepAliveOverdue = true;
  if (traced) {
    if (BriefMessageTrace()) {
      if (platform::trace::CanTrace(3))
        platform::trace::Write(3, sourceFile, sourceLine, TracePrefix() + "Send     > " + traceText);
    } else if (platform::trace::CanTrace(4)) {
      // The password of a registration never reaches the trace: the header is dumped, then the masked payload.
      std::string shown(reinterpret_cast<const char*>(frame.data()), 8);
      shown += MaskedPayloadForTrace(payload, size);
      platform::trace::Write(4, sourceFile, sourceLine,
                             TracePrefix() + "Send     > " + traceText + "\n" +
                                 platform::trace::HexDump(reinterpret_cast<const uint8_t*>(shown.data()),
                                                          shown.size()));
    }
  }
  // Header and payload go out in one call. m_readMutex is not taken, so a send does not wait for a
  // reader that is blocked in ReadMessage.
  if (!tcp_.Write(frame.data(), frame.size())) {
    LANKO_TRACE(3, TracePrefix() + "TCP\tSocket Write Error : " + tcp_.ErrorText() + "\n");
    return 0;
  }
  return 1;
}

// Meaningful only once all eight header bytes are in. memcpy avoids relying on the alignment of
// m_header.
uint32_t LankoSocket::HeaderLength() const {
  uint32_t length;
  std::memcpy(&length, m_header, 4);
  return length;
}

// Returns true on a timeout as well, so the caller must compare the counter with what it needs.
// The counter grows before the result is checked, which keeps partial data: if 3 of 8 header bytes
// arrive, the next call asks for 5 at offset 3.
bool LankoSocket::BlockRead(uint8_t* into, uint32_t missing, int timeoutMs, uint32_t& counter) {
  size_t got = 0;
  const auto result = tcp_.Read(into, missing, timeoutMs, got);
  counter += static_cast<uint32_t>(got);
  if (result == platform::TcpSocket::ReadResult::Complete || result == platform::TcpSocket::ReadResult::TimedOut)
    return true;
  LANKO_TRACE(1, TracePrefix() + "TCP\t Socket Read error : errorCode = " + std::to_string(tcp_.ErrorCode()) +
                     " *** " +
                     (result == platform::TcpSocket::ReadResult::Closed ? "connection closed" : tcp_.ErrorText()));
  return false;
}

// Continues the current frame from where the last call stopped. The timeout is passed in full to
// both the header and the body read, so one call can wait for each in turn. False means that the
// connection failed or the length is unacceptable; true does not promise a complete frame.
bool LankoSocket::ReadMore(int timeoutMs) {
  if (m_headerCount < 8) {
    if (!BlockRead(m_header + m_headerCount, 8 - m_headerCount, timeoutMs, m_headerCount)) return false;
    if (m_headerCount < 8) return true;
  }
  const uint32_t length = HeaderLength();
  // Must come before the body read, because the length is taken from the peer and m_body is filled
  // up to it.
  if (length > kMaxBody) {
    LANKO_TRACE(1, TracePrefix() + "TCP\t Error : Lanko message body too big error, size = " + std::to_string(length));
    return false;
  }
  if (m_bodyCount < length) {
    if (!BlockRead(m_body + m_bodyCount, length - m_bodyCount, timeoutMs, m_bodyCount)) return false;
    // The zero ends any text at the end of the body. A body of kMaxBody bytes puts it at index
    // kMaxBody, so m_body needs one byte more than that.
    if (m_bodyCount == length) m_body[length] = 0;
  }
  return true;
}

// Sets drop only for an idle banner prompt, in either version of the prompt message. An id unknown
// to the factory goes on to the raw dump, and to a fixed error text if that fails too.
std::string LankoSocket::Describe(const uint8_t* payload, uint32_t length, bool& drop) const {
  drop = false;
  const uint32_t id = PayloadId(payload, length);
  std::unique_ptr<ILankoMsg> known(CreateLankoMessage(id));
  if (known) {
    std::unique_ptr<ILankoMsg> message;
    if (DecodeLankoMessage(payload, length, message) != LankoDecodeStatus::Decoded)
      return Formatted("\n**********> Error : expect size of %s  =  %d  bytes but receive % d bytes",
                       known->Name() ? known->Name() : "", known->Size(), static_cast<int>(length));
    if (id == DisplayPromptStatusMessage::kId) {
      LankoDisplayPromptStatusMessage prompt;
      drop = prompt.FillFromV1(payload, length) && prompt.IsIdleBannerPrompt();
    }
    const int size = message->Size();
    // A difference in length is only a warning once decoding has succeeded: 16 bytes received for
    // an object of 28 give "small (16 < 28)".
    if (static_cast<int>(length) != size && !BriefMessageTrace()) {
      char head[128];
      std::snprintf(head, sizeof head, "\nwarning  packet length is %s (%d %s %d)\n",
                    static_cast<int>(length) < size ? "small" : "large", static_cast<int>(length),
                    static_cast<int>(length) < size ? "<" : ">", size);
      return head + message->ToString();
    }
    return MessageTraceText(*message);
  }
  if (id == LankoId::StationFeatureStatMessage || id == LankoId::StationFeatureStatV2Message)
    return "\n  StationFeatureStatMessage";
  if (id == LankoId::StationDisplayPromptStatusV2Message) {
    LankoDisplayPromptStatusMessage prompt;
    drop = prompt.FillFromV2(payload, length) && prompt.IsIdleBannerPrompt();
  }
  std::string dump;
  if (DumpRawLankoMessage(payload, length, dump) == LankoDecodeStatus::Decoded) return dump;
  return "\n**********> Error : not decode now";
}

// True with length 0 means that no message was delivered, for example because the timeout passed;
// false means that the arguments or the connection are unusable. A timeout of 0 is accepted, a
// negative one becomes 3000 ms and one above 180000 becomes 60000.
bool LankoSocket::ReadMessage(uint8_t* buffer, int bufferSize, int& length, int timeoutMs, const char* sourceFile,
                              int sourceLine) {
  length = 0;
  if (bufferSize < 4) {
    LANKO_TRACE(1, TracePrefix() + "TCP\t buffer size is too small");
    return false;
  }
  if (timeoutMs < 0) {
    LANKO_TRACE(1, TracePrefix() + "TCP\t LankoSocket::ReadMessage() error : timeout = " +
                       std::to_string(timeoutMs) + " ms *** expect > 0");
    timeoutMs = 3000;
  } else if (timeoutMs > 180000) {
    LANKO_TRACE(1, TracePrefix() + "TCP\t LankoSocket::ReadMessage() error : timeout = " +
                       std::to_string(timeoutMs) + " ms *** too big");
    timeoutMs = 60000;
  }
  // Written before the read, so a caller that looks only at the id does not take an old message in
  // its buffer for a new one.
  const uint32_t noMessage = kNoMessage;
  std::memcpy(buffer, &noMessage, 4);

  std::lock_guard guard(m_readMutex);
  if (!ReadMore(timeoutMs)) return false;
  const uint32_t frameLength = m_headerCount == 8 ? HeaderLength() : 0;
  if (m_headerCount < 8 || m_bodyCount < frameLength) {
    // No header byte has arrived, so this is an idle wait and does not count as a stall. A frame
    // that has begun does count, and is reported once the counter passes 100, but reading goes on.
    if (m_headerCount == 0) return true;
    if (++m_stallCount > 100) {
      if (m_headerCount < 8)
        LANKO_TRACE(1, TracePrefix() +
                           "TCP\tError : can not completely read the header of Lanko message :   m_hdrLen = " +
                           std::to_string(m_headerCount) + " !=  sizeof(m_header) =  8 *** readCouter = " +
                           std::to_string(m_stallCount));
      else
        LANKO_TRACE(1, TracePrefix() +
                           "TCP\tError : can not completely read the Lanko message :   actual m_bufferLen = " +
                           std::to_string(m_bodyCount) + ", expected len  = " + std::to_string(frameLength) +
                           " *** readCouter = " + std::to_string(m_stallCount));
    }
    return true;
  }
  // A header with length 0 is a complete frame without an id. It is consumed here so that the next
  // call starts on a new header.
  if (frameLength == 0) {
    ResetFrame();
    return true;
  }

  const uint32_t id = PayloadId(m_body, frameLength);
  if (!IsQuietReceived(id) || TraceKeepAlive()) {
    const int level = BriefMessageTrace() ? 3 : 4;
    // Checked before Describe, which decodes the whole message, so that this work is skipped when
    // nothing would be written.
    if (platform::trace::CanTrace(level)) {
      bool drop = false;
      const std::string description = Describe(m_body, frameLength, drop);
      if (!drop) {
        if (BriefMessageTrace())
          platform::trace::Write(3, sourceFile, sourceLine, TracePrefix() + "Received < " + description);
        else
          platform::trace::Write(4, sourceFile, sourceLine,
                                 TracePrefix() + "Received <\n" + MaskedHexDump(m_body, frameLength) + description);
      }
    }
  }
  // A frame larger than the buffer is not copied: the caller gets length 0 and kNoMessage, and the
  // frame is still discarded below. The closing zero is added only if there is room, so a frame
  // that fills the buffer exactly has none.
  if (static_cast<uint32_t>(bufferSize) >= frameLength) {
    length = static_cast<int>(frameLength);
    std::memcpy(buffer, m_body, frameLength);
    if (static_cast<uint32_t>(bufferSize) > frameLength) buffer[frameLength] = 0;
  }
  ResetFrame();
  return true;
}
