// Copy, compact and repair of database files. New files are made beside their target, flushed to disk and
// renamed over it, so a reader sees the old file or the new one, never a half-written one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/database/database.h"
#include "platform/database/internal.h"

namespace platform::database {

namespace {

namespace fs = std::filesystem;

// Copies, compacts and rebuilds SQLite files. Copy and repair share one path: TempFile makes an
// empty file in the target's folder, SQLite fills it through a handle that is closed again, and
// Commit flushes it, renames it and flushes the folder; a return before that lets the destructor
// delete the file without replacing the target. Repair fills the file through TableCopy, one table
// at a time, stepping over unreadable stretches by rowid. Compaction makes no such file and leaves
// the rewriting to VACUUM.
bool SyncPath(const fs::path& path, bool directory) {
  int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A fresh empty file beside `target`, removed again unless Commit() renamed it onto the target.
class TempFile {
 public:
  // The file must be in the target's own folder because rename() cannot cross file systems. When
  // mkstemp fails, path_ stays empty, which made() reports and the destructor takes as nothing to
  // remove.
  explicit TempFile(const fs::path& target) : target_(target) {
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      path_ = pattern;
    }
  }
  ~TempFile() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove(path_, ignored);
      fs::remove(path_.string() + "-journal", ignored);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool made() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }
  // Flushes the new file and puts it in the target's place; a journal left by the old file goes with it.
  bool Commit(std::string& error) {
    // The contents must reach the disk before the rename, or a crash could leave the target's name
    // on a file whose pages were never written.
    if (!SyncPath(path_, false)) {
      error = "Cannot write '" + path_.string() + "': " + std::strerror(errno);
      return false;
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
      error = "Cannot replace '" + target_.string() + "': " + std::strerror(errno);
      return false;
    }
    path_.clear();
    std::error_code ignored;
    // SQLite finds a rollback journal by the database's file name and could play the old file's
    // pages into the new one.
    fs::remove(target_.string() + "-journal", ignored);
    SyncPath(target_.has_parent_path() ? target_.parent_path() : fs::path("."), true);
    return true;
  }

 private:
  fs::path target_;
  fs::path path_;
};

MaintenanceResult Failed(std::string text) { return {false, std::move(text)}; }

// The rows of one table, copied from `from` to `to` for as far as they can be read.
struct TableCopy {
  sqlite3* from;
  sqlite3* to;
  std::string table;
  long copied = 0;
  bool damaged = false;

  // 1: a row after `after` exists and can be reached; 0: none after it; -1: the way there is damaged.
  int Probe(int64_t after) {
    sqlite3_stmt* probe = nullptr;
    std::string sql = "SELECT rowid FROM " + QuoteName(table) + " WHERE rowid > ?1 ORDER BY rowid LIMIT 1";
    if (sqlite3_prepare_v2(from, sql.c_str(), -1, &probe, nullptr) != SQLITE_OK) return -1;
    sqlite3_bind_int64(probe, 1, after);
    int rc = sqlite3_step(probe);
    sqlite3_finalize(probe);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
  }

  // The smallest rowid past `last` from which the table can be read again; none when nothing readable is left.
  std::optional<int64_t> ResumePoint(int64_t last) {
    // Rowids are positive in practice: when not even the first row could be read, search from 0, not from the
    // far negative end, which the doubling steps would jump across.
    int64_t bad = last == INT64_MIN ? -1 : last, step = 1;
    // Probes at growing distances until one succeeds. With last = 100 and probes that succeed from
    // 150 on, it tries 101, 103, 107, 115, 131 and 163; the last succeeds and leaves the boundary
    // between 131 and 163.
    for (;;) {
      // Keeps bad + step from overflowing. The test needs a positive bad, since INT64_MAX minus a
      // negative number would itself overflow.
      if (bad > 0 && step > INT64_MAX - bad) return std::nullopt;
      int64_t probe = bad + step;
      int found = Probe(probe);
      if (found == 0) return std::nullopt;
      if (found == 1) {
        int64_t good = probe;
        // Halves the gap while bad stays a place that failed and good one that succeeded. From 131
        // and 163 it tries 147, 155, 151, 149 and 150 and returns 150.
        while (good - bad > 1) {
          int64_t middle = bad + (good - bad) / 2;
          (Probe(middle) == 1 ? good : bad) = middle;
        }
        return good;
      }
      bad = probe;
      if (step < INT64_MAX / 2) step *= 2;
    }
  }

