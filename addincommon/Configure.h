// Where the suite is installed and what is installed, as the browser toolbar and the mail add-in learn it: the
// registry values they share with the hub and the call controller, the paths of the suite's files and logs,
// the versions and dates of those files, and the names of the system and the mail client.
//
// On this system the application folder is "AppPath" under the call controller's key, else the application
// directory; the system folder is the machine root's system directory (where "xku.xml" lies); paths use "/".
// The texts keep the Windows file names; one table maps each to the file it is here (a library lib<name>.so,
// a plug-in <name>.so, a program without suffix).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/registry/registry.h"

namespace Registry {
// Registry values under an existing key, never created. A key that cannot be opened: 0, false and the empty
// text, each with an ERROR line; a string longer than 255 characters reads as the empty text.
int SafeGetRegistryInt(platform::RegRoot root, const std::string& subKey, const std::string& name);
bool SafeWriteRegistryInt(platform::RegRoot root, const std::string& subKey, const std::string& name, int value);
std::string SafeGetRegistryString(platform::RegRoot root, const std::string& subKey, const std::string& name);
}  // namespace Registry

// Four dotted numbers, each -1 until parsed; a part that is no number reads as 0.
struct VersionNumber {
  int major = -1, minor = -1, build = -1, revision = -1;
  void Parse(const char* text);
  void ParseWide(const std::u16string& text);
};

// A file's path, folder and last-write time (read once, when it is made).
class CFileInfo {
 public:
  explicit CFileInfo(const std::string& path);
  virtual ~CFileInfo() = default;
  bool HasTime() const { return hasTime_; }
  // The last-write time in local time.
  std::tm GetCreationTime() const;
  // Month/day/year hour:minute in decimal without leading zeros ("3/7/2009 9:5"); empty without a time.
  std::string GetCreationDateText() const;
  const std::string& Path() const { return path_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string path_, folder_;
  bool hasTime_ = false;
  std::time_t writeTime_ = 0;
};

// The mail client's application object, as much of it as its version name needs.
class IOutlookApplication {
 public:
  virtual std::u16string Version() = 0;
  virtual void Release() = 0;

 protected:
  virtual ~IOutlookApplication() = default;
};

// The paths the toolbar records at start: application folder, hub trace file, an empty text, its own log file
// and the hub's mode.
struct FourTextRecord {
  FourTextRecord();
  std::string appPath, sipServerLogFile, unused, toolbarLogFile;
  int lssMode = 0;
};

class Configure {
 public:
  // Records the application folder, the hub's trace file, the toolbar's log file and the hub's mode.
  Configure() = default;
  virtual ~Configure() = default;

  static int GetLSSMode();
  // The hub's "LSS Listening TCP Port"; 5067 when it is absent or no port number.
  static int GetLSSPort();
  // "Subscription Password" under the suite's key, the word the add-ins' subscriptions carry with the user
  // "nousername"; the built-in word when it is absent. Never logged.
  static std::string GetSubscriptionPassword();
  static bool SetLocalSIPDebugLevel(int level);
  static bool EnableLocalSIPLogging(bool enable);
  static std::string GetSipServerLogFilePath();
  static std::string GetProductBuild();
  static std::string GetIEVersion();
  // Ends in "/".
  static std::string GetAppPath();
  static std::string GetTraceLogFolder();
  static std::string GetSystemFolder();
  static std::string GetSettingsFilePath();

  // The file here that a Windows file name of the suite stands for (the name itself when it has no entry).
  static std::string LocalFileName(const std::string& windowsName);

  static std::string GetIEToolbarPath();
  static std::string GetIEExpbarPath();
  static std::string GetOLToolbarPath();
  static std::string GetOLViewPath();
  // The suite's help page beside the programs.
  static std::string GetHelpFilePath();
  // The program that opens help files and links: "Launcher" under the suite's key, /usr/bin/xdg-open when the
  // value is absent or empty (platform::ui::OpenerProgram).
  static std::string GetLauncherPath();

  static std::string GetIEToolbarLogFile();
  static std::string GetIEExpbarLogFile();
  static std::string GetCallControllerLogFile();
  static std::string GetLSSTraceLogFile();
  static std::string GetLanguageLogFile();
  static std::string GetPopupLogFile();
  static std::string GetDialPlanLogFile();
  static std::string GetMapiLogFile();
  static std::string GetOLViewLogFile();
  static std::string GetOLToolbarLogFile();

  // One string of a file's version information; only "FileVersion" exists here.
  static std::string GetFileInfo(const std::string& path, const std::string& name);
  static std::string GetCallControllerVersion();
  static std::string GetLanguageDllVersion();
  static std::string GetIEToolbarVersion();
  static std::string GetIEExpbarVersion();
  static std::string GetOLToolbarVersion();
  static std::string GetOLViewVersion();
  static std::string GetLSSVersion();
  static std::string GetUtilsVersion();
  static std::string GetDialPlanVersion();
  static std::string GetMapiVersion();
  static std::string GetSIPoraVersion();
  static std::string GetPopupVersion();
  static std::string GetSIPVersion();

  static std::string GetIEToolbarCreationDate();
  static std::string GetIEExpbarCreationDate();
  static std::string GetOLToolbarCreationDate();
  static std::string GetOLViewCreationDate();

  // The name of a system version by its major and minor number.
  static std::string GetWindowsVersion(int major, int minor);
  // The running system's name ("PRETTY_NAME" of os-release), for the reports that show it.
  static std::string GetWindowsVersion();
  // The version name, a blank and the application's own version text; the reference is released.
  static std::string GetOutlookVersion(IOutlookApplication* application);

  FourTextRecord recorded;
};
