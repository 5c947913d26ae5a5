// Help, mail, the home page and the About box: what the launcher is started with, where the browser goes and
// what the About box shows of the sibling files.
#include <gtest/gtest.h>

#include <filesystem>

#include "browsertoolbar/ToolbarDialogs.h"
#include "browsertoolbar/tests/menus_fixture.h"
#include "platform/ui/controls.h"
#include "config/IXKUUtils.h"
#include "platform/ui/shell.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
namespace ui = platform::ui;

constexpr const char* kSuiteKey = "Software\\Kestrin Systems\\Parleon Office";

class Support : public MenuBand {
 protected:
  MenuSettings Settings() const override {
    MenuSettings settings;
    settings.about = about;
    return settings;
  }
  // The opener is registered by its address and is a member of the fixture, so TearDown has to
  // unregister it before the fixture dies.
  void SetUp() override {
    MenuBand::SetUp();
    ui::SetUrlOpener(&opener);
  }
  void TearDown() override {
    ui::SetUrlOpener(nullptr);
    MenuBand::TearDown();
  }
  // Calling it again replaces the value, which lets one test go through several launchers.
  void SetLauncher(const std::string& path) {
    platform::RegKey key;
    platform::RegKey::Create(platform::RegRoot::LocalMachine, kSuiteKey, platform::KEY_ALL_ACCESS, key);
    key.WriteString("Launcher", path);
  }
  // The feedback address holds a semicolon and blanks on purpose: a shell would split it, whereas
  // the test expects it whole inside a single argument.
  std::string about =
      "<About><Support phone=\"\" email=\"help@example.test\"/><HomePage>https://intranet.example.test/desk</HomePage>"
      "<FeedbackEmail>ideas@example.test;rm -rf ~</FeedbackEmail></About>";
  ui::RecordingUrlOpener opener;
};

using Argv = std::vector<std::string>;

TEST_F(Support, MailsGoToTheLauncherAsOneArgumentWithTheirBlanks) {
  answer = ID_ABOUT_EMAIL_SUPPORT;
  DropDown(CMD_ABOUT);
  answer = ID_ABOUT_FEEDBACK;
  DropDown(CMD_ABOUT);
  ASSERT_EQ(opener.calls.size(), 2u);
  // No launcher has been set here, so the path is the default one. The subject's blanks stay as
  // they are, without percent encoding.
  EXPECT_EQ(opener.calls[0], (Argv{"/usr/bin/xdg-open", "mailto:help@example.test?subject=Support Request for Parleon Desk"}));
  EXPECT_EQ(opener.calls[1],
            (Argv{"/usr/bin/xdg-open", "mailto:ideas@example.test;rm -rf ~?subject=Customer Feedback about Parleon Desk"}));
  // The quick action's mail has no subject.
  toolbar().PopupEmailClient("", "");
  EXPECT_EQ(opener.calls.back(), (Argv{"/usr/bin/xdg-open", "mailto:?subject="}));
}

TEST_F(Support, TheLauncherIsASettingAndAFailedStartIsAnError) {
  SetLauncher("/opt/parleon/bin/open-link");
  toolbar().OpenHelpFile();
  ASSERT_EQ(opener.calls.size(), 1u);
  EXPECT_EQ(opener.calls[0], (Argv{"/opt/parleon/bin/open-link", Configure::GetHelpFilePath()}));
  EXPECT_TRUE(boxes.empty());
  // A launcher that is no absolute path is never started; the user is told that nothing can open the page.
  SetLauncher("xdg-open");
  toolbar().OpenHelpFile();
  // The count is still 1: the relative path was turned down before the opener was reached.
  EXPECT_EQ(opener.calls.size(), 1u);
  EXPECT_TRUE(LogHolds("CMFToolbar::Launch - xdg-open could not open"));
  SetLauncher("/usr/bin/xdg-open");
  // Now the path is absolute and the opener itself reports failure, so the same error is reached
  // by the other way.
  opener.answer = false;
  toolbar().PopupEmailClient("a@example.test", "Hello");
  EXPECT_TRUE(LogHolds("CMFToolbar::Launch - /usr/bin/xdg-open could not open mailto:a@example.test?subject=Hello"));
  // One box for the relative launcher and one for the failed start, in that order; the successful
  // first start added none.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Utf8(boxes[0].caption), "Parleon Desk");
  // Finding the text at position 0 makes this a "starts with" check, so the rest of the message
  // may change freely.
  EXPECT_EQ(Utf8(boxes[0].text).rfind("Cannot open " + Configure::GetHelpFilePath() + ": there is no program", 0), 0u)
      << Utf8(boxes[0].text);
  EXPECT_EQ(Utf8(boxes[1].text).rfind("Cannot open mailto:a@example.test?subject=Hello: there is no program", 0), 0u)
      << Utf8(boxes[1].text);
}

