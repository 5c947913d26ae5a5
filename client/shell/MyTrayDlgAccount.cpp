// The tray window's account, own contact and group list: the three directory queries it sends to the directory
// agent, what their results set in the configuration, the window and the contact page, and the small requests
// of the add-ins (the options window at a tab) and the results it only releases.
#include "client/messaging/EventMessages.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/HubCredential.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"

using namespace platform::ui;

namespace {

// The suffixes are the only part of the request Id that differs among the three queries, as OwnId
// puts the same client name in front of each. Two queries with the same suffix would carry the
// same Id.
constexpr char kLoginSuffix[] = ".LOGIN";
constexpr char kContactSuffix[] = ".GETCONTACT";
constexpr char kGroupListSuffix[] = ".GROUPLIST";
constexpr size_t kQueryBufferSize = 8192;

// These names must match what AccountSelect returns. UsersID, GroupsID and PhonesID are not table
// columns but aliases made in that statement, so renaming one means changing both places.
constexpr const char* kAccountFields[] = {"UsersID",     "GroupsID", "GroupName",     "LoginName",
                                          "FK_UserTypeID", "Description", "PhonesID", "PhoneName",
                                          "PhonePassword", "MainNumber",  "UserType"};

// The options window's tabs: 0 Server, 1 Options, 2 Contact.
constexpr int kServerTab = 0;
// Used only as the detour when the Server tab itself is asked for, see ProcessShowOptions.
constexpr int kOptionsTab = 1;
// Exclusive upper bound for a requested tab: 0, 1 and 2 are accepted, 3 is not.
constexpr int kTabCount = 3;

constexpr uint32_t kIdsNotFound = 30684;
constexpr uint32_t kIdsNotFoundCaption = 30693;
constexpr char16_t kNotFoundText[] =
    u"Can't find your personal setting information.\nPlease check your Login Name & Password\nor contact your "
    u"Administrator for further support";
constexpr char16_t kNotFoundCaption[] = u"Parleon Ofice";

// Joins names into the quoted, comma-separated form of the Fields entry: {"ID", "GroupName"}
// becomes "ID","GroupName" with the quotes included. N is deduced from the array, so a plain
// pointer, whose length would be unknown, does not compile.
template <size_t N>
std::string FieldList(const char* const (&names)[N]) {
  std::string list;
  // The separator is chosen while the list is still as the previous round left it: the first name
  // gets only an opening quote, the later ones a comma and a quote.
  for (const char* name : names) list += (list.empty() ? "\"" : ",\"") + std::string(name) + "\"";
  return list;
}

std::string OwnId(const char* suffix) { return std::string(hub_names::kTrayClient) + suffix; }

// The account of a log-in name and password: the user with the phone, the user type and the group.
QueryText AccountSelect(const std::string& loginName, const std::string& password) {
  // Users, Groups and Phones each have an ID column, so the three ids get aliases to tell them
  // apart in the result. The tables are inner-joined: a user without a phone, a group or a user
  // type yields no row at all. A user with two phones and two groups would match four rows, of
  // which TOP 1 returns one.
  QueryText query(
      "SELECT TOP 1 *, [Users].[ID] AS [UsersID], [Groups].[ID] AS [GroupsID], [Phones].[ID] AS [PhonesID] "
      "FROM [Users], [UserPhones], [Phones], [UserType], [UserGroups], [Groups] "
      "WHERE [UserType].[ID]=[Users].[FK_UserTypeID] AND [Users].[ID]=[UserPhones].[FK_UserID] "
      "AND [Phones].[ID]=[UserPhones].[FK_PhoneID] AND [UserGroups].[FK_GroupID]=[Groups].[ID] "
      "AND [UserGroups].[FK_UserID]=[Users].[ID] AND [Users].[LoginName]=");
  // The password is a condition of the search and not checked afterwards. A wrong one therefore
  // brings no error but an empty result, which ProcessUserInfoQueryResult handles in its Count 0
  // branch. Values go in through Literal and SQL text through Statement; the two must not be
  // swapped.
  query.Literal(loginName).Statement(" AND [Users].[Password]=").Literal(password);
  return query;
}

// Finds the directory entry by log-in name alone, without the password. The ID is renamed to PKID
// because ContactFieldList asks for it under that name.
QueryText ContactSelect(const std::string& loginName) {
  QueryText query("SELECT TOP 1 *, [Directory].[ID] AS [PKID] FROM [Directory] WHERE [LoginName]=");
  query.Literal(loginName);
  return query;
}

// Common frame of the account and contact requests. The fields argument must already be in the
// quoted form that FieldList makes. QueryGroupList builds the same entries itself, as its field
// list is a fixed text.
PayloadBuilder DirQuery(const char* suffix, const QueryText& query, const char* dirType, const std::string& fields,
                        int pageSize) {
  PayloadBuilder request("DirQuery", kQueryBufferSize);
  request.Add("Id", OwnId(suffix))
      .Add("Query", query)
      .Add("DirType", dirType)
      .Add("Fields", fields)
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", pageSize);
  return request;
}

// Page size 1 is enough here and in ContactRequest, since both statements select TOP 1.
PayloadBuilder AccountRequest(const std::string& loginName, const std::string& password) {
  return DirQuery(kLoginSuffix, AccountSelect(loginName, password), "Personal", FieldList(kAccountFields), 1);
}

PayloadBuilder ContactRequest(const std::string& loginName) {
  return DirQuery(kContactSuffix, ContactSelect(loginName), "Corporate", CMyTrayDlg::ContactFieldList(), 1);
}

}  // namespace

