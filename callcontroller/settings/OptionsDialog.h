// What the main form hands to the Options dialog and reads back from it. The dialog itself plugs in behind
// IOptionsDialog; the form applies the outcome (reopening databases, switching lines and phone).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "callcontroller/settings/Settings.h"

class TTapiSession;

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
