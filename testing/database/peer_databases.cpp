/*
 * Creates SQLite files for tests, fills them and reads them back. Each function opens its own
 * short-lived connection through Db and closes it before returning, so no state is shared except
 * the file itself. The fixed tables come from the SQL strings below, while MakeSchemaDatabase
 * reads its SQL from files under ZV_SCHEMA_DIR. FillDirectory needs a file that already has the
 * Directory table. Failures to open a file, to run a statement batch or to prepare a query surface
 * as std::runtime_error.
 */
#include "testing/database/peer_databases.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// The inserts name no columns, so each value list must follow the column order of its table. A
// doubled quote is one stored quote: 'o''hara' is kept as o'hara. Both NULL and '' occur as
// missing values, as in contacts 13 and 12, so queries meet both forms.
const char* const kDirectorySchema = R"sql(
CREATE TABLE Directory (ID INTEGER PRIMARY KEY, DisplayName TEXT, FirstName TEXT, LastName TEXT, Company TEXT,
  Department TEXT, BusinessPhone TEXT, BusinessPhone2 TEXT, HomePhone TEXT, Mobile TEXT, Email TEXT,
  IMAddress TEXT, SMSAddress TEXT, Availability TEXT, Location TEXT, Message TEXT, LoginName TEXT,
  Custom1 TEXT, Custom2 TEXT, Custom3 TEXT, voicemail TEXT, TelPassword TEXT, DISAPassword TEXT);
INSERT INTO Directory VALUES
  (12, 'John Doe', 'John', 'Doe', 'Kestrin', 'Sales', '2001', '2011', '5551001', '5552001', 'jdoe@kestrin.example',
   'jdoe@im', '5552001@sms', 'Available', 'Office', 'In today', 'jdoe', '', '', '', '3001', '1234', '9876'),
  (13, 'Kim O''Hara', 'Kim', 'O''Hara', 'Kestrin', 'Support', '2002', NULL, '5551002', '5552002',
   'kim@kestrin.example', NULL, NULL, 'Busy', 'Home', NULL, 'o''hara', NULL, NULL, NULL, NULL, NULL, NULL),
  (14, 'Acme Front Desk', NULL, NULL, 'Acme', NULL, '5550100', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE TABLE Users (ID INTEGER PRIMARY KEY, OrgID INTEGER, LoginName TEXT, Password TEXT, FK_UserTypeID INTEGER,
  DisplayName TEXT, Description TEXT);
INSERT INTO Users VALUES (7, 1, 'jdoe', 'secret', 2, 'John Doe', 'Sales agent'),
  (8, 1, 'o''hara', 'p''w', 1, 'Kim O''Hara', 'Support'), (9, 1, 'nophone', 'x', 1, 'No Phone', '');
CREATE TABLE UserType (ID INTEGER PRIMARY KEY, UserType INTEGER, TypeName TEXT);
INSERT INTO UserType VALUES (1, 1, 'Agent'), (2, 2, 'Supervisor');
CREATE TABLE Groups (ID INTEGER PRIMARY KEY, GroupName TEXT);
INSERT INTO Groups VALUES (1, 'Sales'), (2, 'Support'), (3, 'Admin');
CREATE TABLE UserGroups (ID INTEGER PRIMARY KEY, FK_UserID INTEGER, FK_GroupID INTEGER);
INSERT INTO UserGroups VALUES (1, 7, 1), (2, 8, 2);
CREATE TABLE Phones (ID INTEGER PRIMARY KEY, PhoneSysID INTEGER, PhoneName TEXT, PhonePassword TEXT,
  RouterIPAddr TEXT, PhoneMACAddr TEXT, MainNumber TEXT);
INSERT INTO Phones VALUES (1, 10, 'SEP0001', 'ph1', '10.0.0.1', '00-11-22-33-44-55', '2001'),
  (2, 11, 'SEP0002', 'ph2', '10.0.0.2', '00-11-22-33-44-66', '2002');
CREATE TABLE UserPhones (ID INTEGER PRIMARY KEY, FK_UserID INTEGER, FK_PhoneID INTEGER);
INSERT INTO UserPhones VALUES (1, 7, 1), (2, 8, 2);
CREATE TABLE Speed (ID INTEGER PRIMARY KEY, OrgID INTEGER, FK_UsersID INTEGER, Name TEXT, Number TEXT);
INSERT INTO Speed VALUES (1, 1, 7, 'Office', '2001'), (2, 1, 7, 'Bank', '5550100'), (3, 1, 7, 'Mum', '5550199'),
  (4, 1, 8, 'Helpdesk', '2100'), (5, 1, 7, 'Zoo', '5550123');
CREATE TABLE Rules (LocationID TEXT, OrdID INTEGER, UserID INTEGER, RuleID INTEGER, EnableRule BOOLEAN,
  ActionID INTEGER, PhoneNumber TEXT, EmailAddress TEXT, StatusID INTEGER, EventTypeID INTEGER);
INSERT INTO Rules VALUES ('120', 1, 7, 1, 1, 4, '2001', 'jdoe@kestrin.example', 1, 2),
  ('121', 1, 8, 3, 1, 5, '2100', NULL, 1, 2), ('120', 2, 7, 2, 0, 5, '', '', 2, 3);
)sql";

