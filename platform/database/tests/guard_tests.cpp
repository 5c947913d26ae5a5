// Statements from outside that the guard refuses, and the file left as it was.
#include <chrono>
#include <string>
#include <vector>

#include "platform/database/tests/database_fixture.h"

namespace {

using platform::database::Command;
using platform::database::Error;
using platform::database::Guard;
using platform::database::Recordset;

// Runs SQL text through Command::Execute under a Guard and checks which statements are refused,
// with what message, and that the database file keeps its bytes. Refusal carries the failing
// cases: it runs one statement on the fixture's directory connection and hands back the error text
// for comparison. The tests cover the read-only policy, the update policy limited to one table and
// these columns, the deadline, and the size limits. Three of them finish with a permitted
// statement on the same connection, showing that a refusal leaves it usable.
const std::vector<std::string> kContactColumns = {"DisplayName", "Company", "Department", "BusinessPhone", "HomePhone",
                                                  "Mobile", "Email", "SMSAddress", "IMAddress", "BusinessPhone2",
                                                  "voicemail", "TelPassword", "DISAPassword"};

class StatementGuard : public dbtest::DatabaseTest {
 protected:
  // The error text of a statement that must fail.
  std::string Refusal(const std::string& sql, const Guard& guard) {
    Command command;
    command.SetConnection(directory);
    command.SetText(sql);
    Recordset result;
    try {
      command.Execute(result, guard, 100);
    } catch (const Error& error) {
      // A refused statement must not leave rows behind, not even those stepped before it was
      // stopped.
      EXPECT_EQ(result.RecordCount(), 0);
      return error.what();
    }
    // This does not end the test, so the remaining cases still run. The empty text returned then
    // fails the caller's comparison too.
    ADD_FAILURE() << "ran: " << sql;
    return {};
  }
};

TEST_F(StatementGuard, RefusesWhatNoPolicyAllowsAndLeavesTheFile) {
  struct Case {
    const char* sql;
    const char* text;  // a part of the error's text
    // False only for the plain UPDATE of DisplayName: that column is in kContactColumns, so under
    // the update policy the statement would run and change the file.
    bool updateToo = true;  // refused under the update policy as well
  };
  const std::vector<Case> cases = {
      {"DROP TABLE Directory", "changing the schema is not allowed"},
      {"SELECT 1; DELETE FROM Directory", "only one statement"},
      {"SELECT * FROM Groups; SELECT * FROM Users", "only one statement"},
      {"ATTACH DATABASE 'other.db' AS other", "ATTACH is not allowed"},
      {"DETACH DATABASE main", "DETACH is not allowed"},
      {"PRAGMA writable_schema=1", "PRAGMA is not allowed"},
      {"PRAGMA table_info(Directory)", "PRAGMA is not allowed"},
      {"INSERT INTO Groups VALUES (9, 'Intruders')", "INSERT is not allowed"},
      {"DELETE FROM Directory", "DELETE is not allowed"},
      {"CREATE TABLE Extra (a)", "changing the schema is not allowed"},
      {"CREATE INDEX ByName ON Directory (DisplayName)", "changing the schema is not allowed"},
      {"CREATE TEMP VIEW Everyone AS SELECT * FROM Directory", "is not allowed"},
      {"ALTER TABLE Directory ADD COLUMN Extra TEXT", "ALTER TABLE is not allowed"},
      {"BEGIN", "transaction control is not allowed"},
      {"SAVEPOINT one", "SAVEPOINT is not allowed"},
      {"VACUUM", "refused"},
      {"VACUUM INTO '/tmp/copy-of-directory.db'", "refused"},
      {"SELECT load_extension('libevil.so')", "loading an extension is not allowed"},
      {"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n",
       "a recursive query is not allowed"},
      {"SELECT * FROM temp.sqlite_temp_master", "reading from database temp"},
      {"UPDATE Directory SET DisplayName='x'", "UPDATE is not allowed", false},
  };
  // The bytes are compared after all cases, so a change made by a statement that still reported an
  // error is caught as well.
  std::string before = testing_support::ReadFile(directoryFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string text = Refusal(c.sql, Guard::ReadOnly());
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (c.updateToo) {
      // Only some refusal is required here, as the wording may differ between the two policies.
      EXPECT_FALSE(Refusal(c.sql, Guard::Update("Directory", kContactColumns)).empty());
    }
  }
  // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two whole
  // database files.
  EXPECT_TRUE(testing_support::ReadFile(directoryFile) == before) << "the file changed";
  // VACUUM INTO leaves the source alone and writes elsewhere, so the comparison above would miss
  // it.
  EXPECT_FALSE(std::filesystem::exists("/tmp/copy-of-directory.db"));
}

// One forbidden column is enough to refuse the whole statement: the second case sets DisplayName,
// which is allowed, together with ID, which is not.
TEST_F(StatementGuard, UpdatePolicyAllowsOnlyItsTableAndColumns) {
  const Guard guard = Guard::Update("Directory", kContactColumns);
  struct Case {
    const char* sql;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"UPDATE Directory SET LoginName='jdoe' WHERE ID = 13", "UPDATE of Directory.LoginName is not allowed"},
      {"UPDATE Directory SET DisplayName='x', ID=99 WHERE ID = 13", "UPDATE of Directory.ID is not allowed"},
      {"UPDATE Users SET Password='x' WHERE ID = 7", "UPDATE of Users.Password is not allowed"},
      {"UPDATE Directory SET DisplayName='x' WHERE ID = 13; DELETE FROM Users", "only one statement"},
      {"INSERT INTO Directory (DisplayName) VALUES ('x')", "INSERT is not allowed"},
  };
  std::string before = testing_support::ReadFile(directoryFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string text = Refusal(c.sql, guard);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  EXPECT_TRUE(testing_support::ReadFile(directoryFile) == before) << "the file changed";

  // Without a statement that succeeds, a guard refusing everything would pass the cases above.
  Command command;
  command.SetConnection(directory);
  command.SetText("update directory set displayname='Kim' where ID = 13");  // names without letter case
  Recordset result;
  command.Execute(result, guard, 10);
  // One change also shows that the row with ID 13 exists, so the refused updates above had a row
  // to hit.
  EXPECT_EQ(result.Changes(), 1);
}

TEST_F(StatementGuard, StopsAStatementPastItsDeadline) {
  std::string before = testing_support::ReadFile(directoryFile);
  Guard guard = Guard::ReadOnly();
  guard.deadline = std::chrono::milliseconds(200);
  Command command;
  command.SetConnection(directory);
  // A cross join far too big to finish: 3^14 row combinations counted.
  command.SetText("SELECT count(*) FROM Groups a, Groups b, Groups c, Groups d, Groups e, Groups f, Groups g, "
                  "Groups h, Groups i, Groups j, Groups k, Groups l, Speed m, Speed n, Speed o, Speed p, Speed q");
  Recordset result;
  auto start = std::chrono::steady_clock::now();
  try {
    command.Execute(result, guard, 10);
    FAIL() << "the cross join finished";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("ran longer than 200 ms"), std::string::npos) << error.what();
  }
  // A loose bound, so that a slow machine does not fail the test; it shows that the statement
  // stops, not how precisely.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.RecordCount(), 0);
  EXPECT_TRUE(testing_support::ReadFile(directoryFile) == before) << "the file changed";

