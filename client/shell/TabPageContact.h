// The options window's "Contact" page: the user's own contact record. The page only edits the texts; each time it
// is shown it asks the tray window for the user's directory record, and its update button asks the tray window
// to store the fields and send them to the directory.
#pragma once

#include <string>

#include "client/shell/OptionPage.h"

class CTabPageContact : public COptionPage {
 public:
  static constexpr uint32_t kTemplateId = 137;
  static constexpr uint32_t IDC_EDIT_CONTACT_NAME = 1029, IDC_EDIT_CONTACT_COMPANY = 1030,
                            IDC_EDIT_CONTACT_DEPARTMENT = 1034, IDC_COMBO_CONTACT_GROUP = 1053,
                            IDC_EDIT_CONTACT_BUSINESSPHONE = 1031, IDC_EDIT_CONTACT_BUSINESSPHONE2 = 1056,
                            IDC_EDIT_CONTACT_HOMEPHONE = 1032, IDC_EDIT_CONTACT_MOBILEPHONE = 1033,
                            IDC_EDIT_CONTACT_EMAIL = 1035, IDC_EDIT_CONTACT_SMS = 1036, IDC_EDIT_CONTACT_IM = 1037,
                            IDC_EDIT_CONTACT_VOICEMAIL = 1057, IDC_EDIT_CONTACT_TELPWD = 1142,
                            IDC_EDIT_CONTACT_DISAPWD = 1143, IDC_BUTTON_CONTACT_UPDATE = 1137;
  // The limit of the phone, voicemail and password fields, which the commit also cuts to.
  static constexpr int kPhoneFieldLimit = 25;
  // The user type that may edit the department.
  static constexpr int kUserTypeEditsDepartment = 2;

  CTabPageContact();
  ~CTabPageContact() override;

  void EnableAllControl(bool enable);
  void Localize();
  // Digits, blanks and "-", "+" only in front; an empty text is a number, a null one is not.
  static bool IsPhoneNumber(const char* text);
  void MouseLeftButtonClick();
  // The selected entry of the group list; empty without a selection.
  std::string SelectedGroup() const;
  // What the tray window shows of the user's directory record and groups.
  void ShowText(uint32_t id, const std::string& text) { SetFieldText(id, text); }
  // The department as an edit (local mode) or as the group list (server mode), enabled when the user may edit it.
  void ShowDepartmentField(bool serverMode, bool mayEdit);
  void ClearGroups();
  void AddGroup(const std::string& name);
  // Selects the first entry equal to name without case; its text, or empty (and no selection) when none is.
  std::string SelectGroup(const std::string& name);

  bool m_bUpdatePosted = false;
  std::string m_strName, m_strCompany, m_strDepartment, m_strBusinessPhone, m_strHomePhone, m_strMobilePhone,
      m_strEmail, m_strSms, m_strIm;

 protected:
  bool OnControlCommand(uint32_t id, uint32_t code) override;
  void OnInitDialog() override;
  void OnShowWindow(bool show) override;
  // Characters sent to the page itself: Tab and Enter go nowhere, Esc hands the focus to the parent.
  bool OnChar(uint32_t character);
  void OnButtonContactUpdate();
};