  // Copies rows in rowid order and, after a read error, starts a new SELECT past the damage.
  // Damage is no failure here: it sets damaged and still returns true. False means that the new
  // file refused a row. A statement that does not compile throws Error, which the caller must
  // catch.
  bool Run(bool hasRowid, std::string& error) {
    Statement columns(from, "SELECT * FROM " + QuoteName(table));
    int count = sqlite3_column_count(columns.get());
    // Columns are named one by one because rowid has to be stored as well, so that rows keep their
    // numbers. A table with ID and Name gives rowid,"ID","Name" and ?,?,?, matching the order of
    // SELECT rowid, *.
    std::string names = hasRowid ? "rowid" : "", marks = hasRowid ? "?" : "";
    for (int c = 0; c < count; ++c) {
      names += (names.empty() ? "" : ",") + QuoteName(sqlite3_column_name(columns.get(), c));
      marks += marks.empty() ? "?" : ",?";
    }
    Statement insert(to, "INSERT INTO " + QuoteName(table) + " (" + names + ") VALUES (" + marks + ")");
    int64_t last = INT64_MIN;
    for (;;) {
      std::string sql = hasRowid ? "SELECT rowid, * FROM " + QuoteName(table) + " WHERE rowid > ?1 ORDER BY rowid"
                                 : "SELECT * FROM " + QuoteName(table);
      Statement read(from, sql);
      if (hasRowid) read.Bind(1, last);
      int rc;
      while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        int width = sqlite3_column_count(read.get());
        for (int c = 0; c < width; ++c) insert.Bind(c + 1, ColumnValue(read.get(), c));
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
          error = sqlite3_errmsg(to);
          return false;
        }
        // A statement that has been stepped must be reset before it takes new bindings. Old values
        // need no clearing, as the next row binds every parameter again.
        sqlite3_reset(insert.get());
        if (hasRowid) last = sqlite3_column_int64(read.get(), 0);
        ++copied;
      }
      if (rc == SQLITE_DONE) return true;
      damaged = true;
      // Without a rowid there is no key to resume from, so the rows read before the damage are all
      // that is kept.
      if (!hasRowid) return true;
      std::optional<int64_t> resume = ResumePoint(last);
      if (!resume) return true;
      last = *resume;
    }
  }
};

}  // namespace

// Compares what the paths lead to, so a symbolic or hard link to the source is recognised too. A
// destination that does not exist yet counts as different, which lets a copy to a new name
// through.
bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat first{}, second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

MaintenanceResult CopyDatabase(const fs::path& from, const fs::path& to) {
  if (SameFile(from, to)) return Failed(kCopyOntoItselfText);
  std::string error;
  Handle source;
  if (!source.Open(from.string(), SQLITE_OPEN_READONLY, error)) return Failed("Cannot open '" + from.string() + "': " + error);
  TempFile temp(to);
  if (!temp.made()) return Failed("Cannot write beside '" + to.string() + "': " + std::strerror(errno));
  {
    Handle target;
    if (!target.Open(temp.path().string(), SQLITE_OPEN_READWRITE, error)) return Failed(error);
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (backup == nullptr) return Failed(sqlite3_errmsg(target.get()));
    // -1 copies all remaining pages in one step, so anything but SQLITE_DONE, a locked source
    // included, means an incomplete copy. The backup is finished before rc is judged, so it is
    // released on failure too.
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return Failed("Cannot copy '" + from.string() + "': " + sqlite3_errstr(rc));
  }
  if (!temp.Commit(error)) return Failed(error);
  return {true, "Copied '" + from.string() + "' to '" + to.string() + "'"};
}

MaintenanceResult CompactDatabase(const fs::path& path) {
  std::string error;
  Handle db;
  if (!db.Open(path.string(), SQLITE_OPEN_READWRITE, error)) return Failed("Cannot open '" + path.string() + "': " + error);
  if (!db.Exec("VACUUM", error)) return Failed("Cannot compact '" + path.string() + "': " + error);
  return {true, "Compacted '" + path.string() + "'"};
}

