// The replies to directory, call-log, account, phone-list and speed-dial queries (pages of numbered rows) and
// the presence replies and notices.
#pragma once

#include <string>
#include <vector>

#include "addincommon/Payload.h"
#include "addincommon/Records.h"

// Where the two hosts' parsers differ.
struct PayloadVariant {
  bool contactRowsCarryMessage;  // the toolbar reads "Message#n" into a contact, the add-in does not
  const char* logFailureText;
};
const PayloadVariant& ToolbarPayloads();
const PayloadVariant& AddinPayloads();

// The paging keys every page carries. A page never holds more than kMaxRows rows, whatever its Count says.
struct PageInfo {
  static constexpr int kMaxRows = 1000;
  int page = 0, totalResults = 0, totalPages = 0, count = 0;
  std::string status;
};

class ContactQueryResultMessage : public Message, public PageInfo {
 public:
  explicit ContactQueryResultMessage(const PayloadVariant& variant = ToolbarPayloads()) : variant_(&variant) {}
  void Parse(const char* text);
  std::vector<ContactInfo> contacts;
  int directoryType = kSourceUnknown;

 private:
  const PayloadVariant* variant_;
};

class SpeedDialQueryResultMessage : public Message, public PageInfo {
 public:
  SpeedDialQueryResultMessage() { page = totalResults = totalPages = count = -1; }
  void Parse(const char* text);
  std::vector<SpeedDialEntry> entries;
};

class UserPhonesQueryMessage : public Message, public PageInfo {
 public:
  void Parse(const char* text);
  std::vector<PhoneSettingsRecord> phones;
};

class UserAccountQueryMessage : public Message, public PageInfo {
 public:
  void Parse(const char* text);
  std::vector<UserAccountRecord> accounts;
};

class LogQueryResultMessage : public Message, public PageInfo {
 public:
  explicit LogQueryResultMessage(const PayloadVariant& variant = ToolbarPayloads()) : variant_(&variant) {}
  void Parse(const char* text);
  std::vector<CallLogEntry> entries;

 private:
  const PayloadVariant* variant_;
};

class PresenceUpdateResponseMessage : public Message {
 public:
  void Parse(const char* text);
  PresenceRecord presence;

 protected:
  void ParsePresence(PresenceRecord& record);
};

class PresenceUserInfoResponseMessage : public PresenceUpdateResponseMessage {
 public:
  void Parse(const char* text);
  PresenceUserRecord user;
};

class PresenceUserInfoUpdateNotification : public Message {
 public:
  void Parse(const char* text);
  // 1, 2 or 3 for a Method of exactly "Insert", "Update" or "Delete", else 0.
  int GetMethodType() const;
  UserAccountRecord account;
  ContactInfo contact;
  std::string previousGroupName, currentGroupName;
  int previousGroupId = -1, currentGroupId = -1;
  std::string method;
};
