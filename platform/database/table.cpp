// Whole tables walked by rowid: a static cursor keeps the rowids it found at open or requery, a dynamic one
// asks the table for the next rowid at each move.
#include <algorithm>

#include "platform/database/database.h"
#include "platform/database/internal.h"

namespace platform::database {

// Gives a record cursor over one SQLite table: open it, move, read fields, delete the current
// record or append a new one. The position is a rowid, valid while current_ is set. Moves only
// find a rowid, and the first field read afterwards fetches the row into values_. Opening,
// requerying and filtering all rebuild the view through LoadKeys and then First, while an append
// runs from Append through the setters to Post. Methods lock the connection's mutex and call one
// another while holding it, so that mutex has to be recursive.
void Table::Open(const std::string& name, CursorKind kind) {
  std::lock_guard lock(connection_.Mutex());
  Close();
  sqlite3* db = connection_.Handle();
  // The columns and their declared types, from a statement that is compiled but not run.
  Statement probe(db, "SELECT * FROM " + QuoteName(name));
  std::vector<std::string> columns;
  std::vector<ColumnKind> kinds;
  std::vector<std::string> declared;
  for (int column = 0; column < sqlite3_column_count(probe.get()); ++column) {
    columns.emplace_back(sqlite3_column_name(probe.get(), column));
    const char* type = sqlite3_column_decltype(probe.get(), column);
    kinds.push_back(KindOfDeclaredType(type));
    declared.emplace_back(type ? type : "");
  }
  // Compiling this proves that the table has a rowid, which every later query relies on. A WITHOUT
  // ROWID table fails here, before the name and columns are replaced.
  Statement rowid(db, "SELECT rowid FROM " + QuoteName(name) + " LIMIT 0");
  name_ = name;
  kind_ = kind;
  columns_ = std::move(columns);
  kinds_ = std::move(kinds);
  declared_ = std::move(declared);
  // Set before First, which refuses to run on a closed table.
  open_ = true;
  try {
    LoadKeys();
    First();
  } catch (...) {
    // The filter outlives Close, so one that does not fit the new table can fail in LoadKeys or
    // First. The object then stays closed.
    open_ = false;
    throw;
  }
  Changed();
}

void Table::Close() {
  open_ = false;
  current_ = false;
  bof_ = true;
  loaded_ = false;
  keys_.clear();
  CancelAppend();
}

void Table::RequireOpen() const {
  if (!open_) throw Error("Operation is not allowed when the object is closed");
}

// The parentheses keep an OR in the filter apart from the added condition: the filter a=1 OR b=2
// with rowid > ?1 gives WHERE (a=1 OR b=2) AND rowid > ?1.
std::string Table::Where(const char* extra) const {
  std::string condition = filtered_ && !filter_.empty() ? "(" + filter_ + ")" : "";
  if (extra != nullptr) condition += (condition.empty() ? "" : " AND ") + std::string(extra);
  return condition.empty() ? "" : " WHERE " + condition;
}

// A dynamic cursor leaves keys_ empty. For a static one the order by rowid is required, as Seek
// and RecNo use binary search on keys_.
void Table::LoadKeys() {
  keys_.clear();
  if (kind_ != CursorKind::Static) return;
  Statement select(connection_.Handle(), "SELECT rowid FROM " + QuoteName(name_) + Where(nullptr) + " ORDER BY rowid");
  while (select.Step() == SQLITE_ROW) keys_.push_back(sqlite3_column_int64(select.get(), 0));
}

void Table::Requery() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  LoadKeys();
  First();
  Changed();
}

// A static cursor counts its snapshot, including rows deleted since; a dynamic one counts the rows
// that match now.
int Table::RecordCount() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  if (kind_ == CursorKind::Static) return static_cast<int>(keys_.size());
  Statement count(connection_.Handle(), "SELECT count(*) FROM " + QuoteName(name_) + Where(nullptr));
  count.Step();
  return sqlite3_column_int(count.get(), 0);
}

