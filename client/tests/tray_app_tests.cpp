// The application object's start steps that reach outside the program: the preferred adapter it records for the
// local SIP server and the registration of the mail add-in through the suite's tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/shell/MyTrayApp.h"
#include "client/shell/NetworkAdapters.h"
#include "client/support/Registry.h"
#include "client/tests/scripted_cards.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::Ip;
using testing_support::IpProgram;
using testing_support::ReadFile;
using testing_support::TempRoot;
using testing_support::WaitUntil;
using testing_support::WriteFile;

constexpr char kLssKey[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr char kProductKey[] = "SOFTWARE\\Kestrin Systems\\Parleon Office";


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

// The real adapter list, in a network namespace holding only the loopback and the test's adapters.
class TrayAppNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (IpProgram().empty()) GTEST_SKIP() << "iproute2 (ip) is not installed";
    ns_ = "zvcard" + std::to_string(::getpid());
    if (Ip({"netns", "add", ns_}) != 0) {
      ns_.clear();
      GTEST_SKIP() << "ip netns is not available here";
    }
  }
  void TearDown() override {
    if (ns_.empty()) return;
    for (const std::string& outside : outside_) Ip({"link", "del", outside});
    Ip({"netns", "del", ns_});
  }
  // One end of a veth pair moved into the namespace under the name, with that address.
  void AddCard(const std::string& name, const std::string& mac) {
    std::string outside = "zvc" + std::to_string(::getpid()) + name.back();
    ASSERT_EQ(Ip({"link", "add", outside, "type", "veth", "peer", "name", name, "netns", ns_}), 0);
    outside_.push_back(outside);
    ASSERT_EQ(Ip({"-n", ns_, "link", "set", name, "address", mac}), 0);
  }
  int RunInside() {
    Child program(IpProgram(), {"netns", "exec", ns_, (BinDir() / "client_default_card").string()});
    return program.Wait(30000);
  }
  TempRoot root_;
  std::string ns_;
  std::vector<std::string> outside_;
};

TEST_F(TrayAppNetwork, OneAdapterIsRecordedWithDashesAndTwoLeaveTheRecordAlone) {
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kLssKey, platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.WriteString("PreferredMacAddresses", "00-1A-2B-3C-4D-01"), platform::ERROR_SUCCESS);

  AddCard("zvcard1", "02:1a:2b:3c:4d:a1");
  AddCard("zvcard2", "02:1a:2b:3c:4d:a2");
  ASSERT_EQ(RunInside(), 0);
  EXPECT_EQ(Preferred(), "00-1A-2B-3C-4D-01");

  ASSERT_EQ(Ip({"-n", ns_, "link", "del", "zvcard1"}), 0);
  ASSERT_EQ(RunInside(), 0);
  EXPECT_EQ(Preferred(), "02-1A-2B-3C-4D-A2");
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
