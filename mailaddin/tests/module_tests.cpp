// The add-in module as the mail client meets it: registered by zvregsvr (the per-user add-in key, the classes,
// the stale machine-wide key removed first), loaded from that registration, connected and unloaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "platform/base/base.h"
#include "platform/loop/thread_loop.h"
#include "platform/office/addin_host.h"
#include "platform/office/model.h"
#include "platform/registry/registry.h"
#include "testing/browser/host_client.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;

// The tests register the built module, then look at the result from two sides: the registry,
// flattened by Tree and Collect into sets of strings, and a mail host that loads the module,
// either inside the test or as a program run on a script. Registration comes first because the
// hosts find the add-in through its registry key. Messages from the module are read back from the
// file named in ZV_DEBUG_OUTPUT, which the fixture sets before each test.
const std::string kModule = ZV_ADDIN_MODULE;
const std::string kClsid = "{C704648D-6030-47E9-ADBA-1E13B6A784AE}";
const std::string kPropPage = "{BE1A7148-9F02-40F9-AB5A-5AD4E7D11E62}";
const std::string kLitePage = "{21881BCB-9F1E-42CE-BD5B-ED0E13379A54}";
const std::string kLib = "{EDDBDEA4-5C07-453F-BE8C-81D738984381}";
const std::string kAddinKey = "Software\\Microsoft\\Office\\Outlook\\Addins\\zvXKUToolbarOutlook";

// Every value below the key as "key|name|type|data" (key names in lower case), and every key as "key".
void Collect(const RegKey& key, const std::string& path, std::set<std::string>& out) {
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold.
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // The top call passes an empty path, so the starting key itself is not recorded and its values
  // begin with a bar, as in "|LoadBehavior|4|3".
  if (!path.empty()) out.insert(lower(path));
  std::string name;
  RegValue value;
  for (uint32_t i = 0; key.EnumValue(i, name, &value) == ERROR_SUCCESS; ++i) {
    // A DWORD is shown by the first element of its data, or as 0 when it has none; other types go
    // through RegValueText.
    std::string data = value.type == REG_DWORD ? std::to_string(value.data.empty() ? 0 : value.data[0])
                                               : RegValueText(value);
    // Only the path is put in lower case. Name and data keep their case, so an expected entry must
    // spell them exactly, as in "\\inprocserver32|ThreadingModel|1|Apartment".
    out.insert(lower(path) + "|" + name + "|" + std::to_string(value.type) + "|" + data);
  }
  // Goes down depth first. A subkey that cannot be opened is left out with everything below it,
  // and a first-level name gets no leading backslash.
  for (uint32_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
    RegKey sub;
    if (key.OpenSubKey(name, KEY_READ, sub) == ERROR_SUCCESS) Collect(sub, path.empty() ? name : path + "\\" + name, out);
  }
}

// Gives an empty set both for a key that does not open and for one without values or subkeys. A
// test that needs to tell these apart must open the key itself.
std::set<std::string> Tree(RegRoot root, const std::string& path) {
  std::set<std::string> out;
  RegKey key;
  if (RegKey::Open(root, path, KEY_READ, key) == ERROR_SUCCESS) Collect(key, "", out);
  return out;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ZV_DEBUG_OUTPUT", debugFile.c_str(), 1); }
  void TearDown() override { unsetenv("ZV_DEBUG_OUTPUT"); }
  // Uses EXPECT rather than ASSERT, so a failed run is reported with the tool's output while the
  // test goes on.
  int Regsvr(const std::vector<std::string>& args) {
    std::string output;
    int code = browser_testing::RunRegsvr(args, &output);
    EXPECT_EQ(code, 0) << output;
    return code;
  }
  testing_support::TempRoot root;
  // Built from root, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::string debugFile = (root.path() / "debug.txt").string();
};

