/*
 * Copies and prints contact records and keeps sets of them. ContactInfo's assignment carries
 * everything but the data source, and its copy constructor, and with it every contact added to a
 * ContactDataSet, goes through that assignment. XkuContact copies through setters that skip null,
 * so its constructor can take null for a text and leave that field empty.
 */
#include "client/messaging/ContactRecords.h"

#include "client/support/ZvLoggerUtil.h"
#include "platform/loop/registered_message.h"

// This is set while static objects are initialized, so another file's static initializers must not
// count on it being ready.
const uint32_t WM_LINK_CLICKED = platform::RegisterWindowMessage("WM_LINK_CLICKED");

ContactInfo::ContactInfo() : m_dataSource("Unknown") {}

ContactInfo::ContactInfo(const ContactInfo& other) { *this = other; }

// m_dataSource is left out on purpose of the copy: a caller that needs the source in the target
// must set it separately. A new string member has to be added here, or copies will lose it.
ContactInfo& ContactInfo::operator=(const ContactInfo& other) {
  if (this == &other) return *this;
  m_pkid = other.m_pkid;
  m_displayName = other.m_displayName;
  m_company = other.m_company;
  m_department = other.m_department;
  m_homePhone = other.m_homePhone;
  m_businessPhone = other.m_businessPhone;
  m_businessPhone2 = other.m_businessPhone2;
  m_mobile = other.m_mobile;
  m_email = other.m_email;
  m_availability = other.m_availability;
  m_imAddress = other.m_imAddress;
  m_custom1 = other.m_custom1;
  m_custom2 = other.m_custom2;
  m_custom3 = other.m_custom3;
  m_smsAddress = other.m_smsAddress;
  m_message = other.m_message;
  m_location = other.m_location;
  m_firstName = other.m_firstName;
  m_lastName = other.m_lastName;
  m_voicemail = other.m_voicemail;
  m_telPassword = other.m_telPassword;
  m_disaPassword = other.m_disaPassword;
  return *this;
}

// Both passwords, the first and last name and the three custom fields are not written.
void ContactInfo::Dump() const {
  static const char kRule[] = "######################################################\n";
  // The rows refer to the members without copying them, which is enough because the table lives
  // only for this call.
  const struct {
    const char* format;
    const std::string& value;
  } lines[] = {
      {"# Data Source    : %s", m_dataSource}, {"# PKID           : %s", m_pkid},
      {"# Display Name   : %s", m_displayName}, {"# Company        : %s", m_company},
      {"# Department     : %s", m_department}, {"# Business Phone : %s", m_businessPhone},
      {"# Business Phone2: %s", m_businessPhone2}, {"# Home Phone     : %s", m_homePhone},
      {"# Mobile         : %s", m_mobile}, {"# Email          : %s", m_email},
      {"# IM             : %s", m_imAddress}, {"# SMS            : %s", m_smsAddress},
      {"# Voicemail      : %s", m_voicemail}, {"# Availability   : %s", m_availability},
      {"# Location       : %s", m_location}, {"# Message        : %s", m_message},
  };
  ZvLoggerUtil::Trace("%s", kRule);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format comes from the table, hence the silenced warning; each entry must hold exactly one
  // %s, as one text is passed.
  for (const auto& line : lines) ZvLoggerUtil::Trace(line.format, line.value.c_str());
#pragma GCC diagnostic pop
  ZvLoggerUtil::Trace("%s", kRule);
}

bool ContactDataSet::add(const ContactInfo& contact) {
  // The stored copy has an empty data source. Growth of the vector moves the contacts elsewhere,
  // so pointers from get must not be kept across an add.
  contacts_.push_back(contact);
  return true;
}

ContactInfo* ContactDataSet::get(int index) {
  // The sign is tested before the cast, which would turn -1 into a huge index. With three
  // contacts, 0 to 2 are valid and 3 gives null.
  return index >= 0 && index < count() ? &contacts_[static_cast<size_t>(index)] : nullptr;
}

const ContactInfo* ContactDataSet::get(int index) const {
  return index >= 0 && index < count() ? &contacts_[static_cast<size_t>(index)] : nullptr;
}

// The unnamed parameters (agent id, company, availability, flag and location) are accepted but not
// stored.
XkuContact::XkuContact(const char*, const char* displayName, const char* groupName, const char*,
                       const char* email, const char* sms, const char* im, const char* voiceMail,
                       const char* telPassword, const char* disaPassword, const char* businessPhone,
                       const char* businessPhone2, const char* homePhone, const char* mobilePhone, const char*,
                       char, const char*) {
  setDisplayName(displayName);
  setGroupName(groupName);
  setEmail(email);
  setSMS(sms);
  setIM(im);
  setVoiceMail(voiceMail);
  setTelPassword(telPassword);
  setDisaPassword(disaPassword);
  setBusinessPhone(businessPhone);
  setBusinessPhone2(businessPhone2);
  setHomePhone(homePhone);
  setMobilePhone(mobilePhone);
}

XkuContact::XkuContact(const XkuContact& other) { *this = other; }

// The getters never return null, so an empty text in other does clear the field here, unlike a
// null passed to a setter.
XkuContact& XkuContact::operator=(const XkuContact& other) {
  if (this == &other) return *this;
  setDisplayName(other.getDisplayName());
  setGroupName(other.getGroupName());
  setEmail(other.getEmail());
  setSMS(other.getSMS());
  setIM(other.getIM());
  setVoiceMail(other.getVoiceMail());
  setTelPassword(other.getTelPassword());
  setDisaPassword(other.getDisaPassword());
  setBusinessPhone(other.getBusinessPhone());
  setBusinessPhone2(other.getBusinessPhone2());
  setHomePhone(other.getHomePhone());
  setMobilePhone(other.getMobilePhone());
  return *this;
}
