// The whole road under the add-in on a private X server: zvLSS as a service, the scripted call controller and
// desktop client on it, the registered add-in in the mail host beside the registered toolbar in the browser host
// on the same hub, driven with xdotool as a user drives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/host_helpers.h"
#include "config/XkuUtils.h"
#include "host_where.h"
#include "hosted_addin.h"
#include "testing/desktop/DesktopSuite.h"
#include "testing/x/XFixture.h"

namespace {

using namespace addin_testing;
using testing_support::WaitUntil;
using x_testing::Xdotool;

// The browser host showing the page and the mail host on the store; both ended by the case, each with 0.
void StartHosts(const std::string& page, const std::filesystem::path& store,
                std::unique_ptr<browser_testing::HostClient>& browser, std::unique_ptr<MailHostClient>& mail) {
  browser = std::make_unique<browser_testing::HostClient>(std::vector<std::string>{page});
  ASSERT_TRUE(browser->ok());
  mail = std::make_unique<MailHostClient>(std::vector<std::string>{"--version", "14", "--store", store.string()});
  ASSERT_TRUE(mail->ok());
}
void QuitHosts(std::unique_ptr<browser_testing::HostClient>& browser, std::unique_ptr<MailHostClient>& mail) {
  if (mail && mail->ok()) {
    EXPECT_EQ(mail->Quit(), 0);
  }
  if (browser && browser->ok()) {
    EXPECT_EQ(browser->Quit(), 0);
  }
}

class MailAndBrowserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
    Settings settings = OnHub(hub.Port(), "owen", "Sip-Secret-1");
    settings.serverMode = 0;
    WriteSettings(settings);
    std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
    std::string output;
    ASSERT_EQ(browser_testing::RunRegsvr({(testing_support::BinDir() / "zvXKUToolbarIE.so").string()}, &output), 0)
        << output;
    ASSERT_EQ(browser_testing::RunRegsvr({ZV_ADDIN_MODULE}, &output), 0) << output;
    std::filesystem::create_directories(store / "Contacts");
    testing_support::WriteFile(store / "Contacts" / "bob.vcf",
                               "BEGIN:VCARD\r\nFN:Bob\r\nTEL;TYPE=WORK:5551234\r\nEND:VCARD\r\n");
    const std::string page = (hub.Root() / "index.html").string();
    testing_support::WriteFile(page, "<html><head><title>Page</title></head><body><p>Text</p></body></html>\n");

    ASSERT_TRUE(desk.LogIn(hub.Port()));
    browser_testing::ScriptOneLine(cc, "owen");
    ScriptAccount(cc, "owen");
    ASSERT_TRUE(cc.LogIn(hub.Port()));

    ASSERT_NO_FATAL_FAILURE(StartHosts(page, store, browser, mail));
    ASSERT_EQ(browser->Ask("width 1000"), "ok");
  }
  void TearDown() override { QuitHosts(browser, mail); }
  std::string AddinLineBox() { return WhereOf(mail->Ask("where control 9")).shown; }
  std::string ToolbarLineBox() { return browser_testing::LineBoxItems(browser->Command("dump")); }
  // Both line boxes show the text on the screen.
  bool BothShow(const std::string& text) {
    return WaitUntil([&] { return AddinLineBox() == text && ToolbarLineBox() == text; }, 10000);
  }
  // Clicks the middle of the dial box's edit once the add-in has taken the edit the bar has now (the host's
  // "editbox": "editbox HANDLE X Y W H text=...").
  bool ClickTakenEdit() {
    std::istringstream words;
    uint32_t handle = 0;
    browser_testing::Box edit;
    const bool taken = WaitUntil([&] {
      words = std::istringstream(mail->Ask("editbox"));
      std::string word;
      words >> word >> handle >> edit.x >> edit.y >> edit.w >> edit.h;
      std::ostringstream hex;
      hex << "window handle:" << std::hex << handle;
      return word == "editbox" && handle != 0 && HostedLog().find(hex.str()) != std::string::npos;
    }, 15000);
    return taken && ClickMiddle(edit);
  }
  // The mail client's window above the browser's, with the keyboard.
  bool RaiseMailWindow() {
    std::string ids;
    browser_testing::RunProgram("/usr/bin/xdotool", {"search", "--name", "^Mail$"}, &ids);
    const std::string id = ids.substr(0, ids.find('\n'));
    return !id.empty() && Xdotool({"windowraise", id}) && Xdotool({"windowfocus", "--sync", id});
  }

  x_testing::VirtualDisplay x{1280, 800};
  testing_support::TempRoot root;
  std::filesystem::path store = root.path() / "store";
  hub_testing::HubService hub;
  desktop_testing::ScriptedDesktopClient desk;
  callcontroller_testing::ScriptedController cc;
  std::unique_ptr<browser_testing::HostClient> browser;
  std::unique_ptr<MailHostClient> mail;
};

