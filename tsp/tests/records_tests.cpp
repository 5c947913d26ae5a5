// The call records and the call list, the line records, the bounded dump text and the writer of texts into
// telephony records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tsp/Source/CallInfo.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/tsp_fixture.h"

namespace {

using tsp_testing::TspTest;

// Gives the record address 0 unless told otherwise; the TCallInfo constructor by itself leaves the
// address at -1. Returning the record by value lets the case tables build theirs in place.
TCallInfo Call(HTAPICALL htCall, HDRVCALL hdCall, int32_t callId, int32_t addressId = 0) {
  TCallInfo call(htCall, hdCall, callId);
  call.m_addressId = addressId;
  return call;
}

class CallList : public TspTest {};

TEST_F(CallList, InsertKeepsHandlesUniqueExceptAnUnnamedCall) {
  struct Case {
    const char* name;
    TCallInfo present, added;
    bool stored;  // the added record became a record of its own
  };
  // Either handle alone makes an added call a duplicate, but an htCall of 0 is not compared, since
  // several calls can wait for their TAPI handle at once. So (0, 1) and (0, 2) are both stored,
  // while (0, 1) twice is one record because hdCall 1 repeats.
  const std::vector<Case> cases = {
      {"new handles", Call(0x10, 1, 5), Call(0x11, 2, 6), true},
      {"same htCall", Call(0x10, 1, 5), Call(0x10, 2, 6), false},
      {"same hdCall", Call(0x10, 1, 5), Call(0x11, 1, 6), false},
      {"two calls TAPI has not named", Call(0, 1, 5), Call(0, 2, 6), true},
      {"unnamed call, same hdCall", Call(0, 1, 5), Call(0, 1, 6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCallInfoList list;
    TCallInfo* first = list.insert(c.present, __FILE__, __LINE__, "test");
    ASSERT_NE(first, &c.present) << "the list keeps a copy";
    // On a duplicate, insert returns the older record instead of null and copies nothing from the
    // new one. A caller that goes on with the returned pointer may therefore hold call id 5
    // although it offered 6.
    TCallInfo* second = list.insert(c.added, __FILE__, __LINE__, "test");
    EXPECT_EQ(list.GetCount(), c.stored ? 2 : 1);
    if (c.stored) {
      EXPECT_EQ(second->m_callId, 6);
      EXPECT_EQ(list.GetAt(1), second);
    } else {
      EXPECT_EQ(second, first) << "the record already present answers";
      EXPECT_EQ(first->m_callId, 5) << "and is left as it was";
    }
  }
}

TEST_F(CallList, FindersTakeTheFirstMatchInListOrder) {
  // Address 1 holds hdCalls 20, 21 and 22, address 2 holds 23 and 24, in that insertion order. The
  // expectations below depend on the order, because several records match the same search.
  TCallInfoList list;
  TCallInfo conference = Call(0x20, 20, kConferenceCallId, 1);
  TCallInfo unnumbered = Call(0x21, 21, -1, 1);
  TCallInfo numbered = Call(0x22, 22, 7, 1);
  numbered.m_dwCallState = LINECALLSTATE_CONNECTED;
  TCallInfo shared = Call(0x23, 23, 8, 2);
  shared.m_dwCallState = LINECALLSTATE_CONNECTED;
  shared.m_dwCallType = 1;
  shared.SetDigitModes(LINEDIGITMODE_DTMF);
  TCallInfo secondUnnumbered = Call(0x24, 24, -1, 2);
  for (const TCallInfo* c : {&conference, &unnumbered, &numbered, &shared, &secondUnnumbered})
    list.insert(*c, __FILE__, __LINE__, "test");

  // Reduces a finder's answer to its hdCall, with 0 for null, so a miss fails an expectation
  // instead of crashing the test. No record here may use hdCall 0.
  auto hd = [](const TCallInfo* c) { return c ? static_cast<int>(c->m_hdCall) : 0; };
  // The two -1 arguments differ in meaning: the first is a call id to match, the second an address
  // that stands for any address. Records 21 and 24 both have call id -1, and 21 comes first in the
  // list.
  EXPECT_EQ(hd(list.FindByCallId(-1, -1)), 21) << "the first call without a protocol call";
  EXPECT_EQ(hd(list.FindByCallId(-1, 2)), 24);
  // Call id 7 exists, but on address 1, so an explicit address has to match as well.
  EXPECT_EQ(hd(list.FindByCallId(7, 2)), 0);
  EXPECT_EQ(hd(list.FindActiveOnAddress(1)), 22) << "neither the conference nor the unnumbered call";
  EXPECT_EQ(hd(list.FindActiveOnAddress(3)), 0);
  EXPECT_EQ(hd(list.FindByState(LINECALLSTATE_CONNECTED, 2)), 23);
  // Record 23 is connected on address 2, yet its call type 1 keeps it out of the local search,
  // although FindByState has just returned it.
  EXPECT_EQ(hd(list.FindLocalByState(LINECALLSTATE_CONNECTED, 2)), 0) << "the shared line in use elsewhere";
  EXPECT_EQ(hd(list.FindLocalByState(LINECALLSTATE_CONNECTED, -1)), 22);
  EXPECT_EQ(hd(list.FindDigitMonitoring()), 23);
  EXPECT_EQ(hd(list.FindByHtCall(0x24)), 24);
  EXPECT_EQ(hd(list.FindByHdCall(20)), 20);
  EXPECT_EQ(list.GetAt(5), nullptr) << "a position equal to the count";
  EXPECT_EQ(list.GetAt(-1), nullptr);

  // remove takes an hdCall, RemoveByHtCall an htCall. Records 22 and 20 go, the unknown 99 changes
  // nothing, and 21, 23 and 24 close up, so 21 moves to position 0.
  list.remove(22);
  list.RemoveByHtCall(0x20, __FILE__, __LINE__, "test");
  list.remove(99);  // nothing of that handle
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(hd(list.GetAt(0)), 21);
}

TEST_F(CallList, TracesTellAssociationsRemovalsAndLeftovers) {
  OpenTrace();
  TCallInfo call = Call(0x30, 30, -1, 2);
  call.m_lineInst = 3;
  // The record has no call id yet, so the first association is traced as "associates". The second
  // finds 7 in place and is traced as "reassociates", naming the id it replaces.
  call.AssociateCallId(7);
  call.AssociateCallId(9);
  TCallInfoList list;
  // Emptying an empty list must stay silent. The later RemoveAll finds one call, and the search
  // from warning + 1 proves that only that one warned.
  list.RemoveAll();
  list.insert(call, __FILE__, __LINE__, "tagged");
  list.Dump();
  list.RemoveAll();
  TspCloseTrace();

  const std::string trace = TraceText();
  EXPECT_NE(trace.find("ExistedHTAPI hdCall = 30 associates with callId = 7, lineInst = 3, addressID = 2"),
            std::string::npos);
  EXPECT_NE(trace.find("ExistedHTAPI hdCall = 30 (preCallId = 7) reassociates with callId = 9"), std::string::npos);
  EXPECT_NE(trace.find("tagged *** Insert call hdCall = 30"), std::string::npos);
  EXPECT_NE(trace.find("===================> #1 / 1"), std::string::npos);
  EXPECT_NE(trace.find("    CallID = 9, LineID = 3, lankoCalState=?"), std::string::npos);
  // One warning: the empty list had nothing left over.
  const size_t warning = trace.find("Warning : still have some call");
  ASSERT_NE(warning, std::string::npos);
  EXPECT_EQ(trace.find("Warning : still have some call", warning + 1), std::string::npos);
}

TEST(CallRecord, TextFormNamesStateCatalogAndDigits) {
  struct Case {
    uint32_t catalog, digitsType;
    const char* digits;
    const char* ending;
  };
  // A normal catalog and the digits type "none" add nothing to the text, so the first case ends
  // with the state names. Values without a name, here catalog 12 and digits type 9, still give a
  // readable text instead of an error.
  const std::vector<Case> cases = {
      {kCatalogNormal, kDigitsNone, "", "callState=CONNECTED, lankoState=Connected"},
      {kCatalog1stPartyTransfer, kDigitsPark, "1234", "lankoState=Connected, catalog=1stPartyTransfer, park#=1234"},
      {kCatalogNormal, kDigitsTransfer, "55", "lankoState=Connected, transf#=55"},
      {12, 9, "1", ", catalog=?, digitsTypeUnknow=1"},
  };
  for (const Case& c : cases) {
    TCallInfo call(0x40, 40, 17);
    call.m_dwCallState = LINECALLSTATE_CONNECTED;
    call.m_lankoState = 5;
    call.m_callCatalog = c.catalog;
    call.m_digitsType = c.digitsType;
    CopyFieldText(call.m_szDigits, c.digits);
    const std::string text = call.ToString();
    SCOPED_TRACE(text);
    // The length has to be asserted first: with a text shorter than the ending, the unsigned
    // subtraction below would wrap and substr would throw.
    ASSERT_GE(text.size(), std::strlen(c.ending));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.ending)), c.ending);
    // rfind with position 0 can match only at the start, so this is a prefix test. Address and
    // line instance show the -1 that the constructor gave them.
    EXPECT_EQ(text.rfind("hdCall = 40, addressID=-1, lineInst=-1, callId=17, ", 0), 0u);
  }
  TCallInfo fresh;
  EXPECT_EQ(fresh.m_dwCallState, LINECALLSTATE_UNKNOWN);
  EXPECT_EQ(fresh.m_dwOrigin, LINECALLORIGIN_UNKNOWN);
  EXPECT_EQ(fresh.m_callId, -1);
  TCallInfo made(0x41, 41, 3);
  EXPECT_EQ(made.m_hdParentCall, 41u) << "a new call is its own parent";
}