TEST_F(ModuleTest, RegistrationWritesThePerUserKeyAndTheClassesAndUndoesThem) {
  Regsvr({kModule});
  std::set<std::string> user = Tree(RegRoot::CurrentUser, kAddinKey);
  // Compares the whole set, so an extra value or any subkey fails as well as a missing one. Type 1
  // is REG_SZ and 4 is REG_DWORD.
  EXPECT_EQ(user, (std::set<std::string>{"|FriendlyName|1|Parleon Desk", "|Description|1|Parleon Desk",
                                         "|LoadBehavior|4|3", "|CommandLineSafe|4|0"}));

  std::set<std::string> classes = Tree(RegRoot::LocalMachine, "SOFTWARE\\Classes");
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string object = lower("CLSID\\" + kClsid);
  // Here entries are only looked up, since the classes tree may hold others. Two bars in a row
  // mean the unnamed default value: path, "|", empty name, "|", "1", "|", data. An entry without
  // bars, such as the one ending in "\\programmable", asks only that the key exists. Identifiers
  // are lowered inside a path but not as data.
  for (const std::string& entry : {
           lower("zvXKUToolbarOutlook") + "||1|zvXKUToolbarOutlook Addin Class",
           lower("zvXKUToolbarOutlook\\CLSID") + "||1|" + kClsid,
           lower("zvXKUToolbarOutlook\\CurVer") + "||1|zvXKUToolbarOutlook.1",
           lower("zvXKUToolbarOutlook.1") + "||1|zvXKUToolbarOutlook Addin Class",
           lower("zvXKUToolbarOutlook.1\\CLSID") + "||1|" + kClsid,
           object + "\\progid||1|zvXKUToolbarOutlook.1",
           object + "\\versionindependentprogid||1|zvXKUToolbarOutlook",
           object + "\\inprocserver32||1|" + kModule,
           object + "\\inprocserver32|ThreadingModel|1|Apartment",
           object + "\\typelib||1|" + kLib,
           object + "\\programmable",
           lower("CLSID\\" + kPropPage) + "\\control",
           lower("CLSID\\" + kPropPage) + "\\insertable",
           lower("CLSID\\" + kPropPage) + "\\toolboxbitmap32||1|" + kModule + ", 102",
           lower("CLSID\\" + kPropPage) + "\\miscstatus\\1||1|131473",
           lower("CLSID\\" + kPropPage) + "\\version||1|1.0",
           lower("zvXKUToolbarOutlook.ParleonPropPage") + "||1|ParleonPropPage Class",
           lower("CLSID\\" + kLitePage) + "\\toolboxbitmap32||1|" + kModule + ", 110",
           lower("CLSID\\" + kLitePage) + "\\miscstatus||1|0",
           lower("OutlookAddin.LitePage\\CurVer") + "||1|OutlookAddin.LitePage.1",
           lower("TypeLib\\" + kLib) + "\\1.0||1|OutlookAddin 1.0 Type Library",
       }) {
    EXPECT_TRUE(classes.count(entry)) << entry;
  }
  // The one deliberate difference between the two pages checked here: kPropPage has an insertable
  // key, kLitePage must not.
  EXPECT_FALSE(classes.count(lower("CLSID\\" + kLitePage) + "\\insertable"));

  Regsvr({"/u", kModule});
  EXPECT_TRUE(Tree(RegRoot::CurrentUser, kAddinKey).empty());
  RegKey gone;
  // The empty set above would also fit a key left behind without contents, so the key itself must
  // fail to open.
  EXPECT_NE(RegKey::Open(RegRoot::CurrentUser, kAddinKey, KEY_READ, gone), ERROR_SUCCESS);
  for (const auto& entry : Tree(RegRoot::LocalMachine, "SOFTWARE\\Classes")) {
    // Key paths are in lower case by now, so this one word catches both "zvxkutoolbaroutlook" and
    // "outlookaddin.litepage".
    EXPECT_EQ(entry.find("outlook"), std::string::npos) << entry;
    EXPECT_EQ(entry.find(lower(kClsid)), std::string::npos) << entry;
  }
}

// Any failure to open counts as absent, not only a missing key.
bool MachineKeyExists() {
  RegKey key;
  return RegKey::Open(RegRoot::LocalMachine, kAddinKey, KEY_READ, key) == ERROR_SUCCESS;
}

void MakeStaleMachineKey() {
  RegKey key;
  // Creating "Inner" creates the add-in key above it too, so the removal under test has to cope
  // with a key that has a subkey. The ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, kAddinKey + "\\Inner", KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  key.WriteDword("LoadBehavior", 3);
}

// Although it names DllUnregisterServer, this text is expected after a plain registration as well
// as after "/u", whenever a machine-wide key was there to remove.
constexpr const char* kRemovedText = "outlook toolbar - DllUnregisterServer - successfully remove redundant key";

TEST_F(ModuleTest, RegistrationRemovesAStaleMachineWideKeyFirst) {
  MakeStaleMachineKey();
  Regsvr({kModule});
  EXPECT_FALSE(MachineKeyExists());
  // The missing key alone would not show who removed it; the line in the debug file ties the
  // removal to the module.
  EXPECT_NE(testing_support::ReadFile(debugFile).find(kRemovedText), std::string::npos);
  EXPECT_FALSE(Tree(RegRoot::CurrentUser, kAddinKey).empty());
}

