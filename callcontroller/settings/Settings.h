// The call controller's settings: the records that hold them, the registry accessor, and the operations that
// move them between the registry key "Software\Kestrin Systems\zvLocalCallController" and the records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

// ---- registry access ----------------------------------------------------------------------------------------

// The registry class of the framework: a root, the open key and its path. A key text that begins with "\" is
// taken from the root, any other from the open key (or the root when none is open).
class TRegistry {
 public:
  explicit TRegistry(uint32_t access = platform::KEY_ALL_ACCESS) : access_(access) {}
  virtual ~TRegistry() = default;

  platform::RegRoot RootKey = platform::RegRoot::CurrentUser;

  virtual bool OpenKey(std::string_view key, bool canCreate);
  void CloseKey();
  bool HasCurrentKey() const { return current_.IsOpen(); }
  const std::string& CurrentPath() const { return currentPath_; }

  bool ValueExists(std::string_view name) const;
  uint32_t GetDataType(std::string_view name) const;  // REG_NONE when absent
  // The readers leave out untouched when the value is missing or of another type.
  bool ReadInteger(std::string_view name, int32_t& out) const;
  bool ReadBool(std::string_view name, bool& out) const;
  bool ReadString(std::string_view name, std::string& out) const;
  bool ReadBinary(std::string_view name, std::vector<uint8_t>& out) const;
  bool WriteInteger(std::string_view name, int32_t value) const;
  bool WriteBool(std::string_view name, bool value) const;
  bool WriteString(std::string_view name, std::string_view value) const;
  bool WriteBinary(std::string_view name, const std::vector<uint8_t>& value) const;

 protected:
  bool OpenWith(std::string_view key, bool canCreate, uint32_t access);

 private:
  uint32_t access_;
  platform::RegKey current_;
  std::string currentPath_;
};

constexpr uint32_t kKeyReadWrite = platform::KEY_READ | platform::KEY_WRITE;  // 0x2001F

// A registry accessor whose every open and create asks for the rights in Security.
class TRegistryEx : public TRegistry {
 public:
  TRegistryEx() : TRegistry(kKeyReadWrite) {}
  uint32_t Security = kKeyReadWrite;
  bool OpenKey(std::string_view key, bool canCreate) override;
  bool CreateKey(std::string_view key);
};

// ---- records ------------------------------------------------------------------------------------------------

struct TQDServerInfo {
  std::string Host;
  std::string Port = "5060";
  bool Secure = false;
  int32_t Timeout = 15;
  int32_t Heartbeat = 300;
};

// Only the first text is in use: the \Server value User.
struct TQDAgentInfo {
  std::array<std::string, 14> Texts;
  std::array<int32_t, 4> Values{};
  std::string& User() { return Texts[0]; }
  const std::string& User() const { return Texts[0]; }
};

struct TDialPlanInfo {
  std::string Match;
  int32_t Delete = 0;
  std::string Prefix;
  std::string Name;
};

// One call priority: the action parameter and the index of the action attached to it.
struct TPriorityEntry {
  std::string Parameter;
  int32_t Action = 0;
};

constexpr int kRingFileCount = 6;
constexpr int kDefaultPriorityCount = 11;

struct TSetupOptions {
  bool AutoConference = false;
  bool AutoTransfer = false;
  bool AutoMinimize = false;
  bool AutoRestore = false;
  bool DirLookup = true;
  bool IncomingFlash = false;
  bool IncomingSound = false;
  bool IncomingDetails = false;
  bool EnBlockDialing = false;
  bool IncomingSyncLog = false;
  bool OutPreferPrimary = false;
  std::string PhoneNumFormat = "(###) ###-####";
  int32_t RingOption = 1;
  int32_t DirRefreshInterval = 0;
  std::string SoundFile;
  std::string VMPhone;
  std::string VMLogin;  // secret: stored protected, never traced
  std::string PhoneNumber;
  std::string AreaCode;
  std::string OfficeCode;
  std::string OutsideLine;
  std::string LongDistance = "1";
  int32_t MinLongDistance = 10;
  int32_t DialPlanCount = 0;
  std::vector<std::unique_ptr<TDialPlanInfo>> DialPlan;  // a null entry is an empty slot
  std::vector<TPriorityEntry> Priorities;                 // index = priority number
  bool PriorityHandling = false;
  bool PriorityForwarding = false;
  int32_t StandardTransConf = 1;
  bool LogIncoming = true;
  bool LogOutgoing = true;
  std::array<std::string, kRingFileCount> RingFiles;
};

// TOptionsDlg (callcontroller/settings/OptionsDlg.h) loads and saves the options record.

// ---- the main window's parts that the settings fill ---------------------------------------------------------

// The window is never shown; geometry is kept against a fixed work area.
constexpr int kWorkAreaWidth = 1280;
constexpr int kWorkAreaHeight = 1024;

enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

struct TListColumn {
  std::string Caption;
  int32_t Width = 0;
};

struct TMenuItem {
  std::string Caption;
  std::string Hint;  // a tool's command, a link's target
  int32_t Tag = 0;
  std::function<void(const TMenuItem&)> OnClick;
};

// Help-menu entries with this tag are links, stored in \Link.
constexpr int32_t kLinkItemTag = 12;

struct TWindowModel {
  TWindowModel();
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<TListColumn> Columns;  // the call list's columns
  int32_t ViewStyle = vsReport;
  std::vector<TMenuItem> ToolsMenu;
  std::vector<TMenuItem> HelpMenu;
  std::function<void(const TMenuItem&)> ToolClick;  // handler given to every new Tools item
};

// ---- the settings members of the main form ------------------------------------------------------------------

constexpr int kMaxLineDevices = 8;
constexpr int32_t kNoDevice = -1;
constexpr const char* kMyPhoneName = "MyPhoneName";
// The phone's identity in every payload; set while the settings load.
extern std::string LocalPhoneName;

// The \Directory members: the agents' receive threads re-read and read them while the main thread uses them,
// so they are only ever taken and replaced whole, under a lock.
struct TDirectorySettings {
  std::string DirCorporatePath;
  std::string DirPersonalPath;
  int32_t MaxDirResults = 100;
  int32_t MaxLogResults = 100;
  bool DBQueryEnabled = false;
};

class TFormSettings {
 public:
  TFormSettings();

  std::string CallLogPath;
  int32_t LineDevice = kNoDevice;
  int32_t PhoneDevice = kNoDevice;
  int32_t LineDeviceCount = 0;
  std::array<int32_t, kMaxLineDevices> LineDeviceIds;
  TQDServerInfo CurrentServer, PrimaryServer, SecondaryServer;
  TQDAgentInfo AgentInfo;
  std::unique_ptr<TSetupOptions> Options;

  TDirectorySettings Directory() const;
  void SetDirectory(const TDirectorySettings& directory);

 private:
  mutable std::mutex directoryLock_;
  TDirectorySettings directory_;
};

// Reads every section (HKEY_LOCAL_MACHINE, or HKEY_USERS ".DEFAULT\" when the machine has no \Directory
// section) into the members and the window, then the options.
void LoadSettings(TFormSettings& settings, TWindowModel& window);
void LoadDirectorySettings(TFormSettings& settings);
// Writes every section to HKEY_LOCAL_MACHINE, then the options.
void SaveSettings(TFormSettings& settings, const TWindowModel& window);
