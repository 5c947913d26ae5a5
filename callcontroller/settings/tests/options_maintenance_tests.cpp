// The call-log maintenance of the options dialog on database files the tests make: backup, restore, compact,
// repair and empty, their messages and progress, the table closed and reopened around them, and a compact that
// waits for a query running on another thread.
#include <fcntl.h>
#include <unistd.h>

#include <QPushButton>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "callcontroller/agents/Databases.h"
#include "callcontroller/agents/Queries.h"
#include "callcontroller/settings/tests/options_fixture.h"
#include "testing/database/peer_databases.h"

namespace options_test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;
using testing_support::ExecSql;
using testing_support::QueryRows;

// A backup, a restore and a compact each leave exactly these values in ProgressSteps. The tests
// compare the whole vector, so a missing, repeated or reordered step fails them.
const std::vector<int> kCopySteps = {50, 60, 70, 80, 90, 100};

// Adds a real call-log file and the TDatabases object whose LogTable the dialog is given. Most
// checks come in pairs, on the file itself and on the open table, since either could be right
// while the other is stale.
class MaintenanceTest : public OptionsTest {
 protected:
  // callLogPath_ must be set before Open, which passes it to the dialog's constructor.
  void SetUp() override {
    OptionsTest::SetUp();
    log_ = root_.path() / "calllog.db";
    testing_support::MakeSchemaDatabase(log_, testing_support::SchemaFile::CallLog);
    callLogPath_ = log_.string();
  }
  // The databases are closed before the base destroys the dialog; databases_ itself lives on until
  // after that, so the dialog's pointer to LogTable stays valid.
  void TearDown() override {
    databases_.Close();
    OptionsTest::TearDown();
  }
  // Inserts OrgID 1 to `rows`, with the number made of the prefix and the id: Fill(saved, 12,
  // "777") gives 7771 to 77712. The 200-character Notes give the file bulk for the size and damage
  // tests. The recursion's first row has no condition, so 0 would still insert one row. The prefix
  // is pasted into the SQL and must hold no quote.
  static void Fill(const fs::path& file, int rows, const std::string& number = "555") {
    ExecSql(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                      ") INSERT INTO Log (\"Date/Time\", OrgID, OtherPartyNumber, Notes) SELECT '2026-12-17 10:00:00', "
                      "i, '" + number + "' || i, printf('%.200c', 'x') FROM n");
  }
  // Reads the file by its path, apart from LogTable, and returns the count as text.
  static std::string Count(const fs::path& file) { return QueryRows(file, "SELECT count(*) FROM Log")[0][0]; }
  // The dialog over the call log the form has open.
  TOptionsDlg& OpenOverLog() {
    databases_.OpenCallLogDatabase(log_.string(), {});
    EXPECT_TRUE(databases_.LogTable.IsOpen());
    return Open(&databases_.LogTable);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Box& box : boxes_) texts.push_back(box.text);
    return texts;
  }
  // The click runs the button's handler before it returns, so answers_ and files_ must be queued
  // first and the results can be checked on the next line.
  void Click(const char* button) { Control<QPushButton>(button)->click(); }

  fs::path log_;
  TDatabases databases_;
};

