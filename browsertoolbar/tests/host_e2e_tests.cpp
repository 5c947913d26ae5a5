// The whole road under the toolbar on a private X server: zvLSS as a service, the scripted call controller and
// desktop client on it, and the registered toolbar in the browser host, driven with xdotool as a user drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/host_helpers.h"
#include "platform/services/services.h"
#include "testing/browser/host_client.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/x/XFixture.h"

namespace {

using namespace browser_testing;
using testing_support::WaitUntil;
using x_testing::Xdotool;

constexpr const char* kLine = "line_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\n";
constexpr uint32_t kAboutButton = 113;
constexpr const char* kConnectedStatus = "|Internet Explorer Toolbar: Connected=32895|";

class ToolbarEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
    std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
    std::filesystem::create_directories(std::filesystem::path(Configure::GetSettingsFilePath()).parent_path());
    testing_support::WriteFile(Configure::GetSettingsFilePath(),
                               "<XKU><Servers><sipaccount><siploginname>owen</siploginname>"
                               "<sippassword isEncrypted=\"0\">Sip-Secret-1</sippassword></sipaccount>"
                               "<config servermode=\"0\"/></Servers><Debug writelog=\"1\" level=\"5\"/></XKU>\n");
    std::string output;
    ASSERT_EQ(RunRegsvr({(testing_support::BinDir() / "zvXKUToolbarIE.so").string()}, &output), 0) << output;
    page = (hub.Root() / "number.html").string();
    testing_support::WriteFile(page, "<html><head><title>Page</title></head><body>"
                                     "<p style=\"font-size:40px\">5551234</p></body></html>\n");

    ASSERT_TRUE(desk.LogIn(hub.Port()));
    ScriptOneLine(cc, "owen");
    ASSERT_TRUE(cc.LogIn(hub.Port()));

    host = std::make_unique<HostClient>(std::vector<std::string>{page}, !UserAnswersPopups());
    ASSERT_TRUE(host->ok());
    ASSERT_EQ(host->Ask("width 1000"), "ok");
    std::string ids;
    RunProgram("/usr/bin/xdotool", {"search", "--name", "zvbrowserhost 1"}, &ids);
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", ids.substr(0, ids.find('\n'))}));
    auto dump = host->Command("dump");
    toolbarBand = DumpField(DumpLine(dump, "band 0"), "menu") == "Parleon" ? 0 : 1;
  }
  void TearDown() override {
    if (host && host->ok()) {
      EXPECT_EQ(host->Quit(), 0);
    }
  }

  // The host shows the menus and boxes on the screen for xdotool to answer, in place of its script.
  virtual bool UserAnswersPopups() const { return false; }

  bool LineBoxShows(const std::string& items) {
    return WaitUntil([&] { return LineBoxItems(host->Command("dump")) == items; }, 10000);
  }

  // Narrows the window until the toolbar shows only the first pixels of the Dial button; the band's chevron.
  void NarrowToTheDialButton(Box& chevron) {
    std::vector<std::string> dump = host->Command("dump");
    const Box window = BoxOf(DumpField(DumpLine(dump, "window 1"), "screen") + ",0,0");
    const Box dial = OnScreen(dump, toolbarBand, {"ToolbarWindow32", "ToolbarButton103"});
    ASSERT_GT(dial.w, 0) << testing::PrintToString(dump);
    const int width = dial.x - window.x + 6 + 14;  // the chevron takes 14 pixels of the band
    ASSERT_EQ(host->Ask("width " + std::to_string(width)), "ok");
    dump = host->Command("dump");
    ASSERT_EQ(DumpField(DumpLine(dump, "window 1"), "width"), std::to_string(width));
    const std::string text = DumpField(DumpLine(dump, "band " + std::to_string(toolbarBand)), "chevronscreen");
    chevron = text == "none" ? Box{} : BoxOf(text);
    ASSERT_GT(chevron.w, 0) << DumpLine(dump, "band " + std::to_string(toolbarBand));
  }

  x_testing::VirtualDisplay x{1024, 768};
  hub_testing::HubService hub;
  desktop_testing::ScriptedDesktopClient desk;
  callcontroller_testing::ScriptedController cc;
  std::unique_ptr<HostClient> host;
  std::string page;
  int toolbarBand = 0;
};

