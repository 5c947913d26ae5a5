// The device-specific texts: reading them out of records only where they lie wholly inside, and splitting them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callcontroller/tapi/DevSpecific.h"

namespace {

TEST(DevSpecificParse, LineTexts) {
  struct Case {
    const char* text;
    int format, version, autoLine;
    const char* binding;
    const char* server;
  } cases[] = {
      {"1;9;2;<null>;10.1.1.5", 1, 9, 2, "", "10.1.1.5"},
      {"", 1, 3, 1, "", "192.168.1.1"},
      {"1;9;2;<NULL>;<NULL>", 1, 9, 2, "", ""},
      {"4;5", 4, 5, 1, "", "192.168.1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDevCaps_DevSpecific r;
    ParseDevCaps_DevSpecific(c.text, r);
    EXPECT_EQ(r.Format, c.format);
    EXPECT_EQ(r.ProtocolVersion, c.version);
    EXPECT_EQ(r.AutoLineButton, c.autoLine);
    EXPECT_EQ(r.BindingAddress, c.binding);
    EXPECT_EQ(r.ServerAddress, c.server);
  }
}

// ButtonID has no place in the text; the eleven fields start at ButtonType.
TEST(DevSpecificParse, AddressTexts) {
  TAddressCaps_DevSpecific full;
  ParseAddressCaps_DevSpecific("1;3;2;0;1;2001;2002;2003;<null>;Line 2;Sales", full);
  EXPECT_EQ(full.ButtonID, 0);
  EXPECT_EQ(full.ButtonType, 1);
  EXPECT_EQ(full.ButtonFunction, 3);
  EXPECT_EQ(full.ButtonLineInstance, 2);
  EXPECT_EQ(full.ButtonIgnored, 0);
  EXPECT_EQ(full.ButtonAutoLine, 1);
  EXPECT_EQ(full.ButtonCallForwardAll, "2001");
  EXPECT_EQ(full.ButtonCallForwardBusy, "2002");
  EXPECT_EQ(full.ButtonCallForwardNoAnswer, "2003");
  EXPECT_EQ(full.ButtonIntercomTo, "");
  EXPECT_EQ(full.ButtonLabel, "Line 2");
  EXPECT_EQ(full.ButtonDisplayName, "Sales");

  // An empty field moves the rest forward; the fields the text does not reach keep their values.
  TAddressCaps_DevSpecific shifted;
  // The 7 is neither a default nor a value in the text, so it proves the field was not written.
  // With the empty third field skipped, 0 lands in ButtonLineInstance and 1 in ButtonIgnored, and
  // nothing is left for this one.
  shifted.ButtonAutoLine = 7;
  ParseAddressCaps_DevSpecific("1;3;;0;1", shifted);
  EXPECT_EQ(shifted.ButtonType, 1);
  EXPECT_EQ(shifted.ButtonFunction, 3);
  EXPECT_EQ(shifted.ButtonLineInstance, 0);
  EXPECT_EQ(shifted.ButtonIgnored, 1);
  EXPECT_EQ(shifted.ButtonAutoLine, 7);
}

// A call record of 400 bytes filled up to usedSize, with a device-specific area as given.
struct Record {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(400, 0);
  LINECALLINFO* info() { return reinterpret_cast<LINECALLINFO*>(bytes.data()); }
  Record(const std::u16string& text, uint32_t offset, uint32_t size, uint32_t used = 400) {
    info()->dwTotalSize = 400;
    info()->dwUsedSize = used;
    info()->dwDevSpecificOffset = offset;
    info()->dwDevSpecificSize = size;
    // The offset and size go into the record as given, even when they point outside, but the copy
    // stays inside the 400 bytes. Testing the offset first keeps the subtraction from wrapping:
    // offset 420 copies nothing, offset 340 leaves room for 60 bytes.
    size_t n = std::min<size_t>(text.size() * 2, bytes.size() > offset ? bytes.size() - offset : 0);
    if (n) std::memcpy(bytes.data() + offset, text.data(), n);
  }
};

TEST(DevSpecificRead, OnlyTextsWhollyInsideTheRecord) {
  const std::u16string text = u"42";
  // The length is passed because construction from a plain literal would stop at the NUL; three
  // characters make the 6 bytes used below.
  const std::u16string ended(u"42\0", 3);
  // Each rejected case breaks one rule. 340 + 6 = 346 lies within the 400 bytes but past the 344
  // filled; 0xFFFFFFFE + 6 wraps to 4 in 32 bits and would look valid; 5 bytes are no whole number
  // of 16-bit characters; and the 8 bytes of "4299" hold no terminator.
  struct Case {
    const char* name;
    std::u16string content;
    uint32_t offset, size, used;
    const char* expected;
  } cases[] = {
      {"a good text", ended, 340, 6, 400, "42"},
      {"no text", ended, 340, 0, 400, ""},
      {"offset past the block", ended, 420, 6, 400, ""},
      {"past what was filled", ended, 340, 6, 344, ""},
      {"size wraps around", ended, 0xFFFFFFFE, 6, 400, ""},
      {"odd size", ended, 340, 5, 400, ""},
      {"no NUL", text + u"99", 340, 8, 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r(c.content, c.offset, c.size, c.used);
    EXPECT_EQ(GetCallInfo_DevSpecific(r.info()), c.expected);
  }
  EXPECT_EQ(GetCallInfo_DevSpecific(nullptr), "");
  EXPECT_EQ(GetDevCaps_DevSpecific(nullptr), "");
  EXPECT_EQ(GetAddressCaps_DevSpecific(nullptr), "");
}

}  // namespace