std::string CMyTrayDlg::ContactFieldList() {
  static const char* const kContactFields[] = {
      "PKID",     "DisplayName", "Company",   "Availability", "Email",     "HomePhone",   "BusinessPhone",
      "BusinessPhone2", "Mobile", "IMAddress", "Department",  "Custom1",   "Custom2",     "Custom3",
      "SMSAddress", "Location",  "Message",   "FirstName",    "LastName",  "voicemail",   "TelPassword",
      "DISAPassword"};
  return FieldList(kContactFields);
}

// ---- message map ------------------------------------------------------------------------------------------------

void CMyTrayDlg::BuildAccountMessageMap() {
  // Registers a handler for a message whose wparam carries a posted object. Posted is deduced from
  // the handler's parameter, so the type taken from wparam cannot differ from the type the handler
  // expects. It must still be the type the sender posted, which the compiler cannot check.
  auto onObject = [this]<typename Posted>(uint32_t message, void (CMyTrayDlg::*handler)(std::unique_ptr<Posted>),
                                          const char* name) {
    // The handler pointer and the name are captured by value because the map keeps this function
    // long after BuildAccountMessageMap has returned; references to them would dangle.
    m_dialogMap.On(message, [this, handler, name](WPARAM wparam, LPARAM) {
      RecordReached(name);
      (this->*handler)(platform::TakePostedObject<Posted>(GetSafeHwnd(), wparam));
      return intptr_t{0};
    });
  };
  onObject(WM_LOGIN_QUERY_RESULT, &CMyTrayDlg::ProcessUserInfoQueryResult, "ProcessUserInfoQueryResult");
  onObject(WM_GETCONTACT_QUERY_RESULT, &CMyTrayDlg::ProcessGetContactQueryResult, "ProcessGetContactQueryResult");
  onObject(WM_GROUPLIST_QUERY_RESULT, &CMyTrayDlg::ProcessGroupListQueryResult, "ProcessGroupListQueryResult");
  onObject(WM_CALLINFO_SHOWOPTIONS, &CMyTrayDlg::ProcessShowOptions, "ProcessShowOptions");
  onObject(WM_CALLINFO_SHOWSMS, &CMyTrayDlg::ProcessSMS, "ProcessSMS");
  onObject(WM_CALLINFO_SHOWIM, &CMyTrayDlg::ProcessIM, "ProcessIM");
  onObject(WM_DIR_QUERY_RESULT, &CMyTrayDlg::ProcessDirQueryResult, "ProcessDirQueryResult");
  // This message brings no object, so it is registered directly. Through onObject its wparam would
  // be taken for a pointer.
  m_dialogMap.On(WM_CORPORATE_CONTACT_REQUEST, [this](WPARAM, LPARAM) {
    RecordReached("ProcessCorporateContactRequest");
    ProcessCorporateContactRequest();
    return intptr_t{0};
  });
}

// ---- queries ----------------------------------------------------------------------------------------------------