TEST_F(ToolbarEndToEnd, ConnectsDialsADraggedNumberFollowsTheCallAndHangsUpOnEscape) {
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));

  // The About menu's status line, as a click on its button shows it.
  bool connected = WaitUntil(
      [&] {
        std::vector<std::string> now = host->Command("dump");
        Box about = OnScreen(now, toolbarBand, {"ToolbarWindow32", "ToolbarButton" + std::to_string(kAboutButton)});
        Xdotool({"mousemove", "--sync", std::to_string(about.x + about.w / 2), std::to_string(about.y + about.h / 2),
                 "click", "1"});
        std::string menu = DumpLine(host->Command("dump"), "menu ");
        return menu.find(kConnectedStatus) != std::string::npos;
      },
      20000);
  ASSERT_TRUE(connected) << DumpLine(host->Command("dump"), "menu ");

  // The number selected with a double click in the page, then dragged onto the dial box.
  std::vector<std::string> dump = host->Command("dump");
  Box edit = DialBoxOnScreen(dump, toolbarBand);
  ASSERT_GT(edit.w, 0) << testing::PrintToString(dump);
  ASSERT_TRUE(DragWordOfThePage(BoxOf(DumpField(DumpLine(dump, "page "), "screen")), edit));
  ASSERT_TRUE(cc.WaitRequests("LineDial", 1, 15000)) << testing::PrintToString(host->Command("dump"));
  EXPECT_EQ(cc.Requests("LineDial")[0].Text(),
            std::string("ViewClass=LineDial\r\n") + kLine + "Name=\r\nNumber=5551234\r\nCompany=\r\n");

  // The agent's notices of the call, live in the line box.
  callcontroller_testing::Call call = OwensCallToBob();
  call.state = 0x20;  // ring back
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  EXPECT_TRUE(LineBoxShows("Ring back... - Bob [5551234] - Line 2001")) << LineBoxItems(host->Command("dump"));
  call.state = 0x100;  // connected
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  ASSERT_TRUE(LineBoxShows("Connected... - Bob [5551234] - Line 2001")) << LineBoxItems(host->Command("dump"));
  x_testing::KeepGrab(x_testing::GrabScreen(), "connected");

  // Escape in the dial box ends the call.
  ASSERT_EQ(host->Ask("focus " + std::to_string(toolbarBand)), "ok");
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  ASSERT_TRUE(cc.WaitRequests("LineHangup", 1, 10000));
  EXPECT_EQ(cc.Requests("LineHangup")[0].Text(),
            "ViewClass=LineHangup\r\nline_id=10\r\ncall_id=41\r\nphone_id=SEP0001\r\nType=EndCall\r\n");
  call.state = 0x1;  // idle
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  EXPECT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));
  EXPECT_EQ(cc.Requests("LineDial").size(), 1u);
}

