// Copy, compact and repair of database files.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/database/tests/database_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::database::CompactDatabase;
using platform::database::CopyDatabase;
using platform::database::RepairDatabase;
using Rows = std::vector<std::vector<std::string>>;

// Runs the copy, compact and repair functions on real SQLite files in a temporary folder and
// checks both the returned result and what is left on disk. Each test starts from a fresh log
// database, mostly filled through FillLog, whose predictable rows let later queries tell exactly
// what survived. The functions work on paths, so the checks read the files back through separate
// helper calls.
class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    file = root.path() / "CallLog.db";
    testing_support::MakeLogDatabase(file);
  }
  // Rows of ~200 bytes, so that a table fills many pages.
  void FillLog(int rows) {
    // Row i gets OrgID i, the number 555 followed by i, and 200 times x as Notes: row 7 has the
    // number 5557. The tests below rely on these values to spot lost or altered rows.
    testing_support::ExecSql(
        file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                  ") INSERT INTO Log (\"Date/Time\", OrgID, OtherPartyNumber, Notes) SELECT '2026-12-17 10:00:00', i, "
                  "'555' || i, printf('%.200c', 'x') FROM n");
  }
  testing_support::TempRoot root;
  fs::path file;
};

TEST_F(Maintenance, CopyOntoItselfIsRefusedAlsoThroughASecondPath) {
  FillLog(10);
  fs::create_directory(root.path() / "other");
  fs::create_symlink(file, root.path() / "other" / "link.db");
  fs::create_hard_link(file, root.path() / "other" / "hard.db");
  std::string before = testing_support::ReadFile(file);
  // The same file under five names. The hard link is the hardest case: it resolves to a path of
  // its own, so comparing resolved paths would not reveal it.
  for (const fs::path& target : {file, root.path() / "." / "CallLog.db", root.path() / "other" / "link.db",
                                 root.path() / "other" / "hard.db", root.path() / "other" / ".." / "CallLog.db"}) {
    SCOPED_TRACE(target.string());
    auto result = CopyDatabase(file, target);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, platform::database::kCopyOntoItselfText);
  }
  EXPECT_TRUE(testing_support::ReadFile(file) == before) << "the file changed";
}

