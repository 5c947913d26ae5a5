// The statements the suite's programs send, run as the directory agent runs them, with the rows each gives.
#include <string>
#include <vector>

#include "platform/database/tests/database_fixture.h"

namespace {

using platform::database::Command;
using platform::database::Error;
using platform::database::Guard;
using platform::database::Recordset;
using Rows = std::vector<std::vector<std::string>>;

// One case of the table below: a statement, the columns to read from its result and the texts
// expected there. EachGivesItsRows runs each case through a new Command and Recordset, so adding a
// case needs no further code.
struct PeerQuery {
  const char* what;
  const char* sql;
  // Columns are looked up by name, so this may be a selection of the result's columns in another
  // order than the statement gives them.
  std::vector<std::string> fields;
  // One inner vector per expected record, with one text per name in fields and in the same order.
  // No inner vectors means that the statement must run without error and find nothing.
  Rows rows;
};

// The cases keep the senders' spelling: names in brackets, doubled quotes, and TOP, which SQLite
// itself does not know. TOP must hold at each place it can stand. With DISTINCT, repeats go before
// the count: two contacts are at Kestrin, yet TOP 2 gives Kestrin and Acme. In the subquery it
// picks the two highest IDs, but the outer statement sets no order, so Helpdesk comes before Zoo
// although the subquery counts down. The toolbar's speed dials are sorted by Name, so Bank with ID
// 2 precedes Office with ID 1.
const std::vector<PeerQuery> kPeerQueries = {
    {"speed dials of a user", "Select * from Speed where [FK_UsersID]=7",
     {"OrgID", "FK_UsersID", "Name", "Number"},
     {{"1", "7", "Office", "2001"}, {"1", "7", "Bank", "5550100"}, {"1", "7", "Mum", "5550199"},
      {"1", "7", "Zoo", "5550123"}}},
    {"call rules of a location", "select * from Rules where LocationID='120' ",
     {"LocationID", "OrdID", "UserID", "RuleID", "EnableRule", "ActionID", "PhoneNumber", "EmailAddress", "StatusID",
      "EventTypeID"},
     {{"120", "1", "7", "1", "True", "4", "2001", "jdoe@kestrin.example", "1", "2"},
      {"120", "2", "7", "2", "False", "5", "", "", "2", "3"}}},
    {"caller look-up over four number columns",
     "SELECT TOP 1 * FROM Directory WHERE BusinessPhone='5559999' OR BusinessPhone='5552002' OR "
     "BusinessPhone='55''01' OR BusinessPhone='2011' OR Mobile='5559999' OR Mobile='5552002' OR Mobile='55''01' OR "
     "Mobile='2011' OR HomePhone='5559999' OR HomePhone='5552002' OR HomePhone='55''01' OR HomePhone='2011' OR "
     "BusinessPhone2='5559999' OR BusinessPhone2='5552002' OR BusinessPhone2='55''01' OR BusinessPhone2='2011'",
     {"ID", "DisplayName", "BusinessPhone2", "Mobile"},
     {{"12", "John Doe", "2011", "5552001"}}},
    {"caller look-up of one number with a quote", "SELECT TOP 1 * FROM Directory WHERE BusinessPhone='55''01' OR "
     "Mobile='55''01' OR HomePhone='55''01' OR BusinessPhone2='55''01'",
     {"ID"}, {}},
    {"account join of six tables",
     "SELECT *, Users.ID as UsersID, Groups.ID as GroupsID, Phones.ID as PhonesID FROM Users, UserPhones, Phones, "
     "UserType, UserGroups, Groups WHERE UserType.ID = Users.FK_UserTypeID AND Users.ID = UserPhones.FK_UserID AND "
     "Phones.ID = UserPhones.FK_PhoneID AND UserGroups.FK_GroupID = Groups.ID AND UserGroups.FK_UserID = Users.ID "
     "AND Users.LoginName = 'o''hara' AND Users.Password = 'p''w'",
     {"UsersID", "GroupsID", "GroupName", "LoginName", "FK_UserTypeID", "Description", "PhonesID", "PhoneName",
      "PhonePassword", "MainNumber", "UserType"},
     {{"8", "2", "Support", "o'hara", "1", "Support", "2", "SEP0002", "ph2", "2002", "1"}}},
    {"account join with a wrong password",
     "SELECT *, Users.ID as UsersID FROM Users, UserPhones, Phones, UserType, UserGroups, Groups WHERE UserType.ID = "
     "Users.FK_UserTypeID AND Users.ID = UserPhones.FK_UserID AND Phones.ID = UserPhones.FK_PhoneID AND "
     "UserGroups.FK_GroupID = Groups.ID AND UserGroups.FK_UserID = Users.ID AND Users.LoginName = 'jdoe' AND "
     "Users.Password = 'guess'",
     {"UsersID"}, {}},
    {"own contact with the id as PKID", "SELECT Directory.ID as PKID, * FROM Directory WHERE LoginName = 'o''hara'",
     {"PKID", "DisplayName", "Company", "Availability", "Email", "BusinessPhone2", "Department", "voicemail",
      "TelPassword"},
     {{"13", "Kim O'Hara", "Kestrin", "Busy", "kim@kestrin.example", "", "Support", "", ""}}},
    {"group list", "SELECT * FROM Groups", {"ID", "GroupName"}, {{"1", "Sales"}, {"2", "Support"}, {"3", "Admin"}}},
    {"toolbar account", "SELECT TOP 1 ID AS PKID, * FROM Users WHERE LoginName='jdoe'",
     {"PKID", "OrgID", "LoginName", "FK_UserTypeID", "DisplayName"}, {{"7", "1", "jdoe", "2", "John Doe"}}},
    {"toolbar contact", "SELECT TOP 1 ID AS PKID, * FROM Directory WHERE LoginName='jdoe'",
     {"Message", "DisplayName", "PKID", "BusinessPhone2"}, {{"In today", "John Doe", "12", "2011"}}},
    {"toolbar phone list",
     "SELECT TOP 1 Phones.ID AS PKID, Phones.* FROM UserPhones INNER JOIN Phones ON Phones.ID = UserPhones.FK_PhoneID "
     "WHERE UserPhones.FK_UserID=7",
     {"PKID", "PhoneSysID", "PhoneName", "PhonePassword", "RouterIPAddr", "PhoneMACAddr", "MainNumber"},
     {{"1", "10", "SEP0001", "ph1", "10.0.0.1", "00-11-22-33-44-55", "2001"}}},
    {"toolbar speed dials", "SELECT TOP 151 ID AS PKID, Name, Number FROM Speed WHERE FK_UsersID=7 ORDER BY Name",
     {"PKID", "Name", "Number"},
     {{"2", "Bank", "5550100"}, {"3", "Mum", "5550199"}, {"1", "Office", "2001"}, {"5", "Zoo", "5550123"}}},
    {"TOP with DISTINCT", "SELECT DISTINCT TOP 2 Company FROM Directory ORDER BY Company DESC", {"Company"},
     {{"Kestrin"}, {"Acme"}}},
    {"parenthesised inner joins",
     "SELECT Users.LoginName, Phones.PhoneName, Groups.GroupName FROM ((Users INNER JOIN UserPhones ON Users.ID = "
     "UserPhones.FK_UserID) INNER JOIN Phones ON Phones.ID = UserPhones.FK_PhoneID) INNER JOIN (UserGroups INNER "
     "JOIN Groups ON Groups.ID = UserGroups.FK_GroupID) ON UserGroups.FK_UserID = Users.ID ORDER BY Users.ID",
     {"LoginName", "PhoneName", "GroupName"}, {{"jdoe", "SEP0001", "Sales"}, {"o'hara", "SEP0002", "Support"}}},
    {"TOP inside a subquery", "SELECT Name FROM Speed WHERE ID IN (SELECT TOP 2 ID FROM Speed ORDER BY ID DESC)",
     {"Name"}, {{"Helpdesk"}, {"Zoo"}}},
};

// Adds nothing to the shared fixture and serves to group these tests under a name of their own.
// GoogleTest builds a new fixture object for each test, so the contact update below does not
// depend on the order in which tests run.
class PeerQueries : public dbtest::DatabaseTest {};

TEST_F(PeerQueries, EachGivesItsRows) {
  for (const PeerQuery& query : kPeerQueries) {
    // All cases share one test body, so the trace is what tells a failing case from its
    // neighbours.
    SCOPED_TRACE(query.what);
    Command command;
    command.SetConnection(directory);
    command.SetText(query.sql);
    Recordset result;
    // A statement that throws ends the whole test here, because the checks below would have no
    // result to read. The cap of 1000 lies far above the largest expected result, which has four
    // rows.
    ASSERT_NO_THROW(command.Execute(result, Guard::ReadOnly(), 1000));
    // The cast avoids comparing a signed count with an unsigned size.
    EXPECT_EQ(result.RecordCount(), static_cast<int>(query.rows.size()));
    // A limit written in the statement is not a cut: SELECT TOP 1 that gives its one row still
    // counts as complete.
    EXPECT_FALSE(result.Truncated());
    // The comparison covers order as well as content. For statements without ORDER BY it therefore
    // also fixes the order in which the rows are found.
    EXPECT_EQ(FieldRows(result, query.fields), query.rows);
  }
}

// Runs an UPDATE under a guard that names one table and a list of columns, then reads the file to
// see that the row with ID 13 has the new values and its neighbours have kept theirs.
TEST_F(PeerQueries, ContactUpdateChangesOnlyItsRow) {
  // The same thirteen columns as in the SET clause below; keep the two lists in step when either
  // changes.
  const std::vector<std::string> columns = {"DisplayName", "Company",        "Department", "BusinessPhone",
                                            "HomePhone",   "Mobile",         "Email",      "SMSAddress",
                                            "IMAddress",   "BusinessPhone2", "voicemail",  "TelPassword",
                                            "DISAPassword"};
  Command command;
  command.SetConnection(directory);
  // Two values hold doubled quotes, which must be stored as single ones: 'K''s' becomes K's.
  // Others are set to empty text, which is not the same as NULL.
  command.SetText(
      "UPDATE Directory SET DisplayName='Kim O''Hara-Lee', Company='K''s', Department='Sales', BusinessPhone='2002', "
      "HomePhone='5551002', Mobile='5552002', Email='kim@kestrin.example', SMSAddress='', IMAddress='kim@im', "
      "BusinessPhone2='2012', voicemail='3002', TelPassword='11', DISAPassword='22' WHERE ID = 13");
  Recordset result;
  command.Execute(result, Guard::Update("Directory", columns), 1000);
  // An UPDATE reports the rows it changed through Changes and gives no records, so the two counts
  // differ here: 1 and 0.
  EXPECT_EQ(result.Changes(), 1);
  EXPECT_EQ(result.RecordCount(), 0);
  // Reads by the file's path instead of through the Recordset, so it shows what was really stored.
  // This helper writes NULL as <null>, while FieldText gives an empty text for it.
  EXPECT_EQ(testing_support::QueryRows(directoryFile, "SELECT DisplayName, Company, BusinessPhone2, DISAPassword "
                                                      "FROM Directory ORDER BY ID"),
            (Rows{{"John Doe", "Kestrin", "2011", "9876"},
                  {"Kim O'Hara-Lee", "K's", "2012", "22"},
                  {"Acme Front Desk", "Acme", "<null>", "<null>"}}));
}

// The cap given to Execute limits how many rows are kept, and Truncated tells whether more were
// there. The caller can thus tell a complete result from a shortened one of the same size.
TEST_F(PeerQueries, RowCapBoundsTheBufferAndReportsTheCut) {
  struct Cap {
    size_t cap;
    int count;
    bool cut;
  };
  // The statement matches four rows. A cap of 2 keeps two and reports a cut, while a cap of
  // exactly 4 loses nothing and must not report one, so a full buffer alone is no proof of a cut.
  // A cap of 0 keeps nothing but still reports that rows were left out.
  for (Cap c : {Cap{0, 0, true}, Cap{2, 2, true}, Cap{4, 4, false}, Cap{100, 4, false}}) {
    SCOPED_TRACE(c.cap);
    Command command;
    command.SetConnection(directory);
    command.SetText("Select * from Speed where [FK_UsersID]=7");
    Recordset result;
    command.Execute(result, Guard::ReadOnly(), c.cap);
    EXPECT_EQ(result.RecordCount(), c.count);
    EXPECT_EQ(result.Truncated(), c.cut);
    int seen = 0;
    // Walks the records as a reader would, to show that the cursor ends where RecordCount says and
    // does not run into rows beyond the cap.
    for (result.First(); !result.Eof(); result.Next()) ++seen;
    EXPECT_EQ(seen, c.count);
  }
}

// A Recordset is used again after an earlier success. When Execute throws, the old rows must be
// gone, or a caller that catches the error could go on reading them as the answer to the new
// statement.
TEST_F(PeerQueries, FailedStatementLeavesNoRowsOfTheResultBefore) {
  Command command;
  command.SetConnection(directory);
  command.SetText("SELECT * FROM Groups");
  Recordset result;
  command.Execute(result, Guard::ReadOnly(), 100);
  result.Next();  // a reader part-way through the earlier result
  ASSERT_EQ(result.RecordCount(), 3);
  // Four ways to fail: an unknown table, a syntax error, a write under the read-only guard, and an
  // empty text.
  for (const char* failing : {"SELECT * FROM NoSuchTable", "SELECT FROM", "DELETE FROM Groups", ""}) {
    SCOPED_TRACE(failing);
    command.SetText(failing);
    EXPECT_THROW(command.Execute(result, Guard::ReadOnly(), 100), Error);
    EXPECT_EQ(result.RecordCount(), 0);
    // Bof and Eof both true is the state of an empty result, so a loop that runs until Eof does
    // nothing after a failure.
    EXPECT_TRUE(result.Bof());
    EXPECT_TRUE(result.Eof());
    // With no current record, reading a field throws, even for a column that the earlier result
    // had.
    EXPECT_THROW(result.FieldText("GroupName"), Error);
    // Fills the result again and moves off its first record, so the next failing statement also
    // meets rows that are partly read.
    command.SetText("SELECT * FROM Groups");
    command.Execute(result, Guard::ReadOnly(), 100);
    result.Next();
  }
}

// Checks the two error texts that a user may get to see: SQLite's own message for a bad statement
// and the name of the column for a missing field.
TEST_F(PeerQueries, ErrorsCarrySqliteTextAndMissingFieldsTheirName) {
  Command command;
  command.SetConnection(directory);
  command.SetText("SELECT * FROM NoSuchTable");
  Recordset result;
  try {
    command.Execute(result, Guard::ReadOnly(), 10);
    // FAIL records the failure and returns from the test. It throws nothing, so the handler below
    // does not take it for the expected error.
    FAIL() << "no error";
  } catch (const Error& error) {
    // The whole text is compared, so nothing may be put before or after SQLite's message.
    EXPECT_EQ(std::string(error.what()), "no such table: NoSuchTable");
  }
  command.SetText("SELECT * FROM Groups");
  command.Execute(result, Guard::ReadOnly(), 10);
  try {
    result.FieldText("Custom9");
    FAIL() << "no error";
  } catch (const Error& error) {
    // Just the quoted name is looked for, which leaves the rest of the wording free to change.
    EXPECT_NE(std::string(error.what()).find("'Custom9'"), std::string::npos) << error.what();
  }
  // Execute leaves the cursor on the first record, so no First is needed, and the failed look-up
  // before this has not disturbed it.
  EXPECT_EQ(result.FieldText("groupname"), "Sales");  // names without letter case
}

// Two columns of this result are called ID: that of Users, which is 8, and that of Phones, which
// is 2 for this user as the account join above shows. Reading 8 proves that the first one is
// taken; if a later column replaced an earlier one, this would give 2.
TEST_F(PeerQueries, FirstColumnOfADuplicateNameCounts) {
  Command command;
  command.SetConnection(directory);
  command.SetText("SELECT Users.ID, Phones.* FROM Users, UserPhones, Phones WHERE Users.ID = UserPhones.FK_UserID "
                  "AND Phones.ID = UserPhones.FK_PhoneID AND Users.ID = 8");
  Recordset result;
  command.Execute(result, Guard::ReadOnly(), 10);
  ASSERT_EQ(result.RecordCount(), 1);
  EXPECT_EQ(result.FieldInteger("ID"), 8);
}

// Open must fail for anything that is not already a database, and the failed connection must then
// be refused by a Command.
TEST(Connection, OpensOnlyExistingDatabaseFiles) {
  testing_support::TempRoot root;
  // sqlite3_open does not read the file's contents, so a text file like this one shows itself as
  // no database only when something is read from it.
  testing_support::WriteFile(root.path() / "notes.txt", "These are not the pages of a database, just some words.\n");
  struct Case {
    const char* what;
    std::string connection;
  };
  // The third text has no Data Source entry, so DataSourceOf gives an empty path for it.
  const std::vector<Case> cases = {
      {"missing file", platform::database::JetConnectionString((root.path() / "missing.mdb").string())},
      {"not a database", platform::database::JetConnectionString((root.path() / "notes.txt").string())},
      {"no data source", "Provider=Microsoft.Jet.OLEDB.4.0;User ID=;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::database::Connection connection;
    connection.SetConnectionString(c.connection);
    EXPECT_THROW(connection.Open(), Error);
    EXPECT_FALSE(connection.IsOpen());
    platform::database::Command command;
    // The refusal comes when the connection is handed over, before any statement is set or run.
    EXPECT_THROW(command.SetConnection(connection), Error);
  }
  // SQLite by default creates a file that is missing, so a mistyped path could leave an empty
  // database behind. This shows that Open does not.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "missing.mdb"));
}

// A path must survive the way into a connection text and back out again, including its spaces.
TEST(Connection, TextKeepsThePathUnchanged) {
  const std::string path = "/var/lib/call log/Log 2.mdb";
  std::string text = platform::database::JetConnectionString(path);
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this prefix.
  EXPECT_EQ(text.rfind("Provider=Microsoft.Jet.OLEDB.4.0;User ID=;Data Source=/var/lib/call log/Log 2.mdb;Mode=", 0),
            0u);
  // The path ends at the semicolon before Mode, and the space inside it is kept.
  EXPECT_EQ(platform::database::DataSourceOf(text), path);
  // The key is matched without letter case, and the last entry needs no closing semicolon.
  EXPECT_EQ(platform::database::DataSourceOf("data source=a.db"), "a.db");
  EXPECT_EQ(platform::database::DataSourceOf("User ID=;"), "");
}

}  // namespace
