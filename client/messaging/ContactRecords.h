// The contact records of the desktop client: a directory or phone contact, the user's own contact, a set of
// contacts; and the link control's registered message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The number of the registered "WM_LINK_CLICKED" message, registered at program start.
extern const uint32_t WM_LINK_CLICKED;

class ContactInfo {
 public:
  ContactInfo();
  // The copy starts with an empty data source: assignment keeps the target's own.
  ContactInfo(const ContactInfo& other);
  ContactInfo& operator=(const ContactInfo& other);
  virtual ~ContactInfo() = default;
  // Writes the record to the trace log.
  void Dump() const;

  std::string m_dataSource;
  std::string m_pkid;
  std::string m_displayName;
  std::string m_company;
  std::string m_department;
  std::string m_homePhone;
  std::string m_businessPhone;
  std::string m_businessPhone2;
  std::string m_mobile;
  std::string m_email;
  std::string m_availability;
  std::string m_imAddress;
  std::string m_custom1;
  std::string m_custom2;
  std::string m_custom3;
  std::string m_smsAddress;
  std::string m_message;
  std::string m_location;
  std::string m_firstName;
  std::string m_lastName;
  std::string m_voicemail;
  std::string m_telPassword;
  std::string m_disaPassword;
};

class ContactDataSet {
 public:
  void empty() { contacts_.clear(); }
  bool add(const ContactInfo& contact);
  int count() const { return static_cast<int>(contacts_.size()); }
  // The contact at index (from 0), or null.
  ContactInfo* get(int index);
  const ContactInfo* get(int index) const;

 private:
  std::vector<ContactInfo> contacts_;
};

// The user's own contact. Setters ignore a null text.
class XkuContact {
 public:
  XkuContact() = default;
  XkuContact(const char* agentId, const char* displayName, const char* groupName, const char* companyName,
             const char* email, const char* sms, const char* im, const char* voiceMail, const char* telPassword,
             const char* disaPassword, const char* businessPhone, const char* businessPhone2,
             const char* homePhone, const char* mobilePhone, const char* availability, char flag,
             const char* location);
  XkuContact(const XkuContact& other);
  // Copies the twelve contact fields; agent id, company, availability, location and message stay.
  XkuContact& operator=(const XkuContact& other);

#define ZV_XKU_CONTACT_FIELD(Name, member)                  \
  void set##Name(const char* value) {                       \
    if (value) member = value;                              \
  }                                                         \
  const char* get##Name() const { return member.c_str(); }
  ZV_XKU_CONTACT_FIELD(AgentID, agentId_)
  ZV_XKU_CONTACT_FIELD(BusinessPhone, businessPhone_)
  ZV_XKU_CONTACT_FIELD(BusinessPhone2, businessPhone2_)
  ZV_XKU_CONTACT_FIELD(HomePhone, homePhone_)
  ZV_XKU_CONTACT_FIELD(MobilePhone, mobilePhone_)
  ZV_XKU_CONTACT_FIELD(DisplayName, displayName_)
  ZV_XKU_CONTACT_FIELD(GroupName, groupName_)
  ZV_XKU_CONTACT_FIELD(CompanyName, companyName_)
  ZV_XKU_CONTACT_FIELD(Email, email_)
  ZV_XKU_CONTACT_FIELD(SMS, sms_)
  ZV_XKU_CONTACT_FIELD(IM, im_)
  ZV_XKU_CONTACT_FIELD(VoiceMail, voiceMail_)
  ZV_XKU_CONTACT_FIELD(TelPassword, telPassword_)
  ZV_XKU_CONTACT_FIELD(DisaPassword, disaPassword_)
  ZV_XKU_CONTACT_FIELD(Availability, availability_)
  ZV_XKU_CONTACT_FIELD(Location, location_)
  ZV_XKU_CONTACT_FIELD(Message, message_)
#undef ZV_XKU_CONTACT_FIELD

 private:
  std::string agentId_;
  std::string businessPhone_;
  std::string businessPhone2_;
  std::string homePhone_;
  std::string mobilePhone_;
  std::string displayName_;
  std::string groupName_;
  std::string companyName_;
  std::string email_;
  std::string sms_;
  std::string im_;
  std::string voiceMail_;
  std::string telPassword_;
  std::string disaPassword_;
  std::string availability_;
  std::string location_;
  std::string message_;
};