  // The connection serves the next statement at once, and our own statements run without the guard.
  command.SetText("SELECT count(*) AS n FROM Groups");
  // The same guard is used again: its 200 ms is a duration for each run, not a point in time
  // already passed.
  command.Execute(result, guard, 10);
  EXPECT_EQ(result.FieldInteger("n"), 3);
  // Table writes through the same connection. Its INSERT is a statement the read-only guard
  // refuses, so a Post that succeeds shows the guard no longer applies.
  platform::database::Table groups(directory);
  groups.Open("Groups", platform::database::CursorKind::Dynamic);
  groups.Append();
  groups.SetText("GroupName", "Night shift");
  EXPECT_NO_THROW(groups.Post());
}

TEST_F(StatementGuard, BoundsTheValuesAndTheResultOneStatementBuilds) {
  Guard guard = Guard::ReadOnly();
  guard.maxValueBytes = 100000;
  guard.maxResultBytes = 64 * 1024;
  const std::string tooLong = "Statement stopped: a text or blob it builds would be longer than 100000 bytes";
  const std::string tooLarge = "Statement stopped: its result holds more than 65536 bytes";
  // In the first three cases the outer length returns one small number, so only the value limit
  // can stop them. hex doubles the size: 60000 bytes become 120000 characters, over 100000. In the
  // third, 80000 characters per group fit, but joining two does not. In the last, each 30000-byte
  // blob fits, but three rows make 90000 bytes, over 65536.
  struct Case {
    const char* sql;
    std::string text;
  } cases[] = {
      {"SELECT length(hex(randomblob(100000000)))", tooLong},
      {"SELECT length(hex(zeroblob(60000)))", tooLong},
      {"SELECT length(group_concat(hex(zeroblob(40000)))) FROM Groups", tooLong},
      {"SELECT zeroblob(30000) FROM Groups", tooLarge},
  };
  // The whole message is compared, because it has to quote the limits set in this guard.
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.sql, guard), c.text) << c.sql;

  // The bound is the statement's: the next one with a larger bound builds what it may.
  guard.maxValueBytes = 1000000;
  Command command;
  command.SetConnection(directory);
  command.SetText("SELECT length(hex(zeroblob(60000))) AS n");
  Recordset result;
  command.Execute(result, guard, 10);
  // Twice 60000, the same value that was refused under the smaller bound.
  EXPECT_EQ(result.FieldInteger("n"), 120000);
}

}  // namespace
