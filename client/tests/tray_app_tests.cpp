// The application object's start steps that reach outside the program: the preferred adapter it records for the
// local SIP server and the registration of the mail add-in through the suite's tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/shell/MyTrayApp.h"
#include "client/shell/NetworkAdapters.h"
#include "client/support/Registry.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempRoot;
using testing_support::WaitUntil;
using testing_support::WriteFile;

constexpr char kLssKey[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr char kProductKey[] = "SOFTWARE\\Kestrin Systems\\Parleon Office";

class ScriptedCards : public AdapterSource {
 public:
  uint32_t List(std::vector<platform::NetworkAdapter>& adapters) override {
    adapters = cards;
    return 0;
  }
  StringArray NameServers() override { return {}; }
  std::vector<platform::NetworkAdapter> cards;
};

platform::NetworkAdapter Card(uint8_t last) {
  platform::NetworkAdapter card;
  card.name = "eth" + std::to_string(last);
  card.index = last;
  card.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, last};
  card.ipv4 = {"10.0.0." + std::to_string(last)};
  card.ipv4Masks = {"255.255.255.0"};
  card.up = card.running = true;
  return card;
}

std::string Preferred() {
  std::string text;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kLssKey, "PreferredMacAddresses", text);
  return text;
}

TEST(TrayAppAdapter, OnlyASingleAdapterIsRecordedAndWithDashes) {
  TempRoot root;
  ScriptedCards source;
  SetAdapterSource(&source);
  CMyTrayApp app;

  source.cards = {Card(0x5e)};
  app.SetDefaultNetworkCard();  // the server's key is not there yet: nothing is made
  platform::RegKey key;
  EXPECT_NE(platform::RegKey::Open(platform::RegRoot::LocalMachine, kLssKey, platform::KEY_READ, key),
            platform::ERROR_SUCCESS);

  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kLssKey, platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.WriteString("PreferredMacAddresses", "00-1A-2B-3C-4D-01;00-1A-2B-3C-4D-02"), platform::ERROR_SUCCESS);
  struct Case {
    std::vector<platform::NetworkAdapter> cards;
    std::string preferred;
  } cases[] = {
      {{Card(0x01), Card(0x02)}, "00-1A-2B-3C-4D-01;00-1A-2B-3C-4D-02"},
      {{}, "00-1A-2B-3C-4D-01;00-1A-2B-3C-4D-02"},
      {{Card(0x5e)}, "00-1A-2B-3C-4D-5E"},
      {{Card(0x01), Card(0x02)}, "00-1A-2B-3C-4D-5E"},
  };
  for (const Case& c : cases) {
    source.cards = c.cards;
    app.SetDefaultNetworkCard();
    EXPECT_EQ(Preferred(), c.preferred) << c.cards.size() << " adapters";
  }
  SetAdapterSource(nullptr);
}

TEST(TrayAppRegistration, TheToolGetsTheModulePathAsOneArgumentAndIsSkippedWhenMissing) {
  TempRoot root;
  fs::create_directories(platform::AppDir());
  EXPECT_FALSE(RegisterToolbar(nullptr));
  EXPECT_FALSE(RegisterToolbar("zvXKUToolbarOutlook.dll"));  // no tool here: logged and skipped

  // A stand-in of the tool that writes its arguments one a line.
  fs::path record = root.path() / "arguments";
  fs::path tool = platform::AppDir() / "zvregsvr";
  WriteFile(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\n");
  ::chmod(tool.c_str(), 0755);
  fs::path folder = root.path() / "Parleon Office; rm -rf \"x\"";
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.WriteString("InstallDir", folder.string() + "/"), platform::ERROR_SUCCESS);

  EXPECT_TRUE(RegisterToolbar("zvXKUToolbarOutlook.dll"));
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(record).empty(); }));
  EXPECT_EQ(ReadFile(record), (folder / "zvXKUToolbarOutlook.so").string() + "\n");
}

}  // namespace
