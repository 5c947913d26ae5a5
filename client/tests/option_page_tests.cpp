// The three option pages on the tray window's tab control, offscreen: the server page's field filters, port
// commit, address rules, mode switch, log-in posts and statuses; the contact page's phone filters, limits,
// record requests and department field; the general page's idle list and presence controls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "client/messaging/WindowMessages.h"
#include "client/shell/NetworkAdapters.h"
#include "client/tests/log_capture.h"
#include "client/tests/option_pages.h"
#include "testing/text_language.h"

namespace {

using namespace platform::ui;
using namespace option_testing;
using Server = CTabPageServer;
using Contact = CTabPageContact;
using General = CTabPageOption;
// Runs the event loop until done holds or the time is up. With a condition that is never true it
// serves as a fixed pause, in which a post that should not come would have time to arrive.
bool Pump(const std::function<bool()>& done, int ms = 3000) { return platform::ui::testing::PumpUntil(done, ms); }

// ---- Server page ---------------------------------------------------------------------------------------------

TEST_F(OptionPages, TheTabsAreServerOptionsContactAndTheServerPageStartsInLocalMode) {
  // An ASSERT, since the titles and pages below are reached by index: 0 is the server page, 1 the
  // general page and 2 the contact page throughout these tests.
  ASSERT_EQ(tray_->m_tabCtrl.GetSSLPageCount(), 3);
  EXPECT_EQ(tray_->m_pageCount, 3);
  std::u16string titles[3];
  for (int i = 0; i < 3; ++i) tray_->m_tabCtrl.GetSSLPageTitle(i, titles[i]);
  EXPECT_EQ(titles[0], u"Server");
  EXPECT_EQ(titles[1], u"Options");
  EXPECT_EQ(titles[2], u"Contact");
  EXPECT_EQ(ControlOf(tray_->GetHandle(), 1016), tray_->m_tabCtrl.GetWidget());
  EXPECT_EQ(tray_->m_tabCtrl.GetSSLActivePage(), 0);

  Server& page = tray_->m_serverPage;
  EXPECT_EQ(page.m_pTrayDlg, tray_.get());
  // The page and the tray window each keep the mode in a field of their own, and both have to say
  // local.
  EXPECT_EQ(page.m_nMode, Server::kLocalMode);
  EXPECT_EQ(tray_->m_clientMode, 0);
  EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_IP), "localhost");
  EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_PORT), "5065");
  // Both account fields start with the placeholder and not empty. Login refuses empty fields, so
  // in local mode, where they are disabled, it can still go ahead.
  EXPECT_EQ(Text(page, Server::IDC_EDIT_LOGINNAME), kPlaceholderAccount);
  EXPECT_EQ(Text(page, Server::IDC_EDIT_PASSWORD), kPlaceholderAccount);
  EXPECT_EQ(Text(page, Server::IDC_CALLCONTROLLER_STATUS), "Unknown");
  EXPECT_EQ(Text(page, Server::IDC_DATABASE_STATUS), "Unknown");
  // Local mode: the mode list and the account controls disabled, the wizard and Login not.
  EXPECT_FALSE(page.IsControlEnabled(Server::IDC_MODE_LIST));
  for (uint32_t id : {Server::IDC_EDIT_SERVER_IP, Server::IDC_EDIT_SERVER_PORT, Server::IDC_EDIT_LOGINNAME,
                      Server::IDC_EDIT_PASSWORD, Server::IDC_BUTTON_RESET})
    EXPECT_FALSE(page.IsControlEnabled(id)) << id;
  EXPECT_TRUE(page.IsControlEnabled(Server::IDC_BUTTON_TSPWIZARD));
  EXPECT_TRUE(page.IsControlEnabled(Server::IDC_BUTTON_LOGIN));
  EXPECT_FALSE(page.IsControlShown(Server::IDC_BUTTON_LOGOUT));
}

TEST_F(OptionPages, TheAddressFieldKeepsDigitsAndDotsWithTheCaretWhereTheCharacterWasTyped) {
  Server& page = tray_->m_serverPage;
  page.EnableControl(Server::IDC_EDIT_SERVER_IP, true);  // as in server mode
  auto* field = qobject_cast<QLineEdit*>(page.Control(Server::IDC_EDIT_SERVER_IP));
  ASSERT_TRUE(field);
  // Typing "x" at 2 in "10.01" makes "10x.01" with the caret at 3; the filter takes the letter out
  // and the caret returns to 2. From an empty field "1a9.b2" keeps 1, 9, the dot and 2, so the
  // caret ends at 4.
  struct Case {
    const char* before;
    int caret;
    const char* typed;
    const char* after;
    int caretAfter;
  } cases[] = {
      {"10.01", 2, "x", "10.01", 2},
      {"10.01", 5, "a", "10.01", 5},
      {"", 0, "1a9.b2", "19.2", 4},
      {"192.168", 3, " ", "192.168", 3},
  };
  for (const Case& c : cases) {
    SetText(page, Server::IDC_EDIT_SERVER_IP, c.before);
    // Set after the text, because setting a line edit's text moves its caret to the end.
    field->setCursorPosition(c.caret);
    QTest::keyClicks(field, c.typed);
    EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_IP), c.after) << c.before << " + " << c.typed;
    EXPECT_EQ(Caret(page, Server::IDC_EDIT_SERVER_IP), c.caretAfter) << c.before << " + " << c.typed;
  }
  // The two words the field may hold stay whole, in any case.
  for (const char* word : {"localhost", "SipServerIPAddress", "SIPSERVERIPADDRESS"}) {
    // Set as a whole and not typed: the filter runs on each change, and a first letter alone is
    // not yet one of the words.
    SetText(page, Server::IDC_EDIT_SERVER_IP, word);
    EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_IP), word);
  }
}

