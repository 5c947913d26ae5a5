/*
 * Answers where the suite is installed, how the hub is set and which versions and dates its files
 * carry. Paths start at GetAppPath, which reads the registry or falls back to the program's own
 * directory; the plug-in, log, version and date getters build on it, with LocalFileName turning a
 * Windows file name into the one used here. The Registry helpers turn failures into 0, false or an
 * empty text, so callers cannot tell a missing value from a stored 0 or empty one. Settings are
 * not cached: each call reads them again, and only a FourTextRecord keeps a snapshot.
 */
#include "addincommon/Configure.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "addincommon/AddinLog.h"
#include "addincommon/Payload.h"
#include "addincommon/VersionNote.h"
#include "addincommon/StringTokenizer.h"
#include "lss/address/HubAddress.h"
#include "platform/base/base.h"
#include "platform/ui/shell.h"

namespace {

const platform::RegRoot kMachine = platform::RegRoot::LocalMachine;
const char* const kHubKey = "Software\\Kestrin Systems\\zvLocalSipServer";
const char* const kSuiteKey = "Software\\Kestrin Systems\\Parleon Office";
const char* const kControllerKey = "Software\\Kestrin Systems\\zvLocalCallController";
const char* const kBrowserVersionKey = "Software\\Microsoft\\Internet Explorer\\Version Vector";
// Counted in bytes of the converted text: 255 still passes, 256 reads as empty.
constexpr size_t kMaxRegistryText = 255;

// The kind decides which prefix and suffix LocalFileName adds. Other has no row in the table and
// leads to the unchanged name.
enum class FileKind { Library, PlugIn, Program, Other };
// The stem is stored apart because it cannot be had by cutting the extension: "xkuUtils.dll" has
// the stem "XkuUtils" and "zvSIP.dll" has "zvSip", and file names here are case-sensitive.
struct LocalFile {
  const char* windowsName;
  FileKind kind;
  const char* name;
};
// The suite's files by their Windows names.
const LocalFile kLocalFiles[] = {
    {"QDZVTLR.exe", FileKind::Program, "QDZVTLR"},
    {"zvLSS.exe", FileKind::Program, "zvLSS"},
    {"zvPopup.exe", FileKind::Program, "zvPopup"},
    {"zvXKULanguage.dll", FileKind::Library, "zvXKULanguage"},
    {"xkuUtils.dll", FileKind::Library, "XkuUtils"},
    {"XkuDialPlan.dll", FileKind::Library, "XkuDialPlan"},
    {"XkuMapi.dll", FileKind::Library, "XkuMapi"},
    {"zvSIPora.dll", FileKind::Library, "zvSIPora"},
    {"zvSIP.dll", FileKind::Library, "zvSip"},
    {"zvXKUToolbarIE.dll", FileKind::PlugIn, "zvXKUToolbarIE"},
    {"zvXKUAppsIE.dll", FileKind::PlugIn, "zvXKUAppsIE"},
    {"zvXKUToolbarOutlook.dll", FileKind::PlugIn, "zvXKUToolbarOutlook"},
    {"zvXKUOutlookView.dll", FileKind::PlugIn, "zvXKUOutlookView"},
};

// An empty path stays empty, since adding a slash would turn it into the root directory. A path
// that already ends in a slash is not given a second one.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// With "/opt/suite" as AppPath, "xkuUtils.dll" becomes "/opt/suite/libXkuUtils.so". GetAppPath
// supplies the slash between the parts.
std::string InApp(const char* windowsName) { return Configure::GetAppPath() + Configure::LocalFileName(windowsName); }
std::string InSystem(const char* windowsName) {
  return Configure::GetSystemFolder() + Configure::LocalFileName(windowsName);
}
// Log names are used as given, without the table of LocalFileName. The folder is only named here,
// not created.
std::string LogFile(const char* name) { return Configure::GetTraceLogFolder() + name; }
std::string VersionOf(const std::string& path) { return Configure::GetFileInfo(path, "FileVersion"); }

// The failure text is passed as an argument to "%s", so a percent sign in it could not be read as
// a format. A file that does not exist is no exception: CFileInfo then has no time, and the result
// is empty without a FATAL line.
std::string DateOf(const std::string& path, const char* failure) {
  try {
    return CFileInfo(path).GetCreationDateText();
  } catch (...) {
    LogFatal("%s", failure);
    return {};
  }
}

}  // namespace

