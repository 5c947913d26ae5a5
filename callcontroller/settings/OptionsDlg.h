// The call controller's "Setup Options" dialog: seven pages over the main form's live settings records, the
// line and phone tests and set-up boxes of the telephony session, and the maintenance of the call-log database.
// It also loads and saves the options record (Options.cpp, without any window).
//
// Threads: the dialog runs on the GUI thread inside its modal loop. The call-log maintenance holds the call-log
// connection's lock while it closes, changes and reopens the file, so a query on a receive thread finishes
// first and the next one waits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callcontroller/settings/Settings.h"

class QWidget;
class QDialog;
class TTapiSession;
class TTapiLineDevice;
class TTapiPhoneDevice;
class TLdapSourceBrowser;
namespace platform::database {
class Table;
}

// The help context of the dialog's first page; the active page's index is added.
constexpr uint32_t kOptionsHelpContext = 2000;
// The caption of the dialog's message boxes.
constexpr const char* kOptionsBoxCaption = "zvLocalCallController";
// The longest device label of the Telephone page.
constexpr size_t kDeviceLabelLimit = 255;
// Page indexes of the page control.
enum TOptionsPage { opGeneral = 0, opTelephone, opDialingPlan, opCallPriority, opDirectory, opCallLog, opServers };

class TOptionsDlg {
 public:
  static void LoadOptions(TSetupOptions& options);
  static void SaveOptions(TSetupOptions& options);

  // Stores the references and fills every control from them. The line device copy is not used; the phone
  // device is read now and written at the close. The tables may be null (no database open).
  TOptionsDlg(QWidget* owner, TTapiSession* tapiSession, int32_t lineDevice, int32_t& phoneDevice,
              int32_t& lineDeviceCount, std::array<int32_t, kMaxLineDevices>& lineDeviceIds, TSetupOptions& options,
              TQDServerInfo& primaryServer, TQDServerInfo& secondaryServer, std::string& callLogPath,
              std::string& dirCorporatePath, std::string& dirPersonalPath, platform::database::Table* logTable,
              platform::database::Table* dirCorporateTable, platform::database::Table* dirPersonalTable);
  ~TOptionsDlg();
  TOptionsDlg(const TOptionsDlg&) = delete;
  TOptionsDlg& operator=(const TOptionsDlg&) = delete;

  // Shows the dialog modally until it closes ("&OK" or the close box, once the controls could be stored).
  void ShowModal();
  // The form, its controls named as the handlers below name them.
  QDialog* Form() const;

  // Result flags, cleared when the dialog is made.
  bool ReopenDirectories = false;
  bool ReopenCallLog = false;
  bool LinesChanged = false;

  // The application's help with a context; there is no help viewer, so the default traces the request.
  std::function<void(uint32_t context)> HelpContext;
  // The positions the latest progress window showed, in order.
  std::vector<int> ProgressSteps;
  // The form's directory source browser (port 0, a 60 s time limit); nothing of the program shows it.
  std::unique_ptr<TLdapSourceBrowser> LdapSourceBrowser;

  // ---- handlers ----
  // The close: writes every control back into the records. False, with the conversion error shown, when a
  // number field does not hold a whole number; then nothing is written and the dialog stays open.
  bool FormClose();
  void HelpBtnClick();
  void LineSetupClick();
  void LineTestClick();
  void PhoneSetupClick();
  void PhoneTestClick();
  void PhoneDevLBClick();
  void SoundBrowseClick();
  void SoundPlayClick();
  void LogBrowseClick();
  void DirCorporateBrowseClick();
  void DirPersonalBrowseClick();
  void DialPlanAddClick();
  void DialPlanRemoveClick();
  void DialPlanLVSelect();
  void ActionCBChange();
  void PriorityLVSelect();
  void ActionPlayClick();
  void ActionBrowseClick();
  void BackupClick();
  void RestoreClick();
  void RepairClick();
  void CompactClick();
  void EmptyLogClick();

 private:
  struct TForm;
  enum class TFileJob { Repair, Compact };

  void BuildForm(QWidget* owner);
  void FillControls();
  void UpdateDeviceButtons();
  void UpdateActionControls();
  int SelectedLine() const;
  int SelectedPhone() const;
  TTapiLineDevice* SelectedLineDevice() const;
  TTapiPhoneDevice* SelectedPhoneDevice() const;
  // Runs reopen for a selected device and tells in a "Line Test Result" (or "Phone ...") box whether the
  // device opened: "This line device is OK." or "This line device is not responding."
  void TestDevice(bool selected, const std::function<bool()>& reopen, const std::string& kind);
  void Box(const std::string& text, const std::string& caption, uint32_t type);
  bool CopyDatabaseFile(const std::string& from, const std::string& to, const std::string& message, bool closeTable);
  bool RunDatabaseJob(const std::string& file, TFileJob job, const std::string& message);

  TTapiSession* tapiSession_;
  int32_t lineDevice_;
  int32_t& phoneDevice_;
  int32_t& lineDeviceCount_;
  std::array<int32_t, kMaxLineDevices>& lineDeviceIds_;
  TSetupOptions& options_;
  TQDServerInfo& primaryServer_;
  TQDServerInfo& secondaryServer_;
  std::string& callLogPath_;
  std::string& dirCorporatePath_;
  std::string& dirPersonalPath_;
  platform::database::Table* logTable_;
  platform::database::Table* dirCorporateTable_;
  platform::database::Table* dirPersonalTable_;
  // The line list as the dialog found it, to tell whether the close changed it.
  std::vector<int32_t> openedLines_;
  std::string referencePath_;
  std::unique_ptr<TForm> form_;
};
