// Reading payload text: the pair parser and both lookups, the line splitter, the kind table and the record
// of a sent request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/messaging/PayloadText.h"
#include "client/tests/log_capture.h"

namespace {

// Two roads from text to value are held against each other here: CSIPParser::Load followed by the
// member lookups, and the static GetValue, which takes the raw text and writes into the caller's
// buffer. Table rows reach the parameterised tests through ValuesIn, so a new case is usually one
// more row. Splitting, kinds and the request record are checked on texts of the same shape, and
// the record's type and id must agree with what the kind and id readers give. The limit tests
// create their LogCapture before they read, since it has to be there when the warning is written.
struct LookupCase {
  const char* name;
  const char* text;
  const char* key;
  // An empty string covers both a missing key and a key with an empty value, as GetValue(key)
  // gives "" for either; blindFound is what separates the EmptyValue row from the
  // LineWithoutEquals row.
  const char* exact;     // what GetValue(key) gives after Load
  bool blindFound;       // what the case-blind lookup on the text reports
  // Compared only where blindFound is true; the "" in the other rows is a filler.
  const char* blindValue;
};

// A line splits at its first '=', so "Query=a=b" gives key Query and value "a=b". The line_id=3
// rows put a key ending in "id" before Id=7: a lookup that matched inside a line would answer 3.
// Row numbers are compared as text, so Name#01 and Name#1 are different keys whichever comes
// first.
const LookupCase kLookups[] = {
    {"SecondEqualsStaysInTheValue", "ViewClass=DirQuery\r\nQuery=a=b\r\n", "Query", "a=b", true, "a=b"},
    {"CrOnlyLines", "ViewClass=CallInfo\rline_id=3\rId=7\r", "Id", "7", true, "7"},
    {"LfOnlyLines", "ViewClass=CallInfo\nline_id=3\nId=7\n", "Id", "7", true, "7"},
    {"BlankLinesBetween", "\r\n\r\nViewClass=CallInfo\r\n\r\n\r\nId=7\r\n\r\n", "Id", "7", true, "7"},
    {"EmptyValue", "ViewClass=CallInfo\r\nId=\r\nName=a\r\n", "Id", "", true, ""},
    {"DuplicateKeyFirstWins", "Id=first\r\nId=second\r\n", "Id", "first", true, "first"},
    {"ExactLookupMindsLetterCase", "ViewClass=DirQueryResult\r\nCount=3\r\n", "count", "", true, "3"},
    {"LineWithoutEquals", "Id\r\nName=a\r\n", "Id", "", false, ""},
    {"KeyIsTheWholeTextBeforeEquals", "Ids=1\r\nI=2\r\n", "Id", "", false, ""},
    {"LastLineWithoutLineEnd", "ViewClass=CallInfo\r\nId=9", "Id", "9", true, "9"},
    {"RowNumberMatchesAsWritten", "Name#01=a\r\nName#1=b\r\n", "Name#1", "b", true, "b"},
    {"RowNumberWithLeadingZero", "Name#1=b\r\nName#01=a\r\n", "Name#01", "a", true, "a"},
    {"RowKeyFirstWins", "Name#2=a\r\nName#2=b\r\n", "Name#2", "a", true, "a"},
    {"RowKeyIsNotItsField", "Name#2=a\r\n", "Name", "", false, ""},
    {"FieldHoldingAHash", "a#b#1=x\r\na#b=y\r\n", "a#b#1", "x", true, "x"},
};

// GoogleTest finds PrintTo through the type's namespace and uses it to show the parameter; without
// it a failure would list the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, LoadAndBothLookups) {
  const LookupCase& c = GetParam();
  CSIPParser parser;
  parser.Load(c.text);
  EXPECT_EQ(parser.GetValue(c.key), c.exact);
  // The lookup is given no buffer size, so the caller has to supply kValueBufferSize characters.
  // The starting text makes a lookup that reports success without writing fail the comparison
  // below.
  char out[kValueBufferSize] = "unchanged";
  EXPECT_EQ(CSIPParser::GetValue(c.text, c.key, out), c.blindFound);
  if (c.blindFound) {
    EXPECT_STREQ(out, c.blindValue);
  }
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Texts, LookupTest, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys and values are copied into strings of their own, so the result outlives the local parser.
std::vector<std::pair<std::string, std::string>> Pairs(const char* text) {
  CSIPParser parser;
  parser.Load(text);
  std::vector<std::pair<std::string, std::string>> out;
  for (const CSIPMessage& pair : parser.pairs()) out.emplace_back(pair.key, pair.value);
  return out;
}

TEST(ParserTest, EveryLineEndGivesTheSamePairsInOrderWithDuplicatesKept) {
  // Name keeps its place with an empty value, and the second Id stays although a lookup of Id
  // would give the first.
  std::vector<std::pair<std::string, std::string>> expected{
      {"ViewClass", "CallInfo"}, {"Id", "1"}, {"Name", ""}, {"Id", "2"}};
  EXPECT_EQ(Pairs("ViewClass=CallInfo\r\nId=1\r\nName=\r\nId=2\r\n"), expected);
  EXPECT_EQ(Pairs("ViewClass=CallInfo\rId=1\rName=\rId=2\r"), expected);
  // The LF text also holds a blank line and "noequals", which add no pair, and ends without a line
  // end, which still lets Id=2 through: four pairs again.
  EXPECT_EQ(Pairs("ViewClass=CallInfo\nId=1\n\nName=\nnoequals\nId=2"), expected);
}

TEST(ParserTest, NullArgumentsGiveNothingAndANullTextKeepsThePairs) {
  CSIPParser parser;
  parser.Load("Id=1\r\n");
  parser.Load(nullptr);
  EXPECT_EQ(parser.GetValue("Id"), "1");
  EXPECT_EQ(parser.GetValue(nullptr), "");
  char out[kValueBufferSize];
  EXPECT_FALSE(CSIPParser::GetValue(nullptr, "Id", out));
  // The key is present in this text, so the false can come only from the null buffer.
  EXPECT_FALSE(CSIPParser::GetValue("Id=1\r\n", "Id", nullptr));
  parser.Load("Other=2\r\n");  // a new text replaces the old pairs
  EXPECT_EQ(parser.GetValue("Id"), "");
  EXPECT_EQ(Message::getMessageID(nullptr), "");
}

// A row's field read by its number finds what the key "<field>#<n>" finds, whatever else the text holds.
TEST(ParserTest, RowValueFindsWhatItsKeyFinds) {
  CSIPParser parser;
  parser.Load("Count=2\r\nName#1=a\r\nName#01=b\r\nName#2=c\r\nName#2=d\r\nName#=e\r\nName#0=f\r\n"
              "#3=g\r\nName#-1=h\r\nName=i\r\nName#1000000000=j\r\n");
  // Six numbers times four fields compare the two lookups. "Nam" is a mere prefix of Name and must
  // not match it, the empty field with 3 has to find "#3=g", and Name with 1 must pass by Name#01.
  for (int n : {-1, 0, 1, 2, 3, 1000000000}) {
    for (const char* field : {"Name", "", "Nam", "Count"}) {
      const std::string key = std::string(field) + "#" + std::to_string(n);
      EXPECT_EQ(std::string(parser.RowValue(field, n)), parser.GetValue(key.c_str())) << key;
    }
  }
  // The loop above would also pass if both lookups gave nothing, so two results are pinned to
  // fixed values: "c" is the first of the two Name#2 lines, and "j" has a ten-digit number.
  EXPECT_EQ(parser.RowValue("Name", 2), "c");
  EXPECT_EQ(parser.RowValue("Name", 1000000000), "j");
  std::string_view value;
  ASSERT_TRUE(parser.ValueNoCase("name#2", value));
  EXPECT_EQ(value, "c");
}

struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> lines;
};

