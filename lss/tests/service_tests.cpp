// zvLSS as a service under zvsc, end to end: its own machine root, port and trace folder per test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/hub/HubFixture.h"
#include "platform/net/net.h"
#include "platform/services/runtime.h"
#include "platform/services/services.h"

namespace {

using namespace hub_testing;
using namespace platform;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::TempRoot;
using testing_support::WaitUntil;

int RunProgram(const std::vector<std::string>& argv) {
  Child child(argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()));
  return child.Wait(30000);
}

bool HasLine(const std::string& line) {
  return LastServerStatus().find("\n" + line + "\n") != std::string::npos;
}

class HubService : public ::testing::Test {
 protected:
  HubService() {
    MakeHubKey();
    port_ = FreeTcpPort();
    HubKey().WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(port_));
  }
  ~HubService() override { StopHubService(); }
  static uint32_t State() {
    ServiceStatus status;
    return QueryServiceStatus(kService, status) == ERROR_SUCCESS ? status.currentState : 0;
  }
  static bool WaitState(uint32_t state, int timeoutMs = 30000) {
    return WaitUntil([&] { return State() == state; }, timeoutMs);
  }
  static void Zvsc(const std::string& command, const std::string& expectLine) {
    Child zvsc(BinDir() / "zvsc", {command, kService});
    EXPECT_TRUE(zvsc.WaitForLine(expectLine)) << command;
    zvsc.Wait();
  }
  TempRoot root_;
  int port_ = 0;
};

TEST_F(HubService, InstallStartQueryStopUninstall) {
  std::string program = (BinDir() / "zvLSS").string();
  EXPECT_EQ(RunProgram({program, "INSTALL"}), 0);
  EXPECT_EQ(RunProgram({program, "install"}), 0);  // a second install keeps the first
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig(kService, config), ERROR_SUCCESS);
  EXPECT_EQ(config.program, program);
  EXPECT_EQ(config.startType, SERVICE_DEMAND_START);

  Zvsc("start", "SERVICE_NAME: zvLocalSipServer");
  ASSERT_TRUE(WaitState(SERVICE_RUNNING));
  Zvsc("query", "        STATE              : 4  RUNNING");
  ASSERT_TRUE(WaitUntil([] { return HasLine("ServerState=256 Running"); }, 30000)) << LastServerStatus();
  ServiceStatus status;
  QueryServiceStatus(kService, status);
  EXPECT_EQ(LastServerStatus().rfind("PID=" + std::to_string(status.processId) + "\nStopReason=0 \n", 0), 0u);
  EXPECT_EQ(status.serviceType, SERVICE_WIN32);
  EXPECT_EQ(status.controlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);

  EXPECT_EQ(RunProgram({program, "uninstall"}), 0);  // running: left in place
  EXPECT_EQ(State(), SERVICE_RUNNING);
  EXPECT_EQ(ControlService(kService, SERVICE_CONTROL_INTERROGATE, &status), ERROR_SUCCESS);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);

  Zvsc("stop", "SERVICE_NAME: zvLocalSipServer");
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  EXPECT_TRUE(HasLine("StopReason=200 Clean stop request")) << LastServerStatus();
  EXPECT_NE(LastServerStatus().find("\nServerState=1024 Stopped\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "app" / "Trace Log" / "zvLssTrace.log"));

  EXPECT_EQ(RunProgram({program, "uninstall"}), 0);
  EXPECT_EQ(QueryServiceConfig(kService, config), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(HubService, BusyPortStopsTheServiceWithItsReasonAndAStartAfterTheFreeingRuns) {
  BusyPort busy;
  ASSERT_TRUE(busy.Held());
  port_ = busy.Port();
  HubKey().WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(port_));
  ASSERT_EQ(RunProgram({(BinDir() / "zvLSS").string(), "install"}), 0);
  ASSERT_EQ(StartService(kService), ERROR_SUCCESS);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  EXPECT_TRUE(HasLine("StopReason=600 Unable to start server")) << LastServerStatus();
  EXPECT_NE(LastServerStatus().find("\nServerState=1024 Stopped\n"), std::string::npos);

  busy.Free();
  ASSERT_EQ(StartService(kService), ERROR_SUCCESS);
  ASSERT_TRUE(WaitUntil([] { return HasLine("ServerState=256 Running"); }, 30000)) << LastServerStatus();
  EXPECT_EQ(State(), SERVICE_RUNNING);
}

// A test program that dies without its destructors (a crash, an assert, a runner's time-out) leaves neither its
// hub nor a program it started: killed, both end with it.
TEST(HubOfATest, EndsWithAProgramItStartedWhenTheTestProgramIsKilled) {
  Child holder(BinDir() / "lss_hub_holder", {});
  std::string pidLine, rootLine, programLine;
  ASSERT_TRUE(holder.ReadLine(pidLine, 60000));
  ASSERT_TRUE(holder.ReadLine(rootLine));
  ASSERT_TRUE(holder.ReadLine(programLine));
  const pid_t hub = static_cast<pid_t>(std::atoi(pidLine.c_str() + 4));
  const pid_t program = static_cast<pid_t>(std::atoi(programLine.c_str() + 8));
  ASSERT_GT(hub, 0) << pidLine;
  ASSERT_GT(program, 0) << programLine;
  holder.Kill(SIGKILL);
  holder.Wait();
  auto gone = [](pid_t pid) {
    std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
  };
  // The hub has its shut-down time and is then killed by its supervisor.
  const bool hubEnded = WaitUntil([&] { return gone(hub); }, platform::services::kShutdownTimeoutMs + 15000);
  const bool programEnded = WaitUntil([&] { return gone(program); });
  // Nothing stays behind, also when the test fails.
  if (!hubEnded) ::kill(hub, SIGKILL);
  if (!programEnded) ::kill(program, SIGKILL);
  std::error_code ec;
  std::filesystem::remove_all(rootLine.substr(5), ec);
  EXPECT_TRUE(hubEnded);
  EXPECT_TRUE(programEnded);
}

TEST_F(HubService, StartedByHandWithoutTheManagerItExitsAtOnce) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"anything"}}) {
    args.insert(args.begin(), (BinDir() / "zvLSS").string());
    EXPECT_EQ(RunProgram(args), 0);
  }
  EXPECT_EQ(LastServerStatus(), "");
}

