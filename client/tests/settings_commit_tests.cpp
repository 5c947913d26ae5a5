// The tray window's settings commit, offscreen: the pages' state into the configuration, the user's autostart
// entry, the fixed local-mode values in the configuration and the hub's key, and the contact update whose
// statement a real SQL engine runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "client/shell/SettingsCommit.h"
#include "client/tests/log_capture.h"
#include "client/tests/option_pages.h"
#include "testing/database/peer_databases.h"

namespace {

using namespace option_testing;
using Contact = CTabPageContact;
using General = CTabPageOption;
namespace fs = std::filesystem;

// Sets the controls of the option pages, commits them with the tray window's UpdateXml, and checks
// what reaches the configuration, the hub's registry key, the autostart entry and the contact
// update. UpdateXml(true) also takes the contact page in, UpdateXml(false) leaves it out. The
// checks read through a Config made after the commit, so that they see stored values. Two of the
// autostart tests call SetReg directly and change XDG_CONFIG_HOME themselves. ExecArguments and
// Value take written text apart the way its reader would.
void Check(COptionPage& page, uint32_t id, bool checked) {
  auto* box = qobject_cast<QAbstractButton*>(page.Control(id));
  ASSERT_TRUE(box);
  box->setChecked(checked);
}

// The value of a key of the payload text, "" when missing.
// The program and arguments of an entry's Exec line as a session's start reads them: the value's own escapes
// (\s \n \t \r \\), then blank-separated arguments, a quoted one with \" \` \$ \\ escaped, and %% a percent sign.
std::vector<std::string> ExecArguments(const std::string& value) {
  // Two passes, in this order: the value's own escapes are undone before quotes are looked at. A
  // value holding a, two backslashes, a quote and b becomes a, one backslash, a quote and b here,
  // and the second pass turns that into a plain quote between a and b.
  std::string line;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      line += value[i];
      continue;
    }
    const char next = value[++i];
    line += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
  }
  std::vector<std::string> arguments;
  // No value means that no argument has begun, which is not the same as an empty one: a pair of
  // quotes yields an empty argument, a run of blanks yields none.
  std::optional<std::string> argument;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes an argument has already begun, since the opening quote creates one, so it can
    // be appended to without a test.
    if (quoted && c == '\\' && i + 1 < line.size()) {
      *argument += line[++i];
    } else if (c == '"') {
      quoted = !quoted;
      // A quote in the middle of an argument continues it: a"b c"d gives the one argument ab cd.
      if (!argument) argument.emplace();
    } else if (c == ' ' && !quoted) {
      if (argument) arguments.push_back(*argument);
      argument.reset();
    } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
      // This holds inside quotes as well, so 100%% becomes 100%. A single percent sign falls
      // through to the branch below.
      argument = argument.value_or("") + '%';
      ++i;
    } else {
      argument = argument.value_or("") + c;
    }
  }
  if (argument) arguments.push_back(*argument);
  return arguments;
}

