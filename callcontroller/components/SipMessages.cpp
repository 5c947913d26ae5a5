/*
 * Builds SIP request texts, reads fields out of received ones and cuts a byte stream into whole
 * messages. The request builders choose method, Via, Contact and expiry, and share one routine
 * that writes the head and the body. On the receiving side each chunk is appended to a buffer,
 * which asks the framing function for whole messages until none is left and keeps the remainder
 * for the next chunk. The header, status and body readers hold no state and expect the text of a
 * single message.
 */
#include "callcontroller/components/SipMessages.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/base/base.h"

namespace zvcc {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEmptyLine = "\r\n\r\n";
constexpr size_t kMaxHeaderValue = 2047;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Where the value of the header starts (after the colon), or npos.
size_t FindHeader(std::string_view message, std::string_view name) {
  // A name matches only at a line start and directly before its colon. The scan runs on past the
  // empty line into the body, so a caller that wants the head alone cuts the text first, as
  // NextFrame does.
  size_t line = 0;
  while (line <= message.size()) {
    std::string_view rest = message.substr(line);
    if (rest.size() > name.size() && rest[name.size()] == ':' && EqualNoCase(rest.substr(0, name.size()), name)) {
      return line + name.size() + 1;
    }
    size_t next = message.find_first_of("\r\n", line);
    if (next == std::string_view::npos) break;
    // After a CR the next start is the LF, where no header name matches, so CRLF, a bare CR and a
    // bare LF all end a line.
    line = next + 1;
  }
  return std::string_view::npos;
}

std::string Request(std::string_view method, const RequestParties& parties, std::string_view via,
                    std::string_view contact, int expires, std::string_view body) {
  std::string text;
  text.reserve(256 + body.size());
  text.append(method).append(" sip:").append(parties.server).append(" SIP/2.0").append(kCrLf);
  text.append("Via: SIP/2.0/").append(via).append(kCrLf);
  text.append("From: ").append(parties.from).append(kCrLf);
  text.append("To: ").append(parties.to).append(kCrLf);
  text.append("Call-ID: ").append(NewCallId(parties.localHost)).append(kCrLf);
  // Each request carries its own new Call-ID, so its sequence number starts at 1.
  text.append("CSeq: 1 ").append(method).append(kCrLf);
  if (!contact.empty()) text.append("Contact: ").append(contact).append(kCrLf);
  text.append("Expires: ").append(std::to_string(expires)).append(kCrLf);
  text.append("Content-length: ").append(std::to_string(body.size())).append(kCrLf);
  text.append(kCrLf).append(body);
  return text;
}

}  // namespace

std::string LocalHostIPv4() {
  char name[256] = {};
  // One byte is held back because gethostname may leave a truncated name without its terminating
  // zero.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return {};
  std::string address;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET) continue;
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof dotted)) address = dotted;
    break;
  }
  freeaddrinfo(found);
  return address;
}

// What follows the last colon is cut from the host even when it is no valid port: "pbx:5070" gives
// pbx and 5070, while "pbx:0" and "pbx:50x" give pbx and the default port.
std::string SplitPresenceServer(std::string_view server, int& port) {
  port = kDefaultSipPort;
  size_t colon = server.rfind(':');
  if (colon == std::string_view::npos) return std::string(server);
  std::string_view digits = server.substr(colon + 1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc() && end == digits.data() + digits.size() && value > 0 && value <= 65535) port = value;
  return std::string(server.substr(0, colon));
}