TEST_F(MailAndBrowserEndToEnd, AClickedContactIsDialledAndTheCallShowsLiveInBothLineBoxes) {
  ASSERT_TRUE(BothShow("2001 - Idle")) << AddinLineBox() << " / " << ToolbarLineBox();
  ASSERT_TRUE(RaiseMailWindow());

  // Bob's item in the contacts folder, clicked: his business number fills the dial box.
  ASSERT_EQ(ControlIn(mail->Command("dump"), "3").text(), "");
  const Where bob = WhereOf(mail->Ask("where item 1"));
  ASSERT_EQ(bob.shown, "Bob");
  ASSERT_TRUE(ClickMiddle(bob.box));
  ASSERT_TRUE(WaitUntil([&] { return WhereOf(mail->Ask("where control 3")).shown == "5551234"; }, 10000))
      << mail->Ask("where control 3");
  EXPECT_EQ(ControlIn(mail->Command("dump"), "3").text(), "5551234");

  // The bar's buttons show their captions, with no face id beside them (the host has not the mail client's
  // pictures).
  const std::string dialPath = ControlIn(mail->Command("dump"), "DialTag").fields.at(0);
  std::string dialCaption = ControlIn(mail->Command("dump"), "DialTag").caption();
  std::erase(dialCaption, '&');
  EXPECT_EQ(WhereOf(mail->Ask("where control " + dialPath)).shown, dialCaption);
  size_t buttons = 0;
  for (const std::string& line : mail->Command("dump")) {
    const DumpedControl control{Fields(line)};
    if (!control.found() || control.fields.size() > 11 || !control.visible() ||
        control.fields[0].find('.') != std::string::npos)
      continue;
    const Where where = WhereOf(mail->Ask("where control " + control.fields[0]));
    if (where.box.w == 0) continue;
    ++buttons;
    EXPECT_EQ(where.shown.find('['), std::string::npos) << line << ": " << where.shown;
  }
  EXPECT_GT(buttons, 2u);

  // The Dial button, clicked.
  ASSERT_TRUE(ClickMiddle(WhereOf(mail->Ask("where control " + dialPath)).box));
  ASSERT_TRUE(cc.WaitRequests("LineDial", 1, 15000)) << HostedLog();
  EXPECT_EQ(cc.Requests("LineDial")[0].Text(),
            "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\n"
            "Company=\r\n");
  EXPECT_EQ(cc.Requests("LineDial")[0].from.rfind(mailaddin::addin_ids::kClientName, 0), 0u);

  // The agent's notices of the call, live in the add-in's line box and in the toolbar's.
  callcontroller_testing::Call call = browser_testing::OwensCallToBob();
  call.state = 0x20;  // ring back
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  EXPECT_TRUE(BothShow("Ring back... - Bob [5551234] - Line 2001")) << AddinLineBox() << " / " << ToolbarLineBox();
  call.state = 0x100;  // connected
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  EXPECT_TRUE(BothShow("Connected... - Bob [5551234] - Line 2001")) << AddinLineBox() << " / " << ToolbarLineBox();
  x_testing::KeepGrab(x_testing::GrabScreen(), "connected");

  // Escape in the dial box's edit hangs the call up; the agent's IDLE shows in both line boxes.
  ASSERT_TRUE(ClickTakenEdit());
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  ASSERT_TRUE(cc.WaitRequests("LineHangup", 1, 15000)) << HostedLog();
  EXPECT_EQ(cc.Requests("LineHangup")[0].Text(),
            "ViewClass=LineHangup\r\nline_id=10\r\ncall_id=41\r\nphone_id=SEP0001\r\nType=EndCall\r\n");
  EXPECT_EQ(cc.Requests("LineHangup")[0].from.rfind(mailaddin::addin_ids::kClientName, 0), 0u);
  call.state = 0x1;  // idle
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallState", call)).ok());
  EXPECT_TRUE(BothShow("2001 - Idle")) << AddinLineBox() << " / " << ToolbarLineBox();
  EXPECT_EQ(cc.Requests("LineDial").size(), 1u);
  EXPECT_EQ(cc.Requests("LineHangup").size(), 1u);
}