TEST_F(ToolbarEndToEnd, TheAnswerButtonIsGrayedOnAnIdleLineAfterAStartAndAfterTheHubCameBack) {
  // The Answer button's widget: "enabled", "disabled", or "none" while the toolbar shows none.
  auto answer = [&] {
    for (const auto& line : host->Command("dump")) {
      if (line.rfind("hwnd " + std::to_string(toolbarBand) + " ", 0) == 0 &&
          DumpField(line, "class") == "ToolbarButton107") {
        return std::string(DumpField(line, "state").find("disabled") != std::string::npos ? "disabled" : "enabled");
      }
    }
    return std::string("none");
  };
  auto freeToolbarSubscriptions = [&] {
    size_t count = 0;
    for (const auto& frame : desk.Subscriptions()) count += frame.event == "CallInfo.FreeToolbar";
    return count;
  };
  size_t subscriptions = 0;
  for (const char* when : {"start", "reconnect"}) {
    SCOPED_TRACE(when);
    // The lines idle, then the desktop client says the user is logged in: the toolbar is enabled again.
    ASSERT_TRUE(desk.WaitSubscriptions("CallInfo.FreeToolbar", subscriptions + 1, "", 30000));
    ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));
    const size_t enabled = ToolbarLogCount("User logging in - Enable Toolbar");
    ASSERT_TRUE(desk.PublishLoginStatus("In").ok());
    ASSERT_TRUE(WaitUntil([&] { return ToolbarLogCount("User logging in - Enable Toolbar") > enabled; }, 10000));
    EXPECT_EQ(answer(), "disabled");
    // A click on it answers nothing.
    const Box button = OnScreen(host->Command("dump"), toolbarBand, {"ToolbarWindow32", "ToolbarButton107"});
    ASSERT_GT(button.w, 0);
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(button.x + button.w / 2),
                         std::to_string(button.y + button.h / 2), "click", "1"}));
    x_testing::KeepGrab(x_testing::GrabScreen(), std::string("idle-after-") + when);
    EXPECT_FALSE(cc.WaitRequests("LineAnswer", 1, 1000));
    if (std::string(when) == "reconnect") break;

    // The hub goes and comes back on its port; its parties log in again, the toolbar after its retry.
    subscriptions = freeToolbarSubscriptions();
    hub_testing::StopHubService();
    ASSERT_TRUE(WaitUntil([&] { return LineBoxItems(host->Command("dump")) != "2001 - Idle"; }, 20000));
    ASSERT_EQ(platform::StartService(hub_testing::kService), platform::ERROR_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return desk.LogIn(hub.Port()); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return cc.LogIn(hub.Port()); }, 20000));
  }
}

TEST_F(ToolbarEndToEnd, ANarrowWindowsChevronListsTheCutOffButtonsAndDialsTheChosenSpeedDial) {
  cc.AddRows({.id = "IETOOLBAR_SPEEDQUERY_ID",
              .querySubstring = "FK_UsersID = 7",
              .rows = {{{"PKID", "1"}, {"Name", "Office"}, {"Number", "2001"}},
                       {{"PKID", "2"}, {"Name", "Bank"}, {"Number", "5550100"}}},
              .baseId = true});
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));
  const std::string band = std::to_string(toolbarBand);

  // Wide enough for every button: no chevron, and nothing to push.
  std::vector<std::string> dump = host->Command("dump");
  EXPECT_EQ(DumpField(DumpLine(dump, "band " + band), "chevron"), "0");
  EXPECT_EQ(host->Ask("chevron " + band), "error band " + band + " shows no chevron");
  EXPECT_EQ(DumpLine(host->Command("dump"), "menu "), "menu ");

  // Narrowed until the toolbar shows only the first pixels of the Dial button.
  Box chevron;
  ASSERT_NO_FATAL_FAILURE(NarrowToTheDialButton(chevron));
  auto push = [&] {
    return Xdotool({"mousemove", "--sync", std::to_string(chevron.x + chevron.w / 2),
                    std::to_string(chevron.y + chevron.h / 2), "click", "1"});
  };
  auto menuShows = [&](const std::string& menu) {
    return WaitUntil([&] { return DumpLine(host->Command("dump"), "menu ") == "menu " + menu; }, 10000);
  };

  // The first push asks the directory agent for the speed dials; the reply fills the Dial button's submenu.
  ASSERT_TRUE(push());
  ASSERT_TRUE(WaitUntil([&] { return DumpLine(host->Command("dump"), "menu ") != "menu "; }, 10000));
  EXPECT_EQ(DumpLine(host->Command("dump"), "menu ").rfind("menu &Dial{Speed Dial=32855|-", 0), 0u)
      << DumpLine(host->Command("dump"), "menu ");
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& request : cc.Requests("DirQuery")) {
          if (request.Text().find("IETOOLBAR_SPEEDQUERY_ID") != std::string::npos) return true;
        }
        return false;
      },
      10000));
  ASSERT_TRUE(WaitUntil([] { return ToolbarLogCount("speeddial Bank [5550100]") >= 1; }, 10000));

  // Pushed again with the second speed dial chosen: the cut-off buttons, the About button and the boxes not
  // among them (the Answer button grayed while no call rings).
  ASSERT_EQ(host->Ask("menu-answer 2"), "ok");
  ASSERT_TRUE(push());
  EXPECT_TRUE(menuShows("&Dial{Speed Dial=32855|-|Office [2001]=1|Bank [5550100]=2}|Answer=107"))
      << DumpLine(host->Command("dump"), "menu ");
  x_testing::KeepGrab(x_testing::GrabScreen(), "chevron");
  ASSERT_TRUE(cc.WaitRequests("LineDial", 1, 15000));
  EXPECT_EQ(cc.Requests("LineDial")[0].Text(),
            std::string("ViewClass=LineDial\r\n") + kLine + "Name=\r\nNumber=5550100\r\nCompany=\r\n");

  // The second push asked again; its reply replaces the entries rather than adding to them.
  ASSERT_EQ(host->Ask("menu-answer 0"), "ok");
  ASSERT_TRUE(WaitUntil([] { return ToolbarLogCount("speeddial Bank [5550100]") >= 2; }, 10000));
  ASSERT_TRUE(push());
  ASSERT_TRUE(WaitUntil([] { return ToolbarLogCount("CReBarEx::OnChevronPushed") >= 3; }, 10000));
  EXPECT_TRUE(menuShows("&Dial{Speed Dial=32855|-|Office [2001]=1|Bank [5550100]=2}|Answer=107"))
      << DumpLine(host->Command("dump"), "menu ");
  EXPECT_EQ(cc.Requests("LineDial").size(), 1u);
}