TEST(CallRecord, LongTextsAreCutAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string text;
    std::string stored;
  };
  // Each field takes 79 bytes of text. 78 letters and a two-byte character need 80, so the whole
  // character is dropped and 78 bytes remain; 77 letters and the same character need exactly 79
  // and stay complete. Cutting inside a character would leave invalid UTF-8.
  const std::string a79(79, 'a'), a78(78, 'a');
  const std::vector<Case> cases = {
      {"fits", a79, a79},
      {"one too long", a79 + "b", a79},
      {"two-byte character across the end", a78 + "\xC3\xA9", a78},
      {"three-byte character across the end", std::string(77, 'a') + "\xE2\x82\xAC", std::string(77, 'a')},
      {"two-byte character that fits", std::string(77, 'a') + "\xC3\xA9", std::string(77, 'a') + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCallInfo call;
    call.SetDisplay(c.text.c_str());
    call.SetDigits(c.text.c_str(), kDigitsForward);
    CopyFieldText(call.m_szDestAddress, c.text.c_str());
    // SetDisplay, SetDigits and CopyFieldText are separate ways into the record, but all three
    // fields must show the same cut.
    for (const char* field : {call.m_szDisplay, call.m_szDigits, call.m_szDestAddress})
      EXPECT_EQ(std::string(field), c.stored);
  }
  TCallInfo call;
  call.SetDisplay("kept");
  call.SetDisplay(nullptr);
  EXPECT_STREQ(call.m_szDisplay, "kept") << "a missing text changes nothing";
  call.ClearDigits();
  EXPECT_EQ(call.m_digitsType, kDigitsNone);
}