void CMyTrayDlg::QueryUserInfo(const std::string& loginName, const std::string& password) {
  RecordReached("QueryUserInfo");
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::Login]");
  // With no client, or one that does not offer ISIPora, neither query is sent and the status flags
  // stay as they are.
  ISIPora* sender = m_SIPoraClient ? dynamic_cast<ISIPora*>(m_SIPoraClient) : nullptr;
  if (sender) {
    // Both go directly and untracked; the account statement, which holds the password, is never logged.
    int cseq = 0;
    const PayloadBuilder account = AccountRequest(loginName, password);
    // A failed send is only logged, and the contact query below still goes out. The two results
    // arrive as separate messages, each with its own handler.
    if (account.SendTo(sender, hub_names::kDatabaseServer, &cseq) != SIPORA_OK) {
      ZvLoggerUtil::Error("[CMyTrayDlg::Login]: *** The account query was not sent");
    }
    // Cleared before the contact query is sent: its result goes to the same handler as a status
    // poll's answer, and with the flag still set that handler would call OnStatusReceived for it.
    m_statusQueryPending = false;
    m_statusReceived = false;
    const PayloadBuilder contact = ContactRequest(loginName);
    // Only the logged copy goes through MaskedPayload; the request itself is sent unchanged.
    ZvLoggerUtil::Debug("[CMyTrayDlg::Login]: SIP Message to get Corporate Contact Information: \n%s",
                        MaskedPayload(contact.text().c_str()).c_str());
    contact.SendTo(sender, hub_names::kDatabaseServer, &cseq);
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::Login]");
}

// Asks for the contact alone, without logging in again. A null name is ignored, while an empty one
// is still sent as a query. The flags are cleared for the same reason as in QueryUserInfo.
void CMyTrayDlg::QueryCorporateContactInfo(const char* loginName) {
  if (!loginName) return;
  m_statusQueryPending = false;
  m_statusReceived = false;
  const PayloadBuilder contact = ContactRequest(loginName);
  // This goes through SendMessageRequest, not directly to the client as in QueryUserInfo, and only
  // if the payload was built without error.
  if (contact.ok()) SendMessageRequest(hub_names::kDatabaseServer, contact.text().c_str(), true);
}

// Called once a contact record has been stored, so that the group to select is already known. The
// answer reaches ProcessGroupListQueryResult, possibly in several messages.
void CMyTrayDlg::QueryGroupList() {
  PayloadBuilder request("DirQuery", kQueryBufferSize);
  request.Add("Id", OwnId(kGroupListSuffix))
      .Add("Query", QueryText("SELECT * FROM Groups"))
      .Add("DirType", "Personal")
      .Add("Fields", "\"ID\",\"GroupName\"")
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", 50);
  if (request.ok()) SendMessageRequest(hub_names::kDatabaseServer, request.text().c_str(), true);
}

void CMyTrayDlg::ProcessCorporateContactRequest() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::ProcessCorporateContactRequest]");
  // Without a configuration the previous m_userName is used again. With one, a null log-in name
  // becomes an empty text, since a std::string must not be assigned from null.
  if (m_pConfig) {
    const char* login = m_pConfig->GetSipLoginName();
    m_userName = login ? login : "";
  }
  QueryCorporateContactInfo(m_userName.c_str());
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessCorporateContactRequest]");
}

// ---- results ----------------------------------------------------------------------------------------------------