TEST_F(ToolbarEndToEnd, WhatTheUserTypedInTheDialBoxStaysWhenBothDirectoryRepliesOpenItsList) {
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));
  const Box edit = DialBoxOnScreen(host->Command("dump"), toolbarBand);
  ASSERT_GT(edit.w, 0);
  auto typed = [&] {
    for (const auto& line : host->Command("dump")) {
      if (line.rfind("hwnd " + std::to_string(toolbarBand) + " ", 0) == 0 && DumpField(line, "class") == "Edit") {
        return DumpField(line, "text");
      }
    }
    return std::string("no edit");
  };
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(edit.x + edit.w / 2), std::to_string(edit.y + edit.h / 2),
                       "click", "1"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "50", "5550"}));
  ASSERT_TRUE(WaitUntil([&] { return typed() == "5550"; }, 10000)) << typed();
  const size_t windows = x_testing::MappedWindows(host->child().pid()).size();

  // The personal and the corporate directory answer, each to the toolbar's own request id.
  const callcontroller_testing::Request account = cc.Requests("DirQuery").at(0);
  const std::string suffix = callcontroller_testing::Value(account.Text(), "Id").substr(
      std::string("IETOOLBAR_USER_ACCOUNT_QUERY_ID").size());
  for (const char* id : {"IETOOLBAR_SEARCH_PERSONAL_ID", "IETOOLBAR_SEARCH_CORPORATE_ID"}) {
    ASSERT_TRUE(cc.Send(callcontroller_testing::kDatabaseServer, account.from,
                        callcontroller_testing::DirResultText(id + suffix, 1, 1,
                                                              {{{"DisplayName", "Ann Lee"}, {"BusinessPhone", "5550123"}}}))
                    .ok());
  }
  // The list opens with both rows; the box still holds what was typed.
  ASSERT_TRUE(WaitUntil([] { return ToolbarLogCount("ensure visibility in dirquery") >= 1; }, 10000));
  EXPECT_TRUE(WaitUntil([&] { return x_testing::MappedWindows(host->child().pid()).size() > windows; }, 10000));
  x_testing::KeepGrab(x_testing::GrabScreen(), "typed");
  EXPECT_EQ(typed(), "5550");
  EXPECT_EQ(DumpField(DumpLine(host->Command("dump"), "comboex " + std::to_string(toolbarBand)), "selected"), "-1");
}