TEST_F(OptionPages, ThePortFieldRestoresTheLastValidTextAndItsCommitWritesTheUdpPort) {
  Server& page = tray_->m_serverPage;
  // The cases run in order on one field, and a refused text brings back the last accepted one.
  // "5x" shows "00001" because that was accepted just before, and "999999" shows "1". Reordering
  // the cases changes what they must show.
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"65535", "65535"}, {"65536", "65535"}, {"0", "65535"},  {"123456", "65535"}, {"00001", "00001"},
      {"5x", "00001"},    {"", ""},           {"1", "1"},       {"999999", "1"},
  };
  for (const Case& c : cases) {
    SetText(page, Server::IDC_EDIT_SERVER_PORT, c.text);
    EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_PORT), c.shown) << c.text;
  }
  // A refused text puts the caret back where it was.
  auto* field = qobject_cast<QLineEdit*>(page.Control(Server::IDC_EDIT_SERVER_PORT));
  // The field is disabled in local mode, and a disabled widget takes no typed keys and no focus.
  page.EnableControl(Server::IDC_EDIT_SERVER_PORT, true);
  SetText(page, Server::IDC_EDIT_SERVER_PORT, "6553");
  // The 9 typed after "65" makes 65953, which is above 65535, so "6553" comes back. The caret
  // stays at 3, one past the place of insertion, unlike in the address field.
  field->setCursorPosition(2);
  QTest::keyClicks(field, "9");
  EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_PORT), "6553");
  EXPECT_EQ(Caret(page, Server::IDC_EDIT_SERVER_PORT), 3);

  // Leaving the field writes its value; an empty field writes 0. Only a changed text asks for a restart.
  QWidget* other = page.Control(Server::IDC_EDIT_SERVER_IP);
  page.EnableControl(Server::IDC_EDIT_SERVER_IP, true);
  field->setFocus();
  // Focus changes arrive through the event loop. Without this wait the field might never have had
  // the focus, and leaving it would commit nothing.
  ASSERT_TRUE(Pump([&] { return field->hasFocus(); }));
  other->setFocus();
  ASSERT_TRUE(Pump([&] { return other->hasFocus(); }));
  EXPECT_EQ(Dword(kLssKey, "LSS SIP UDP port"), 6553u);
  // The text was set before the field got the focus and did not change until it was left, so the
  // port is written without asking for a restart.
  EXPECT_FALSE(page.m_bRestartNeeded);
  field->setFocus();
  ASSERT_TRUE(Pump([&] { return field->hasFocus(); }));
  // Changed while the field has the focus, so leaving it now asks for a restart. Empty is accepted
  // and stored as 0, although the text "0" itself is refused.
  SetText(page, Server::IDC_EDIT_SERVER_PORT, "");
  other->setFocus();
  ASSERT_TRUE(Pump([&] { return other->hasFocus(); }));
  EXPECT_EQ(Dword(kLssKey, "LSS SIP UDP port"), 0u);
  EXPECT_TRUE(page.m_bRestartNeeded);
}