// inet_pton needs a zero-terminated string, hence the copy. Short forms such as 10.1 fail and so
// count as host names.
bool IsDottedIPv4(std::string_view host) {
  in_addr address{};
  return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

std::string NewCallId(std::string_view host) {
  static std::atomic<int> counter{0};
  // Components on other threads draw from their own generator.
  thread_local std::minstd_rand random(static_cast<unsigned>(time(nullptr)) ^ platform::CurrentThreadId());
  int number = ++counter;
  // The host is cut to 400 characters so that the numbers before it fit as well, and its length is
  // passed because a view need not end in a zero.
  char text[512];
  std::snprintf(text, sizeof text, "%d-%ld-%d-%d@%.*s", number, static_cast<long>(time(nullptr)),
                static_cast<int>(platform::TickCount() % 10000), static_cast<int>(random() % 30000),
                static_cast<int>(host.size() > 400 ? 400 : host.size()), host.data());
  return text;
}

bool HasHeader(std::string_view message, std::string_view name) {
  return FindHeader(message, name) != std::string_view::npos;
}

// A missing header and an empty one both give empty text; HasHeader tells them apart.
std::string HeaderValue(std::string_view message, std::string_view name) {
  size_t start = FindHeader(message, name);
  if (start == std::string_view::npos) return {};
  while (start < message.size() && message[start] == ' ') ++start;
  size_t end = message.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = message.size();
  return std::string(message.substr(start, std::min(end - start, kMaxHeaderValue)));
}

int StatusCode(std::string_view message) {
  constexpr std::string_view kStatusPrefix = "SIP/2.0 ";
  if (message.substr(0, kStatusPrefix.size()) != kStatusPrefix) return kNoStatusLine;
  std::string_view digits = message.substr(kStatusPrefix.size());
  int code = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // Parsing stops at the first non-digit, so "SIP/2.0 200 OK" gives 200; only a missing or
  // overflowing number is refused.
  if (error != std::errc() || end == digits.data()) return kNoStatusLine;
  return code;
}

// The result points into the message and must not outlive it. It runs to the end of the text
// whatever Content-length says, so pass one framed message.
std::string_view MessageBody(std::string_view message) {
  size_t blank = message.find(kEmptyLine);
  if (blank == std::string_view::npos) return {};
  return message.substr(blank + kEmptyLine.size());
}

Frame NextFrame(std::string_view buffer) {
  size_t blank = buffer.find(kEmptyLine);
  if (blank == std::string_view::npos) return {FrameResult::NeedMore};
  // Only the message's own head counts: a later message's length must not frame this one.
  size_t value = FindHeader(buffer.substr(0, blank + 2), "content-length");
  // Without a length the end of the message is unknown, so the head stays in the buffer until the
  // size bound clears it.
  if (value == std::string_view::npos) return {FrameResult::NeedMore};
  while (value < buffer.size() && buffer[value] == ' ') ++value;
  size_t end = buffer.find_first_of("\r\n", value);
  std::string_view digits = buffer.substr(value, end == std::string_view::npos ? std::string_view::npos : end - value);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  size_t length = 0;
  auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // An empty value, a minus sign, text after the digits and a number too large for size_t all end
  // here.
  if (digits.empty() || error != std::errc() || last != digits.data() + digits.size()) return {FrameResult::BadLength};
  // A length no buffer can reach waits like any other; the buffer's bound ends it.
  if (length > kMaxReceiveBuffer) return {FrameResult::NeedMore};
  // With the empty line at offset 100 and a length of 5, the message takes 100 + 4 + 5 = 109
  // bytes.
  size_t total = blank + kEmptyLine.size() + length;
  if (buffer.size() < total) return {FrameResult::NeedMore};
  return {FrameResult::Message, total};
}

std::string RegisterRequest(const RequestParties& parties, std::string_view body, int expires) {
  std::string via = "TCP " + std::string(parties.localHost);
  return Request("MYREGISTER", parties, via, {}, expires, body);
}

std::string NotifyRequest(const RequestParties& parties, std::string_view body) {
  std::string via = "TCP " + std::string(parties.localHost);
  return Request("NOTIFY", parties, via, {}, 7200, body);
}

std::string SubscribeRequest(const RequestParties& parties, std::string_view transport, int localPort) {
  std::string port = std::to_string(localPort);
  std::string via = std::string(transport) + " " + std::string(parties.localHost) + ":" + port;
  std::string contact =
      "<" + std::string(parties.localHost) + ":" + port + ";transport=" + std::string(transport) + ">";
  return Request("SUBSCRIBE", parties, via, contact, 7200, {});
}

bool IsRequest(std::string_view message) {
  static constexpr std::string_view kMethods[] = {"INVITE ",   "ACK ",        "BYE ",       "CANCEL ", "REGISTER ",
                                                  "OPTIONS ",  "MYREGISTER ", "SUBSCRIBE ", "NOTIFY "};
  // The trailing space in each entry makes the whole word match, so "INVITED" is not taken for
  // INVITE. Case counts.
  for (std::string_view method : kMethods) {
    if (message.substr(0, method.size()) == method) return true;
  }
  return false;
}

std::string_view RequestMethod(std::string_view message) {
  // Without a separator end is npos and the whole text is returned. The word is not checked
  // against the known methods: a response gives "SIP/2.0".
  size_t end = message.find_first_of(" \r\n");
  return message.substr(0, end);
}

}  // namespace zvcc

namespace zvcc {

TSipReceiveBuffer::Taken TSipReceiveBuffer::Append(std::string_view chunk) {
  Taken taken;
  data_.append(chunk);
  size_t start = 0;
  for (;;) {
    Frame frame = NextFrame(std::string_view(data_).substr(start));
    if (frame.result == FrameResult::NeedMore) break;
    if (frame.result == FrameResult::BadLength) {
      // After a bad length the start of the next message can't be found, so all buffered bytes go;
      // messages framed earlier in this call are still returned.
      data_.clear();
      taken.badLength = true;
      return taken;
    }
    taken.messages.emplace_back(data_, start, frame.length);
    start += frame.length;
  }
  // Erasing once after the loop keeps the offsets in start valid while messages are being cut out.
  data_.erase(0, start);
  // Only the unframed remainder is measured, so a large chunk made up of whole messages is no
  // overflow.
  if (data_.size() > kMaxReceiveBuffer) {
    data_.clear();
    taken.overflow = true;
  }
  return taken;
}

}  // namespace zvcc
