/*
 * Checks the text conversions in both directions, then runs FetchRecord against a hand-built
 * provider whose text field may point anywhere. Fetch supplies the provider callback, which writes
 * UTF-16 into the record it is handed; the tests then read the application's buffer, where the
 * text is expected as UTF-8. The caller must set dwTotalSize in that buffer before calling Fetch.
 */
#include "platform/telephony/records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/telephony/tapi.h"

namespace {

using platform::telephony::FetchRecord;
using platform::telephony::kAddressCapsShape;
using platform::telephony::Utf16ToUtf8;
using platform::telephony::Utf8ToUtf16;

TEST(TelephonyTextTest, Utf16AndUtf8BothWays) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {u"2002", "2002"},
      {u"B\u00f6rje", "B\xc3\xb6rje"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F4DE", "\xf0\x9f\x93\x9e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.wide.data(), c.wide.size()), c.narrow);
    EXPECT_EQ(Utf8ToUtf16(c.narrow), c.wide);
  }
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xbd
  // escape.
  EXPECT_EQ(Utf16ToUtf8(lone, 3), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(Utf8ToUtf16("a\xff" "b"), u"a\ufffd" u"b");
  EXPECT_EQ(Utf8ToUtf16("\xe2\x82"), u"\ufffd");  // cut short
  EXPECT_EQ(Utf8ToUtf16("\xc0\xaf"), u"\ufffd");  // over-long
}

// A provider record built by hand: one text field placed where the case says.
struct ProviderRecord {
  // Copied into the record unchecked, so a case can describe a field that disagrees with where the
  // text really lies.
  uint32_t addressSize, addressOffset;
  std::u16string text = u"2001";
};

int32_t Fetch(const ProviderRecord& p, std::vector<uint8_t>& app) {
  return FetchRecord(kAddressCapsShape, app.data(), [&](void* record) {
    auto* caps = static_cast<LINEADDRESSCAPS*>(record);
    uint32_t total = caps->dwTotalSize;
    uint32_t bytes = static_cast<uint32_t>((p.text.size() + 1) * 2);
    caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEADDRESSCAPS) + bytes;
    // A short buffer is still a success here; only dwNeededSize exceeding dwTotalSize tells the
    // caller.
    if (total < caps->dwNeededSize) return 0;
    std::memcpy(reinterpret_cast<uint8_t*>(record) + sizeof(LINEADDRESSCAPS), p.text.c_str(), bytes);
    caps->dwAddressSize = p.addressSize;
    caps->dwAddressOffset = p.addressOffset;
    return 0;
  });
}

TEST(TelephonyRecordTest, ProviderFieldsOutsideItsRecordAreLeftOut) {
  const uint32_t fixed = sizeof(LINEADDRESSCAPS);
  // "2001" with its terminator takes 10 bytes, so the used size is fixed + 10. Offset fixed + 4
  // would end at fixed + 14, and size 5 holds two whole UTF-16 units, giving "20".
  struct Case {
    const char* what;
    ProviderRecord provider;
    const char* expected;  // null: left out
  } cases[] = {
      {"in place", {10, fixed}, "2001"},
      {"inside the fixed part", {10, 8}, nullptr},
      {"past the used size", {10, fixed + 4}, nullptr},
      {"size overflows", {0xFFFFFFF0u, fixed}, nullptr},
      {"odd size keeps whole characters", {5, fixed}, "20"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> app(512, 0);
    reinterpret_cast<LINEADDRESSCAPS*>(app.data())->dwTotalSize = 512;
    ASSERT_EQ(Fetch(c.provider, app), 0) << c.what;
    auto* caps = reinterpret_cast<LINEADDRESSCAPS*>(app.data());
    if (!c.expected) {
      EXPECT_EQ(caps->dwAddressSize, 0u) << c.what;
      EXPECT_EQ(caps->dwNeededSize, fixed) << c.what;
      continue;
    }
    // The size counts UTF-8 bytes plus the terminator, so "20" gives 3.
    ASSERT_EQ(caps->dwAddressSize, std::strlen(c.expected) + 1) << c.what;
    EXPECT_STREQ(reinterpret_cast<const char*>(app.data() + caps->dwAddressOffset), c.expected) << c.what;
    EXPECT_EQ(caps->dwNeededSize, caps->dwUsedSize) << c.what;
  }
  std::vector<uint8_t> small(64, 0);
  reinterpret_cast<LINEADDRESSCAPS*>(small.data())->dwTotalSize = 64;
  EXPECT_EQ(Fetch({10, fixed}, small), LINEERR_STRUCTURETOOSMALL);
}

}  // namespace
