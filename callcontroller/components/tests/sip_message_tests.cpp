/*
 * Checks the parsing of presence messages without a socket. The first tests feed tables of texts
 * to the free functions that split a server address, find a header, read a status and recognise a
 * request. The later ones push chunks into a receive buffer and look at what each Append gives
 * back: whole messages, a bad length or an overflow. The buffer keeps unfinished bytes between
 * calls, so the order of the Append calls matters within a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callcontroller/components/SipMessages.h"

namespace {

using namespace zvcc;

// The last colon splits, so "a:b:5080" gives the host "a:b". A port that is empty, not a number,
// zero, negative or too large, such as 99999, falls back to 5060, and the host is still cut off
// before the colon.
TEST(SipMessages, SplitsThePresenceServerAtTheLastColon) {
  struct Case {
    const char* server;
    const char* host;
    int port;
  } cases[] = {
      {"10.1.2.3", "10.1.2.3", 5060},        {"presence.example:5070", "presence.example", 5070},
      {"presence.example:0", "presence.example", 5060}, {"host:-5", "host", 5060},
      {"host:abc", "host", 5060},            {"host:", "host", 5060},
      {"a:b:5080", "a:b", 5080},             {"", "", 5060},
      {"host:99999", "host", 5060},
  };
  for (const Case& c : cases) {
    // A value no case expects, so a port that was left unwritten shows up.
    int port = -1;
    EXPECT_EQ(SplitPresenceServer(c.server, port), c.host) << c.server;
    EXPECT_EQ(port, c.port) << c.server;
  }
}

// Names match without case and only from the start of a line, so "XTo" is no "To". Blanks before
// the value are dropped, and the last line needs no line break. An absent header and an empty one
// both give an empty text.
TEST(SipMessages, FindsHeaderValuesByNameAtTheStartOfALine) {
  const std::string message =
      "SIP/2.0 200 OK\r\nto:   bob@x\r\nXTo: wrong\r\nCSeq: 1 notify\r\nEmpty:\r\nLast: end";
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"To", "bob@x"}, {"TO", "bob@x"}, {"CSeq", "1 notify"}, {"Empty", ""}, {"Last", "end"}, {"From", ""},
      {"SIP/2.0 200 OK", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderValue(message, c.name), c.value) << c.name;
  EXPECT_EQ(HeaderValue("To: first line\r\n", "To"), "first line");
  // Of 3000 characters 2047 are kept: longer values are cut, not refused.
  EXPECT_EQ(HeaderValue("To: " + std::string(3000, 'a'), "To").size(), 2047u);
}

// -100 stands for a text that is no status line. The "SIP/2.0" in front is matched with case, so a
// small "sip/2.0" gives -100 as well.
TEST(SipMessages, ReadsTheStatusCodeOfAStatusLineOnly) {
  struct Case {
    const char* message;
    int status;
  } cases[] = {
      {"SIP/2.0 180 Ringing\r\n", 180}, {"SIP/2.0 202 Accepted", 202}, {"NOTIFY sip:x SIP/2.0\r\n", -100},
      {"SIP/2.0 abc\r\n", -100},        {"sip/2.0 200 OK\r\n", -100},  {"", -100},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusCode(c.message), c.status) << c.message;
  // Both ends of the 2xx range become 0, while codes outside it, -100 included, pass unchanged.
  EXPECT_EQ(ResultCode(200), 0);
  EXPECT_EQ(ResultCode(299), 0);
  EXPECT_EQ(ResultCode(180), 180);
  EXPECT_EQ(ResultCode(-100), -100);
}

// The method must be in capitals and followed by a blank, which rules out "NOTIFYsip:a". INFO is
// not among the accepted methods.
TEST(SipMessages, TellsRequestsFromResponsesByTheirMethodWithCase) {
  for (const char* request : {"INVITE sip:a", "ACK sip:a", "BYE sip:a", "CANCEL sip:a", "REGISTER sip:a",
                              "OPTIONS sip:a", "MYREGISTER sip:a", "SUBSCRIBE sip:a", "NOTIFY sip:a"}) {
    EXPECT_TRUE(IsRequest(request)) << request;
  }
  for (const char* other : {"notify sip:a", "SIP/2.0 200 OK", "NOTIFYsip:a", "INFO sip:a"}) {
    EXPECT_FALSE(IsRequest(other)) << other;
  }
}

// The head comes without a line break at its end, since this adds it. The length is counted from
// the body: "one" gives "Content-length: 3".
std::string Message(const std::string& head, const std::string& body) {
  return head + "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(SipReceiveBuffer, TakesWholeMessagesInOrderAcrossChunks) {
  const std::string first = Message("SIP/2.0 200 OK\r\nTo: a", "one");
  const std::string second = Message("NOTIFY sip:s SIP/2.0\r\nTo: b", "");
  TSipReceiveBuffer buffer;
  auto taken = buffer.Append(first + second);
  EXPECT_EQ(taken.messages, (std::vector<std::string>{first, second}));

  // A message split inside its body, then inside its head.
  EXPECT_TRUE(buffer.Append(first.substr(0, first.size() - 1)).messages.empty());
  // This chunk holds the last byte of one message and "NOTIFY sip" of the next: the first must
  // come out at once and the rest be kept.
  taken = buffer.Append(first.substr(first.size() - 1) + second.substr(0, 10));
  EXPECT_EQ(taken.messages, std::vector<std::string>{first});
  taken = buffer.Append(second.substr(10));
  EXPECT_EQ(taken.messages, std::vector<std::string>{second});
  EXPECT_EQ(buffer.Size(), 0u);
}

// Signs, letters, an empty value, digits with text behind them and a number too large to hold are
// all refused. The bytes after the head go too, because nothing tells where the next message
// starts.
TEST(SipReceiveBuffer, EmptiesItselfForALengthThatIsNoLength) {
  for (const char* length : {"-1", "abc", "", "12x", "99999999999999999999999"}) {
    TSipReceiveBuffer buffer;
    auto taken = buffer.Append(std::string("SIP/2.0 200 OK\r\nContent-length: ") + length + "\r\n\r\nbody");
    EXPECT_TRUE(taken.badLength) << length;
    EXPECT_TRUE(taken.messages.empty()) << length;
    EXPECT_EQ(buffer.Size(), 0u) << length;
  }
  // A message before the bad one is still delivered.
  TSipReceiveBuffer buffer;
  auto taken = buffer.Append(Message("SIP/2.0 200 OK", "x") + "SIP/2.0 200 OK\r\nContent-Length: -3\r\n\r\n");
  EXPECT_EQ(taken.messages.size(), 1u);
  EXPECT_TRUE(taken.badLength);
}

// A head without a length holds back what follows it, even a complete message, until the bound
// empties the buffer.
TEST(SipReceiveBuffer, WaitsForAMessageWithoutLengthUntilTheBoundEmptiesIt) {
  TSipReceiveBuffer buffer;
  std::string head = "SIP/2.0 200 OK\r\nTo: a\r\n\r\n";
  auto taken = buffer.Append(head);
  EXPECT_TRUE(taken.messages.empty());
  EXPECT_FALSE(taken.overflow);
  // The length of a later message frames nothing before it.
  taken = buffer.Append(Message("SIP/2.0 200 OK", "abc"));
  EXPECT_TRUE(taken.messages.empty());
  // The size check in the loop below ends it if the bound never takes effect, so the test fails
  // instead of running forever.
  std::string filler(kReadChunk, 'x');
  while (!taken.overflow && buffer.Size() <= kMaxReceiveBuffer + kReadChunk) taken = buffer.Append(filler);
  EXPECT_TRUE(taken.overflow);
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST(SipReceiveBuffer, HoldsAMessageAsLargeAsTheBound) {
  TSipReceiveBuffer buffer;
  // The head adds 42 bytes and the digits of the length, which fits in the 100 left free, so the
  // whole message stays just under the bound.
  std::string body(kMaxReceiveBuffer - 100, 'b');
  std::string message = Message("NOTIFY sip:s SIP/2.0", body);
  size_t delivered = 0;
  for (size_t at = 0; at < message.size(); at += kReadChunk) {
    auto taken = buffer.Append(message.substr(at, kReadChunk));
    EXPECT_FALSE(taken.overflow);
    delivered += taken.messages.size();
  }
  EXPECT_EQ(delivered, 1u);
}

}  // namespace
