// The call controller's three database files: the corporate and the personal directory and the call log, with
// their connections, tables, and the commands and result sets of the directory and call-log queries.
//
// Threads: opening and closing run on the main thread, the queries on the agents' receive threads, the call-log
// writer on the main thread. Each database has one lock (its connection's), held for a whole query, a whole
// record append and any maintenance; the directory command and its result set, shared by both directories,
// sit behind DirQueryLock as well.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "callcontroller/settings/Settings.h"
#include "platform/database/database.h"

namespace db = platform::database;

// What opening shows on the form while it runs: the status bar's simple text and the hourglass cursor.
struct TDatabaseView {
  std::function<void(const std::string&)> StatusText;
  std::function<void(bool hourGlass)> Cursor;
};

class TDatabases {
 public:
  TDatabases();
  ~TDatabases();
  TDatabases(const TDatabases&) = delete;
  TDatabases& operator=(const TDatabases&) = delete;

  // (Re)connects both directories from the settings and opens both directory tables. Failures are traced
  // and written to the event log; the program goes on.
  void OpenDirectoryDatabases(const TDirectorySettings& settings, const TDatabaseView& view);
  // (Re)connects the call log and opens LogTable.
  void OpenCallLogDatabase(const std::string& path, const TDatabaseView& view);
  // The close: the three connections in turn, then the tables still open.
  void Close();

  db::Connection DirCorporateConnection;
  db::Connection DirPersonalConnection;
  db::Connection LogConnection;
  db::Table DirCorporateTable{DirCorporateConnection};
  db::Table DirPersonalTable{DirPersonalConnection};
  db::Table LogTable{LogConnection};
  db::Table LoggingTable{LogConnection};
  db::Command DirCommand;
  db::Recordset DirDataSet;
  db::Command LogCommand;
  db::Recordset LogDataSet;

  std::mutex DirQueryLock;

 private:
  // Closes the connection (and with it its table), sets its text and opens it; db::Error when it fails.
  static void Reconnect(db::Connection& connection, const std::string& path, db::Table& table);
  static void OpenTable(db::Connection& connection, db::Table& table, const char* name, const char* eventText,
                        const char* traceFormat);
};