TEST_F(Maintenance, CopyReplacesAnExistingFileWithTheWholeDatabase) {
  FillLog(50);
  fs::path backup = root.path() / "Backup.mdb";
  testing_support::MakeDirectoryDatabase(backup);  // an older file in the way
  auto result = CopyDatabase(file, backup);
  ASSERT_TRUE(result.ok) << result.text;
  // The sum of 1 to 50 is 50 * 51 / 2 = 1275, so the right rows arrived and not just the right
  // number.
  EXPECT_EQ(testing_support::QueryRows(backup, "SELECT count(*), sum(OrgID) FROM Log"), (Rows{{"50", "1275"}}));
  // The older file's table must be gone, which shows that the target was replaced and not merged
  // into.
  EXPECT_EQ(testing_support::QueryRows(backup, "SELECT count(*) FROM sqlite_schema WHERE name = 'Directory'"),
            (Rows{{"0"}}));
  // A name starting with a dot is taken as a leftover working file.
  for (const auto& entry : fs::directory_iterator(root.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
  }
}

TEST_F(Maintenance, FilesThatAreNotDatabasesFailWithAText) {
  fs::path words = root.path() / "words.mdb";
  testing_support::WriteFile(words, std::string(4096, 'w'));
  fs::path missing = root.path() / "missing.mdb";
  struct Case {
    const char* what;
    platform::database::MaintenanceResult result;
  };
  // All six calls run while this list is built, so the checks after the loop see the folder as
  // they left it together.
  const std::vector<Case> cases = {
      {"copy from words", CopyDatabase(words, root.path() / "copy.mdb")},
      {"copy from a missing file", CopyDatabase(missing, root.path() / "copy.mdb")},
      {"compact words", CompactDatabase(words)},
      {"compact a missing file", CompactDatabase(missing)},
      {"repair words", RepairDatabase(words)},
      {"repair a missing file", RepairDatabase(missing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.result.ok);
    EXPECT_FALSE(c.result.text.empty());
  }
  EXPECT_NE(cases[0].result.text.find("not a database"), std::string::npos) << cases[0].result.text;
  EXPECT_EQ(testing_support::ReadFile(words), std::string(4096, 'w'));
  // Opening a missing path with SQLite's default flags creates a file, so its absence is checked.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(root.path() / "copy.mdb"));
}

TEST_F(Maintenance, CompactShrinksAFileWithDeletedRows) {
  FillLog(2000);
  testing_support::ExecSql(file, "DELETE FROM Log WHERE OrgID > 100");
  // Taken after the DELETE, since SQLite keeps emptied pages in the file unless auto-vacuum is on.
  // With 100 of 2000 rows left, a quarter of the size is a generous limit.
  auto before = fs::file_size(file);
  auto result = CompactDatabase(file);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_LT(fs::file_size(file), before / 4);
  EXPECT_EQ(testing_support::QueryRows(file, "SELECT count(*) FROM Log"), (Rows{{"100"}}));
}

TEST_F(Maintenance, RepairKeepsTheReadableRowsOfADamagedFile) {
  // An existing database takes a new page size only through VACUUM. The offsets below count on
  // 1024-byte pages.
  testing_support::ExecSql(file, "PRAGMA page_size = 1024; VACUUM;");
  FillLog(2000);
  testing_support::ExecSql(file, "CREATE TABLE Notes (ID INTEGER PRIMARY KEY, Text TEXT); "
                                 "INSERT INTO Notes VALUES (1, 'keep'), (2, 'me'); "
                                 "CREATE INDEX LogByNumber ON Log (OtherPartyNumber);");
  // A sound file has to pass repair too, before any damage is done.
  auto sound = RepairDatabase(file);
  ASSERT_TRUE(sound.ok) << sound.text;

  // Overwrite a leaf page of Log (page type 13) in the first half of the file, where Log's pages lie.
  auto size = fs::file_size(file);
  int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Starts a quarter into the file, rounded down to a page: 600000 bytes give 585 pages, a quarter
  // is 146, so the offset is 149504.
  off_t page = static_cast<off_t>((size / 1024 / 4) * 1024);
  // The first byte of a b-tree page is its type. The loop also ends when a read fails at the end
  // of the file, and the next assertion then stops the test.
  for (char type = 0; ::pread(fd, &type, 1, page) == 1 && type != 13;) page += 1024;
  ASSERT_LT(page, static_cast<off_t>(size / 2));
  std::string garbage(1024, '\xA5');
  ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), page), 1024);
  ::close(fd);
  // Proves that the damage took; otherwise the repair below would have nothing to repair.
  EXPECT_NE(testing_support::QueryRows(file, "PRAGMA integrity_check"), (Rows{{"ok"}}));

  auto result = RepairDatabase(file);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(testing_support::QueryRows(file, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  SCOPED_TRACE(result.text);
  auto kept = testing_support::QueryRows(file, "SELECT count(*) FROM Log");
  int rows = std::stoi(kept[0][0]);
  EXPECT_GE(rows, 1990);  // one 1 KiB page holds a few rows
  // Some rows must be missing, as those on the overwritten page cannot be recovered.
  EXPECT_LT(rows, 2000);
  // Rows on both sides of the damage, unchanged.
  EXPECT_EQ(testing_support::QueryRows(file, "SELECT OtherPartyNumber FROM Log WHERE OrgID IN (1, 2000) ORDER BY OrgID"),
            (Rows{{"5551"}, {"5552000"}}));
  // A row is either kept whole or dropped: no Notes value may come back cut short.
  EXPECT_EQ(testing_support::QueryRows(file, "SELECT count(*) FROM Log WHERE length(Notes) <> 200"), (Rows{{"0"}}));
  EXPECT_EQ(testing_support::QueryRows(file, "SELECT Text FROM Notes ORDER BY ID"), (Rows{{"keep"}, {"me"}}));
  // The index has to exist again after the repair, not just the tables.
  EXPECT_EQ(testing_support::QueryRows(file, "SELECT name FROM sqlite_schema WHERE type = 'index'"),
            (Rows{{"LogByNumber"}}));
}

}  // namespace