TEST_F(ToolbarEndToEnd, ANumberLongerThanACallCarriesIsRefusedInABalloonAtTheDialBox) {
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));
  struct Case {
    std::string typed;
    bool dialled;
  } cases[] = {
      {"123456789012345678901", false},  // one digit more than a call carries
      {"12345678901234567890", true},    // as many as it carries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t dials = cc.Requests("LineDial").size();
    const Box edit = DialBoxOnScreen(host->Command("dump"), toolbarBand);
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(edit.x + edit.w / 2),
                         std::to_string(edit.y + edit.h / 2), "click", "1"}));
    ASSERT_TRUE(Xdotool({"type", "--delay", "20", c.typed}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    if (c.dialled) {
      ASSERT_TRUE(cc.WaitRequests("LineDial", dials + 1, 15000));
      EXPECT_EQ(callcontroller_testing::Value(cc.Requests("LineDial").back().Text(), "Number"), c.typed);
      continue;
    }
    std::string balloon;
    EXPECT_TRUE(WaitUntil([&] { return !(balloon = DumpLine(host->Command("dump"), "balloon-text 0 ")).empty(); },
                          10000));
    EXPECT_EQ(balloon, "balloon-text 0 The number is too long: a call carries at most 20 digits");
    x_testing::KeepGrab(x_testing::GrabScreen(), "too-long");
    ASSERT_EQ(host->Ask("close-balloons"), "ok");
    // The number stays for the user to mend; what reaches the call controller would have been a part of it.
    EXPECT_EQ(cc.Requests("LineDial").size(), dials);
    ASSERT_TRUE(Xdotool({"key", "ctrl+a", "BackSpace"}));
  }
}

TEST_F(ToolbarEndToEnd, AQuitWithABalloonUpEndsTheHostPromptly) {
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));
  // A held call waiting for a conference keeps the Hold button it had while connected; a click on it is refused in
  // a balloon over the active window (none has the keyboard here).
  callcontroller_testing::Call call = OwensCallToBob();
  for (uint32_t state : {0x100u /* connected */, 0x1000u /* on hold, pending a conference */}) {
    const std::string shown = LineBoxItems(host->Command("dump"));
    call.state = state;
    ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
    ASSERT_TRUE(WaitUntil([&] { return LineBoxItems(host->Command("dump")) != shown; }, 10000)) << shown;
  }
  ASSERT_EQ(host->Ask("press " + std::to_string(toolbarBand) + " " + std::to_string(toolbar::ID_HOLD)), "ok");
  ASSERT_TRUE(WaitUntil([&] { return !DumpLine(host->Command("dump"), "balloon-text 0 ").empty(); }, 10000));
  x_testing::KeepGrab(x_testing::GrabScreen(), "balloon-at-quit");

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(host->Quit(), 0);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  // The toolbar's own shutdown takes a moment; a balloon left up adds nothing to it.
  EXPECT_LT(took, 4000);
  host.reset();
}

// The menus on the screen, answered with the mouse; the user's speed dials are in the directory from the start.
class ToolbarEndToEndByHand : public ToolbarEndToEnd {
 protected:
  void SetUp() override {
    cc.AddRows(SpeedDials({{"Bank", "5550100"}, {"Office", "2001"}}));
    ToolbarEndToEnd::SetUp();
  }
  bool UserAnswersPopups() const override { return true; }

  // The speed-dial rows of the user's directory, in the order the directory sorts them.
  static callcontroller_testing::RowSet SpeedDials(const std::vector<std::pair<std::string, std::string>>& dials) {
    callcontroller_testing::RowSet set{.id = "IETOOLBAR_SPEEDQUERY_ID", .querySubstring = "FK_UsersID = 7"};
    set.baseId = true;
    for (size_t i = 0; i < dials.size(); ++i) {
      set.rows.push_back({{"PKID", std::to_string(i + 1)}, {"Name", dials[i].first}, {"Number", dials[i].second}});
    }
    return set;
  }
  // The shown menu whose items hold the text ("popup N ..." of the dump), once it is up; empty when none comes.
  std::string MenuHolding(const std::string& item) {
    std::string found;
    WaitUntil([&] {
      for (const auto& line : host->Command("dump")) {
        if (line.rfind("popup ", 0) == 0 && ("|" + ItemsOf(line) + "|").find("|" + item + "|") != std::string::npos) {
          found = line;
          return true;
        }
      }
      return false;
    }, 10000);
    return found;
  }
  // The items of a menu line of the dump.
  static std::string ItemsOf(const std::string& popup) {
    const size_t at = popup.find(" items=");
    return at == std::string::npos ? std::string() : popup.substr(at + 7);
  }
  // Clicks the item of the shown menu (the menu's "popup N" line) whose text it is.
  bool ClickItem(const std::string& popup, const std::string& text) {
    if (popup.rfind("popup ", 0) != 0) return false;
    const std::string menu = popup.substr(6, popup.find(' ', 6) - 6);
    for (const auto& line : host->Command("dump")) {
      if (line.rfind("popup-item " + menu + " ", 0) == 0 && line.size() > text.size() &&
          line.compare(line.size() - text.size() - 6, std::string::npos, " text=" + text) == 0) {
        const Box item = BoxOf(DumpField(line, "screen"));
        return Xdotool({"mousemove", "--sync", std::to_string(item.x + item.w / 2), std::to_string(item.y + item.h / 2),
                        "click", "1"});
      }
    }
    return false;
  }
  bool NoMenuShown() {
    return WaitUntil([&] { return DumpLine(host->Command("dump"), "popup ").empty(); }, 10000);
  }
};