TEST(SafeString, HoldsCapacityPlusFourAndCutsTheRest) {
  // A text that is not strict gives four characters beyond the capacity asked for: 8192 + 4 =
  // 8196. Assign replaces the content, while AppendFormat fills only what is left, here 8193 of
  // the 9000 characters after "abc".
  ZvSafeString text(8192, false);
  const std::string big(9000, 'x');
  text.Assign(big.c_str());
  EXPECT_EQ(std::strlen(text.c_str()), 8196u);
  text.Assign("abc");
  EXPECT_STREQ(text.c_str(), "abc");
  text.AppendFormat("%s", big.c_str());
  EXPECT_EQ(text.length(), 8196u);
  text.AppendFormat("%d", 5);  // no room left: nothing written
  EXPECT_EQ(std::strlen(text.c_str()), 8196u);

  ZvSafeString small(4, false);
  small.Assign("0123456789");
  EXPECT_STREQ(small.c_str(), "01234567");
  // A negative capacity counts as 0, which leaves just the four extra characters.
  ZvSafeString negative(-5, false);
  negative.Assign("abcdefg");
  EXPECT_STREQ(negative.c_str(), "abcd");
}

TEST(SafeString, AStrictTextThatReachesItsCapacityEndsTheProcess) {
  // EXPECT_DEATH runs the block in a child process, so the test program survives. Ten characters
  // overrun the strict capacity of 8; the seven below are the longest text that stays short of it.
  EXPECT_DEATH(
      {
        ZvSafeString text(8, true);
        text.Assign("0123456789");
      },
      "");
  ZvSafeString text(8, true);
  text.Assign("0123456");  // one short of the capacity
  EXPECT_STREQ(text.c_str(), "0123456");
}

