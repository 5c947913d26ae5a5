/*
 * Fills a compose window from a contact, holds the typed text within a shared character budget,
 * and sends on Enter or the Send button. The init message reaches OnInitDialog, which writes the
 * stored recipient and message into the controls, so both are to be set before the window is
 * created. UpdateFields writes into live controls and so belongs after creation. The budget links
 * the handlers: subject and e-mail address use it up, and the message gets the rest. SendSmtpEmail
 * needs no window and reads the settings afresh. The list holds plain pointers, which OnSend takes
 * out by id.
 */
#include "client/popups/SMSDialog.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "client/popups/Smtp.h"
#include "client/support/Registry.h"
#include "config/IXKUUtils.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

// How mail may reach the configured server, beside the server settings of the configuration file.
constexpr const char* kMailKey = "SOFTWARE\\Kestrin Systems\\Parleon Office\\Mail";
constexpr const char* kAllowPlainAuthentication = "AllowPlainAuthentication";  // DWORD, 0 when absent
constexpr const char* kTrustedCertificates = "TrustedCertificates";            // PEM file, the system's when absent

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string Utf8(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}
std::u16string Wide(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
// Counts UTF-16 units, not bytes: an accented letter counts 1 although it takes two bytes in
// UTF-8, and an emoji outside the basic plane counts 2.
int Length(const std::string& text) { return static_cast<int>(FromUtf8(text).size()); }

// The first count characters, never half of a pair.
QString Left(const QString& text, int count) {
  if (count <= 0) return {};
  // With count 50 and the first half of a pair at index 49, 49 units are kept. The early return
  // above keeps count - 1 from going negative.
  if (count < text.size() && text.at(count - 1).isHighSurrogate()) --count;
  return text.left(count);
}

std::string HtmlEscaped(const std::string& text) { return FromUtf8(text).toHtmlEscaped().toStdString(); }

// Building a std::string from a null pointer is undefined, so an absent setting becomes an empty
// text.
std::string Setting(const char* value) { return value ? value : ""; }

}  // namespace

// ---- edit --------------------------------------------------------------------------------------------------------

bool CSMSEdit::SubclassDlgItem(uint32_t id, MessageWindow* parent) {
  m_control = parent ? ControlOf(parent->GetHandle(), id) : nullptr;
  return m_control != nullptr;
}

// ---- dialog ------------------------------------------------------------------------------------------------------

CSMSDialog::CSMSDialog(HWND parent) : m_smsMap(&m_baseMap), m_parent(parent) {
  m_smsMap.On(kMsgInitDialog, [this](WPARAM, LPARAM) {
    OnInitDialog();
    return intptr_t{1};
  });
  m_smsMap.On(kMsgCommand, [this](WPARAM wparam, LPARAM lparam) {
    // The low word names the control and the high word what happened to it; code 0 is a button
    // click.
    uint32_t id = LowWord(wparam), code = HighWord(wparam);
    if (id == IDC_BUTTON_SEND && code == 0) {
      OnSend();
    } else if (id == IDC_EDIT_MESSAGE && code == kEnChange) {
      OnChangeMessage();
    } else if (id == IDC_EDIT_SUBJECT && code == kEnChange) {
      OnChangeSubject();
    } else {
      return DefWindowProc(kMsgCommand, wparam, lparam);
    }
    return intptr_t{0};
  });
}

CSMSDialog::~CSMSDialog() {
  // The step's lambda holds this, so it must go before the object does. Zero means that no step
  // was added.
  if (m_preTranslateStep) RemovePreTranslateStep(m_preTranslateStep);
}

bool CSMSDialog::Create(xku::ResourcePack* module) {
  auto dialog = module ? module->LoadDialog(kTemplateId) : nullptr;
  // Loaded before the window is created, because OnInitDialog reads m_icon.
  if (module) m_icon = module->LoadImage("icon", kIconId);
  return dialog && Create(*dialog);
}

bool CSMSDialog::Create(const DialogTemplate& dialog) {
  // A failed creation returns before the step is added, which leaves nothing for the destructor to
  // remove.
  if (!CreateFromTemplate(dialog, m_parent)) return false;
  m_preTranslateStep = AddPreTranslateStep(GetWidget(), [this](const KeyMessage& key) { return PreTranslateMessage(key); });
  return true;
}

