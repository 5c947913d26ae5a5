// The call-log maintenance of the options dialog: backup, restore, repair, compact and empty.
#include <QApplication>
#include <QLineEdit>

#include <functional>
#include <mutex>
#include <optional>

#include "callcontroller/app/Trace.h"
#include "callcontroller/settings/OptionsDlg.h"
#include "callcontroller/settings/OptionsForm.h"
#include "callcontroller/settings/ProgressForm.h"
#include "platform/database/database.h"
#include "platform/ui/file_box.h"
#include "platform/ui/message_window.h"

namespace db = platform::database;
namespace ui = platform::ui;

namespace {

constexpr int kCopyStartPosition = 50;
constexpr int kStepPosition = 10;
constexpr int kStepPauseMs = 200;
constexpr const char* kLogTableName = "Log";
const char16_t* const kDatabaseFilter = u"Microsoft Access Database (*.mdb)|*.mdb";

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool SameFileName(const std::string& a, const std::string& b) {
  return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0 || db::SameFile(a, b);
}

class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The call-log table closed around a change of a database file, under the call-log connection's lock: a query
// on a receive thread finishes before the change and the next one waits for the reopened table. When the
// connection reads the file being changed, the connection is opened again as well, since the change may put a
// new file in the old one's place.
class TClosedLogTable {
 public:
  // closeTable: the table is closed even when its connection reads another file. openAfter: the table is
  // opened afterwards also when it was not open before.
  TClosedLogTable(db::Table* table, const std::string& file, bool closeTable, bool openAfter)
      : table_(table), openAfter_(openAfter) {
    if (!table_) return;
    db::Connection& connection = table_->GetConnection();
    lock_ = std::unique_lock(connection.Mutex());
    name_ = table_->Name().empty() ? kLogTableName : table_->Name();
    reconnect_ = connection.IsOpen() && !connection.Path().empty() && SameFileName(connection.Path(), file);
    wasOpen_ = table_->IsOpen() && (closeTable || reconnect_);
    if (wasOpen_) {
      TBusyCursor busy;
      table_->Close();
    }
    if (reconnect_) connection.Close();
  }
  ~TClosedLogTable() {
    if (!table_) return;
    TBusyCursor busy;
    db::Connection& connection = table_->GetConnection();
    try {
      if (reconnect_ || (openAfter_ && !connection.IsOpen() && !connection.ConnectionString().empty()))
        connection.Open();
      if ((wasOpen_ || openAfter_) && !table_->IsOpen()) table_->Open(name_, db::CursorKind::Static);
    } catch (const std::exception& error) {
      TraceOut("Unable to open call log table: %s", error.what());
    }
  }
  TClosedLogTable(const TClosedLogTable&) = delete;
  TClosedLogTable& operator=(const TClosedLogTable&) = delete;

 private:
  db::Table* table_;
  bool openAfter_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool wasOpen_ = false;
  bool reconnect_ = false;
  std::string name_;
};

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

// A progress window of the copy kind with the step's message and the bar at 50; step() runs with the
// call-log table closed, then the bar steps to 100.
db::MaintenanceResult WithProgress(QWidget* owner, db::Table* logTable, const std::string& file, bool closeTable,
                                   bool openAfter, const std::string& message,
                                   const std::function<db::MaintenanceResult()>& step, std::vector<int>& steps) {
  TBusyCursor busy;
  TProgressForm progress(owner, TAnimation::CopyFiles);
  progress.SetCaption(kOptionsBoxCaption);
  progress.SetStatus(message);
  progress.SetPosition(kCopyStartPosition);
  progress.Show();
  db::MaintenanceResult result;
  {
    TClosedLogTable closed(logTable, file, closeTable, openAfter);
    try {
      result = step();
    } catch (const std::exception& error) {
      result = {false, error.what()};
    }
  }
  TraceOut("%s %s", message.c_str(), result.text.c_str());
  for (int position = kCopyStartPosition; position <= 100; position += kStepPosition) {
    if (position != progress.Position()) progress.SetPosition(position);
    ui::GuiSleep(kStepPauseMs);
  }
  progress.Close();
  steps = progress.Positions();
  return result;
}

}  // namespace

bool TOptionsDlg::CopyDatabaseFile(const std::string& from, const std::string& to, const std::string& message,
                                   bool closeTable) {
  if (SameFileName(from, to)) {
    Box(db::kCopyOntoItselfText, kOptionsBoxCaption, ui::kMbOk | ui::kMbIconWarning);
    return false;
  }
  // A copy onto the file the call log reads closes it in any case; any other copy waits for a running query.
  db::MaintenanceResult result = WithProgress(
      form_->form, logTable_, to, closeTable, false, message, [&] { return db::CopyDatabase(from, to); }, ProgressSteps);
  if (SameFileName(to, referencePath_)) {
    ReopenDirectories = true;
    ReopenCallLog = true;  // the call log itself was replaced
  }
  return result.ok;
}

