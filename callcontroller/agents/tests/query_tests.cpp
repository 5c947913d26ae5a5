// Directory and call-log queries on database files made from the shipped schema: the request keys, the pages,
// every failure form and the statement guard. Replies are caught where the database agent would send them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "callcontroller/agents/Queries.h"
#include "platform/eventlog/eventlog.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"

namespace {

using testing_support::ExecSql;
using testing_support::MakeSchemaDatabase;
using testing_support::QueryRows;
using testing_support::SchemaFile;

// The sender of the fixture compares this name with the one passed to it, so a reply addressed to
// another requester fails the test.
constexpr const char* kRequester = "zvPopup_FreeToolbar";

TStringList Request(std::initializer_list<std::string> lines) { return TStringList(lines); }

class QueryTest : public ::testing::Test {
 protected:
  // Makes three fresh files for each test and opens them last, once the rows are in. root_ is
  // declared before databases_, so the connections are destroyed before the directory object that
  // holds their files.
  QueryTest() {
    corporate_ = root_.path() / "corporate.db";
    personal_ = root_.path() / "personal.db";
    log_ = root_.path() / "calllog.db";
    MakeSchemaDatabase(corporate_, SchemaFile::Corporate);
    MakeSchemaDatabase(personal_, SchemaFile::Personal);
    MakeSchemaDatabase(log_, SchemaFile::CallLog);
    // Row 12 is the target of the UPDATE tests. Row 13 has a doubled quote, stored as one, and a
    // NULL TelPassword to show that an update of row 12 leaves it alone.
    ExecSql(corporate_,
            "INSERT INTO Directory (ID, DisplayName, BusinessPhone, LoginName, TelPassword) VALUES "
            "(12, 'John Doe', '2001', 'jdoe', '1234'), (13, 'Kim O''Hara', '2002', 'kim', NULL)");
    // User 7 gets five rows and user 8 one. The odd number makes the last page of a two-row paging
    // short, and the sixth row would raise TotalResults to 6 if the WHERE clause were ignored.
    ExecSql(personal_,
            "INSERT INTO Speed (OrgID, FK_UsersID, Name, Number) VALUES (1, 7, 'Ann', '2001'), (1, 7, 'Bob', '2002'),"
            "(1, 7, 'Cid', '2003'), (1, 7, 'Dee', '2004'), (1, 7, 'Eve', '2005'), (1, 8, 'Fay', '2006')");
    // No column list is given, so the 18 values must stay in the order of the schema. The NULL in
    // the first row is Disconnect, which a reply shows as 0, and the ninth value, 'Acme Inc', has
    // no key among the fixed ones.
    ExecSql(log_,
            "INSERT INTO Log VALUES ('2026-12-17 09:40:00', 1, 2, 3, '2001', 'Desk', '5550100', 'Acme', 'Acme Inc',"
            "'', '', 'Completed', 'Out', NULL, 5, 100, 0, ''),"
            "('2026-12-17 10:00:00', 1, 2, 3, '2001', 'Desk', '5550101', 'Bee', '', '', '', 'Abandoned', 'Missed',"
            "0, 20, 0, 0, 'n'), ('2026-12-18 00:00:00', NULL, NULL, NULL, '2001', 'Desk', '5550102', 'Cee', '', '',"
            "'', 'Busy', 'Out', 0, 0, 0, 0, '')");
    Open();
  }
  // The empty view passed to both calls means that no status text or cursor change is reported.
  // The log is opened apart from the directories, which lets tests replace it alone.
  void Open() {
    TDirectorySettings settings;
    settings.DirCorporatePath = corporate_.string();
    settings.DirPersonalPath = personal_.string();
    databases_.OpenDirectoryDatabases(settings, {});
    databases_.OpenCallLogDatabase(log_.string(), {});
  }
  // The default of 100 equals the limit that TSDIAppForm sets at startup. Tests of the limit pass
  // their own number.
  void Dir(const TStringList& request, int maxResults = 100) {
    ProcessDirQuery(databases_, maxResults, sender_, kRequester, request);
  }
  void Log(const TStringList& request, int maxResults = 100) {
    ProcessLogQuery(databases_, maxResults, sender_, kRequester, request);
  }
  // Swapping empties replies_, so in a loop over cases each comparison sees the replies of its own
  // request and none left from the case before.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(replies_);
    return out;
  }

