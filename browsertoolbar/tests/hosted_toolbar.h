// The toolbar under test as the registered module in the browser host (offscreen), on zvLSS run as a service in
// the test's machine root, with the scripted call controller's agents: the user's account and phone SEP0001 come
// from the directory agent, the lines from the call controller's answers; everything the tables read comes
// through the host's dump and the module's log file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "browsertoolbar/tests/host_helpers.h"
#include "browsertoolbar/tests/toolbar_under_test.h"
#include "testing/browser/host_client.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"

namespace toolbar_testing {

inline std::string ModuleLog() {
  std::error_code error;
  const std::filesystem::path path = Configure::GetIEToolbarLogFile();
  return std::filesystem::exists(path, error) ? testing_support::ReadFile(path) : std::string();
}

// The module's log, line by line, without the blanks that end a line.
inline std::vector<std::string> ModuleLogLines() {
  std::vector<std::string> lines = testing_support::SplitLines(ModuleLog(), "\n");
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  }
  return lines;
}

// The lines of the module's log that end with the text.
inline size_t LogLinesEndingWith(const std::string& text) {
  size_t count = 0;
  for (const auto& line : ModuleLogLines()) count += line.ends_with(text);
  return count;
}

// The pictures of the line box's image list in the order the toolbar puts them there (its icons, then its
// bitmaps): the dump tells an entry's picture by its index in that list.
inline constexpr uint32_t kLineBoxPictures[] = {238, 237, 240, 243, 241, 222, 236, 245, 249, 212,
                                                248, 366, 421, 424, 423, 422, 431, 433, 435, 437};

