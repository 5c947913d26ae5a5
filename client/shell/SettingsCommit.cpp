// The tray window's settings commit: the option pages' state into the configuration and the registry, the user's
// contact into the directory, and this edition's fixed local-mode settings.
#include "client/shell/SettingsCommit.h"

#include <pwd.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/Registry.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "platform/base/base.h"

namespace fs = std::filesystem;

namespace {

// Serves both as the program's file name behind the install folder and as the name of the
// autostart entry. After a change here, an entry written under the old name would no longer be
// found and removed.
constexpr char kProgram[] = "zvPopup";
constexpr char kEnvProgram[] = "/usr/bin/env";
constexpr char kUpdateId[] = "zvPopup_FreeToolbar.UPDATECONTACT";
constexpr size_t kUpdateBufferSize = 8192;
constexpr unsigned long kLocalSipPort = 5065;

fs::path ConfigurationFolder() {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured && *configured == '/') return configured;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* user = ::getpwuid(::getuid());
    home = user ? user->pw_dir : nullptr;
  }
  return home ? fs::path(home) / ".config" : fs::path();
}

// A text as one argument of the entry's Exec line: in double quotes with ", `, $ and \ escaped, then the
// backslashes doubled as the entry's text escapes them, and % doubled as no field code.
std::string ExecArgument(const std::string& text) {
  // The second pass must run over the output of the first, because the backslashes added there
  // need doubling too. A backslash in the text becomes two in the first pass and four in the
  // second; a $ becomes \$ and then \\$; a % is touched only by the second pass and becomes %%.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string line;
  for (char c : quoted) {
    if (c == '\\') line += "\\\\";
    else if (c == '%') line += "%%";
    else line += c;
  }
  return line;
}

// The entry starts the program on the machine root it was set from: a session's start has no ZV_ROOT of its own,
// and another root's client would run in its place.
void WriteAutostartEntry(const std::string& program) {
  // env takes NAME=value arguments ahead of the command, so the line reads like /usr/bin/env
  // "ZV_ROOT=/srv/zv" "/opt/zv/zvPopup". The assignment is quoted as a whole, so a root with
  // spaces stays one argument.
  const std::string root = "ZV_ROOT=" + platform::MachineRoot().string();
  // The length is given because the string would otherwise end at the zero byte and hold only the
  // two line-end characters. A line break in either path would end the Exec value and turn the
  // rest into a line of its own.
  const std::string lineBreaks("\r\n\0", 3);
  if (program.find_first_of(lineBreaks) != std::string::npos || root.find_first_of(lineBreaks) != std::string::npos) {
    ZvLoggerUtil::Error("[SetReg]: *** the program path or the machine root holds a line break; no autostart entry "
                        "written");
    return;
  }
  const fs::path entry = AutostartEntryPath();
  if (entry.empty()) return;
  std::error_code error;
  fs::create_directories(entry.parent_path(), error);
  // The temporary file lies in the same folder as the entry, so the rename replaces the entry in
  // one step, and a session reading it finds either the old text or the whole new one.
  const fs::path temporary = entry.string() + ".tmp";
  {
    // The inner block closes the file before it is renamed.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Parleon Office\n"
         << "Exec=" << kEnvProgram << " " << ExecArgument(root) << " " << ExecArgument(program) << "\n"
         << "X-GNOME-Autostart-enabled=true\n";
    // A failed open or write leaves the stream in a failed state, so this one test covers
    // everything since the folder was created, a folder that could not be made included.
    if (!file.flush()) {
      ZvLoggerUtil::Error("[SetReg]: *** %s could not be written", temporary.c_str());
      fs::remove(temporary, error);
      return;
    }
  }
  fs::rename(temporary, entry, error);
  if (error) ZvLoggerUtil::Error("[SetReg]: *** %s could not be written", entry.c_str());
}

// The first characters of a text, never half of one.
std::string FirstCharacters(const std::u16string& text, size_t count) {
  // Counts a surrogate pair as one character. For "a", a pair and "b" with a count of 2, cut goes
  // from 0 to 1 to 3, and left(3) keeps "a" and the whole pair. A high surrogate at the very end
  // counts as one unit, so cut never passes the end.
  QString whole = QString::fromStdU16String(text);
  qsizetype cut = 0;
  for (size_t taken = 0; taken < count && cut < whole.size(); ++taken)
    cut += whole.at(cut).isHighSurrogate() && cut + 1 < whole.size() ? 2 : 1;
  return whole.left(cut).toStdString();
}

std::string OrEmpty(const char* value) { return value ? value : ""; }

}  // namespace