namespace Registry {

// A result of 0 has four sources: the key did not open, the value could not be read, an exception
// was caught, or 0 is stored. An unreadable value writes no ERROR line, so an optional setting may
// be absent quietly.
int SafeGetRegistryInt(platform::RegRoot root, const std::string& subKey, const std::string& name) {
  LogTrace("Registry::SafeGetRegistryInt");
  try {
    platform::RegKey key;
    if (platform::RegKey::Open(root, subKey, platform::KEY_READ, key) != platform::ERROR_SUCCESS) {
      LogError("Registry::SafeGetRegistryInt - can't read registry");
      return 0;
    }
    uint32_t value = 0;
    if (key.ReadDword(name, value) != platform::ERROR_SUCCESS) return 0;
    // Values above 2147483647 come out negative: 4294967295 reads as -1.
    return static_cast<int>(value);
  } catch (...) {
    LogFatal("Registry::SafeGetRegistryInt - exception - key name:%s - value name:%s", subKey.c_str(), name.c_str());
    return 0;
  }
}

// A key that cannot be opened is a failure: the value was not written.
bool SafeWriteRegistryInt(platform::RegRoot root, const std::string& subKey, const std::string& name, int value) {
  LogTrace("Registry::SafeWriteRegistryInt");
  try {
    platform::RegKey key;
    if (platform::RegKey::Open(root, subKey, platform::KEY_WRITE, key) != platform::ERROR_SUCCESS) {
      LogError("Registry::SafeWriteRegistryInt - can't read registry");
      return false;
    }
    // A negative number is stored as its unsigned counterpart, -1 as 4294967295, and the cast in
    // SafeGetRegistryInt brings it back as -1.
    return key.WriteDword(name, static_cast<uint32_t>(value)) == platform::ERROR_SUCCESS;
  } catch (...) {
    LogFatal("Registry::SafeWriteRegistryInt - exception - key name:%s - value name:%s", subKey.c_str(),
             name.c_str());
    return false;
  }
}

std::string SafeGetRegistryString(platform::RegRoot root, const std::string& subKey, const std::string& name) {
  LogTrace("Registry::SafeGetRegistryString");
  try {
    platform::RegKey key;
    if (platform::RegKey::Open(root, subKey, platform::KEY_READ, key) != platform::ERROR_SUCCESS) {
      LogError("Registry::SafeGetRegistryString - can't read registry");
      return {};
    }
    platform::RegValue value;
    if (key.GetValue(name, value) != platform::ERROR_SUCCESS) return {};
    // A number or binary value under this name counts as no text, so the caller's fallback for an
    // empty text applies.
    if (value.type != platform::REG_SZ && value.type != platform::REG_EXPAND_SZ) return {};
    const std::string text = platform::RegValueText(value);
    // An overlong text is dropped whole, not cut, so a caller never works with half a path.
    return text.size() > kMaxRegistryText ? std::string() : text;
  } catch (...) {
    LogFatal("Registry::SafeGetRegistryString - exception - key name:%s - value name:%s", subKey.c_str(),
             name.c_str());
    return {};
  }
}

}  // namespace Registry

// A null text changes nothing. After an exception the parts already read keep their new values.
void VersionNumber::Parse(const char* text) {
  if (!text) return;
  try {
    addin::StringTokenizer tokens(text, ".");
    int* const parts[] = {&major, &minor, &build, &revision};
    // Parts are filled from the left and the loop stops at the first missing one: "12.0" sets
    // major 12 and minor 0 and leaves build and revision at -1. A fifth number is ignored. On a
    // record that was parsed before, the missing parts keep their older values, so use a fresh one
    // for each text.
    for (int* part : parts) {
      const char* token = tokens.nextToken();
      if (!token) break;
      *part = Utils::StringToInt(token);
    }
  } catch (...) {
    LogFatal("parsing version exception");
  }
}

void VersionNumber::ParseWide(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) {
    // Stops at 255 characters. Each UTF-16 unit outside ASCII becomes one "?", so the length stays
    // the same up to that limit.
    if (narrow.size() >= 255) break;
    narrow += c < 0x80 ? char(c) : '?';  // a version text is digits and dots
  }
  Parse(narrow.c_str());
}