void CMyTrayDlg::ProcessUserInfoQueryResult(std::unique_ptr<LoginQueryResultMessage> msg) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessLoginQueryResult]");
  if (!msg) {
    ZvLoggerUtil::Error("[CMyTrayDlg::ProcessLoginQueryResult]: LoginQueryResultMessage is NULL");
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLoginQueryResult]");
    return;
  }
  // An exception ends here and does not reach the message loop. Nothing is rolled back: what was
  // set before it stays set.
  try {
    if (msg->Count > 0) {
      // A positive count with a null first record is only logged and leaves the window and log-in
      // state alone, unlike a count of zero, which logs the user out. The record is used only
      // while msg, which owns the result, is alive.
      if (UserAgent* account = msg->get(0)) {
        SetWindowIcons();
        EnableTrayIcon(true);
        // The store keeps the account in its log-in slots: numbers 2 to 4 the user type, group and phone ids,
        // texts 1 to 4 the description, the group's name, the phone's name and the phone's password.
        if (m_pConfig) {
          m_pConfig->SetUsersID(account->UsersID);
          m_pConfig->SetLoginNumber2(account->FK_UserTypeID);
          m_pConfig->SetLoginNumber3(account->GroupsID);
          m_pConfig->SetLoginText2(account->GroupName.c_str());
          m_pConfig->SetLoginNumber4(account->PhonesID);
          m_pConfig->SetLoginText3(account->PhoneName.c_str());
          m_pConfig->SetLoginText4(account->PhonePassword.c_str());
          m_pConfig->SetLoginText1(account->Description.c_str());
          m_pConfig->SetSipLoginName(account->LoginName.c_str());
        }
        m_phoneName = account->PhoneName;
        m_phonePassword = account->PhonePassword;
        m_groupName = account->GroupName;
        m_userDescription = account->Description;
        m_userId = account->UsersID;
        m_userType = account->UserType;
        // Needs the m_userType set just above, as the second argument compares it; called earlier,
        // it would judge by the previous user's type.
        m_contactPage.ShowDepartmentField(m_serverPage.m_nMode == CTabPageServer::kServerMode,
                                          m_userType == CTabPageContact::kUserTypeEditsDepartment);
        ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLoginQueryResult]: Phone ID = %s", m_phoneName.c_str());
        if (m_pConfig) m_pConfig->SetLoginText3(m_phoneName.c_str());
        if (m_pServerView) m_pServerView->EnableControls(false);
        m_accountLoaded = true;
        UpdateStatus("Available");
        // Kept in a local variable so that the pointer from c_str() stays valid during the
        // subscription call.
        const std::string trackerPassword = support::CallControllerTrackerPassword();
        SIPoraSubscribeToTracker(m_callControllerTrackerCSeq, hub_names::kCallController, "zvTracker",
                                 trackerPassword.c_str());
        // Must follow the assignment of m_userId, or the speed dials of the previous id would be
        // requested.
        RequestSpeedDial(m_userId);
      } else {
        ZvLoggerUtil::Error("[CMyTrayDlg::ProcessLoginQueryResult]: No Contact Information Found in Corporate Directory");
      }
    } else {
      ZvLoggerUtil::Error("[CMyTrayDlg::ProcessLoginQueryResult]: Information about this user is NOT FOUND");
      // The logged-out look, flag and published status are all set before the message box opens,
      // so the program is already in its logged-out state while the box waits for the user.
      LoggedOutLook();
      m_loggedIn = false;
      UpdateStatus("Unavailable");
      PublishLoginStatus("Out");
      MessageBox(GetHandle(), Text(kIdsNotFound, kNotFoundText), Text(kIdsNotFoundCaption, kNotFoundCaption), kMbOk);
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLoginQueryResult]: *** FATAL ERRORS");
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLoginQueryResult]");
}

