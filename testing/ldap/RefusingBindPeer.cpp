/*
 * Plays the server side of a few LDAP operations, with just enough BER to read requests and build
 * short replies. One thread runs Serve, which accepts a connection and hands it to Talk until that
 * conversation ends, so clients are served one after another. Talk refuses each bind that asks for
 * version 3, whatever its place in the connection, and notes the version under lock_, where
 * BindVersions copies it. Polls of 50 ms let both loops notice stop_.
 */
#include "testing/ldap/RefusingBindPeer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "testing/fixtures.h"

namespace ldap_testing {

namespace {

// BER tags of the operations this peer reads and writes.
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kEnumerated = 0x0a;
constexpr uint8_t kOctetString = 0x04;
// Operation tags add the application bit 0x40, 0x20 when the content is constructed, and the
// operation's number: 0x63 is 0x40 + 0x20 + 3.
constexpr uint8_t kBindRequest = 0x60;
constexpr uint8_t kBindResponse = 0x61;
constexpr uint8_t kUnbindRequest = 0x42;
constexpr uint8_t kSearchRequest = 0x63;
constexpr uint8_t kSearchResultDone = 0x65;
constexpr uint8_t kProtocolError = 2;
constexpr int kWaitMs = 5000;

// One element: its tag and its content. False when the bytes hold no whole element yet.
bool TakeElement(std::string& buffer, uint8_t& tag, std::string& content) {
  if (buffer.size() < 2) return false;
  size_t length = static_cast<uint8_t>(buffer[1]);
  size_t header = 2;
  // With the high bit set, the low seven bits count the length bytes that follow. 30 82 01 04 has
  // two of them: length 260, header 4, so 264 bytes are needed.
  if (length & 0x80) {
    size_t bytes = length & 0x7f;
    if (buffer.size() < 2 + bytes) return false;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<uint8_t>(buffer[2 + i]);
    header += bytes;
  }
  // Nothing has been changed up to here, so a caller can append more bytes and try again.
  if (buffer.size() < header + length) return false;
  tag = static_cast<uint8_t>(buffer[0]);
  content = buffer.substr(header, length);
  buffer.erase(0, header + length);
  return true;
}

// Big-endian: 01 04 gives 260, and empty content gives 0.
int IntegerOf(const std::string& content) {
  int value = 0;
  for (char byte : content) value = (value << 8) | static_cast<uint8_t>(byte);
  return value;
}

// Writes the length as a single byte, so content must stay below 128 bytes.
std::string Element(uint8_t tag, const std::string& content) {
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(content.size()) + content;
}

// The two empty strings are the matched DN and the diagnostic message. Message 1, bind response,
// code 2 becomes 30 0c 02 01 01 61 07 0a 01 02 04 00 04 00. The message id must fit one byte.
std::string Response(int messageId, uint8_t operation, uint8_t code) {
  std::string result = Element(kEnumerated, std::string(1, static_cast<char>(code))) + Element(kOctetString, "") +
                       Element(kOctetString, "");
  return Element(kSequence,
                 Element(kInteger, std::string(1, static_cast<char>(messageId))) + Element(operation, result));
}

}  // namespace

RefusingBindPeer::RefusingBindPeer() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = testing_support::LoopbackAddress(0);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0) return;
  port_ = testing_support::BoundPort(listener_);
  // Started last, when the listener and port_ are set; after a failure above there is no thread
  // and port_ stays 0.
  thread_ = std::thread([this] { Serve(); });
}

RefusingBindPeer::~RefusingBindPeer() {
  stop_ = true;
  // The thread uses the listener, so it must have ended before the close.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::vector<int> RefusingBindPeer::BindVersions() {
  std::lock_guard guard(lock_);
  return versions_;
}

void RefusingBindPeer::Serve() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Talk(fd);
    close(fd);
  }
}

void RefusingBindPeer::Talk(int fd) {
  std::string buffer;
  // idle counts the silent polls of the whole connection and is not reset by data: 5000 / 50 = 100
  // of them end it.
  for (int idle = 0; !stop_ && idle < kWaitMs / 50;) {
    uint8_t tag;
    std::string message;
    if (!TakeElement(buffer, tag, message)) {
      pollfd readable{fd, POLLIN, 0};
      if (poll(&readable, 1, 50) <= 0) {
        ++idle;
        continue;
      }
      char bytes[512];
      ssize_t got = read(fd, bytes, sizeof bytes);
      if (got <= 0) return;
      buffer.append(bytes, static_cast<size_t>(got));
      // Back to the buffer: a message may arrive in pieces, and one read may bring several.
      continue;
    }
    uint8_t idTag, operation;
    std::string id, body;
    if (tag != kSequence || !TakeElement(message, idTag, id) || !TakeElement(message, operation, body)) return;
    int messageId = IntegerOf(id);
    std::string reply;
    if (operation == kBindRequest) {
      uint8_t versionTag;
      std::string version;
      if (!TakeElement(body, versionTag, version)) return;
      int asked = IntegerOf(version);
      {
        // Recorded before the reply goes out, so a client that has its answer finds the version in
        // BindVersions.
        std::lock_guard guard(lock_);
        versions_.push_back(asked);
      }
      reply = Response(messageId, kBindResponse, asked == 3 ? kProtocolError : 0);
    } else if (operation == kSearchRequest) {
      reply = Response(messageId, kSearchResultDone, 0);
    } else if (operation == kUnbindRequest) {
      return;
    } else {
      return;
    }
    if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
  }
}

}  // namespace ldap_testing
