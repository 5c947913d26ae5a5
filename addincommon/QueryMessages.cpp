/*
 * Fills records from the text of query replies and presence messages. Every Parse calls Begin
 * first, which splits the text into the dictionary, and then looks its values up by key inside
 * ParseGuarded, so a failure there keeps what was already read. Paged replies share ParsePage and
 * hand it a lambda that reads one numbered row. Presence messages have no rows and read plain
 * keys.
 */
#include "addincommon/QueryMessages.h"

#include <algorithm>

namespace {

// The paging keys, then rows 1 to Count, each read by readRow(row, n) and appended. Rows a page lacks read as
// empty rows; a Count beyond the cap reads only the first kMaxRows.
template <typename Row, typename ReadRow>
void ParsePage(Message& message, PageInfo& page, const char* text, std::vector<Row>& rows, const char* failureText,
               ReadRow readRow) {
  // Begin has to run first, since Text and Int look only in the dictionary it fills. The Id is
  // read ahead of the guarded step, so it is set even when a row fails.
  message.Begin(text);
  message.m_strId = message.Text("Id");
  ParseGuarded(failureText, [&] {
    page.page = message.Int("Page");
    page.totalResults = message.Int("TotalResults");
    page.totalPages = message.Int("TotalPages");
    page.status = message.Text("Status");
    // A Count of 5000 becomes 1000, while totalResults keeps the number the reply gave. An absent
    // Count reads as 0, and with 0 or a negative number the loop does not run.
    page.count = std::min(message.Int("Count"), PageInfo::kMaxRows);
    for (int n = 1; n <= page.count; ++n) {
      // A new Row for each pass keeps the record's defaults in fields that readRow does not touch.
      // A number that is looked up but absent becomes 0, not the default -1.
      Row row;
      readRow(row, std::to_string(n));
      // Rows are appended and never cleared here, so parsing twice into one message adds to the
      // first result. If a row fails, the earlier ones stay and page.count can be larger than the
      // number of rows.
      rows.push_back(std::move(row));
    }
  });
}

}  // namespace

// The messages keep a pointer to the variant, so it must outlive them; a function-local static
// does.
const PayloadVariant& ToolbarPayloads() {
  static const PayloadVariant variant{true, "ERROR PARSING LOG RESULT MESSAGE"};
  return variant;
}

const PayloadVariant& AddinPayloads() {
  static const PayloadVariant variant{false, "ERROR PARSING LOG RESULT MESSAGE - IE SIDEBAR"};
  return variant;
}

void ContactQueryResultMessage::Parse(const char* text) {
  ParsePage(*this, *this, text, contacts, "ERROR PARSING QUERY RESULT MESSAGE - IE toolbar",
            [&](ContactInfo& c, const std::string& n) {
              // Contact keys have a "#" before the row number, as in "DisplayName#1"; the other
              // paged replies append the bare number, as in "Name1".
              ReadContact(c, "#" + n);
              // ReadContact leaves the message out, so without this flag the contact's message
              // stays empty.
              if (variant_->contactRowsCarryMessage) c.message = Text("Message#" + n);
            });
}

// The constructor sets the paging numbers to -1. After a parse an absent key reads as 0, so -1
// there marks a message whose paging keys were not read.
void SpeedDialQueryResultMessage::Parse(const char* text) {
  ParsePage(*this, *this, text, entries, "ERROR PARSING SpeedDialQueryResultMessage RESULT MESSAGE - IE SIDEBAR",
            [&](SpeedDialEntry& e, const std::string& n) {
              e.pkid = Int("PKID" + n);
              e.name = Text("Name" + n);
              e.number = Text("Number" + n);
            });
}

// tapiMode and autoSelectButton are not read from the reply and keep their defaults.
void UserPhonesQueryMessage::Parse(const char* text) {
  // A password column of the reply is never read: the records' password stays empty.
  ParsePage(*this, *this, text, phones, "error parsing UserPhonesQueryMessage",
            [&](PhoneSettingsRecord& p, const std::string& n) {
              p.recordId = Int("PKID" + n);
              p.mainNumber = Text("MainNumber" + n);
              p.macAddress = Text("PhoneMACAddr" + n);
              p.phoneName = Text("PhoneName" + n);
              p.phoneSystemId = Int("PhoneSysID" + n);
              p.serverAddress = Text("RouterIPAddr" + n);
            });
}

// Only userTypeId is read here; userType and the nested contact keep their defaults.
void UserAccountQueryMessage::Parse(const char* text) {
  ParsePage(*this, *this, text, accounts, "error parsing UserAccountQueryMessage",
            [&](UserAccountRecord& a, const std::string& n) {
              a.pkid = Int("PKID" + n);
              a.organisationId = Int("OrgID" + n);
              a.userTypeId = Int("FK_UserTypeID" + n);
              a.loginName = Text("LoginName" + n);
              a.displayName = Text("DisplayName" + n);
            });
}