TEST_F(MaintenanceTest, ABackupCopiesTheCallLogToTheChosenFile) {
  Fill(log_, 20);
  OpenOverLog();
  fs::path copy = root_.path() / "backup.mdb";
  files_ = {copy.string()};
  Click("BackupBtn");
  ASSERT_EQ(fileBoxes_.size(), 1u);
  EXPECT_TRUE(fileBoxes_[0].save);
  EXPECT_EQ(Utf8(fileBoxes_[0].title), "Backup Call Log");
  EXPECT_EQ(Utf8(fileBoxes_[0].defaultExt), "mdb");
  EXPECT_EQ(Utf8(fileBoxes_[0].initialFile), log_.string());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "The call log database has been backed up successfully.");
  EXPECT_EQ(boxes_[0].caption, kOptionsBoxCaption);
  EXPECT_EQ(boxes_[0].type, platform::ui::kMbOk | platform::ui::kMbIconInformation);
  EXPECT_EQ(QueryRows(copy, "SELECT OrgID, OtherPartyNumber FROM Log ORDER BY OrgID"),
            QueryRows(log_, "SELECT OrgID, OtherPartyNumber FROM Log ORDER BY OrgID"));
  // Guards the comparison above, which two empty logs would also pass.
  EXPECT_EQ(Count(copy), "20");
  EXPECT_EQ(dialog_->ProgressSteps, kCopySteps);
  EXPECT_TRUE(databases_.LogTable.IsOpen());
  // A backup only reads the log, so unlike a restore or a compact it asks for nothing to be
  // reopened.
  EXPECT_FALSE(dialog_->ReopenCallLog || dialog_->ReopenDirectories);
}

TEST_F(MaintenanceTest, ABackupOntoTheFileItselfIsRefused) {
  Fill(log_, 3);
  OpenOverLog();
  std::string upper = log_.parent_path().string() + "/CALLLOG.DB";  // names are compared without case
  for (const std::string& target : {log_.string(), upper}) {
    SCOPED_TRACE(target);
    boxes_.clear();
    files_ = {target};
    Click("BackupBtn");
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "The database cannot copy onto itself.  The destination database is the same as the "
                           "source database",
                           "Unable to complete the backup process."}));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].type, platform::ui::kMbOk | platform::ui::kMbIconWarning);
    EXPECT_EQ(boxes_[1].type, platform::ui::kMbOk | platform::ui::kMbIconWarning);
  }
  EXPECT_EQ(Count(log_), "3");
  // A cancelled box does nothing.
  boxes_.clear();
  // Both queued file names were used up in the loop, and with files_ empty the file box answers as
  // cancelled.
  Click("BackupBtn");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MaintenanceTest, ARestorePutsTheChosenFilesRowsInTheCallLogAndReopensItsTable) {
  Fill(log_, 5);
  fs::path saved = root_.path() / "saved.mdb";
  testing_support::MakeSchemaDatabase(saved, testing_support::SchemaFile::CallLog);
  // Another row count and another prefix tell the restored rows from the five that were there.
  Fill(saved, 12, "777");
  OpenOverLog();
  ASSERT_EQ(databases_.LogTable.RecordCount(), 5);
  files_ = {saved.string()};
  Click("RestoreBtn");
  ASSERT_EQ(fileBoxes_.size(), 1u);
  EXPECT_FALSE(fileBoxes_[0].save);
  EXPECT_EQ(Utf8(fileBoxes_[0].title), "Restore Call Log");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The call log database has been restored successfully."}));
  EXPECT_EQ(Count(log_), "12");
  // The table reads the restored file, not the one it had open.
  ASSERT_TRUE(databases_.LogTable.IsOpen());
  EXPECT_EQ(databases_.LogTable.RecordCount(), 12);
  databases_.LogTable.First();
  EXPECT_EQ(databases_.LogTable.FieldText("OtherPartyNumber"), "7771");
  EXPECT_TRUE(dialog_->ReopenCallLog);
  EXPECT_EQ(dialog_->ProgressSteps, kCopySteps);
}

TEST_F(MaintenanceTest, ACompactShrinksAFileWithDeletedRows) {
  // SQLite applies a new page size to an existing file only when VACUUM rebuilds it, so the two
  // statements belong together and come before the rows.
  ExecSql(log_, "PRAGMA page_size = 1024; VACUUM;");
  Fill(log_, 2000);
  ExecSql(log_, "DELETE FROM Log WHERE OrgID > 100");
  // Measured after the delete: SQLite keeps freed pages in the file, so the size is still that of
  // 2000 rows. The 100 rows left are a twentieth of them, well under the quarter allowed below.
  auto before = fs::file_size(log_);
  OpenOverLog();
  Click("CompactBtn");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The database has been compacted successfully."}));
  EXPECT_LT(fs::file_size(log_), before / 4);
  EXPECT_EQ(Count(log_), "100");
  EXPECT_TRUE(databases_.LogTable.IsOpen());
  EXPECT_EQ(databases_.LogTable.RecordCount(), 100);
  EXPECT_TRUE(dialog_->ReopenCallLog);
  EXPECT_TRUE(dialog_->ReopenDirectories);
  EXPECT_EQ(dialog_->ProgressSteps, kCopySteps);
}

