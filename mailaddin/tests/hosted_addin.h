// The add-in under test as the registered module in the mail host (offscreen), on zvLSS run as a service in the
// test's machine root, with the scripted desktop client and (for the lines) the scripted call controller's
// agents: the user's account and phone SEP0001 come from the directory agent, the lines from the call
// controller's answers. Everything the tables read comes through the host's answers and the add-in's log file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "addin_line_rows.h"
#include "addincommon/Configure.h"
#include "mailaddin/AddinIds.h"
#include "testing/browser/host_client.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"

namespace addin_testing {

// Drives zvmailhost started as a child of the test: a command a line on its standard input, the answer's
// lines on its standard output.
class MailHostClient {
 public:
  explicit MailHostClient(const std::vector<std::string>& args) : child_(ZV_MAIL_HOST, args) {
    ready_ = child_.WaitForLine("ready", 60000);
  }
  ~MailHostClient() {
    if (ready_) Quit();
  }
  bool ok() const { return ready_; }
  // One command; the answer's lines (a list's up to "end").
  std::vector<std::string> Command(const std::string& line, int timeoutMs = 10000) {
    std::vector<std::string> lines;
    if (!ready_) return lines;
    child_.Send(line + "\n");
    const std::string command = line.substr(0, line.find(' '));
    const bool list = command == "dump" || command == "balloons" || command == "mails";
    for (std::string answer; child_.ReadLine(answer, timeoutMs);) {
      lines.push_back(answer);
      if (!list || answer == "end") break;
    }
    return lines;
  }
  std::string Ask(const std::string& line) {
    auto lines = Command(line);
    return lines.empty() ? std::string() : lines.back();
  }
  // Quits the host and waits for it; its exit status.
  int Quit() {
    if (!ready_) return -1;
    ready_ = false;
    child_.Send("quit\n");
    return child_.Wait(30000);
  }

 private:
  testing_support::Child child_;
  bool ready_ = false;
};

inline std::string HostedLog() {
  std::error_code error;
  const std::filesystem::path path = Configure::GetOLToolbarLogFile();
  return std::filesystem::exists(path, error) ? testing_support::ReadFile(path) : std::string();
}

// The IAddin methods the add-in's log shows reached in a piece of the log, in order.
inline std::vector<int32_t> InvokedIds(const std::string& log) {
  static const std::string kMark = "IAddin::Invoke - id:";
  std::vector<int32_t> ids;
  for (size_t at = 0; (at = log.find(kMark, at)) != std::string::npos; at += kMark.size()) {
    ids.push_back(std::atoi(log.c_str() + at + kMark.size()));
  }
  return ids;
}

inline size_t InvokedCount(int32_t id, const std::string& log = HostedLog()) {
  size_t count = 0;
  for (int32_t invoked : InvokedIds(log)) count += invoked == id;
  return count;
}

// A control line of the host's dump: "path|type|caption|tooltip|tag|picture|mask|visible|enabled|group|style"
// and for a box "|text|items|index|width|dropdown width".
struct DumpedControl {
  std::vector<std::string> fields;
  bool found() const { return fields.size() >= 11; }
  std::string caption() const { return found() ? fields[2] : ""; }
  int picture() const { return found() ? std::atoi(fields[5].c_str()) : -1; }
  bool visible() const { return found() && fields[7] == "1"; }
  bool enabled() const { return found() && fields[8] == "1"; }
  std::string text() const { return fields.size() > 11 ? fields[11] : ""; }
  std::vector<std::string> items() const {
    return fields.size() > 12 && !fields[12].empty() ? testing_support::SplitLines(fields[12], ";")
                                                     : std::vector<std::string>{};
  }
  int index() const { return fields.size() > 13 ? std::atoi(fields[13].c_str()) : -1; }
};

inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t at; (at = line.find('|', from)) != std::string::npos; from = at + 1) fields.push_back(line.substr(from, at - from));
  fields.push_back(line.substr(from));
  return fields;
}

// The control of the dump with the tag, or at the bar's position ("9").
inline DumpedControl ControlIn(const std::vector<std::string>& dump, const std::string& tagOrPath) {
  for (const auto& line : dump) {
    std::vector<std::string> fields = Fields(line);
    if (fields.size() >= 11 && (fields[4] == tagOrPath || fields[0] == tagOrPath)) return {fields};
  }
  return {};
}

// The user's account and phone SEP0001 as the directory agent answers the add-in's queries.
inline void ScriptAccount(callcontroller_testing::ScriptedController& cc, const std::string& login) {
  callcontroller_testing::ScriptOwensAccount(cc, login, mailaddin::addin_ids::kUserAccountQuery,
                                             mailaddin::addin_ids::kUserPhoneListQuery);
}

