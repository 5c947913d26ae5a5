// The services progress window against two test services registered under the suite's service names, their
// programs named as the suite's in the application folder, on the offscreen platform.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/shell/ServicesInfo.h"
#include "client/support/Paths.h"
#include "testing/text_language.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using testing_support::BinDir;
using testing_support::TempRoot;
using testing_support::WaitUntil;

// Runs the services progress window through its start and stop phases and checks the returned
// result, the window's texts, the services' states and the LSS mode value. SetUp writes mode 1 and
// turns the automatic flag on, so that a start shows as a change to mode 0. A test registers the
// services it needs with Make, creates the window, then calls startServices and stopServices;
// where the window has closed in between, it is created again. TearDown kills programs still
// alive, because the service names are used again.
constexpr char kLssKey[] = "Software\\Kestrin Systems\\zvLocalSipServer";

// Gives 0 when the query fails, so a caller that accepts a missing service has to test for 0 next
// to SERVICE_STOPPED.
uint32_t State(const std::string& name) {
  ServiceStatus status;
  return QueryServiceStatus(name, status) == ERROR_SUCCESS ? status.currentState : 0;
}

class ServicesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::App();
    support::SetWaitSpeed(20);  // the 20 s stop limit of a stubborn service takes 1 s
    setenv("ZV_GUI_SLEEP_SCALE", "0", 1);
    module_ = xku::ResourcePack::Open(MainModulePath().string());
    ASSERT_TRUE(module_);
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, kLssKey, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    // Mode 1 differs from the 0 a start writes, so LssMode shows whether the start got as far as
    // the key.
    ASSERT_EQ(key.WriteDword("LSS Mode", 1), ERROR_SUCCESS);
    SetAutomatic(true);
  }
  void TearDown() override {
    support::SetWaitSpeed(1);
    unsetenv("ZV_GUI_SLEEP_SCALE");
    // Only names that Make registered are visited. The process id is tested before the kill,
    // because kill with 0 would signal the test's own process group.
    for (const std::string& name : made_) {
      ServiceStatus status;
      if (QueryServiceStatus(name, status) == ERROR_SUCCESS && status.currentState != SERVICE_STOPPED &&
          status.processId)
        ::kill(static_cast<pid_t>(status.processId), SIGKILL);
      // The next test registers the same names, so the state has to settle first; a service no
      // longer registered, state 0, counts as settled too.
      WaitUntil([&] { return State(name) == SERVICE_STOPPED || State(name) == 0; }, 10000);
    }
  }

  static void SetAutomatic(bool automatic) {
    IXKUUtils* config = CreateUtilsObject();
    config->load(config->GetConfigFilePath());
    config->SetServicesAutomatic(automatic ? 1 : 0);
    config->save(config->GetConfigFilePath());
    DestroyUtilsObject(config);
  }

  // A test service under a suite service name, its program a copy named as the suite's in the application folder.
  void Make(const std::string& name, const std::string& program, const std::string& mode) {
    fs::create_directories(AppDir());
    fs::path copy = AppDir() / program;
    // A test may call Make again for the same program, as the loop over failed starts does;
    // without overwrite_existing the copy would throw on the file already there.
    fs::copy_file(BinDir() / "support_test_service", copy, fs::copy_options::overwrite_existing);
    ServiceConfig config;
    config.name = name;
    config.program = copy.string();
    config.arguments = {"--name", name, "--mode", mode, "--record", (root_.path() / "record").string()};
    // A failed assertion leaves Make only, not the calling test, and the name then stays out of
    // made_, so TearDown does not touch it.
    ASSERT_EQ(CreateService(config), ERROR_SUCCESS);
    made_.push_back(name);
  }

  uint32_t LssMode() {
    RegKey key;
    uint32_t mode = 99;
    if (RegKey::Open(RegRoot::LocalMachine, kLssKey, KEY_READ, key) == ERROR_SUCCESS) key.ReadDword("LSS Mode", mode);
    return mode;
  }

  std::string Record() { return testing_support::ReadFile(root_.path() / "record"); }

  TempRoot root_;
  std::unique_ptr<xku::ResourcePack> module_;
  std::vector<std::string> made_;
};