CFileInfo::CFileInfo(const std::string& path) : path_(path) {
  // The slash stays with the folder: "/opt/suite/zvLSS" gives "/opt/suite/".
  const size_t slash = path.find_last_of('/');
  folder_ = slash == std::string::npos ? std::filesystem::current_path().string() : path.substr(0, slash + 1);
  struct stat info {};
  // A failed stat is not reported; it only leaves hasTime_ false, which HasTime and the date text
  // then show. Since stat follows symbolic links, the time is that of the target.
  if (::stat(path.c_str(), &info) == 0) {
    hasTime_ = true;
    writeTime_ = info.st_mtime;
  }
}

std::tm CFileInfo::GetCreationTime() const {
  std::tm local{};
  // localtime_r fills the caller's own structure, not the shared buffer of localtime. Without a
  // time the structure stays all zero, which is no real date, so ask HasTime first.
  if (hasTime_) localtime_r(&writeTime_, &local);
  return local;
}

// A file whose time could not be read has no date: the empty text.
std::string CFileInfo::GetCreationDateText() const {
  if (!hasTime_) return {};
  const std::tm t = GetCreationTime();
  // tm_mon counts from 0 and tm_year from 1900, hence the two additions: month 2, day 7, year 109
  // give "3/7/2009".
  return std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) + "/" + std::to_string(t.tm_year + 1900) +
         " " + std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min);
}

// Making a record reads the registry several times, GetAppPath running once for the folder and
// once more for the log file. Later registry changes do not reach it. Each Configure object holds
// such a record, so creating one costs these reads, while the static methods need no object.
FourTextRecord::FourTextRecord()
    : appPath(Configure::GetAppPath()),
      sipServerLogFile(Configure::GetSipServerLogFilePath()),
      toolbarLogFile(Configure::GetIEToolbarLogFile()),
      lssMode(Configure::GetLSSMode()) {}

int Configure::GetLSSMode() {
  LogDebug("Configure::GetLSSMode");
  return Registry::SafeGetRegistryInt(kMachine, kHubKey, "LSS Mode");
}

int Configure::GetLSSPort() { return hub_address::ListeningPort(); }

std::string Configure::GetSubscriptionPassword() {
  // The desktop client grants these subscriptions whatever they carry; the word only has to be the same in
  // both add-ins, so a site may set its own.
  constexpr const char* kBuiltInWord = "zvXKUSubscriber";
  // Opened directly, not through SafeGetRegistryString: a missing key is a normal case and writes
  // no ERROR line here, and the 255 limit does not apply.
  platform::RegKey key;
  std::string word;
  // The order matters: the value is read only once the key is open, and the word is tested only
  // after a successful read.
  if (platform::RegKey::Open(kMachine, kSuiteKey, platform::KEY_READ, key) != platform::ERROR_SUCCESS ||
      key.ReadString("Subscription Password", word) != platform::ERROR_SUCCESS || word.empty()) {
    return kBuiltInWord;
  }
  return word;
}

// The level is written as given, without a range check. False means that it was not stored.
bool Configure::SetLocalSIPDebugLevel(int level) {
  LogDebug("Configure::SetLocalSIPDebugLevel - level:%d", level);
  return Registry::SafeWriteRegistryInt(kMachine, kHubKey, "TraceLevel", level);
}

bool Configure::EnableLocalSIPLogging(bool enable) {
  LogDebug("Configure::EnableLocalSIPLogging - %s", enable ? "true" : "false");
  return Registry::SafeWriteRegistryInt(kMachine, kHubKey, "EnableTrace", enable ? 1 : 0);
}

std::string Configure::GetSipServerLogFilePath() {
  LogDebug("Configure::GetSipServerLogFilePath");
  return Registry::SafeGetRegistryString(kMachine, kHubKey, "TraceFile");
}

std::string Configure::GetProductBuild() {
  LogDebug("Configure::GetProductBuild");
  return Registry::SafeGetRegistryString(kMachine, kSuiteKey, "Build");
}

std::string Configure::GetIEVersion() { return Registry::SafeGetRegistryString(kMachine, kBrowserVersionKey, "IE"); }

