/*
 * Loads the user's contact texts from the configuration, filters what is typed into the phone
 * fields, and turns the user's actions into messages for the tray window. The constructor copies
 * the stored values into string members and OnInitDialog moves them into the controls, which hold
 * the current text from then on. Showing the page posts a request for the directory record;
 * pressing the update button posts another and sets m_bUpdatePosted. MouseLeftButtonClick reads
 * that flag, so it does not repeat an update that has already been posted.
 */
#include "client/shell/TabPageContact.h"

#include <QString>
#include <QWidget>

#include <strings.h>

#include "client/shell/MyTrayDlg.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

constexpr uint32_t kMsgChar = 0x0102;
constexpr uint32_t kEnUpdate = 0x0400;  // the edit is about to show a changed text
constexpr uint32_t kCharTab = 0x09, kCharEnter = 0x0D, kCharEscape = 0x1B;

using Page = CTabPageContact;

// The controls that EnableAllControl switches together. Both department controls are among them,
// so ShowDepartmentField has to run after it to apply the user's right to edit.
constexpr uint32_t kAllControls[] = {
    Page::IDC_COMBO_CONTACT_GROUP,       Page::IDC_EDIT_CONTACT_NAME,        Page::IDC_EDIT_CONTACT_COMPANY,
    Page::IDC_EDIT_CONTACT_DEPARTMENT,   Page::IDC_EDIT_CONTACT_BUSINESSPHONE, Page::IDC_EDIT_CONTACT_BUSINESSPHONE2,
    Page::IDC_EDIT_CONTACT_HOMEPHONE,    Page::IDC_EDIT_CONTACT_MOBILEPHONE, Page::IDC_EDIT_CONTACT_EMAIL,
    Page::IDC_EDIT_CONTACT_SMS,          Page::IDC_EDIT_CONTACT_IM,          Page::IDC_EDIT_CONTACT_VOICEMAIL,
    Page::IDC_EDIT_CONTACT_TELPWD,       Page::IDC_EDIT_CONTACT_DISAPWD,     Page::IDC_BUTTON_CONTACT_UPDATE,
};
constexpr uint32_t kLimitedFields[] = {
    Page::IDC_EDIT_CONTACT_VOICEMAIL,  Page::IDC_EDIT_CONTACT_BUSINESSPHONE, Page::IDC_EDIT_CONTACT_BUSINESSPHONE2,
    Page::IDC_EDIT_CONTACT_HOMEPHONE,  Page::IDC_EDIT_CONTACT_MOBILEPHONE,   Page::IDC_EDIT_CONTACT_TELPWD,
    Page::IDC_EDIT_CONTACT_DISAPWD,
};

bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Judges one character without its position, so it is wider than IsPhoneNumber: it lets "+"
// through anywhere and also takes brackets, which IsPhoneNumber refuses.
bool DialCharacter(char16_t c) {
  return Digit(c) || c == u'+' || c == u' ' || c == u'-' || c == u'(' || c == u')';
}

// A phone field and the word it holds until the user gives a number, which no filter touches.
struct PhoneFilter {
  uint32_t field;
  const char* placeholder;
  bool (*allowed)(char16_t);
};
constexpr PhoneFilter kPhoneFilters[] = {
    {Page::IDC_EDIT_CONTACT_BUSINESSPHONE, "YourBusinessPhoneNumber", Digit},
    {Page::IDC_EDIT_CONTACT_BUSINESSPHONE2, "YourBusinessPhone2Number", Digit},
    {Page::IDC_EDIT_CONTACT_HOMEPHONE, "YourHomePhoneNumber", DialCharacter},
    {Page::IDC_EDIT_CONTACT_MOBILEPHONE, "YourMobilePhoneNumber", DialCharacter},
};

// Control id, text number and English fallback. The labels have no named constants, so their ids
// stand here as plain numbers.
constexpr PageText kTexts[] = {
    {1185, 30311, u"Contact Information"}, {1172, 30312, u"Name"},
    {1173, 30313, u"Company"},             {1174, 30314, u"Department"},
    {1175, 30315, u"Business Phone"},      {1176, 30316, u"Business Phone 2"},
    {1177, 30317, u"Home Phone"},          {1178, 30318, u"Mobile Phone"},
    {1179, 30319, u"Email"},               {1180, 30320, u"SMS"},
    {1181, 30321, u"IM"},                  {1182, 30322, u"Voicemail"},
    {1183, 30323, u"Tel Password"},        {1184, 30324, u"DISA Password"},
    {Page::IDC_BUTTON_CONTACT_UPDATE, 30325, u"Update Contact Information"},
};

