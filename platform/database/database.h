// The suite's database files on SQLite: connections, whole tables, text commands and their buffered results,
// value texts in the user's locale, the Jet dialect the suite's programs send, the guard that statements from
// outside run under, and file maintenance (copy, compact, repair).
//
// Threads: every operation of a connection and of the tables and commands bound to it runs under the
// connection's lock (recursive); a caller that needs several operations to be one step (a whole query, a whole
// append) holds Mutex() around them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace platform::database {

// Every failure of this layer; what() is the text for traces and replies (SQLite's own text where it has one).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- connection texts ---------------------------------------------------------------------------------------
// The connection text the suite builds for a database file, with the path inserted unchanged.
std::string JetConnectionString(const std::string& path);
// The path of a connection text: the value of its "Data Source=" entry (up to the next ';'); empty when none.
std::string DataSourceOf(std::string_view connectionString);

// ---- dates and times ----------------------------------------------------------------------------------------
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Stored form: local time as ISO-8601 text, "YYYY-MM-DD HH:MM:SS" (".mmm" added when there are milliseconds).
std::string StoredDateTime(const DateTime& value);
// Reads the stored form; also "YYYY-MM-DD", a 'T' between date and time, and time without seconds.
bool ParseStoredDateTime(std::string_view text, DateTime& value);

// ---- values -------------------------------------------------------------------------------------------------
// How a column's declared type shapes its text: BOOLEAN as "True"/"False", DATETIME in the user's date format.
enum class ColumnKind { Plain, Boolean, DateTime };
ColumnKind KindOfDeclaredType(const char* declaredType);

using Value = std::variant<std::monostate, int64_t, double, std::string>;  // NULL, integer, real, text or blob
// A value as text in the user's locale (from the environment): NULL empty; integers in decimal; reals with the
// locale's decimal separator; BOOLEAN "True"/"False"; DATETIME as short date, a blank and long time, the time
// left out at midnight.
std::string ValueText(const Value& value, ColumnKind kind);
// A value as integer: NULL 0; a text must hold a whole number, else Error naming the column.
int64_t ValueInteger(const Value& value, const std::string& column);

// ---- the Jet subset -----------------------------------------------------------------------------------------
// "SELECT [DISTINCT] TOP n ..." becomes "SELECT [DISTINCT] ... LIMIT n" (the limit after ORDER BY, inside the
// same parentheses); everything else is returned as written.
std::string TranslateJet(std::string_view sql);

// ---- connection ---------------------------------------------------------------------------------------------
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void SetConnectionString(std::string text);
  const std::string& ConnectionString() const { return connectionString_; }
  // Opens the file that the connection text's "Data Source=" names. Never creates a file; a file that is not a
  // database fails here. Error on failure (the connection stays closed).
  void Open();
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  const std::string& Path() const { return path_; }
  // How long a statement waits for another process's lock before failing (default 5 s; applies at Open).
  void SetBusyTimeout(std::chrono::milliseconds timeout) { busyTimeout_ = timeout; }

  std::recursive_mutex& Mutex() const { return mutex_; }
  // The open handle; Error when closed. For this layer's own statements.
  sqlite3* Handle() const;

 private:
  std::string connectionString_;
  std::string path_;
  sqlite3* db_ = nullptr;
  std::chrono::milliseconds busyTimeout_{5000};
  mutable std::recursive_mutex mutex_;
};

// ---- statements from outside --------------------------------------------------------------------------------
// What a statement from outside may do. Exactly one statement; ATTACH, DETACH, PRAGMA, DDL, INSERT, DELETE,
// transaction control, recursive queries and extension loading are always refused; a statement that runs past
// the deadline is stopped, and so is one that builds a text or blob longer than maxValueBytes or a result
// larger than maxResultBytes. These bounds hold for the one statement: the connection's own work is not limited.
struct Guard {
  enum class Policy {
    ReadOnly,       // SELECT reads of the main database
    UpdateColumns,  // the same, plus UPDATE of `table`, setting only `columns`
  };
  Policy policy = Policy::ReadOnly;
  std::string table;
  std::vector<std::string> columns;
  std::chrono::milliseconds deadline{2000};
  int maxValueBytes = 1 << 20;
  size_t maxResultBytes = size_t(16) << 20;

  static Guard ReadOnly() { return Guard{}; }
  static Guard Update(std::string table, std::vector<std::string> columns) {
    Guard guard;
    guard.policy = Policy::UpdateColumns;
    guard.table = std::move(table);
    guard.columns = std::move(columns);
    return guard;
  }
};

// The rows of one executed command, read into memory up to the caller's row cap, so that the row count is
// known before the first row is used.
class Recordset {
 public:
  int RecordCount() const { return static_cast<int>(rows_); }
  // True when the result had more rows than the cap allowed; RecordCount() is then the cap.
  bool Truncated() const { return truncated_; }
  // Rows an UPDATE changed.
  int Changes() const { return changes_; }
  bool Bof() const { return rows_ == 0 || position_ < 0; }
  bool Eof() const { return position_ >= static_cast<long>(rows_); }
  void First() { position_ = 0; }
  void Next();
  const std::vector<std::string>& ColumnNames() const { return names_; }
  // The current row's value of the first column of that name (letter case ignored); Error when the column is
  // missing or there is no current row.
  std::string FieldText(const std::string& name) const;
  int64_t FieldInteger(const std::string& name) const;
  // No rows, no columns: the state after a failed execution.
  void Clear();

