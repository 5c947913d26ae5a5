/*
 * Turns parsed query replies into directory contacts, speed dials, the logged-in user, groups and
 * rules. Each reader takes the reply's header values first, then walks the rows from 1 to the
 * received Count, within a limit, looking up each value by field name and row number. Contact rows
 * share one table-driven reader; login, group and rule rows are read by name. Readers with a
 * single record overwrite it row by row, while the others collect their rows.
 */
#include "client/messaging/DirectoryResults.h"

#include <memory>

#include "client/support/ZvLoggerUtil.h"

namespace {

// Each limit is one less than its field's size, the room of a closing zero. The login reply uses
// the long pair.
constexpr size_t kShortText = 2047, kShortCount = 255;  // fields of 2048 and 256
constexpr size_t kLongText = 4095, kLongCount = 511;    // fields of 4096 and 512

// The value of field in row n, the key field name, "#", row number.
std::string RowValue(const CSIPParser& parser, const char* field, int n) {
  return std::string(parser.RowValue(field, n));
}

// Pairs a payload key with the member that receives it, so that one loop serves every contact
// table.
struct ContactField {
  const char* key;
  std::string ContactInfo::*member;
};

// For n = 2 the entry "Email" puts the value of Email#2 into m_email. Fields that the table
// doesn't list keep what the contact held before.
void ReadContactRow(const CSIPParser& parser, int n, const ContactField* fields, size_t count,
                    ContactInfo& contact) {
  for (size_t i = 0; i < count; ++i) (contact.*(fields[i].member)).assign(parser.RowValue(fields[i].key, n));
}

// The record id comes under "ID" here but under "PKID" in the combo rows, so the tables can't
// stand in for each other.
constexpr ContactField kBalloonFields[] = {
    {"ID", &ContactInfo::m_pkid},
    {"DisplayName", &ContactInfo::m_displayName},
    {"FirstName", &ContactInfo::m_firstName},
    {"LastName", &ContactInfo::m_lastName},
    {"Company", &ContactInfo::m_company},
    {"Department", &ContactInfo::m_department},
    {"BusinessPhone", &ContactInfo::m_businessPhone},
    {"BusinessPhone2", &ContactInfo::m_businessPhone2},
    {"HomePhone", &ContactInfo::m_homePhone},
    {"Mobile", &ContactInfo::m_mobile},
    {"Email", &ContactInfo::m_email},
    {"IMAddress", &ContactInfo::m_imAddress},
    {"SMSAddress", &ContactInfo::m_smsAddress},
    {"Availability", &ContactInfo::m_availability},
    {"Location", &ContactInfo::m_location},
    {"Message", &ContactInfo::m_message},
};

constexpr ContactField kComboFields[] = {
    {"DisplayName", &ContactInfo::m_displayName},
    {"FirstName", &ContactInfo::m_firstName},
    {"LastName", &ContactInfo::m_lastName},
    {"Company", &ContactInfo::m_company},
    {"Department", &ContactInfo::m_department},
    {"BusinessPhone", &ContactInfo::m_businessPhone},
    {"BusinessPhone2", &ContactInfo::m_businessPhone2},
    {"HomePhone", &ContactInfo::m_homePhone},
    {"Mobile", &ContactInfo::m_mobile},
    {"Email", &ContactInfo::m_email},
    {"SMSAddress", &ContactInfo::m_smsAddress},
    {"IMAddress", &ContactInfo::m_imAddress},
    {"Custom1", &ContactInfo::m_custom1},
    {"Custom2", &ContactInfo::m_custom2},
    {"Custom3", &ContactInfo::m_custom3},
    {"Availability", &ContactInfo::m_availability},
    {"Location", &ContactInfo::m_location},
    {"Message", &ContactInfo::m_message},
    {"PKID", &ContactInfo::m_pkid},
    {"BusinessPhone2", &ContactInfo::m_businessPhone2},
    {"voicemail", &ContactInfo::m_voicemail},
    {"TelPassword", &ContactInfo::m_telPassword},
    {"DISAPassword", &ContactInfo::m_disaPassword},
};

// Only these two fields are filled; the number goes into the business phone.
constexpr ContactField kSpeedDialFields[] = {
    {"Name", &ContactInfo::m_displayName},
    {"Number", &ContactInfo::m_businessPhone},
};

// The order is a contract with RuleQueryResultMessage::get, which picks the values by position: 0
// is LocationID, 4 is EnableRule, 9 is EventTypeID. Change both together.
const char* const kRuleFields[RuleQueryResultMessage::kFields] = {
    "LocationID", "OrdID", "UserID", "RuleID", "EnableRule",
    "ActionID", "PhoneNumber", "EmailAddress", "StatusID", "EventTypeID",
};

}  // namespace