// scripts/hub in SIP mode where the hub cannot become ready (its preferred adapter is on no card), with a registrar
// where nothing answers: the script says that the hub is not ready and why, and fails; a log-in from the shell
// is refused with the hub's state.
TEST_F(HubService, TheHubScriptSaysWhenTheHubIsNotReadyAndWhyAndFails) {
  const int registrar = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // bound, and never answers
  ASSERT_GE(registrar, 0);
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(::bind(registrar, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string uri = "sip:127.0.0.1:" + std::to_string(testing_support::BoundPort(registrar));
  HubKey().WriteString("PreferredMacAddresses", "02-00-5E-00-53-01");
  Child script("/bin/bash", {"-c", "ZV_BIN='" + BinDir().string() + "' exec bash '" ZV_SOURCE_DIR
                                   "/scripts/hub' --sip " + uri + " 2>&1"});
  const std::string said = script.ReadToEnd(60000);
  EXPECT_NE(script.Wait(10000), 0) << said;
  for (const std::string& part : {std::string("is running but not ready after 15 s (Readiness=0 Initializing)"),
                                  std::string("PreferredMacAddresses=02-00-5E-00-53-01"), uri}) {
    EXPECT_NE(said.find(part), std::string::npos) << part << " in:\n" << said;
  }
  Child party(BinDir() / "hub_party", {std::to_string(port_), "probe"});
  EXPECT_TRUE(party.WaitForLine(
      "login failed: the hub is not ready (Readiness=0 Initializing) and refuses every log-in until it is", 15000));
  ::close(registrar);
}

// scripts/hub in SIP mode where the hub becomes ready (its preferred adapter is the host's), with a registrar that
// never answers: the script says that log-ins wait for that registrar, and a log-in from the shell, which the hub
// ends once it gives up on the registration, is told that the registrar did not answer, by its name.
TEST_F(HubService, ALogInTheRegistrarNeverAnswersIsToldSoByTheRegistrarsName) {
  std::string mac;
  for (const platform::NetworkAdapter& adapter : platform::ListNetworkAdapters()) {
    if (adapter.up && adapter.running && !adapter.loopback && !adapter.ipv4.empty() && !adapter.mac.empty()) {
      mac = platform::FormatMac(adapter.mac);
      break;
    }
  }
  if (mac.empty()) GTEST_SKIP() << "the host has no connected adapter besides loopback";
  const int registrar = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // bound, and never answers
  ASSERT_GE(registrar, 0);
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(::bind(registrar, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string uri = "sip:127.0.0.1:" + std::to_string(testing_support::BoundPort(registrar));
  HubKey().WriteString("PreferredMacAddresses", mac);
  Child script("/bin/bash", {"-c", "ZV_BIN='" + BinDir().string() + "' exec bash '" ZV_SOURCE_DIR
                                   "/scripts/hub' --sip " + uri + " 2>&1"});
  const std::string said = script.ReadToEnd(60000);
  ASSERT_EQ(script.Wait(10000), 0) << said;
  EXPECT_NE(said.find("a program's log-in waits until the registrar " + uri + " accepts it"), std::string::npos)
      << said;

  Child party(BinDir() / "hub_party", {std::to_string(port_), "my_shell"});
  std::string line;
  ASSERT_TRUE(party.ReadLine(line, 60000)) << "no verdict on the log-in";
  EXPECT_EQ(line, "login failed as my_shell: the hub runs in SIP mode and admits my_shell only once the SIP registrar " +
                      uri +
                      " accepts its registration; that registrar did not answer or cannot be reached (the hub's "
                      "trace says which)");
  EXPECT_EQ(party.Wait(10000), 1);
  ::close(registrar);
}

}  // namespace
