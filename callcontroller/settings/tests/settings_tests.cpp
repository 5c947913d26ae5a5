/*
 * Checks how settings travel from the registry into TFormSettings and TWindowModel and back. A
 * test writes raw values under a temporary registry root, loads them through Loaded, often saves
 * them again with SaveSettings, and then reads the raw values to see what was written, changed or
 * left out. Order matters: values must be in place before Loaded is built, and a second TempRoot
 * made between load and save gives an empty registry in which only the saved values appear. The
 * last test exercises the TRegistryEx key wrapper by itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "callcontroller/settings/Settings.h"
#include "platform/crypt/crypt.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using testing_support::TempRoot;

// Both bases end in a backslash because section names are appended directly.
const std::string kMachineBase = "Software\\Kestrin Systems\\zvLocalCallController\\";
const std::string kUsersBase = ".DEFAULT\\Software\\Kestrin Systems\\zvLocalCallController\\";

// A section of the settings key; a machine section comes with the \Directory section that makes the readers
// choose the machine over the default user.
RegKey Section(const std::string& name, RegRoot root = RegRoot::LocalMachine) {
  // Creating a key that exists opens it with its values kept, so the tests use this both to
  // prepare a section and to read it back. Reading a machine section this way also creates
  // \Directory, which matters if a load follows.
  RegKey key;
  if (root == RegRoot::LocalMachine) RegKey::Create(root, kMachineBase + "Directory", KEY_ALL_ACCESS, key);
  RegKey::Create(root, (root == RegRoot::Users ? kUsersBase : kMachineBase) + name, KEY_ALL_ACCESS, key);
  return key;
}

// Creates nothing and asks for read access only, so it still works on a section whose mode refuses
// writing, where Section would fail.
RegKey ReadOnly(const std::string& name) {
  RegKey key;
  RegKey::Open(RegRoot::LocalMachine, kMachineBase + name, KEY_READ, key);
  return key;
}

// The marker keeps a missing value apart from one stored as an empty string, a difference several
// save tests depend on.
std::string Text(const RegKey& key, const std::string& name) {
  std::string out;
  return key.ReadString(name, out) == ERROR_SUCCESS ? out : "<absent>";
}

// Gives -999 for a missing value or another type. The cast brings back the sign, so a stored
// 0xFFFFFFFF reads as -1, the "no device" number.
int64_t Dword(const RegKey& key, const std::string& name) {
  RegValue value;
  if (key.GetValue(name, value) != ERROR_SUCCESS || value.type != REG_DWORD) return -999;
  uint32_t out = 0;
  key.ReadDword(name, out);
  return static_cast<int32_t>(out);
}

// Loads as it is constructed, so later registry writes do not reach it unless something is loaded
// again.
struct Loaded {
  TFormSettings settings;
  TWindowModel window;
  Loaded() { LoadSettings(settings, window); }
};

class Settings : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(Settings, EmptyRegistryGivesTheDefaults) {
  Loaded l;
  const TSetupOptions& o = *l.settings.Options;
  TDirectorySettings d = l.settings.Directory();
  EXPECT_EQ(l.window.Left, 0);
  EXPECT_EQ(l.window.Top, 0);
  EXPECT_EQ(l.window.Width, kWorkAreaWidth);
  EXPECT_EQ(l.window.Height, kWorkAreaHeight);
  EXPECT_TRUE(l.window.ToolsMenu.empty());
  EXPECT_EQ(l.window.ViewStyle, vsReport);
  EXPECT_EQ(l.settings.LineDeviceCount, 0);
  EXPECT_EQ(l.settings.LineDevice, -1);
  EXPECT_EQ(l.settings.PhoneDevice, -1);
  EXPECT_EQ(d.MaxDirResults, 100);
  EXPECT_EQ(d.MaxLogResults, 100);
  EXPECT_FALSE(d.DBQueryEnabled);
  // A global, not a member of the settings, yet it has its default after the load as well.
  EXPECT_EQ(LocalPhoneName, "MyPhoneName");
  EXPECT_EQ(o.PhoneNumFormat, "(###) ###-####");
  EXPECT_EQ(o.RingOption, 1);
  EXPECT_EQ(o.LongDistance, "1");
  EXPECT_EQ(o.MinLongDistance, 10);
  EXPECT_TRUE(o.DirLookup);
  EXPECT_TRUE(o.LogIncoming);
  EXPECT_TRUE(o.LogOutgoing);
  EXPECT_EQ(o.StandardTransConf, 1);
  EXPECT_FALSE(o.AutoConference);
  EXPECT_TRUE(o.DialPlan.empty());
  // With no PriorityCount stored, the list still gets its full default length, each entry with
  // action 0 and no parameter.
  ASSERT_EQ(o.Priorities.size(), 11u);
  for (const TPriorityEntry& p : o.Priorities) {
    EXPECT_EQ(p.Action, 0);
    EXPECT_EQ(p.Parameter, "");
  }
  EXPECT_EQ(l.settings.PrimaryServer.Port, "5060");
  EXPECT_EQ(l.settings.PrimaryServer.Timeout, 15);
  EXPECT_EQ(l.settings.PrimaryServer.Heartbeat, 300);
}

TEST_F(Settings, ReadsTheDefaultUserWhenTheMachineHasNoDirectoryAndWritesTheMachine) {
  Section("Directory", RegRoot::Users).WriteString("DirCorporatePath", "/data/corp.db");
  Section("Directory", RegRoot::Users).WriteDword("DBQueryEnabled", 1);
  Section("CallLog", RegRoot::Users).WriteString("Path", "/data/log.db");
  Section("Server", RegRoot::Users).WriteString("User", "alice");
  Section("Options", RegRoot::Users).WriteString("AreaCode", "617");
  RegKey machineMain;  // the machine's \Main is not looked at: the choice is made once, from \Directory
  // Created directly, since Section would also create the machine's \Directory and so make the
  // machine the source of the load.
  RegKey::Create(RegRoot::LocalMachine, kMachineBase + "Main", KEY_ALL_ACCESS, machineMain);
  machineMain.WriteDword("Left", 40);
  Loaded l;
  EXPECT_EQ(l.settings.Directory().DirCorporatePath, "/data/corp.db");
  EXPECT_TRUE(l.settings.Directory().DBQueryEnabled);
  EXPECT_EQ(l.settings.CallLogPath, "/data/log.db");
  EXPECT_EQ(l.settings.AgentInfo.User(), "alice");
  EXPECT_EQ(l.settings.Options->AreaCode, "617");
  // The 40 in the machine's \Main would show up here if each section chose its source for itself.
  EXPECT_EQ(l.window.Left, 0);

  SaveSettings(l.settings, l.window);
  EXPECT_EQ(Text(Section("Directory"), "DirCorporatePath"), "/data/corp.db");
  EXPECT_EQ(Text(Section("CallLog"), "Path"), "/data/log.db");
  EXPECT_EQ(Text(Section("Server"), "User"), "alice");
  EXPECT_EQ(Text(Section("Options"), "AreaCode"), "617");
  EXPECT_EQ(Dword(Section("Directory"), "DBQueryEnabled"), -999);  // owned by the desktop client
  // Saving copies the values to the machine and leaves the default user's own in place.
  EXPECT_EQ(Text(Section("CallLog", RegRoot::Users), "Path"), "/data/log.db");
}

TEST_F(Settings, PhoneLinesAreCappedAndTheSingleLineIsSavedAsNone) {
  // The four cases: twelve stored lines are cut to eight; a lone "Line Device" becomes a list of
  // one; a count of 2 beats the single value, and its missing second id reads as -1; a count of
  // 0xFFFFFFFF is negative when signed and gives no lines.
  struct Case {
    std::vector<std::pair<std::string, uint32_t>> values;
    int32_t count;
    std::vector<int32_t> ids;
  } cases[] = {
      {{{"Line Devices", 12}, {"Line Device 1", 1},  {"Line Device 2", 2},  {"Line Device 3", 3},
        {"Line Device 4", 4}, {"Line Device 5", 5},  {"Line Device 6", 6},  {"Line Device 7", 7},
        {"Line Device 8", 8}, {"Line Device 9", 9},  {"Line Device 10", 10}, {"Line Device 11", 11},
        {"Line Device 12", 12}},
       8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{{"Line Device", 4}}, 1, {4}},
      {{{"Line Device", 4}, {"Line Devices", 2}, {"Line Device 1", 6}}, 2, {6, -1}},
      {{{"Line Devices", 0xFFFFFFFF}}, 0, {}},
  };
  for (const Case& c : cases) {
    // A root for each case, so that ids stored by the case before cannot fill in for missing ones.
    TempRoot root;
    RegKey phone = Section("Phone");
    for (const auto& [name, value] : c.values) phone.WriteDword(name, value);
    Loaded l;
    ASSERT_EQ(l.settings.LineDeviceCount, c.count);
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(l.settings.LineDeviceIds[i], c.ids[i]) << i;
    SaveSettings(l.settings, l.window);
    // The single value is retired on every save: a 4 loaded from it now lives in "Line Device 1",
    // with a count of 1.
    EXPECT_EQ(Dword(phone, "Line Device"), -1);
    EXPECT_EQ(Dword(phone, "Line Devices"), c.count);
    EXPECT_EQ(Dword(phone, "Phone Device"), -1);
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(Dword(phone, "Line Device " + std::to_string(i + 1)), c.ids[i]);
    }
  }
}

TEST_F(Settings, ToolsRoundTripAndAbsentTextsRepeatThePreviousTool) {
  RegKey tool = Section("Tool");
  tool.WriteDword("Count", 3);
  tool.WriteString("ToolName1", "Editor");
  tool.WriteString("ToolCommand1", "/usr/bin/editor");
  tool.WriteString("ToolName2", "Calc");
  tool.WriteString("ToolName3", "Term");
  tool.WriteString("ToolCommand3", "/usr/bin/term");
  Loaded l;
  ASSERT_EQ(l.window.ToolsMenu.size(), 3u);
  // Tool 2 has no stored command, so it carries the one read for tool 1.
  EXPECT_EQ(l.window.ToolsMenu[1].Hint, "/usr/bin/editor");
  // Put in before the snapshot, because the save turns the inherited command into a stored one and
  // the comparison would otherwise see a difference.
  tool.WriteString("ToolCommand2", "/usr/bin/editor");  // what the save will write
  RegKey::Open(RegRoot::LocalMachine, kMachineBase + "Tool", KEY_ALL_ACCESS, tool);
  std::vector<std::pair<std::string, std::string>> before;
  for (int i = 1; i <= 3; ++i) {
    before.emplace_back(Text(tool, "ToolName" + std::to_string(i)), Text(tool, "ToolCommand" + std::to_string(i)));
  }
  // Removed so that the 3 found afterwards can only come from the save.
  Section("Tool").DeleteValue("Count");
  SaveSettings(l.settings, l.window);
  EXPECT_EQ(Dword(tool, "Count"), 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(Text(tool, "ToolName" + std::to_string(i)), before[i - 1].first);
    EXPECT_EQ(Text(tool, "ToolCommand" + std::to_string(i)), before[i - 1].second);
  }
  // An empty link list is saved as a count of 0, unlike an empty tool list, which writes no count
  // at all.
  EXPECT_EQ(Dword(Section("Link"), "Count"), 0);
}

TEST_F(Settings, NoToolsWriteNothing) {
  Loaded l;
  SaveSettings(l.settings, l.window);
  EXPECT_EQ(Dword(Section("Tool"), "Count"), -999);
}

TEST_F(Settings, DialRulesAreSortedAndPrioritiesNumberedFromZero) {
  RegKey options = Section("Options");
  options.WriteDword("DialPlanCount", 3);
  const char* matches[] = {"9", "1", "5"};
  const char* names[] = {"outside", "", "local"};
  for (int i = 1; i <= 3; ++i) {
    options.WriteString("DialMatch" + std::to_string(i), matches[i - 1]);
    options.WriteDword("DialDel" + std::to_string(i), i);
    options.WriteString("DialPrefix" + std::to_string(i), "p" + std::to_string(i));
    // Rule 2 gets no DialName value at all, to follow a nameless rule through load and save.
    if (*names[i - 1]) options.WriteString("DialName" + std::to_string(i), names[i - 1]);
  }
  options.WriteDword("PriorityCount", 2);
  options.WriteDword("Priority0", 4);
  options.WriteString("PriorityExt0", "2000");
  options.WriteDword("Priority1", 7);
  options.WriteString("RingFile1", "/snd/one.wav");
  options.WriteString("RingFile6", "/snd/six.wav");
  Loaded l;
  TSetupOptions& o = *l.settings.Options;
  ASSERT_EQ(o.DialPlan.size(), 3u);
  // Loading keeps the stored order; the sorting happens in the save.
  EXPECT_EQ(o.DialPlan[0]->Match, "9");
  ASSERT_EQ(o.Priorities.size(), 2u);
  EXPECT_EQ(o.Priorities[0].Action, 4);
  EXPECT_EQ(o.Priorities[0].Parameter, "2000");
  EXPECT_EQ(o.Priorities[1].Action, 7);
  // Ring files are numbered from 1 in the registry, so RingFile1 is index 0 and RingFile6 index 5,
  // whereas priorities count from 0 in both places.
  EXPECT_EQ(o.RingFiles[0], "/snd/one.wav");
  EXPECT_EQ(o.RingFiles[5], "/snd/six.wav");
  o.DialPlan.insert(o.DialPlan.begin() + 1, nullptr);  // an empty slot is dropped on save

  TempRoot fresh;  // save into an empty machine to see exactly what is written
  SaveSettings(l.settings, l.window);
  RegKey saved = Section("Options");
  // The rules ordered by match text. Each one moves as a whole: "1" was stored second and keeps
  // its del 2 and prefix p2.
  struct Expect {
    const char* match;
    int del;
    const char* prefix;
    const char* name;
  } expected[] = {{"1", 2, "p2", "<absent>"}, {"5", 3, "p3", "local"}, {"9", 1, "p1", "outside"}};
  EXPECT_EQ(Dword(saved, "DialPlanCount"), 3);
  for (int i = 1; i <= 3; ++i) {
    const Expect& e = expected[i - 1];
    EXPECT_EQ(Text(saved, "DialMatch" + std::to_string(i)), e.match);
    EXPECT_EQ(Dword(saved, "DialDel" + std::to_string(i)), e.del);
    EXPECT_EQ(Text(saved, "DialPrefix" + std::to_string(i)), e.prefix);
    // An empty rule name is left out, while an empty priority parameter or ring file, checked
    // below, is written as an empty string.
    EXPECT_EQ(Text(saved, "DialName" + std::to_string(i)), e.name);
  }
  EXPECT_EQ(Dword(saved, "Priority0"), 4);
  EXPECT_EQ(Text(saved, "PriorityExt0"), "2000");
  EXPECT_EQ(Dword(saved, "Priority1"), 7);
  EXPECT_EQ(Text(saved, "PriorityExt1"), "");
  EXPECT_EQ(Dword(saved, "PriorityCount"), 2);
  EXPECT_EQ(Text(saved, "RingFile1"), "/snd/one.wav");
  EXPECT_EQ(Text(saved, "RingFile2"), "");
  EXPECT_EQ(Dword(saved, "StandardTransConf"), -999);  // read only
}

TEST_F(Settings, WindowGeometryAndTheAutomaticCompletionsAtStartUp) {
  // Left and top are judged separately: 5000 falls back to 0 while the top of 20 stays. 1279 and
  // 1023 are the last values accepted, 1280 and 1024 the first replaced. Negative positions are
  // kept, as -50 shows.
  struct Case {
    int32_t left, top;
    int32_t expectLeft, expectTop;
  } cases[] = {{5000, 20, 0, 20}, {1279, 1023, 1279, 1023}, {1280, 1024, 0, 0}, {-50, 3000, -50, 0}};
  for (const Case& c : cases) {
    TempRoot root;
    RegKey main = Section("Main");
    // Registry numbers are unsigned, so -50 is stored as 4294967246 and has to come back as -50.
    main.WriteDword("Left", static_cast<uint32_t>(c.left));
    main.WriteDword("Top", static_cast<uint32_t>(c.top));
    main.WriteDword("Width", 300);
    // More columns than the window has: the count stays 6 and ColumnWidth8 is ignored. Column 6
    // has no stored width and keeps 225.
    main.WriteDword("ColumnCount", 8);
    main.WriteDword("ColumnWidth2", 77);
    main.WriteDword("ColumnWidth8", 99);
    main.WriteDword("ViewStyle", 1);
    Section("Options").WriteDword("AutoConference", 1);
    Section("Options").WriteDword("AutoTransfer", 1);
    Section("Options").WriteDword("AutoRestore", 1);
    Loaded l;
    EXPECT_EQ(l.window.Left, c.expectLeft) << c.left;
    EXPECT_EQ(l.window.Top, c.expectTop) << c.top;
    EXPECT_EQ(l.window.Width, 300);
    EXPECT_EQ(l.window.Height, kWorkAreaHeight);
    ASSERT_EQ(l.window.Columns.size(), 6u);
    EXPECT_EQ(l.window.Columns[1].Width, 77);
    EXPECT_EQ(l.window.Columns[5].Width, 225);
    EXPECT_EQ(l.window.ViewStyle, vsSmallIcon);
    // Stored as 1 above, yet off after the load; AutoRestore, stored the same way, stays on.
    EXPECT_FALSE(l.settings.Options->AutoConference);
    EXPECT_FALSE(l.settings.Options->AutoTransfer);
    EXPECT_TRUE(l.settings.Options->AutoRestore);
  }
}

TEST_F(Settings, ServerTextsBecomeNumbersAndHeartbeatIsNotWritten) {
  RegKey server = Section("Server");
  server.WriteString("Host", "hub.example");
  server.WriteString("Port", "5070");
  server.WriteDword("Secure", 1);
  // The texts cover the number forms: blanks around 20 are ignored, "$10" is hexadecimal and gives
  // 16, "-5" keeps its sign, and "soon" leaves the default of 15.
  server.WriteString("Timeout", " 20 ");
  server.WriteString("Heartbeat", "$10");
  server.WriteString("Timeout2", "soon");
  server.WriteString("Heartbeat2", "-5");
  // A longer name that begins like Heartbeat2; the -5 must still come from the exact name.
  server.WriteDword("Heartbeat2x", 1);
  Loaded l;
  EXPECT_EQ(l.settings.PrimaryServer.Host, "hub.example");
  EXPECT_EQ(l.settings.PrimaryServer.Port, "5070");
  EXPECT_TRUE(l.settings.PrimaryServer.Secure);
  EXPECT_EQ(l.settings.PrimaryServer.Timeout, 20);
  EXPECT_EQ(l.settings.PrimaryServer.Heartbeat, 16);
  EXPECT_EQ(l.settings.SecondaryServer.Timeout, 15);  // not a number: the value stays
  EXPECT_EQ(l.settings.SecondaryServer.Heartbeat, -5);

  TempRoot fresh;
  SaveSettings(l.settings, l.window);
  RegKey saved = Section("Server");
  // The number is written, not the text that was read, so the blanks are gone.
  EXPECT_EQ(Text(saved, "Timeout"), "20");
  EXPECT_EQ(Text(saved, "Timeout2"), "15");
  EXPECT_EQ(Dword(saved, "Secure"), 1);
  EXPECT_EQ(Dword(saved, "Secure2"), 0);
  EXPECT_EQ(Text(saved, "Heartbeat"), "<absent>");
  EXPECT_EQ(Text(saved, "Heartbeat2"), "<absent>");
}

TEST_F(Settings, VoiceMailLoginIsStoredSealedAndALegacyTextIsStillRead) {
  // A plain string is the legacy form. Loading accepts it, and the next save replaces it with the
  // sealed one under the same name.
  Section("Options").WriteString("VMLogin", "4711");
  Loaded legacy;
  EXPECT_EQ(legacy.settings.Options->VMLogin, "4711");
  SaveSettings(legacy.settings, legacy.window);

  RegValue stored;
  ASSERT_EQ(Section("Options").GetValue("VMLogin", stored), ERROR_SUCCESS);
  EXPECT_EQ(stored.type, REG_BINARY);
  // The digits must not appear anywhere in the stored bytes; unsealing them below shows that they
  // hold the login and not just noise.
  EXPECT_EQ(std::string(stored.data.begin(), stored.data.end()).find("4711"), std::string::npos);
  std::vector<uint8_t> plain;
  ASSERT_TRUE(UnprotectData(stored.data, plain));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "4711");

  // This load meets the binary form, so both branches of the reader have now been taken.
  Loaded sealed;
  EXPECT_EQ(sealed.settings.Options->VMLogin, "4711");

  // A blob that this machine cannot open reads as no login.
  stored.data[stored.data.size() - 1] ^= 1;
  // One flipped bit in the last byte is enough to make the unsealing fail.
  Section("Options").SetValue("VMLogin", stored);
  Loaded broken;
  EXPECT_EQ(broken.settings.Options->VMLogin, "");
}

TEST_F(Settings, ASectionThatRefusesWritingIsSkipped) {
  Section("Main").WriteDword("Left", 10);
  Section("Options").WriteString("AreaCode", "617");
  // Mode 0555 leaves reading and takes away writing. It is set after the values are stored, since
  // Section could not write them afterwards.
  ASSERT_EQ(Section("Main").SetMode(0555), ERROR_SUCCESS);
  ASSERT_EQ(Section("Options").SetMode(0555), ERROR_SUCCESS);
  Loaded l;
  EXPECT_EQ(l.window.Left, 10);                 // read with read rights only
  EXPECT_EQ(l.settings.Options->AreaCode, "");  // the options are opened for reading and writing
  l.window.Left = 20;
  l.settings.CallLogPath = "/data/log.db";
  SaveSettings(l.settings, l.window);
  EXPECT_EQ(Dword(ReadOnly("Main"), "Left"), 10);
  // No Top at all shows that nothing of the section was written, not just that Left kept its old
  // value.
  EXPECT_EQ(Dword(ReadOnly("Main"), "Top"), -999);
  EXPECT_EQ(Text(ReadOnly("Options"), "AreaCode"), "617");
  EXPECT_EQ(Text(ReadOnly("Options"), "PhoneNumFormat"), "<absent>");
  // A refused section does not end the save; the call log's is still written.
  EXPECT_EQ(Text(Section("CallLog"), "Path"), "/data/log.db");
}

TEST_F(Settings, DirectorySettingsAreReReadWhileOtherThreadsUseThem) {
  // Loaded before the values exist, so the path starts empty and the threads below bring in the
  // change.
  Loaded l;
  RegKey directory = Section("Directory");
  directory.WriteString("DirPersonalPath", "/data/personal.db");
  directory.WriteDword("MaxDirResults", 7);
  directory.WriteDword("DBQueryEnabled", 1);
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&l] {
      for (int i = 0; i < 20; ++i) LoadDirectorySettings(l.settings);
    });
  }
  // Each pass takes a copy while the three threads reload. The path may be the old empty one or
  // the new one, but never a mixture or a half-written string.
  for (int i = 0; i < 200; ++i) {
    TDirectorySettings d = l.settings.Directory();
    EXPECT_TRUE(d.DirPersonalPath.empty() || d.DirPersonalPath == "/data/personal.db");
  }
  // After the joins at least one full reload has finished, so the new values are certain.
  for (std::thread& t : readers) t.join();
  TDirectorySettings d = l.settings.Directory();
  EXPECT_EQ(d.DirPersonalPath, "/data/personal.db");
  EXPECT_EQ(d.MaxDirResults, 7);
  EXPECT_EQ(d.MaxLogResults, 100);
  EXPECT_TRUE(d.DBQueryEnabled);
}

TEST(RegistryEx, OpensAbsoluteAndRelativeKeysWithItsSecurity) {
  TempRoot root;
  TRegistryEx reg;
  reg.RootKey = RegRoot::LocalMachine;
  // KEY_READ (0x20019) and KEY_WRITE (0x20006) combined.
  EXPECT_EQ(reg.Security, 0x2001Fu);
  // The second argument allows creation; with false a missing key just fails to open.
  EXPECT_FALSE(reg.OpenKey("\\Software\\A", false));
  ASSERT_TRUE(reg.OpenKey("\\Software\\A", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A");
  // Without a leading backslash the name is taken from the open key, so this is A\B and not a B at
  // the root.
  ASSERT_TRUE(reg.OpenKey("B", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
  EXPECT_TRUE(reg.WriteString("v", "x"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
  // The value was written in B. Not finding it in A proves that the absolute path really moved
  // back up.
  EXPECT_FALSE(reg.ValueExists("v"));
  ASSERT_TRUE(reg.OpenKey("B", false));
  EXPECT_TRUE(reg.ValueExists("v"));
  EXPECT_EQ(reg.GetDataType("v"), REG_SZ);
  int32_t number = 5;
  EXPECT_FALSE(reg.ReadInteger("v", number));  // another type leaves the member
  EXPECT_EQ(number, 5);
  reg.CloseKey();
  EXPECT_TRUE(reg.OpenKey("Software\\A", false));  // with no key open, relative to the root
  EXPECT_TRUE(reg.CreateKey("C"));
  // CreateKey leaves A open, so C is still found relative to it.
  EXPECT_TRUE(reg.OpenKey("C", false));

  RegKey locked;
  RegKey::Open(RegRoot::LocalMachine, "Software\\A\\B", KEY_ALL_ACCESS, locked);
  ASSERT_EQ(locked.SetMode(0555), ERROR_SUCCESS);
  // The default Security asks for write access, which the key now refuses; asking for KEY_READ
  // alone opens the same key.
  EXPECT_FALSE(reg.OpenKey("\\Software\\A\\B", false));
  reg.Security = KEY_READ;
  EXPECT_TRUE(reg.OpenKey("\\Software\\A\\B", false));
}

}  // namespace