// Moves to the first record whose rowid is above `after` (static: the next key of the snapshot).
bool Table::Seek(int64_t after) {
  loaded_ = false;
  if (kind_ == CursorKind::Static) {
    // The search needs no exact match: with keys 3, 5, 9, both 3 and 4 lead to 5, and 9 leads to
    // the end.
    auto next = std::upper_bound(keys_.begin(), keys_.end(), after);
    current_ = next != keys_.end();
    if (current_) rowid_ = *next;
    return current_;
  }
  // Comparing by number lets the walk go on even after the row at that rowid has been deleted.
  Statement select(connection_.Handle(),
                   "SELECT rowid FROM " + QuoteName(name_) + Where("rowid > ?1") + " ORDER BY rowid LIMIT 1");
  select.Bind(1, after);
  current_ = select.Step() == SQLITE_ROW;
  if (current_) rowid_ = sqlite3_column_int64(select.get(), 0);
  return current_;
}

void Table::First() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  bof_ = !Seek(INT64_MIN);
}

// Past the end this does nothing, so repeated calls are harmless.
void Table::Next() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  if (!current_) return;
  bof_ = false;
  Seek(rowid_);
}

// Zero-based, the same numbering MoveTo takes, and -1 without a current record. With keys 3, 5, 9
// the record with rowid 5 is number 1.
int Table::RecNo() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  if (!current_) return -1;
  if (kind_ == CursorKind::Static) {
    return static_cast<int>(std::lower_bound(keys_.begin(), keys_.end(), rowid_) - keys_.begin());
  }
  Statement count(connection_.Handle(), "SELECT count(*) FROM " + QuoteName(name_) + Where("rowid < ?1"));
  count.Bind(1, rowid_);
  count.Step();
  return sqlite3_column_int(count.get(), 0);
}

void Table::MoveTo(int index) {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  loaded_ = false;
  bof_ = false;
  if (kind_ == CursorKind::Static) {
    current_ = index >= 0 && static_cast<size_t>(index) < keys_.size();
    if (current_) rowid_ = keys_[static_cast<size_t>(index)];
    return;
  }
  current_ = false;
  // SQLite treats a negative OFFSET as 0, so without this check -1 would land on the first record.
  if (index < 0) return;
  Statement select(connection_.Handle(),
                   "SELECT rowid FROM " + QuoteName(name_) + Where(nullptr) + " ORDER BY rowid LIMIT 1 OFFSET ?1");
  select.Bind(1, static_cast<int64_t>(index));
  current_ = select.Step() == SQLITE_ROW;
  if (current_) rowid_ = sqlite3_column_int64(select.get(), 0);
}

// Reads the row once per move and keeps it until loaded_ is cleared. The lookup goes by rowid
// alone, so a static cursor may point at a row that has gone, which ends in the second error.
void Table::LoadCurrent() {
  if (!current_) throw Error("Either BOF or EOF is True, or the current record has been deleted");
  if (loaded_) return;
  Statement select(connection_.Handle(), "SELECT * FROM " + QuoteName(name_) + " WHERE rowid = ?1");
  select.Bind(1, rowid_);
  if (select.Step() != SQLITE_ROW) throw Error("The current record has been deleted");
  values_.clear();
  for (size_t column = 0; column < columns_.size(); ++column) {
    values_.push_back(ColumnValue(select.get(), static_cast<int>(column)));
  }
  loaded_ = true;
}

size_t Table::ColumnIndex(const std::string& name) const {
  auto found = std::find_if(columns_.begin(), columns_.end(), [&](const std::string& c) { return EqualNoCase(c, name); });
  if (found == columns_.end()) throw Error("Field '" + name + "' not found");
  return static_cast<size_t>(found - columns_.begin());
}

std::string Table::FieldText(const std::string& name) {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  // The name is resolved first, so an unknown field is reported as such even when there is no
  // current record.
  size_t column = ColumnIndex(name);
  LoadCurrent();
  return ValueText(values_[column], kinds_[column]);
}