TEST_F(ModuleTest, AMissingStaleKeyIsNoErrorAndUnregistrationRemovesOneToo) {
  Regsvr({kModule});
  // With no stale key there must be no such line. This also makes the last check meaningful,
  // because the text can then only come from the unregistration.
  EXPECT_EQ(testing_support::ReadFile(debugFile).find(kRemovedText), std::string::npos);
  EXPECT_FALSE(Tree(RegRoot::CurrentUser, kAddinKey).empty());  // registration went on
  MakeStaleMachineKey();
  Regsvr({"/u", kModule});
  EXPECT_FALSE(MachineKeyExists());
  EXPECT_NE(testing_support::ReadFile(debugFile).find(kRemovedText), std::string::npos);
}

TEST_F(ModuleTest, TheClientLoadsTheRegisteredAddinBuildsItsBarAndUnloadsIt) {
  Regsvr({kModule});
  std::vector<std::string> log;
  // Declared outside the block because both hosts, the one inside and the one after it, are
  // started on the same application.
  auto app = com::MakeObject<office::Application>(u"12.0.6423.1000", true);
  {
    // The block ends the first host before the second starts. Inside it the host is destroyed
    // before the loop, in reverse order of declaration.
    ThreadLoop loop;
    office::AddinHost host([&](const std::string& line) { log.push_back(line); });
    host.Start(static_cast<office::IApplication*>(app.get()));
    // On failure the host's last log line is printed, with a guard because back() on an empty
    // vector is undefined.
    ASSERT_EQ(host.Loaded().size(), 1u) << (log.empty() ? "" : log.back());
    auto bar = app->MainExplorer()->Bars()->Find(u"Parleon Desk");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(bar->Items()->Count(), 9);
    // One connection while loaded and none after Quit shows that the add-in let go of the
    // explorer's events it had hooked.
    EXPECT_EQ(app->MainExplorer()->EventConnections(), 1u);
    std::vector<std::string> unloaded = host.Quit();
    EXPECT_EQ(app->MainExplorer()->EventConnections(), 0u);
    ASSERT_EQ(unloaded.size(), 1u);
    // Quit returns the unloaded modules, and the path must equal the one given to the registration
    // tool.
    EXPECT_EQ(unloaded[0], kModule);
  }
  // LoadBehavior other than 3: not loaded.
  RegKey user;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, kAddinKey, KEY_ALL_ACCESS, user), ERROR_SUCCESS);
  // Changes only this value of a registration that loaded a moment ago, so an empty Loaded() below
  // is due to LoadBehavior alone.
  user.WriteDword("LoadBehavior", 2);
  office::AddinHost host([&](const std::string& line) { log.push_back(line); });
  host.Start(static_cast<office::IApplication*>(app.get()));
  EXPECT_TRUE(host.Loaded().empty());
}

}  // namespace

namespace {

// Runs the mail host on a script; what it wrote, a line each.
std::vector<std::string> RunMailHost(const std::vector<std::string>& args, const std::string& script,
                                     const std::filesystem::path& folder) {
  // Each run writes the same file name, so a second call with the same folder replaces the earlier
  // script.
  std::filesystem::path file = folder / "script.txt";
  testing_support::WriteFile(file, script);
  std::vector<std::string> all = args;
  all.push_back("--script");
  all.push_back(file.string());
  std::string output;
  // An exit code other than 0 fails the test, yet the lines are still returned so that the
  // caller's checks can show what did arrive.
  EXPECT_EQ(browser_testing::RunProgram(ZV_MAIL_HOST, all, &output), 0) << output;
  return testing_support::SplitLines(output, "\n");
}

// Matches a whole line, not a part: "ok deliver" would not be found in a longer line.
bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ModuleTest, TheMailHostShowsTheAddinsBarAndPassesClicksAndMails) {
  Regsvr({kModule});
  std::filesystem::path store = root.path() / "store";
  // The store and the mail must be on disk before the host starts, since the script is handed over
  // whole and runs without further help from the test.
  std::filesystem::create_directories(store / "Contacts");
  testing_support::WriteFile(store / "Contacts" / "ann.vcf", "BEGIN:VCARD\r\nFN:Ann Smith\r\nTEL;TYPE=WORK:2001\r\nEND:VCARD\r\n");
  testing_support::WriteFile(root.path() / "new.eml", "To: me@example.com\r\nSubject: Hello\r\n\r\nHi\r\n");
  // The two dumps surround the click, so the first is to show the bar visible and the second
  // hidden. The mail is delivered before the script changes to the Inbox and selects there.
  std::vector<std::string> lines =
      RunMailHost({"--version", "14", "--store", store.string()},
                  "dump\nselect 1\nclick AboutHideTag\ndump\ndeliver " + (root.path() / "new.eml").string() +
                      "\nfolder Inbox\nselect 1\nquit\n",
                  root.path());
  EXPECT_TRUE(Holds(lines, "bar Parleon Desk visible"));
  EXPECT_TRUE(Holds(lines, "4|1|&Dial|Click to make a new call|DialTag|203|0|1|0|0|3"));
  EXPECT_TRUE(Holds(lines, "ok click AboutHideTag"));
  EXPECT_TRUE(Holds(lines, "bar Parleon Desk hidden"));
  EXPECT_TRUE(Holds(lines, "ok deliver"));
  // Delivery is checked on disk too: the mail lies in the store's Inbox folder under its own file
  // name.
  EXPECT_TRUE(std::filesystem::exists(store / "Inbox" / "new.eml"));
  EXPECT_TRUE(Holds(lines, "ok select 1"));
}