void CMyTrayDlg::ProcessGetContactQueryResult(std::unique_ptr<ComboQueryResultMessage> msg) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessGetContactQueryResult]");
  using Page = CTabPageContact;
  try {
    // Loaded before any setter runs, because both branches below change single values and then
    // save the whole store. A null message gets as far as this load and then changes nothing.
    if (m_pConfig) m_pConfig->load(m_pConfig->GetConfigFilePath());
    // The condition reads as (msg && Count > 0), so a null message, an empty result and a null
    // first record all give a null record. The branches then separate them: a record is stored and
    // shown, a message without one clears the contact, and a null message or a missing
    // configuration does neither.
    const ContactInfo* record = msg && msg->Count > 0 ? msg->contacts.get(0) : nullptr;
    if (msg && record && m_pConfig) {
      IXKUUtils& config = *m_pConfig;
      config.SetContactName(record->m_displayName.c_str());
      config.SetContactCompany(record->m_company.c_str());
      config.SetContactDepartment(record->m_department.c_str());
      config.SetContactEmail(record->m_email.c_str());
      config.SetContactBusinessPhone(record->m_businessPhone.c_str());
      config.SetContactHomePhone(record->m_homePhone.c_str());
      config.SetContactMobilePhone(record->m_mobile.c_str());
      config.SetContactSms(record->m_smsAddress.c_str());
      config.SetContactIm(record->m_imAddress.c_str());
      // ProcessUserInfoQueryResult writes the account's group name to this same slot, and
      // m_groupName is shared in the same way. Whichever of the two results is handled last
      // decides both.
      config.SetLoginText2(record->m_department.c_str());

      m_contactPKID = record->m_pkid;
      m_groupName = record->m_department;
      m_contactAvailability = record->m_availability;
      m_contactLocation = record->m_location;
      m_contactMessage = record->m_message;
      // Comes after m_groupName is set, because the last page of the answer selects that group in
      // the list.
      QueryGroupList();
      // The availability, location and message members already hold the new values at this point,
      // but m_contact is filled only afterwards.
      if (m_statusQueryPending) OnStatusReceived();  // the answer of the status poll

      m_contact.setAgentID(record->m_pkid.c_str());
      m_contact.setDisplayName(record->m_displayName.c_str());
      m_contact.setGroupName(record->m_department.c_str());
      m_contact.setCompanyName(record->m_company.c_str());
      m_contact.setEmail(record->m_email.c_str());
      m_contact.setBusinessPhone(record->m_businessPhone.c_str());
      m_contact.setBusinessPhone2(record->m_businessPhone2.c_str());
      m_contact.setMobilePhone(record->m_mobile.c_str());
      m_contact.setHomePhone(record->m_homePhone.c_str());
      m_contact.setVoiceMail(record->m_voicemail.c_str());
      m_contact.setTelPassword(record->m_telPassword.c_str());
      m_contact.setDisaPassword(record->m_disaPassword.c_str());
      m_contact.setIM(record->m_imAddress.c_str());
      m_contact.setSMS(record->m_smsAddress.c_str());
      m_contact.setAvailability(record->m_availability.c_str());
      m_contact.setLocation(record->m_location.c_str());
      m_contact.setMessage(record->m_message.c_str());

      // Pairs each edit field with a pointer to the record's text, without copying it. The
      // pointers hold because msg keeps the record alive until the method returns.
      const std::pair<uint32_t, const std::string*> shown[] = {
          {Page::IDC_EDIT_CONTACT_NAME, &record->m_displayName},
          {Page::IDC_EDIT_CONTACT_COMPANY, &record->m_company},
          {Page::IDC_EDIT_CONTACT_DEPARTMENT, &record->m_department},
          {Page::IDC_EDIT_CONTACT_BUSINESSPHONE, &record->m_businessPhone},
          {Page::IDC_EDIT_CONTACT_BUSINESSPHONE2, &record->m_businessPhone2},
          {Page::IDC_EDIT_CONTACT_MOBILEPHONE, &record->m_mobile},
          {Page::IDC_EDIT_CONTACT_HOMEPHONE, &record->m_homePhone},
          {Page::IDC_EDIT_CONTACT_EMAIL, &record->m_email},
          {Page::IDC_EDIT_CONTACT_SMS, &record->m_smsAddress},
          {Page::IDC_EDIT_CONTACT_IM, &record->m_imAddress},
          {Page::IDC_EDIT_CONTACT_VOICEMAIL, &record->m_voicemail},
          {Page::IDC_EDIT_CONTACT_TELPWD, &record->m_telPassword},
          {Page::IDC_EDIT_CONTACT_DISAPWD, &record->m_disaPassword},
      };
      for (const auto& [id, text] : shown) m_contactPage.ShowText(id, *text);
      config.save(config.GetConfigFilePath());
      ZvLoggerUtil::Info("[CMyTrayDlg::ProcessGetContactQueryResult]: Updated xku.xml");
    } else if (msg && m_pConfig) {
      IXKUUtils& config = *m_pConfig;
      // Walks a list of member function pointers, so each contact setter gets the same empty text.
      // A setter added here must take a single const char*.
      for (void (IXKUUtils::*set)(const char*) :
           {&IXKUUtils::SetContactName, &IXKUUtils::SetContactCompany, &IXKUUtils::SetContactDepartment,
            &IXKUUtils::SetContactEmail, &IXKUUtils::SetContactBusinessPhone, &IXKUUtils::SetContactBusinessPhone2,
            &IXKUUtils::SetContactHomePhone, &IXKUUtils::SetContactMobilePhone, &IXKUUtils::SetContactSms,
            &IXKUUtils::SetContactIm, &IXKUUtils::SetContactVoicemail, &IXKUUtils::SetContactExtra1,
            &IXKUUtils::SetContactExtra2})
        (config.*set)("");
      // Building a std::string from a null pointer is undefined, so a getter that returns null is
      // turned into an empty text.
      auto text = [](const char* value) { return std::string(value ? value : ""); };
      // The voicemail and the two passwords keep what the page shows.
      const std::pair<uint32_t, std::string> shown[] = {
          {Page::IDC_EDIT_CONTACT_NAME, text(config.GetContactName())},
          {Page::IDC_EDIT_CONTACT_COMPANY, text(config.GetContactCompany())},
          {Page::IDC_EDIT_CONTACT_DEPARTMENT, text(config.GetContactDepartment())},
          {Page::IDC_EDIT_CONTACT_BUSINESSPHONE, text(config.GetContactBusinessPhone())},
          {Page::IDC_EDIT_CONTACT_BUSINESSPHONE2, text(config.GetContactBusinessPhone2())},
          {Page::IDC_EDIT_CONTACT_MOBILEPHONE, text(config.GetContactMobilePhone())},
          {Page::IDC_EDIT_CONTACT_HOMEPHONE, text(config.GetContactHomePhone())},
          {Page::IDC_EDIT_CONTACT_EMAIL, text(config.GetContactEmail())},
          {Page::IDC_EDIT_CONTACT_SMS, text(config.GetContactSms())},
          {Page::IDC_EDIT_CONTACT_IM, text(config.GetContactIm())},
      };
      for (const auto& [id, value] : shown) m_contactPage.ShowText(id, value);
      // No group list is requested in this branch, so the list stays empty until a later result
      // fills it.
      m_contactPage.ClearGroups();
      m_contactPage.EnableAllControl(false);
      config.save(config.GetConfigFilePath());
      ZvLoggerUtil::Info("[CMyTrayDlg::ProcessGetContactQueryResult]: NO CONTACT INFORMATION");
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessGetContactQueryResult]: *** FATAL ERROR");
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessGetContactQueryResult]");
}

