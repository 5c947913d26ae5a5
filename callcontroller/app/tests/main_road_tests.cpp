// The main road below the desktop client, every part a program of its own: a client at the hub (zvLSS as a
// service) asks the call controller QDZVTLR to dial; the controller dials through its telephony layer and the
// suite's provider libzvBrelTsp.so on a desk phone registered at the scripted call-control server; the server
// plays the call, and its states come back to the client as the controller's publications.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/telephony/tapi.h"
#include "testing/callcontroller/ControllerHarness.h"

namespace {

using controller_testing::ControllerHarness;
using controller_testing::HarnessOptions;

// Every step reaches the far end within this time of its cause.
constexpr int kCauseMs = 3000;

// The scripted call-control server as a program: its port, and every line of its output kept in order.
class PhoneSystemProgram {
 public:
  PhoneSystemProgram() : child_(testing_support::BinDir() / "scripted_lanko_server", {}) {
    std::string line;
    if (Next(line, 10000) && line.rfind("port ", 0) == 0) port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
  }
  uint16_t Port() const { return port_; }

  // Reads output until a line equal to text has come (also one read before).
  bool WaitLine(const std::string& text, int timeoutMs = kCauseMs) {
    if (Index(text) >= 0) return true;
    const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
    std::string line;
    while (platform::TickCount64() < end) {
      if (!Next(line, static_cast<int>(end - platform::TickCount64()))) return false;
      if (line == text) return true;
    }
    return false;
  }
  // A command on standard input, once the program has carried it out.
  bool Command(const std::string& command) {
    child_.Send(command + "\n");
    return WaitLine("ok " + command);
  }
  // The place of the first line equal to text in the output so far, -1 when none came.
  int Index(const std::string& text) const {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == text) return static_cast<int>(i);
    return -1;
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& line : lines_) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // "quit" and the program's exit status.
  int Quit() {
    child_.Send("quit\n");
    return child_.Wait(5000);
  }

 private:
  bool Next(std::string& line, int timeoutMs) {
    if (!child_.ReadLine(line, timeoutMs)) return false;
    lines_.push_back(line);
    return true;
  }

  testing_support::Child child_;
  uint16_t port_ = 0;
  std::vector<std::string> lines_;
};

platform::RegKey MachineKey(const std::string& path) {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, path, platform::KEY_ALL_ACCESS, key);
  return key;
}

// The desk phone as an installation sets it up: the provider registered with the telephony layer, one line
// at the server on port with one ordinary line of two calls (number 1001, as the server has it), one phone,
// the trace on in the machine root.
void SeedDeskPhone(const std::filesystem::path& root, uint16_t port) {
  platform::RegKey providers = MachineKey("SOFTWARE\\Telephony\\Providers");
  providers.WriteDword("NumProviders", 1);
  providers.WriteString("ProviderFileName0", (testing_support::BinDir() / "libzvBrelTsp.so").string());
  providers.WriteDword("ProviderID0", 1);
  const std::string setupKey = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo";
  platform::RegKey setup = MachineKey(setupKey);
  setup.WriteDword("NumLines", 1);
  setup.WriteDword("NumPhones", 1);
  setup.WriteDword("LocalMode", 1);
  setup.WriteDword("EnableTrace", 1);
  setup.WriteString("TraceFile", (root / "zvBrelTsp.log").string());
  platform::RegKey line = MachineKey(setupKey + "\\Line1");
  line.WriteString("LineUserName", "SEP000000001001");
  line.WriteString("BrelIPAddress", "127.0.0.1");
  line.WriteDword("BrelTAPIPort", port);
  platform::RegKey configuration = MachineKey(setupKey + "\\Line1\\Configuration");
  configuration.WriteDword("Configured1", 1);
  configuration.WriteDword("ChannelType1", 2);
  configuration.WriteDword("MonitorType1", 0);
  configuration.WriteString("Number1", "1001");
  configuration.WriteDword("IsActive1", 1);
  configuration.WriteDword("Shared1", 0);
}

class MainRoad : public ::testing::Test {
 protected:
  MainRoad() : cc_(Options()) {}

  HarnessOptions Options() {
    HarnessOptions options;
    options.fakeProvider = false;
    options.configure = [this] { SeedDeskPhone(cc_.Root(), server_.Port()); };
    return options;
  }

  void SetUp() override {
    ASSERT_NE(server_.Port(), 0) << "the scripted call-control server did not start";
    ASSERT_TRUE(cc_.Start()) << cc_.Failure();
  }

