/*
 * Checks the registry text parser and formatter on strings alone, without a store. One test reads
 * each data form, one goes through bad lines in strict and lenient parsing, and the last formats a
 * section and parses the result again. RegDwordValue, RegStringValue and RegValueText turn values
 * into bytes and back, so the checks also rely on them.
 */
#include <gtest/gtest.h>

#include "platform/registry/regtext.h"

namespace {

using namespace platform;
using namespace platform::regtext;

// The text starts with a byte order mark, which has to be dropped for the header to match.
TEST(RegText, ReadsEveryForm) {
  Parsed parsed = Parse(
      "\xEF\xBB\xBFREGEDIT4\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n"
      "@=\"default\"\n"
      "\"Text\"=\"say \\\"hi\\\" C:\\\\x\"\n"
      "\"Number\"=dword:0000abcd\n"
      "\"Bytes\"=hex:01,02,\\\n"
      "    03\n"
      "\"Multi\"=hex(7):61,00,00\n"
      "\"Empty\"=hex:\n"
      "\"Removed\"=-\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\n",
      true);
  ASSERT_EQ(parsed.errorLine, 0) << parsed.error;
  ASSERT_EQ(parsed.sections.size(), 2u);
  const Section& a = parsed.sections[0];
  EXPECT_EQ(a.path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\A");
  // Seven although the key takes eight lines, since the two lines of "Bytes" make one entry.
  ASSERT_EQ(a.entries.size(), 7u);
  EXPECT_EQ(a.entries[0].name, "");
  // Each escaped quote and backslash in the file becomes a single character.
  EXPECT_EQ(RegValueText(a.entries[1].value), "say \"hi\" C:\\x");
  EXPECT_EQ(a.entries[2].value.data, RegDwordValue(0xabcd).data);
  EXPECT_EQ(a.entries[3].value.type, REG_BINARY);
  // The backslash and the blanks before 03 vanish when the lines are joined.
  EXPECT_EQ(a.entries[3].value.data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(a.entries[4].value.type, REG_MULTI_SZ);
  // Empty data is a value of its own kind, unlike "Removed", where the entry asks for deletion.
  EXPECT_TRUE(a.entries[5].value.data.empty());
  EXPECT_TRUE(a.entries[6].remove);
  EXPECT_TRUE(parsed.sections[1].remove);
  EXPECT_EQ(parsed.sections[1].path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\B");
}

TEST(RegText, StrictParsingNamesTheFirstBadLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"[HKLM\\A]\n", 1},                              // no header
      {"REGEDIT4\n\"a\"=dword:1\n", 2},                // value before any key
      {"REGEDIT4\n[HKLM\\A\n", 2},                     // unclosed key
      {"REGEDIT4\n[HKLM\\A]\n\"a\"=dword:123456789\n", 3},  // nine digits
      {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:1,zz\n", 3},
      {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex(q):00\n", 3},
      {"REGEDIT4\n[HKLM\\A]\n\"a\"=\"open\n", 3},
      {"REGEDIT4\n[HKLM\\A]\n\"a\"\n", 3},
      {"REGEDIT4\n[HKLM\\A]\nname=1\n", 3},
      {"REGEDIT4\n[HKLM\\A]\n\"a\"=\"x\" trailing\n", 3},
  };
  for (const auto& c : cases) {
    Parsed strict = Parse(c.text, true);
    EXPECT_EQ(strict.errorLine, c.line) << c.text;
    // In several cases the key before the bad line was good, yet strict parsing must not hand it
    // out.
    EXPECT_TRUE(strict.sections.empty()) << c.text;
  }
  // Lenient parsing (key files) keeps the good lines around a bad one.
  Parsed lenient = Parse("REGEDIT4\n[HKLM\\A]\n\"a\"=dword:1\n\"b\"=dword:xyz\n\"c\"=dword:3\n", false);
  ASSERT_EQ(lenient.sections.size(), 1u);
  // "a" and "c"; the bad "b" between them is dropped.
  EXPECT_EQ(lenient.sections[0].entries.size(), 2u);
  // The error is still reported, so a lenient caller can tell that something was skipped.
  EXPECT_EQ(lenient.errorLine, 4);
}

TEST(RegText, FormatsWhatItReads) {
  Section section;
  section.path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
  // One value for each way of writing: dword, a text with escapes, a text that needs hex and a
  // list longer than a line.
  section.entries = {
      {"LSS Mode", RegDwordValue(1), false},
      {"Domain", RegStringValue("a\"b\\c"), false},
      {"Multi line", RegStringValue("a\nb"), false},
      {"Big", RegValue{REG_BINARY, std::vector<uint8_t>(60, 0x11)}, false},
  };
  std::string text = FormatFile({section});
  EXPECT_EQ(text.substr(0, text.find("\"Multi")),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrin Systems\\zvLocalSipServer]\n"
            "\"LSS Mode\"=dword:00000001\n\"Domain\"=\"a\\\"b\\\\c\"\n");
  // The line break is 0a, below 0x20, so the text is written as bytes with its type, 1, and its
  // closing NUL.
  EXPECT_NE(text.find("\"Multi line\"=hex(1):61,0a,62,00\n"), std::string::npos);
  EXPECT_NE(text.find("\\\n  11,"), std::string::npos);  // long lists go on over lines
  Parsed back = Parse(text, true);
  ASSERT_EQ(back.errorLine, 0) << back.error;
  ASSERT_EQ(back.sections.size(), 1u);
  ASSERT_EQ(back.sections[0].entries.size(), section.entries.size());
  for (size_t i = 0; i < section.entries.size(); ++i) {
    EXPECT_EQ(back.sections[0].entries[i].name, section.entries[i].name);
    EXPECT_EQ(back.sections[0].entries[i].value.data, section.entries[i].value.data);
    // Without the type in hex(1) the text with a line break would come back as plain binary data.
    EXPECT_EQ(back.sections[0].entries[i].value.type, section.entries[i].value.type);
  }
}

}  // namespace