TEST_F(OptionPages, LoginPostsTheReconnectAndAfterALogoutTheServiceRestart) {
  Server& page = tray_->m_serverPage;
  int logOuts = 0;
  page.SetLogOut([&] { ++logOuts; });
  // Set beforehand so that the check below shows Login clearing it.
  tray_->m_userLoggedOut = true;
  Click(page, Server::IDC_BUTTON_LOGIN);
  ASSERT_TRUE(posts_.WaitFor(WM_SIPORA_RECONNECT, nullptr, 3000));
  // Compares the whole list of posts, so an additional message fails the test as well as a missing
  // one.
  EXPECT_EQ(Posted(), std::vector<uint32_t>{WM_SIPORA_RECONNECT});
  EXPECT_FALSE(tray_->m_userLoggedOut);
  EXPECT_FALSE(page.IsControlEnabled(Server::IDC_BUTTON_LOGIN));

  // Logged in: Logout alone shows. The log-out handles the mode list's selection again, which needs a restart.
  page.ShowLoggedInLook();
  EXPECT_FALSE(page.IsControlShown(Server::IDC_BUTTON_LOGIN));
  EXPECT_FALSE(page.IsControlShown(Server::IDC_BUTTON_RESET));
  EXPECT_TRUE(page.IsControlShown(Server::IDC_BUTTON_LOGOUT));
  // The port and the mode are changed behind the page's back. After Logout the mode is 0 again,
  // from the list's local entry, and the field shows 5070, so handling the selection both writes
  // the mode and reads the port anew.
  WriteDword(kLssKey, "LSS SIP UDP port", 5070);
  WriteDword(kLssKey, "LSS Mode", 1);
  Click(page, Server::IDC_BUTTON_LOGOUT);
  EXPECT_EQ(logOuts, 1);
  EXPECT_TRUE(tray_->m_userLoggedOut);
  EXPECT_TRUE(page.m_bRestartNeeded);
  EXPECT_EQ(Dword(kLssKey, "LSS Mode"), 0u);
  EXPECT_EQ(Dword(kDirectoryKey, "DBQueryEnabled"), 1u);
  EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_PORT), "5070");
  page.ShowLoggedOutLook();
  EXPECT_TRUE(page.IsControlShown(Server::IDC_BUTTON_LOGIN));
  EXPECT_FALSE(page.IsControlShown(Server::IDC_BUTTON_LOGOUT));
  // The same button now takes the other path: with a restart marked as needed it posts
  // WM_RESTART_SERVICES and no second reconnect. The list compared below still holds the post from
  // the first click.
  Click(page, Server::IDC_BUTTON_LOGIN);
  ASSERT_TRUE(posts_.WaitFor(WM_RESTART_SERVICES, nullptr, 3000));
  EXPECT_EQ(Posted(), (std::vector<uint32_t>{WM_SIPORA_RECONNECT, WM_RESTART_SERVICES}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OptionPages, LoginWithAnEmptyAccountFieldShowsTheBoxAndPostsNothing) {
  Server& page = tray_->m_serverPage;
  for (uint32_t emptied : {Server::IDC_EDIT_LOGINNAME, Server::IDC_EDIT_PASSWORD}) {
    // Both fields are filled again each round before one is emptied, so each field is shown to be
    // enough on its own to stop the log-in.
    SetText(page, Server::IDC_EDIT_LOGINNAME, "jdoe");
    SetText(page, Server::IDC_EDIT_PASSWORD, "secret");
    SetText(page, emptied, "");
    boxes.clear();
    Click(page, Server::IDC_BUTTON_LOGIN);
    ASSERT_EQ(boxes.size(), 1u) << emptied;
    EXPECT_EQ(boxes[0].text, u"Username and password must not be empty");
    EXPECT_EQ(boxes[0].caption, u"Parleon Ofice");
    // Called after the box of the click has been counted; the next round clears the list, so a box
    // from this call cannot disturb a count.
    EXPECT_EQ(page.CheckUsernameAndPassword(), 1);
  }
  // That nothing is posted cannot be waited for, so the test gives a wrong post 50 ms to arrive
  // before it looks.
  Pump([] { return false; }, 50);
  EXPECT_TRUE(Posted().empty());
  // A refused log-in leaves the button usable, while an accepted one disables it.
  EXPECT_TRUE(page.IsControlEnabled(Server::IDC_BUTTON_LOGIN));
}

TEST(ServerPageAddresses, ValidPossibleAndTrimmed) {
  // The two checks answer different questions. "10.0.1" is not valid but possible, as is an empty
  // text, while a part above 255 rules out both. The two words are valid without being possible
  // addresses.
  struct Case {
    const char* text;
    bool valid;
    bool possible;
  } cases[] = {
      {"10.0.0.1", true, true},        {"0.1.2.3", false, false},     {"10.0.1", false, true},
      {"10.0.0.256", false, false},    {"1.2.3.4.5.6", true, true},   {"1.2.3.4.5", false, true},
      {"SIPSERVERIPADDRESS", true, false}, {"LocalHost", true, false}, {"10..0.0.1.", true, true},
      {"1000.0.0.1", false, false},    {"", false, true},             {"10", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CTabPageServer::isValidIPAddress(c.text), c.valid) << c.text;
    EXPECT_EQ(CTabPageServer::isPossibleIPAddress(c.text), c.possible) << c.text;
  }
  EXPECT_FALSE(CTabPageServer::isValidIPAddress(nullptr));
  EXPECT_FALSE(CTabPageServer::isPossibleIPAddress(nullptr));
  for (const auto& [typed, trimmed] : std::map<std::string, std::string>{
           {"10. 0.0 .1", "10.0.0.1"}, {"10..0.0.1", "10.0.0.1"}, {" 192.168.1.2 ", "192.168.1.2"}}) {
    // A copy, since the trimming works in place and the map's keys are const.
    std::string text = typed;
    CTabPageServer::trimValidIPAddress(text);
    EXPECT_EQ(text, trimmed);
  }
}

TEST_F(OptionPages, AValidatedAddressBecomesTheServersDomainAndAnInvalidOneShowsTheBox) {
  Server& page = tray_->m_serverPage;
  // The dot at the end is trimmed before the address is stored, and the registrar URI is the
  // trimmed address with "sip:" in front.
  SetText(page, Server::IDC_EDIT_SERVER_IP, "10.0.0.1.");
  EXPECT_EQ(page.ValidateIPAddress(), 0);
  EXPECT_EQ(String(kLssKey, "System Domain"), "10.0.0.1");
  EXPECT_EQ(String(kLssKey, "System Registrar URI"), "sip:10.0.0.1");
  EXPECT_TRUE(boxes.empty());
  SetText(page, Server::IDC_EDIT_SERVER_IP, "10.0.1");
  EXPECT_EQ(page.ValidateIPAddress(), Server::kInvalidAddress);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Please enter a valid IP address");
  // A refused address writes nothing, so the domain from the valid one above is still there.
  EXPECT_EQ(String(kLssKey, "System Domain"), "10.0.0.1");
}

TEST_F(OptionPages, AgentStatusesShowTheirTexts) {
  Server& page = tray_->m_serverPage;
  // Only 0 and 3 have texts of their own. Every other value tried, including -1 and 5 on either
  // side of the range, reads as disconnected.
  struct Case {
    int status;
    const char* text;
  } cases[] = {{0, "Connected"}, {1, "Disconnected"}, {2, "Disconnected"}, {3, "Unknown"},
               {4, "Disconnected"}, {-1, "Disconnected"}, {5, "Disconnected"}};
  for (const Case& c : cases) {
    page.ShowCallControllerStatus(c.status);
    page.ShowDatabaseServerStatus(c.status);
    EXPECT_EQ(Text(page, Server::IDC_CALLCONTROLLER_STATUS), c.text) << c.status;
    EXPECT_EQ(Text(page, Server::IDC_DATABASE_STATUS), c.text) << c.status;
  }
  // The manager knows one text id, and the page looks it up when the status is shown: the field
  // changes with the next ShowDatabaseServerStatus and not when the manager is set.
  testing_support::TextLanguage french({{30175, u"Connecté"}});
  page.SetLanguageManager(&french);
  page.ShowDatabaseServerStatus(0);
  EXPECT_EQ(page.FieldTextW(Server::IDC_DATABASE_STATUS), u"Connecté");
  // The page outlives the local manager, so its pointer is taken back before the manager goes.
  page.SetLanguageManager(nullptr);
}

TEST_F(OptionPages, ServerModeShowsTheConfiguredAccountUnlessItIsThePlaceholder) {
  {
    // The braces end this configuration object once it is saved. The tray window holds another
    // one, which sees the new account only after the load() further down.
    Config config;
    // In server mode this login name is shown as an empty field, while the password beside it
    // appears as stored. The two are therefore judged separately.
    config->SetSipLoginName("PLKVDENROW");
    config->SetSIPPassword("s3cret");
    config.Save();
  }
  platform::RegKey key;
  platform::RegKey::Open(platform::RegRoot::LocalMachine, kLssKey, platform::KEY_ALL_ACCESS, key);
  key.WriteString("System Domain", "10.1.2.3");
  tray_->m_pConfig->load(tray_->m_pConfig->GetConfigFilePath());
  Server& page = tray_->m_serverPage;
  ComboSetCurSel(page.Control(Server::IDC_MODE_LIST), 1);  // the list is disabled; a log-out handles its choice
  // Setting the list's selection does nothing by itself; the click makes the page act on it and
  // switches both the page and the tray window to server mode.
  Click(page, Server::IDC_BUTTON_LOGOUT);
  EXPECT_EQ(page.m_nMode, Server::kServerMode);
  EXPECT_EQ(tray_->m_clientMode, 1);
  EXPECT_EQ(Dword(kLssKey, "LSS Mode"), 1u);
  EXPECT_EQ(Text(page, Server::IDC_EDIT_SERVER_IP), "10.1.2.3");
  EXPECT_EQ(Text(page, Server::IDC_EDIT_LOGINNAME), "");
  EXPECT_EQ(Text(page, Server::IDC_EDIT_PASSWORD), "s3cret");
  EXPECT_FALSE(page.IsControlEnabled(Server::IDC_BUTTON_TSPWIZARD));
  EXPECT_TRUE(page.IsControlEnabled(Server::IDC_EDIT_SERVER_PORT));
  EXPECT_TRUE(page.IsControlEnabled(Server::IDC_BUTTON_RESET));
  // A new object reads the configuration back from its file, so this checks what the switch saved
  // and not what the tray window has in memory.
  Config saved;
  EXPECT_TRUE(saved->GetServerMode());
  EXPECT_FALSE(saved->GetLocalTapi());
  // Reset empties both account fields.
  Click(page, Server::IDC_BUTTON_RESET);
  EXPECT_EQ(Text(page, Server::IDC_EDIT_PASSWORD), "");
}

TEST_F(OptionPages, LocalisingTwiceKeepsTheModeListsTwoEntriesAndTheTabTexts) {
  // Holds only some of the ids. A text that is missing here keeps its English wording, as the
  // second entry of the mode list shows.
  testing_support::TextLanguage german({{30141, u"Verbindung"}, {30143, u"Lokal"}, {30326, u"Kontakt"},
                                       {30251, u"Optionen"}, {30268, u"Abwesend"}, {30165, u"Anmelden"},
                                       {30148, u"Bevorzugte Adapter"}});
  // The casts give the three pages one common pointer type, without which the braced list has no
  // type for the loop to run over.
  for (COptionPage* page : {static_cast<COptionPage*>(&tray_->m_serverPage),
                            static_cast<COptionPage*>(&tray_->m_optionPage),
                            static_cast<COptionPage*>(&tray_->m_contactPage)})
    page->SetLanguageManager(&german);
  // The second round is the point of the test: if Localize() added entries without emptying the
  // lists first, the mode list would have four and the idle list six.
  for (int round = 0; round < 2; ++round) {
    tray_->m_serverPage.Localize();
    tray_->m_optionPage.Localize();
    tray_->m_contactPage.Localize();
  }
  QWidget* modes = tray_->m_serverPage.Control(Server::IDC_MODE_LIST);
  EXPECT_EQ(ComboGetCount(modes), 2);
  EXPECT_EQ(ComboGetText(modes, 0), u"Lokal");
  EXPECT_EQ(ComboGetText(modes, 1), u"Use XKU Server for extended features");
  QWidget* idle = tray_->m_optionPage.Control(General::IDC_COMBO_IDLE_STATUS);
  EXPECT_EQ(ComboGetCount(idle), 3);
  EXPECT_EQ(ComboGetText(idle, 0), u"Abwesend");
  EXPECT_EQ(tray_->m_serverPage.FieldTextW(Server::IDC_BUTTON_LOGIN), u"Anmelden");
  std::u16string title;
  tray_->m_tabCtrl.GetSSLPageTitle(0, title);
  EXPECT_EQ(title, u"Verbindung");
  tray_->m_tabCtrl.GetSSLPageTitle(1, title);
  EXPECT_EQ(title, u"Optionen");
  tray_->m_tabCtrl.GetSSLPageTitle(2, title);
  EXPECT_EQ(title, u"Kontakt");
  // The adapters dialog was never opened here, yet its label is translated, so localizing the
  // server page reaches its dialog as well.
  CNetworkAdapters* adapters = tray_->m_serverPage.NetworkDialog();
  ASSERT_TRUE(adapters);
  EXPECT_EQ(GetControlText(ControlOf(adapters->GetHandle(), 1186)), u"Bevorzugte Adapter");
  for (COptionPage* page : {static_cast<COptionPage*>(&tray_->m_serverPage),
                            static_cast<COptionPage*>(&tray_->m_optionPage),
                            static_cast<COptionPage*>(&tray_->m_contactPage)})
    page->SetLanguageManager(nullptr);
}

TEST_F(OptionPages, TheAdaptersButtonOpensTheDialogBelowIt) {
  Server& page = tray_->m_serverPage;
  Click(page, Server::IDC_BUTTON_ADAPTOR);
  CNetworkAdapters* adapters = page.NetworkDialog();
  ASSERT_TRUE(adapters);
  EXPECT_TRUE(adapters->IsWindowVisible());
  QWidget* button = page.Control(Server::IDC_BUTTON_ADAPTOR);
  // The point (0, height) of the button is its lower left corner; mapped to the screen, it has to
  // be the dialog's upper left one.
  EXPECT_EQ(adapters->GetWidget()->pos(), button->mapToGlobal(QPoint(0, button->height())));
  EXPECT_TRUE(adapters->GetWidget()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(OptionPages, TheWizardStartsFromItsFolderWithoutAShellAndAMissingOneIsLogged) {
  namespace fs = std::filesystem;
  // A folder name a shell would split and expand.
  const fs::path folder = root_.path() / "wizard $HOME 'x' ; touch y";
  fs::create_directories(folder);
  // Lies outside the wizard's folder, so the script can report its working directory without
  // changing that folder.
  const fs::path marker = root_.path() / "started";
  {
    // The braces close the script before it is started. Its text has to be on disk by then, and
    // Linux refuses to run a file that is still open for writing.
    std::ofstream script(folder / "zvBrelwizard");
    // Writes the directory it runs in, so the marker proves both that the program started and that
    // it started in its own folder.
    script << "#!/bin/sh\npwd > '" << marker.string() << "'\n";
  }
  fs::permissions(folder / "zvBrelwizard", fs::perms::owner_all);
  MakeKey(kWizardKey);
  platform::RegKey key;
  platform::RegKey::Open(platform::RegRoot::LocalMachine, kWizardKey, platform::KEY_ALL_ACCESS, key);
  key.WriteString("Wizardpath", folder.string());
  Server& page = tray_->m_serverPage;
  Click(page, Server::IDC_BUTTON_TSPWIZARD);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for content and not for the file, because the shell creates the marker before pwd has
  // written to it. The wizard is a separate process, so the wait is bounded.
  while (testing_support::ReadFile(marker).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing_support::ReadFile(marker), folder.string() + "\n");
  // If the folder's name went through a shell, its "; touch y" part would run as a command and
  // leave this file.
  EXPECT_FALSE(fs::exists(root_.path() / "y"));

  // Without the program in the folder nothing is started, and the log says why.
  fs::remove(folder / "zvBrelwizard");
  // Covers a folder that exists without the program and an empty setting; the log line quotes the
  // folder as configured in both.
  for (const std::string& configured : {folder.string(), std::string()}) {
    // Uses the test's own root, because a new one would be a machine root without the wizard's
    // key. Each round makes its own capture, since Text() ends the log.
    LogCapture log(5, true, LogCapture::Root::kCurrent);
    key.WriteString("Wizardpath", configured);
    Click(page, Server::IDC_BUTTON_TSPWIZARD);
    EXPECT_NE(log.Text().find("no wizard program zvBrelwizard in the folder \"" + configured + "\""),
              std::string::npos)
        << configured;
  }
}

// ---- Contact page --------------------------------------------------------------------------------------------

TEST_F(OptionPages, ThePhoneFiltersKeepWhatEachFieldAllowsAndLeaveThePlaceholderWords) {
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(2));
  Contact& page = tray_->m_contactPage;
  // The business fields keep digits only, so "(030) 1-2" becomes "03012". The home and mobile
  // fields also keep plus, space, dash and brackets, so the same text stays whole there.
  struct Case {
    uint32_t field;
    const char* typed;
    const char* kept;
  } cases[] = {
      {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, "20a01", "2001"},
      {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, "(030) 1-2", "03012"},
      {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE2, "+49 30", "4930"},
      {Contact::IDC_EDIT_CONTACT_HOMEPHONE, "(030) 1-2", "(030) 1-2"},
      {Contact::IDC_EDIT_CONTACT_HOMEPHONE, "+49x30", "+4930"},
      {Contact::IDC_EDIT_CONTACT_MOBILEPHONE, "+1 (555) 0199", "+1 (555) 0199"},
      {Contact::IDC_EDIT_CONTACT_MOBILEPHONE, "555.0199#", "5550199"},
  };
  for (const Case& c : cases) {
    SetText(page, c.field, "");
    // Typed key by key, so the filter has to hold after every character and not only for the
    // finished text.
    QTest::keyClicks(page.Control(c.field), c.typed);
    EXPECT_EQ(Text(page, c.field), c.kept) << c.field << " " << c.typed;
  }
  // A letter typed in the middle goes and leaves the caret where it was typed; a character beyond ASCII goes too.
  auto* business = qobject_cast<QLineEdit*>(page.Control(Contact::IDC_EDIT_CONTACT_BUSINESSPHONE));
  SetText(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, "2001");
  business->setCursorPosition(2);
  QTest::keyClicks(business, "q");
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE), "2001");
  EXPECT_EQ(Caret(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE), 2);
  // The two bytes are one digit in UTF-8 that a Unicode digit test would accept; the filter keeps
  // ASCII digits only. The literal is split because the 1 would otherwise be read as part of the
  // hexadecimal escape.
  SetText(page, Contact::IDC_EDIT_CONTACT_HOMEPHONE, "55\xd9\xa3" "1");  // an Arabic-Indic digit three
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_HOMEPHONE), "551");

  // Each field lets its own placeholder word stand in any case, although the filter would take out
  // all of its letters.
  struct Word {
    uint32_t field;
    const char* word;
  } words[] = {
      {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, "YOURBUSINESSPHONENUMBER"},
      {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE2, "YourBusinessPhone2Number"},
      {Contact::IDC_EDIT_CONTACT_HOMEPHONE, "yourhomephonenumber"},
      {Contact::IDC_EDIT_CONTACT_MOBILEPHONE, "YourMobilePhoneNumber"},
  };
  for (const Word& w : words) {
    SetText(page, w.field, w.word);
    EXPECT_EQ(Text(page, w.field), w.word);
  }
  // Another field's word is no word of this one.
  SetText(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, "YourHomePhoneNumber");
  // For this field the word is ordinary text: every letter goes, and as it has no digit nothing is
  // left.
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE), "");
}

