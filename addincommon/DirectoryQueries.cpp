/*
 * Writes the directory requests as DirQuery payloads and sends three of them for an add-in. The
 * payload functions only build text from their arguments. The send functions first ask the
 * requester for its connection step and quit when it is 0; otherwise they extend the base id,
 * build the payload and hand it to the database send. No state is kept here, so the caller has to
 * remember what it has asked and match the answers by Id.
 */
#include "addincommon/DirectoryQueries.h"

#include "addincommon/AddinLog.h"
#include "addincommon/RequestPayload.h"

namespace {

constexpr const char* kDirQuery = "DirQuery";
constexpr const char* kPersonal = "Personal";
constexpr const char* kCorporate = "Corporate";

// Adds the enclosing single quotes itself, so callers pass the bare value. Text put into a query
// has to come through here; the account ids need no quoting because they are written from an int.
std::string Quoted(const std::string& value) { return "'" + QuoteQueryText(value) + "'"; }

}  // namespace

std::string UserAccountQueryPayload(const std::string& id, const std::string& loginName) {
  return RequestPayload(kDirQuery)
      .Add("Id", id)
      .Add("Query", "SELECT TOP 1 ID AS PKID, OrgID, LoginName, FK_UserTypeID, DisplayName FROM Users WHERE "
                    "LoginName = " + Quoted(loginName))
      .Add("DirType", kPersonal)
      .Add("Fields", "\"PKID\",\"OrgID\",\"LoginName\",\"FK_UserTypeID\",\"DisplayName\"")
      .Add("FieldCountSeparator", "")
      .Add("PageSize", 5)
      .Text();
}

std::string UserContactQueryPayload(const std::string& id, const std::string& loginName) {
  return RequestPayload(kDirQuery)
      .Add("Id", id)
      .Add("Query", "SELECT TOP 1 ID AS PKID, Message, DisplayName, Company, HomePhone, BusinessPhone, Mobile, "
                    "Availability, Location, Email, SMSAddress, IMAddress, Department, FirstName, LastName, "
                    "BusinessPhone2 FROM Directory WHERE LoginName = " + Quoted(loginName))
      .Add("DirType", kCorporate)
      .Add("Fields", "\"Message\",\"DisplayName\",\"Company\",\"HomePhone\",\"BusinessPhone\",\"Mobile\","
                     "\"Availability\",\"Location\",\"Email\",\"SMSAddress\",\"IMAddress\",\"Department\",\"PKID\","
                     "\"FirstName\",\"LastName\",\"BusinessPhone2\"")
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", 1)
      .Text();
}

std::string UserPhonesQueryPayload(const std::string& id, int accountId, PhoneRows rows) {
  return RequestPayload(kDirQuery)
      .Add("Id", id)
      .Add("Query", std::string(rows == PhoneRows::First ? "SELECT TOP 1 " : "SELECT ") +
                        "Phones.ID AS PKID, Phones.PhoneSysID, Phones.PhoneName, Phones.PhonePassword, "
                        "Phones.RouterIPAddr, Phones.PhoneMACAddr, Phones.MainNumber FROM UserPhones INNER JOIN Phones "
                        "ON Phones.ID = UserPhones.FK_PhoneID WHERE UserPhones.FK_UserID = " + std::to_string(accountId))
      .Add("DirType", kPersonal)
      .Add("Fields", "\"PKID\",\"PhoneSysID\",\"PhoneName\",\"PhonePassword\",\"RouterIPAddr\",\"PhoneMACAddr\","
                     "\"MainNumber\"")
      .Add("FieldCountSeparator", "")
      .Add("PageSize", 5)
      .Text();
}

std::string SpeedDialQueryPayload(const std::string& id, int accountId) {
  return RequestPayload(kDirQuery)
      .Add("DirType", kPersonal)
      .Add("Id", id)
      .Add("Query", "SELECT TOP 151 ID AS PKID, Name, Number FROM Speed WHERE FK_UsersID = " +
                        std::to_string(accountId) + " ORDER BY Name ASC")
      .Add("Fields", "\"PKID\",\"Name\",\"Number\"")
      .Add("FieldCountSeparator", "")
      .Add("PageSize", 5)
      .Text();
}

namespace {

// Asks for the step afresh on each call, so a log-off between two requests stops the second. The
// request name serves only the log line.
bool LoggedOff(const DirectoryRequester& requester, const char* request) {
  if (requester.connectionStep() != 0) return false;
  LogDebug("%s - in logged off state - quit", request);
  return true;
}

}  // namespace

bool SendUserAccountQuery(const DirectoryRequester& requester, bool queried, const char* baseId,
                          const std::string& loginName) {
  if (LoggedOff(requester, "QueryUserAccountInfo")) return false;
  if (queried) {
    LogDebug("QueryUserAccountInfo - bUserAccountQueried true - quit");
    return false;
  }
  // The step is shown before the send. The function does not record that the query went out: the
  // caller must set its own flag when this returns true, or the next call sends again. True means
  // the payload was handed over, not that an answer came.
  requester.showStep(4);
  requester.sendToDatabase(UserAccountQueryPayload(requester.extendedId(baseId), loginName));
  return true;
}

void SendUserContactQuery(const DirectoryRequester& requester, bool advanceStep, const char* baseId,
                          const std::string& loginName) {
  if (LoggedOff(requester, "QueryUserContact")) return;
  // Without advanceStep the contact is queried again and the status line stays as it is.
  if (advanceStep) requester.showStep(5);
  requester.sendToDatabase(UserContactQueryPayload(requester.extendedId(baseId), loginName));
}

void SendUserPhonesQuery(const DirectoryRequester& requester, const char* baseId, int accountId, PhoneRows rows) {
  // showStep is not used here, but the other three functions of the requester must be set, since
  // calling an empty std::function throws.
  if (LoggedOff(requester, "QueryUserPhoneList")) return;
  requester.sendToDatabase(UserPhonesQueryPayload(requester.extendedId(baseId), accountId, rows));
}
