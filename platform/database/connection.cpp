// Connections, the guarded execution of statements from outside and their buffered results.
#include <algorithm>
#include <chrono>

#include "platform/database/database.h"
#include "platform/database/internal.h"

namespace platform::database {

// ---- helpers --------------------------------------------------------------------------------------------------

std::string QuoteName(std::string_view name) {
  // Doubling each inner quote keeps the name a single SQL identifier: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Copies the cell out of the statement, because the pointers SQLite returns are valid only until
// the next step or conversion.
Value ColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
      return std::monostate{};
    default: {
      // Text and blobs both end up as a byte string. The pointer is fetched before the size, since
      // fetching may convert the value, and it is null for an empty blob.
      const void* bytes = sqlite3_column_blob(statement, column);
      int size = sqlite3_column_bytes(statement, column);
      return std::string(static_cast<const char*>(bytes ? bytes : ""), static_cast<size_t>(size));
    }
  }
}

// Compiles the first statement in the text only; the null tail argument means that whatever
// follows it goes unnoticed. Execute() asks for the tail itself for that reason.
Statement::Statement(sqlite3* db, std::string_view sql) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
    throw Error(sqlite3_errmsg(db));
  }
}

// Returns SQLITE_ROW or SQLITE_DONE and nothing else; any other result, a busy database included,
// becomes an Error.
int Statement::Step() {
  int rc = sqlite3_step(statement_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw Error(sqlite3_errmsg(sqlite3_db_handle(statement_)));
  return rc;
}

// Parameter indexes start at 1, as in SQLite; an index out of range ends in an Error.
void Statement::Bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  if (const int64_t* number = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(statement_, index, *number);
  } else if (const double* real = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(statement_, index, *real);
  } else if (const std::string* text = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the value may go away before the
    // statement is stepped.
    rc = sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    rc = sqlite3_bind_null(statement_, index);
  }
  if (rc != SQLITE_OK) throw Error(sqlite3_errmsg(sqlite3_db_handle(statement_)));
}

bool Handle::Open(const std::string& path, int flags, std::string& error) {
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed;
    // it is null only when memory ran out.
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  return true;
}

bool Handle::Exec(const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : sqlite3_errmsg(db_);
    // The message was allocated by SQLite and must go back through sqlite3_free, after error has
    // taken its copy.
    sqlite3_free(message);
    return false;
  }
  return true;
}

// ---- Connection -----------------------------------------------------------------------------------------------

Connection::~Connection() { Close(); }

// Takes effect at the next Open(); a connection that is already open stays on its file.
void Connection::SetConnectionString(std::string text) {
  std::lock_guard lock(mutex_);
  connectionString_ = std::move(text);
}

void Connection::Open() {
  // The mutex has to be recursive, because Close() locks it again on the same thread.
  std::lock_guard lock(mutex_);
  // Closing first means that a failed Open() leaves the connection closed instead of on its former
  // file.
  Close();
  std::string path = DataSourceOf(connectionString_);
  if (path.empty()) throw Error("The connection names no database file");
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new, empty database.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    throw Error("Cannot open '" + path + "': " + text);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(busyTimeout_.count()));
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // SQLite reads the file lazily: read its schema now so that a file that is not a database fails here.
  rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    throw Error("Cannot open '" + path + "': " + text);
  }
  // Stored only after all checks have passed, so a non-null db_ is a database whose schema could
  // be read.
  db_ = db;
  path_ = path;
}