TEST_F(OptionPages, TheSevenLimitedFieldsRefuseThe26thCharacter) {
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(2));
  Contact& page = tray_->m_contactPage;
  // Sevens pass the phone filters as well as the fields without one, so only the limit can shorten
  // the text, from 26 characters to 25.
  const std::string digits(26, '7');
  for (uint32_t id : {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE2,
                      Contact::IDC_EDIT_CONTACT_HOMEPHONE, Contact::IDC_EDIT_CONTACT_MOBILEPHONE,
                      Contact::IDC_EDIT_CONTACT_VOICEMAIL, Contact::IDC_EDIT_CONTACT_TELPWD,
                      Contact::IDC_EDIT_CONTACT_DISAPWD}) {
    QTest::keyClicks(page.Control(id), QString::fromStdString(digits));
    EXPECT_EQ(Text(page, id), std::string(25, '7')) << id;
  }
  // The other fields have no such limit.
  QTest::keyClicks(page.Control(Contact::IDC_EDIT_CONTACT_NAME), QString(30, 'n'));
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_NAME).size(), 30u);
}

TEST_F(OptionPages, ShowingTheContactPageAsksForTheRecordEachTimeAndUpdatePostsTheRequest) {
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(2));
  // Leaves the page so that the next line shows it again: two showings, hence two requests.
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(0));
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(2));
  // The result is not checked here; the comparison after it fails if the second request never
  // came.
  Pump([&] { return posts_.Of(WM_CORPORATE_CONTACT_REQUEST).size() == 2; });
  EXPECT_EQ(Posted(), (std::vector<uint32_t>{WM_CORPORATE_CONTACT_REQUEST, WM_CORPORATE_CONTACT_REQUEST}));
  Contact& page = tray_->m_contactPage;
  Click(page, Contact::IDC_BUTTON_CONTACT_UPDATE);
  ASSERT_TRUE(posts_.WaitFor(WM_UPDATE_DB_REQUEST, nullptr, 3000));
  EXPECT_TRUE(page.m_bUpdatePosted);
  // The flag set by the click blocks a second request, which is why one post is counted at the
  // end.
  page.MouseLeftButtonClick();  // posted already: nothing more
  QWidget* phone = page.Control(Contact::IDC_EDIT_CONTACT_HOMEPHONE);
  // Leaving a field clears the flag, so the next update may be posted again. The field must really
  // have the focus first, or there is nothing to leave.
  phone->setFocus();
  ASSERT_TRUE(Pump([&] { return phone->hasFocus(); }));
  page.Control(Contact::IDC_EDIT_CONTACT_NAME)->setFocus();
  ASSERT_TRUE(Pump([&] { return !phone->hasFocus(); }));
  EXPECT_FALSE(page.m_bUpdatePosted);
  Pump([] { return false; }, 50);
  EXPECT_EQ(posts_.Of(WM_UPDATE_DB_REQUEST).size(), 1u);
}