// The hub, the desktop client and the registered add-in in the mail host of the version; the host starts when
// a case says so, after what it wants logged in first.
class AddinInMailHost : public ::testing::TestWithParam<int> {
 public:
  void SetUp() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    Settings settings = OnHub(hub.Port(), "lines", "Sip-Word");
    settings.serverMode = 0;  // the scripted agents tell no server status
    WriteSettings(settings);
    std::string output;
    ASSERT_EQ(browser_testing::RunRegsvr({ZV_ADDIN_MODULE}, &output), 0) << output;
    std::filesystem::create_directories(store / "Contacts");
    ASSERT_TRUE(desk.LogIn(hub.Port()));
  }
  void TearDown() override {
    if (host) host->Quit();
  }
  void StartHost() {
    host = std::make_unique<MailHostClient>(
        std::vector<std::string>{"--version", std::to_string(Version()), "--store", store.string()});
    ASSERT_TRUE(host->ok());
  }
  virtual int Version() { return GetParam(); }

  // The add-in's name on the hub, from its subscription to the desktop client.
  std::string ClientName() {
    std::string name;
    testing_support::WaitUntil(
        [&] {
          for (const auto& f : desk.Subscriptions()) {
            if (f.from.rfind(mailaddin::addin_ids::kClientName, 0) == 0) name = f.from;
          }
          return !name.empty();
        },
        20000);
    return name;
  }
  std::vector<std::string> Dump() { return host->Command("dump"); }
  DumpedControl ControlOf(const std::string& tagOrPath) { return ControlIn(Dump(), tagOrPath); }
  // Waits (bounded) until the add-in's log holds the text.
  bool Logged(const std::string& text, int timeoutMs = 10000) {
    return testing_support::WaitUntil([&] { return HostedLog().find(text) != std::string::npos; }, timeoutMs);
  }
  bool Invoked(int32_t id, size_t atLeast, int timeoutMs = 10000) {
    return testing_support::WaitUntil([&] { return InvokedCount(id) >= atLeast; }, timeoutMs);
  }

  testing_support::TempRoot root;
  std::filesystem::path store = root.path() / "store";
  hub_testing::HubService hub;
  desktop_testing::ScriptedDesktopClient desk;
  std::unique_ptr<MailHostClient> host;
};

// With the call controller's agents logged in before the host starts: the road to the phone's lines is done
// once the line box shows the one line of the account.
class AddinInMailHostWithLines : public AddinInMailHost {
 public:  // the shared call sequences run on it
  void SetUp() override {
    AddinInMailHost::SetUp();
    if (HasFatalFailure()) return;
    ScriptAccount(cc, "lines");
    callcontroller_testing::LineAnswer line = callcontroller_testing::Button(0, 1, toolbar_testing::kPhone);
    line.Set("LineID", "10").Set("Name", "2001").Set("ButtonFunction", "0").Set("ButtonLabel", "");
    cc.SetButtons({line});
    ASSERT_TRUE(cc.LogIn(hub.Port()));
    StartHost();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(cc.WaitRequests("LineQuery", 1, 30000)) << HostedLog();
    ASSERT_TRUE(Shows({"2001 - Idle"})) << testing::PrintToString(Items());
  }
  bool Shows(const std::vector<std::string>& items) {
    return testing_support::WaitUntil([&] { return Items() == items; }, 10000);
  }
  DumpedControl LineBox() { return ControlOf("9"); }

  bool LoadLines(std::vector<callcontroller_testing::LineAnswer> answers, int autoSelectButton = -1) {
    for (auto& answer : answers) answer.Set("AutoSelectButton", std::to_string(autoSelectButton));
    cc.SetButtons(answers);
    const size_t handled = InvokedCount(mailaddin::kDispProcessLineQuery);
    const size_t queries = cc.Requests("LineQuery").size();
    // The phone's status "Connected" has the add-in ask for its lines anew.
    if (!cc.PublishToPhone(toolbar_testing::kPhone, callcontroller_testing::PhoneStatusText("Connected")).ok()) {
      return false;
    }
    return cc.WaitRequests("LineQuery", queries + 1) &&
           Invoked(mailaddin::kDispProcessLineQuery, handled + answers.size()) && Settled();
  }
  bool Publish(const std::string& kind, const callcontroller_testing::Call& call) {
    const int32_t method =
        kind == "CallState" ? mailaddin::kDispProcessCallStateMessage : mailaddin::kDispProcessCallInfoMessage;
    const size_t before = InvokedCount(method);
    if (!cc.PublishToPhone(toolbar_testing::kPhone, callcontroller_testing::CallText(kind, call)).ok()) return false;
    return Invoked(method, before + 1) && Settled();
  }
  // A notice of the phone; replies: the line query answers it brings (the query asked again).
  bool PublishNotice(const std::string& kind, const std::string& text, size_t replies) {
    const int32_t method =
        kind == "PhoneStatus" ? mailaddin::kDispProcessPhoneStatusMessage : mailaddin::kDispProcessLineNotification;
    const std::string log = HostedLog();
    const size_t before = InvokedCount(method, log), answered = InvokedCount(mailaddin::kDispProcessLineQuery, log);
    if (!cc.PublishToPhone(toolbar_testing::kPhone, text).ok()) return false;
    return Invoked(method, before + 1) && Invoked(mailaddin::kDispProcessLineQuery, answered + replies, 20000) &&
           Settled();
  }
  // The host answers once the mail client's thread has done what came before the command.
  bool Settled() { return !Dump().empty(); }
  std::vector<std::string> Items() { return LineBox().items(); }
  // The selected item from 0, as the toolbar's tables count; -1 none.
  int Selected() { return LineBox().index() - 1; }
  toolbar_testing::ButtonState Button(uint32_t command) {
    const DumpedControl button = ControlOf(Utf8(kButtonTags.at(command)));
    return {button.visible(), button.enabled(), false};
  }
  // What the host shows of the add-in's lines: a selection among the items.
  void ExpectListAndItemsAgree() {
    const DumpedControl box = LineBox();
    EXPECT_GE(box.index(), 0);
    EXPECT_LE(box.index(), static_cast<int>(box.items().size()));
  }
  std::vector<std::pair<std::string, std::string>> Balloons() {  // title, text
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& line : host->Command("balloons")) {
      if (line.rfind("balloon ", 0) != 0) continue;
      const size_t bar = line.find('|');
      shown.push_back({line.substr(8, bar - 8), line.substr(bar + 1)});
    }
    return shown;
  }

  callcontroller_testing::ScriptedController cc;
};

}  // namespace addin_testing