// Both add-ins in their hosts beside the real desktop client, which starts both services: the suite as a user
// has it, the add-ins logged in with the account of the settings.
class AddInsBesideTheDesktopClient : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_testing::SuiteOptions options;
    options.configure = [] {
      IXKUUtils* config = CreateUtilsObject();
      config->load(config->GetConfigFilePath());
      config->SetSipLoginName(desktop_testing::kAccount);
      config->SetSIPPassword(desktop_testing::kAccount);
      config->save(config->GetConfigFilePath());
      DestroyUtilsObject(config);
    };
    suite = std::make_unique<desktop_testing::DesktopSuite>(std::move(options));
    ASSERT_TRUE(suite->Start()) << suite->Failure();
    ASSERT_TRUE(suite->WaitLinesAcquired()) << suite->Log();
    setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
    std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
    std::filesystem::create_directories(std::filesystem::path(Configure::GetOLToolbarLogFile()).parent_path());
    std::string output;
    ASSERT_EQ(browser_testing::RunRegsvr({(testing_support::BinDir() / "zvXKUToolbarIE.so").string()}, &output), 0)
        << output;
    ASSERT_EQ(browser_testing::RunRegsvr({ZV_ADDIN_MODULE}, &output), 0) << output;
    const std::filesystem::path store = suite->Root() / "store";
    std::filesystem::create_directories(store / "Contacts");
    const std::string page = (suite->Root() / "index.html").string();
    testing_support::WriteFile(page, "<html><head><title>Page</title></head><body><p>Text</p></body></html>\n");
    ASSERT_NO_FATAL_FAILURE(StartHosts(page, store, browser, mail));
  }
  void TearDown() override { QuitHosts(browser, mail); }
  // A window of the add-ins' hosts (named exactly so) raised and given the keyboard, as a click of the user on it
  // does: the desktop client's window behind it. Its id; 0 when there is none.
  uint64_t BringHostWindowForward(const std::string& name) {
    const std::vector<uint64_t> ids = x_testing::VisibleWindowsNamed(name);
    if (ids.empty() || !Xdotool({"windowraise", std::to_string(ids[0])}) ||
        !Xdotool({"windowfocus", "--sync", std::to_string(ids[0])})) {
      return 0;
    }
    return WaitUntil([&] { return !OptionsAbove(ids[0]); }, desktop_testing::kStepMs) ? ids[0] : 0;
  }
  // The desktop client's window lies above that window.
  bool OptionsAbove(uint64_t other) {
    x_testing::TopWindow options;
    return suite->WaitWindow(kOptionsTitle, &options, 0) && x_testing::StackedAbove(options.id, other);
  }

  static constexpr const char* kOptionsTitle = "Parleon Office";
  std::unique_ptr<desktop_testing::DesktopSuite> suite;
  std::unique_ptr<browser_testing::HostClient> browser;
  std::unique_ptr<MailHostClient> mail;
};

TEST_F(AddInsBesideTheDesktopClient, TheOptionsOfEachAddInOpenTheDesktopClientsOptions) {
  // The desktop client takes each add-in for one of its own: it grants their subscriptions and tells them it is
  // logged in.
  constexpr const char* kLoggedIn = "ProcessCallInfoLogin - User logging in";
  EXPECT_TRUE(WaitUntil([&] { return browser_testing::ToolbarLogCount(kLoggedIn) > 0; }, desktop_testing::kStepMs));
  EXPECT_TRUE(WaitUntil([&] { return HostedLog().find(kLoggedIn) != std::string::npos; }, desktop_testing::kStepMs));

  // The toolbar's About menu, Options: the desktop client's window comes in front of the browser's.
  const uint64_t browserWindow = BringHostWindowForward("zvbrowserhost 1");
  ASSERT_NE(browserWindow, 0u);
  ASSERT_EQ(browser->Ask("menu-answer " + std::to_string(toolbar::ID_OPTIONS)), "ok");
  ASSERT_EQ(browser->Ask("press 0 " + std::to_string(toolbar::CMD_ABOUT) + " arrow"), "ok");
  EXPECT_TRUE(WaitUntil([&] { return OptionsAbove(browserWindow); }, desktop_testing::kStepMs)) << suite->Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-toolbar-options");

  // The mail add-in's About menu on its bar, Options clicked: the window comes in front of the mail client's.
  const uint64_t mailWindow = BringHostWindowForward("Mail");
  ASSERT_NE(mailWindow, 0u);
  const std::string options = ControlIn(mail->Command("dump"), "AboutOptionsTag").fields.at(0);
  ASSERT_NE(options.find('.'), std::string::npos) << options;
  ASSERT_TRUE(ClickMiddle(WhereOf(mail->Ask("where control " + options.substr(0, options.find('.')))).box));
  Where item;
  ASSERT_TRUE(WaitUntil([&] { return (item = WhereOf(mail->Ask("where control " + options))).box.w > 0; }, 10000));
  ASSERT_TRUE(ClickMiddle(item.box));
  EXPECT_TRUE(WaitUntil([&] { return OptionsAbove(mailWindow); }, desktop_testing::kStepMs)) << suite->Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-mail-options");
  EXPECT_EQ(suite->Log().find("not a client of the desktop"), std::string::npos) << suite->Log();
}

TEST_F(AddInsBesideTheDesktopClient, TheDesktopClientGrantsEachOfTheMailAddInsSubscriptionsOnce) {
  auto granted = [&](const std::string& event) {
    const std::string grant = "Granted subscription of event '" + event + "' for '" + mailaddin::addin_ids::kClientName;
    size_t count = 0;
    for (const std::string& line : testing_support::SplitLines(suite->Log())) count += line.find(grant) != std::string::npos;
    return count;
  };
  // The desktop client's events are subscribed once at the log-in; the look-ups once more when the phone's lines
  // have come, for their callers.
  const std::pair<const char*, size_t> expected[] = {
      {"Popup.Mapi.Advise", 1}, {"Popup.Client.Sync", 1}, {"CallInfo.FreeToolbar", 1}, {"CallInfo.Lookup", 2}};
  ASSERT_TRUE(WaitUntil([&] { return granted("CallInfo.Lookup") >= 2; }, desktop_testing::kStepMs)) << suite->Log();
  for (const auto& [event, count] : expected) EXPECT_EQ(granted(event), count) << event;
}

}  // namespace