TEST_F(OptionPages, EnterAndEscapeOnTheContactPageCloseNothing) {
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(2));
  Contact& page = tray_->m_contactPage;
  QWidget* name = page.Control(Contact::IDC_EDIT_CONTACT_NAME);
  // By default a Qt dialog is accepted or rejected by these keys. Each goes to a field and to the
  // page itself, since a key that a field ignores passes on to its parent.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(name, key);
    QTest::keyClick(page.GetWidget(), key);
    Pump([] { return false; }, 20);
    EXPECT_TRUE(tray_->IsWindowVisible()) << key;
    EXPECT_TRUE(page.IsWindowVisible()) << key;
  }
  EXPECT_EQ(tray_->m_tabCtrl.GetSSLActivePage(), 2);
}

TEST_F(OptionPages, TheDepartmentFieldFollowsTheModeAndTheUserType) {
  Contact& page = tray_->m_contactPage;
  // The mode decides which control is shown, the list in mode 1 and the text field in mode 0. The
  // user type decides whether it can be edited, which only type 2 may do here.
  struct Case {
    int userType, mode;
    uint32_t shown, hidden;
    bool enabled;
  } cases[] = {
      {2, 1, Contact::IDC_COMBO_CONTACT_GROUP, Contact::IDC_EDIT_CONTACT_DEPARTMENT, true},
      {2, 0, Contact::IDC_EDIT_CONTACT_DEPARTMENT, Contact::IDC_COMBO_CONTACT_GROUP, true},
      {1, 1, Contact::IDC_COMBO_CONTACT_GROUP, Contact::IDC_EDIT_CONTACT_DEPARTMENT, false},
      {0, 0, Contact::IDC_EDIT_CONTACT_DEPARTMENT, Contact::IDC_COMBO_CONTACT_GROUP, false},
  };
  for (const Case& c : cases) {
    // Both values are set before the page is activated, because it reads them when it is shown.
    tray_->m_userType = c.userType;
    tray_->m_clientMode = c.mode;
    ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(2));
    EXPECT_TRUE(page.IsControlShown(c.shown)) << c.userType << "/" << c.mode;
    EXPECT_FALSE(page.IsControlShown(c.hidden)) << c.userType << "/" << c.mode;
    EXPECT_EQ(page.IsControlEnabled(c.shown), c.enabled) << c.userType << "/" << c.mode;
    // The user type locks the department only; the name can be edited in every case.
    EXPECT_TRUE(page.IsControlEnabled(Contact::IDC_EDIT_CONTACT_NAME));
    // Leaves the page again, so that the next round's activation is a real change of page and
    // applies the new values.
    ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(0));
  }
}

