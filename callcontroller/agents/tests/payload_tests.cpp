// Payload texts: reading received lines, masking secrets in traces, building replies, naming publications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callcontroller/agents/PayloadText.h"

namespace {

// Checks the text helpers for payloads made of key=value lines: cutting a text into lines, looking
// up keys, masking texts for the trace, building replies, and deciding which subscription gives
// publications their event name. Most tests walk a table of inputs with the exact output expected
// and print the failing row's name or input. The helpers are called directly, without a hub or a
// running program.
struct SplitCase {
  const char* name;
  std::string text;
  TStringList lines;
};

TEST(PayloadLines, AreCutAtEveryLineEndKeepingEmptyEntries) {
  // CR LF is a single line end, while LF followed by CR is two and leaves an empty entry between
  // them. An end at the very end of the text adds no entry, so "a=1\r\n" would give one line, not
  // two.
  const SplitCase cases[] = {
      {"crlf", "ViewClass=LineHold\r\nline_id=1\r\n", {"ViewClass=LineHold", "line_id=1"}},
      {"lf only", "ViewClass=LineHold\nline_id=1\n", {"ViewClass=LineHold", "line_id=1"}},
      {"cr only", "ViewClass=LineHold\rline_id=1", {"ViewClass=LineHold", "line_id=1"}},
      {"empty line kept", "a=1\r\n\r\nb=2\r\n", {"a=1", "", "b=2"}},
      {"lf then cr is two ends", "a=1\n\rb=2", {"a=1", "", "b=2"}},
      {"no end", "a=1", {"a=1"}},
      {"leading end", "\r\na=1", {"", "a=1"}},
      {"empty", "", {}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitPayloadLines(c.text), c.lines) << c.name;
}

TEST(PayloadLines, KeysAreFoundWithoutCaseAndTheFirstLineWins) {
  // The value starts after the first equals sign, so "Number=1=2" yields "1=2".
  TStringList list = {"Number=1=2", "", "viewclass=linehold", "ViewClass=LineDial", "Empty="};
  std::string value;
  ASSERT_TRUE(FindValue(list, "VIEWCLASS", value));
  EXPECT_EQ(value, "linehold");
  ASSERT_TRUE(FindValue(list, "number", value));
  EXPECT_EQ(value, "1=2");
  // FindValue tells a key with an empty value (true) from a missing key (false); ValueOf returns
  // an empty string for the missing one.
  ASSERT_TRUE(FindValue(list, "Empty", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(FindValue(list, "Missing", value));
  // An empty key matches nothing, although the list holds an empty line.
  EXPECT_FALSE(FindValue(list, "", value));
  EXPECT_EQ(ValueOf(list, "Missing"), "");
}

TEST(PayloadTraces, HideQueryLiteralsAndPasswords) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"ViewClass=DirQuery\r\nQuery=SELECT * FROM Users WHERE Users.Password = 'secret'\r\n",
       "ViewClass=DirQuery\r\nQuery=SELECT * FROM Users WHERE Users.Password = '***'\r\n"},
      {"query=a = 'x' AND b = \"y\"\n", "query=a = '***' AND b = '***'\n"},
      {"Query=a = 'it''s' OR c = 1", "Query=a = '***' OR c = 1"},
      {"Query=a = 'unclosed", "Query=a = '***'"},
      {"PhonePassword=secret\r\nUser=me\r\n", "PhonePassword=****\r\nUser=me\r\n"},
      {"password=\r\n", "password=****\r\n"},
      {"Name=Password\r\nNumber=1\r\n", "Name=Password\r\nNumber=1\r\n"},
      {"no key at all", "no key at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedPayloadText(c.text), c.shown) << c.text;
}

TEST(PayloadTraces, ErrorTextsLoseTheStatementsLiteralsWhereTheyStandAsWords) {
  const struct {
    std::string sql, error, shown;
  } cases[] = {
      {"SELECT 1 WHERE Password='hunter2", "unrecognized token: \"'hunter2\"", "unrecognized token: \"'***\""},
      {"SELECT * FROM 'Secret9'", "no such table: Secret9", "no such table: ***"},
      {"SELECT a FROM t WHERE n = 'Jo O''Doe'", "near \"'Jo O''Doe'\": syntax error", "near \"'***'\": syntax error"},
      {"SELECT a FROM t WHERE n = 'Jo O''Doe' +", "value Jo O'Doe is wrong", "value *** is wrong"},
      // A short literal leaves the words it is part of alone.
      {"SELECT Fax FROM t WHERE x = 'a'", "no such column: Fax", "no such column: Fax"},
      {"SELECT Fax FROM t WHERE x = \"Fax\"", "no such column: Fax", "no such column: ***"},
      {"SELECT Fax FROM t WHERE x = ''", "no such column: Fax", "no such column: Fax"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutQueryLiterals(c.error, c.sql), c.shown) << c.sql;
}

TEST(PayloadBuilder, EndsEveryLineAndKeepsValuesOnTheirLine) {
  EXPECT_EQ(TPayloadText("LineParkResult").Add("Result", "TRUE").Text(),
            "ViewClass=LineParkResult\r\nResult=TRUE\r\n");
  // CR and LF each turn into one blank, so "a\r\nViewClass" becomes "a  ViewClass" with two. A
  // line break kept in the value would start a new line that a reader takes for another key.
  EXPECT_EQ(TPayloadText("X").Add("Id", -1).Add("Name", "a\r\nViewClass=Evil\nb\rc").Text(),
            "ViewClass=X\r\nId=-1\r\nName=a  ViewClass=Evil b c\r\n");
  // Bare starts without a ViewClass line.
  EXPECT_EQ(TPayloadText::Bare().Add("ServerStatus", "ready").Text(), "ServerStatus=ready\r\n");
}

TEST(PublicationEventName, FollowsOnlyASinglePhoneSubscription) {
  // Each subscription in turn, with the name the publications carry after it.
  const struct {
    const char* event;
    bool names;
  } steps[] = {
      {"Call.Phone.A", true},          {"Call.Phone.B", true},  {"Call.Phone.*", false},
      {"Tracker.Tracked.Status", false}, {"Foo", false},         {"call.phone.desk7", true},
      {"Call.Phone.", false},          {"Call.Phone.x*", false}, {"Call.Phones.A", false},
  };
  std::string current = "Call.Phone.*";
  std::vector<std::string> seen;
  for (const auto& step : steps) {
    EXPECT_EQ(NamesPublicationEvent(step.event), step.names) << step.event;
    // A subscription that does not qualify leaves the previous name in force, which is why
    // "Call.Phone.B" is seen four times in a row.
    if (NamesPublicationEvent(step.event)) current = step.event;
    seen.push_back(current);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Call.Phone.A", "Call.Phone.B", "Call.Phone.B", "Call.Phone.B",
                                            "Call.Phone.B", "call.phone.desk7", "call.phone.desk7",
                                            "call.phone.desk7", "call.phone.desk7"}));
}

}  // namespace
