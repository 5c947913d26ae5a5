// Whole tables: the call-log writer's append, emptying the log through its filter, static and dynamic views.
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/database/tests/database_fixture.h"

namespace {

using platform::database::CursorKind;
using platform::database::DateTime;
using platform::database::Error;
using platform::database::Table;

// Adds the writer's append sequence to the shared fixture. The tests below combine it with static
// tables, which keep a snapshot, and dynamic ones, which show stored changes at once.
class Tables : public dbtest::DatabaseTest {
 protected:
  // One call record the way the call-log writer stores it.
  void AppendCall(Table& table, const DateTime& start, const std::string& number, const std::string& status,
                  int ring) {
    // Append must come first: the setters and Post throw when no record is being appended.
    table.Append();
    table.SetDateTime("Date/Time", start);
    table.SetText("PositionNumber", "2001");
    table.SetText("OtherPartyNumber", number);
    table.SetText("Status", status);
    // Direction follows from the status here: Abandoned gives Missed and any other status gives
    // In.
    table.SetText("Direction", status == "Abandoned" ? "Missed" : "In");
    table.SetInteger("Connect", 0);
    table.SetInteger("Hold", 0);
    table.SetInteger("Ring", ring);
    // Nothing reaches the table before Post. Columns that were not set, such as OrgID, stay NULL.
    table.Post();
  }
};

// Follows two calls from a writer into the file and into a static view, which shows them only
// after Requery.
TEST_F(Tables, AppendedCallsReachTheFileAndTheStaticViewAfterRequery) {
  Table view(log), writer(log);
  int changes = 0;
  // Set before Open, so that the change caused by opening is counted too.
  view.OnRecordsetChange([&] { ++changes; });
  view.Open("Log", CursorKind::Static);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(view.RecordCount(), 0);
  EXPECT_TRUE(view.Bof());
  EXPECT_TRUE(view.Eof());

  writer.Open("Log", CursorKind::Dynamic);
  // The two times cover both stored forms, one with milliseconds and one at exactly midnight. The
  // second call is earlier in the day but is appended later, so the checks below also show that
  // the view keeps the order of storing.
  AppendCall(writer, {2026, 12, 17, 9, 59, 59, 600}, "5550100", "Abandoned", 20);
  AppendCall(writer, {2026, 12, 17, 0, 0, 0, 0}, "5550199", "Completed", 5);
  writer.Close();

  EXPECT_EQ(view.RecordCount(), 0);  // a snapshot until it is requeried
  view.Requery();
  // One change came from Open and one from Requery. The writer's two posts did not notify this
  // view.
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(view.RecordCount(), 2);
  // Requery leaves the view on its first record, so the fields can be read without calling First.
  EXPECT_FALSE(view.Bof());
  // The stored 600 milliseconds are dropped from the display and not rounded up to 10:00:00.
  EXPECT_EQ(view.FieldText("Date/Time"), "12/17/26 09:59:59");
  EXPECT_EQ(view.FieldText("Direction"), "Missed");
  EXPECT_EQ(view.FieldInteger("Ring"), 20);
  EXPECT_EQ(view.FieldInteger("OrgID"), 0);  // never written: NULL
  EXPECT_EQ(view.FieldText("OrgID"), "");
  view.Next();
  // A time of exactly midnight is shown as the date alone.
  EXPECT_EQ(view.FieldText("Date/Time"), "12/17/26");
  view.Next();
  EXPECT_TRUE(view.Eof());

  EXPECT_EQ(testing_support::QueryRows(logFile, "SELECT \"Date/Time\", OtherPartyNumber, Status, Ring FROM Log"),
            (std::vector<std::vector<std::string>>{{"2026-12-17 09:59:59.600", "5550100", "Abandoned", "20"},
                                                   {"2026-12-17 00:00:00", "5550199", "Completed", "5"}}));
}

// Goes through the calls made in the wrong state or with an unknown name. Each must throw and
// leave the table usable for the next step.
TEST_F(Tables, MissingColumnsAndMisuseFailWithTheirName) {
  Table table(log);
  EXPECT_THROW(table.Open("NoSuchTable", CursorKind::Static), Error);
  // A failed Open leaves the table closed, so the same object can be opened on Log afterwards.
  EXPECT_FALSE(table.IsOpen());
  EXPECT_THROW(table.RecordCount(), Error);
  table.Open("Log", CursorKind::Dynamic);
  EXPECT_THROW(table.SetText("Status", "x"), Error);  // no Append
  EXPECT_THROW(table.Post(), Error);
  EXPECT_THROW(table.Delete(), Error);  // no current record
  table.Append();
  try {
    // The unknown name does not end the append: Status is set and posted on the same record below.
    table.SetText("Colour", "red");
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Field 'Colour' not found");
  }
  table.SetText("Status", "Busy");
  table.Post();
  EXPECT_THROW(table.FieldText("Colour"), Error);
  // Post leaves the new record current, so it can be read at once, again without regard to letter
  // case.
  EXPECT_EQ(table.FieldText("status"), "Busy");
  EXPECT_THROW(table.FieldInteger("Status"), Error);  // not a whole number
}

// Deletes through a static view while its filter is put aside, then checks the view, the file and
// a second table that was open throughout.
TEST_F(Tables, EmptyingTheLogUnderItsFilterDeletesEveryRecord) {
  Table writer(log);
  writer.Open("Log", CursorKind::Dynamic);
  // For i from 0 to 4 the even ones are Busy and the odd ones Completed, which gives three Busy
  // calls and two others.
  for (int i = 0; i < 5; ++i) AppendCall(writer, {2026, 12, i + 1, 10, 0, 0, 0}, "555010" + std::to_string(i), i % 2 ? "Completed" : "Busy", i);
  Table view(log);
  view.Open("Log", CursorKind::Static);
  view.SetFilter("Status = 'Busy'", true);
  EXPECT_EQ(view.RecordCount(), 3);

  // The Options dialog's Empty Log: save and clear the filter, delete from the first record to the end,
  // restore the filter.
  std::string saved = view.Filter();
  // The filter has to go before the loop, or only the three Busy calls would be reached and the
  // two Completed ones would stay in the log.
  view.SetFilter("", true);
  int count = view.RecordCount();
  EXPECT_EQ(count, 5);
  int deleted = 0;
  // Delete must not step on by itself. If it did, Next would pass over every second record and
  // only three of the five would be deleted.
  for (view.First(); !view.Eof(); view.Next()) {
    view.Delete();
    ++deleted;
  }
  view.SetFilter(saved, true);
  EXPECT_EQ(deleted, 5);
  EXPECT_EQ(view.RecordCount(), 0);
  EXPECT_EQ(testing_support::QueryRows(logFile, "SELECT count(*) FROM Log"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  // The writer is dynamic and sees the empty table without a Requery.
  EXPECT_EQ(writer.RecordCount(), 0);

  EXPECT_THROW(view.SetFilter("Status = ", true), Error);  // a condition that does not compile
  // A filter that is refused leaves the one before it in force.
  EXPECT_EQ(view.Filter(), saved);
}

// A dynamic table needs no Requery to see what another table stores, whether it looks at the count
// or moves on from a current record.
TEST_F(Tables, DynamicViewSeesOtherWritersAtOnce) {
  Table dynamic(log), other(log);
  dynamic.Open("Log", CursorKind::Dynamic);
  other.Open("Log", CursorKind::Dynamic);
  AppendCall(other, {2026, 1, 2, 3, 4, 5, 0}, "1", "Busy", 1);
  EXPECT_EQ(dynamic.RecordCount(), 1);
  // The table was empty when it was opened, so First is needed to get onto the record that has
  // appeared since.
  dynamic.First();
  EXPECT_EQ(dynamic.FieldText("OtherPartyNumber"), "1");
  // Stored while the reader stands on the last record, so Next must look again and not rely on an
  // end it found earlier.
  AppendCall(other, {2026, 1, 2, 3, 4, 6, 0}, "2", "Busy", 1);
  dynamic.Next();
  ASSERT_FALSE(dynamic.Eof());
  EXPECT_EQ(dynamic.FieldText("OtherPartyNumber"), "2");
}

// MoveTo and RecNo count from 0 among the records that pass the filter, for static and dynamic
// tables alike.
TEST_F(Tables, RecordsAreReachedByTheirPlaceUnderTheFilter) {
  Table writer(log);
  writer.Open("Log", CursorKind::Dynamic);
  for (int call = 1; call <= 5; ++call) {
    AppendCall(writer, {2026, 1, 2, 3, 4, call, 0}, std::to_string(call), call % 2 ? "Busy" : "Abandoned", 1);
  }
  // Deletes call 1, which is Busy. Calls 2 to 5 remain, and only 3 and 5 pass the filter, so a
  // place cannot be worked out from a rowid.
  writer.First();
  writer.Delete();  // a gap in the rowids
  for (CursorKind kind : {CursorKind::Static, CursorKind::Dynamic}) {
    Table table(log);
    table.Open("Log", kind);
    table.SetFilter("Status = 'Busy'", true);  // calls 3 and 5
    table.MoveTo(1);
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(table.FieldText("OtherPartyNumber"), "5");
    table.MoveTo(0);
    EXPECT_EQ(table.FieldText("OtherPartyNumber"), "3");
    EXPECT_EQ(table.RecNo(), 0);
    // Two records pass, so place 2 is one beyond the last. Places outside the range do not throw;
    // they lead to Eof, where RecNo is -1.
    table.MoveTo(2);
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.RecNo(), -1);
    table.MoveTo(-1);
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.ColumnNames().front(), "Date/Time");
    EXPECT_EQ(table.DeclaredType(0), "DATETIME");
  }
}

}  // namespace

