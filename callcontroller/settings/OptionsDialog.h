// What the main form hands to the Options dialog and reads back from it. The dialog itself plugs in behind
// IOptionsDialog; the form applies the outcome (reopening databases, switching lines and phone).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "callcontroller/settings/Settings.h"

class TTapiSession;
namespace platform::database {
class Table;
}

struct TOptionsDialogArgs {
  TTapiSession* TapiSession = nullptr;
  // The form's copies: the dialog may choose another line or phone in them.
  int32_t& LineDevice;
  int32_t& PhoneDevice;
  int32_t& LineDeviceCount;
  std::array<int32_t, kMaxLineDevices>& LineDeviceIds;
  TSetupOptions& Options;
  TQDServerInfo& PrimaryServer;
  TQDServerInfo& SecondaryServer;
  std::string& CallLogPath;
  std::string& DirCorporatePath;
  std::string& DirPersonalPath;
  // The form's tables of the call log and the two directories; null while a database is not open.
  platform::database::Table* LogTable = nullptr;
  platform::database::Table* DirCorporateTable = nullptr;
  platform::database::Table* DirPersonalTable = nullptr;
};

struct TOptionsDialogOutcome {
  bool ReopenDirectories = false;
  bool ReopenCallLog = false;
  bool LinesChanged = false;
};

class IOptionsDialog {
 public:
  virtual ~IOptionsDialog() = default;
  // Shows the dialog modally and returns once it is closed.
  virtual TOptionsDialogOutcome ShowModal(TOptionsDialogArgs& args) = 0;
};

// The "Setup Options" dialog (callcontroller/settings/OptionsDlg.h). A program without a GUI application makes
// one on first use when a display is named (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM); without any, the
// dialog only traces that it cannot be shown.
std::unique_ptr<IOptionsDialog> MakeOptionsDialog();
