// The registered add-in in the mail host on a private X server, driven with xdotool: the add-in finds the edit
// window the host makes for its combo and filters its keys (the host reports what reached the edit's own
// procedure); the help menu's About box, help page and mails; the line box's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "addincommon/PhoneLine.h"
#include "browsertoolbar/tests/host_helpers.h"
#include "host_where.h"
#include "hosted_addin.h"
#include "mailaddin/AddinIds.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/ui/shell.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/browser/host_client.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"
#include "testing/fixtures.h"
#include "testing/x/XFixture.h"

namespace {

using namespace addin_testing;
using testing_support::WaitUntil;
using x_testing::Xdotool;

std::string AddinLog() { return testing_support::ReadFile(Configure::GetOLToolbarLogFile()); }

size_t LogCount(const std::string& text) {
  size_t n = 0;
  for (const std::string& line : testing_support::SplitLines(AddinLog(), "\n")) n += line.find(text) != std::string::npos;
  return n;
}

struct EditBox {
  uint32_t handle = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
};

class MailHostOnX : public ::testing::Test, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
    Settings settings = OnHub(hub.Port(), "keys", "Sip-Word");
    BeforeHost(settings);
    if (HasFatalFailure()) return;
    WriteSettings(settings);
    std::string output;
    ASSERT_EQ(browser_testing::RunRegsvr({ZV_ADDIN_MODULE}, &output), 0) << output;
    std::filesystem::create_directories(root.path() / "store" / "Contacts");
    host = std::make_unique<testing_support::Child>(
        ZV_MAIL_HOST, std::vector<std::string>{"--version", std::to_string(GetParam()), "--store",
                                               (root.path() / "store").string()});
    ASSERT_TRUE(host->WaitForLine("ready", 60000));  // a loaded machine starts it slowly
    std::string ids;
    browser_testing::RunProgram("/usr/bin/xdotool", {"search", "--name", "^Mail$"}, &ids);
    ASSERT_FALSE(ids.empty());
    window = ids.substr(0, ids.find('\n'));
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}));
    // The desktop client tells the add-in that the user is logged in: the bar and its dial box are enabled.
    ASSERT_TRUE(desk.LogIn(hub.Port()));
    ASSERT_TRUE(desk.WaitSubscriptions(desktop_testing::kLoginStatusEvent, 1, "", 20000)) << AddinLog();
    ASSERT_TRUE(desk.PublishLoginStatus("In").ok());
    ASSERT_TRUE(WaitUntil([&] { return DialBoxField(kEnabled) == "1"; }, 10000)) << AddinLog();
    ASSERT_TRUE(WaitTakenEdit()) << AddinLog();
  }
  // What a case needs on the hub and in the settings before the host starts.
  virtual void BeforeHost(Settings&) {}
  void TearDown() override {
    if (!host) return;
    host->Send("quit\n");
    EXPECT_EQ(host->Wait(20000), 0);
  }
  static std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
  }
  std::vector<std::string> Command(const std::string& line, bool untilEnd = false) {
    host->Send(line + "\n");
    std::vector<std::string> out;
    std::string answer;
    while (host->ReadLine(answer, 10000)) {
      out.push_back(answer);
      if (!untilEnd || answer == "end") break;
    }
    return out;
  }
  EditBox Box() {
    EditBox box;
    auto lines = Command("editbox");
    if (lines.empty() || lines[0].rfind("editbox ", 0) != 0) return box;
    std::istringstream words(lines[0].substr(8));
    words >> box.handle >> box.x >> box.y >> box.width >> box.height;
    std::string rest;
    std::getline(words, rest);
    size_t at = rest.find("text=");
    if (at != std::string::npos) box.text = rest.substr(at + 5);
    return box;
  }
  std::vector<std::string> EditLog() {
    auto lines = Command("edit-log", true);
    if (!lines.empty()) lines.pop_back();
    edits.insert(edits.end(), lines.begin(), lines.end());
    return edits;
  }
  bool EditGot(const std::string& entry) {
    auto all = EditLog();
    return std::find(all.begin(), all.end(), entry) != all.end();
  }
  // Presses the keys, then Left as a marker that passes: once the edit has the marker, every key before it is in.
  void Keys(const std::vector<std::string>& keys) {
    edits.clear();
    EditLog();
    edits.clear();
    std::vector<std::string> args = {"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    args.push_back("Left");
    ASSERT_TRUE(Xdotool(args));
    ASSERT_TRUE(WaitUntil([&] { return EditGot("keyup 37"); }, 10000)) << testing::PrintToString(edits);
  }
  // A field of the dial box's line of the dump (path|type|caption|tooltip|tag|picture|mask|visible|enabled|group|
  // style|text|...); empty when there is none.
  std::string DialBoxField(size_t field) {
    for (const std::string& line : Command("dump", true)) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string part; std::getline(parts, part, '|');) fields.push_back(part);
      if (fields.size() > field && fields[1] == "4") return fields[field];
    }
    return {};
  }
  static constexpr size_t kEnabled = 8, kText = 11;
  // A bounded wait until the add-in has taken the edit the bar has now; that edit's box.
  bool WaitTakenEdit(EditBox* taken = nullptr) {
    EditBox now;
    const bool done = WaitUntil([&] {
      now = Box();
      return now.handle != 0 && LogCount("window handle:" + Hex(now.handle)) >= 1;
    }, 15000);
    if (taken) *taken = now;
    return done;
  }
  // Clicks the middle of the dial box's edit once the add-in has taken the edit the bar has now.
  void ClickTakenEdit() {
    EditBox now;
    ASSERT_TRUE(WaitTakenEdit(&now)) << AddinLog();
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(now.x + now.width / 2),
                         std::to_string(now.y + now.height / 2), "click", "1"}));
  }

  // The dump's path of the bar's control with that caption ("2.1"); empty when there is none.
  std::string PathOf(const std::string& caption) {
    for (const std::string& line : Command("dump", true)) {
      const size_t first = line.find('|'), second = line.find('|', first + 1), third = line.find('|', second + 1);
      if (third != std::string::npos && line.substr(second + 1, third - second - 1) == caption) {
        return line.substr(0, first);
      }
    }
    return {};
  }
  // Opens the menu of the bar with a click on its button, then clicks the menu's entry with that caption.
  void ChooseInMenu(const std::string& caption) {
    const std::string entry = PathOf(caption);
    ASSERT_NE(entry.find('.'), std::string::npos) << caption;
    ASSERT_TRUE(ClickMiddle(WhereOf(Command("where control " + entry.substr(0, entry.find('.'))).at(0)).box));
    Where shown;
    ASSERT_TRUE(WaitUntil([&] { return (shown = WhereOf(Command("where control " + entry).at(0))).box.w > 0; },
                          10000))
        << caption;
    ASSERT_TRUE(ClickMiddle(shown.box));
  }

  testing_support::TempRoot root;
  hub_testing::HubService hub;
  desktop_testing::ScriptedDesktopClient desk;
  x_testing::VirtualDisplay x{1024, 768};
  std::unique_ptr<testing_support::Child> host;
  std::string window;
  std::vector<std::string> edits;
};

