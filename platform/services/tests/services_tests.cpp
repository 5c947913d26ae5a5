/*
 * Runs real services end to end: the tests create records for the zvtestservice program, start and
 * control them through the service functions or the zvsc tool, and read back the published status.
 * The fixture gives each test its own temporary root and stops the services listed in made_ when
 * the test ends. Starts and stops complete in other processes, so the tests poll for a state
 * before checking details. What a service was actually sent is checked through the file it writes
 * when given --record, and the supervisor is reached as the parent of the service's process.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "platform/base/base.h"
#include "platform/services/services.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::TempRoot;
using testing_support::WaitUntil;

// Every test stops what it started: no service program or supervisor outlives it.
class Services : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so root_ still exists while services are
  // stopped. STOP is tried first, and the process id read beforehand is killed only if STOPPED
  // does not show in time. Services that were never created or have already stopped are skipped.
  ~Services() override {
    for (const auto& name : made_) {
      ServiceStatus status;
      if (QueryServiceStatus(name, status) != ERROR_SUCCESS || status.currentState == SERVICE_STOPPED) continue;
      ControlService(name, SERVICE_CONTROL_STOP, nullptr);
      if (!WaitUntil([&] { return State(name) == SERVICE_STOPPED; }, 20000) && status.processId != 0) {
        ::kill(static_cast<pid_t>(status.processId), SIGKILL);
        WaitUntil([&] { return State(name) == SERVICE_STOPPED; }, 10000);
      }
    }
  }

  // The ASSERT leaves only this helper, not the calling test. A service that could not be created
  // is not added to made_.
  void Make(const std::string& name, std::vector<std::string> arguments = {}) {
    ServiceConfig config;
    config.name = name;
    config.program = (BinDir() / "zvtestservice").string();
    config.arguments = std::move(arguments);
    ASSERT_EQ(CreateService(config), ERROR_SUCCESS);
    made_.push_back(name);
  }

  // Gives 0 when the query fails, which matches no real state: they start at 1 for STOPPED.
  // Waiting for a state therefore simply goes on through a failed query.
  static uint32_t State(const std::string& name) {
    ServiceStatus status;
    return QueryServiceStatus(name, status) == ERROR_SUCCESS ? status.currentState : 0;
  }
  static bool WaitForState(const std::string& name, uint32_t state) {
    return WaitUntil([&] { return State(name) == state; }, 20000);
  }

  // Declared first and so destroyed last.
  TempRoot root_;
  std::vector<std::string> made_;
};

// Field 3 (state) or 4 (parent) of /proc/<pid>/stat.
std::string StatField(uint32_t pid, int field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // The program name in parentheses may itself hold spaces or parentheses, so fields are counted
  // from the last ')'. For "42 (a b) S 7" field 3 is "S" and field 4 is "7". A process that has
  // gone gives an empty string.
  if (!std::getline(in, text) || text.rfind(')') == std::string::npos) return "";
  std::istringstream rest(text.substr(text.rfind(')') + 1));
  std::string value;
  for (int i = 3; i <= field; ++i) rest >> value;
  return value;
}
// Gives 0 for a process that has gone, which callers must rule out before passing the result to
// kill.
pid_t ParentOf(uint32_t pid) { return static_cast<pid_t>(std::atoi(StatField(pid, 4).c_str())); }
// A zombie has ended but keeps its number until its parent collects it.
bool IsZombie(uint32_t pid) { return StatField(pid, 3) == "Z"; }

// Runs zvsc and checks that it prints the lines, in order, and ends with the exit status.
void ExpectZvsc(const std::vector<std::string>& args, const std::vector<std::string>& lines, int exitStatus = 0) {
  Child zvsc(BinDir() / "zvsc", args);
  for (const auto& line : lines) EXPECT_TRUE(zvsc.WaitForLine(line)) << args[0] << ": " << line;
  EXPECT_EQ(zvsc.Wait(), exitStatus) << args[0];
}

TEST_F(Services, ZvscCreatesStartsStopsAndDeletes) {
  // Listed before the creation, because zvsc makes the service rather than Make. If that fails,
  // the fixture's query fails too and the name is skipped.
  made_.push_back("zvTestService");
  ExpectZvsc({"create", "--display", "Test service", "zvTestService", (BinDir() / "zvtestservice").string()},
             {"[SC] CreateService SUCCESS"});
  ExpectZvsc({"start", "zvTestService"}, {"SERVICE_NAME: zvTestService"});
  // The start command may return while the service is still START_PENDING, so the exact RUNNING
  // line is only asked for after this wait.
  ASSERT_TRUE(WaitForState("zvTestService", SERVICE_RUNNING));
  ExpectZvsc({"query", "zvTestService"}, {"        STATE              : 4  RUNNING"});
  ExpectZvsc({"stop", "zvTestService"}, {"SERVICE_NAME: zvTestService"});
  ASSERT_TRUE(WaitForState("zvTestService", SERVICE_STOPPED));
  ExpectZvsc({"query", "zvTestService"},
             {"        STATE              : 1  STOPPED", "        WIN32_EXIT_CODE    : 0  (0x0)"});
  ExpectZvsc({"delete", "zvTestService"}, {"[SC] DeleteService SUCCESS"});
  // Once deleted, even a query fails, and zvsc passes the failure on as exit status 1.
  ExpectZvsc({"query", "zvTestService"}, {"[SC] QueryServiceStatus FAILED 1060:"}, 1);
}

TEST_F(Services, StatusFollowsTheServiceThroughItsLife) {
  std::string record = (root_.path() / "controls.txt").string();
  Make("zvLocalSipServer", {"--record", record});
  ServiceStatus status;
  // A service that has been created but never started has a status too, and it is STOPPED.
  ASSERT_EQ(QueryServiceStatus("zvLocalSipServer", status), ERROR_SUCCESS);
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);

  ASSERT_EQ(StartService("ZVLOCALSIPSERVER"), ERROR_SUCCESS);  // names are compared without case
  ASSERT_TRUE(WaitForState("zvlocalsipserver", SERVICE_RUNNING));
  ASSERT_EQ(QueryServiceStatus("zvLocalSipServer", status), ERROR_SUCCESS);
  EXPECT_EQ(status.serviceType, SERVICE_WIN32);
  // These are the flags the test program passes with RUNNING; the refusals below follow from them.
  EXPECT_EQ(status.controlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  EXPECT_NE(status.processId, 0u);
  EXPECT_EQ(StartService("zvLocalSipServer"), ERROR_SERVICE_ALREADY_RUNNING);

  // Controls the service does not accept are refused before they reach it; the others reach its handler.
  EXPECT_EQ(ControlService("zvLocalSipServer", SERVICE_CONTROL_PAUSE, &status), ERROR_INVALID_SERVICE_CONTROL);
  // Refused as a bad parameter although the service accepts SHUTDOWN: the code, 5, is neither one
  // of the named client controls nor within 128 to 255.
  EXPECT_EQ(ControlService("zvLocalSipServer", SERVICE_CONTROL_SHUTDOWN, &status), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ControlService("zvLocalSipServer", SERVICE_CONTROL_INTERROGATE, &status), ERROR_SUCCESS);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  // Within 128 to 255, so it is passed on without looking at the accepted flags.
  EXPECT_EQ(ControlService("zvLocalSipServer", 200, &status), ERROR_SUCCESS);

  // The answer to STOP is the status the handler reported before it returned.
  ASSERT_EQ(ControlService("zvLocalSipServer", SERVICE_CONTROL_STOP, &status), ERROR_SUCCESS);
  // Both states are right, as the program may or may not have ended by the time the answer is
  // sent.
  EXPECT_TRUE(status.currentState == SERVICE_STOP_PENDING || status.currentState == SERVICE_STOPPED)
      << status.currentState;
  ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_STOPPED));
  ASSERT_EQ(QueryServiceStatus("zvLocalSipServer", status), ERROR_SUCCESS);
  // The program reported STOPPED itself, so its own exit code of 0 is kept instead of
  // ERROR_PROCESS_ABORTED.
  EXPECT_EQ(status.win32ExitCode, 0u);
  EXPECT_EQ(status.processId, 0u);
  EXPECT_EQ(ControlService("zvLocalSipServer", SERVICE_CONTROL_STOP, &status), ERROR_SERVICE_NOT_ACTIVE);
  // Holds 4 for INTERROGATE, 200, and 1 for STOP. The refused PAUSE and SHUTDOWN are missing,
  // which proves they never reached the handler.
  EXPECT_EQ(testing_support::ReadFile(record), "control 4\ncontrol 200\ncontrol 1\n");

  // Started again after a stop.
  ASSERT_EQ(StartService("zvLocalSipServer"), ERROR_SUCCESS);
  ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_RUNNING));
}

// Both programs end right after reporting RUNNING, without reporting STOPPED. An ordinary exit
// gives its code, 3, and a signal gives 128 plus its number, so SIGABRT gives 134.
TEST_F(Services, AProgramThatEndsIsReportedStoppedWithItsExitCode) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    uint32_t exitCode;
  } cases[] = {
      {"exits", {"--crash", "3"}, 3},
      {"aborts", {"--abort"}, 128 + SIGABRT},
  };
  for (const auto& c : cases) {
    Make(c.name, c.arguments);
    ASSERT_EQ(StartService(c.name), ERROR_SUCCESS) << c.name;
    // Waits for STOPPED directly, since RUNNING may be over before a poll sees it. It cannot be
    // the state from before the start, because START_PENDING was published before StartService
    // succeeded.
    ASSERT_TRUE(WaitForState(c.name, SERVICE_STOPPED)) << c.name;
    ServiceStatus status;
    ASSERT_EQ(QueryServiceStatus(c.name, status), ERROR_SUCCESS);
    EXPECT_EQ(status.win32ExitCode, static_cast<uint32_t>(ERROR_PROCESS_ABORTED)) << c.name;
    EXPECT_EQ(status.serviceSpecificExitCode, c.exitCode) << c.name;
  }
}

TEST_F(Services, DeletingARunningServiceFails) {
  Make("zvLocalCallController");
  ASSERT_EQ(StartService("zvLocalCallController"), ERROR_SUCCESS);
  ASSERT_TRUE(WaitForState("zvLocalCallController", SERVICE_RUNNING));
  ExpectZvsc({"delete", "zvLocalCallController"}, {"[SC] DeleteService FAILED 1056:"}, 1);
  // The refused delete must leave both the record and the running program as they were.
  EXPECT_EQ(State("zvLocalCallController"), SERVICE_RUNNING);
  ASSERT_EQ(ControlService("zvLocalCallController", SERVICE_CONTROL_STOP, nullptr), ERROR_SUCCESS);
  ASSERT_TRUE(WaitForState("zvLocalCallController", SERVICE_STOPPED));
  EXPECT_EQ(DeleteService("zvlocalcallcontroller"), ERROR_SUCCESS);
  ServiceConfig config;
  EXPECT_EQ(QueryServiceConfig("zvLocalCallController", config), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Services, RecordsAndRefusals) {
  ServiceConfig config;
  config.name = "zvLocalSipServer";
  config.displayName = "zvLocalSipServer";
  config.program = (BinDir() / "zvtestservice").string();
  // The argument with a space must come back as one argument, not two.
  config.arguments = {"--record", "a b"};
  config.errorControl = SERVICE_ERROR_IGNORE;
  ASSERT_EQ(CreateService(config), ERROR_SUCCESS);
  made_.push_back(config.name);
  EXPECT_EQ(CreateService(config), ERROR_SERVICE_EXISTS);
  ServiceConfig back;
  ASSERT_EQ(QueryServiceConfig("ZVLOCALSIPSERVER", back), ERROR_SUCCESS);
  EXPECT_EQ(back.name, "zvLocalSipServer");
  EXPECT_EQ(back.program, config.program);
  EXPECT_EQ(back.arguments, config.arguments);
  // Neither the start type nor the account was set above, so these two check the defaults.
  EXPECT_EQ(back.startType, SERVICE_DEMAND_START);
  EXPECT_EQ(back.errorControl, SERVICE_ERROR_IGNORE);
  EXPECT_EQ(back.account, "LocalSystem");

  ServiceStatus status;
  for (const char* bad : {"", "a/b", "a\\b"}) {
    EXPECT_EQ(QueryServiceStatus(bad, status), ERROR_INVALID_NAME) << bad;
  }
  EXPECT_EQ(StartService("nothing"), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(ControlService("nothing", SERVICE_CONTROL_STOP, &status), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(DeleteService("nothing"), ERROR_SERVICE_DOES_NOT_EXIST);

  // The same config is reused with changed fields. This service and those below are not added to
  // made_, as none of them is left running.
  config.name = "disabled";
  config.startType = SERVICE_DISABLED;
  ASSERT_EQ(CreateService(config), ERROR_SUCCESS);
  EXPECT_EQ(StartService("disabled"), ERROR_SERVICE_DISABLED);

  // Programs that never become a service: the start fails and the status says why.
  struct Failed {
    const char* name;
    std::string program;
    long rc;
    uint32_t exitCode;
  } failures[] = {
      {"missing program", (root_.path() / "no-such-program").string(), ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {"no dispatcher", "/bin/true", ERROR_SERVICE_REQUEST_TIMEOUT, ERROR_PROCESS_ABORTED},
  };
  // Undoes SERVICE_DISABLED from above, which would otherwise stop both starts before any program
  // is tried.
  config.startType = SERVICE_DEMAND_START;
  for (const auto& f : failures) {
    config.name = f.name;
    config.program = f.program;
    ASSERT_EQ(CreateService(config), ERROR_SUCCESS);
    EXPECT_EQ(StartService(f.name), f.rc) << f.name;
    ASSERT_EQ(QueryServiceStatus(f.name, status), ERROR_SUCCESS);
    EXPECT_EQ(status.currentState, SERVICE_STOPPED) << f.name;
    EXPECT_EQ(status.win32ExitCode, f.exitCode) << f.name;
  }

  // A program must be given by a full path; the refusal comes at creation, not at the first start.
  config.name = "relative";
  config.program = "zvtestservice";
  EXPECT_EQ(CreateService(config), ERROR_INVALID_PARAMETER);
}

// Run directly there is no supervisor and no channel, so the dispatcher returns an error that the
// program prints before it ends normally.
TEST_F(Services, AProgramStartedByHandIsNoService) {
  Child child(BinDir() / "zvtestservice", {});
  EXPECT_TRUE(child.WaitForLine("not started by the manager 1063"));
  EXPECT_EQ(child.Wait(), 0);
}

// The system going down ends the supervisor with SIGTERM: the service gets SHUTDOWN and stops cleanly.
TEST_F(Services, TerminatingTheSupervisorShutsTheServiceDown) {
  std::string record = (root_.path() / "controls.txt").string();
  Make("zvLocalSipServer", {"--record", record});
  ASSERT_EQ(StartService("zvLocalSipServer"), ERROR_SUCCESS);
  ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_RUNNING));
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("zvLocalSipServer", status), ERROR_SUCCESS);
  pid_t supervisor = ParentOf(status.processId);
  // Guards the kill below: 0 would signal the test's own process group, and 1 is the init process.
  ASSERT_GT(supervisor, 1);
  ASSERT_EQ(::kill(supervisor, SIGTERM), 0);
  ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_STOPPED));
  ASSERT_EQ(QueryServiceStatus("zvLocalSipServer", status), ERROR_SUCCESS);
  EXPECT_EQ(status.win32ExitCode, 0u);
  // Exactly one control, 5 for SHUTDOWN. A plain SIGTERM to the program would have left no record.
  EXPECT_EQ(testing_support::ReadFile(record), "control 5\n");
}

// Told which process to end with, a service shuts down once that process has gone, however it went; told
// nothing, it outlives whoever started it, as a service an installation starts does.
TEST_F(Services, AServiceEndsWithTheProcessItIsToldOfAndElseOutlivesItsStarter) {
  std::string record = (root_.path() / "controls.txt").string();
  Make("zvLocalSipServer", {"--record", record});
  struct Case {
    const char* name;
    bool told;
  };
  // The told case comes first and leaves the service stopped, so the second round can start it
  // again. The record file is compared only in the first round.
  for (const Case& c : {Case{"told", true}, Case{"not told", false}}) {
    SCOPED_TRACE(c.name);
    Child owner("/bin/sleep", {"600"});
    if (c.told) {
      setenv(kServicesEndWithVariable, std::to_string(owner.pid()).c_str(), 1);
    } else {
      unsetenv(kServicesEndWithVariable);
    }
    ExpectZvsc({"start", "zvLocalSipServer"}, {"SERVICE_NAME: zvLocalSipServer"});
    // The supervisor has read its own copy of the environment by now, so this does not affect the
    // service just started. Services started later in this process are tied to the test program
    // itself.
    setenv(kServicesEndWithVariable, std::to_string(getpid()).c_str(), 1);
    ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_RUNNING));
    owner.Kill(SIGKILL);
    // Collects the killed process, so that it is entirely gone before the service is checked.
    owner.Wait();
    if (c.told) {
      ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_STOPPED));
      EXPECT_EQ(testing_support::ReadFile(record), "control 5\n");
    } else {
      // Still running once a control has gone through it, well after its starter and the owner went.
      EXPECT_EQ(ControlService("zvLocalSipServer", SERVICE_CONTROL_INTERROGATE, nullptr), ERROR_SUCCESS);
      EXPECT_EQ(State("zvLocalSipServer"), SERVICE_RUNNING);
    }
  }
}

// A supervisor killed outright: the status no longer claims the service runs, and the orphaned program,
// which has lost its supervisor, shuts itself down.
TEST_F(Services, AKilledSupervisorLeavesNoRunningService) {
  Make("zvLocalSipServer");
  ASSERT_EQ(StartService("zvLocalSipServer"), ERROR_SUCCESS);
  ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_RUNNING));
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus("zvLocalSipServer", status), ERROR_SUCCESS);
  uint32_t program = status.processId;
  // Kept together with the process id, so that a new process given the same number is not taken
  // for the old program.
  uint64_t started = ProcessStartTime(program);
  pid_t supervisor = ParentOf(program);
  ASSERT_GT(supervisor, 1);
  ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
  // The killed supervisor could not write a last status, so the query itself has to notice that it
  // is gone.
  ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_STOPPED));
  ASSERT_EQ(QueryServiceStatus("zvLocalSipServer", status), ERROR_SUCCESS);
  EXPECT_EQ(status.win32ExitCode, static_cast<uint32_t>(ERROR_PROCESS_ABORTED));
  // The orphan gets a new parent that may be slow to collect it, so a zombie counts as ended.
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(program, started) || IsZombie(program); }, 20000));
  // And it can be started anew.
  ASSERT_EQ(StartService("zvLocalSipServer"), ERROR_SUCCESS);
  ASSERT_TRUE(WaitForState("zvLocalSipServer", SERVICE_RUNNING));
}

TEST_F(Services, RunningDependentsAreListed) {
  Make("base");
  ServiceConfig config;
  config.name = "user";
  config.program = (BinDir() / "zvtestservice").string();
  // Written in other letters than the name "base", so the match has to ignore case.
  config.dependencies = {"BASE"};
  ASSERT_EQ(CreateService(config), ERROR_SUCCESS);
  made_.push_back("user");
  // Starts with a stale entry to check that the list is replaced, not added to. It must come back
  // empty because "user" is not running yet.
  std::vector<std::string> names{"x"};
  ASSERT_EQ(EnumDependentServices("base", names), ERROR_SUCCESS);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(StartService("user"), ERROR_SUCCESS);
  ASSERT_EQ(EnumDependentServices("base", names), ERROR_SUCCESS);
  EXPECT_EQ(names, std::vector<std::string>{"user"});
}

}  // namespace