// The line break before the key makes only whole keys match, so a search for Type does not stop at
// DirType. It also means that the payload's first key is not found. For DirType, 7 characters
// long, the value begins 10 past the match: 2 for the line break, 7 for the key, 1 for the equals
// sign.
std::string Value(const std::string& payload, const std::string& key) {
  size_t at = payload.find("\r\n" + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 3;
  return payload.substr(at, payload.find("\r\n", at) - at);
}

TEST_F(OptionPages, TheCommitStoresTheDisplayOptionsAndTheFixedLocalModeValues) {
  {
    // These values differ from the fixed ones expected below, so a setting the commit left alone
    // would fail the checks.
    Config config;
    config->SetSipAddress("pbx.example.com");
    config->SetSipPort("5080");
    config->SetSipLoginName("jdoe");
    config->SetSIPPassword("secret");
    config->SetServerMode(1);
    config->SetLocalTapi(0);
    config.Save();
  }
  WriteDword(kLssKey, "LSS SIP UDP port", 6000);
  WriteDword(kLssKey, "LSS Mode", 1);
  General& page = tray_->m_optionPage;
  Check(page, General::IDC_CHECK_INCOMING, true);
  Check(page, General::IDC_CHECK_OUTGOING, false);
  Check(page, General::IDC_CHECK_MINIMIZE, true);
  SetText(tray_->m_contactPage, Contact::IDC_EDIT_CONTACT_NAME, "Not Stored");
  tray_->m_authFailedShown = true;
  EXPECT_EQ(tray_->UpdateXml(false), 0);
  EXPECT_FALSE(tray_->m_authFailedShown);

  Config saved;
  EXPECT_TRUE(saved->GetDisplayIncomingCall());
  EXPECT_FALSE(saved->GetDisplayOutgoingCall());
  EXPECT_TRUE(saved->GetDisplayMinimizeOnDisconnect());
  EXPECT_STREQ(saved->GetSipAddress(), "localhost");
  EXPECT_STREQ(saved->GetSipPort(), "5065");
  EXPECT_STREQ(saved->GetSipLoginName(), kPlaceholderAccount);
  EXPECT_STREQ(saved->GetSipPassword(), kPlaceholderAccount);
  EXPECT_FALSE(saved->GetServerMode());
  EXPECT_TRUE(saved->GetLocalTapi());
  EXPECT_STREQ(saved->GetContactName(), "");  // contact data off
  EXPECT_EQ(Dword(kLssKey, "LSS SIP UDP port"), 5065u);
  EXPECT_EQ(Dword(kLssKey, "LSS Mode"), 0u);
  EXPECT_TRUE(tray_->updates.empty());
  // The machine-wide start is not what the commit writes.
  platform::RegKey run;
  // The key itself must be missing, as opening it would succeed whatever value had been written
  // below it.
  EXPECT_NE(platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                   platform::KEY_READ, run),
            0);
}

