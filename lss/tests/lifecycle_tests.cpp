/*
 * Runs the service loop on a thread of the test process and takes it through one restart and one
 * final stop. The test follows it by polling the status record. Once the thread has ended, the
 * trace gives the whole order of states, including short ones that polling could miss.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "common/ZvLoggerUtil.h"
#include "lss/src/LifeCycle.h"
#include "lss/src/LssProcess.h"
#include "testing/hub/HubFixture.h"
#include "platform/base/base.h"

namespace {

using namespace hub_testing;
using testing_support::ReadFile;
using testing_support::TempRoot;
using testing_support::WaitUntil;

bool HasLine(const std::string& line) { return LastServerStatus().find("\n" + line + "\n") != std::string::npos; }

// The server states in the order the status record was written, as the trace shows them at DEBUG.
std::vector<std::string> StatesTraced(const std::string& trace) {
  std::vector<std::string> states;
  std::regex state("ServerState=([0-9]+ [A-Za-z]+)");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), state); it != std::sregex_iterator(); ++it) {
    // Repeats in a row collapse into one entry, while 256 Running before and after the restart
    // stays two, as other states lie between.
    if (states.empty() || states.back() != (*it)[1]) states.push_back((*it)[1]);
  }
  return states;
}

TEST(LifeCycle, RestartRequestRunsANewServerAndAStopEndsTheLoop) {
  TempRoot root;
  MakeHubKey();
  auto key = HubKey();
  key.WriteDword("LSS Mode", 0);
  key.WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(FreeTcpPort()));
  key.WriteDword("TraceLevel", 4);
  // Only the file name of this path counts: the trace is read below from Trace Log under AppDir.
  key.WriteString("TraceFile", "C:\\somewhere\\else\\hub.log");
  key.WriteDword("EmergencyLog", 1);
  std::thread service(RunLocalSipServer);
  ASSERT_TRUE(WaitUntil([] { return HasLine("ServerState=256 Running"); }, 30000)) << LastServerStatus();
  // Starts as neither 0 nor 1, so a read that fails can't pass for the reset.
  uint32_t emergency = 7;
  key.ReadDword("EmergencyLog", emergency);
  EXPECT_EQ(emergency, 0u);  // 1 is reset at start

  SetRestartRequested(true);
  SignalStop();
  // The first server's Running may still stand in the record, so the cleared restart flag is
  // awaited with it.
  ASSERT_TRUE(WaitUntil([] { return !IsRestartRequested() && HasLine("ServerState=256 Running"); }, 30000));
  EXPECT_TRUE(HasLine("StopReason=200 Clean stop request"));
  SignalStop();
  service.join();
  EXPECT_NE(LastServerStatus().find("\nServerState=1024 Stopped\n"), std::string::npos);
  ZvLoggerUtil::CleanupLogger();

  std::string trace = ReadFile(platform::AppDir() / "Trace Log" / "hub.log");
  std::vector<std::string> expected = {"1 Initializing", "2 Starting", "256 Running", "512 Stopping",
                                       "513 Destroying", "3 Restarting", "256 Running", "512 Stopping",
                                       "513 Destroying", "1024 Stopped"};
  EXPECT_EQ(StatesTraced(trace), expected);
  EXPECT_NE(trace.find("zvLSS [INFO ]"), std::string::npos);
  EXPECT_NE(trace.find("Exe & DllsInformation :"), std::string::npos);
  EXPECT_NE(trace.find("Reset EmergencyLog"), std::string::npos);
  EXPECT_EQ(trace.find("Password"), std::string::npos);
}

}  // namespace