  testing_support::TempRoot root_;
  std::filesystem::path corporate_, personal_, log_;
  TDatabases databases_;
  std::vector<std::string> replies_;
  // Stands where agents->Reply is called in the program. It returns true, as for a reply that was
  // delivered, and captures this, so it must not outlive the fixture.
  TReplySender sender_ = [this](const std::string& requester, const std::string& text) {
    EXPECT_EQ(requester, kRequester);
    replies_.push_back(text);
    return true;
  };
};

// Finds the five rows of user 7. The brackets are the Jet way to quote a name, which SQLite
// accepts too. The rows are in the personal file, so a request needs DirType=Personal to reach
// them.
const char* const kSpeed = "Query=Select * from Speed where [FK_UsersID]=7";

// Joins the parts in the order of a directory reply: page numbers, rows, then Count and Status at
// the end. A call-log reply differs, with Status as its second line.
std::string DirReply(const std::string& page, const std::string& rows, const std::string& tail) {
  return "ViewClass=DirQueryResult\r\nId=XkuSpeedDial\r\n" + page + rows + tail;
}

// A comma separates, and so does a blank outside quotes, but blanks after a comma add no field.
// "Name," therefore has two fields, the second empty, while an empty or blank text has none. A
// doubled quote inside quotes stands for one, and an unclosed quote runs to the end of the text.
TEST(QueryFields, AreSplitAtCommasWithQuotesAndBlanks) {
  struct Case {
    const char* text;
    TStringList fields;
  };
  const Case cases[] = {
      {"\"Name\",\"Number\"", {"Name", "Number"}},
      {"Name, Number", {"Name", "Number"}},
      {"  \t Name", {"Name"}},
      {"\"Date/Time\",\"Other, Party\"", {"Date/Time", "Other, Party"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"Name Number", {"Name", "Number"}},
      {"Name,", {"Name", ""}},
      {"Name,,Number", {"Name", "", "Number"}},
      {"\"unclosed", {"unclosed"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitFields(c.text), c.fields) << c.text;
}

// Blanks around the number are skipped, but "1 2" is refused. A sign may stand before a
// hexadecimal prefix, so "-$10" is -16. A prefix without digits is an error, as is a value one
// above the 32-bit maximum.
TEST(QueryPageSize, IsAWholeNumberInDecimalOrHexadecimal) {
  // The smallest value is written as -2147483647 - 1 because C++ reads the sign apart from the
  // digits, and 2147483648 alone does not fit in an int.
  const std::pair<const char*, int> good[] = {{"2", 2},   {" 50 ", 50},  {"-1", -1},   {"+3", 3},
                                              {"$1F", 31}, {"x10", 16},   {"0x1a", 26}, {"-$10", -16},
                                              {"0", 0},   {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : good) EXPECT_EQ(ReadWholeNumber(text), value) << text;
  for (const char* bad : {"1x", "", " ", "x", "0x", "$", "1 2", "2147483648", "12abc", "1.5", "--1", "0xg"}) {
    try {
      // Reaching the line after this call means that no exception came. An exception of a type
      // other than std::invalid_argument is not caught here and fails the test as well.
      ReadWholeNumber(bad);
      ADD_FAILURE() << "'" << bad << "' was read";
    } catch (const std::invalid_argument& error) {
      // The message quotes the input unchanged, blanks included, so the input " " must appear as a
      // blank between the two quotes.
      EXPECT_EQ(std::string(error.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

// The request asks for 50 rows a page but gets two, so five rows make three replies of 2, 2 and 1.
// Rows are numbered afresh in each page: Cid, the third row found, is Name#1 of page 2.
TEST_F(QueryTest, SpeedDialsComeInPagesOfAtMostTwoRows) {
  const std::string first = DirReply("Page=1\r\nTotalResults=5\r\nTotalPages=3\r\n",
                                     "Name#1=Ann\r\nNumber#1=2001\r\nName#2=Bob\r\nNumber#2=2002\r\n",
                                     "Count=2\r\nStatus=Success\r\n");
  // FieldCountSeparator is the text put between field name and row number, here giving Name#1. The
  // keys of a row follow the order of the Fields line.
  Dir(Request({"ViewClass=DirQuery", "Id=XkuSpeedDial", kSpeed, "DirType=Personal", "Fields=\"Name\",\"Number\"",
               "FieldCountSeparator=#", "PageSize=50"}));
  std::vector<std::string> replies = Take();
  // An ASSERT, not an EXPECT, because the lines below index the replies and would read past the
  // end if fewer had come.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], first);
  EXPECT_EQ(replies[1], DirReply("Page=2\r\nTotalResults=5\r\nTotalPages=3\r\n",
                                 "Name#1=Cid\r\nNumber#1=2003\r\nName#2=Dee\r\nNumber#2=2004\r\n",
                                 "Count=2\r\nStatus=Success\r\n"));
  EXPECT_EQ(replies[2], DirReply("Page=3\r\nTotalResults=5\r\nTotalPages=3\r\n", "Name#1=Eve\r\nNumber#1=2005\r\n",
                                 "Count=1\r\nStatus=Success\r\n"));
}

// TotalPages is the number of rows divided by the page size, rounded up, so four rows in twos make
// two pages and no empty third. A page size of 0 or less puts the rows in one reply, which is then
// bounded by maxResults.
TEST_F(QueryTest, PagingAndTheRowLimitsDecideTheNumberOfReplies) {
  struct Case {
    const char* name;
    std::string query;
    std::string pageSize;  // empty: no PageSize line
    int maxResults;
    std::vector<int> counts;  // Count of each reply
    // TotalResults counts the rows found, not those sent: with a limit of 3 the reply has Count=3
    // but TotalResults=5. A TOP in the query limits what is found, so there both are 1.
    int totalResults, totalPages;
  };
  const Case cases[] = {
      {"four rows, two pages, no empty third", "Query=SELECT * FROM Speed WHERE ID <= 4", "PageSize=2", 100, {2, 2}, 4, 2},
      {"page size one", "Query=SELECT * FROM Speed WHERE ID <= 3", "PageSize=1", 100, {1, 1, 1}, 3, 3},
      {"no paging: one reply with all", kSpeed, "", 100, {5}, 5, 1},
      {"page size 0 is no paging", kSpeed, "PageSize=0", 100, {5}, 5, 1},
      {"a negative page size is no paging", kSpeed, "PageSize=-4", 100, {5}, 5, 1},
      {"MaxDirResults bounds an unpaged reply", kSpeed, "", 3, {3}, 5, 1},
      {"MaxDirResults 0 counts as 100", kSpeed, "", 0, {5}, 5, 1},
      {"Jet TOP", "Query=SELECT TOP 1 * FROM Speed WHERE [FK_UsersID]=7 ORDER BY Name DESC", "", 100, {1}, 1, 1},
  };
  for (const Case& c : cases) {
    // DirType is in lower case here, so the name of the database must be matched without regard to
    // case. With no FieldCountSeparator the row number follows the field name directly, as in
    // Name1.
    TStringList request = {"ViewClass=DirQuery", "Id=XkuSpeedDial", c.query, "DirType=personal", "Fields=Name"};
    // The line is left out when the case has no page size, because "PageSize=" without a value is
    // a malformed request that gets no reply.
    if (!c.pageSize.empty()) request.push_back(c.pageSize);
    Dir(request, c.maxResults);
    std::vector<std::string> replies = Take();
    ASSERT_EQ(replies.size(), c.counts.size()) << c.name;
    for (size_t i = 0; i < replies.size(); ++i) {
      const std::string& r = replies[i];
      // The line breaks on both sides make the search match a whole line, so Page=1 is not found
      // inside Page=10.
      EXPECT_NE(r.find("\r\nPage=" + std::to_string(i + 1) + "\r\n"), std::string::npos) << c.name << r;
      EXPECT_NE(r.find("\r\nTotalResults=" + std::to_string(c.totalResults) + "\r\n"), std::string::npos) << c.name;
      EXPECT_NE(r.find("\r\nTotalPages=" + std::to_string(c.totalPages) + "\r\n"), std::string::npos) << c.name;
      // Count and Status are searched as one text, which also checks that Status comes directly
      // after Count.
      EXPECT_NE(r.find("\r\nCount=" + std::to_string(c.counts[i]) + "\r\nStatus=Success\r\n"), std::string::npos)
          << c.name << r;
      // Rows are numbered from 1 in each page.
      EXPECT_NE(r.find("\r\nName1="), std::string::npos) << c.name;
    }
  }
}

// Three outcomes are kept apart. A request that lacks the Query key or has an unreadable PageSize
// is dropped without a reply, an empty query or a failed statement gets a zeroed reply with the
// reason as Status, and a query that merely finds nothing has Status=Success.
TEST_F(QueryTest, RepliesWithoutRowsSayWhy) {
  // Builds the zeroed form shared by empty results and failures. Page=0 sets it apart from a
  // result with rows, whose pages start at 1.
  auto form = [](const std::string& id, const std::string& status) {
    return "ViewClass=DirQueryResult\r\nId=" + id +
           "\r\nPage=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\nStatus=" + status + "\r\n";
  };
  struct Case {
    const char* name;
    TStringList request;
    std::vector<std::string> replies;
  };
  // The cases run in this order on the same files, so a refused statement that took effect would
  // show in the checks after the loop. SQL errors carry SQLite's own text, while the guard's begin
  // with "Statement refused". In the last case three pages are announced, but one reply comes,
  // with Count=0, because no fields were named.
  const Case cases[] = {
      {"no rows", {"ViewClass=DirQuery", "Id=A", "Query=SELECT * FROM Directory WHERE ID = 99", "Fields=ID"},
       {form("A", "Success")}},
      {"an empty query", {"ViewClass=DirQuery", "Id=A", "Query=", "Fields=ID"}, {form("A", "Query is empty")}},
      {"no Id", {"ViewClass=DirQuery", "Query=", "Fields=ID"}, {form("None", "Query is empty")}},
      {"no Query key: nothing", {"ViewClass=DirQuery", "Id=A", "Fields=ID"}, {}},
      {"a PageSize that is no number: nothing", {"ViewClass=DirQuery", "Id=A", kSpeed, "PageSize=1x"}, {}},
      {"an empty PageSize: nothing", {"ViewClass=DirQuery", "Id=A", kSpeed, "PageSize="}, {}},
      {"an SQL error", {"ViewClass=DirQuery", "Id=A", "Query=SELECT * FROM Nowhere", "Fields=ID"},
       {form("A", "no such table: Nowhere")}},
      {"DROP", {"ViewClass=DirQuery", "Id=A", "Query=DROP TABLE Directory"},
       {form("A", "Statement refused: changing the schema is not allowed")}},
      {"two statements", {"ViewClass=DirQuery", "Id=A", "Query=SELECT 1; DELETE FROM Directory"},
       {form("A", "Statement refused: only one statement may be run")}},
      {"an UPDATE of LoginName", {"ViewClass=DirQuery", "Id=A", "Query=UPDATE Directory SET LoginName = 'x'"},
       {form("A", "Statement refused: UPDATE of Directory.LoginName is not allowed")}},
      {"an UPDATE of another table", {"ViewClass=DirQuery", "Id=A", "DirType=Personal",
                                      "Query=UPDATE Users SET Password = 'x'"},
       {form("A", "Statement refused: UPDATE of Users.Password is not allowed")}},
      {"rows but no fields named", {"ViewClass=DirQuery", "Id=A", kSpeed, "DirType=Personal", "PageSize=2"},
       {"ViewClass=DirQueryResult\r\nId=A\r\nPage=1\r\nTotalResults=5\r\nTotalPages=3\r\nCount=0\r\nStatus=Success\r\n"}},
  };
  for (const Case& c : cases) {
    Dir(c.request);
    EXPECT_EQ(Take(), c.replies) << c.name;
  }
  // Both rows must still be there after the DROP and after the DELETE placed behind a harmless
  // SELECT. The login name below shows that the refused UPDATE changed nothing.
  EXPECT_EQ(QueryRows(corporate_, "SELECT count(*) FROM Directory"), (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_EQ(QueryRows(corporate_, "SELECT LoginName FROM Directory WHERE ID = 12"),
            (std::vector<std::vector<std::string>>{{"jdoe"}}));
}

// The first query leaves rows in the table object that the second one uses. If a failure did not
// discard them, the names of request A would go out under Id=B.
TEST_F(QueryTest, AFailedStatementNeverSendsTheRowsOfTheQueryBefore) {
  Dir(Request({"ViewClass=DirQuery", "Id=A", kSpeed, "DirType=Personal", "Fields=Name"}));
  ASSERT_EQ(Take().size(), 1u);
  // The WHERE has no condition after it, so SQLite fails while preparing the statement and reports
  // "incomplete input".
  Dir(Request({"ViewClass=DirQuery", "Id=B", "Query=SELECT Name FROM Speed WHERE", "DirType=Personal",
               "Fields=Name"}));
  std::vector<std::string> replies = Take();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].find("Name1="), std::string::npos) << replies[0];
  EXPECT_NE(replies[0].find("Page=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\nStatus=incomplete input"),
            std::string::npos)
      << replies[0];
}

TEST_F(QueryTest, AMissingColumnKeepsItsLineWithoutAValue) {
  // Without a DirType the corporate file is read, as Kim O'Hara is stored only there. Fax is not
  // selected, yet its key is sent empty, so each row keeps the same keys in the order of Fields
  // although the SELECT names ID first.
  Dir(Request({"ViewClass=DirQuery", "Id=A", "Query=SELECT ID, DisplayName FROM Directory WHERE ID = 13",
               "Fields=\"DisplayName\",\"Fax\",\"ID\"", "FieldCountSeparator=#"}));
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "ViewClass=DirQueryResult\r\nId=A\r\nPage=1\r\nTotalResults=1\r\nTotalPages=1\r\n"
                        "DisplayName#1=Kim O'Hara\r\nFax#1=\r\nID#1=13\r\nCount=1\r\nStatus=Success\r\n"}));
}

// These columns may be updated, unlike LoginName in the refused case above. An UPDATE yields no
// rows, so the reply is the zeroed form with Status=Success.
TEST_F(QueryTest, TheContactUpdateChangesTheRowAndNothingElse) {
  Dir(Request({"ViewClass=DirQuery", "Id=zvPopup_FreeToolbar.UPDATECONTACT",
               "Query=UPDATE Directory SET DisplayName='John ''J'' Doe', Company='Kestrin', Department='Sales', "
               "BusinessPhone='2001', HomePhone='', Mobile='5552001', Email='j@k', SMSAddress='', IMAddress='', "
               "BusinessPhone2='', voicemail='3001', TelPassword='99', DISAPassword='98' WHERE ID = 12",
               "DirType=Corporate", "Fields=", "FieldCountSeparator=#", "PageSize=5", "QueryType=Update",
               "TableName=Directory", "RecID=12"}));
  EXPECT_EQ(Take(), (std::vector<std::string>{"ViewClass=DirQueryResult\r\nId=zvPopup_FreeToolbar.UPDATECONTACT\r\n"
                                              "Page=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\nStatus=Success\r\n"}));
  // The doubled quotes were stored as single ones. LoginName and row 13 must be as they were made;
  // "<null>" is how QueryRows shows a NULL, so the missing password has not become an empty text.
  EXPECT_EQ(QueryRows(corporate_, "SELECT DisplayName, TelPassword, LoginName FROM Directory ORDER BY ID"),
            (std::vector<std::vector<std::string>>{{"John 'J' Doe", "99", "jdoe"}, {"Kim O'Hara", "<null>", "kim"}}));
}

// The cap is 1000 rows, so 1500 rows in twos give 500 replies and not 750. The maxResults of 100
// that Dir passes does not bound a paged request.
TEST_F(QueryTest, AResultAboveTheRequestCapIsCutThere) {
  // The recursive query counts i from 1 to 1500 and names the rows N1 to N1500. They belong to
  // user 9, who has no other rows.
  ExecSql(personal_,
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
          "INSERT INTO Speed (OrgID, FK_UsersID, Name, Number) SELECT 1, 9, 'N' || i, i FROM n");
  Dir(Request({"ViewClass=DirQuery", "Id=A", "Query=SELECT * FROM Speed WHERE FK_UsersID = 9", "DirType=Personal",
               "Fields=Name", "PageSize=2"}));
  std::vector<std::string> replies = Take();
  ASSERT_EQ(replies.size(), 500u);
  // TotalResults is the capped number, unlike an unpaged reply cut by maxResults, where it still
  // counts the rows found.
  EXPECT_NE(replies.front().find("TotalResults=1000\r\nTotalPages=500\r\n"), std::string::npos);
  EXPECT_NE(replies.back().find("Page=500\r\n"), std::string::npos);
  // Page 500 starts after 499 * 2 = 998 rows, so its second row is row 1000, and the rows come
  // back in the order of insertion.
  EXPECT_NE(replies.back().find("Name2=N1000\r\n"), std::string::npos);
}

TEST_F(QueryTest, AMissingDirectoryFileIsReportedAtEveryRequest) {
  TDirectorySettings settings;
  settings.DirCorporatePath = (root_.path() / "gone.db").string();
  settings.DirPersonalPath = personal_.string();
  // A separate object is used because databases_ of the fixture already has both directories open.
  TDatabases databases;
  std::vector<std::string> shown;
  // The first callback of the view gets the status texts and the second, left empty, would get the
  // cursor changes. The empty text at the end clears the message once opening is over, even after
  // a failure.
  databases.OpenDirectoryDatabases(settings, {[&](const std::string& text) { shown.push_back(text); }, {}});
  // No report for the connection; its table and the personal one (whose connection was not reached) fail.
  EXPECT_EQ(shown, (std::vector<std::string>{"Opening Directory...", ""}));
  std::string events = testing_support::ReadFile(platform::EventLogPath());
  EXPECT_NE(events.find("Unable to open the Corporate directory."), std::string::npos) << events;
  EXPECT_NE(events.find("Unable to open the Personal directory."), std::string::npos) << events;
  // The second round shows that the first failure leaves nothing behind that would silence or
  // change the next reply.
  for (int i = 0; i < 2; ++i) {
    ProcessDirQuery(databases, 100, sender_, kRequester,
                    Request({"ViewClass=DirQuery", "Id=A", "Query=SELECT * FROM Directory", "Fields=ID"}));
    EXPECT_EQ(Take(), (std::vector<std::string>{"ViewClass=DirQueryResult\r\nId=A\r\nPage=0\r\nTotalResults=0\r\n"
                                                "TotalPages=0\r\nCount=0\r\nStatus=Table is not active\r\n"}));
  }
  // SQLite can create a missing file when it opens one, and an empty new directory would hide a
  // wrong path. Checked after the queries too, since a query may try to open its table.
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "gone.db"));  // never created
  // With an empty personal path neither table opens at start; the first query opens its own.
  settings.DirCorporatePath = corporate_.string();
  // The corporate path is valid again, so the empty personal path alone keeps both tables closed.
  settings.DirPersonalPath.clear();
  databases.OpenDirectoryDatabases(settings, {});
  EXPECT_FALSE(databases.DirCorporateTable.IsOpen());
  ProcessDirQuery(databases, 100, sender_, kRequester,
                  Request({"ViewClass=DirQuery", "Id=A", "Query=SELECT ID FROM Directory WHERE ID = 12", "Fields=ID"}));
  EXPECT_EQ(Take().size(), 1u);
  EXPECT_TRUE(databases.DirCorporateTable.IsOpen());
}

// Files made before the schema had the company index get it at open, and not a row changes.
TEST_F(QueryTest, ADirectoryWithoutTheCompanyIndexGetsItAtOpen) {
  // Equality on Company and order by DisplayName can both be served by one index on the two
  // columns, which the plan check below relies on.
  const std::string companyList =
      "SELECT ID, DisplayName FROM Directory WHERE Company='Acme' ORDER BY DisplayName";
  const std::filesystem::path old[] = {root_.path() / "old-corporate.db", root_.path() / "old-personal.db"};
  MakeSchemaDatabase(old[0], SchemaFile::Corporate);
  MakeSchemaDatabase(old[1], SchemaFile::Personal);
  std::vector<std::vector<std::vector<std::string>>> before;
  for (const auto& file : old) {
    // Dropping the index turns a new file into one of the older form. The rows include another
    // company and a NULL one, so that the comparison before and after covers more than the rows of
    // the query.
    ExecSql(file, "DROP INDEX DirectoryCompany;"
                  "INSERT INTO Directory (ID, DisplayName, Company) VALUES (1, 'Zed', 'Acme'), (2, 'amy', 'Acme'),"
                  "(3, 'Bo', 'Other'), (4, 'Al', NULL)");
    before.push_back(QueryRows(file, "SELECT * FROM Directory ORDER BY ID"));
    // Makes sure that the index is really gone. Otherwise finding it after the open would prove
    // nothing.
    ASSERT_EQ(QueryRows(file, "SELECT name FROM sqlite_master WHERE name = 'DirectoryCompany'").size(), 0u);
  }
  TDirectorySettings settings;
  settings.DirCorporatePath = old[0].string();
  settings.DirPersonalPath = old[1].string();
  for (int open = 0; open < 2; ++open) {  // the second open finds the index there
    // Made inside the loop, so the connections of the first round are destroyed before the second
    // opens the same files.
    TDatabases databases;
    databases.OpenDirectoryDatabases(settings, {});
    ASSERT_TRUE(databases.DirCorporateTable.IsOpen());
    ASSERT_TRUE(databases.DirPersonalTable.IsOpen());
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(old[i].filename().string() + " open " + std::to_string(open));
      EXPECT_EQ(QueryRows(old[i], "SELECT * FROM Directory ORDER BY ID"), before[i]);
      // A count of 1 after the second round shows that opening twice does not fail on an index
      // that exists.
      EXPECT_EQ(QueryRows(old[i], "SELECT count(*) FROM sqlite_master WHERE name = 'DirectoryCompany'"),
                (std::vector<std::vector<std::string>>{{"1"}}));
      std::string plan;
      // The last column of EXPLAIN QUERY PLAN holds the readable step. The plan is taken for the
      // same text that is then sent as a request.
      for (const auto& row : QueryRows(old[i], "EXPLAIN QUERY PLAN " + companyList)) plan += row.back() + "\n";
      EXPECT_NE(plan.find("INDEX DirectoryCompany (Company=?)"), std::string::npos) << plan;
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;  // the index gives the order too
    }
    ProcessDirQuery(databases, 100, sender_, kRequester,
                    Request({"ViewClass=DirQuery", "Id=C", "Query=" + companyList, "DirType=Corporate",
                             "Fields=\"DisplayName\"", "FieldCountSeparator=#", "PageSize=5"}));
    std::vector<std::string> replies = Take();
    ASSERT_EQ(replies.size(), 1u);
    // amy comes before Zed, so names are ordered without regard to case. By byte value 'Z' (90)
    // would come before 'a' (97) and the two would change places.
    EXPECT_NE(replies[0].find("DisplayName#1=amy\r\nDisplayName#2=Zed\r\nCount=2\r\nStatus=Success"),
              std::string::npos)
        << replies[0];
  }
  // The test of the missing file writes "Unable to open" to the event log, so this check needs a
  // log that does not hold the events of that test.
  std::string events = testing_support::ReadFile(platform::EventLogPath());
  EXPECT_EQ(events.find("Unable to open"), std::string::npos) << events;
}

// ---- call log ----

const char* const kFixedHead = "ViewClass=LogQueryResult\r\nStatus=Success\r\nId=L\r\n";

// Without a Fields line the keys and their order are fixed and do not depend on the column names:
// the column Date/Time is sent as DateTime. NULL in Disconnect is sent as 0 and empty texts keep
// their keys.
TEST_F(QueryTest, CallLogRowsWithoutFieldsCarryTheSeventeenFixedKeys) {
  Log(Request({"ViewClass=LogQuery", "Id=L", "Query=SELECT * FROM Log WHERE Status = 'Completed'"}));
  std::vector<std::string> replies = Take();
  ASSERT_EQ(replies.size(), 1u);
  const std::string& r = replies[0];
  const std::string rowStart = std::string(kFixedHead) + "Page=1\r\nTotalResults=1\r\nTotalPages=1\r\nDateTime=";
  ASSERT_EQ(r.substr(0, rowStart.size()), rowStart) << r;
  // The reply is cut after the date, so that the rest can be compared exactly without tying the
  // test to one way of writing dates.
  size_t afterDate = r.find("\r\n", rowStart.size());
  EXPECT_EQ(r.substr(afterDate),
            "\r\nOrgID=1\r\nGroupID=2\r\nUserID=3\r\nPositionNumber=2001\r\nPositionName=Desk\r\n"
            "OtherPartyNumber=5550100\r\nOtherPartyName=Acme\r\nRedirectNumber=\r\nRedirectName=\r\n"
            "Status=Completed\r\nDirection=Out\r\nDisconnect=0\r\nRing=5\r\nConnect=100\r\nHold=0\r\nNotes=\r\n"
            "Count=1\r\n");
  // Of the date only the minutes of 09:40 are looked for.
  EXPECT_NE(r.substr(rowStart.size(), afterDate - rowStart.size()).find("40"), std::string::npos);
}

// The log holds three rows. A page size of 50 is lowered to 2, giving replies of 2 and 1. With a
// limit of 2 and no paging two rows are sent, but TotalResults stays 3, as for the directory.
TEST_F(QueryTest, CallLogPagesAndLimits) {
  struct Case {
    const char* name;
    std::string pageSize;
    int maxResults;
    std::vector<int> counts;
    int totalPages;
  };
  const Case cases[] = {
      {"page size one: three replies", "PageSize=1", 100, {1, 1, 1}, 3},
      {"page size 50 is 2", "PageSize=50", 100, {2, 1}, 2},
      {"MaxLogResults 2: two rows of three", "PageSize=0", 2, {2}, 1},
      {"MaxLogResults below 1 counts as 100", "PageSize=0", -5, {3}, 1},
  };
  for (const Case& c : cases) {
    // The column name holds a slash, so it must be quoted. The order by date fixes which rows fall
    // on which page.
    Log(Request({"ViewClass=LogQuery", "Id=L", "Query=SELECT * FROM Log ORDER BY \"Date/Time\"", c.pageSize,
                 "Fields=\"OtherPartyName\",\"Ring\"", "FieldCountSeparator=#"}),
        c.maxResults);
    std::vector<std::string> replies = Take();
    ASSERT_EQ(replies.size(), c.counts.size()) << c.name;
    for (size_t i = 0; i < replies.size(); ++i) {
      std::string head = std::string(kFixedHead) + "Page=" + std::to_string(i + 1) +
                         "\r\nTotalResults=3\r\nTotalPages=" + std::to_string(c.totalPages) + "\r\nOtherPartyName#1=";
      EXPECT_EQ(replies[i].substr(0, head.size()), head) << c.name;
      // Count must be the very last line, since Status stands at the head of a log reply.
      std::string tail = "\r\nCount=" + std::to_string(c.counts[i]) + "\r\n";
      EXPECT_EQ(replies[i].substr(replies[i].size() - tail.size()), tail) << c.name;
    }
  }
}

// The log is stricter than the directory: no UPDATE is let through, and an empty query gets
// silence where a directory query is told "Query is empty".
TEST_F(QueryTest, CallLogFailuresAndSilences) {
  auto failure = [](const std::string& status) {
    return "ViewClass=LogQueryResult\r\nStatus=" + status +
           "\r\nId=L\r\nPage=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\n";
  };
  struct Case {
    const char* name;
    TStringList request;
    std::vector<std::string> replies;
  };
  // In the last case the statement itself succeeds, but the fixed keys need Date/Time, which was
  // not selected. One such missing column turns the whole reply into a failure.
  const Case cases[] = {
      {"no rows", {"Id=L", "Query=SELECT * FROM Log WHERE Ring > 1000"}, {failure("Success")}},
      {"no Query key", {"Id=L"}, {}},
      {"an empty query", {"Id=L", "Query="}, {}},
      {"a PageSize that is no number", {"Id=L", "Query=SELECT * FROM Log", "PageSize=1x"}, {}},
      {"an SQL error", {"Id=L", "Query=SELECT * FROM Calls"}, {failure("no such table: Calls")}},
      {"only reading", {"Id=L", "Query=UPDATE Log SET Notes = 'x'"},
       {failure("Statement refused: UPDATE is not allowed")}},
      {"no deleting", {"Id=L", "Query=DELETE FROM Log"}, {failure("Statement refused: DELETE is not allowed")}},
      {"a fixed column the result lacks", {"Id=L", "Query=SELECT Status FROM Log"},
       {failure("Field 'Date/Time' not found")}},
  };
  for (const Case& c : cases) {
    TStringList request = c.request;
    // The cases leave out the ViewClass line, which is put first here to give the request its
    // usual form.
    request.insert(request.begin(), "ViewClass=LogQuery");
    Log(request);
    EXPECT_EQ(Take(), c.replies) << c.name;
  }
  // No seeded row has the note 'x', so a count above 0 would mean that the refused UPDATE had run.
  EXPECT_EQ(QueryRows(log_, "SELECT count(*) FROM Log WHERE Notes = 'x'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// The table has the first fixed column, Date/Time, but not the second, so the error names OrgID.
// With Fields=Status the fixed keys are not used and the same table answers normally.
TEST_F(QueryTest, ALogWithoutOrgIdFailsOnlyTheQueriesWithoutFields) {
  std::filesystem::path old = root_.path() / "old.db";
  std::ofstream{old};  // an empty file is an empty database
  ExecSql(old, "CREATE TABLE Log (\"Date/Time\" DATETIME, Status TEXT); INSERT INTO Log VALUES ('2026-01-01', 'Busy')");
  // Replaces the log that the fixture opened; the queries below must read the new file.
  databases_.OpenCallLogDatabase(old.string(), {});
  Log(Request({"ViewClass=LogQuery", "Id=L", "Query=SELECT * FROM Log"}));
  EXPECT_EQ(Take(), (std::vector<std::string>{"ViewClass=LogQueryResult\r\nStatus=Field 'OrgID' not found\r\nId=L\r\n"
                                              "Page=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\n"}));
  Log(Request({"ViewClass=LogQuery", "Id=L", "Query=SELECT * FROM Log", "Fields=Status"}));
  EXPECT_EQ(Take(), (std::vector<std::string>{std::string(kFixedHead) +
                                              "Page=1\r\nTotalResults=1\r\nTotalPages=1\r\nStatus1=Busy\r\nCount=1\r\n"}));
}

// A log that is not open gives silence for both a missing file and an empty path, whereas a
// directory that is not open answers "Table is not active".
TEST_F(QueryTest, NoCallLogFileMeansNoReply) {
  databases_.OpenCallLogDatabase((root_.path() / "missing.db").string(), {});
  Log(Request({"ViewClass=LogQuery", "Id=L", "Query=SELECT * FROM Log"}));
  databases_.OpenCallLogDatabase("", {});
  Log(Request({"ViewClass=LogQuery", "Id=L", "Query=SELECT * FROM Log"}));
  EXPECT_TRUE(Take().empty());
}

}  // namespace
