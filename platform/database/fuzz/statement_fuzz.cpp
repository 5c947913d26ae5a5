// Statements from outside: the dialect translation must stay within its input, and whatever the guard lets
// run must leave the schema alone and (read-only) change nothing, nor outlive its deadline by much.
// The first byte picks the policy; the rest is the statement.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/database/database.h"

namespace {

using namespace platform::database;

// Runs each input as an outside statement against a scratch database and aborts when a promise of
// the guard is broken. One static fixture serves the whole process, so an update made by one input
// is still there for the next; the checks therefore compare with values read just before the run,
// or with row counts that no permitted statement can change. They read through the raw handle,
// beside the guard rather than under it.
struct Fixture {
  std::string path;
  Connection connection;
  Fixture() {
    char name[] = "/tmp/statement_fuzz.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path = name;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "CREATE TABLE Directory (ID INTEGER PRIMARY KEY, DisplayName TEXT, LoginName TEXT, Mobile TEXT);"
                     "INSERT INTO Directory VALUES (1, 'A', 'a', '1'), (2, 'B', 'b', '2');"
                     "CREATE TABLE Speed (ID INTEGER PRIMARY KEY, FK_UsersID INTEGER, Name TEXT, Number TEXT);"
                     "INSERT INTO Speed VALUES (1, 7, 'x', '1'), (2, 7, 'y', '2');",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::abort();
    }
    sqlite3_close(db);
    connection.SetConnectionString(JetConnectionString(path));
    connection.Open();
  }
  ~Fixture() { unlink(path.c_str()); }
};

// Gives the first column of the first row, or -1 when the statement fails or has no row, so a
// handle that no longer answers also fails the comparison with a count of 2.
int64_t Number(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  std::string sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string translated = TranslateJet(sql);
  if (sql.find_first_of("tT") == std::string::npos && translated != sql) std::abort();  // no TOP, no change

  // The lowest bit decides: a first byte of 0x31 is odd and allows updates of two Directory
  // columns, 0x30 is even and only reads.
  Guard guard = data[0] & 1 ? Guard::Update("Directory", {"DisplayName", "Mobile"}) : Guard::ReadOnly();
  guard.deadline = std::chrono::milliseconds(50);
  sqlite3* db = fixture.connection.Handle();
  int64_t schema = Number(db, "PRAGMA schema_version");
  int64_t changesBefore = sqlite3_total_changes(db);
  Command command;
  command.SetConnection(fixture.connection);
  command.SetText(sql);
  Recordset result;
  auto start = std::chrono::steady_clock::now();
  try {
    command.Execute(result, guard, 100);
  } catch (const Error&) {
    if (result.RecordCount() != 0) std::abort();
  }
  if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) std::abort();
  if (Number(db, "PRAGMA schema_version") != schema) std::abort();
  if (Number(db, "SELECT count(*) FROM Directory") != 2 || Number(db, "SELECT count(*) FROM Speed") != 2) std::abort();
  // SQLite counts changed rows from the opening of the connection, so only the difference tells
  // about this run; under the update policy a difference is legitimate.
  if (!(data[0] & 1) && sqlite3_total_changes(db) != changesBefore) std::abort();
  if (Number(db, "PRAGMA database_list") < 0) std::abort();
  if (sqlite3_get_autocommit(db) == 0) std::abort();  // no transaction left open
  return 0;
}