bool AllDigits(const std::string& text) {
  // The lambda takes unsigned char because isdigit is undefined for negative values. An empty text
  // fails, which UpdateDB relies on: it puts the record id into its statement unquoted.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

fs::path AutostartEntryPath() {
  fs::path folder = ConfigurationFolder();
  return folder.empty() ? fs::path() : folder / "autostart" / (std::string(kProgram) + ".desktop");
}

// installDir is joined to the program name as it stands, so it has to end in a separator:
// "/opt/zv/" gives "/opt/zv/zvPopup". Null gives the bare name, which env then looks up in PATH.
// When enable is false installDir is not used, and an entry that does not exist is no error.
void SetReg(bool enable, const char* installDir) {
  if (enable) {
    WriteAutostartEntry(std::string(installDir ? installDir : "") + kProgram);
    return;
  }
  std::error_code error;
  const fs::path entry = AutostartEntryPath();
  if (!entry.empty()) fs::remove(entry, error);
}

// Turns a typed list into patterns of digits and lower-case x separated by semicolons. " 9, 1xx-55
// " is trimmed to "9, 1xx-55", becomes "9;;1xx-55" when blank and comma are replaced, then
// "9;1xx-55", and ends as "9;1xx55" once other characters are dropped. A text of blanks alone
// becomes empty.
void PreprocessPattern(std::string& pattern) {
  size_t first = pattern.find_first_not_of(' ');
  pattern = first == std::string::npos ? "" : pattern.substr(first, pattern.find_last_not_of(' ') - first + 1);
  std::replace(pattern.begin(), pattern.end(), ' ', ';');
  std::replace(pattern.begin(), pattern.end(), ',', ';');
  // Each round removes one of two neighbouring semicolons and searches again from the start, so a
  // longer run shrinks to one.
  for (size_t doubled; (doubled = pattern.find(";;")) != std::string::npos;) pattern.erase(doubled, 1);
  std::erase_if(pattern, [](char c) { return !((c >= '0' && c <= '9') || c == 'x' || c == ';'); });
}

// Loads the configuration, puts the pages' values and then the fixed local ones over it, and saves
// once at the end. An exception is logged and 0 is still returned. One thrown before the save
// skips it, while an autostart entry changed by then stays changed.
int CMyTrayDlg::UpdateXml(bool withContact) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::UpdateXml]");
  m_authFailedShown = false;
  const std::string loginName = m_serverPage.FieldText(CTabPageServer::IDC_EDIT_LOGINNAME);
  try {
    IXKUUtils& config = *m_pConfig;
    config.load(config.GetConfigFilePath());
    // Has to come before SetReg below, which gets the program's folder from GetInstallPath.
    config.SetInstallPathFromCommandLine();

    const bool autostart = m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_AUTOSTART);
    config.SetOptionsAutostart(autostart);
    SetReg(autostart, config.GetInstallPath());
    config.SetDisplayIncomingCall(m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_INCOMING));
    config.SetDisplayOutgoingCall(m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_OUTGOING));
    config.SetDisplayMinimizeOnDisconnect(m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_MINIMIZE));
    ZvLoggerUtil::Info("[CMyTrayDlg::UpdateXml]: Current Login Name : %s", loginName.c_str());
    ZvLoggerUtil::Info("[CMyTrayDlg::UpdateXml]: Previous Login Name: %s", m_previousLoginName.c_str());

    if (withContact) {
      using Page = CTabPageContact;
      auto field = [this](uint32_t id) { return m_contactPage.FieldText(id); };
      auto limited = [this](uint32_t id) {
        return FirstCharacters(m_contactPage.FieldTextW(id), Page::kPhoneFieldLimit);
      };
      // The phone and voicemail fields are cut to kPhoneFieldLimit characters; the others are
      // taken whole. The department is typed text in local mode and the selected group otherwise.
      const std::string name = field(Page::IDC_EDIT_CONTACT_NAME), company = field(Page::IDC_EDIT_CONTACT_COMPANY),
                        business = limited(Page::IDC_EDIT_CONTACT_BUSINESSPHONE),
                        business2 = limited(Page::IDC_EDIT_CONTACT_BUSINESSPHONE2),
                        mobile = limited(Page::IDC_EDIT_CONTACT_MOBILEPHONE),
                        home = limited(Page::IDC_EDIT_CONTACT_HOMEPHONE), email = field(Page::IDC_EDIT_CONTACT_EMAIL),
                        department = m_serverPage.m_nMode == CTabPageServer::kLocalMode
                                         ? field(Page::IDC_EDIT_CONTACT_DEPARTMENT)
                                         : m_contactPage.SelectedGroup(),
                        sms = field(Page::IDC_EDIT_CONTACT_SMS), im = field(Page::IDC_EDIT_CONTACT_IM),
                        voicemail = limited(Page::IDC_EDIT_CONTACT_VOICEMAIL);
      // Each value goes into both the configuration and m_contact, since UpdateDB reads nine of
      // its columns from the first and four from the second. A field set in only one of them could
      // send a stale value.
      config.SetContactName(name.c_str());
      m_contact.setDisplayName(name.c_str());
      config.SetContactCompany(company.c_str());
      m_contact.setCompanyName(company.c_str());
      config.SetContactBusinessPhone(business.c_str());
      m_contact.setBusinessPhone(business.c_str());
      config.SetContactBusinessPhone2(business2.c_str());
      m_contact.setBusinessPhone2(business2.c_str());
      config.SetContactMobilePhone(mobile.c_str());
      m_contact.setMobilePhone(mobile.c_str());
      config.SetContactHomePhone(home.c_str());
      m_contact.setHomePhone(home.c_str());
      config.SetContactEmail(email.c_str());
      m_contact.setEmail(email.c_str());
      config.SetContactDepartment(department.c_str());
      m_contact.setGroupName(department.c_str());
      config.SetContactSms(sms.c_str());
      m_contact.setSMS(sms.c_str());
      config.SetContactIm(im.c_str());
      m_contact.setIM(im.c_str());
      config.SetContactVoicemail(voicemail.c_str());
      m_contact.setVoiceMail(voicemail.c_str());
      // The two passwords are put into the contact alone and not into the configuration.
      m_contact.setTelPassword(field(Page::IDC_EDIT_CONTACT_TELPWD).c_str());
      m_contact.setDisaPassword(field(Page::IDC_EDIT_CONTACT_DISAPWD).c_str());
      UpdateDB();
    }

    // This edition runs in local mode whatever the pages show, with no account of its own.
    config.SetSipAddress("localhost");
    // The port goes into the configuration as text and into the registry as a number, both from
    // kLocalSipPort so that they agree.
    config.SetSipPort(std::to_string(kLocalSipPort).c_str());
    config.SetSipLoginName(kPlaceholderAccount);
    config.SetSIPPassword(kPlaceholderAccount);
    SetReg("LSS SIP UDP port", kLocalSipPort);
    SetReg("LSS Mode", 0ul);
    config.SetServerMode(0);
    config.SetLocalTapi(1);
    config.save(config.GetConfigFilePath());
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::UpdateXml]: *** FATAL ERROR");
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::UpdateXml]");
  return 0;
}