TEST_P(MailHostOnX, TheDialBoxTakesOnlyDigitsAndItsEnterEscapeAndDownNeverReachTheEdit) {
  EditBox box = Box();
  ASSERT_GT(box.width, 0);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(box.x + box.width / 2),
                       std::to_string(box.y + box.height / 2), "click", "1"}));
  Keys({"1", "0", "2", "a", "9", "3"});  // the digits' ends among them
  EXPECT_EQ(Box().text, "10293");
  EXPECT_TRUE(EditGot("char 49"));
  EXPECT_FALSE(EditGot("char 97"));
  EXPECT_TRUE(EditGot("keydown 65"));  // the letter's key goes on; its character does not

  Keys({"Down"});
  EXPECT_FALSE(EditGot("keydown 40"));
  EXPECT_FALSE(EditGot("keyup 40"));
  const size_t enters = LogCount("ProcessDirNumEnter");
  Keys({"Return"});
  EXPECT_FALSE(EditGot("keydown 13"));
  EXPECT_FALSE(EditGot("char 13"));
  EXPECT_TRUE(WaitUntil([&] { return LogCount("ProcessDirNumEnter") > enters; }, 5000));
  const size_t escapes = LogCount("ProcessDirNumEscape");
  Keys({"Escape"});
  EXPECT_FALSE(EditGot("keydown 27"));
  EXPECT_TRUE(WaitUntil([&] { return LogCount("ProcessDirNumEscape") > escapes; }, 5000));
  EXPECT_EQ(Box().text, "10293");

  // Leaving the box: the host drops typing that is not committed, but the add-in has made it the box's text.
  ASSERT_EQ(Command("unfocus"), std::vector<std::string>{"ok unfocus"});
  ASSERT_TRUE(WaitUntil([&] { return EditGot("killfocus 0"); }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return DialBoxField(kText) == "10293"; }, 5000)) << DialBoxField(kText);
}

