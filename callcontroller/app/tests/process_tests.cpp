// QDZVTLR as a program: single instance, the close on a signal or a service stop, the trace file it leaves
// and its event-log entries. Every test has a machine root of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/eventlog/eventlog.h"
#include "platform/services/services.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_tsp_control.h"

namespace {

using namespace platform;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::ReadFile;
using testing_support::SplitLines;
using testing_support::TempRoot;
using testing_support::WaitUntil;

// Runs QDZVTLR as a child process or as a service and judges it from outside, by its exit code,
// trace file, event log and reported service status. The base fixture holds the machine root and
// the helpers that read those files; one derived fixture puts a scripted telephony provider behind
// the program, the other installs and drives it through zvsc. Order matters in each test: wait
// until the trace shows the start has finished, ask for the close, wait for the end, and then read
// the files. The trace grows across runs within one test, so start markers are counted over the
// whole file.
constexpr const char* kService = "zvLocalCallController";
// Lines are split at CRLF, so a message may hold a bare line feed; [\s\S]* accepts that, where a
// dot would stop at it.
const std::regex kTraceLine(R"(\[TRACE\]@\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d\.\d{3}\*\* \[zvLCC\]  [\s\S]*)");
const std::string kStarted = "********************************* zvLCC STARTED *********************************";
const std::string kStopped = "********************************* zvLCC STOPPED *********************************";

class CallControllerProcess : public ::testing::Test {
 protected:
  std::filesystem::path TracePath() const { return root_.path() / "zvLocalCallController.log"; }
  std::string Trace() const { return std::filesystem::exists(TracePath()) ? ReadFile(TracePath()) : ""; }
  std::vector<std::string> TraceLines() const { return SplitLines(Trace(), "\r\n"); }
  // Counts the start marker over the whole trace, earlier runs included, so a test that starts the
  // program a second time must ask for 2. A trace file that does not exist yet reads as empty and
  // counts 0, which keeps the wait going.
  bool WaitStarted(size_t runs = 1) const {
    return WaitUntil([&] {
      std::string t = Trace();
      size_t count = 0;
      for (size_t at = t.find("Pixels Per Inch 96"); at != std::string::npos; at = t.find("Pixels Per Inch", at + 1)) {
        ++count;
      }
      return count >= runs;
    });
  }
  // No event-log file gives an empty list, the same as no entries, which is what a run without
  // errors is checked against.
  static std::vector<std::string> EventLines() {
    if (!std::filesystem::exists(EventLogPath())) return {};
    return SplitLines(ReadFile(EventLogPath()), "\n");
  }
  static std::filesystem::path Program() { return BinDir() / "QDZVTLR"; }

  // Every line has the trace layout, the first is the start line, and the close wrote its steps in order.
  void ExpectOneCleanRun() const {
    std::vector<std::string> lines = TraceLines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kTraceLine)) << line;
    EXPECT_TRUE(lines.front().ends_with("** [zvLCC]  " + kStarted)) << lines.front();
    const std::string closing[] = {"Enter DoCloseQuery", "Exit DoCloseQuery", kStopped,        "Enter DoCloseExt",
                                   "Exit DoClose",       "** ~Form Destructor", "Exit FormDestructor"};
    // The position is carried from step to step, so other lines may lie between the steps but a
    // swapped pair fails. Once a step is missing, the position is at the end and each later step
    // is reported too; the first message is the one to read.
    size_t at = 0;
    for (const std::string& step : closing) {
      while (at < lines.size() && !lines[at].ends_with("[zvLCC]  " + step)) ++at;
      EXPECT_LT(at, lines.size()) << "missing or out of order: " << step;
    }
    EXPECT_TRUE(lines.back().ends_with("Exit FormDestructor"));
  }

  static void ExpectTheNotConfiguredEntry() {
    std::vector<std::string> entries = EventLines();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find(" ERROR 0xC0000001 "), std::string::npos) << entries[0];
    EXPECT_NE(entries[0].find(" is not configured to use a Telephony Service Provider."), std::string::npos);
    // The doubled backslash matches a backslash and an n as two characters: the log keeps a line
    // break in that form, so an entry stays on one line and the split at real line feeds counts it
    // once.
    EXPECT_NE(entries[0].find("\\nPlease select a Telephony Service Provider from the Options menu."),
              std::string::npos);
  }

  void CloseBySignal(int signal) {
    Child program(Program(), {});
    ASSERT_TRUE(WaitStarted());
    program.Kill(signal);
    // The wait comes before the trace is read, since the last closing lines are written while the
    // program ends.
    EXPECT_EQ(program.Wait(), 0);
    ExpectOneCleanRun();
    ExpectTheNotConfiguredEntry();
  }

  TempRoot root_;
};

