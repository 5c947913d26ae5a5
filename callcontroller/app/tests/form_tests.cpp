// The main form against the fake provider: what the Options outcome switches, the poll timer's retry of a
// start that failed, the menus and the Tools runner.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "callcontroller/app/SDIAppForm.h"
#include "callcontroller/app/Trace.h"
#include "platform/eventlog/eventlog.h"
#include "platform/loop/thread_loop.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_tsp_control.h"

namespace {

using namespace platform;
using testing_support::ReadFile;
using testing_support::SplitLines;

// Settings root for the form. Each test runs in the same order: a FormRun scripts the fake
// provider, the test seeds sections under this key, Build constructs the form on them, and
// handlers are then called directly instead of through a running message loop. Results are read
// from the form's fields, the provider's record of calls, the trace and the event log.
constexpr const char* kControllerKey = "Software\\Kestrin Systems\\zvLocalCallController";

RegKey Section(const std::string& name) {
  RegKey key;
  RegKey::Create(RegRoot::LocalMachine, std::string(kControllerKey) + "\\" + name, KEY_ALL_ACCESS, key);
  return key;
}

// A log file that does not exist yet counts as no entries, so a test may ask before anything was
// logged.
std::vector<std::string> EventLines() {
  if (!std::filesystem::exists(EventLogPath())) return {};
  return SplitLines(ReadFile(EventLogPath()), "\n");
}

// Whether the trace file holds the line now (the logging library writes it from a thread of its own).
bool Traced(const std::string& text) {
  // Matches the tag and the text at the end of the line, so whatever precedes the tag is ignored
  // but words following the text make it fail.
  for (const std::string& line : SplitLines(ReadFile(TraceLogPath()), "\r\n"))
    if (line.ends_with("[zvLCC]  " + text)) return true;
  return false;
}
bool WaitTraced(const std::string& text) {
  return testing_support::WaitUntil([&] { return Traced(text); }, 5000);
}

// Script(2, 2) gives lines with addresses 2001 and 2002 and two phones. With phoneOpens false,
// each phone section also carries the result its open returns.
std::string Script(int lines, int phones, bool phoneOpens = true) {
  std::string s;
  for (int i = 0; i < lines; ++i)
    s += "[line]\nProviderInfo=Kestrin Brel Telephony Service Provider\nAddress=200" + std::to_string(i + 1) + "\n";
  for (int p = 0; p < phones; ++p) s += std::string("[phone]\n") + (phoneOpens ? "" : "OpenResult=0x90000001\n");
  return s;
}

// A port on loopback that refuses connections at once: the agents' log-ins fail without waiting.
class RefusingPort {
 public:
  // Binding with port 0 lets the system pick a free port. There is no listen(), so a connect is
  // refused, while the open socket keeps other programs from taking the port.
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The program's main thread as WinMain lays it out, with the form built on it.
class FormRun {
 public:
  // Points the hub's port setting at the refusing port. This has to be in the registry before
  // Build makes the form.
  explicit FormRun(const std::string& script) : control(script) {
    RegKey hub;
    RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\zvLocalSipServer", KEY_ALL_ACCESS, hub);
    hub.WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(refusing.Port()));
    Section("Directory");
  }
  // The form is destroyed without its close, which saves every setting and takes seconds; the menu test
  // closes one.
  void Build() {
    form = std::make_unique<TSDIAppForm>(loop);
    EXPECT_TRUE(control.WaitConnected());
  }
  // Hands the timer message straight to the form, so a test counts ticks exactly and waits for no
  // real interval.
  void Tick(uintptr_t timer, int times) {
    for (int i = 0; i < times; ++i) form->HandleMessage(ThreadMessage{kMsgTimer, timer, 0, {}});
  }
  // Sync comes first so that the calls made so far are in the record when it is read.
  std::vector<testing_tapi::TspiCall> Asked(const std::string& name) {
    EXPECT_TRUE(control.Sync());
    return control.Calls(name);
  }

  // Declaration order matters: root exists before the members below it and before the constructor
  // body writes settings, and form, declared last, is destroyed first, while the loop it was given
  // still exists.
  testing_support::TempRoot root;
  RefusingPort refusing;
  testing_tapi::FakeTspControl control;
  MessageQueue loop;
  ThreadLoop work;
  std::unique_ptr<TSDIAppForm> form;
};

// Plays the user in the dialog: changes what the case says and closes it.
class StubDialog : public IOptionsDialog {
 public:
  explicit StubDialog(std::function<TOptionsDialogOutcome(TOptionsDialogArgs&)> play) : play_(std::move(play)) {}
  TOptionsDialogOutcome ShowModal(TOptionsDialogArgs& args) override {
    ++shown;
    return play_(args);
  }
  // Lets a test tell that the click opened the dialog exactly once.
  int shown = 0;

