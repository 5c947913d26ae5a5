/*
 * These tests cover the small helpers of the client: Base64, escaping, null-tolerant string
 * routines, GUIDs, a named mutex, a bounded text buffer and path joining. Most feed in a fixed
 * text and compare the exact result, with the edge cases beside the plain ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "client/support/Base64.h"
#include "client/support/Paths.h"
#include "client/support/Utils.h"
#include "platform/base/base.h"
#include "testing/fixtures.h"

namespace {

TEST(Base64, MatchesTheStandardVectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    // One coder serves both directions in turn. The inputs run from 0 to 6 bytes, so groups with
    // two, one and no "=" all occur.
    CBase64 coder;
    coder.Encode(c.plain);
    EXPECT_STREQ(coder.EncodedMessage(), c.encoded) << c.plain;
    coder.Decode(c.encoded);
    EXPECT_STREQ(reinterpret_cast<const char*>(coder.DecodedMessage()), c.plain) << c.encoded;
  }
}

TEST(Base64, DecodingSkipsLineBreaksAndBlanks) {
  CBase64 coder;
  coder.Decode("Zm9v\r\nYmFy \t");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(coder.DecodedMessage())), "foobar");
  // 10000 is 3 * 3333 + 1, so the last group carries a single byte. Decoding gives 3334 * 3 =
  // 10002 bytes, two more than went in. The byte is above 127, which would expose a mistake with
  // signed characters.
  std::string big(10000, '\xA5');
  coder.Encode(reinterpret_cast<const unsigned char*>(big.data()), big.size());
  std::string encoded = coder.EncodedMessage();
  CBase64 back;
  back.Decode(encoded.c_str());
  // A last group ending in "=" still counts three bytes; the fill bytes are zero.
  ASSERT_EQ(back.DecodedLength(), big.size() + 2);
  EXPECT_EQ(back.DecodedMessage()[big.size()], 0);
  EXPECT_EQ(std::memcmp(back.DecodedMessage(), big.data(), big.size()), 0);
}

TEST(Utils, EscapesRoundTrip) {
  using namespace utils::StringEscapeSequenceUtil;
  EXPECT_EQ(convertToEscapedString("a;b{c}\\d\"#$"), "a\\;b\\{c\\}\\\\d\\\"\\#\\$");
  EXPECT_EQ(convertToUnescapedString("a\\;b\\{c\\}\\\\d"), "a;b{c}\\d");
  // Only the characters that escaping marks are unescaped; a backslash before any other one, here
  // n, stays in the text.
  EXPECT_EQ(convertToUnescapedString("a\\nb"), "a\\nb");
}

TEST(Utils, NullTolerantStringRoutines) {
  EXPECT_EQ(_ustrlen(nullptr), 0u);
  EXPECT_EQ(_uhextoi(nullptr), -1);
  EXPECT_EQ(_uhextoi("1f"), 31);
  EXPECT_LT(_ustrcmp(nullptr, "a"), 0);
  EXPECT_EQ(_ustricmp("ABC", "abc"), 0);
  EXPECT_STREQ(_uskip("  \tx", " \t"), "x");
  char* sub = _usubstr("abcdef", 2, 3);
  EXPECT_STREQ(sub, "cde");
  // The substring is allocated for the caller, who releases it with free, not delete.
  std::free(sub);
  std::string guid = utils::GUIDUtil::generateGUID(true);
  // 32 hex digits plus 4 hyphens; without the hyphens 32 remain.
  EXPECT_EQ(guid.size(), 36u);
  EXPECT_EQ(guid[8], '-');
  EXPECT_EQ(utils::GUIDUtil::generateGUID(false).size(), 32u);
}

TEST(Utils, NamedMutexWaitsTimeOutWhileHeldElsewhere) {
  testing_support::TempRoot root;
  ZvMutex first("Probe");
  ASSERT_TRUE(first.Wait(100));
  // Starts as true so that only a wait that really failed can pass the test. It is read after the
  // join, so the threads never touch it at once.
  bool obtained = true;
  std::thread other([&] {
    ZvMutex second("Probe");
    obtained = second.Wait(50);
  });
  other.join();
  EXPECT_FALSE(obtained);
  first.Signal();
}

TEST(Utils, PooledBufferWritesStayInside) {
  utils::TempCharBuffer buffer;
  EXPECT_STREQ(buffer.format("%d-%s", 7, "x"), "7-x");
  EXPECT_STREQ(buffer.append("yz"), "7-xyz");
  // Longer than the buffer, so format has to cut the text at BUFFER_LENGTH - 1 and leave room for
  // the terminator. Appending to the full buffer then changes nothing.
  std::string big(9000, 'a');
  EXPECT_EQ(std::strlen(buffer.format("%s", big.c_str())), utils::TempCharBuffer::BUFFER_LENGTH - 1);
  EXPECT_EQ(std::strlen(buffer.append("more")), utils::TempCharBuffer::BUFFER_LENGTH - 1);
}

TEST(Paths, BackslashTextsJoinUnderTheFolder) {
  testing_support::TempRoot root;
  EXPECT_EQ(support::JoinPath("/opt/suite\\", "Trace Log\\zvPopup.log"), "/opt/suite/Trace Log/zvPopup.log");
  // An empty folder stands for the application's own directory.
  EXPECT_EQ(support::JoinPath("", "Trace Log\\zvPopup.log"), platform::AppDir() / "Trace Log" / "zvPopup.log");
}

}  // namespace
