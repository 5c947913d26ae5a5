// The records that the payload messages fill: a line's identity, a call, a phone's settings and buttons, a
// directory contact, and the rows of the directory, call-log, account and presence replies.
#pragma once

#include <string>

// The part of a call record that belongs to the line. lineId and addressId together identify it,
// as PhoneLine::SameLine compares both.
struct LineRecord {
  int lineId = -1;
  int addressId = -1;
  std::string lineName;
  std::string phoneId;
  bool remoteMultiline = false;
  int buttonId = -1;
};

// PhoneLine::TakeCallPart replaces everything declared here and restores the LineRecord part. A
// new field therefore belongs here if it changes with the call, and in the base if it stays with
// the line.
struct CallInfoRecord : LineRecord {
  // -1 equals no line_state value but has every bit set, so compare with == and not with a bit
  // mask.
  int callState = -1;
  int callId = -1;
  bool conferenced = false;
  bool conference = false;
  bool transferred = false;
  int recordId = -1;
  int callDirection = 0;  // 1 inbound, 2 outbound
  std::string calledNumber, calledName, callerNumber, callerName;
  int origin = -1;
  bool shared = false;
  std::string originalRedirectNumber, originalRedirectName, lastRedirectNumber, lastRedirectName;
};

struct PhoneSettingsRecord {
  int recordId = -1;
  int phoneSystemId = -1;
  std::string phoneName;
  std::string phonePassword;  // no reply fills it
  std::string serverAddress;  // the call-control server
  std::string macAddress;
  std::string mainNumber;
  bool tapiMode = false;
  int autoSelectButton = -1;
};

// The function starts at -1 because 0 is already a real one, kButtonCallHandling.
struct PhoneButtonRecord {
  std::string displayName;
  int buttonId = -1;
  int buttonType = -1;
  int buttonFunction = -1;
  int lineInstance = -1;
  bool ignored = false;
  // An empty forward number means that this kind of forwarding is not set.
  std::string label, intercomTarget, forwardAll, forwardNoAnswer, forwardBusy, phoneId, serverAddress;
};

enum ContactDataSource { kSourceCorporate = 1, kSourcePersonal = 2, kSourceOutlook = 3, kSourceUnknown = 4 };

// A pkid of -1 means it was never read.
struct ContactInfo {
  int pkid = -1;
  std::string company, displayName, homePhone, mobile, businessPhone, businessPhone2, email, voicemail;
  std::string telephonePassword;  // no reply fills it
  std::string availability, location, message, smsAddress, imAddress, firstName, lastName, department;
  int dataSource = kSourceUnknown;
};
using ContactRecord = ContactInfo;

struct SpeedDialEntry {
  int pkid = -1;
  std::string name, number;
};

struct CallLogEntry {
  std::string dateTime, otherPartyName, otherPartyNumber, otherPartyCompany, redirectName, redirectNumber, status,
      direction, notes;
  // LogQueryResultMessage does not read this, so its entries keep -1.
  int callTypeCode = -1;
  int pkid = -1;
};

struct UserAccountRecord {
  int pkid = -1;
  int organisationId = -1;
  int userTypeId = -1;
  int userType = -1;
  std::string loginName, displayName;
  ContactInfo contact;
};

struct PresenceRecord {
  std::string location;
  // ParsePresence fills groupName but not this number.
  int groupId = -1;
  std::string groupName, availability;
  int agentId = -1;
  std::string name, message, status;
};

// Deriving from PresenceRecord lets ParsePresence fill the common part.
struct PresenceUserRecord : PresenceRecord {
  std::string businessPhone, businessPhone2, homePhone, mobilePhone, businessEmail, smsAddress, imUserName;
};