TEST_F(MaintenanceTest, ARepairKeepsTheReadableRowsOfADamagedFile) {
  ExecSql(log_, "PRAGMA page_size = 1024; VACUUM;");
  Fill(log_, 2000);
  // Overwrite a leaf page of Log (page type 13) in the first half of the file, where Log's pages lie.
  auto size = fs::file_size(log_);
  int fd = ::open(log_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Starts a quarter of the way in, rounded down to a page boundary: a file of 600 pages gives
  // page offset 150 * 1024.
  off_t page = static_cast<off_t>((size / 1024 / 4) * 1024);
  // The first byte of a b-tree page is its type. Going page by page from there finds a leaf, whose
  // loss costs a few rows, rather than an interior page, which would cut off many.
  for (char type = 0; ::pread(fd, &type, 1, page) == 1 && type != 13;) page += 1024;
  std::string garbage(1024, '\xA5');
  ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), page), 1024);
  ::close(fd);
  // The form cannot open the damaged table; after the repair it is open.
  databases_.OpenCallLogDatabase(log_.string(), {});
  EXPECT_FALSE(databases_.LogTable.IsOpen());
  Open(&databases_.LogTable);
  Click("RepairBtn");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The database has been repaired successfully."}));
  EXPECT_EQ(QueryRows(log_, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  int kept = std::stoi(Count(log_));
  // A 1024-byte page holds only about four rows with 200-character notes, so one lost leaf stays
  // within the ten allowed. The upper bound proves that the damage did hit rows.
  EXPECT_GE(kept, 1990);
  EXPECT_LT(kept, 2000);
  ASSERT_TRUE(databases_.LogTable.IsOpen());
  EXPECT_EQ(databases_.LogTable.RecordCount(), kept);
  EXPECT_TRUE(dialog_->ReopenCallLog);
}

TEST_F(MaintenanceTest, ARepairOfAFileThatIsNoDatabaseFails) {
  OpenOverLog();
  fs::path other = root_.path() / "notes.mdb";
  std::ofstream(other) << std::string(4096, 'n');
  // The repair works on the path in the edit field, so it can be pointed at a file other than the
  // one LogTable has open.
  Control<QLineEdit>("LogLocationEdit")->setText(QString::fromStdString(other.string()));
  Click("RepairBtn");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Unable to complete the repairing process.");
  EXPECT_EQ(boxes_[0].type, platform::ui::kMbOk | platform::ui::kMbIconWarning);
  // The table of the call log was closed around it and is open again.
  EXPECT_TRUE(databases_.LogTable.IsOpen());
  EXPECT_TRUE(dialog_->ReopenCallLog);
  EXPECT_FALSE(dialog_->ReopenDirectories);
}

TEST_F(MaintenanceTest, EmptyLogAnsweredNoKeepsTheRowsAndYesDeletesThemAll) {
  Fill(log_, 30);
  OpenOverLog();
  // With the filter on, the table shows 20 of the 30 rows; deleting through it unchanged would
  // leave 10 behind.
  databases_.LogTable.SetFilter("OrgID > 10", true);
  answers_ = {platform::ui::kIdNo};
  Click("EmptyLogBtn");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Are you sure you want to empty the call log?");
  EXPECT_EQ(boxes_[0].type, platform::ui::kMbYesNo | platform::ui::kMbIconQuestion);
  EXPECT_EQ(Count(log_), "30");
  EXPECT_FALSE(dialog_->ReopenCallLog);

  boxes_.clear();
  answers_ = {platform::ui::kIdYes};
  Click("EmptyLogBtn");
  EXPECT_EQ(boxes_.size(), 1u);  // the question only
  EXPECT_EQ(Count(log_), "0");    // every record, not only the filtered ones
  EXPECT_EQ(databases_.LogTable.Filter(), "OrgID > 10");
  EXPECT_TRUE(databases_.LogTable.Filtered());
  ASSERT_FALSE(dialog_->ProgressSteps.empty());
  EXPECT_EQ(dialog_->ProgressSteps.front(), 0);
  EXPECT_EQ(dialog_->ProgressSteps.back(), 100);
  // Only the ends and the order are fixed here, as the steps between depend on the row count.
  EXPECT_TRUE(std::is_sorted(dialog_->ProgressSteps.begin(), dialog_->ProgressSteps.end()));
  EXPECT_TRUE(dialog_->ReopenCallLog);
}

TEST_F(MaintenanceTest, EmptyingAnEmptyLogShowsNoMessageAndEndsWithTheBarAt100) {
  OpenOverLog();
  // No answer is queued, so the fixture answers the yes/no question with yes.
  Click("EmptyLogBtn");
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(dialog_->ProgressSteps, (std::vector<int>{0, 100}));
  EXPECT_TRUE(dialog_->ReopenCallLog);
  // Without an open table the log cannot be emptied.
  databases_.LogTable.Close();
  boxes_.clear();
  // The question still comes first; the closed table is reported only after the yes.
  Click("EmptyLogBtn");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Are you sure you want to empty the call log?",
                                               "Unable to empty the call log."}));
}