// The name Date/Time has to stay in double quotes because of the slash, here and in every
// statement that uses the column.
const char* const kLogSchema = R"sql(
CREATE TABLE Log ("Date/Time" DATETIME, OrgID INTEGER, GroupID INTEGER, UserID INTEGER, PositionNumber TEXT,
  PositionName TEXT, OtherPartyNumber TEXT, OtherPartyName TEXT, OtherPartyCompany TEXT, RedirectNumber TEXT,
  RedirectName TEXT, Status TEXT, Direction TEXT, Disconnect INTEGER, Ring INTEGER, Connect INTEGER,
  Hold INTEGER, Notes TEXT);
)sql";

// Owns one connection from construction to destruction. It must not be copied, as both copies
// would close the same handle.
struct Db {
  sqlite3* db = nullptr;
  Db(const std::filesystem::path& file, int flags) {
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      // The message belongs to the connection, so it is copied before the close. The close is
      // needed here because SQLite usually hands back a handle even when opening fails, and the
      // destructor does not run for a constructor that throws.
      std::string text = sqlite3_errmsg(db);
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + file.string() + ": " + text);
    }
    // A program under test may be writing the file at the same moment.
    sqlite3_busy_timeout(db, 5000);
  }
  ~Db() { sqlite3_close(db); }
  // Runs all statements in the string in order and stops at the first that fails; earlier ones
  // keep their effect unless the string opened a transaction. SQLite allocates the error text, so
  // it is copied and then freed before the throw.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("statement failed: " + text);
    }
  }
};

std::string SchemaText(const char* name) {
  std::ifstream in(std::filesystem::path(ZV_SCHEMA_DIR) / name);
  if (!in) throw std::runtime_error(std::string("no schema file ") + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void MakeSchemaDatabase(const std::filesystem::path& file, SchemaFile kind) {
  // Corporate and Personal files share the tables of directory.sql, which runs first, and differ
  // in the script appended to it.
  std::string schema = kind == SchemaFile::CallLog ? SchemaText("calllog.sql")
                       : kind == SchemaFile::Corporate
                           ? SchemaText("directory.sql") + SchemaText("corporate.sql")
                           : SchemaText("directory.sql") + SchemaText("personal.sql");
  Db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).Exec(schema);
}

// The recursive query counts from 1 to rows, so rows must be at least 1 and those IDs must still
// be free. Row 500, for example, gets 'Company 0', 'Dept 0' and the business phone '2000500'. If
// the insert fails, COMMIT is not reached and closing the connection rolls the transaction back.
void FillDirectory(const std::filesystem::path& file, int rows) {
  Db(file, SQLITE_OPEN_READWRITE)
      .Exec("BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rows) +
            ") INSERT INTO Directory SELECT i, 'Person ' || i, 'First' || i, 'Last' || i, 'Company ' || (i % 500), "
            "'Dept ' || (i % 20), '2' || printf('%06d', i), NULL, '5' || printf('%06d', i), "
            "'7' || printf('%06d', i), 'p' || i || '@example.com', NULL, NULL, 'Available', 'Office', '', "
            "'user' || i, '', '', '', '3' || printf('%06d', i), '', '' FROM n;"
            "COMMIT;");
}

// The file must not hold these tables yet, since a plain CREATE TABLE fails on an existing one.
void MakeDirectoryDatabase(const std::filesystem::path& file) {
  Db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).Exec(kDirectorySchema);
}

void MakeLogDatabase(const std::filesystem::path& file) {
  Db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).Exec(kLogSchema);
}

void ExecSql(const std::filesystem::path& file, const std::string& sql) { Db(file, SQLITE_OPEN_READWRITE).Exec(sql); }

std::vector<std::vector<std::string>> QueryRows(const std::filesystem::path& file, const std::string& sql) {
  // Opened read-only and without the create flag, so a missing file throws instead of appearing as
  // an empty database.
  Db db(file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* statement = nullptr;
  // Only the first statement in sql is compiled. On failure the statement stays null, so there is
  // nothing to finalize before the throw.
  if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot query: ") + sqlite3_errmsg(db.db));
  }
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      // The pointer is valid only until the next step, so the text is copied into the row at once.
      const unsigned char* text = sqlite3_column_text(statement, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    rows.push_back(std::move(row));
  }
  // The statement has to go before db does, because sqlite3_close refuses to close a connection
  // with open statements.
  sqlite3_finalize(statement);
  return rows;
}

}  // namespace testing_support