QWidget* CSMSDialog::Control(uint32_t id) const { return ControlOf(GetHandle(), id); }

std::string CSMSDialog::Text(uint32_t id) const {
  QWidget* control = Control(id);
  return control ? Utf8(GetControlText(control)) : "";
}

void CSMSDialog::SetText(uint32_t id, const std::string& text) {
  if (QWidget* control = Control(id)) SetControlText(control, Wide(FromUtf8(text)));
}

void CSMSDialog::ReadSettings() {
  IXKUUtils* config = CreateUtilsObject();
  if (!config) return;
  config->load(config->GetConfigFilePath());
  // Each value is copied into a std::string here, before the configuration object that supplied it
  // is destroyed below.
  m_settings.server = Setting(config->GetSmtpAddress());
  m_settings.port = Setting(config->GetSmtpPort());
  m_settings.account = Setting(config->GetSmtpAccount());
  m_settings.password = Setting(config->GetSmtpPassword());
  m_settings.senderAddress = Setting(config->GetContactEmail());
  m_settings.senderName = Setting(config->GetContactName());
  DestroyUtilsObject(config);
}

void CSMSDialog::OnInitDialog() {
  ReadSettings();
  m_editTo.SubclassDlgItem(IDC_EDIT_TO, this);
  m_editSubject.SubclassDlgItem(IDC_EDIT_SUBJECT, this);
  m_editMessage.SubclassDlgItem(IDC_EDIT_MESSAGE, this);
  QWidget* widget = GetWidget();
  if (widget && m_icon) widget->setWindowIcon(QIcon(QPixmap::fromImage(m_icon->image())));
  // To the front of whichever program the user works in, with one flash of the caption.
  ShowWindow(true);
  if (widget) {
    widget->raise();
    widget->activateWindow();
    QApplication::alert(widget, 60);
  }
  // Set before the message is written: that write brings OnChangeMessage, which cuts the text to
  // m_budget.
  m_budget = kBudget;
  SetText(IDC_EDIT_TO, m_recipient);
  SetText(IDC_EDIT_MESSAGE, m_message);
  if (QWidget* message = m_editMessage.GetWidget()) message->setFocus();
}

void CSMSDialog::ShowBudget() { SetText(IDC_STATIC_BUDGET, std::to_string(m_budget)); }

void CSMSDialog::UpdateFields() {
  const std::string mobile = m_contact.getMobilePhone();
  // The mobile number is preferred; the business number stands in when there is none.
  m_subject = std::string(m_contact.getDisplayName()) + " - " + (mobile.empty() ? m_contact.getBusinessPhone() : mobile);
  m_email = m_contact.getEmail();
  m_name = m_contact.getDisplayName();
  // What remains for the message: a subject of 17 and an e-mail address of 15 leave 157 - 17 - 15
  // = 125. Long fields give 0 rather than a negative budget.
  m_budget = std::max(0, kBudget - Length(m_subject) - Length(m_email));
  ShowBudget();
  // This write brings OnChangeSubject, which cuts the subject to 50 and works out the budget
  // again, so m_email must be set by now. With a subject of 60 and an address of 15 the budget is
  // first 82, then 92.
  SetText(IDC_EDIT_SUBJECT, m_subject);
}

void CSMSDialog::OnChangeMessage() {
  QWidget* edit = Control(IDC_EDIT_MESSAGE);
  if (!edit) return;
  QString text = FromUtf8(Utf8(GetControlText(edit)));
  // A text of exactly the budget is allowed and shows 0 left.
  if (text.size() <= m_budget) {
    SetText(IDC_STATIC_BUDGET, std::to_string(m_budget - text.size()));
    return;
  }
  SetControlText(edit, Wide(Left(text, m_budget)));  // comes back here within the budget
  // Both ends past the text put the caret behind the last character, so typing goes on at the end
  // after a cut.
  SetEditSel(edit, INT_MAX, INT_MAX);
}

void CSMSDialog::OnChangeSubject() {
  QWidget* edit = Control(IDC_EDIT_SUBJECT);
  if (!edit) return;
  QString subject = FromUtf8(Utf8(GetControlText(edit)));
  if (subject.size() > kSubjectLimit) {
    subject = Left(subject, kSubjectLimit);
    // Setting the text enters this handler again with at most 50 units, so it does not recurse
    // further; the outer call then stores the same subject and budget once more.
    SetControlText(edit, Wide(subject));
    SetEditSel(edit, INT_MAX, INT_MAX);
  }
  m_subject = subject.toStdString();
  m_budget = std::max(0, kBudget - static_cast<int>(subject.size()) - Length(m_email));
  ShowBudget();
}