// A std::string must not be built from a null pointer, so a null value becomes an empty text.
std::string Text(const char* value) { return value ? value : ""; }

}  // namespace

// The values are copied before the configuration object is destroyed, so no member points into it.
// Without a configuration object the members stay empty and the fields start blank.
CTabPageContact::CTabPageContact() : COptionPage(kTemplateId, 2) {
  if (IXKUUtils* config = CreateUtilsObject()) {
    config->load(config->GetConfigFilePath());
    m_strName = Text(config->GetContactName());
    m_strCompany = Text(config->GetContactCompany());
    m_strDepartment = Text(config->GetContactDepartment());
    m_strBusinessPhone = Text(config->GetContactBusinessPhone());
    m_strHomePhone = Text(config->GetContactHomePhone());
    m_strMobilePhone = Text(config->GetContactMobilePhone());
    m_strEmail = Text(config->GetContactEmail());
    m_strSms = Text(config->GetContactSms());
    m_strIm = Text(config->GetContactIm());
    DestroyUtilsObject(config);
  }
  m_pageMap.On(kMsgChar, [this](WPARAM character, LPARAM) {
    // A character the page does not take gets the default handling, which does nothing for a page.
    OnChar(static_cast<uint32_t>(character));
    return intptr_t{0};
  });
}

// Called here because overrides and members of this class are already out of reach when the base
// destructor runs.
CTabPageContact::~CTabPageContact() { Destroy(); }

void CTabPageContact::OnInitDialog() {
  SetFieldText(IDC_EDIT_CONTACT_NAME, m_strName);
  SetFieldText(IDC_EDIT_CONTACT_COMPANY, m_strCompany);
  SetFieldText(IDC_EDIT_CONTACT_DEPARTMENT, m_strDepartment);
  SetFieldText(IDC_EDIT_CONTACT_BUSINESSPHONE, m_strBusinessPhone);
  SetFieldText(IDC_EDIT_CONTACT_HOMEPHONE, m_strHomePhone);
  SetFieldText(IDC_EDIT_CONTACT_MOBILEPHONE, m_strMobilePhone);
  SetFieldText(IDC_EDIT_CONTACT_EMAIL, m_strEmail);
  SetFieldText(IDC_EDIT_CONTACT_SMS, m_strSms);
  SetFieldText(IDC_EDIT_CONTACT_IM, m_strIm);
  for (uint32_t id : kLimitedFields) SetEditLimit(Control(id), kPhoneFieldLimit);
}

// True means the notification is claimed, even when nothing was done with its code. The voicemail
// edit is claimed for kEnUpdate alone; its other codes end in false.
bool CTabPageContact::OnControlCommand(uint32_t id, uint32_t code) {
  if (id == IDC_BUTTON_CONTACT_UPDATE) {
    if (code == 0) OnButtonContactUpdate();
    return true;
  }
  for (const PhoneFilter& filter : kPhoneFilters) {
    if (filter.field != id) continue;
    // Leaving a phone field lets MouseLeftButtonClick post an update again.
    if (code == kEnKillFocus) m_bUpdatePosted = false;
    // The placeholders consist mostly of letters, which both filters refuse, so the whole word is
    // recognised first, in upper or lower case. A shortened word such as "YourHomePhone" is
    // filtered like any other text.
    if (code == kEnChange && strcasecmp(FieldText(id).c_str(), filter.placeholder) != 0)
      RemoveFirstRefused(id, filter.allowed);
    return true;
  }
  if (id == IDC_EDIT_CONTACT_VOICEMAIL && code == kEnUpdate) {
    ZvLoggerUtil::Trace("[+][CTabPageContact::OnUpdateEditContactVoicemail]");
    ZvLoggerUtil::Trace("[-][CTabPageContact::OnUpdateEditContactVoicemail]");
    return true;
  }
  return false;
}