TEST_F(OptionPages, TheContactPageIsLoadedFromTheConfigurationWhenItIsMade) {
  {
    // Saved and closed before Start(), because the page takes its texts from the configuration
    // while it is being made.
    Config config;
    config->SetContactName("Kim O'Hara");
    config->SetContactBusinessPhone("2002");
    config->SetContactBusinessPhone2("2012");  // not loaded
    config->SetContactIm("kim@im");
    config.Save();
  }
  Start();
  // Taken after Start(), which makes the pages anew.
  Contact& page = tray_->m_contactPage;
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_NAME), "Kim O'Hara");
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE), "2002");
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE2), "");
  EXPECT_EQ(Text(page, Contact::IDC_EDIT_CONTACT_IM), "kim@im");
  // A plus is allowed in front only, and brackets are refused although the home and mobile fields
  // let them be typed. An empty text counts as a number, null does not.
  EXPECT_TRUE(Contact::IsPhoneNumber("+49 30-1"));
  EXPECT_TRUE(Contact::IsPhoneNumber(""));
  EXPECT_FALSE(Contact::IsPhoneNumber("49+30"));
  EXPECT_FALSE(Contact::IsPhoneNumber("(030)"));
  EXPECT_FALSE(Contact::IsPhoneNumber(nullptr));
}