TEST_P(MailHostOnX, ANewEditOfTheBoxIsTakenFromVersion14OnAndTheComposeWindowsBodyNever) {
  const size_t found = LogCount("found combo textbox");
  const EditBox first = Box();
  // A compose window's body is a rich edit too: offered, never taken.
  const size_t offered = LogCount("class name:" + std::string(GetParam() >= 14 ? "RICHEDIT60W" : "RichEdit20W"));
  ASSERT_EQ(Command("new-mail"), std::vector<std::string>{"ok new-mail"});
  ASSERT_TRUE(WaitUntil([&] {
    return LogCount("class name:" + std::string(GetParam() >= 14 ? "RICHEDIT60W" : "RichEdit20W")) > offered;
  }, 5000));
  Command("dump", true);  // the host has run the add-in's posts
  EXPECT_EQ(LogCount("found combo textbox"), found);

  // A change of the box's text draws the bar again: version 14 makes the box's edit anew.
  ASSERT_EQ(Command("type 42"), std::vector<std::string>{"ok type"});
  if (GetParam() >= 14) {
    ASSERT_TRUE(WaitUntil([&] {
      EditBox now = Box();
      return now.handle != first.handle && LogCount("window handle:" + Hex(now.handle)) >= 1;
    }, 10000));
    EXPECT_EQ(LogCount("found combo textbox"), found + 1);
  } else {
    Command("dump", true);
    EXPECT_EQ(Box().handle, first.handle);
    EXPECT_EQ(LogCount("found combo textbox"), found);
  }
  // The box's edit, old or new, filters the keys.
  EditBox now = Box();
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(now.x + now.width / 2),
                       std::to_string(now.y + now.height / 2), "click", "1"}));
  Keys({"End", "7", "b"});
  EXPECT_EQ(Box().text, "427");
}

TEST_P(MailHostOnX, TheAboutItemShowsTheAboutBoxWhollyOnTheScreenAndOkClosesIt) {
  // The mail window stands at the bottom right, partly off the screen: a box centred on it would be cut.
  ASSERT_TRUE(Xdotool({"windowmove", "--sync", window, "700", "500"}));
  ASSERT_TRUE(WaitUntil([&] { return WhereOf(Command("where control 2").at(0)).box.x >= 700; }, 10000));
  ChooseInMenu("About Parleon Desk");
  x_testing::TopWindow about;
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& shown : x_testing::MappedWindows(host->pid())) {
      if (shown.name == "About Kestrin Parleon Desk") about = shown;
    }
    return about.id != 0;
  }, 10000)) << AddinLog();
  x_testing::KeepGrab(x_testing::GrabScreen(), "about");
  EXPECT_GT(about.rect.width, 200);
  EXPECT_GT(about.rect.height, 150);
  EXPECT_GE(about.rect.x, 0);
  EXPECT_GE(about.rect.y, 0);
  EXPECT_LE(about.rect.x + about.rect.width, 1024);
  EXPECT_LE(about.rect.y + about.rect.height, 768);

  // The box is modal: the host goes on answering; Return is its OK.
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(about.id)}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& shown : x_testing::MappedWindows(host->pid())) {
      if (shown.name == "About Kestrin Parleon Desk") return false;
    }
    return true;
  }, 10000));
  EXPECT_EQ(LogCount("the About box cannot be shown"), 0u);
}

