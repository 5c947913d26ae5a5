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
#include "client/tests/log_capture.h"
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


// Text starts empty, so a value that cannot be read compares as an empty string instead of
// stopping the test.
std::string Preferred() {
  std::string text;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kLssKey, "PreferredMacAddresses", text);
  return text;
}

TEST(TrayAppAdapter, OnlyASingleAdapterIsRecordedAndWithDashes) {
  TempRoot root;
  ScriptedCards source;
  // The source lives on this test's stack, so the call at the end takes the pointer back before
  // the object goes.
  SetAdapterSource(&source);
  CMyTrayApp app;

  source.cards = {Card(0x5e)};
  app.SetDefaultNetworkCard();  // the server's key is not there yet: nothing is made
  platform::RegKey key;
  // Opening for read must fail here, which shows that the call above left the key uncreated even
  // with exactly one adapter present.
  EXPECT_NE(platform::RegKey::Open(platform::RegRoot::LocalMachine, kLssKey, platform::KEY_READ, key),
            platform::ERROR_SUCCESS);

  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kLssKey, platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  // Two addresses are seeded because a run with one adapter could never write such a value, so an
  // untouched record is easy to tell from a rewritten one.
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
  // The rows share one registry value and depend on their order: the third writes
  // 00-1A-2B-3C-4D-5E, and the fourth, with two adapters, expects that same value to be still
  // there.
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
  // A skip here leaves ns_ empty, which tells TearDown that there is nothing to remove. The
  // process id in the name keeps test programs running side by side apart.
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
    // Deleting one end of a veth pair removes its peer too. The result is ignored, as the test may
    // already have deleted a pair from inside the namespace.
    for (const std::string& outside : outside_) Ip({"link", "del", outside});
    Ip({"netns", "del", ns_});
  }
  // One end of a veth pair moved into the namespace under the name, with that address.
  void AddCard(const std::string& name, const std::string& mac) {
    // The outer name takes only the last character of the inner one, so the names within a test
    // must end differently: zvcard1 and zvcard2 give ...1 and ...2. It also stays within the 15
    // characters Linux allows for an interface name.
    std::string outside = "zvc" + std::to_string(::getpid()) + name.back();
    ASSERT_EQ(Ip({"link", "add", outside, "type", "veth", "peer", "name", name, "netns", ns_}), 0);
    // Noted before the address is set, so that TearDown removes the pair even if the next step
    // fails.
    outside_.push_back(outside);
    ASSERT_EQ(Ip({"-n", ns_, "link", "set", name, "address", mac}), 0);
  }
  // Only the program started by "ip netns exec" is inside the namespace; the test itself stays
  // outside and sees the outcome through the registry.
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

  // One adapter is left beside the loopback. If the loopback counted as an adapter there would
  // still be two, and the seeded address would stay.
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
  // The space, semicolon and quotes would be split or interpreted by a shell. The record holds one
  // line per argument, so a single line with the whole path shows that it was passed on untouched.
  fs::path folder = root.path() / "Parleon Office; rm -rf \"x\"";
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  // The trailing slash is part of the case: the expected path has a single separator, and the
  // module's .dll ending has become .so.
  ASSERT_EQ(key.WriteString("InstallDir", folder.string() + "/"), platform::ERROR_SUCCESS);

  EXPECT_TRUE(RegisterToolbar("zvXKUToolbarOutlook.dll"));
  EXPECT_EQ(ReadFile(record), (folder / "zvXKUToolbarOutlook.so").string() + "\n");  // its end was waited for
}

TEST(TrayAppRegistration, AFailedRegistrationIsLoggedAsAFailureWithItsReason) {
  LogCapture log;  // the log below an "InstallDir" of its own machine root, which holds no module
  fs::create_directories(platform::AppDir());
  const fs::path tool = platform::AppDir() / "zvregsvr";
  struct Case {
    const char* name;
    std::string tool;  // a stand-in's script; "real": the suite's tool; empty: none
    bool registered;
    std::string logged;
  } cases[] = {
      {"no tool", "", false, "not registered: there is no registration tool " + tool.string()},
      {"a module it cannot load", "real", false, "not registered: it exited with 2: zvregsvr: "},
      {"a failed registration", "#!/bin/sh\necho 'DllRegisterServer failed: access denied' >&2\nexit 1\n", false,
       "not registered: it exited with 1: DllRegisterServer failed: access denied"},
      {"a registration", "#!/bin/sh\nexit 0\n", true, "[RegisterOutlookToolbar]: Registered "},
  };
  size_t read = 0;
  for (const Case& c : cases) {
    std::error_code error;
    // The old tool has to go first: create_symlink fails on an existing path, and writing the next
    // script through the link left by the "real" case would change the suite's own tool.
    fs::remove(tool, error);
    if (c.tool == "real") {
      fs::create_symlink(BinDir() / "zvregsvr", tool);
    } else if (!c.tool.empty()) {
      WriteFile(tool, c.tool);
      ::chmod(tool.c_str(), 0755);
    }
    ZvLoggerUtil::InitLogger();  // the log of the case before was closed to be read
    EXPECT_EQ(RegisterToolbar("zvXKUToolbarOutlook.dll"), c.registered) << c.name;
    const std::string all = log.Text();
    // Only what this case added is examined, since an earlier case's message could satisfy the
    // checks. The min keeps substr from throwing if the log is shorter than at the last read.
    const std::string text = all.substr(std::min(read, all.size()));
    read = all.size();
    EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << ":\n" << text;
    // The capital letter matters: the failure messages say "not registered", which this search
    // does not match.
    EXPECT_EQ(text.find("Registered ") != std::string::npos, c.registered) << c.name << ":\n" << text;
    if (c.tool == "real") {
      EXPECT_NE(text.find("is no loadable plug-in module"), std::string::npos) << text;
    }
  }
}

}  // namespace
