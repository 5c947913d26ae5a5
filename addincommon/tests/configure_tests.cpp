// The installation as the add-ins learn it: registry values, paths, file versions and dates, system and mail
// client names, and the tokenizer their parsers use.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "addincommon/AddinLog.h"
#include "addincommon/Configure.h"
#include "addincommon/StringTokenizer.h"
#include "platform/base/base.h"
#include "testing/fixtures.h"

namespace {

// Checks how the installation is read from its surroundings. The registry and file tests open a
// TempRoot first, write the values or files they need into it and only then call the static
// Configure functions, whose answers depend on what is stored at that moment. The hub key holds
// the mode and trace values, and the controller key holds AppPath, from which the folder, log and
// module paths follow. The name, version and tokenizer tests work on plain tables of input and
// expected text.
const platform::RegRoot kMachine = platform::RegRoot::LocalMachine;
const char* const kHubKey = "Software\\Kestrin Systems\\zvLocalSipServer";
const char* const kControllerKey = "Software\\Kestrin Systems\\zvLocalCallController";

// Creates the key when it is missing, which is how the hub key first comes to exist. A failed
// ASSERT leaves only this helper, so the calling test runs on and fails at its own checks.
void SetString(const char* key, const char* name, const std::string& value) {
  platform::RegKey k;
  ASSERT_EQ(platform::RegKey::Create(kMachine, key, platform::KEY_WRITE, k), platform::ERROR_SUCCESS);
  ASSERT_EQ(k.WriteString(name, value), platform::ERROR_SUCCESS);
}

// Runs in two halves whose order matters: the first needs the hub key to be absent, the second
// creates it and repeats the same calls.
TEST(ConfigureRegistry, MissingKeysReadAsNothingAndAreNeverCreated) {
  testing_support::TempRoot root;
  EXPECT_EQ(Configure::GetLSSMode(), 0);
  EXPECT_EQ(Configure::GetSipServerLogFilePath(), "");
  EXPECT_EQ(Configure::GetProductBuild(), "");
  // Nothing to write into: the write failed, and it says so.
  EXPECT_FALSE(Configure::SetLocalSIPDebugLevel(3));
  EXPECT_FALSE(Configure::EnableLocalSIPLogging(true));
  platform::RegKey key;
  // Opening the key after the two failed setters shows that neither of them created it on the way.
  EXPECT_EQ(platform::RegKey::Open(kMachine, kHubKey, platform::KEY_READ, key), platform::ERROR_FILE_NOT_FOUND);

  SetString(kHubKey, "TraceFile", "/var/log/zvLssTrace.log");
  ASSERT_EQ(platform::RegKey::Open(kMachine, kHubKey, platform::KEY_WRITE, key), platform::ERROR_SUCCESS);
  // This number also serves below as the value of the wrong type for a text read.
  key.WriteDword("LSS Mode", 1);
  EXPECT_EQ(Configure::GetLSSMode(), 1);
  EXPECT_TRUE(Configure::SetLocalSIPDebugLevel(4));
  EXPECT_TRUE(Configure::EnableLocalSIPLogging(false));
  // Reading the raw values back ties each setter to its value name: the level goes to TraceLevel
  // as given, and false goes to EnableTrace as 0.
  EXPECT_EQ(Registry::SafeGetRegistryInt(kMachine, kHubKey, "TraceLevel"), 4);
  EXPECT_EQ(Registry::SafeGetRegistryInt(kMachine, kHubKey, "EnableTrace"), 0);
  EXPECT_EQ(Configure::GetSipServerLogFilePath(), "/var/log/zvLssTrace.log");
  // Not a string, or longer than 255 characters: the empty text.
  EXPECT_EQ(Registry::SafeGetRegistryString(kMachine, kHubKey, "LSS Mode"), "");
  // 256 characters is one past the limit. The result is empty rather than cut to 255, while the
  // 255 characters of the next value come back whole.
  key.WriteString("Long", std::string(256, 'x'));
  EXPECT_EQ(Registry::SafeGetRegistryString(kMachine, kHubKey, "Long"), "");
  key.WriteString("Fits", std::string(255, 'x'));
  EXPECT_EQ(Registry::SafeGetRegistryString(kMachine, kHubKey, "Fits").size(), 255u);
}

TEST(ConfigurePaths, TheApplicationFolderAndEverythingBelowIt) {
  struct Case {
    const char* name;
    const char* appPath;  // null: no value
    std::string folder;   // the application folder that results
  };
  testing_support::TempRoot root;
  // The slash is added because an application folder is expected to end in one, whichever way it
  // was found.
  const std::string appDir = platform::AppDir().string() + "/";
  const Case cases[] = {
      {"without a slash", "/opt/suite", "/opt/suite/"},
      {"with a slash", "/opt/suite/", "/opt/suite/"},
      {"no AppPath: the application directory", nullptr, appDir},
  };
  for (const auto& c : cases) {
    platform::RegKey key;
    platform::RegKey::Create(kMachine, kControllerKey, platform::KEY_WRITE, key);
    // All three cases share one root, so the last case must delete the value: "/opt/suite/" from
    // the case before would otherwise still be there and the fallback would not be reached.
    if (c.appPath)
      key.WriteString("AppPath", c.appPath);
    else
      key.DeleteValue("AppPath");
    EXPECT_EQ(Configure::GetAppPath(), c.folder) << c.name;
    // For "/opt/suite" the folder gains its slash first, so the popup log is expected at
    // "/opt/suite/Trace Log/zvPopup.log".
    const std::string logs = c.folder + "Trace Log/";
    EXPECT_EQ(Configure::GetTraceLogFolder(), logs) << c.name;
    // The getters are called inside the loop, after AppPath has changed, so each round compares
    // paths made from the current value.
    const std::pair<std::string, std::string> paths[] = {
        {Configure::GetIEToolbarLogFile(), logs + "zvMarlIETB.log"},
        {Configure::GetOLToolbarLogFile(), logs + "zvMarlOLToolbar.log"},
        {Configure::GetIEExpbarLogFile(), logs + "zvMarlIEExpBar.log"},
        {Configure::GetCallControllerLogFile(), logs + "zvLocalCallController.log"},
        {Configure::GetLSSTraceLogFile(), logs + "zvLSSTrace.log"},
        {Configure::GetLanguageLogFile(), logs + "zvXKULanguage.log"},
        {Configure::GetPopupLogFile(), logs + "zvPopup.log"},
        {Configure::GetDialPlanLogFile(), logs + "zvDialPlan.log"},
        {Configure::GetMapiLogFile(), logs + "zvMapi.log"},
        {Configure::GetOLViewLogFile(), logs + "zvMarlOLView.log"},
        {Configure::GetIEToolbarPath(), c.folder + "zvXKUToolbarIE.so"},
        {Configure::GetIEExpbarPath(), c.folder + "zvXKUAppsIE.so"},
        {Configure::GetOLToolbarPath(), c.folder + "zvXKUToolbarOutlook.so"},
        {Configure::GetOLViewPath(), c.folder + "zvXKUOutlookView.so"},
        {Configure::GetHelpFilePath(), c.folder + "XKUClient.html"},
    };
    for (const auto& [got, expected] : paths) EXPECT_EQ(got, expected) << c.name;
    // The record takes its paths when it is constructed, so it has to be made after this round's
    // AppPath is in place.
    const FourTextRecord record;
    EXPECT_EQ(record.appPath, c.folder) << c.name;
    EXPECT_EQ(record.toolbarLogFile, logs + "zvMarlIETB.log") << c.name;
    EXPECT_EQ(record.unused, "") << c.name;
  }
  // The settings file lies in the system directory and not below the application folder, so it
  // needs no case of its own in the loop.
  EXPECT_EQ(Configure::GetSettingsFilePath(), platform::SystemDir().string() + "/xku.xml");
  struct NameCase { const char* windows; const char* local; };
  // The local name is not a plain change of ending: "xkuUtils.dll" gains "lib" and a capital,
  // "zvSIP.dll" changes its case, and "zvXKUToolbarIE.dll" gets no prefix. A name without a local
  // form, such as "other.dll", comes back unchanged.
  const NameCase names[] = {
      {"QDZVTLR.exe", "QDZVTLR"},       {"xkuUtils.dll", "libXkuUtils.so"}, {"zvSIP.dll", "libzvSip.so"},
      {"zvSIPora.dll", "libzvSIPora.so"}, {"zvXKUToolbarIE.dll", "zvXKUToolbarIE.so"},
      {"XKUClient.chm", "XKUClient.chm"}, {"other.dll", "other.dll"},
  };
  for (const auto& n : names) EXPECT_EQ(Configure::LocalFileName(n.windows), n.local) << n.windows;
}

TEST(ConfigureFiles, VersionsFromTheModulesOwnNote) {
  testing_support::TempRoot root;
  std::filesystem::create_directories(root.path() / "Trace Log");
  const std::string log = (root.path() / "Trace Log" / "versions.log").string();
  // Logging has to run before the lookups, since the end of the test searches this file for the
  // errors they report.
  LogStart(log, "<<t>>");
  SetLogEnabled(true);
  SetLogLevel(kLogError);
  EXPECT_EQ(Configure::GetFileInfo(ZV_VERSION_FIXTURE, "FileVersion"), "1.6.14.3470");
  EXPECT_EQ(Configure::GetFileInfo(ZV_MARL_FILE, "FileVersion"), ZV_SUITE_FILE_VERSION);
  // An empty file, a text file and a missing file are three ways to have no version; each must
  // give empty text instead of failing the caller.
  const auto empty = root.path() / "empty.so";
  std::ofstream(empty).close();
  const auto text = root.path() / "text.so";
  std::ofstream(text) << "not a module\n";
  EXPECT_EQ(Configure::GetFileInfo(empty.string(), "FileVersion"), "");
  EXPECT_EQ(Configure::GetFileInfo(text.string(), "FileVersion"), "");
  EXPECT_EQ(Configure::GetFileInfo((root.path() / "missing.so").string(), "FileVersion"), "");
  // The same module gave its FileVersion above, so the empty answer here is due to the name asked
  // for and not to the file.
  EXPECT_EQ(Configure::GetFileInfo(ZV_VERSION_FIXTURE, "CompanyName"), "");
  // The application folder's modules, by their Windows names.
  platform::RegKey key;
  platform::RegKey::Create(kMachine, kControllerKey, platform::KEY_WRITE, key);
  key.WriteString("AppPath", root.path().string());
  // Only the Internet Explorer toolbar's module is put into the application folder, so its version
  // is found while the Outlook toolbar's is empty.
  std::filesystem::copy_file(ZV_VERSION_FIXTURE, root.path() / "zvXKUToolbarIE.so");
  EXPECT_EQ(Configure::GetIEToolbarVersion(), "1.6.14.3470");
  EXPECT_EQ(Configure::GetOLToolbarVersion(), "");
  LogStop();
  std::string logged;
  // The lines may reach the file late, so it is read again every 10 ms, up to 500 times or about
  // five seconds. The loop waits for the VerQueryValue text alone; a timeout shows up in the
  // checks below.
  for (int i = 0; i < 500 && logged.find("VerQueryValue") == std::string::npos; ++i) {
    logged = testing_support::ReadFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(logged.find("Configure::GetFileInfo error - GetFileVersionInfoSize error"), std::string::npos);
  EXPECT_NE(logged.find("Configure::GetFileInfo error - VerQueryValue error"), std::string::npos);
}

TEST(ConfigureFiles, DateTextFromTheLastWriteTime) {
  testing_support::TempRoot root;
  const auto file = root.path() / "zvXKUToolbarOutlook.so";
  std::ofstream(file) << "x";
  // Local time 7 March 2009, 09:05. Months count from 0, so 2 is March, and tm_isdst of -1 lets
  // mktime work out daylight saving for that date.
  std::tm local{};
  local.tm_year = 2009 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // The file clock may count from another epoch than the system clock, so the distance from now is
  // carried over instead of the time itself. The moment between the two now() calls shifts the
  // result slightly later, still within the same minute.
  const auto since = std::chrono::system_clock::from_time_t(when) - std::chrono::system_clock::now();
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + since);
  // The "creation" text follows the last write time set above, and its parts have no leading
  // zeros: 09:05 is written "9:5".
  EXPECT_EQ(CFileInfo(file.string()).GetCreationDateText(), "3/7/2009 9:5");
  EXPECT_EQ(CFileInfo(file.string()).Folder(), root.path().string() + "/");
  platform::RegKey key;
  platform::RegKey::Create(kMachine, kControllerKey, platform::KEY_WRITE, key);
  key.WriteString("AppPath", root.path().string());
  EXPECT_EQ(Configure::GetOLToolbarCreationDate(), "3/7/2009 9:5");
  // A file that cannot be read has no date.
  EXPECT_EQ(Configure::GetIEToolbarCreationDate(), "");
  EXPECT_FALSE(CFileInfo((root.path() / "missing").string()).HasTime());
}

// Stands in for the mail client and counts Release calls instead of deleting itself, because the
// test keeps it on the stack and reads the count afterwards.
class FakeOutlook : public IOutlookApplication {
 public:
  explicit FakeOutlook(std::u16string version) : version_(std::move(version)) {}
  std::u16string Version() override { return version_; }
  void Release() override { ++released; }
  int released = 0;