TEST_F(CallControllerProcess, ASecondInstanceEndsAtOnceWithoutTracing) {
  Child first(Program(), {});
  ASSERT_TRUE(WaitStarted());
  std::string before = Trace();
  Child second(Program(), {});
  EXPECT_EQ(second.Wait(10000), 0);
  // The first instance goes on tracing its hub retries; the second may add nothing, and what was there stays.
  std::string after = Trace();
  // If the trace had been cut or rewritten, the prefix would be shorter or different, so this one
  // comparison covers both.
  EXPECT_EQ(after.substr(0, before.size()), before);
  for (const std::string& own : {kStarted, std::string("Enter FormConstructor"), std::string("Pixels Per Inch")}) {
    size_t count = 0;
    for (size_t at = after.find(own); at != std::string::npos; at = after.find(own, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << own;
  }
  first.Kill(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

TEST_F(CallControllerProcess, SigtermClosesTheProgramInOrder) { CloseBySignal(SIGTERM); }

TEST_F(CallControllerProcess, SigintClosesTheProgramInOrder) { CloseBySignal(SIGINT); }

TEST_F(CallControllerProcess, AMutexLeftByACrashedRunIsTaken) {
  {
    Child crashed(Program(), {});
    ASSERT_TRUE(WaitStarted());
    // SIGKILL cannot be handled, so the program gets no chance to run its close or release
    // anything itself.
    crashed.Kill(SIGKILL);
    crashed.Wait();
  }
  Child next(Program(), {});
  // The killed run left one marker. If the new program took itself for a second instance, the
  // count would stay at 1 and this wait would fail.
  ASSERT_TRUE(WaitStarted(2));
  next.Kill(SIGTERM);
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_TRUE(TraceLines().back().ends_with("Exit FormDestructor"));
}

// The telephony start-up as the program reports it: one event-log entry saying what failed.
class CallControllerTelephony : public CallControllerProcess {
 protected:
  // Expects exit code 0 and a full close whatever the provider was told to do: a failed telephony
  // start-up is reported, but does not end the program.
  void RunOnce() {
    Child program(Program(), {});
    ASSERT_TRUE(WaitStarted());
    program.Kill(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    ExpectOneCleanRun();
  }
  static void ExpectTheOneEntry(const std::string& text) {
    std::vector<std::string> entries = EventLines();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].ends_with(" ERROR 0xC0000001 " + text)) << entries[0];
  }
  // Ends inside the [line] section with a line feed, so a test can append further keys for the
  // same line, as the one with OpenResult does.
  static constexpr const char* kBrelLine = "[line]\nProviderInfo=Kestrin Brel Telephony Service Provider\nAddress=2001\n";
};

TEST_F(CallControllerTelephony, AProviderThatFailsToInitialiseIsTheOneEntry) {
  testing_tapi::FakeTspControl provider(kBrelLine);
  // The result is a signed 32-bit value, so 0x80000048 is passed as -2147483576. It has to be set
  // before RunOnce starts the program.
  testing_tapi::FakeTspControl::SetInitResult(static_cast<int32_t>(0x80000048));
  RunOnce();
  ExpectTheOneEntry("TAPI failed to initialize.  Please make sure\\nthe system has TAPI installed.");
  EXPECT_TRUE(Trace().find("Initializing tapisession failed") != std::string::npos);
}

TEST_F(CallControllerTelephony, LinesThatFailToOpenAreTheDriversEntry) {
  testing_tapi::FakeTspControl provider(std::string(kBrelLine) + "OpenResult=0x80000001\n");
  RunOnce();
  ExpectTheOneEntry(
      "At least one of the telephony drivers failed to initialize.\\nPlease check your line configuration.");
  EXPECT_TRUE(Trace().find("Initializing linephone failed") != std::string::npos);
}

TEST_F(CallControllerTelephony, OpenedLinesWriteNoEntry) {
  testing_tapi::FakeTspControl provider(kBrelLine);
  RunOnce();
  EXPECT_TRUE(EventLines().empty());
  EXPECT_TRUE(Trace().find("Initializing linephone succeeded") != std::string::npos);
  EXPECT_TRUE(Trace().find("Provider=Kestrin Brel Telephony Service Provider") != std::string::npos);
}

class CallControllerService : public CallControllerProcess {
 protected:
  // A failed query gives 0, which is no service state (they begin at 1), so WaitState goes on
  // polling, for instance while the service cannot be queried.
  static uint32_t State() {
    ServiceStatus status;
    return QueryServiceStatus(kService, status) == ERROR_SUCCESS ? status.currentState : 0;
  }
  static bool WaitState(uint32_t state) {
    return WaitUntil([&] { return State() == state; }, 30000);
  }
  static int Zvsc(const std::vector<std::string>& args) {
    Child zvsc(BinDir() / "zvsc", args);
    return zvsc.Wait();
  }
  void Install() {
    ASSERT_EQ(Zvsc({"create", kService, Program().string()}), 0);
    ASSERT_EQ(Zvsc({"start", kService}), 0);
    // Running as the service status has it and started as the trace has it are separate signals;
    // the tests need both before they ask for a stop.
    ASSERT_TRUE(WaitState(SERVICE_RUNNING));
    ASSERT_TRUE(WaitStarted());
  }
};

TEST_F(CallControllerService, StopsOnAServiceStop) {
  Install();
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus(kService, status), ERROR_SUCCESS);
  // Compared for equality, so accepting a further control such as pause would fail as well.
  EXPECT_EQ(status.controlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  EXPECT_EQ(Zvsc({"stop", kService}), 0);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  ASSERT_EQ(QueryServiceStatus(kService, status), ERROR_SUCCESS);
  EXPECT_EQ(status.win32ExitCode, 0u);
  ExpectOneCleanRun();
  ExpectTheNotConfiguredEntry();
}

// A client that starts the service waits while it is start-pending as long as its wait hint says: every
// start-pending report carries one, which the start stays within.
TEST_F(CallControllerService, WhileStartingItReportsAWaitHintThatTheStartKeepsTo) {
  ASSERT_EQ(Zvsc({"create", kService, Program().string()}), 0);
  ASSERT_EQ(StartService(kService), ERROR_SUCCESS);
  const uint64_t started = platform::TickCount64();
  std::vector<ServiceStatus> pending;
  ServiceStatus status;
  ASSERT_TRUE(WaitUntil([&] {
    if (QueryServiceStatus(kService, status) != ERROR_SUCCESS) return false;
    // Keeps each pending report the polling happens to see, not just the last, as each one's hint
    // is checked below.
    if (status.currentState == SERVICE_START_PENDING) pending.push_back(status);
    return status.currentState == SERVICE_RUNNING;
  }, 30000));
  const uint64_t took = platform::TickCount64() - started;
  ASSERT_FALSE(pending.empty()) << "the start was not seen pending";
  // Each hint is held against the whole time from the start request to the running state, even for
  // a report seen late. With a start that took 1200 ms, a hint of 1000 fails.
  for (const ServiceStatus& report : pending) EXPECT_GE(report.waitHint, took);
  ASSERT_TRUE(WaitStarted());
  EXPECT_EQ(Zvsc({"stop", kService}), 0);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
}

TEST_F(CallControllerService, StopsOnSigtermToTheProgram) {
  Install();
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus(kService, status), ERROR_SUCCESS);
  // Must hold before the kill below: process id 0 would send the signal to the test's own process
  // group.
  ASSERT_GT(status.processId, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(status.processId), SIGTERM), 0);
  ASSERT_TRUE(WaitState(SERVICE_STOPPED));
  ASSERT_EQ(QueryServiceStatus(kService, status), ERROR_SUCCESS);
  EXPECT_EQ(status.win32ExitCode, 0u);
  ExpectOneCleanRun();
}

}  // namespace
