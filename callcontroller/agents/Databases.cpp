#include "callcontroller/agents/Databases.h"

#include <sqlite3.h>

#include "callcontroller/app/Trace.h"

namespace {

constexpr const char* kDirectoryTable = "Directory";
constexpr const char* kLogTable = "Log";

void Show(const TDatabaseView& view, const std::string& text) {
  if (view.StatusText) view.StatusText(text);
}
void HourGlass(const TDatabaseView& view, bool on) {
  if (view.Cursor) view.Cursor(on);
}

// The company list (one company, ordered by name) reads the whole table without it. Files made before the
// schema had it get it here; an index changes no row. A file that cannot take it (read-only, locked, not a
// directory) is queried as it is.
void AddCompanyIndex(db::Connection& connection) {
  std::lock_guard lock(connection.Mutex());
  if (!connection.IsOpen()) return;
  sqlite3_exec(connection.Handle(), "CREATE INDEX IF NOT EXISTS DirectoryCompany ON Directory (Company, DisplayName)",
               nullptr, nullptr, nullptr);
}

}  // namespace

TDatabases::TDatabases() {
  auto changed = [] { TraceOut("Recordset Changed"); };
  DirCorporateTable.OnRecordsetChange(changed);
  DirPersonalTable.OnRecordsetChange(changed);
}

TDatabases::~TDatabases() = default;

// A table cannot outlive the connection it reads: closing the connection closes its tables too.
void TDatabases::Reconnect(db::Connection& connection, const std::string& path, db::Table& table) {
  std::lock_guard lock(connection.Mutex());
  if (connection.IsOpen()) {
    table.Close();
    connection.Close();
  }
  connection.SetConnectionString(db::JetConnectionString(path));
  connection.Open();
  table.Close();
}

void TDatabases::OpenTable(db::Connection& connection, db::Table& table, const char* name, const char* eventText,
                           const char* traceFormat) {
  std::lock_guard lock(connection.Mutex());
  if (table.IsOpen()) return;
  try {
    table.Open(name, db::CursorKind::Static);
  } catch (const std::exception& error) {
    LogEvent(kEventError, "%s", eventText);
    TraceOut(traceFormat, error.what());
  }
}

void TDatabases::OpenDirectoryDatabases(const TDirectorySettings& settings, const TDatabaseView& view) {
  HourGlass(view, true);
  try {
    // One step for both: a corporate connection that fails leaves the personal one as it was.
    Reconnect(DirCorporateConnection, settings.DirCorporatePath, DirCorporateTable);
    Reconnect(DirPersonalConnection, settings.DirPersonalPath, DirPersonalTable);
  } catch (const std::exception&) {
    // Not reported: the table that cannot open next says it.
  }
  if (settings.DirCorporatePath.empty() || settings.DirPersonalPath.empty()) {
    HourGlass(view, false);
    return;
  }
  Show(view, "Opening Directory...");
  AddCompanyIndex(DirCorporateConnection);
  AddCompanyIndex(DirPersonalConnection);
  OpenTable(DirCorporateConnection, DirCorporateTable, kDirectoryTable, "Unable to open the Corporate directory.",
            "Unable to open corporate directory: %s");
  OpenTable(DirPersonalConnection, DirPersonalTable, kDirectoryTable, "Unable to open the Personal directory.",
            "Unable to open personal directory: %s");
  Show(view, "");
  HourGlass(view, false);
}

void TDatabases::OpenCallLogDatabase(const std::string& path, const TDatabaseView& view) {
  HourGlass(view, true);
  try {
    std::lock_guard lock(LogConnection.Mutex());
    LoggingTable.Close();
    Reconnect(LogConnection, path, LogTable);
  } catch (const std::exception&) {
    // As above: the table says it.
  }
  if (path.empty()) {
    HourGlass(view, false);
    return;
  }
  Show(view, "Opening Call Log...");
  OpenTable(LogConnection, LogTable, kLogTable, "Unable to open the call log.", "Unable to open call log table: %s");
  Show(view, "");
  HourGlass(view, false);
}

void TDatabases::Close() {
  std::lock_guard<std::mutex> query(DirQueryLock);
  for (db::Connection* connection : {&DirCorporateConnection, &DirPersonalConnection, &LogConnection}) {
    std::lock_guard lock(connection->Mutex());
    connection->Close();
  }
  struct Owned {
    db::Connection& connection;
    db::Table& table;
  };
  for (Owned owned : {Owned{DirCorporateConnection, DirCorporateTable}, Owned{DirPersonalConnection, DirPersonalTable},
                      Owned{LogConnection, LogTable}, Owned{LogConnection, LoggingTable}}) {
    std::lock_guard lock(owned.connection.Mutex());
    if (owned.table.IsOpen()) owned.table.Close();
  }
}