 private:
  std::u16string version_;
};

TEST(ConfigureNames, SystemAndMailClient) {
  struct OutlookCase { std::u16string version; const char* name; };
  // The major number picks the name and the whole version text is appended, so "12.0.6423.1000"
  // keeps all four parts. Below 9 is "Older", above 12 is "Newer". Text without a leading number
  // counts as older, and an empty version leaves the blank at the end of the name.
  const OutlookCase outlook[] = {
      {u"11.0.8217", "Outlook2003 11.0.8217"},       {u"12.0.6423.1000", "Outlook2007 12.0.6423.1000"},
      {u"9.0", "Outlook2000 9.0"},                   {u"10.2", "OutlookXP 10.2"},
      {u"8.5", "Older than Outlook2000 8.5"},        {u"16.0.1", "Newer than Outlook2007 16.0.1"},
      {u"", "Older than Outlook2000 "},              {u"x.y", "Older than Outlook2000 x.y"},
  };
  for (const auto& c : outlook) {
    FakeOutlook app(c.version);
    EXPECT_EQ(Configure::GetOutlookVersion(&app), c.name);
    // GetOutlookVersion releases the object it is given, exactly once, so a caller hands its
    // reference over with the call.
    EXPECT_EQ(app.released, 1);
  }
  EXPECT_EQ(Configure::GetOutlookVersion(nullptr), "Version Unknown");

  struct WindowsCase { int major, minor; const char* name; };
  // Major and minor choose the name together: 5.1 and 5.2 differ. A pair without a name, such as
  // 4.3, is returned as its numbers.
  const WindowsCase windows[] = {
      {4, 0, "Windows 95"},   {4, 10, "Windows 98"},         {4, 90, "Windows Me"}, {5, 0, "Windows 2000"},
      {5, 1, "Windows XP"},   {5, 2, "Windows Server 2003"}, {6, 1, "Windows Vista/Longhorn"},
      {4, 3, "4.3"},          {10, 0, "10.0"},
  };
  for (const auto& c : windows) EXPECT_EQ(Configure::GetWindowsVersion(c.major, c.minor), c.name);
  // The form without arguments depends on the machine running the test, so only a non-empty answer
  // can be expected.
  EXPECT_FALSE(Configure::GetWindowsVersion().empty());

  struct VersionCase { const char* text; int major, minor, build, revision; };
  // A part that is absent stays -1, while a part that is present but no number reads as 0: "a.2"
  // gives 0, 2, -1, -1. A fifth part is ignored.
  const VersionCase versions[] = {
      {"1.6.14.3470", 1, 6, 14, 3470}, {"12.0", 12, 0, -1, -1}, {"a.2", 0, 2, -1, -1},
      {"1.2.3.4.5", 1, 2, 3, 4},       {"", -1, -1, -1, -1},
  };
  for (const auto& c : versions) {
    VersionNumber v;
    v.Parse(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.build, c.build) << c.text;
    EXPECT_EQ(v.revision, c.revision) << c.text;
  }
  VersionNumber none;
  none.Parse(nullptr);
  EXPECT_EQ(none.major, -1);
}

TEST(AddinTokenizer, FieldsAndReturnedDelimiters) {
  struct Case {
    const char* text;
    std::vector<std::string> plain, withDelimiters;
  };
  // With delimiters returned, the one directly before a field is still dropped and the others come
  // back. In ",,a" the first comma is returned and the second only introduces "a"; in "a," the
  // comma has no field after it and is returned.
  const Case cases[] = {
      {",a", {"a"}, {"a"}},
      {",,a", {"a"}, {",", "a"}},
      {"a,b", {"a", "b"}, {"a", "b"}},
      {"a,,b", {"a", "b"}, {"a", ",", "b"}},
      {"a,", {"a"}, {"a", ","}},
      {",", {}, {","}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    for (bool returned : {false, true}) {
      addin::StringTokenizer tokens(c.text, ",", returned);
      // nextToken returns null at the end, and a std::string must not be built from null, so each
      // token is fetched only after hasMoreTokens has said yes.
      std::vector<std::string> got;
      while (tokens.hasMoreTokens()) got.push_back(tokens.nextToken());
      EXPECT_EQ(got, returned ? c.withDelimiters : c.plain) << '"' << c.text << "\" " << returned;
      EXPECT_EQ(tokens.nextToken(), nullptr);
    }
  }
}

}  // namespace