// The report's mail opens at once in a compose window, which then shows what the add-in sets in it.
TEST_F(ModuleTest, TheProblemReportsComposeWindowShowsToSubjectBodyAndTheArchive) {
  Regsvr({kModule});
  std::filesystem::create_directories(platform::SystemDir());
  std::filesystem::create_directories(platform::AppDir() / "Trace Log");
  // Written before the host runs; the recipient expected further down is the address in this file.
  testing_support::WriteFile(platform::SystemDir() / "xku.xml",
                             "<XKU><Debug writelog=\"1\" level=\"1\"/>"
                             "<About><ReportProblemEmail>problems@example.com</ReportProblemEmail></About></XKU>\n");
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  std::vector<std::string> lines = RunMailHost({"--version", "12"}, "click ReportProblemTag\ncompose\nquit\n", root.path());
  EXPECT_TRUE(Holds(lines, "to problems@example.com")) << testing::PrintToString(lines);
  // tm_mon counts from 0 and tm_year from 1900, so 7 March 2009, held as 2 and 109, gives
  // "3/7/2009" without padding.
  EXPECT_TRUE(Holds(lines, "subject Problem Report for XKU Toolbar " + std::to_string(today.tm_mon + 1) + "/" +
                               std::to_string(today.tm_mday) + "/" + std::to_string(today.tm_year + 1900)));
  EXPECT_TRUE(Holds(lines, "attached XKUProblemReport.zip"));
  EXPECT_TRUE(Holds(lines, "body This Report Problem form can be used to report a problem with the Kestrin Parleon "
                           "Office product to the Kestrin development team."));
  EXPECT_TRUE(Holds(lines, "body Thank you"));
  // The add-in took its archive away when the client quit.
  EXPECT_FALSE(std::filesystem::exists(platform::AppDir() / "Trace Log" / "XKUProblemReport.zip"));
}

TEST_F(ModuleTest, WithoutAnExplorerTheHostBuildsNoBar) {
  Regsvr({kModule});
  // Unloading a module that connected without an explorer leaves a few hundred bytes LeakSanitizer reports at the
  // host's exit (allocated while the module's statics end); the host runs here without leak detection.
  const char* old = std::getenv("ASAN_OPTIONS");
  // Copied at once, because the pointer from getenv may no longer be valid after the setenv that
  // follows.
  std::string saved = old ? old : "";
  // Sanitizer options are separated by colons, so existing ones are kept and the new one is
  // appended; with none set it stands alone.
  setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
  std::vector<std::string> lines = RunMailHost({"--no-explorer", "--version", "12"}, "dump\nquit\n", root.path());
  // Puts the variable back, or removes it if it was not set, so that later tests in this process
  // run with the options they started with.
  old ? setenv("ASAN_OPTIONS", saved.c_str(), 1) : unsetenv("ASAN_OPTIONS");
  EXPECT_TRUE(Holds(lines, "no explorer"));
  // Shows that the module was loaded and its OnConnection reached, rather than the bar being
  // absent because nothing ran.
  EXPECT_NE(testing_support::ReadFile(debugFile).find("OutlookToolbar::OnConnection --  spExplorer NULL"),
            std::string::npos);
}

}  // namespace