TEST_F(ServicesWindow, StartStopsBothFirstSetsLocalModeAndStartsBoth) {
  Make("zvLocalSipServer", "zvLSS", "quick");
  Make("zvLocalCallController", "QDZVTLR", "quick");
  ASSERT_EQ(StartService("zvLocalSipServer"), ERROR_SUCCESS);
  ASSERT_TRUE(WaitUntil([] { return State("zvLocalSipServer") == SERVICE_RUNNING; }, 10000));

  CServicesInfo window;
  ASSERT_TRUE(window.Create(module_.get()));
  window.ShowWindow(true);
  EXPECT_EQ(window.startServices(), CServicesInfo::kAllDone);
  EXPECT_TRUE(window.ServicesAutomatic());
  EXPECT_EQ(window.ResultText(), u"OK");
  EXPECT_EQ(window.StatusText(), u"Parleon Call Controller");
  EXPECT_EQ(LssMode(), 0u);
  // There is no wait here: startServices has to return only once both services run.
  EXPECT_EQ(State("zvLocalSipServer"), SERVICE_RUNNING);
  EXPECT_EQ(State("zvLocalCallController"), SERVICE_RUNNING);
  // The running one was stopped before it was started again.
  EXPECT_NE(Record().find("stopped zvLocalSipServer"), std::string::npos) << Record();

  // The timer closes the window one second later; the object stays for the stop phase.
  EXPECT_TRUE(ui::testing::PumpUntil([&] { return !window.GetWidget(); }, 5000));
  ASSERT_TRUE(window.Create(module_.get()));
  EXPECT_EQ(window.stopServices(true), CServicesInfo::kAllDone);
  EXPECT_EQ(window.ResultText(), u"Stopped");
  EXPECT_EQ(State("zvLocalSipServer"), SERVICE_STOPPED);
  EXPECT_EQ(State("zvLocalCallController"), SERVICE_STOPPED);
}

TEST_F(ServicesWindow, FailedStartsGiveTheirResultAndFailedText) {
  struct Case {
    const char* sipMode;
    const char* callControllerMode;
    int result;
  } cases[] = {
      {"failstart", "quick", CServicesInfo::kSipServerFailed},
      {"quick", "failstart", CServicesInfo::kCallControllerFailed},
      {"failstart", "failstart", CServicesInfo::kBothFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sipMode) + " " + c.callControllerMode);
    // The rounds reuse both names, so the services of the round before are removed first. The
    // result is ignored, since the first round finds none.
    for (const char* name : {"zvLocalSipServer", "zvLocalCallController"}) DeleteService(name);
    made_.clear();
    Make("zvLocalSipServer", "zvLSS", c.sipMode);
    Make("zvLocalCallController", "QDZVTLR", c.callControllerMode);
    CServicesInfo window;
    ASSERT_TRUE(window.Create(module_.get()));
    testing_support::TextLanguage language({{30169, u"FEHLER"}});
    window.SetLanguageManager(&language);
    EXPECT_EQ(window.startServices(), c.result);
    // The last line is the call controller's.
    EXPECT_EQ(window.ResultText(), c.result & CServicesInfo::kCallControllerFailed ? u"FEHLER" : u"OK");
    // In a mixed round one service did start; it is stopped so that the next round can replace its
    // program file.
    window.stopServices(true);
  }
}