TEST_F(Support, TheHomePageStopsTheBrowserAndNavigatesItThereOrToTheBuiltInAddress) {
  // Both callbacks append to this one list, which is what proves that each stop comes before its
  // navigation.
  std::vector<std::string> calls;
  auto recording = platform::com::MakeObject<platform::browser::WebBrowser>(platform::browser::BrowserHost{
      [&](const std::u16string& url) {
        calls.push_back("navigate " + Utf8(url));
        return platform::com::S_OK;
      },
      [&] {
        calls.push_back("stop");
        return platform::com::S_OK;
      },
      nullptr, nullptr});
  toolbar().SetBrowser(recording.get());
  EXPECT_EQ(Command(CMD_ABOUT), 0);
  answer = ID_ABOUT_ONLINE;
  DropDown(CMD_ABOUT);
  // Taking the configuration away forces the built-in address. It is put back at once because the
  // toolbar is used further.
  IXKUUtils* config = std::exchange(toolbar().m_pConfig, nullptr);
  toolbar().OpenHomePage();
  toolbar().m_pConfig = config;
  // Three pairs for three ways in: the button's command, the menu item, and the direct call
  // without a configuration.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "navigate https://intranet.example.test/desk", "stop",
                                             "navigate https://intranet.example.test/desk", "stop",
                                             std::string("navigate ") + CMFToolbar::kBuiltInHomePage}));
  toolbar().SetBrowser(nullptr);
  toolbar().OpenHomePage();  // without a browser: nothing
  EXPECT_EQ(calls.size(), 6u);
  // Gives the toolbar the fixture's own browser again before the recording one goes out of scope.
  toolbar().SetBrowser(browser.get());
}

TEST_F(Support, TheAboutBoxShowsTheBuildAndTheSiblingFilesVersionsAndDates) {
  const std::filesystem::path app = root.path() / "app";
  std::filesystem::create_directories(app);
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvLocalCallController",
                           platform::KEY_ALL_ACCESS, key);
  // The box looks for the sibling files in this directory, so the copies below decide which of
  // them it finds.
  key.WriteString("AppPath", app.string());
  platform::RegKey suite;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kSuiteKey, platform::KEY_ALL_ACCESS, suite);
  suite.WriteString("Build", "2.4.1.77");
  // The toolbar and the mail add-in are there; the explorer bar and the mail view are not.
  std::filesystem::copy_file(TOOLBAR_VERSION_FIXTURE, app / "zvXKUToolbarIE.so");
  std::filesystem::copy_file(TOOLBAR_VERSION_FIXTURE, app / "zvXKUToolbarOutlook.so");
  // The expected date is read from the copied file, so the test does not depend on the day it
  // runs. It must not be empty, or the comparison below would prove nothing.
  const std::string date = CFileInfo((app / "zvXKUToolbarIE.so").string()).GetCreationDateText();
  ASSERT_FALSE(date.empty());

  CDialogBoxAbout about;
  ASSERT_TRUE(about.Create(toolbarWindow()));
  auto text = [&](uint32_t id) { return Utf8(ui::GetControlText(ui::ControlOf(about.Handle(), id))); };
  EXPECT_EQ(text(CDialogBoxAbout::kProductBuild), "Product Build: 2.4.1.77");
  EXPECT_EQ(text(213), "Version: 1.6.14.3470");
  EXPECT_EQ(text(221), date);
  // For a file that is absent the label stays with nothing behind it, and the date is blank.
  EXPECT_EQ(text(214), "Version: ");
  EXPECT_EQ(text(222), "");
  EXPECT_EQ(text(215), "Version: 1.6.14.3470");
  EXPECT_EQ(text(216), "Version: ");
  EXPECT_EQ(text(224), "");
  EXPECT_NE(text(CDialogBoxAbout::kLegalNotice).find("Kestrin Systems"), std::string::npos);
  about.SendMessage(ui::kMsgCommand, 1, 0);  // OK closes it
  EXPECT_FALSE(about.IsWindowVisible());
}

}  // namespace