std::string Configure::GetAppPath() {
  LogDebug("Configure::GetAppPath");
  std::string path = Registry::SafeGetRegistryString(kMachine, kControllerKey, "AppPath");
  // Covers every cause of an empty text: no key, no value, a value of another type, or one longer
  // than 255.
  if (path.empty()) path = platform::AppDir().string();
  path = WithSlash(path);
  LogTrace("Configure::GetAppPath - path: %s", path.c_str());
  return path;
}

std::string Configure::GetTraceLogFolder() { return GetAppPath() + "Trace Log/"; }
std::string Configure::GetSystemFolder() { return WithSlash(platform::SystemDir().string()); }
std::string Configure::GetSettingsFilePath() { return GetSystemFolder() + "xku.xml"; }

std::string Configure::LocalFileName(const std::string& windowsName) {
  for (const auto& file : kLocalFiles) {
    // The whole name is compared, case included, so "zvsip.dll" finds no row and comes back
    // unchanged.
    if (windowsName != file.windowsName) continue;
    switch (file.kind) {
      // "zvSIP.dll" becomes "libzvSip.so", "zvXKUToolbarIE.dll" becomes "zvXKUToolbarIE.so" and
      // "zvLSS.exe" becomes "zvLSS".
      case FileKind::Library: return std::string("lib") + file.name + ".so";
      case FileKind::PlugIn: return std::string(file.name) + ".so";
      case FileKind::Program: return file.name;
      case FileKind::Other: break;
    }
  }
  return windowsName;
}

std::string Configure::GetIEToolbarPath() { return InApp("zvXKUToolbarIE.dll"); }
std::string Configure::GetIEExpbarPath() { return InApp("zvXKUAppsIE.dll"); }
std::string Configure::GetOLToolbarPath() { return InApp("zvXKUToolbarOutlook.dll"); }
std::string Configure::GetOLViewPath() { return InApp("zvXKUOutlookView.dll"); }
// The help page has no row in the table, so its name passes through InApp unchanged.
std::string Configure::GetHelpFilePath() { return InApp("XKUClient.html"); }

std::string Configure::GetLauncherPath() { return platform::ui::OpenerProgram(); }

std::string Configure::GetIEToolbarLogFile() { return LogFile("zvMarlIETB.log"); }
std::string Configure::GetIEExpbarLogFile() { return LogFile("zvMarlIEExpBar.log"); }
std::string Configure::GetCallControllerLogFile() { return LogFile("zvLocalCallController.log"); }
std::string Configure::GetLSSTraceLogFile() { return LogFile("zvLSSTrace.log"); }
std::string Configure::GetLanguageLogFile() { return LogFile("zvXKULanguage.log"); }
std::string Configure::GetPopupLogFile() { return LogFile("zvPopup.log"); }
std::string Configure::GetDialPlanLogFile() { return LogFile("zvDialPlan.log"); }
std::string Configure::GetMapiLogFile() { return LogFile("zvMapi.log"); }
std::string Configure::GetOLViewLogFile() { return LogFile("zvMarlOLView.log"); }
std::string Configure::GetOLToolbarLogFile() { return LogFile("zvMarlOLToolbar.log"); }

std::string Configure::GetFileInfo(const std::string& path, const std::string& name) {
  try {
    std::string version;
    // The version note is read before the name is checked, so an unknown name on an unreadable
    // file is logged as the first error, not the second.
    if (!ReadVersionNote(path, version)) {
      LogError("Configure::GetFileInfo error - GetFileVersionInfoSize error");
      return {};
    }
    if (name != "FileVersion") {
      LogError("Configure::GetFileInfo error - VerQueryValue error");
      return {};
    }
    return version;
  } catch (...) {
    LogFatal("Configure::GetFileInfo - exception - file path:%s - file info:%s", path.c_str(), name.c_str());
    return {};
  }
}