namespace {

// A second SQLite connection holds the file while the writer posts. The writer must wait for its
// busy time, report the lock, and keep its record for another try.
TEST_F(Tables, WriterWaitsForAnotherProcessLockUpToItsBusyTime) {
  platform::database::Connection connection;
  connection.SetConnectionString(platform::database::JetConnectionString(logFile.string()));
  connection.SetBusyTimeout(std::chrono::milliseconds(300));
  connection.Open();
  Table table(connection);
  table.Open("Log", CursorKind::Dynamic);

  // Opened with SQLite directly. Its lock shuts out the table's connection as that of another
  // process would.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(logFile.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  table.Append();
  table.SetText("Status", "Busy");
  auto start = std::chrono::steady_clock::now();
  try {
    table.Post();
    // Unlike FAIL, ADD_FAILURE does not return, so the lock below is still released and the handle
    // closed.
    ADD_FAILURE() << "stored past an exclusive lock";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "database is locked");
  }
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower limit leaves 50 milliseconds of slack below the timeout, and the upper one is wide
  // enough for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The lock must be released before the second Post, or that would run into the same timeout.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_NO_THROW(table.Post());  // the record is still being appended

  connection.Close();
  // A table does not keep its connection open: once that is closed, Requery throws, and so does
  // Open on a new table.
  EXPECT_THROW(table.Requery(), Error);
  Table closed(connection);
  EXPECT_THROW(closed.Open("Log", CursorKind::Static), Error);
}

}  // namespace
