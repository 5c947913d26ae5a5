// Helpers shared by the files of the database layer; not part of its interface.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "platform/database/database.h"

namespace platform::database {

bool EqualNoCase(std::string_view a, std::string_view b);

// Length of the blanks and comments at the start of text.
size_t SpaceAndComments(std::string_view text);

// A name quoted for SQLite ("a""b").
std::string QuoteName(std::string_view name);

// The value of a result column of the current row.
Value ColumnValue(sqlite3_stmt* statement, int column);

// Finalizes its statement on every way out.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);  // Error with SQLite's text when it does not compile
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return statement_; }
  sqlite3_stmt** out() { return &statement_; }
  // SQLITE_ROW or SQLITE_DONE; Error with SQLite's text otherwise.
  int Step();
  void Bind(int index, const Value& value);

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// An open handle to a database file of its own, closed on every way out.
class Handle {
 public:
  Handle() = default;
  ~Handle() { sqlite3_close_v2(db_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // False (with the reason in error) when the file cannot be opened with these flags.
  bool Open(const std::string& path, int flags, std::string& error);
  sqlite3* get() const { return db_; }
  void Close() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // Runs statements without results; false with SQLite's text in error.
  bool Exec(const std::string& sql, std::string& error);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace platform::database