// The list comes in pages of a few groups each: the first page empties it, each page appends its groups, and the
// selection is made once the last page is in.
void CMyTrayDlg::ProcessGroupListQueryResult(std::unique_ptr<GroupListResultMessage> msg) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessGroupListQueryResult]");
  if (msg) {
    // With three pages, page 1 empties the list and adds its groups, page 2 only adds, and page 3
    // adds and then selects. This relies on the pages arriving in order: a first page coming late
    // would wipe out the groups already added.
    if (msg->Page <= 1) m_contactPage.ClearGroups();
    for (const Group& group : msg->groups) m_contactPage.AddGroup(group.name);
    // Greater-or-equal also covers an empty result: page 1 of 0 counts as the last page, and the
    // selection is still attempted.
    if (msg->Page >= msg->TotalPages) {
      // SelectGroup returns the name it selected. If that is empty, the configuration and the
      // contact keep the department they had.
      const std::string selected = m_contactPage.SelectGroup(m_groupName);
      if (!selected.empty()) {
        if (m_pConfig) m_pConfig->SetContactDepartment(selected.c_str());
        m_contact.setGroupName(selected.c_str());
      }
    }
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessGroupListQueryResult]");
}

void CMyTrayDlg::ProcessShowOptions(std::unique_ptr<ShowOptionsMessage> msg) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessShowOptions]");
  if (msg) {
    try {
      ShowWindow(true);
      // A minimised window is restored, and comes in front of the add-in's program that asked for it.
      if (QWidget* widget = GetWidget()) {
        widget->showNormal();
        widget->raise();
        widget->activateWindow();
      }
      // Tab 0 is shown afresh: another tab is activated first.
      m_tabCtrl.ActivateSSLPage(msg->Tab != kServerTab ? kServerTab : kOptionsTab);
      // Tab 2 activates 0 and then 2; tab 0 activates 1 and then 0. A number outside the range,
      // such as 7 or -1, activates only tab 0 and stays there.
      if (msg->Tab >= 0 && msg->Tab < kTabCount) m_tabCtrl.ActivateSSLPage(msg->Tab);
      TrayShow();
    } catch (...) {
      ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessShowOptions]: *** FATAL ERROR");
    }
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessShowOptions]");
}

// The empty body still has an effect: the handler owns the posted object through its parameter,
// which deletes it on return. Without the registration in BuildAccountMessageMap this dialog would
// no longer take the object over. The same holds for the two handlers below.
void CMyTrayDlg::ProcessSMS(std::unique_ptr<SMSMessage>) {}

void CMyTrayDlg::ProcessIM(std::unique_ptr<CIMMessage>) {}

void CMyTrayDlg::ProcessDirQueryResult(std::unique_ptr<DirQueryResultMessage>) {}