void CMyTrayDlg::UpdateDB() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::UpdateDB]");
  const std::string id = m_contact.getAgentID();
  if (!AllDigits(id)) {
    ZvLoggerUtil::Warn("[CMyTrayDlg::UpdateDB]: the contact has no record id; no update sent");
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::UpdateDB]");
    return;
  }
  IXKUUtils& config = *m_pConfig;
  QueryText query("UPDATE Directory SET ");
  // All the columns are written each time, empty ones included, so a field cleared on the page is
  // cleared in the record too.
  const std::pair<const char*, std::string> columns[] = {
      {"DisplayName", OrEmpty(config.GetContactName())},
      {"Company", OrEmpty(config.GetContactCompany())},
      {"Department", OrEmpty(config.GetContactDepartment())},
      {"BusinessPhone", OrEmpty(config.GetContactBusinessPhone())},
      {"HomePhone", OrEmpty(config.GetContactHomePhone())},
      {"Mobile", OrEmpty(config.GetContactMobilePhone())},
      {"Email", OrEmpty(config.GetContactEmail())},
      {"SMSAddress", OrEmpty(config.GetContactSms())},
      {"IMAddress", OrEmpty(config.GetContactIm())},
      {"BusinessPhone2", m_contact.getBusinessPhone2()},
      {"voicemail", m_contact.getVoiceMail()},
      {"TelPassword", m_contact.getTelPassword()},
      {"DISAPassword", m_contact.getDisaPassword()},
  };
  bool first = true;
  for (const auto& [column, value] : columns) {
    // Values go in through Literal, while Statement gets only fixed words, the column names of the
    // table above and the checked id. The comma is put before each assignment but the first.
    query.Statement(first ? "" : ", ").Statement(column).Statement("=").Literal(value);
    first = false;
  }
  query.Statement(" WHERE ID=").Statement(id);  // digits only, as checked above

  PayloadBuilder update("DirQuery", kUpdateBufferSize);
  update.Add("Id", kUpdateId)
      .Add("Query", query)
      .Add("DirType", "Corporate")
      .Add("Fields", "")
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", 5)
      .Add("QueryType", "Update")
      .Add("TableName", "Directory")
      .Add("RecID", id);
  // A payload that is not ok() is dropped here, so an incomplete statement is not sent.
  if (update.ok()) SendContactUpdate(update);
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::UpdateDB]");
}

bool CMyTrayDlg::SendContactUpdate(const PayloadBuilder& update) {
  // A missing client and one that does not offer the ISIPora interface both end up as a null
  // sender.
  ISIPora* sender = m_SIPoraClient ? dynamic_cast<ISIPora*>(m_SIPoraClient) : nullptr;
  if (!sender) {
    ZvLoggerUtil::Info("[CMyTrayDlg::UpdateDB]: no hub client; the contact update is not sent");
    return false;
  }
  // Sent directly and untracked: no result is awaited, and the statement is not logged.
  int cseq = 0;
  // True means that the send itself reported SIPORA_OK, not that the record was changed. The
  // sequence number is not kept, so a later response cannot be matched to this update.
  return update.SendTo(sender, hub_names::kDatabaseServer, &cseq) == SIPORA_OK;
}