// May be called repeatedly. If statements are still unfinalized, sqlite3_close_v2 puts off the
// real close until they are gone.
void Connection::Close() {
  std::lock_guard lock(mutex_);
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Takes no lock itself; Execute() holds Mutex() for as long as it uses the handle.
sqlite3* Connection::Handle() const {
  if (db_ == nullptr) throw Error("The connection is closed");
  return db_;
}

// ---- the guard ------------------------------------------------------------------------------------------------

namespace {

// Supplies the words for a refusal: "DROP TABLE" ends up as "Statement refused: DROP TABLE is not
// allowed".
const char* ActionName(int action) {
  switch (action) {
    case SQLITE_CREATE_INDEX: case SQLITE_CREATE_TEMP_INDEX: return "CREATE INDEX";
    case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_TABLE: return "CREATE TABLE";
    case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_TEMP_TRIGGER: return "CREATE TRIGGER";
    case SQLITE_CREATE_VIEW: case SQLITE_CREATE_TEMP_VIEW: return "CREATE VIEW";
    case SQLITE_CREATE_VTABLE: return "CREATE VIRTUAL TABLE";
    case SQLITE_DROP_INDEX: case SQLITE_DROP_TEMP_INDEX: return "DROP INDEX";
    case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_TABLE: return "DROP TABLE";
    case SQLITE_DROP_TRIGGER: case SQLITE_DROP_TEMP_TRIGGER: return "DROP TRIGGER";
    case SQLITE_DROP_VIEW: case SQLITE_DROP_TEMP_VIEW: return "DROP VIEW";
    case SQLITE_DROP_VTABLE: return "DROP VIRTUAL TABLE";
    case SQLITE_ALTER_TABLE: return "ALTER TABLE";
    case SQLITE_INSERT: return "INSERT";
    case SQLITE_DELETE: return "DELETE";
    case SQLITE_UPDATE: return "UPDATE";
    case SQLITE_PRAGMA: return "PRAGMA";
    case SQLITE_TRANSACTION: return "transaction control";
    case SQLITE_SAVEPOINT: return "SAVEPOINT";
    case SQLITE_ATTACH: return "ATTACH";
    case SQLITE_DETACH: return "DETACH";
    case SQLITE_REINDEX: return "REINDEX";
    case SQLITE_ANALYZE: return "ANALYZE";
    case SQLITE_RECURSIVE: return "a recursive query";
    default: return "this statement";
  }
}

// Links Execute() with the SQLite callbacks, which receive it as their context pointer. It must
// outlive the Hooks that install them.
struct GuardState {
  const Guard* guard;
  std::string refusal;  // the first thing refused
  // Set when Authorize() lets an updated column through; without it Execute() refuses a statement
  // that writes.
  bool updatesTable = false;
  std::chrono::steady_clock::time_point deadline;
  // Lets Execute() tell a passed deadline from the other reasons a step can fail.
  bool late = false;
};

// SQLite calls this while compiling, once for each action the statement needs, and a denial makes
// the prepare call fail. Actions without a case of their own are refused, so a new kind stays shut
// out until it is allowed here.
int Authorize(void* context, int action, const char* a, const char* b, const char* database, const char*) {
  auto* state = static_cast<GuardState*>(context);
  const Guard& guard = *state->guard;
  auto refuse = [&](std::string what) {
    if (state->refusal.empty()) state->refusal = std::move(what);
    return SQLITE_DENY;
  };
  switch (action) {
    case SQLITE_SELECT:
      return SQLITE_OK;
    case SQLITE_READ:
      // A table read for no column (count(*)) comes without a database name.
      if (database == nullptr || std::string_view(database) == "main") return SQLITE_OK;
      // Temporary tables, for example, arrive with the database name "temp".
      return refuse(std::string("reading from database ") + database);
    case SQLITE_FUNCTION:
      // For this action SQLite passes the function's name as the second string.
      if (b != nullptr && EqualNoCase(b, "load_extension")) return refuse("loading an extension");
      return SQLITE_OK;
    // Asked once for each column that is set, with the table in a and the column in b. If only
    // Price is allowed, setting Price and Name passes the first request and is refused at the
    // second, so one forbidden column stops the whole statement.
    case SQLITE_UPDATE: {
      std::string target = std::string(a ? a : "") + "." + (b ? b : "");
      if (guard.policy != Guard::Policy::UpdateColumns) return refuse("UPDATE");
      if (database == nullptr || std::string_view(database) != "main" || a == nullptr || b == nullptr ||
          !EqualNoCase(a, guard.table)) {
        return refuse("UPDATE of " + target);
      }
      for (const std::string& column : guard.columns) {
        if (EqualNoCase(b, column)) {
          state->updatesTable = true;
          return SQLITE_OK;
        }
      }
      return refuse("UPDATE of " + target);
    }
    // Refused whatever the policy; the test below only picks the wording, so that a CREATE TABLE
    // is reported as a schema change and not as an INSERT.
    case SQLITE_INSERT:
    case SQLITE_DELETE:
      // DDL writes the schema table before its own action is asked for.
      if (a != nullptr && std::string_view(a).rfind("sqlite_", 0) == 0) return refuse("changing the schema");
      return refuse(ActionName(action));
    default:
      return refuse(ActionName(action));
  }
}

// A non-zero result makes SQLite interrupt the running statement, and its step then returns an
// error.
int CheckDeadline(void* context) {
  auto* state = static_cast<GuardState*>(context);
  if (std::chrono::steady_clock::now() < state->deadline) return 0;
  state->late = true;
  return 1;
}

// Puts the guard's hooks and its value bound on the connection and takes them off on every way out. The bound
// is the connection's own (a process-wide heap limit would also fail the program's other database work).
class Hooks {
 public:
  Hooks(sqlite3* db, GuardState& state) : db_(db) {
    sqlite3_set_authorizer(db_, Authorize, &state);
    // The deadline is looked at about every 1000 instructions of SQLite's virtual machine, so a
    // statement can overrun it slightly.
    sqlite3_progress_handler(db_, 1000, CheckDeadline, &state);
    // sqlite3_limit returns the former bound, which the destructor puts back.
    lengthBefore_ = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, state.guard->maxValueBytes);
  }
  ~Hooks() {
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, lengthBefore_);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  // A copy would take the hooks off when it is destroyed, while the original still needs them.
  Hooks(const Hooks&) = delete;
  Hooks& operator=(const Hooks&) = delete;

 private:
  sqlite3* db_;
  int lengthBefore_;
};

std::string TooLongValueText(const Guard& guard) {
  return "Statement stopped: a text or blob it builds would be longer than " + std::to_string(guard.maxValueBytes) +
         " bytes";
}

// Counts the Value itself as well as its text, so that rows of numbers or NULLs also use up
// maxResultBytes.
size_t CellBytes(const Value& value) {
  const std::string* text = std::get_if<std::string>(&value);
  return sizeof(Value) + (text ? text->size() : 0);
}

}  // namespace