bool TOptionsDlg::RunDatabaseJob(const std::string& file, TFileJob job, const std::string& message) {
  bool reference = SameFileName(file, referencePath_);
  if (reference) form_->form->setUpdatesEnabled(false);
  db::MaintenanceResult result = WithProgress(
      form_->form, logTable_, file, true, reference, message,
      [&] { return job == TFileJob::Repair ? db::RepairDatabase(file) : db::CompactDatabase(file); }, ProgressSteps);
  if (reference) form_->form->setUpdatesEnabled(true);
  if (job == TFileJob::Repair)
    Box(result.ok ? "The database has been repaired successfully." : "Unable to complete the repairing process.",
        kOptionsBoxCaption, ui::kMbOk | (result.ok ? ui::kMbIconInformation : ui::kMbIconWarning));
  else
    Box(result.ok ? "The database has been compacted successfully." : "Unable to complete the compacting process.",
        kOptionsBoxCaption, ui::kMbOk | (result.ok ? ui::kMbIconInformation : ui::kMbIconWarning));
  if (reference) ReopenDirectories = true;
  ReopenCallLog = true;
  return result.ok;
}

void TOptionsDlg::BackupClick() {
  std::string file = form_->LogLocationEdit->text().toStdString();
  ui::FileBoxCall call{true, u"Backup Call Log", kDatabaseFilter, u"mdb", Q(file).toStdU16String()};
  std::optional<std::u16string> chosen = ui::GetSaveFileName(form_->handle, call);
  if (!chosen) return;
  if (CopyDatabaseFile(file, Utf8(*chosen), "Backing up call log...", false))
    Box("The call log database has been backed up successfully.", kOptionsBoxCaption, ui::kMbOk | ui::kMbIconInformation);
  else
    Box("Unable to complete the backup process.", kOptionsBoxCaption, ui::kMbOk | ui::kMbIconWarning);
}

void TOptionsDlg::RestoreClick() {
  std::string file = form_->LogLocationEdit->text().toStdString();
  ui::FileBoxCall call{false, u"Restore Call Log", kDatabaseFilter, u"mdb", Q(file).toStdU16String()};
  std::optional<std::u16string> chosen = ui::GetOpenFileName(form_->handle, call);
  if (!chosen) return;
  if (CopyDatabaseFile(Utf8(*chosen), file, "Restoring call log...", true))
    Box("The call log database has been restored successfully.", kOptionsBoxCaption, ui::kMbOk | ui::kMbIconInformation);
  else
    Box("Unable to complete the restore process.", kOptionsBoxCaption, ui::kMbOk | ui::kMbIconWarning);
  ReopenCallLog = true;
}

void TOptionsDlg::RepairClick() {
  RunDatabaseJob(form_->LogLocationEdit->text().toStdString(), TFileJob::Repair, "Repairing call log database...");
}

void TOptionsDlg::CompactClick() {
  RunDatabaseJob(form_->LogLocationEdit->text().toStdString(), TFileJob::Compact, "Compacting call log database...");
}

void TOptionsDlg::EmptyLogClick() {
  if (ui::MessageBox(form_->handle, u"Are you sure you want to empty the call log?",
                     Q(kOptionsBoxCaption).toStdU16String(), ui::kMbYesNo | ui::kMbIconQuestion) != ui::kIdYes)
    return;
  TBusyCursor busy;
  TProgressForm progress(form_->form, TAnimation::DeleteFile);
  progress.SetCaption(kOptionsBoxCaption);
  progress.SetStatus("Removing log entries...");
  progress.SetPosition(0);
  progress.Show();
  bool emptied = false;
  if (logTable_) {
    std::lock_guard lock(logTable_->GetConnection().Mutex());
    std::string filter = logTable_->Filter();
    try {
      logTable_->SetFilter("", true);
      int count = logTable_->RecordCount();
      int deleted = 0;
      logTable_->First();
      while (!logTable_->Eof()) {
        logTable_->Delete();
        ++deleted;
        progress.SetPosition(count > 0 ? deleted * 100 / count : 100);
        logTable_->Next();
      }
      progress.SetPosition(100);
      logTable_->SetFilter(filter, true);
      emptied = true;
    } catch (const std::exception& error) {
      TraceOut("Empty Log: %s", error.what());
      try {
        logTable_->SetFilter(filter, true);
      } catch (const std::exception&) {
        // The table cannot be read: the filter stays as it is.
      }
    }
  }
  if (!emptied) Box("Unable to empty the call log.", kOptionsBoxCaption, ui::kMbOk | ui::kMbIconWarning);
  progress.Close();
  ProgressSteps = progress.Positions();
  ReopenCallLog = true;
}