 private:
  friend class Command;
  const Value& Field(const std::string& name, size_t* column) const;

  std::vector<std::string> names_;
  std::vector<ColumnKind> kinds_;
  std::vector<Value> cells_;  // row after row
  size_t rows_ = 0;
  long position_ = 0;
  bool truncated_ = false;
  int changes_ = 0;
};

class Command {
 public:
  // Binds the command to an open connection; Error when it is closed.
  void SetConnection(Connection& connection);
  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& Text() const { return text_; }
  // Runs the text (Jet subset translated) under the guard. `into` is emptied first, so a statement that fails
  // leaves no rows in it; at most rowCap rows are kept. Error with the reason on failure or refusal.
  void Execute(Recordset& into, const Guard& guard, size_t rowCap);

 private:
  Connection* connection_ = nullptr;
  std::string text_;
};

// ---- whole tables -------------------------------------------------------------------------------------------
enum class CursorKind {
  Static,   // the records are fixed at open and requery (their values read when visited)
  Dynamic,  // every move sees the table as it is now
};

// A table by name, walked record by record, with appends and deletes of its records. Our own statements:
// names are quoted and values bound.
class Table {
 public:
  explicit Table(Connection& connection) : connection_(connection) {}
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  void Open(const std::string& name, CursorKind kind);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Name() const { return name_; }
  // The connection the table reads through (whose lock guards it).
  Connection& GetConnection() const { return connection_; }
  // Runs after each completed change of the record set: open, requery, filter change, delete, post.
  void OnRecordsetChange(std::function<void()> handler) { onChange_ = std::move(handler); }

  void Requery();
  int RecordCount();
  void First();
  void Next();
  bool Eof() const { return !current_; }
  bool Bof() const { return bof_; }
  void Delete();  // the current record; the position stays, Next moves on

  // The filter is a condition of our own code (never outside text); it applies while filtering is on.
  const std::string& Filter() const { return filter_; }
  void SetFilter(std::string condition, bool filtered);
  bool Filtered() const { return filtered_; }

  std::string FieldText(const std::string& name);
  int64_t FieldInteger(const std::string& name);

  // The columns in table order, and each one's declared type as the schema writes it ("" when it has none).
  const std::vector<std::string>& ColumnNames() const { return columns_; }
  const std::string& DeclaredType(size_t column) const { return declared_.at(column); }
  // The current record's place in cursor order, from 0; -1 when there is none. MoveTo makes the record at
  // that place current (none, Eof, when the place is out of range), for views that show records by place.
  int RecNo();
  void MoveTo(int index);

  // A new record: Append, set its fields, Post stores it (and makes it current).
  void Append();
  void SetDateTime(const std::string& name, const DateTime& value);
  void SetText(const std::string& name, std::string value);
  void SetInteger(const std::string& name, int64_t value);
  void Post();
  void CancelAppend() { pending_.clear(); appending_ = false; }

 private:
  void RequireOpen() const;
  size_t ColumnIndex(const std::string& name) const;
  std::string Where(const char* extra) const;
  void LoadKeys();
  bool Seek(int64_t after);
  void LoadCurrent();
  void Changed();
  void SetPending(const std::string& name, Value value);

  Connection& connection_;
  std::string name_;
  CursorKind kind_ = CursorKind::Static;
  bool open_ = false;
  std::vector<std::string> columns_;
  std::vector<ColumnKind> kinds_;
  std::vector<std::string> declared_;
  std::string filter_;
  bool filtered_ = false;
  std::vector<int64_t> keys_;  // static: the rowids of the snapshot
  bool current_ = false, bof_ = true;
  int64_t rowid_ = 0;
  bool loaded_ = false;
  std::vector<Value> values_;
  bool appending_ = false;
  std::vector<std::pair<size_t, Value>> pending_;
  std::function<void()> onChange_;
};

// ---- maintenance --------------------------------------------------------------------------------------------
// Each works on closed files (the caller closes its tables around it) and reports success or failure with a
// text for the user.
struct MaintenanceResult {
  bool ok = false;
  std::string text;
};
// Whether two paths name the same file (device and inode); false when either does not exist.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Copies a database onto another path (an existing file is replaced atomically); refused onto itself.
MaintenanceResult CopyDatabase(const std::filesystem::path& from, const std::filesystem::path& to);
// Rebuilds the file without its free pages.
MaintenanceResult CompactDatabase(const std::filesystem::path& path);
// Checks the file; a damaged one is rebuilt from each table's readable rows into a new file of the same
// schema, which then replaces it atomically.
MaintenanceResult RepairDatabase(const std::filesystem::path& path);

// The text of a copy onto itself.
inline constexpr const char* kCopyOntoItselfText =
    "The database cannot copy onto itself.  The destination database is the same as the source database";

}  // namespace platform::database