std::string Configure::GetCallControllerVersion() { return VersionOf(InApp("QDZVTLR.exe")); }
std::string Configure::GetLanguageDllVersion() { return VersionOf(InApp("zvXKULanguage.dll")); }
std::string Configure::GetIEToolbarVersion() { return VersionOf(InApp("zvXKUToolbarIE.dll")); }
std::string Configure::GetIEExpbarVersion() { return VersionOf(InApp("zvXKUAppsIE.dll")); }
std::string Configure::GetOLToolbarVersion() { return VersionOf(InApp("zvXKUToolbarOutlook.dll")); }
std::string Configure::GetOLViewVersion() { return VersionOf(InApp("zvXKUOutlookView.dll")); }
std::string Configure::GetLSSVersion() { return VersionOf(InApp("zvLSS.exe")); }
std::string Configure::GetUtilsVersion() { return VersionOf(InApp("xkuUtils.dll")); }
std::string Configure::GetDialPlanVersion() { return VersionOf(InApp("XkuDialPlan.dll")); }
std::string Configure::GetMapiVersion() { return VersionOf(InApp("XkuMapi.dll")); }
// This library and zvSIP.dll are looked up in the system folder, the other files in the
// application folder.
std::string Configure::GetSIPoraVersion() { return VersionOf(InSystem("zvSIPora.dll")); }
std::string Configure::GetPopupVersion() { return VersionOf(InApp("zvPopup.exe")); }
std::string Configure::GetSIPVersion() { return VersionOf(InSystem("zvSIP.dll")); }

// The date is the file's last write, so copying or rebuilding the plug-in can change it.
std::string Configure::GetIEToolbarCreationDate() {
  return DateOf(GetIEToolbarPath(), "Configure::GetIEToolbarCreationDate - exception");
}
std::string Configure::GetIEExpbarCreationDate() {
  return DateOf(GetIEExpbarPath(), "Configure::GetIEExpbarCreationDate - exception");
}
std::string Configure::GetOLToolbarCreationDate() {
  return DateOf(GetOLToolbarPath(), "Configure::GetOLToolbarCreationDate - exception");
}
std::string Configure::GetOLViewCreationDate() {
  return DateOf(GetOLViewPath(), "Configure::GetOLViewCreationDate - exception");
}

std::string Configure::GetWindowsVersion(int major, int minor) {
  struct Name { int major, minor; const char* text; };
  static const Name names[] = {{4, 0, "Windows 95"},          {4, 10, "Windows 98"}, {4, 90, "Windows Me"},
                               {5, 0, "Windows 2000"},        {5, 1, "Windows XP"},
                               {5, 2, "Windows Server 2003"}};
  for (const auto& n : names)
    if (n.major == major && n.minor == minor) return n.text;
  // Any minor number of 6 gets this one name. Other pairs outside the table come back as numbers:
  // 5 and 3 give "5.3".
  if (major == 6) return "Windows Vista/Longhorn";
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string Configure::GetWindowsVersion() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so a longer key
    // ending in the same word is passed over.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // 12 is the length of "PRETTY_NAME=".
    std::string name = line.substr(12);
    // Strips one matching pair of quotes. The size test keeps a lone quote from being taken as
    // both ends.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    return name;
  }
  // Reached when the file cannot be opened or has no such line; an empty PRETTY_NAME returns an
  // empty text instead.
  return "Linux";
}

// Takes over one reference of the caller, who must not use the pointer afterwards without holding
// another.
std::string Configure::GetOutlookVersion(IOutlookApplication* application) {
  if (!application) {
    LogError("Configure::GetOutlookVersion - pApp NULL");
    return "Version Unknown";
  }
  std::string result;
  try {
    const std::u16string text = application->Version();
    VersionNumber version;
    version.ParseWide(text);
    // Only the major number counts: "11.0" gives "Outlook2003 11.0". An empty text leaves major at
    // -1 and so gets the first name.
    const char* name = version.major < 9     ? "Older than Outlook2000"
                       : version.major == 9  ? "Outlook2000"
                       : version.major == 10 ? "OutlookXP"
                       : version.major == 11 ? "Outlook2003"
                       : version.major == 12 ? "Outlook2007"
                                             : "Newer than Outlook2007";
    std::string narrow;
    for (char16_t c : text) narrow += c < 0x80 ? char(c) : '?';
    result = std::string(name) + " " + narrow;
  } catch (...) {
    LogFatal("Configure::GetOutlookVersion - exception");
    result = "Version Unknown";
  }
  // Stands after the handler so that the reference is given back even when Version throws.
  application->Release();
  return result;
}