// Has the layout of a variable-length TAPI record: the three sizes, a size and offset pair for one
// text, then room for the text itself. Offsets count from the start of the record, so the first
// text lands at offset 20, right after five 32-bit fields.
struct TestRecord {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwNameSize, dwNameOffset;
  uint8_t room[64];
};

TEST(TapiString, WritesUtf16WhenItFitsAndAlwaysCountsTheNeed) {
  struct Case {
    const char* name;
    uint32_t total;
    const char* text;
    bool written;
    std::u16string wide;
  };
  const uint32_t fixed = offsetof(TestRecord, room);
  const std::vector<Case> cases = {
      {"plain", sizeof(TestRecord), "Line 1", true, u"Line 1"},
      {"two-byte characters", sizeof(TestRecord), "Z\xC3\xBCrich", true, u"Z\u00FCrich"},
      {"exactly enough room", fixed + 14, "Line 1", true, u"Line 1"},
      {"one byte short", fixed + 13, "Line 1", false, u""},
      {"no room at all", fixed, "x", false, u""},
      {"empty text", sizeof(TestRecord), "", true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRecord record{};
    record.dwTotalSize = c.total;
    record.dwNeededSize = record.dwUsedSize = fixed;
    // The need follows from the UTF-16 length. A text that is not written has no expected wide
    // form, so its byte count stands in, which is right only because those texts are plain ASCII.
    const uint32_t need = static_cast<uint32_t>(2 * (c.wide.empty() && !c.written ? std::strlen(c.text) + 1
                                                                                  : c.wide.size() + 1));
    EXPECT_EQ(AppendTapiString(&record, c.text, &record.dwNameSize, &record.dwNameOffset), c.written);
    // The needed size grows even when the text is refused, so that a caller can learn how large a
    // record to offer next. The used size and the text's own fields change only on success.
    EXPECT_EQ(record.dwNeededSize, fixed + need);
    if (c.written) {
      EXPECT_EQ(record.dwNameOffset, fixed);
      EXPECT_EQ(record.dwNameSize, need);
      EXPECT_EQ(record.dwUsedSize, fixed + need);
      std::u16string stored(c.wide.size(), u'\0');
      std::memcpy(stored.data(), record.room, c.wide.size() * 2);
      EXPECT_EQ(stored, c.wide);
    } else {
      EXPECT_EQ(record.dwUsedSize, fixed);
      EXPECT_EQ(record.dwNameSize, 0u);
    }
  }
}

TEST(LineRecords, TextFormAndNumbers) {
  LankoLineInfo line;
  line.channels = 2;
  line.monitorType = 5;
  line.lineInstance = 3;
  line.inactive = 1;
  line.autoLine = true;
  line.forwardAll = "1000";
  line.label = "Park";
  // Flags are written as numbers, so autoLine appears as 1, and texts that were not set appear as
  // <null>, which keeps each field at its place between the semicolons.
  EXPECT_EQ(line.ToString(), "2;5;3;1;1;1000;<null>;<null>;<null>;Park;<null>");
  // The test never sets textForm; the ToString call above leaves its result there.
  EXPECT_EQ(line.textForm, line.ToString());

  // The number is read from the leading digits, so "4711 desk" gives 4711 and a text without
  // leading digits gives 0.
  EXPECT_EQ(SpecialLine("4711 desk", 2, 1).numberValue, 4711);
  EXPECT_EQ(SpecialLine("desk", 2, 1).numberValue, 0);
  EXPECT_EQ(SpecialLine("desk", 2, 1).active, 0u);
}

}  // namespace