MaintenanceResult RepairDatabase(const fs::path& path) {
  std::string error;
  Handle old;
  if (!old.Open(path.string(), SQLITE_OPEN_READWRITE, error)) return Failed("Cannot open '" + path.string() + "': " + error);
  try {
    {
      // The limit of 1 stops the check at the first problem; an undamaged file gives the single
      // row "ok" and is left as it is.
      Statement check(old.get(), "PRAGMA integrity_check(1)");
      if (check.Step() == SQLITE_ROW && std::string_view(reinterpret_cast<const char*>(
                                            sqlite3_column_text(check.get(), 0))) == "ok") {
        return {true, "'" + path.string() + "' has no damage"};
      }
    }
  } catch (const Error& failure) {
    // A damaged page can make the check itself fail; the schema read below tells whether anything is left.
    if (sqlite3_errcode(old.get()) == SQLITE_NOTADB) return Failed("Cannot repair '" + path.string() + "': " + failure.what());
  }

  struct Entry {
    std::string type, name, sql;
  };
  std::vector<Entry> schema;
  try {
    // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text and come back with
    // their table, so they are left out.
    Statement read(old.get(), "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY rowid");
    while (read.Step() == SQLITE_ROW) {
      auto text = [&](int c) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), c))); };
      schema.push_back({text(0), text(1), text(2)});
    }
  } catch (const Error& failure) {
    return Failed("Cannot repair '" + path.string() + "': its schema cannot be read: " + failure.what());
  }

  TempFile temp(path);
  if (!temp.made()) return Failed("Cannot write beside '" + path.string() + "': " + std::strerror(errno));
  long rows = 0;
  int damagedTables = 0;
  {
    Handle fresh;
    if (!fresh.Open(temp.path().string(), SQLITE_OPEN_READWRITE, error)) return Failed(error);
    if (!fresh.Exec("BEGIN", error)) return Failed(error);
    for (const Entry& entry : schema) {
      // Names starting with sqlite_ are reserved: SQLite makes those tables itself and refuses a
      // CREATE for them.
      if (entry.type == "table" && entry.name.rfind("sqlite_", 0) != 0 && !fresh.Exec(entry.sql, error)) {
        return Failed("Cannot repair '" + path.string() + "': " + error);
      }
    }
    for (const Entry& entry : schema) {
      if (entry.type != "table" || entry.sql.rfind("CREATE VIRTUAL", 0) == 0) continue;
      if (entry.name.rfind("sqlite_", 0) == 0 && entry.name != "sqlite_sequence") continue;
      bool hasRowid = true;
      try {
        // Only compiling matters, so no row is read: a WITHOUT ROWID table has no such column, and
        // the constructor throws.
        Statement probe(old.get(), "SELECT rowid FROM " + QuoteName(entry.name) + " LIMIT 0");
      } catch (const Error&) {
        hasRowid = false;
      }
      TableCopy copy{old.get(), fresh.get(), entry.name};
      try {
        if (!copy.Run(hasRowid && entry.name != "sqlite_sequence", error)) {
          return Failed("Cannot repair '" + path.string() + "': " + error);
        }
      } catch (const Error&) {
        copy.damaged = true;  // not even the table's first rows can be read
      }
      rows += copy.copied;
      if (copy.damaged) ++damagedTables;
    }
    // Indexes, views and triggers come after the rows, so that no trigger fires during the copy
    // and each index is built from the finished table.
    for (const Entry& entry : schema) {
      if (entry.type != "table" && !fresh.Exec(entry.sql, error)) {
        return Failed("Cannot repair '" + path.string() + "': " + error);
      }
    }
    if (!fresh.Exec("COMMIT", error)) return Failed(error);
    Statement check(fresh.get(), "PRAGMA integrity_check(1)");
    if (check.Step() != SQLITE_ROW ||
        std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))) != "ok") {
      return Failed("Cannot repair '" + path.string() + "': the rebuilt file does not check");
    }
  }
  // Releases the old file before another takes its name; the handle would otherwise stay open
  // until the function returns.
  old.Close();
  if (!temp.Commit(error)) return Failed(error);
  return {true, "Repaired '" + path.string() + "': " + std::to_string(rows) + " rows kept, " +
                    std::to_string(damagedTables) + " damaged tables"};
}

}  // namespace platform::database