TEST_P(MailHostOnX, TheHelpItemOpensTheSuitesHelpFileThroughTheOpenerAndNoOtherFile) {
  ASSERT_EQ(Command("record-opens"), std::vector<std::string>{"ok record-opens"});
  // A help file that is a link to a file outside the suite's folder is not opened.
  const std::filesystem::path help = Configure::GetHelpFilePath();
  std::filesystem::create_directories(platform::AppDir());
  std::filesystem::create_symlink("/etc/passwd", help);
  ChooseInMenu("Help");
  ASSERT_TRUE(WaitUntil([&] { return LogCount("OpenHelpFile - file://") == 1; }, 10000)) << AddinLog();
  EXPECT_EQ(Command("opens", true), std::vector<std::string>{"end"});

  std::filesystem::remove(help);
  testing_support::WriteFile(help, "help\n");
  ChooseInMenu("Help");
  std::vector<std::string> opens;
  ASSERT_TRUE(WaitUntil([&] { return (opens = Command("opens", true)).size() == 2; }, 10000)) << AddinLog();
  EXPECT_EQ(opens[0], "open /usr/bin/xdg-open " + platform::ui::FileLink(help.string()));
  EXPECT_EQ(LogCount("OpenHelpFile - file://"), 1u);
}

// The help page shipped beside the programs, installed in the application folder, opens through the opener the
// suite names (a program of the test that records what it was given); where there is no opener, Help and the
// support mail say so in a box instead of doing nothing.
TEST_P(MailHostOnX, TheHelpItemOpensTheShippedHelpPageAndWithoutAnOpenerABoxSaysSo) {
  const std::filesystem::path help = Configure::GetHelpFilePath();
  std::filesystem::create_directories(help.parent_path());
  std::error_code error;
  ASSERT_TRUE(std::filesystem::copy_file(testing_support::BinDir() / help.filename(), help, error)) << error.message();
  EXPECT_NE(testing_support::ReadFile(help).find("<h1>Parleon Desk</h1>"), std::string::npos);
  const std::filesystem::path opened = root.path() / "opened.txt", opener = root.path() / "opener";
  testing_support::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + opened.string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  auto setOpener = [](const std::string& path) {
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\Parleon Office",
                                       platform::KEY_ALL_ACCESS, key),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(key.WriteString("Launcher", path), platform::ERROR_SUCCESS);
  };
  setOpener(opener.string());
  ChooseInMenu("Help");
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(opened); }, 10000)) << AddinLog();
  EXPECT_TRUE(WaitUntil([&] { return testing_support::ReadFile(opened) == platform::ui::FileLink(help.string()) + "\n"; },
                        10000))
      << testing_support::ReadFile(opened);

  setOpener((root.path() / "no-opener").string());
  ASSERT_EQ(Command("box-answer 1"), std::vector<std::string>{"ok box-answer"});
  const std::filesystem::path hostLog = platform::RootDir("log") / "zvmailhost.log";
  struct Case {
    const char* item;
    std::string target;
  } const cases[] = {{"Help", help.string()}, {"Send Us Feedback", "mailto:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ChooseInMenu(c.item);
    const std::string said = "box \"Parleon Desk\": Cannot open " + c.target;
    EXPECT_TRUE(WaitUntil([&] { return testing_support::ReadFile(hostLog).find(said) != std::string::npos; }, 10000))
        << testing_support::ReadFile(hostLog);
  }
  EXPECT_EQ(testing_support::ReadFile(opened), platform::ui::FileLink(help.string()) + "\n");
}