void DirResultHeader::Read(const CSIPParser& parser, size_t textLimit, size_t countLimit) {
  ViewClass = parser.GetValue("ViewClass");
  FitText(ViewClass, textLimit, "ViewClass");
  Id = parser.GetValue("Id");
  FitText(Id, textLimit, "Id");
  Status = parser.GetValue("Status");
  FitText(Status, textLimit, "Status");
  Page = PayloadNumber(parser.GetValue("Page"));
  TotalPages = PayloadNumber(parser.GetValue("TotalPages"));
  TotalResults = PayloadNumber(parser.GetValue("TotalResults"));
  CountText = parser.GetValue("Count");
  FitText(CountText, countLimit, "Count");
  // The number is taken after FitText has handled CountText, so both members rest on the same
  // text.
  Count = PayloadNumber(CountText);
}

// Bounds the row loops, since Count is whatever the reply claims. Zero and negative counts give no
// rows. Count itself stays as received, so callers must loop on this result; they fetch it once
// per reply, which also keeps the warning to one.
int DirResultHeader::Rows() const {
  if (Count <= 0) return 0;
  if (Count > kMaxResultRows) {
    ZvLoggerUtil::Warn("[loadData]: a Count of %d is read as its first %d rows", Count, kMaxResultRows);
    return kMaxResultRows;
  }
  return Count;
}

// Replaces the default "Unknown", so the source stays empty until an Id tells which directory
// answered.
DirQueryResultMessage::DirQueryResultMessage() { contact.m_dataSource.clear(); }

void DirQueryResultMessage::ReadParsed(const CSIPParser& parser) {
  Read(parser, kShortText, kShortCount);
  // The marker may stand anywhere in the Id. With neither marker present, the source stays as it
  // was.
  if (Id.find("corpballoonlineid") != std::string::npos) {
    contact.m_dataSource = "Corporate";
  } else if (Id.find("perballoonlineid") != std::string::npos) {
    contact.m_dataSource = "Personal";
  }
  for (int n = 1, rows = Rows(); n <= rows; ++n) {
    // All rows go into the same contact, so a Count of 2 leaves the values of row 2.
    ReadContactRow(parser, n, kBalloonFields, std::size(kBalloonFields), contact);
  }
}

void ComboQueryResultMessage::ReadParsed(const CSIPParser& parser) {
  Read(parser, kShortText, kShortCount);
  for (int n = 1, rows = Rows(); n <= rows; ++n) {
    ReadContactRow(parser, n, kComboFields, std::size(kComboFields), working);
    // The set stores a copy, so working can be filled again for the next row. Rows are added to
    // what contacts already holds.
    contacts.add(working);
  }
}

void SpeedDialQueryResultMessage::ReadParsed(const CSIPParser& parser) {
  Read(parser, kShortText, kShortCount);
  for (int n = 1, rows = Rows(); n <= rows; ++n) {
    ReadContactRow(parser, n, kSpeedDialFields, std::size(kSpeedDialFields), working);
    contacts.add(working);
  }
  // This counts the whole set, not just the rows of this reply.
  ZvLoggerUtil::Debug("Total speed dial : %d", contacts.count());
}