TEST_F(ServicesWindow, AServiceThatWillNotStopEndsInTheKillOfItsProgram) {
  Make("zvLocalSipServer", "zvLSS", "quick");
  Make("zvLocalCallController", "QDZVTLR", "ignore");
  CServicesInfo window;
  ASSERT_TRUE(window.Create(module_.get()));
  ASSERT_EQ(window.startServices(), CServicesInfo::kAllDone);
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("zvLocalCallController", status), ERROR_SUCCESS);
  pid_t program = static_cast<pid_t>(status.processId);
  // The id is taken while the service runs and must be positive, as kill with 0 would address the
  // test's own group and never report the program gone.
  ASSERT_GT(program, 0);
  window.Close();  // as the program's stop phase, on a window of its own
  ASSERT_TRUE(window.Create(module_.get()));

  EXPECT_EQ(window.stopServices(true), CServicesInfo::kAllDone);
  EXPECT_EQ(window.ResultText(), u"Stopped");
  // Signal 0 sends nothing and only asks whether the process exists, so the call fails once the
  // program is gone.
  EXPECT_TRUE(WaitUntil([&] { return ::kill(program, 0) != 0; }, 10000)) << "the stubborn program still runs";
  EXPECT_TRUE(WaitUntil([] { return State("zvLocalCallController") == SERVICE_STOPPED; }, 10000));
}

// Only the call controller is registered. The missing service sets its own bit in both phases but
// does not keep the controller from being started and stopped.
TEST_F(ServicesWindow, AMissingServiceFailsItsStartAndItsStopWhenNoProgramRuns) {
  Make("zvLocalCallController", "QDZVTLR", "quick");
  CServicesInfo window;
  ASSERT_TRUE(window.Create(module_.get()));
  EXPECT_EQ(window.startServices(), CServicesInfo::kSipServerFailed);
  EXPECT_EQ(window.stopServices(true), CServicesInfo::kSipServerFailed);
  EXPECT_EQ(State("zvLocalCallController"), SERVICE_STOPPED);
}

TEST_F(ServicesWindow, WithoutTheAutomaticFlagNothingIsTouchedAndTheTimerStillCloses) {
  Make("zvLocalSipServer", "zvLSS", "quick");
  Make("zvLocalCallController", "QDZVTLR", "quick");
  // Overrides what SetUp stored, and has to come before startServices. Both phases then report
  // kAllDone without work: the mode stays 1 and both services stay stopped.
  SetAutomatic(false);
  CServicesInfo window;
  ASSERT_TRUE(window.Create(module_.get()));
  window.ShowWindow(true);
  EXPECT_EQ(window.startServices(), CServicesInfo::kAllDone);
  EXPECT_FALSE(window.ServicesAutomatic());
  EXPECT_EQ(LssMode(), 1u);
  EXPECT_EQ(State("zvLocalSipServer"), SERVICE_STOPPED);
  EXPECT_EQ(State("zvLocalCallController"), SERVICE_STOPPED);
  EXPECT_TRUE(ui::testing::PumpUntil([&] { return !window.GetWidget(); }, 5000));
  ASSERT_TRUE(window.Create(module_.get()));
  EXPECT_EQ(window.stopServices(true), CServicesInfo::kAllDone);
  EXPECT_TRUE(ui::testing::PumpUntil([&] { return !window.GetWidget(); }, 5000));
}

TEST_F(ServicesWindow, ProgressReportsShowThePhoneNameAndThePublisher) {
  CServicesInfo window;
  ASSERT_TRUE(window.Create(module_.get()));
  window.sendLineQuery("T\xc3\xa9l\xc3\xa9phone");
  EXPECT_EQ(window.StatusText(), u"Acquiring lines for phone [Téléphone]");
  EXPECT_EQ(window.ResultText(), u" ");
  // The name is cut to 512 characters: 27 for the text up to the bracket, 512 for the name and 1
  // for the closing bracket make 540.
  window.noLine(std::string(2000, 'p').c_str());
  EXPECT_EQ(window.StatusText().size(), std::u16string(u"Acquiring lines for phone [").size() + 512 + 1);
  EXPECT_EQ(window.ResultText(), u"FAILED");
  window.publisherConnected("ZVDATABASESERVER");
  EXPECT_EQ(window.StatusText(), u"Database Server");
  window.publisherDisconnected("someone");
  EXPECT_EQ(window.StatusText(), u"");
  EXPECT_EQ(window.ResultText(), u"DISCONNECTED");
  window.Error(nullptr, "x");
  EXPECT_EQ(window.StatusText(), u"");
}

}  // namespace