TEST_F(OptionPages, StartUpWithTheSessionWritesAndRemovesTheUsersAutostartEntry) {
  const fs::path entry = root_.path() / "userconfig" / "autostart" / "zvPopup.desktop";
  EXPECT_EQ(AutostartEntryPath(), entry);
  General& page = tray_->m_optionPage;
  Check(page, General::IDC_CHECK_AUTOSTART, true);
  tray_->UpdateXml(false);
  ASSERT_TRUE(fs::exists(entry));
  const std::string program = (platform::MainModulePath().parent_path() / "zvPopup").string();
  const std::string text = testing_support::ReadFile(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/usr/bin/env \"ZV_ROOT=" + root_.path().string() + "\" \"" + program + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(Config()->GetOptionsAutostart());

  Check(page, General::IDC_CHECK_AUTOSTART, false);
  tray_->UpdateXml(false);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(Config()->GetOptionsAutostart());
  tray_->UpdateXml(false);  // nothing to remove: no complaint
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(boxes.empty());
}

TEST(AutostartEntry, TheProgramIsOneQuotedArgumentOfTheExecLine) {
  testing_support::TempRoot root;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The text is copied because setenv may invalidate the pointer getenv gave; old is used later
  // only to tell an unset variable from an empty one.
  std::string kept = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", root.path().c_str(), 1);
  // The expected text carries two layers of escaping. For a quote in the folder, the quoted
  // argument needs a backslash before it, and the value's own escapes double that backslash. A
  // backslash in the folder becomes two by the first layer and four by the second. A percent sign
  // is doubled, and a blank needs only the quotes.
  struct Case {
    const char* folder;
    const char* exec;
  } cases[] = {
      {"/opt/parleon/", R"("/opt/parleon/zvPopup")"},
      {"/opt/my apps/", R"("/opt/my apps/zvPopup")"},
      {"/opt/a\"b$c`d/", R"("/opt/a\\"b\\$c\\`d/zvPopup")"},
      {"/opt/back\\slash/", R"("/opt/back\\\\slash/zvPopup")"},
      {"/opt/100%/", R"("/opt/100%%/zvPopup")"},
  };
  const std::string exec = "Exec=/usr/bin/env \"ZV_ROOT=" + root.path().string() + "\" ";
  for (const Case& c : cases) {
    SetReg(true, c.folder);
    std::string text = testing_support::ReadFile(AutostartEntryPath());
    EXPECT_NE(text.find("\n" + exec + c.exec + "\n"), std::string::npos) << c.folder << "\n" << text;
  }
  // The entry of the last case is removed first, so its absence afterwards is due to the folder
  // alone. A line break there would add a line of its own to the entry, so no entry is written.
  SetReg(false, nullptr);
  SetReg(true, "/opt/bad\nExec=/bin/evil/");
  EXPECT_FALSE(fs::exists(AutostartEntryPath()));
  if (old) ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

// A session starts the entry without the machine root of the client that set it (no ZV_ROOT, or another one):
// the client it starts must still run on the root it was set from. The program here only tells its root.
TEST(AutostartEntry, TheEntryStartsTheClientOnTheRootItWasSetFrom) {
  testing_support::TempRoot setFrom;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string kept = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", setFrom.path().c_str(), 1);
  const fs::path folder = setFrom.path() / "my apps $1 100%";
  fs::create_directories(folder);
  // Prints the root it got, or unset, and the number of its arguments, so a right start prints the
  // root, a bar and 0.
  testing_support::WriteFile(folder / "zvPopup", "#!/bin/sh\nprintf '%s|%s\\n' \"${ZV_ROOT-unset}\" \"$#\"\n");
  ::chmod((folder / "zvPopup").c_str(), 0755);
  SetReg(true, (folder.string() + "/").c_str());

  const std::string text = testing_support::ReadFile(AutostartEntryPath());
  const size_t at = text.find("\nExec=");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string value = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
  const std::vector<std::string> arguments = ExecArguments(value);
  ASSERT_FALSE(arguments.empty()) << value;
  const std::string expected = setFrom.path().string() + "|0\n";
  // Without the entry's own setting the first round would print unset and the second the other
  // root.
  for (bool anotherRoot : {false, true}) {
    std::optional<testing_support::TempRoot> other;
    if (anotherRoot) other.emplace();
    else ::unsetenv("ZV_ROOT");
    testing_support::Child child(arguments.front(), {arguments.begin() + 1, arguments.end()});
    EXPECT_EQ(child.ReadToEnd(), expected) << value << (anotherRoot ? " (another root)" : " (no root)");
    EXPECT_EQ(child.Wait(), 0);
    ::setenv("ZV_ROOT", setFrom.path().c_str(), 1);
  }
  SetReg(false, nullptr);
  if (old) ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(OptionPages, TheContactCommitCutsTheLimitedFieldsAndFillsTheRecord) {
  Contact& page = tray_->m_contactPage;
  const std::string thirty = "123456789012345678901234567890";
  SetText(page, Contact::IDC_EDIT_CONTACT_NAME, "Kim O'Hara");
  SetText(page, Contact::IDC_EDIT_CONTACT_COMPANY, "O'Hara & Sons");
  SetText(page, Contact::IDC_EDIT_CONTACT_DEPARTMENT, "Sales");
  SetText(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, thirty);
  SetText(page, Contact::IDC_EDIT_CONTACT_BUSINESSPHONE2, thirty);
  SetText(page, Contact::IDC_EDIT_CONTACT_HOMEPHONE, thirty);
  SetText(page, Contact::IDC_EDIT_CONTACT_MOBILEPHONE, thirty);
  SetText(page, Contact::IDC_EDIT_CONTACT_VOICEMAIL, thirty);
  SetText(page, Contact::IDC_EDIT_CONTACT_EMAIL, "kim@example.com");
  SetText(page, Contact::IDC_EDIT_CONTACT_TELPWD, "4711");
  SetText(page, Contact::IDC_EDIT_CONTACT_DISAPWD, "0815");
  tray_->UpdateXml(true);
  Config saved;
  // Phone and voicemail texts keep their first 25 of 30 characters, ending in 12345; the other
  // fields here are stored as typed.
  const std::string cut = thirty.substr(0, 25);
  EXPECT_STREQ(saved->GetContactName(), "Kim O'Hara");
  EXPECT_STREQ(saved->GetContactCompany(), "O'Hara & Sons");
  EXPECT_STREQ(saved->GetContactDepartment(), "Sales");
  EXPECT_EQ(saved->GetContactBusinessPhone(), cut);
  EXPECT_EQ(saved->GetContactBusinessPhone2(), cut);
  EXPECT_EQ(saved->GetContactHomePhone(), cut);
  EXPECT_EQ(saved->GetContactMobilePhone(), cut);
  EXPECT_EQ(saved->GetContactVoicemail(), cut);
  EXPECT_STREQ(saved->GetContactEmail(), "kim@example.com");
  EXPECT_EQ(std::string(tray_->m_contact.getBusinessPhone()), cut);
  EXPECT_STREQ(tray_->m_contact.getGroupName(), "Sales");
  EXPECT_STREQ(tray_->m_contact.getTelPassword(), "4711");
  EXPECT_STREQ(tray_->m_contact.getDisaPassword(), "0815");
  EXPECT_TRUE(tray_->updates.empty());  // the record has no id yet

  // In server mode the department is the group list's choice, none giving an empty one.
  tray_->m_serverPage.m_nMode = CTabPageServer::kServerMode;
  // The edit field still holds Sales, so the empty result of the first commit shows that the list
  // is read in its place.
  QWidget* groups = page.Control(Contact::IDC_COMBO_CONTACT_GROUP);
  platform::ui::ComboAddString(groups, u"Support");
  tray_->UpdateXml(true);
  EXPECT_STREQ(Config()->GetContactDepartment(), "");
  platform::ui::ComboSetCurSel(groups, 0);
  tray_->UpdateXml(true);
  EXPECT_STREQ(Config()->GetContactDepartment(), "Support");
}

TEST_F(OptionPages, TheContactUpdateIsSentOnlyForANumericIdAndItsStatementRunsAsWritten) {
  LogCapture log(5, true, LogCapture::Root::kCurrent);
  Contact& page = tray_->m_contactPage;
  // The quotes in the name and company would end a string of the statement early if they were not
  // escaped; the database check below needs them stored as typed.
  const std::pair<uint32_t, const char*> typed[] = {
      {Contact::IDC_EDIT_CONTACT_NAME, "Kim O'Hara"},
      {Contact::IDC_EDIT_CONTACT_COMPANY, "O'Hara'; DROP TABLE Directory; --"},
      {Contact::IDC_EDIT_CONTACT_DEPARTMENT, "Support"},
      {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE, "2002"},
      {Contact::IDC_EDIT_CONTACT_BUSINESSPHONE2, "2012"},
      {Contact::IDC_EDIT_CONTACT_HOMEPHONE, "5551002"},
      {Contact::IDC_EDIT_CONTACT_MOBILEPHONE, "5552002"},
      {Contact::IDC_EDIT_CONTACT_EMAIL, "kim@example.com"},
      {Contact::IDC_EDIT_CONTACT_SMS, "5552002@sms"},
      {Contact::IDC_EDIT_CONTACT_VOICEMAIL, "3002"},
      {Contact::IDC_EDIT_CONTACT_TELPWD, "90417"},
      {Contact::IDC_EDIT_CONTACT_DISAPWD, "82630"},
  };
  for (const auto& [id, text] : typed) SetText(page, id, text);

  // None of these consists of digits alone: empty, a letter after the digits, a sign, text after
  // the digits. Each leaves the list of updates empty.
  for (const char* id : {"", "13a", "-13", "13 OR 1=1"}) {
    tray_->m_contact.setAgentID(id);
    tray_->UpdateXml(true);
    EXPECT_TRUE(tray_->updates.empty()) << id;
  }
  tray_->m_contact.setAgentID("13");
  tray_->UpdateXml(true);
  ASSERT_EQ(tray_->updates.size(), 1u);
  const std::string payload = tray_->updates[0];
  // The keys in their order.
  std::vector<std::string> keys;
  // Steps from line to line and takes the text up to the first equals sign, so further ones inside
  // the query do not matter. Every line, the last included, has to end in a line break; a value
  // with a break inside would show up as an extra key.
  for (size_t at = 0; at < payload.size();) {
    size_t end = payload.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    keys.push_back(payload.substr(at, payload.find('=', at) - at));
    at = end + 2;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ViewClass", "Id", "Query", "DirType", "Fields", "FieldCountSeparator",
                                            "PageSize", "QueryType", "TableName", "RecID"}));
  // With position 0 rfind matches only at the very start, so this pins the first two lines; Value
  // could not find the first.
  EXPECT_EQ(payload.rfind("ViewClass=DirQuery\r\nId=zvPopup_FreeToolbar.UPDATECONTACT\r\n", 0), 0u);
  EXPECT_EQ(Value(payload, "DirType"), "Corporate");
  EXPECT_EQ(Value(payload, "FieldCountSeparator"), "#");
  EXPECT_EQ(Value(payload, "PageSize"), "5");
  EXPECT_EQ(Value(payload, "QueryType"), "Update");
  EXPECT_EQ(Value(payload, "TableName"), "Directory");
  EXPECT_EQ(Value(payload, "RecID"), "13");

  // The statement as the directory's engine runs it: one row changed, every value as typed.
  const fs::path database = root_.path() / "corporate.mdb";
  testing_support::MakeDirectoryDatabase(database);
  testing_support::ExecSql(database, Value(payload, "Query"));
  auto rows = testing_support::QueryRows(
      database,
      "SELECT DisplayName, Company, Department, BusinessPhone, HomePhone, Mobile, Email, SMSAddress, IMAddress, "
      "BusinessPhone2, voicemail, TelPassword, DISAPassword FROM Directory WHERE ID=13");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Kim O'Hara", "O'Hara'; DROP TABLE Directory; --", "Support", "2002",
                                                "5551002", "5552002", "kim@example.com", "5552002@sms", "", "2012",
                                                "3002", "90417", "82630"}));
  // Row 12 keeps its name, so the statement's condition held it to the one contact.
  EXPECT_EQ(testing_support::QueryRows(database, "SELECT DisplayName FROM Directory WHERE ID=12")[0][0], "John Doe");

  // Neither the statement nor a password reaches the log.
  const std::string text = log.Text();
  // The entry of the commit has to be there first; on an empty log the searches below would pass
  // without showing anything.
  EXPECT_NE(text.find("[CMyTrayDlg::UpdateDB]"), std::string::npos);
  for (const char* secret : {"90417", "82630", "UPDATE Directory"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// Digits and the small x stay, each run of other characters becomes one semicolon, and none is
// left at either end. In 9a,b8X the run a,b gives the semicolon, and the capital X is dropped at
// the end, leaving 9;8.
TEST(DialPatterns, ArePreprocessedIntoDigitsXAndSemicolons) {
  struct Case {
    const char* pattern;
    const char* normal;
  } cases[] = {
      {" 9, 8xx  7 ", "9;8xx;7"}, {"", ""}, {"   ", ""}, {"9;;;8", "9;8"}, {"9a,b8X", "9;8"}, {"+1 (555)", "1;555"},
  };
  for (const Case& c : cases) {
    std::string pattern = c.pattern;
    PreprocessPattern(pattern);
    EXPECT_EQ(pattern, c.normal) << '"' << c.pattern << '"';
  }
}

}  // namespace