// With the call controller's agents on the hub before the host starts: the account's one line, 2001 on phone
// SEP0001.
class MailHostOnXWithLines : public MailHostOnX {
 protected:
  void BeforeHost(Settings& settings) override {
    settings.serverMode = 0;  // the scripted agents tell no server status
    browser_testing::ScriptOneLine(cc, "keys");
    ScriptAccount(cc, "keys");
    ASSERT_TRUE(cc.LogIn(hub.Port()));
  }
  std::string LineBox() {
    const std::string answer = Command("where control 9").at(0);
    const size_t shown = answer.find(' ', 3);
    return answer.rfind("ok ", 0) == 0 && shown != std::string::npos ? answer.substr(shown + 1) : "";
  }
  bool LineBoxShows(const std::string& text) {
    return WaitUntil([&] { return LineBox() == text; }, 10000);
  }

  callcontroller_testing::ScriptedController cc;
};

TEST_P(MailHostOnXWithLines, EnterTypedInTheDialBoxDialsItsDigitsAndEscapeHangsTheCallUpAndClosesTheDropDown) {
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBox();
  ClickTakenEdit();
  // One digit more than a call carries: refused at the box, nothing dialled.
  ASSERT_TRUE(Xdotool({"type", "--delay", "20", "123456789012345678901"}));
  ASSERT_TRUE(WaitUntil([&] { return Box().text == "123456789012345678901"; }, 5000)) << Box().text;
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  std::vector<std::string> balloons;
  EXPECT_TRUE(WaitUntil([&] { return (balloons = Command("balloons", true)).size() > 1; }, 10000));
  EXPECT_EQ(balloons.front(), "balloon |The number is too long: a call carries at most 20 digits");
  Command("close-balloons");
  EXPECT_TRUE(cc.Requests("LineDial").empty());
  ASSERT_TRUE(Xdotool({"key", "--repeat", "21", "--delay", "20", "BackSpace"}));
  ASSERT_TRUE(WaitUntil([&] { return Box().text.empty(); }, 5000)) << Box().text;
  Keys({"5", "5", "5", "x", "1", "2", "3", "4"});
  ASSERT_EQ(Box().text, "5551234");

  ASSERT_TRUE(Xdotool({"key", "Return"}));
  ASSERT_TRUE(cc.WaitRequests("LineDial", 1, 15000)) << AddinLog();
  EXPECT_EQ(cc.Requests("LineDial")[0].Text(),
            "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\n"
            "Company=\r\n");
  EXPECT_EQ(cc.Requests("LineDial")[0].from.rfind(mailaddin::addin_ids::kClientName, 0), 0u);
  EXPECT_FALSE(EditGot("keydown 13"));
  EXPECT_FALSE(EditGot("char 13"));

  // The agent's call; Escape in the box (its edit, made anew from version 14 on once dialling cleared it).
  callcontroller_testing::Call call = browser_testing::OwensCallToBob();
  call.state = 0x100;  // connected
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  ASSERT_TRUE(LineBoxShows("Connected... - Bob [5551234] - Line 2001")) << LineBox();
  // Both directory searches end with a page each: the drop-down opens under the dial box.
  const std::string addin = cc.Requests("LineDial")[0].from;
  const std::string suffix = addin.substr(std::string(mailaddin::addin_ids::kClientName).size());
  hub_testing::HubParty directory("zvSearchPages");
  ASSERT_TRUE(directory.LogInAuthorized(hub.Port()));
  const size_t opened = LogCount("ShowDropDown true");
  for (const char* search : {mailaddin::addin_ids::kSearchPersonal, mailaddin::addin_ids::kSearchCorporate}) {
    ASSERT_TRUE(directory
                    .Message(addin, "ViewClass=DirQueryResult\r\nId=" + std::string(search) + suffix +
                                        "\r\nStatus=Success\r\nPage=1\r\nTotalPages=1\r\nCount=1\r\n"
                                        "DisplayName#1=Bob\r\nBusinessTelephoneNumber#1=5551234\r\n")
                    .ok());
  }
  ASSERT_TRUE(WaitUntil([&] { return LogCount("ShowDropDown true") > opened; }, 10000)) << AddinLog();
  const size_t closed = LogCount("ShowDropDown false");
  ClickTakenEdit();
  Keys({"Escape"});
  ASSERT_TRUE(cc.WaitRequests("LineHangup", 1, 15000)) << AddinLog();
  EXPECT_EQ(cc.Requests("LineHangup")[0].Text(),
            "ViewClass=LineHangup\r\nline_id=10\r\ncall_id=41\r\nphone_id=SEP0001\r\nType=EndCall\r\n");
  EXPECT_FALSE(EditGot("keydown 27"));
  // The same Escape closed the drop-down.
  EXPECT_TRUE(WaitUntil([&] { return LogCount("ShowDropDown false") > closed; }, 10000)) << AddinLog();
  EXPECT_EQ(cc.Requests("LineDial").size(), 1u);
}