 private:
  std::function<TOptionsDialogOutcome(TOptionsDialogArgs&)> play_;
};

struct OptionsCase {
  const char* id;
  const char* name;
  const char* device;  // the provider choice
  std::function<TOptionsDialogOutcome(TOptionsDialogArgs&)> play;
  // Compared whole, so an extra, missing or reordered call fails the case. Opens carry their
  // device number, as in "TSPI_lineOpen 1".
  std::vector<std::string> asked;  // provider calls after the click, in order (of those listed below)
  // The phone setting expected afterwards, and the device of the first row; a negative line skips
  // that check.
  int32_t phone, line;
  int rows;
  bool driversEntry;
};

const OptionsCase kOptionsCases[] = {
    {"LinesChangedAndNewPhone", "lines changed and a new phone: the lines restart, then the phone switches", "Brel",
       [](TOptionsDialogArgs& a) {
         a.PhoneDevice = 1;
         return TOptionsDialogOutcome{false, false, true};
       },
       {"TSPI_lineSetStatusMessages", "TSPI_phoneClose", "TSPI_phoneOpen 1"}, 1, -1, 2, false},
    {"NewPhoneFails", "a new phone that cannot open: the drivers entry", "Brel",
       [](TOptionsDialogArgs& a) {
         // The script has phones 0 and 1 only, so device 5 cannot open. The old phone is closed
         // all the same and the setting keeps 5.
         a.PhoneDevice = 5;
         return TOptionsDialogOutcome{};
       },
       {"TSPI_phoneClose"}, 5, -1, 2, true},
    {"NewLine", "a new line: it alone is loaded", "none",
       [](TOptionsDialogArgs& a) {
         a.LineDevice = 1;
         return TOptionsDialogOutcome{};
       },
       {"TSPI_lineClose", "TSPI_lineOpen 1", "TSPI_lineSetStatusMessages"}, 0, 1, 1, false},
    {"NothingChanged", "nothing changed: nothing switches", "Brel", [](TOptionsDialogArgs&) { return TOptionsDialogOutcome{}; }, {},
       0, -1, 2, false},
};

// GoogleTest finds this by argument lookup and prints the sentence instead of the struct's bytes.
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

// Each case builds a form of its own, which takes a second to go: one test a case.
class MainFormOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(MainFormOptions, TheOutcomeSwitchesLinesAndPhone) {
  // The doubled backslash is meant: the log holds a line break as the two characters \n, which
  // keeps an entry on one line for EventLines.
  const std::string drivers = "At least one of the telephony drivers failed to initialize.\\nPlease check your line "
                              "configuration.";
  const OptionsCase& c = GetParam();
  {
    SCOPED_TRACE(c.name);
    FormRun run(Script(2, 2));
    Section("Options").WriteString("Device", c.device);
    RegKey phone = Section("Phone");
    // Both devices start at 0, so a case that picks 1 makes a real change.
    phone.WriteDword("Phone Device", 0);
    phone.WriteDword("Line Device", 0);
    run.Build();
    ASSERT_TRUE(run.form->LinesUp);
    auto dialog = std::make_unique<StubDialog>(c.play);
    // The form takes ownership of the dialog below; this plain pointer stays usable for the count
    // while the form keeps it.
    StubDialog* stub = dialog.get();
    run.form->OptionsDialog = std::move(dialog);
    // Sync before clearing, or a call from the start could arrive late and be counted as caused by
    // the click.
    ASSERT_TRUE(run.control.Sync());
    run.control.ClearCalls();
    run.form->OptionsItemClick();
    EXPECT_EQ(stub->shown, 1);
    std::vector<std::string> asked;
    for (const auto& call : run.Asked("")) {
      std::string name = call.name;
      if (name == "TSPI_lineOpen" || name == "TSPI_phoneOpen") name += " " + call.Text("device");
      // "TSPI_lineOpen 0" is in no case's expected list, so reopening the first line fails any
      // case.
      for (const char* wanted : {"TSPI_lineSetStatusMessages", "TSPI_phoneClose", "TSPI_phoneOpen 1",
                                        "TSPI_lineClose", "TSPI_lineOpen 1", "TSPI_lineOpen 0"})
        if (name == wanted) asked.push_back(name);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(run.form->Settings.PhoneDevice, c.phone);
    EXPECT_EQ(run.form->Calls.CallLV.Count(), c.rows);
    if (c.line >= 0) {
      EXPECT_EQ(run.form->Calls.GetCallInfo(0)->LineDeviceID, c.line);
    }
    bool entry = false;
    // Compares the end only, as an entry has other text before its message.
    for (const std::string& e : EventLines()) entry = entry || e.ends_with(drivers);
    EXPECT_EQ(entry, c.driversEntry);
  }
}

// Test names may hold only letters, digits and underscores, hence the separate id beside the
// readable name.
INSTANTIATE_TEST_SUITE_P(Cases, MainFormOptions, ::testing::ValuesIn(kOptionsCases),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) { return info.param.id; });

TEST(MainFormStartup, APhoneThatDidNotOpenIsRetriedOnTheThirtiethTick) {
  FormRun run(Script(1, 1, false));
  Section("Phone").WriteDword("Phone Device", 0);
  run.Build();
  EXPECT_TRUE(run.form->LineStartFailed);
  EXPECT_FALSE(run.form->LinesUp);
  EXPECT_FALSE(run.form->TapiStartFailed);
  EXPECT_EQ(run.form->Calls.CallLV.Count(), 1);  // the lines came up all the same
  EXPECT_EQ(run.Asked("TSPI_phoneOpen").size(), 1u);
  // One tick short of the limit: still a single phone open. The next tick brings the second.
  run.Tick(kSipTimerId, kLineRetryTicks - 1);
  EXPECT_FALSE(Traced("[PollTask]: Retry to open all lines"));
  EXPECT_EQ(run.Asked("TSPI_phoneOpen").size(), 1u);
  run.Tick(kSipTimerId, 1);
  EXPECT_TRUE(WaitTraced("[PollTask]: Retry to open all lines"));
  EXPECT_EQ(run.Asked("TSPI_phoneOpen").size(), 2u);
  // The phone refuses the retry too, so the flag stays set.
  EXPECT_TRUE(run.form->LineStartFailed);
}

TEST(MainFormMenus, TheMenuItemsRunTheirHandlers) {
  FormRun run(Script(1, 0));
  RegKey tools = Section("Tool");
  // Tool entries are numbered from 1 up to Count.
  tools.WriteDword("Count", 1);
  tools.WriteString("ToolName1", "Editor");
  tools.WriteString("ToolCommand1", "/nonexistent/editor");
  run.Build();
  platform::ui::Menu& menu = run.form->SDIAppMenu;
  for (const char* item : {"Cu&t", "&Copy", "&Paste"}) {
    ASSERT_NE(menu.Find({"&Edit", item}), nullptr) << item;
    // The item exists but its click reports false, unlike the items below that have a handler to
    // run.
    EXPECT_FALSE(platform::ui::Menu::Click(*menu.Find({"&Edit", item}))) << item;
  }
  ASSERT_NE(menu.Find({"&Tools", "Editor"}), nullptr);
  EXPECT_EQ(menu.Find({"&Tools", "Editor"})->hint, "/nonexistent/editor");
  // True says the handler ran, not that the tool started; the failure shows in the trace.
  EXPECT_TRUE(platform::ui::Menu::Click(*menu.Find({"&Tools", "Editor"})));
  EXPECT_TRUE(WaitTraced("Tool could not be started: /nonexistent/editor"));
  EXPECT_EQ(run.form->Cursor, TCursor::Default);
  EXPECT_TRUE(platform::ui::Menu::Click(*menu.Find({"&Help", "&Contents"})));
  EXPECT_TRUE(WaitTraced("Help command 0x3, data 0"));
  EXPECT_TRUE(platform::ui::Menu::Click(*menu.Find({"&Help", "&Index"})));
  EXPECT_TRUE(WaitTraced("Help command 0x105, data 0"));
  // Minimising keeps the window hidden; the status bar takes the status text when no hint is shown.
  run.form->StatusText = "Line 1 out of service";
  run.form->ShowHint("Allows you to configure options.");
  EXPECT_EQ(run.form->StatusBarText, "");
  run.form->ShowHint("");
  EXPECT_EQ(run.form->StatusBarText, "Line 1 out of service");
  run.form->HandleMessage(ThreadMessage{WM_SYSCOMMAND, SC_MINIMIZE, 0, {}});
  EXPECT_FALSE(run.form->Visible);
  // Exit comes last because it closes the form the checks above use.
  ASSERT_TRUE(platform::ui::Menu::Click(*menu.Find({"&File", "E&xit"})));
  EXPECT_TRUE(run.form->Closed());
}

TEST(MainFormTools, OnlyAProgramNamedByItsFullPathIsStarted) {
  FormRun run(Script(1, 0));
  run.Build();
  std::filesystem::path folder = run.root.path();
  std::filesystem::path tool = folder / "tool";
  // The script leaves its marker beside itself, found through $0, so the marker proves that this
  // very file ran.
  testing_support::WriteFile(tool, "#!/bin/sh\ntouch \"$(dirname \"$0\")/marker\"\n");
  // Without the execute bit the start by full path would fail as well.
  chmod(tool.c_str(), 0755);
  // Appears only if a shell interprets the part after the semicolon.
  std::filesystem::path chained = folder / "chained";
  // Neither a command line for a shell nor a bare name starts anything.
  for (const std::string& command : {"x; touch " + chained.string(), tool.string() + "; touch " + chained.string(),
                                     std::string("tool"), std::string("sh")})
    run.form->RunTool(command);
  EXPECT_TRUE(WaitTraced("Tool not started, it is not named by its full path: tool"));
  // The same file that was refused by its bare name starts by its full path, so the refusals above
  // come from the naming rule. The tool runs as its own process, hence the wait.
  run.form->RunTool(tool.string());
  EXPECT_TRUE(testing_support::WaitUntil([&] { return std::filesystem::exists(folder / "marker"); }, 5000));
  // Checked after the marker has appeared, which gives a touch from the earlier commands time to
  // show.
  EXPECT_FALSE(std::filesystem::exists(chained));
  // An empty command only has to return; nothing is expected of it.
  run.form->RunTool("");
}

}  // namespace