TEST_F(ToolbarEndToEndByHand, AChevronSpeedDialDialsTheNumberItShowsWhenTheListChangesWhileItIsOpen) {
  ASSERT_TRUE(LineBoxShows("2001 - Idle")) << LineBoxItems(host->Command("dump"));
  // The speed dials the toolbar fetched once the user was known.
  WaitUntil([] { return ToolbarLogCount("CMFToolbar::LoadSpeedDialNumber done") >= 1; }, 10000);
  Box chevron;
  ASSERT_NO_FATAL_FAILURE(NarrowToTheDialButton(chevron));
  auto push = [&] {
    return Xdotool({"mousemove", "--sync", std::to_string(chevron.x + chevron.w / 2),
                    std::to_string(chevron.y + chevron.h / 2), "click", "1"});
  };
  // The Dial button's submenu opened from the chevron's menu; its line of the dump.
  auto openSpeedDials = [&] {
    const std::string menu = MenuHolding("&Dial");
    EXPECT_EQ(ItemsOf(menu), "&Dial|Answer") << "the cut-off buttons, no box among them";
    EXPECT_TRUE(ClickItem(menu, "&Dial")) << testing::PrintToString(host->Command("dump"));
    return MenuHolding("Speed Dial");
  };

  // The first opening already lists the speed dials; it asks for them again.
  const size_t loaded = ToolbarLogCount("speeddial Office [2001]");
  ASSERT_TRUE(push());
  EXPECT_EQ(ItemsOf(openSpeedDials()), "Speed Dial|-|Bank [5550100]|Office [2001]");
  ASSERT_TRUE(Xdotool({"key", "Escape", "Escape"}));
  ASSERT_TRUE(NoMenuShown());
  ASSERT_TRUE(WaitUntil([&] { return ToolbarLogCount("speeddial Office [2001]") > loaded; }, 10000));

  // A new speed dial that sorts first; the refreshed list comes while the menu shows the one known before.
  cc.ReplaceRows(SpeedDials({{"Accounts", "2005"}, {"Bank", "5550100"}, {"Office", "2001"}}));
  ASSERT_TRUE(push());
  const std::string shown = openSpeedDials();
  ASSERT_EQ(ItemsOf(shown), "Speed Dial|-|Bank [5550100]|Office [2001]");
  ASSERT_TRUE(WaitUntil([] { return ToolbarLogCount("speeddial Accounts [2005]") >= 1; }, 10000));
  ASSERT_TRUE(ClickItem(shown, "Office [2001]"));
  ASSERT_TRUE(cc.WaitRequests("LineDial", 1, 15000));
  EXPECT_EQ(callcontroller_testing::Value(cc.Requests("LineDial")[0].Text(), "Number"), "2001");
  ASSERT_TRUE(NoMenuShown());

  // The next opening lists the new speed dial.
  ASSERT_TRUE(push());
  EXPECT_EQ(ItemsOf(openSpeedDials()), "Speed Dial|-|Accounts [2005]|Bank [5550100]|Office [2001]");
  x_testing::KeepGrab(x_testing::GrabScreen(), "speed-dials");
  ASSERT_TRUE(Xdotool({"key", "Escape", "Escape"}));
  EXPECT_EQ(cc.Requests("LineDial").size(), 1u);
}

}  // namespace