  // The CallState publications the client holds.
  std::vector<std::string> CallStates() {
    std::vector<std::string> states;
    for (const std::string& text : cc_.Publications())
      if (ControllerHarness::ValueOf(text, "ViewClass") == "CallState") states.push_back(text);
    return states;
  }
  // Waits until a CallState publication of the state has come after the first `after` of them.
  bool WaitCallState(uint32_t state, size_t after, int timeoutMs = kCauseMs) {
    return testing_support::WaitUntil(
        [&] {
          std::vector<std::string> states = CallStates();
          for (size_t i = after; i < states.size(); ++i)
            if (ControllerHarness::ValueOf(states[i], "call_state") == std::to_string(state)) return true;
          return false;
        },
        timeoutMs);
  }

  PhoneSystemProgram server_;  // before the harness: the line is seeded with its port
  ControllerHarness cc_;
};

TEST_F(MainRoad, ADialledNumberGoesThroughTheDeskPhoneAndItsStatesComeBackToTheClient) {
  hub_testing::HubParty& client = cc_.Client();
  const uint64_t dialled = platform::TickCount64();
  ASSERT_TRUE(client.Message(controller_testing::kCallControlAgent,
                             "ViewClass=LineDial\r\nline_id=-1\r\nNumber=5551234\r\n")
                  .ok());

  // The phone asks for a new call on its line; the server takes it off hook and plays the inside dial tone,
  // and only then does the phone send the number, as one en-bloc call.
  ASSERT_TRUE(server_.WaitLine("command enbloc 5551234")) << cc_.Trace();
  EXPECT_TRUE(WaitCallState(LINECALLSTATE_DIALTONE, 0));
  EXPECT_LE(platform::TickCount64() - dialled, static_cast<uint64_t>(kCauseMs));
  const int newCall = server_.Index("command softkey 2 1 0");
  const int dialTone = server_.Index("sent tone 33 1 70001");
  const int number = server_.Index("command enbloc 5551234");
  ASSERT_GE(newCall, 0);
  EXPECT_LT(newCall, dialTone);
  EXPECT_LT(dialTone, number);

  // The far end rings, answers and hangs up; each state reaches the client.
  const struct {
    const char* command;
    uint32_t state;
  } steps[] = {{"state ringout", LINECALLSTATE_RINGBACK},
               {"state connected", LINECALLSTATE_CONNECTED},
               {"state onhook", LINECALLSTATE_IDLE}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    const size_t states = CallStates().size();
    ASSERT_TRUE(server_.Command(step.command));
    EXPECT_TRUE(WaitCallState(step.state, states));
  }

  // At the dial tone nothing of the call is read yet; from the ring-out on it is the dialled number from the
  // line's own, and each state is published again once the call's information is read.
  // (The line's button, published once the line is up, may come meanwhile.)
  std::vector<std::string> published;
  for (const std::string& text : cc_.Publications())
    if (ControllerHarness::ValueOf(text, "ViewClass") != "ButtonInfo") published.push_back(text);
  ASSERT_FALSE(published.empty());
  controller_testing::PublishedCall call;
  call.callId = ControllerHarness::ValueOf(published[0], "call_id");
  ASSERT_FALSE(call.callId.empty()) << published[0];
  call.type = "Outbound";
  call.state = LINECALLSTATE_DIALTONE;
  call.called = call.caller = call.callerName = "";
  call.origin = LINECALLORIGIN_UNKNOWN;
  std::vector<std::string> expected = {PublishedText(call)};
  call.called = "5551234";
  call.caller = "1001";
  call.origin = LINECALLORIGIN_OUTBOUND;
  call.state = LINECALLSTATE_RINGBACK;
  controller_testing::PublishedCall info = call;
  info.kind = "CallInfo";
  expected.insert(expected.end(), {PublishedText(call), PublishedText(call), PublishedText(info)});
  call.state = LINECALLSTATE_CONNECTED;
  expected.insert(expected.end(), {PublishedText(call), PublishedText(call)});
  call.state = LINECALLSTATE_IDLE;
  expected.push_back(PublishedText(call));
  EXPECT_EQ(published, expected);
  EXPECT_EQ(server_.Count("command enbloc"), 1u) << "the number is sent once";
  ASSERT_TRUE(cc_.WaitLogRows(1, kCauseMs));
  EXPECT_EQ(cc_.LogRows(), (std::vector<controller_testing::LogRow>{{"Completed", "Out"}}));

  // Every process ends cleanly.
  EXPECT_EQ(cc_.Stop(), 0);
  EXPECT_EQ(server_.Quit(), 0);
  hub_testing::StopHubService();
  platform::ServiceStatus hub;
  ASSERT_EQ(platform::QueryServiceStatus(hub_testing::kService, hub), platform::ERROR_SUCCESS);
  EXPECT_EQ(hub.currentState, platform::SERVICE_STOPPED);
  EXPECT_EQ(hub.win32ExitCode, 0u);
}

}  // namespace