TEST_F(MaintenanceTest, ACompactDuringALongQueryWaitsForItAndThenSucceeds) {
  // Every third row is deleted, which leaves 200. At two rows a reply that makes 100 replies, and
  // with 5 ms of sleep in each the query lasts at least half a second, long enough for the compact
  // to meet it.
  constexpr int kRows = 300;
  Fill(log_, kRows);
  ExecSql(log_, "DELETE FROM Log WHERE OrgID % 3 = 0");
  int left = std::stoi(Count(log_));
  OpenOverLog();
  std::atomic<int> pages{0};
  std::atomic<bool> started{false};
  std::vector<std::string> replies;
  std::chrono::steady_clock::time_point lastPage;
  // Runs on the query thread. `started` is set before the sleep, so the compact is clicked while
  // the first reply is still being sent. replies and lastPage have no lock and are read only after
  // the join.
  TReplySender slow = [&](const std::string&, const std::string& text) {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    replies.push_back(text);
    lastPage = std::chrono::steady_clock::now();
    ++pages;
    return true;
  };
  std::thread query([&] {
    LogGetQueryResult(databases_, 1000, slow, "zvPopup_FreeToolbar", "Q1", "SELECT * FROM Log ORDER BY OrgID", "#",
                      "OrgID,OtherPartyNumber", 2);
  });
  ASSERT_TRUE(testing_support::WaitUntil([&] { return started.load(); }, 5000));
  Click("CompactBtn");
  // Taken before the join; afterwards it would be later than the last reply even if the compact
  // had not waited.
  auto compactDone = std::chrono::steady_clock::now();
  query.join();

  // Rounds up, because an odd row count ends with a reply of one row.
  int expected = (left + 1) / 2;
  EXPECT_EQ(pages.load(), expected);
  EXPECT_LE(lastPage, compactDone);
  for (const std::string& reply : replies) {
    // The query must not notice the compact either: no reply may carry a lock error.
    EXPECT_EQ(reply.find("locked"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Status=Success"), std::string::npos) << reply;
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The database has been compacted successfully."}));
  EXPECT_EQ(Count(log_), std::to_string(left));
}

}  // namespace
}  // namespace options_test