// ---- General page --------------------------------------------------------------------------------------------

TEST_F(OptionPages, TheIdleListShowsTheConfiguredAvailabilityAndStoresTheChoice) {
  General& page = tray_->m_optionPage;
  QWidget* list = page.Control(General::IDC_COMBO_IDLE_STATUS);
  // The match ignores case: "busy" selects 1 and "UNAVAILABLE" 2. A text the list does not have,
  // such as "Sleeping", falls back to entry 0.
  struct Case {
    const char* configured;
    int selected;
  } cases[] = {{"Idle", 0}, {"Sleeping", 0}, {"busy", 1}, {"UNAVAILABLE", 2}, {"Away", 0}};
  for (const Case& c : cases) {
    tray_->m_pConfig->SetIdleStatus(c.configured);
    // Clears the selection first; otherwise a 0 left from the round before could pass for one set
    // by showing the page.
    ComboSetCurSel(list, -1);
    ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(1));
    EXPECT_EQ(ComboGetCurSel(list), c.selected) << c.configured;
    ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(0));
  }
  // No selection, -1, is a choice too: it stores a text of its own and does not keep the one
  // before.
  struct Choice {
    int entry;
    const char* stored;
  } choices[] = {{1, "Busy"}, {2, "Unavailable"}, {0, "Away"}, {-1, "Availabile"}};
  for (const Choice& c : choices) {
    ComboSetCurSel(list, c.entry);
    // Sends the notification a user's choice would cause, because selecting an entry from code
    // does not run the page's handler.
    Notify(page, General::IDC_COMBO_IDLE_STATUS, kCbnSelChange);
    EXPECT_EQ(tray_->m_idleStatusText, c.stored);
    // Read back through a new object, so the choice must have been saved at once, without a
    // further step.
    Config saved;
    EXPECT_STREQ(saved->GetIdleStatus(), c.stored);
  }
}