// A piece counts once its separator has been seen, so the unterminated "Id=1" is dropped, while
// "Id=1\r" is kept even without the LF. The LF after a CR belongs to neither piece: the second
// line is "Id=1" with no line feed in front.
const SplitCase kSplits[] = {
    {"OneUnterminatedLine", "ViewClass=CallInfo", {}},
    {"TwoTerminatedLines", "ViewClass=CallInfo\r\nId=1\r\n", {"ViewClass=CallInfo", "Id=1"}},
    {"OnlyTheFirstOfTwoTerminated", "ViewClass=CallInfo\r\nId=1", {"ViewClass=CallInfo"}},
    {"SeparatorAsLastCharacter", "ViewClass=CallInfo\r\nId=1\r", {"ViewClass=CallInfo", "Id=1"}},
    {"EmptyText", "", {}},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Lines) {
  // The copy hands split a writable buffer and keeps the table's string literal out of its reach.
  std::string copy = GetParam().text;
  std::vector<std::string> lines;
  for (char* line : Message::split(copy.data(), '\r')) lines.emplace_back(line);
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitTest, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

struct KindCase {
  const char* name;
  const char* text;
  // Number and text are expected separately because they can differ: LineDial has the number
  // LINE_DIAL but the text "Unknown", so that text alone does not mean the kind is unrecognised.
  MessageType type;
  const char* typeText;
};

// The kind comes from the first line, which must begin with ViewClass and be ended by a CR; with
// LF alone the answer is MESSAGE_TYPE_NONE. Letter case is ignored and the text comes back in the
// table's spelling, "callinfo" as "CallInfo". The whole value has to match: a trailing blank
// spoils it, and LineQueryResult is not taken for LineQuery.
const KindCase kKinds[] = {
    {"SmallLetters", "ViewClass=callinfo\r\nId=1\r\n", CALL_INFO, "CallInfo"},
    {"TrailingBlank", "ViewClass=CallInfo \r\n", MESSAGE_TYPE_NONE, "Unknown"},
    {"ViewClassNotFirst", "Id=1\r\nViewClass=CallInfo\r\n", MESSAGE_TYPE_NONE, "Unknown"},
    {"NoCarriageReturn", "ViewClass=CallInfo\nId=1\n", MESSAGE_TYPE_NONE, "Unknown"},
    {"LineDialHasNoKindText", "ViewClass=LineDial\r\n", LINE_DIAL, "Unknown"},
    {"DirQuerySmallLetters", "ViewClass=dirquery\r\n", DIR_QUERY, "DirQuery"},
    {"LongerKindIsItsOwn", "ViewClass=LineQueryResult\r\n", LINE_QUERY_RESULT, "LineQueryResult"},
    {"IMMessageStatus", "ViewClass=IMMESSAGESTATUS\r\n", IM_MESSAGE_STATUS, "IMMessageStatus"},
    {"NothingAfterViewClass", "ViewClass\r\n", MESSAGE_TYPE_NONE, "Unknown"},
    {"NotInTheTable", "ViewClass=TrackerNotify\r\n", MESSAGE_TYPE_NONE, "Unknown"},
    {"NoViewClassLine", "Event=Call.Phone.x\r\nSubscriptionState=terminated\r\n", MESSAGE_TYPE_NONE, "Unknown"},
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class KindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindTest, NumberAndText) {
  EXPECT_EQ(Message::getMessageType(GetParam().text), GetParam().type);
  EXPECT_EQ(Message::getMessageTypeString(GetParam().text), GetParam().typeText);
}

INSTANTIATE_TEST_SUITE_P(Texts, KindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KindTest, NullTextHasNoKind) {
  EXPECT_EQ(Message::getMessageType(nullptr), MESSAGE_TYPE_NONE);
  EXPECT_EQ(Message::getMessageTypeString(nullptr), "Unknown");
}

// The small letters show where a text comes from: the record's type reads "LineQuery" from the
// kind table, while the payload inside the log block stays "linequery".
const char kLineQuery[] = "ViewClass=linequery\r\nId=XkuLineQuery\r\nphone_id=SEP001\r\n";

TEST(XKUMessageTest, RecordShowsTypeAndIdInItsLogBlock) {
  XKUMessage record(42, "zvCallController", kLineQuery);
  EXPECT_EQ(record.getType(), "LineQuery");
  EXPECT_EQ(record.getId(), "XkuLineQuery");
  // The closing rule follows the payload directly, so the line break before it is the payload's
  // own last CR LF.
  EXPECT_EQ(record.toString(),
            "==============================\r\nTarget: zvCallController\r\nType  : LineQuery\r\ncseq  : 42\r\n"
            "Id    : XkuLineQuery\r\n------------------------------\r\n" + std::string(kLineQuery) +
                "------------------------------");
  EXPECT_EQ(record.text, record.toString());
}

TEST(XKUMessageTest, CopiesDeriveTypeAndIdAgainAndNullsAreIgnored) {
  XKUMessage record(7, "zvDatabaseServer", "ViewClass=DirQuery\r\nId=zvPopup_FreeToolbar.LOGIN\r\n");
  XKUMessage copy(record);
  EXPECT_EQ(copy.cseq, 7);
  EXPECT_EQ(copy.getTargetName(), "zvDatabaseServer");
  EXPECT_EQ(copy.getType(), "DirQuery");
  EXPECT_EQ(copy.getId(), "zvPopup_FreeToolbar.LOGIN");
  XKUMessage assigned;
  assigned = record;
  EXPECT_EQ(assigned.getPayload(), record.getPayload());
  EXPECT_EQ(assigned.getId(), record.getId());

  // With no payload the type is "", not "Unknown"; "Unknown" appears once setPayload has given the
  // record a text whose kind has no name, as LineDial below.
  XKUMessage empty(3, nullptr, nullptr);
  EXPECT_EQ(empty.getPayload(), "");
  EXPECT_EQ(empty.getType(), "");
  EXPECT_EQ(empty.getId(), "");
  EXPECT_EQ(empty.getTargetName(), "");
  empty.setPayload("ViewClass=LineDial\r\n");
  EXPECT_EQ(empty.getType(), "Unknown");
}

// Oversize input: the reading limits cut it, nothing is written past a buffer (the sanitizer run checks), and
// each cut is logged at WARN.
TEST(LimitsTest, TextBeyondTheReadingLimitIsNotRead) {
  LogCapture log;
  // The filler alone is as long as the reading limit, so Late starts beyond it whatever the
  // limit's value, while Id in front is still read.
  std::string text = "Id=1\r\n" + std::string(kMaxPayloadText, 'x') + "\r\nLate=2\r\n";
  CSIPParser parser;
  parser.Load(text.c_str());
  EXPECT_EQ(parser.GetValue("Id"), "1");
  EXPECT_EQ(parser.GetValue("Late"), "");
  char out[kValueBufferSize];
  EXPECT_FALSE(CSIPParser::GetValue(text.c_str(), "late", out));
  // One warning satisfies this check; it does not tell which of the two reads wrote it.
  EXPECT_NE(log.Text().find("[WARN ]"), std::string::npos);
}

TEST(LimitsTest, LongLineIsCutToTheLineLimitInBothLookups) {
  LogCapture log;
  std::string text = "Id=" + std::string(6000, 'v') + "\r\nNext=1\r\n";
  CSIPParser parser;
  parser.Load(text.c_str());
  // The limit counts the whole line, key included: "Id=" takes 3 characters and the rest is left
  // for the value. The cut tail is skipped and not read as a further line, so Next is still found.
  EXPECT_EQ(parser.GetValue("Id").size(), kMaxPayloadLine - 3);
  EXPECT_EQ(parser.GetValue("Next"), "1");
  std::vector<char> out(kValueBufferSize);
  ASSERT_TRUE(CSIPParser::GetValue(text.c_str(), "id", out.data()));
  EXPECT_EQ(std::string(out.data()).size(), kMaxPayloadLine - 3);
  EXPECT_NE(log.Text().find("[WARN ]"), std::string::npos);
}

TEST(LimitsTest, SplitReturnsAtMostTheLineLimit) {
  LogCapture log;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "a\r\n";
  auto lines = Message::split(text.data(), '\r');
  EXPECT_EQ(lines.size(), kMaxSplitLines);
  // The last entry is one plain line, which shows that the lines past the limit are dropped and
  // not joined to it.
  EXPECT_STREQ(lines.back(), "a");
  EXPECT_NE(log.Text().find("[WARN ]"), std::string::npos);
}

TEST(NumberTest, AtoiRulesAndFlags) {
  // Leading blanks and a sign are accepted and reading stops at the first other character, so
  // "+1x" gives 1 and "true" gives 0. The flag is set for the number 1 alone, not for 2 or -5.
  // Numbers too large for an int end at its limits; the lowest is written as a subtraction because
  // its digits without the sign do not fit an int.
  const struct {
    const char* text;
    int number;
    bool flag;
  } cases[] = {{"", 0, false},      {"1", 1, true},          {" 1", 1, true},       {"+1x", 1, true},
               {"true", 0, false},  {"2", 2, false},         {"-5", -5, false},     {"12abc", 12, false},
               {"99999999999", 2147483647, false},           {"-99999999999", -2147483647 - 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(PayloadNumber(c.text), c.number) << c.text;
    EXPECT_EQ(PayloadFlag(c.text), c.flag) << c.text;
  }
}

}  // namespace