void LogQueryResultMessage::Parse(const char* text) {
  ParsePage(*this, *this, text, entries, variant_->logFailureText, [&](CallLogEntry& e, const std::string& n) {
    e.dateTime = Text("Date/Time" + n);
    e.direction = Text("Direction" + n);
    e.otherPartyName = Text("OtherPartyName" + n);
    e.otherPartyCompany = Text("OtherPartyCompany" + n);
    e.otherPartyNumber = Text("OtherPartyNumber" + n);
    // The row number keeps this key apart from the page's own "Status", which ParsePage has read
    // into page.status.
    e.status = Text("Status" + n);
    e.redirectName = Text("RedirectName" + n);
    e.redirectNumber = Text("RedirectNumber" + n);
    e.notes = Text("Notes" + n);
    e.pkid = Int("PKID" + n);
  });
}

// The record is a parameter so that the derived reply can fill its own, larger record through the
// same code. Begin must have run before, and m_strId is set as well.
void PresenceUpdateResponseMessage::ParsePresence(PresenceRecord& record) {
  record.status = Text("Status");
  m_strId = Text("Id");
  record.agentId = Int("Agent-ID");
  record.name = Text("Name");
  record.groupName = Text("GroupName");
  record.availability = Text("Availability");
  record.location = Text("Location");
  record.message = Text("Message");
}

void PresenceUpdateResponseMessage::Parse(const char* text) {
  Begin(text);
  ParseGuarded("ERROR PARSING PresenceUpdateResponse MESSAGE - IE SIDEBAR", [&] { ParsePresence(presence); });
}

// The result goes into user; the inherited presence member is not filled.
void PresenceUserInfoResponseMessage::Parse(const char* text) {
  Begin(text);
  ParseGuarded("ERROR PARSING PresenceUpdateResponseMessage MESSAGE", [&] {
    ParsePresence(user);
    user.businessPhone = Text("BusinessPhone");
    user.businessPhone2 = Text("BusinessPhone2");
    user.homePhone = Text("HomePhone");
    user.mobilePhone = Text("MobilePhone");
    user.businessEmail = Text("BusinessEmail");
    user.smsAddress = Text("SMSAddress");
    user.imUserName = Text("IMUsername");
  });
}

// One notice fills both an account and a contact, and some keys, such as "Name", go into both.
void PresenceUserInfoUpdateNotification::Parse(const char* text) {
  Begin(text);
  ParseGuarded("error parsing PresenceUserInfoUpdateNotification", [&] {
    m_strId = Text("Id");
    currentGroupName = Text("CurrentGroupName");
    currentGroupId = Int("CurrentGroupID");
    previousGroupName = Text("PreviousGroupName");
    previousGroupId = Int("PreviousGroupID");
    method = Text("Method");
    account.pkid = Int("PKID");
    account.organisationId = Int("OrgID");
    account.userTypeId = Int("FK_UserTypeID");
    account.userType = Int("UserType");
    account.loginName = Text("LoginName");
    account.displayName = Text("Name");
    contact.displayName = Text("Name");
    contact.company = Text("Company");
    contact.homePhone = Text("HomePhone");
    contact.businessPhone = Text("BusinessPhone");
    contact.businessPhone2 = Text("BusinessPhone2");
    contact.mobile = Text("MobilePhone");
    contact.availability = Text("Availability");
    contact.location = Text("Location");
    contact.email = Text("BusinessEmail");
    contact.smsAddress = Text("SMSAddress");
    contact.imAddress = Text("IMUsername");
    // The group name doubles as the department, so currentGroupName must be read before this line.
    contact.department = currentGroupName;
    // The contact is numbered by "Agent-ID" and the account by "PKID"; the two ids are not
    // interchangeable.
    contact.pkid = Int("Agent-ID");
    contact.firstName = Text("FirstName");
    contact.lastName = Text("LastName");
    contact.location = Text("Location");
    contact.message = Text("Message");
    contact.voicemail = Text("Voicemail");
    // This is a copy, so it must stay last: a contact field set after it would be absent from
    // account.contact.
    account.contact = contact;
  });
}

// The comparison is case-sensitive, so "insert" gives 0, as does a message not yet parsed.
int PresenceUserInfoUpdateNotification::GetMethodType() const {
  if (method == "Insert") return 1;
  if (method == "Update") return 2;
  if (method == "Delete") return 3;
  return 0;
}