// ---- Command --------------------------------------------------------------------------------------------------

void Command::SetConnection(Connection& connection) {
  if (!connection.IsOpen()) throw Error("The connection is closed");
  // Kept by address, so the connection must outlive its use by this command.
  connection_ = &connection;
}

// Runs the command's single statement under the guard and buffers its rows. Compiling with the
// hooks in place, the search for further statements and the check for writing all come before the
// first step, so a refused statement has not changed anything.
void Command::Execute(Recordset& into, const Guard& guard, size_t rowCap) {
  // Emptied before anything can throw, so a failure does not leave the rows of an earlier run
  // behind.
  into.Clear();
  if (connection_ == nullptr) throw Error("The command has no connection");
  std::lock_guard lock(connection_->Mutex());
  sqlite3* db = connection_->Handle();
  std::string sql = TranslateJet(text_);

  // The clock starts here, so compiling counts towards the deadline too.
  GuardState state{&guard, {}, false, std::chrono::steady_clock::now() + guard.deadline, false};
  // The order of these locals matters: they are destroyed in reverse, so the statement goes first,
  // then the hooks, while the state they point to and the lock still exist.
  Hooks hooks(db, state);
  Statement statement;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), statement.out(), &tail);
  if (rc != SQLITE_OK) {
    // Extended result codes are switched on, so the primary code has to be taken from the low
    // byte.
    if ((rc & 0xff) == SQLITE_TOOBIG) throw Error(TooLongValueText(guard));
    if (rc == SQLITE_AUTH || !state.refusal.empty()) {
      throw Error("Statement refused: " + (state.refusal.empty() ? "this statement" : state.refusal) +
                  " is not allowed");
    }
    throw Error(sqlite3_errmsg(db));
  }
  // Text made up only of spaces and comments compiles without error but gives no statement.
  if (statement.get() == nullptr) throw Error("The statement is empty");
  // The rest after the first statement may hold only spaces, comments and semicolons. "SELECT 1;
  // -- done" passes, while "SELECT 1; SELECT 2" stops at the second SELECT.
  std::string_view rest(tail, static_cast<size_t>(sql.c_str() + sql.size() - tail));
  for (size_t skip = SpaceAndComments(rest); !rest.empty(); skip = SpaceAndComments(rest)) {
    rest.remove_prefix(skip);
    if (!rest.empty() && rest.front() == ';') {
      rest.remove_prefix(1);
    } else if (!rest.empty()) {
      throw Error("Statement refused: only one statement may be run");
    }
  }
  // What the authorizer does not see: a statement that writes must be the allowed UPDATE.
  if (!sqlite3_stmt_readonly(statement.get()) && !state.updatesTable) {
    throw Error("Statement refused: only reading is allowed");
  }

  sqlite3_stmt* stmt = statement.get();
  int columns = sqlite3_column_count(stmt);
  for (int column = 0; column < columns; ++column) {
    into.names_.emplace_back(sqlite3_column_name(stmt, column));
    // SQLite returns null as the declared type of an expression such as count(*), so
    // KindOfDeclaredType has to accept null.
    into.kinds_.push_back(KindOfDeclaredType(sqlite3_column_decltype(stmt, column)));
  }
  size_t kept = 0;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Tested before the row is copied, so truncated_ means that a further row really exists: with
    // a cap of 2, a result of exactly two rows ends with SQLITE_DONE and is not marked.
    if (into.rows_ >= rowCap) {
      into.truncated_ = true;
      break;
    }
    for (int column = 0; column < columns; ++column) {
      into.cells_.push_back(ColumnValue(stmt, column));
      kept += CellBytes(into.cells_.back());
    }
    ++into.rows_;
    // Tested after each full row, so the buffer can pass the bound by at most one row before it is
    // dropped.
    if (kept > guard.maxResultBytes) {
      into.Clear();
      throw Error("Statement stopped: its result holds more than " + std::to_string(guard.maxResultBytes) +
                  " bytes");
    }
  }
  // SQLITE_ROW gets here only through the break at the row cap, which is no error.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    // The deadline is considered first, because SQLite's own message would say only that the
    // statement was interrupted.
    std::string text = state.late                      ? "Statement stopped: it ran longer than " +
                                                             std::to_string(guard.deadline.count()) + " ms"
                       : (rc & 0xff) == SQLITE_TOOBIG ? TooLongValueText(guard)
                                                      : sqlite3_errmsg(db);
    into.Clear();
    throw Error(text);
  }
  into.changes_ = sqlite3_changes(db);
  // sqlite3_changes still reports the last writing statement on this connection, a number that has
  // nothing to do with a query.
  if (sqlite3_stmt_readonly(stmt)) into.changes_ = 0;
  into.position_ = 0;
}