TEST_P(MailHostOnXWithLines, TheLineBoxKeepsTheWidthTheAddinSetDuringACallAndAfterALongNumber) {
  constexpr int kAddinWidth = 210;  // the width the add-in gives its line box
  auto lineBox = [&] { return WhereOf(Command("where control 9").at(0)); };
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBox();
  EXPECT_EQ(lineBox().box.w, kAddinWidth);

  callcontroller_testing::Call call = browser_testing::OwensCallToBob();
  call.state = 0x100;  // connected
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  ASSERT_TRUE(LineBoxShows("Connected... - Bob [5551234] - Line 2001")) << LineBox();
  EXPECT_EQ(lineBox().box.w, kAddinWidth);

  call.calledName = "Bartholomew Fitzgerald-Montgomery of Accounts Receivable";
  call.calledNumber = "004930123456789012345678901234";
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  ASSERT_TRUE(WaitUntil([&] { return LineBox().find(call.calledNumber) != std::string::npos; }, 10000)) << LineBox();
  EXPECT_EQ(lineBox().box.w, kAddinWidth);

  call.state = line_state::kIdle;  // the call is over
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBox();
  // Still shown beside the other controls of the row ("where" finds no control behind the row's chevron).
  EXPECT_EQ(lineBox().box.w, kAddinWidth);
  x_testing::KeepGrab(x_testing::GrabScreen(), "linebox");
}

INSTANTIATE_TEST_SUITE_P(OutlookVersions, MailHostOnXWithLines, ::testing::Values(12, 14),
                         [](const ::testing::TestParamInfo<int>& info) { return "Outlook" + std::to_string(info.param); });

INSTANTIATE_TEST_SUITE_P(OutlookVersions, MailHostOnX, ::testing::Values(12, 14),
                         [](const ::testing::TestParamInfo<int>& info) { return "Outlook" + std::to_string(info.param); });

// Started from a desktop or in the background (its input at its end at once), the mail host reads no commands
// but stays with its window, until the window is closed as a window manager closes it; that ends the host.
TEST(MailHostWithoutInput, StaysWithItsWindowUntilTheWindowIsClosed) {
  x_testing::VirtualDisplay x{1024, 768};
  ASSERT_TRUE(x.ok()) << x.error();
  setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
  testing_support::TempRoot root;
  std::filesystem::create_directories(root.path() / "store" / "Contacts");
  testing_support::Child host(ZV_MAIL_HOST, {"--store", (root.path() / "store").string()});
  ASSERT_TRUE(host.WaitForLine("ready", 60000));  // a loaded machine starts it slowly
  host.CloseInput();
  ASSERT_TRUE(host.WaitForLine("input ended", 20000));
  std::vector<uint64_t> windows;
  ASSERT_TRUE(WaitUntil([&] { return !(windows = x_testing::VisibleWindowsNamed("Mail")).empty(); }, 20000));
  EXPECT_EQ(host.Wait(0), -1) << "the host ended with its input";
  ASSERT_TRUE(x_testing::CloseWindow(windows.front()));
  EXPECT_EQ(host.Wait(20000), 0);
}

}  // namespace