bool CSMSDialog::PreTranslateMessage(const KeyMessage& message) {
  if (message.message == kMsgKeyDown && message.virtualKey == kVkReturn) {
    OnSend();
    // True marks the key as handled, so Enter does not also reach the focused edit as a line
    // break.
    return true;
  }
  return false;
}

void CSMSDialog::OnSend() {
  // The controls are read while the window still exists; the dialog leaves its list before it
  // ends.
  m_message = Text(IDC_EDIT_MESSAGE);
  m_recipient = Text(IDC_EDIT_TO);
  SendSMS(m_name, m_email, m_recipient, m_message, m_subject);
  if (m_pList) m_pList->Remove(m_id);
  EndDialog(kIdOk);
}

void CSMSDialog::SendSMS(const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&) {}

int CSMSDialog::SendSmtpEmail(const std::string&, const std::string& recipientName, const std::string& recipientAddress,
                              const std::string& message) {
  ReadSettings();
  CSmtpMessage mail;
  mail.Sender = CSmtpAddress(m_settings.senderAddress, m_settings.senderName);
  mail.Recipient = CSmtpAddress(recipientAddress, recipientName);
  mail.Subject = " ";
  mail.MimeType = CSmtpMessage::mimeRelated;
  // One HTML part: the typed text is text, never markup.
  mail.Message.emplace_back("<html><body>" + HtmlEscaped(message) + "<br></body></html>", "text/html", "utf-8");

  CSmtp smtp;
  smtp.m_strUser = m_settings.account;
  smtp.m_strPass = m_settings.password;
  char* end = nullptr;
  long port = std::strtol(m_settings.port.c_str(), &end, 10);
  // The port is taken when the whole text is a number from 1 to 65535. "587" is used, while "",
  // "587x" or "70000" leave the port that the CSmtp constructor chose.
  if (!m_settings.port.empty() && end && !*end && port > 0 && port <= 65535) smtp.m_wSmtpPort = static_cast<uint16_t>(port);
  unsigned long allowPlain = 0;
  // A value that cannot be read counts as 0, so credentials stay off an unencrypted connection
  // unless the registry allows them.
  if (CRegistry::GetValue(HKEY_LOCAL_MACHINE, kMailKey, kAllowPlainAuthentication, &allowPlain) != 0) allowPlain = 0;
  smtp.m_bAllowPlainAuth = allowPlain != 0;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kMailKey, kTrustedCertificates, smtp.m_strTrustFile);
  // Connect also does STARTTLS and the login, so port, account, trust file and permission must all
  // be set before it.
  if (!smtp.Connect(m_settings.server.c_str())) return -1;
  int result = smtp.SendMessageA(mail);
  // The result is already stored, so a failing QUIT does not change it.
  smtp.Close();
  return result;
}

// ---- list --------------------------------------------------------------------------------------------------------

void CSMSDialogList::Add(CSMSDialog* dialog) {
  if (!dialog) return;
  // Size + 1, unless a removal left a larger id in the list: two dialogs never share an id.
  int id = Size();
  // With ids 1, 2 and 3, removing 1 leaves a size of 2 but a largest id of 3, so the next dialog
  // gets 4. The first dialog of an empty list gets 1.
  for (const CSMSDialog* open : m_dialogs) id = std::max(id, open->GetId());
  dialog->SetId(id + 1);
  m_dialogs.push_back(dialog);
}

int CSMSDialogList::Find(int id) const {
  for (int i = 0; i < Size(); ++i) {
    if (m_dialogs[static_cast<size_t>(i)]->GetId() == id) return i;
  }
  return -1;
}

void CSMSDialogList::Remove(int id) {
  if (id < 0) return;
  int index = Find(id);
  // Drops the pointer without deleting the dialog. Later entries move down one index, so callers
  // should keep ids rather than indices.
  if (index >= 0) m_dialogs.erase(m_dialogs.begin() + index);
}

CSMSDialog* CSMSDialogList::At(int index) const {
  return index >= 0 && index < Size() ? m_dialogs[static_cast<size_t>(index)] : nullptr;
}