// ---- Recordset ------------------------------------------------------------------------------------------------

void Recordset::Next() {
  // The position stops at rows_, one past the last row; further calls leave it there.
  if (position_ < static_cast<long>(rows_)) ++position_;
}

void Recordset::Clear() {
  names_.clear();
  kinds_.clear();
  cells_.clear();
  rows_ = 0;
  position_ = 0;
  truncated_ = false;
  changes_ = 0;
}

// The reference points into cells_ and is valid only until the recordset is cleared or filled
// again. An unknown name is reported before a missing current row, so a misspelt field shows up
// even on an empty result.
const Value& Recordset::Field(const std::string& name, size_t* column) const {
  // If several columns share a name, the first one is taken.
  auto found = std::find_if(names_.begin(), names_.end(), [&](const std::string& n) { return EqualNoCase(n, name); });
  if (found == names_.end()) throw Error("Field '" + name + "' not found");
  if (Bof() || Eof()) throw Error("Either BOF or EOF is True, or the current record has been deleted");
  *column = static_cast<size_t>(found - names_.begin());
  // Cells are stored row by row: with 3 columns, row 2 and column 1 are found at 2 * 3 + 1 = 7.
  return cells_[static_cast<size_t>(position_) * names_.size() + *column];
}

std::string Recordset::FieldText(const std::string& name) const {
  size_t column = 0;
  const Value& value = Field(name, &column);
  // The text depends on the column's declared kind as well as on the value, which is why Field()
  // also reports the column.
  return ValueText(value, kinds_[column]);
}

int64_t Recordset::FieldInteger(const std::string& name) const {
  size_t column = 0;
  return ValueInteger(Field(name, &column), name);
}

}  // namespace platform::database
