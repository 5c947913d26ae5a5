// The texts of the presence protocol spoken by the SIP publisher and subscriber: request lines, Call-IDs,
// header values and the Content-length framing of a receive buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zvcc {

// The first IPv4 address of this computer's host name in dotted form; empty when it cannot be had.
std::string LocalHostIPv4();

// The host part of a presence server written "host[:port]"; the last ':' separates the port, and a missing,
// non-numeric or non-positive port gives 5060.
inline constexpr int kDefaultSipPort = 5060;
std::string SplitPresenceServer(std::string_view server, int& port);
bool IsDottedIPv4(std::string_view host);

// A new Call-ID "counter-time-ticks-random@host"; the counter is process-wide and the first one is 1.
std::string NewCallId(std::string_view host);

// The value of the header name at the start of text or of a line (name without regard to case, spaces after the
// colon skipped, up to CR, LF or the end, at most 2047 characters); empty when there is none.
std::string HeaderValue(std::string_view message, std::string_view name);
bool HasHeader(std::string_view message, std::string_view name);
// The status code of a "SIP/2.0 nnn" first line; -100 for a message that has no status line.
inline constexpr int kNoStatusLine = -100;
int StatusCode(std::string_view message);
// The text after the first empty line; empty when there is none.
std::string_view MessageBody(std::string_view message);
// 0 for a 2xx status, the status code otherwise.
inline int ResultCode(int status) { return status >= 200 && status < 300 ? 0 : status; }

// Whole messages taken from the front of a receive buffer by their Content-length.
enum class FrameResult { Message, NeedMore, BadLength };
struct Frame {
  FrameResult result;
  size_t length = 0;  // of the message at the front, for Message
};
Frame NextFrame(std::string_view buffer);

// The largest receive buffer: past it the peer is not speaking this protocol.
inline constexpr size_t kMaxReceiveBuffer = 64 * 1024;
inline constexpr size_t kReadChunk = 3072;

// Requests. Lines end with CR LF; CSeq is always 1.
struct RequestParties {
  std::string_view server;    // the presence server as configured
  std::string_view localHost; // the local address
  std::string_view from;
  std::string_view to;
};
std::string RegisterRequest(const RequestParties& parties, std::string_view body, int expires);
std::string NotifyRequest(const RequestParties& parties, std::string_view body);
std::string SubscribeRequest(const RequestParties& parties, std::string_view transport, int localPort);

// True when the message begins with a request method the server may send (compared with case).
bool IsRequest(std::string_view message);
std::string_view RequestMethod(std::string_view message);

}  // namespace zvcc

namespace zvcc {

// Collects received bytes and hands out the whole messages they complete, in order. A buffer that grows past
// kMaxReceiveBuffer, or a message whose Content-length is no length, is emptied: such a peer does not speak the
// protocol, and waiting for it would hold its bytes for ever.
class TSipReceiveBuffer {
 public:
  struct Taken {
    std::vector<std::string> messages;
    bool badLength = false;  // emptied for a Content-length that is negative or not a number
    bool overflow = false;   // emptied for growing past the bound: the connection should end
  };
  Taken Append(std::string_view chunk);
  void Clear() { data_.clear(); }
  size_t Size() const { return data_.size(); }

 private:
  std::string data_;
};

}  // namespace zvcc