TEST_F(OptionPages, PresenceStaysDisabledInLocalModeAndServerModeEnablesTheGroupAndTheUpdateBox) {
  General& page = tray_->m_optionPage;
  // These stay disabled in both modes here; server mode by itself enables just the group and the
  // update box.
  const uint32_t others[] = {General::IDC_CHECK_CALENDAR, General::IDC_EDIT_IDLE_TIME, General::IDC_COMBO_IDLE_STATUS,
                             General::IDC_CHECK_DIRECTORY, General::IDC_EDIT_PREFIX};
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(1));
  for (uint32_t id : {General::IDC_PRESENCE_GROUP, General::IDC_CHECK_UPDATE_STATUS}) EXPECT_FALSE(page.IsControlEnabled(id));
  for (uint32_t id : others) EXPECT_FALSE(page.IsControlEnabled(id)) << id;
  EXPECT_TRUE(page.IsControlEnabled(General::IDC_CHECK_INCOMING));
  EXPECT_TRUE(page.IsControlEnabled(General::IDC_CHECK_AUTOSTART));
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(0));
  // Changed while another page is shown, because the general page applies the mode when it is
  // activated.
  tray_->m_clientMode = 1;
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(1));
  for (uint32_t id : {General::IDC_PRESENCE_GROUP, General::IDC_CHECK_UPDATE_STATUS}) EXPECT_TRUE(page.IsControlEnabled(id));
  for (uint32_t id : others) EXPECT_FALSE(page.IsControlEnabled(id)) << id;
}

TEST_F(OptionPages, TheGeneralPageShowsTheConfiguredValues) {
  {
    // The outgoing switch is the only one set to 0 and the two numbers differ, so a value shown in
    // the wrong control is noticed.
    Config config;
    config->SetDisplayIncomingCall(1);
    config->SetDisplayOutgoingCall(0);
    config->SetDisplayMinimizeOnDisconnect(1);
    config->SetOptionsAutostart(1);
    config->SetAutoPrefixLength(4);
    config->SetIdleTime(15);
    config->SetUpdateAvailability(1);
    config.Save();
  }
  // Makes the window again, so that the values saved above are the ones it loads.
  Start();
  General& page = tray_->m_optionPage;
  ASSERT_TRUE(tray_->m_tabCtrl.ActivateSSLPage(1));
  EXPECT_TRUE(page.IsChecked(General::IDC_CHECK_INCOMING));
  EXPECT_FALSE(page.IsChecked(General::IDC_CHECK_OUTGOING));
  EXPECT_TRUE(page.IsChecked(General::IDC_CHECK_MINIMIZE));
  EXPECT_TRUE(page.IsChecked(General::IDC_CHECK_AUTOSTART));
  EXPECT_TRUE(page.IsChecked(General::IDC_CHECK_UPDATE_STATUS));
  EXPECT_EQ(Text(page, General::IDC_EDIT_PREFIX), "4");
  EXPECT_EQ(Text(page, General::IDC_EDIT_IDLE_TIME), "15");
}

}  // namespace