int64_t Table::FieldInteger(const std::string& name) {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  size_t column = ColumnIndex(name);
  LoadCurrent();
  return ValueInteger(values_[column], name);
}

void Table::Delete() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  if (!current_) throw Error("Either BOF or EOF is True, or the current record has been deleted");
  Statement remove(connection_.Handle(), "DELETE FROM " + QuoteName(name_) + " WHERE rowid = ?1");
  remove.Bind(1, rowid_);
  remove.Step();
  // The rowid stays current and, in a static cursor, stays in keys_. Dropping the cached values
  // makes the next field read report the deletion, while Next still moves on from this rowid.
  loaded_ = false;
  Changed();
}

void Table::SetFilter(std::string condition, bool filtered) {
  std::lock_guard lock(connection_.Mutex());
  std::string oldFilter = std::move(filter_);
  bool oldFiltered = filtered_;
  filter_ = std::move(condition);
  filtered_ = filtered;
  // On a closed table the condition is stored unchecked and first compiled at the next Open.
  if (!open_) return;
  try {
    // Compiling the condition checks it before the view changes.
    Statement check(connection_.Handle(), "SELECT rowid FROM " + QuoteName(name_) + Where(nullptr) + " LIMIT 0");
    LoadKeys();
  } catch (...) {
    filter_ = std::move(oldFilter);
    filtered_ = oldFiltered;
    // LoadKeys may already have emptied the snapshot, so it is taken again under the old filter.
    // The position has not been touched.
    LoadKeys();
    throw;
  }
  First();
  Changed();
}

void Table::Append() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  pending_.clear();
  appending_ = true;
}

void Table::SetPending(const std::string& name, Value value) {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  if (!appending_) throw Error("The record is not being appended");
  size_t column = ColumnIndex(name);
  // Setting a field twice replaces its value, so a column is named once in the INSERT.
  auto same = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == column; });
  if (same != pending_.end()) {
    same->second = std::move(value);
  } else {
    pending_.emplace_back(column, std::move(value));
  }
}

void Table::SetDateTime(const std::string& name, const DateTime& value) { SetPending(name, StoredDateTime(value)); }
void Table::SetText(const std::string& name, std::string value) { SetPending(name, std::move(value)); }
void Table::SetInteger(const std::string& name, int64_t value) { SetPending(name, value); }

void Table::Post() {
  std::lock_guard lock(connection_.Mutex());
  RequireOpen();
  if (!appending_) throw Error("The record is not being appended");
  std::string names, marks;
  for (size_t i = 0; i < pending_.size(); ++i) {
    names += (i ? "," : "") + QuoteName(columns_[pending_[i].first]);
    marks += (i ? ",?" : "?");
  }
  // An INSERT with empty parentheses is not valid SQLite, so a record without fields takes the
  // column defaults.
  std::string sql = pending_.empty() ? "INSERT INTO " + QuoteName(name_) + " DEFAULT VALUES"
                                     : "INSERT INTO " + QuoteName(name_) + " (" + names + ") VALUES (" + marks + ")";
  sqlite3* db = connection_.Handle();
  Statement insert(db, sql);
  for (size_t i = 0; i < pending_.size(); ++i) insert.Bind(static_cast<int>(i + 1), pending_[i].second);
  insert.Step();
  // Reached only when the insert did not throw; otherwise the pending values remain for another
  // Post.
  CancelAppend();
  // Read before Changed, whose handler could insert another row on this connection. The new record
  // becomes current, but a static cursor's keys_ lack it until they are loaded again.
  rowid_ = sqlite3_last_insert_rowid(db);
  current_ = true;
  loaded_ = false;
  Changed();
}

// The callers here do this last and still hold the lock, so the handler sees the finished state
// but runs inside the mutex. Plain moves do not report.
void Table::Changed() {
  if (onChange_) onChange_();
}

}  // namespace platform::database