// There is one user record: with several rows the last one stays, and with none the user is left
// untouched.
void LoginQueryResultMessage::ReadParsed(const CSIPParser& parser) {
  Read(parser, kLongText, kLongCount);
  for (int n = 1, rows = Rows(); n <= rows; ++n) {
    user.UsersID = PayloadNumber(RowValue(parser, "UsersID", n));
    user.GroupsID = PayloadNumber(RowValue(parser, "GroupsID", n));
    user.GroupName = RowValue(parser, "GroupName", n);
    user.LoginName = RowValue(parser, "LoginName", n);
    user.FK_UserTypeID = PayloadNumber(RowValue(parser, "FK_UserTypeID", n));
    user.Description = RowValue(parser, "Description", n);
    user.PhonesID = PayloadNumber(RowValue(parser, "PhonesID", n));
    user.PhoneName = RowValue(parser, "PhoneName", n);
    user.PhonePassword = RowValue(parser, "PhonePassword", n);
    user.MainNumber = RowValue(parser, "MainNumber", n);
    user.UserType = PayloadNumber(RowValue(parser, "UserType", n));
  }
}

// The index is ignored and the result is never null; it points into this message and must not
// outlive it.
UserAgent* LoginQueryResultMessage::get(int) { return &user; }

void GroupListResultMessage::ReadParsed(const CSIPParser& parser) {
  // This local header serves only to borrow the limit in Rows, which needs nothing but Count. The
  // message's own Count keeps the received number.
  DirResultHeader header;
  header.Count = Count = PayloadNumber(parser.GetValue("Count"));
  Page = PayloadNumber(parser.GetValue("Page"));
  TotalPages = PayloadNumber(parser.GetValue("TotalPages"));
  for (int n = 1, rows = header.Rows(); n <= rows; ++n) {
    Group group;
    group.name = RowValue(parser, "GroupName", n);
    group.ID = PayloadNumber(RowValue(parser, "ID", n));
    groups.push_back(group);
  }
}

void RuleQueryResultMessage::ReadParsed(const CSIPParser& parser) {
  ViewClass = parser.GetValue("ViewClass");
  Status = parser.GetValue("Status");
  Id = parser.GetValue("Id");
  Page = PayloadNumber(parser.GetValue("Page"));
  TotalResults = PayloadNumber(parser.GetValue("TotalResults"));
  TotalPages = PayloadNumber(parser.GetValue("TotalPages"));
  Count = PayloadNumber(parser.GetValue("Count"));
  for (int n = 1; n <= Count && n <= kMaxRows; ++n) {
    // The rows lie one after another in a flat array: with ten fields, EnableRule of row 3 is at
    // 10 * 2 + 4 = 24. Rows past kMaxRows are dropped, though Count still includes them.
    for (int f = 0; f < kFields; ++f) values[kFields * (n - 1) + f] = RowValue(parser, kRuleFields[f], n);
  }
}

// Index 0 is the reply's row 1. An index beyond the received rows but under kMaxRows still gives a
// record, so callers have to check Count too. The caller owns the result, which holds its own
// texts.
std::unique_ptr<RuleRecord> RuleQueryResultMessage::get(int index) const {
  if (index < 0 || index >= kMaxRows) return nullptr;
  const std::string* row = &values[kFields * index];
  // An absent number becomes -1, which keeps it apart from a received 0.
  auto number = [](const std::string& value) { return value.empty() ? -1 : PayloadNumber(value); };
  auto record = std::make_unique<RuleRecord>();
  record->LocationID = number(row[0]);
  record->OrdID = number(row[1]);
  record->UserID = number(row[2]);
  record->RuleID = number(row[3]);
  record->EnableRule = PayloadFlag(row[4]);
  record->ActionID = number(row[5]);
  record->PhoneNumber = row[6];
  record->EmailAddress = row[7];
  record->StatusID = number(row[8]);
  record->EventTypeID = number(row[9]);
  return record;
}
