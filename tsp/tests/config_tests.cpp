// The configuration entry points start the wizard by its full path: the configured folder, or the provider's
// own folder, never a program found by the search path or in the working folder. The provider names itself as
// its UI module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/fixtures.h"
#include "tsp/tests/provider_host.h"

namespace tsp_testing {
namespace {

namespace fs = std::filesystem;
const std::string kSetupInfo = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo";

class Configuration : public HostedProvider {
 public:
  void SetUp() override {
    HostedProvider::SetUp();
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    oldDir_ = fs::current_path();
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    fs::current_path(oldDir_);
    HostedProvider::TearDown();
  }
  // Puts the stand-in wizard into a folder; the path it has there.
  fs::path PlaceWizard(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path target = folder / "zvBrelwizard";
    fs::copy_file(testing_support::BinDir() / "tsp_wizard_standin", target, fs::copy_options::overwrite_existing);
    return target;
  }
  fs::path RunsFile() const { return root_->path() / "wizard-runs.txt"; }
  // The program files the wizard ran from, once count runs were recorded.
  std::vector<std::string> Runs(size_t count) {
    std::vector<std::string> runs;
    testing_support::WaitUntil(
        [&] {
          runs.clear();
          if (fs::exists(RunsFile()))
            for (const std::string& line : testing_support::SplitLines(testing_support::ReadFile(RunsFile()), "\n"))
              if (!line.empty()) runs.push_back(line.substr(0, line.find('|')));
          return runs.size() >= count;
        },
        30000);  // the stand-in is a program of its own: a loaded machine starts it late
    return runs;
  }

  std::string oldPath_;
  fs::path oldDir_;
};

TEST_F(Configuration, TheWizardStartsFromItsConfiguredFolderOrBesideTheProvider) {
  // The provider copied into a folder of its own, with a wizard beside it; decoys in the search path and in
  // the working folder.
  const fs::path providerFolder = root_->path() / "provider";
  fs::create_directories(providerFolder);
  fs::copy_file(ProviderModulePath(), providerFolder / "libzvBrelTsp.so");
  fs::copy_file(ProviderModulePath().parent_path() / "libZvLanko.so", providerFolder / "libZvLanko.so");
  module_ = providerFolder / "libzvBrelTsp.so";
  const fs::path beside = PlaceWizard(providerFolder);
  const fs::path decoyInPath = PlaceWizard(root_->path() / "bin");
  const fs::path decoyHere = PlaceWizard(root_->path() / "work");
  ::setenv("PATH", (root_->path() / "bin").c_str(), 1);
  fs::current_path(root_->path() / "work");
  const fs::path configured = PlaceWizard(root_->path() / "Brel Wizard Folder");
  SeedProvider();
  ASSERT_EQ(Init(), 0);

  struct Case {
    const char* name;
    std::string wizardPath;  // empty: the value is empty
    fs::path expected;
  };
  const Case cases[] = {
      {"an empty folder runs the wizard beside the provider", "", beside},
      {"a folder with spaces runs the wizard there", configured.parent_path().string(), configured},
  };
  size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedRegistry({Text(kSetupInfo, "WizardPath", c.wizardPath)});
    EXPECT_EQ(lineConfigDialog(0, 0, "tapi/line"), 0);
    const auto ran = Runs(++runs);
    ASSERT_EQ(ran.size(), runs);
    EXPECT_EQ(ran.back(), c.expected.string());
  }
  EXPECT_EQ(phoneConfigDialog(0, 0, "tapi/phone"), 0);
  const auto ran = Runs(++runs);
  ASSERT_EQ(ran.size(), runs);
  EXPECT_EQ(ran.back(), configured.string()) << "the phone's dialog starts the same wizard";
  for (const std::string& run : ran) {
    EXPECT_NE(run, decoyInPath.string());
    EXPECT_NE(run, decoyHere.string());
  }
}

TEST_F(Configuration, AWizardThatCannotStartStillAnswers) {
  SeedProvider();
  ASSERT_EQ(Init(), 0);
  SeedRegistry({Text(kSetupInfo, "WizardPath", (root_->path() / "missing").string())});
  EXPECT_EQ(lineConfigDialog(0, 0, "tapi/line"), 0);
  EXPECT_FALSE(fs::exists(RunsFile()));
}

TEST_F(Configuration, TheProviderIsItsOwnUiModule) {
  SeedProvider();
  ASSERT_EQ(Init(), 0);
  for (const char* entry : {"TSPI_providerUIIdentify", "TUISPI_providerUIIdentify"}) {
    SCOPED_TRACE(entry);
    auto identify = Entry<tspi::ProviderUIIdentify>(entry);
    ASSERT_NE(identify, nullptr);
    char16_t name[261] = {};
    EXPECT_EQ(identify(name), 0);
    size_t units = 0;
    while (name[units]) ++units;
    EXPECT_EQ(fs::canonical(platform::telephony::Utf16ToUtf8(name, units)), fs::canonical(module_));
  }
}

}  // namespace
}  // namespace tsp_testing
