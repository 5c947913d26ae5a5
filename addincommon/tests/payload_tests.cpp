// The payload text: lookups in raw text, the split into a dictionary, the conversions, the kind tables and the
// routing of replies by their Id.
#include <gtest/gtest.h>

#include <climits>

#include "addincommon/Payload.h"

namespace {

// One payload text looked up in both kind tables. The same ViewClass can have a different number
// in each, as the tracker has 12 and 20, so a row carries both results.
struct KindCase {
  const char* name;
  const char* text;
  // 0 means the table has no such kind, so a row with one 0 shows a kind that only the other table
  // knows.
  int toolbar, addin;
};

TEST(MessageType, KindsOfBothTablesFromTheViewClass) {
  const KindCase cases[] = {
      {"call info", "ViewClass=CallInfo\r\nId=1\r\n", 1, 1},
      {"lower-case key and value", "viewclass=callinfo\r\n", 1, 1},
      {"a leading blank is part of the value", "ViewClass= CallInfo\r\n", 0, 0},
      {"call state", "ViewClass=CallState\r\n", 2, 2},
      {"line query result", "ViewClass=LineQueryResult\r\n", 5, 5},
      {"tracker", "ViewClass=TrackerNotify\r\n", 12, 20},
      {"line notification", "ViewClass=LineNotification\r\n", 20, 21},
      {"presence update response", "ViewClass=PresenceInfoUpdateResponse.User\r\n", 13, 12},
      {"group list: toolbar only", "ViewClass=PresenceInfoResponse.GroupList\r\n", 7, 0},
      {"keep-alive: add-in only", "ViewClass=KeepAliveResponse\r\n", 0, 10},
      {"transfer without line: add-in only", "ViewClass=OutlookLineTransferNoLineId\r\n", 0, 18},
      {"dial plan", "ViewClass=Sync.DialPlan\r\n", 28, 29},
      {"presence notification", "ViewClass=PresenceInfoUpdateNotification\r\n", 29, 30},
      {"subscription state as a ViewClass", "ViewClass=Subscription.State\r\n", 0, 31},
      {"LF-only lines", "Id=7\nViewClass=ButtonInfo\n", 27, 28},
      {"no ViewClass", "Event=Subscription.State\r\nSubscriptionState=terminated\r\n", 0, 0},
      {"unknown kind", "ViewClass=Nothing\r\n", 0, 0},
      {"a kind's prefix", "ViewClass=Call\r\n", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Message::getMessageType(c.text, ToolbarMessageKinds()), c.toolbar) << c.name;
    EXPECT_EQ(Message::getMessageType(c.text, AddinMessageKinds()), c.addin) << c.name;
  }
  EXPECT_EQ(Message::getMessageType(nullptr, ToolbarMessageKinds()), 0);
  // The rows above name only part of each table; the sizes also catch an entry added or dropped
  // that no row covers. A new kind needs its count changed here.
  EXPECT_EQ(ToolbarMessageKinds().size(), 23u);
  EXPECT_EQ(AddinMessageKinds().size(), 24u);
}

// Each text goes through both readers, whose rules differ: GetPayloadValue ignores the case of the
// key and passes over an empty value when a later line has one, while SplitPayload keeps keys that
// differ in case apart and holds on to the first line. Name= followed by Name=Ann thus gives Ann
// from the first and empty text from the second.
TEST(PayloadText, ValuesRunToTheLineEndAndTheFirstLineWins) {
  struct Case {
    const char* name;
    const char* text;
    const char* key;
    // Empty both for an absent key and for one without a value; the result does not tell them
    // apart.
    const char* value;               // GetPayloadValue
    // Order counts in the comparison, and capitals sort before small letters: ID comes before Id.
    std::vector<std::pair<std::string, std::string>> dictionary;  // SplitPayload, in key order
  };
  const Case cases[] = {
      {"plain", "ViewClass=X\r\nCount=3\r\n", "count", "3", {{"Count", "3"}, {"ViewClass", "X"}}},
      {"Id then ID", "Id=first\r\nID=second\r\n", "Id", "first", {{"ID", "second"}, {"Id", "first"}}},
      {"a second = stays in the value", "Query=12=34\r\n", "Query", "12=34", {{"Query", "12=34"}}},
      {"key= alone, then a value", "Name=\r\nName=Ann\r\n", "Name", "Ann", {{"Name", ""}}},
      {"key= alone", "Name=\r\n", "Name", "", {{"Name", ""}}},
      {"a key without =", "Flag\r\nA=1\r\n", "Flag", "", {{"A", "1"}, {"Flag", ""}}},
      {"a line beginning with =", "=orphan\r\nA=1\r\n", "orphan", "", {{"A", "1"}}},
      {"LF only and blank lines", "A=1\n\n\nB=2\n", "B", "2", {{"A", "1"}, {"B", "2"}}},
      {"no final line end", "A=1\r\nB=tail", "b", "tail", {{"A", "1"}, {"B", "tail"}}},
      {"first of two equal keys", "A=1\r\nA=2\r\n", "A", "1", {{"A", "1"}}},
      {"absent", "A=1\r\n", "Z", "", {{"A", "1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPayloadValue(c.text, c.key), c.value) << c.name;
    // A new Message for each row keeps one row's entries out of the next.
    Message message;
    SplitPayload(message, c.text);
    // Comparing the whole contents makes an extra, missing or differently spelled key fail the
    // row, not just a wrong value.
    std::vector<std::pair<std::string, std::string>> got(message.m_dictionary.begin(), message.m_dictionary.end());
    EXPECT_EQ(got, c.dictionary) << c.name;
  }
  EXPECT_EQ(Message::getMessageID("Id=first\r\nID=second\r\n"), "first");
  // A null text must leave the dictionary as it was, neither cleared nor added to.
  Message untouched;
  untouched.m_dictionary["kept"] = "yes";
  SplitPayload(untouched, nullptr);
  EXPECT_EQ(untouched.m_dictionary.size(), 1u);
}

TEST(PayloadText, DictionaryLookups) {
  PayloadDictionary dictionary;
  dictionary["Count"] = "2";
  EXPECT_EQ(dictionary.Item("Count"), "2");
  try {
    dictionary.Item("count");  // keys are case-sensitive
    // FAIL returns from the test at once, so the GetSafeValue checks below do not run after it.
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Key not found in Item() call");
  }
  // A miss gives empty text here where Item throws.
  EXPECT_EQ(dictionary.GetSafeValue("count"), "");
  EXPECT_EQ(dictionary.GetSafeValue("Count"), "2");
}

TEST(PayloadText, Conversions) {
  // The flag follows the number's sign: true above 0, so -1 and the word yes (read as 0) are both
  // false. Numbers out of range stop at INT_MAX or INT_MIN.
  struct IntCase { const char* text; int number; bool flag; };
  const IntCase ints[] = {
      {"12x", 12, true}, {"", 0, false},     {"  -7", -7, false}, {"+3", 3, true},
      {"2", 2, true},    {"-1", -1, false},  {"yes", 0, false},   {"1", 1, true},
      {"99999999999", INT_MAX, true},      {"-99999999999", INT_MIN, false},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(Utils::StringToInt(c.text), c.number) << c.text;
    EXPECT_EQ(Utils::StringToBool(c.text), c.flag) << c.text;
  }
  struct DirectionCase { const char* text; int direction; };
  const DirectionCase directions[] = {
      {"Inbound", 1}, {"INBOUND", 1}, {"outbound", 2}, {"Out", 9}, {"In", 9}, {"", 9}, {"Outbound ", 9},
  };
  // 9 is the fallback handed in, distinct from the real directions 1 and 2. The whole text must
  // match apart from case, so one trailing blank already gives 9.
  for (const auto& c : directions) EXPECT_EQ(Utils::ParseCallDirection(c.text, 9), c.direction) << c.text;
  EXPECT_EQ(Utils::IntToString(-42), "-42");
  EXPECT_EQ(Utils::IntToString(255, 16), "ff");
  // The magnitude of INT_MIN does not fit an int, so a conversion that negates first would
  // overflow here.
  EXPECT_EQ(Utils::IntToString(INT_MIN), "-2147483648");
  EXPECT_EQ(Utils::IntToString(5, 1), "");
}

TEST(PayloadText, ToWideConvertsAndCutsAtTheLimit) {
  EXPECT_EQ(ToWide("abc"), u"abc");
  // The literal is split before the e because a hex escape takes in every hex digit that follows
  // it; the b two lines down is split off for the same reason.
  EXPECT_EQ(ToWide("Gr\xC3\xBC\xC3\x9F" "e"), u"Gr\u00FC\u00DFe");
  EXPECT_EQ(ToWide("\xF0\x9F\x93\x9E"), u"\U0001F4DE");  // one character, two units
  EXPECT_EQ(ToWide("a\xFF" "b"), u"a\uFFFDb");              // a broken byte stands as one replacement
  EXPECT_EQ(ToWide("\xE2\x82"), u"\uFFFD\uFFFD");           // a sequence cut at the end
  EXPECT_EQ(ToWide(std::string(300, 'x')).size(), 255u);
  // A pair that would cross the limit is left out whole.
  const std::u16string cut = ToWide(std::string(254, 'x') + "\xF0\x9F\x93\x9E");
  // 254 units plus a pair make 256, over the limit of 255; half a pair would fit but is not kept.
  EXPECT_EQ(cut.size(), 254u);
}

TEST(ReplyRouting, TheIdIsABaseIdAndTheInstanceSuffixIgnoringCase) {
  // The route is the position in this list, so reordering it changes the numbers expected below.
  const std::vector<std::string> bases = {"SEARCH_PERSONAL_ID", "SEARCH_CORPORATE_ID", "LINE_QUERY_ID"};
  const std::string suffix = "zvXKUIEToolbar1804289383";
  EXPECT_EQ(GetExtendedID("LINE_QUERY_ID", suffix), "LINE_QUERY_IDzvXKUIEToolbar1804289383");
  struct Case { const char* text; int route; };
  const Case cases[] = {
      {"ViewClass=DirQueryResult\r\nId=SEARCH_CORPORATE_IDzvXKUIEToolbar1804289383\r\n", 1},
      {"Id=line_query_idZVXKUIETOOLBAR1804289383\r\n", 2},
      {"Id=SEARCH_PERSONAL_IDzvXKUIEToolbar846930886\r\n", -1},  // another instance's request
      {"Id=SEARCH_PERSONAL_ID\r\n", -1},
      {"Id=\r\n", -1},
      {"ViewClass=DirQueryResult\r\n", -1},
  };
  // Base and suffix must both match: a bare base Id, an empty Id and a missing Id all give -1.
  for (const auto& c : cases) EXPECT_EQ(RouteReply(c.text, bases, suffix), c.route) << c.text;
}

}  // namespace