class ToolbarInHostWithLines : public ::testing::Test, public ToolbarUnderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();  // its machine root is the test's
    ASSERT_EQ(browser_testing::SetUpToolbarModule("lines", "Sip-Word"), "");
    const std::string page = (hub.Root() / "index.html").string();
    testing_support::WriteFile(page, "<html><head><title>Page</title></head><body><p>Text</p></body></html>\n");
    host = std::make_unique<browser_testing::HostClient>(std::vector<std::string>{page});
    ASSERT_TRUE(host->ok());
    ASSERT_TRUE(desk.LogIn(hub.Port()));
    browser_testing::ScriptOneLine(cc, "lines");
    if (!WithDirectory()) {
      ASSERT_TRUE(cc.LogIn(hub.Port(), callcontroller_testing::kCallController));
      ASSERT_TRUE(Logged("CallController ready"));
      ASSERT_TRUE(RoadDone());
      return;
    }
    ASSERT_TRUE(cc.LogIn(hub.Port()));
    // The road to the phone's lines: the account, the phone list, the line query and its one reply, and the
    // reload's query when the toolbar heard of the call controller as absent first.
    ASSERT_TRUE(LineQueriesDone(1, 30000));
    ASSERT_TRUE(Logged("CallController ready"));
    ASSERT_TRUE(RoadDone());
    ASSERT_TRUE(LineQueriesDone(ReloadsTheLines() ? 2 : 1));
    ASSERT_TRUE(Shows({"2001 - Idle"})) << browser_testing::LineBoxItems(Dump());
  }
  void TearDown() override {
    if (host && host->ok()) host->Ask("close");
  }
  // A call controller that logs in after the toolbar heard of it as absent has the lines reloaded a second
  // later. Known once the toolbar has heard it come ("CallController ready"): its notices came in that order.
  static bool ReloadsTheLines() {
    const std::string log = ModuleLog();
    const size_t absent = log.find("OnTrackerNotification - zvCallController - disconnected");
    return absent != std::string::npos && absent < log.find("CallController ready");
  }
  // The road is done once that reload (if one comes) has handed its query over.
  bool RoadDone() {
    if (!ReloadsTheLines()) return true;
    return testing_support::WaitUntil([] { return LogLinesEndingWith("ReloadPhoneLineThreadProc exits") >= 1; },
                                      10000);
  }
  // Without it only the call controller logs in: the toolbar learns no account and no phone.
  virtual bool WithDirectory() const { return true; }

  std::vector<std::string> Dump() { return host->Command("dump"); }
  // Waits (bounded) until the line box shows these entries.
  bool Shows(const std::vector<std::string>& entries) {
    return testing_support::WaitUntil([&] { return Entries() == entries; }, 10000);
  }
  // The line box's own line of the dump: its chosen entry, its entries' pictures and indents.
  std::string LineBoxLine(const std::vector<std::string>& dump) {
    std::string found;
    for (const auto& line : dump) {
      if (line.rfind("comboex 0 ", 0) == 0) found = line;
    }
    return found;
  }
  static std::vector<std::string> Split(const std::string& text) {
    return text.empty() ? std::vector<std::string>{} : testing_support::SplitLines(text, "|");
  }

  // The toolbar's client name, as the directory agent saw it on the account query.
  std::string ToolbarName() {
    for (const auto& request : cc.Requests("DirQuery")) {
      if (callcontroller_testing::Value(request.Text(), "Id").rfind("IETOOLBAR_USER_ACCOUNT_QUERY_ID", 0) == 0) {
        return request.from;
      }
    }
    return "";
  }
  size_t LineQueries() override { return cc.RequestsFrom("LineQuery", ToolbarName()).size(); }
  // Waits until the toolbar has sent at least count line queries, the agent has answered each of them, and the
  // toolbar has handled every reply the agent sent to its end: no query of this toolbar is under way any more.
  // The replies are handled one after another, so the last one has ended once a line that ends a reply's handling
  // follows its first line in the log (a reply's call information ends as a publication's does, so a count of
  // those taken too early would take the reply's end for the next publication's).
  bool LineQueriesDone(size_t count, int timeoutMs = 20000) {
    std::string name;
    if (!testing_support::WaitUntil([&] { return !(name = ToolbarName()).empty(); }, timeoutMs) ||
        !cc.WaitAnswered("LineQuery", name, count, timeoutMs)) {
      return false;
    }
    size_t replies = 0;
    for (const auto& request : cc.RequestsFrom("LineQuery", name)) replies += request.replies;
    return testing_support::WaitUntil([&] { return LineQueryRepliesEnded() >= replies; }, timeoutMs);
  }
  // The replies the toolbar has handled: each begins with the same line, the last counts once its end is logged.
  static size_t LineQueryRepliesEnded() {
    size_t begun = 0;
    bool ended = true;
    for (const std::string& line : ModuleLogLines()) {
      if (line.ends_with("CMFToolbar::ProcessLineQuery")) {
        ++begun;
        ended = false;
      } else if (line.ends_with("ProcessCallInfoMessage ends") || line.ends_with("LineQueryMessage count = 0 , quit") ||
                 line.ends_with("ProcessCallInfoMessage - msg NULL - quit") ||
                 line.ends_with("LineQueryMessage passed in is NULL , quit")) {
        ended = true;
      }
    }
    return ended ? begun : begun - 1;
  }

  bool LoadLines(std::vector<callcontroller_testing::LineAnswer> answers, int autoSelectButton = -1) override {
    for (auto& answer : answers) answer.Set("AutoSelectButton", std::to_string(autoSelectButton));
    cc.SetButtons(answers);
    const size_t queries = LineQueries();
    // The phone's status "Connected" has the toolbar ask for its lines anew; a query still under way from the
    // sequence before is answered and handled first too.
    if (!cc.PublishToPhone(kPhone, callcontroller_testing::PhoneStatusText("Connected")).ok()) return false;
    return LineQueriesDone(queries + 1);
  }
  bool Publish(const std::string& kind, const callcontroller_testing::Call& call) override {
    const std::string end = kind == "CallState" ? "ProcessCallStateMessage ends" : "ProcessCallInfoMessage ends";
    const size_t before = LogLinesEndingWith(end);
    if (!cc.PublishToPhone(kPhone, callcontroller_testing::CallText(kind, call)).ok()) return false;
    return testing_support::WaitUntil([&] { return LogLinesEndingWith(end) > before; }, 10000);
  }
  bool PublishNotice(const std::string& kind, const std::string& text, size_t replies) override {
    const std::string handled = kind == "PhoneStatus" ? "ProcessPhoneStatusMessage - phone status code:"
                                                      : "CMFToolbar::ProcessLineNotification";
    const size_t before = browser_testing::ToolbarLogCount(handled);
    const size_t answered = LogLinesEndingWith("CMFToolbar::ProcessLineQuery");
    const size_t queries = LineQueries();
    if (!cc.PublishToPhone(kPhone, text).ok()) return false;
    if (!testing_support::WaitUntil([&] { return browser_testing::ToolbarLogCount(handled) > before; }, 10000)) {
      return false;
    }
    if (replies == 0) return true;
    // The query it sent, answered, and the replies handled.
    return LineQueriesDone(queries + 1) && LogLinesEndingWith("CMFToolbar::ProcessLineQuery") >= answered + replies;
  }
  std::vector<std::string> Entries() override { return Split(browser_testing::LineBoxItems(Dump())); }
  std::vector<uint32_t> Pictures() override {
    std::vector<uint32_t> pictures;
    for (const auto& index : Split(browser_testing::DumpField(LineBoxLine(Dump()), "images"))) {
      const int at = std::atoi(index.c_str());
      pictures.push_back(at >= 0 && at < static_cast<int>(std::size(kLineBoxPictures)) ? kLineBoxPictures[at] : 0);
    }
    return pictures;
  }
  std::vector<int> Indents() override {
    std::vector<int> indents;
    for (const auto& indent : Split(browser_testing::DumpField(LineBoxLine(Dump()), "indents"))) {
      indents.push_back(std::atoi(indent.c_str()));
    }
    return indents;
  }
  int Selected() override {
    const std::string selected = browser_testing::DumpField(LineBoxLine(Dump()), "selected");
    return selected.empty() ? -3 : std::atoi(selected.c_str());
  }
  bool LineBoxEnabled() override {
    std::vector<std::string> dump = Dump();
    std::string line = LineBoxLine(dump);
    // "comboex 0 HANDLE ...": the widget's own line is "hwnd 0 HANDLE ...".
    const size_t from = 10, to = line.find(' ', from);
    if (line.empty() || to == std::string::npos) return false;
    const std::string state = browser_testing::DumpField(
        browser_testing::DumpLine(dump, "hwnd 0 " + line.substr(from, to - from) + " "), "state");
    return state.find(",enabled") != std::string::npos;
  }
  ButtonState Button(uint32_t command) override {
    for (const auto& line : Dump()) {
      if (line.rfind("hwnd 0 ", 0) != 0 ||
          browser_testing::DumpField(line, "class") != "ToolbarButton" + std::to_string(command)) {
        continue;
      }
      const std::string state = browser_testing::DumpField(line, "state");
      return {state.rfind("visible", 0) == 0, state.find(",enabled") != std::string::npos,
              state.find(",checked") != std::string::npos};
    }
    return {};
  }
  std::vector<ShownBalloon> ShownBalloons() override {
    std::vector<ShownBalloon> shown;
    for (const auto& line : Dump()) {
      auto rest = [&](const std::string& prefix) {
        const size_t at = line.find(' ', prefix.size() + 1);
        return at == std::string::npos ? std::string() : line.substr(at + 1);
      };
      if (line.rfind("balloon ", 0) == 0) {
        const std::string parent = browser_testing::DumpField(line, "parent");
        shown.push_back({"", "", parent == "window1" ? "toolbar" : parent == "OtherWindow" ? "other" : parent});
      } else if (line.rfind("balloon-title ", 0) == 0 && !shown.empty()) {
        shown.back().title = rest("balloon-title");
      } else if (line.rfind("balloon-text ", 0) == 0 && !shown.empty()) {
        shown.back().text = rest("balloon-text");
      }
    }
    return shown;
  }
  void CloseBalloons() override { host->Ask("close-balloons"); }
  bool Logged(const std::string& text) override {
    return testing_support::WaitUntil([&] { return ModuleLog().find(text) != std::string::npos; }, 5000);
  }
  size_t LoggedTimes(const std::string& text) override { return testing_support::CountOf(ModuleLog(), text); }

  callcontroller_testing::ScriptedController& Controller() override { return cc; }
  // Whether the band shows a button of the command.
  bool HasButton(uint32_t command) {
    const std::string button = "ToolbarButton" + std::to_string(command);
    for (const auto& line : Dump()) {
      if (browser_testing::DumpField(line, "class") == button) return true;
    }
    return false;
  }
  void Act(const Action& action) override {
    // A click on the band's button (on its arrow, answering its menu); the band has buttons for some only, and
    // hides or disables those that do not fit the line: the others come as the toolbar control's notice of the
    // click, as the toolbar's menus and keys reach them.
    const ButtonState shown = Button(action.command);
    const std::string click =
        (shown.shown && shown.enabled ? "press 0 " : "command 0 ") + std::to_string(action.command);
    if (!action.menuItem) {
      EXPECT_EQ(host->Ask(click), "ok");
      return;
    }
    EXPECT_EQ(host->Ask("menu-answer " + std::to_string(action.menuItem)), "ok");
    EXPECT_EQ(host->Ask(click + " arrow"), "ok");
    EXPECT_EQ(host->Ask("menu-answer 0"), "ok");
  }
  // The dial box is the band's first combo, the line box its second.
  void Type(const std::string& text) override { EXPECT_EQ(host->Ask("settext 0 0 " + text), "ok"); }
  void TypeTooLong() override {
    EXPECT_EQ(host->Ask("limit 0 0 0"), "ok");
    Type(std::string(101, '5'));
  }
  std::string DialBoxText() override {
    for (const auto& line : Dump()) {
      if (line.rfind("hwnd 0 ", 0) == 0 && browser_testing::DumpField(line, "class") == "Edit") {
        return browser_testing::DumpField(line, "text");
      }
    }
    return "(no dial box)";
  }
  void SelectEntry(int entry) override { EXPECT_EQ(host->Ask("select 0 1 " + std::to_string(entry)), "ok"); }
  void MakeOtherWindowActive() override { EXPECT_EQ(host->Ask("activate other"), "ok"); }
  void Settle() override {
    testing_support::WaitUntil([] { return false; }, 150);
    host->Ask("dump");
  }

  hub_testing::HubService hub;
  std::unique_ptr<browser_testing::HostClient> host;
  desktop_testing::ScriptedDesktopClient desk;
  callcontroller_testing::ScriptedController cc;
};

}  // namespace toolbar_testing