// The order matters: EnableAllControl(true) also enables the department controls, and
// ShowDepartmentField then disables the visible one unless the user type is 2. The other way
// round, the department would be open to users who may not edit it.
void CTabPageContact::OnShowWindow(bool show) {
  if (!show || !m_pTrayDlg) return;
  if (TrayHasWindow()) {
    EnableAllControl(true);
    PostToTray(WM_CORPORATE_CONTACT_REQUEST);
  }
  ShowDepartmentField(m_pTrayDlg->m_clientMode == 1, m_pTrayDlg->m_userType == kUserTypeEditsDepartment);
}

// The enabled state is set on the shown control; the hidden one keeps the state it had. In server
// mode with mayEdit false, the group list is visible but greyed.
void CTabPageContact::ShowDepartmentField(bool serverMode, bool mayEdit) {
  uint32_t shown = serverMode ? IDC_COMBO_CONTACT_GROUP : IDC_EDIT_CONTACT_DEPARTMENT;
  uint32_t hidden = serverMode ? IDC_EDIT_CONTACT_DEPARTMENT : IDC_COMBO_CONTACT_GROUP;
  ShowControl(hidden, false);
  ShowControl(shown, true);
  EnableControl(shown, mayEdit);
}

void CTabPageContact::ClearGroups() {
  if (QWidget* list = Control(IDC_COMBO_CONTACT_GROUP)) ComboResetContent(list);
}

void CTabPageContact::AddGroup(const std::string& name) {
  if (QWidget* list = Control(IDC_COMBO_CONTACT_GROUP)) ComboAddString(list, QString::fromStdString(name).toStdU16String());
}

// A negative index from the search is passed on to ComboSetCurSel on purpose, as it clears the
// selection. On a match the text is read back from the list, so "sales" returns "Sales" if the
// list spells it so.
std::string CTabPageContact::SelectGroup(const std::string& name) {
  QWidget* list = Control(IDC_COMBO_CONTACT_GROUP);
  if (!list) return {};
  const int found = ComboFindStringExact(list, QString::fromStdString(name).toStdU16String());
  ComboSetCurSel(list, found);
  return found < 0 ? std::string() : SelectedGroup();
}

void CTabPageContact::EnableAllControl(bool enable) {
  for (uint32_t id : kAllControls) EnableControl(id, enable);
}

// The flag is set after the post, and not at all while the tray has no window, so
// MouseLeftButtonClick can still try again later.
void CTabPageContact::OnButtonContactUpdate() {
  if (!TrayHasWindow()) return;
  ZvLoggerUtil::Info("[CTabPageContact::OnButtonContactUpdate]: Post Update DB Contact request to zvPopup.Main");
  PostToTray(WM_UPDATE_DB_REQUEST);
  m_bUpdatePosted = true;
}

void CTabPageContact::MouseLeftButtonClick() {
  if (!m_bUpdatePosted) OnButtonContactUpdate();
}

// True means the character was taken. Esc counts as taken even when there is no parent to receive
// the focus.
bool CTabPageContact::OnChar(uint32_t character) {
  if (character == kCharTab || character == kCharEnter) return true;
  if (character == kCharEscape) {
    if (QWidget* page = GetWidget()) {
      if (QWidget* parent = page->parentWidget()) parent->setFocus();
    }
    return true;
  }
  return false;
}

// "+49 30-123" passes; "49+30" fails because the "+" is not the first character, and so does "
// +49", where a blank stands before it.
bool CTabPageContact::IsPhoneNumber(const char* text) {
  if (!text) return false;
  for (const char* at = text; *at; ++at) {
    if ((*at >= '0' && *at <= '9') || *at == ' ' || *at == '-') continue;
    if (*at == '+' && at == text) continue;
    return false;
  }
  return true;
}

// No selection gives a negative index, which is caught before it reaches ComboGetText.
std::string CTabPageContact::SelectedGroup() const {
  QWidget* list = Control(IDC_COMBO_CONTACT_GROUP);
  int selection = ComboGetCurSel(list);
  return selection < 0 ? std::string() : QString::fromStdU16String(ComboGetText(list, selection)).toStdString();
}

void CTabPageContact::Localize() {
  if (!m_pLanguageManager) return;
  LocalizeTab(30326, u"Contact");
  LocalizeControls(kTexts);
}
