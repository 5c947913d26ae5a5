// The four directory requests an add-in sends to the database agent after its log-in: the user's account, the
// user's own contact, the user's phone and the user's speed dials. Each is a DirQuery payload whose Query is
// written in the Jet dialect the agent takes (a TOP clause, unquoted names), naming the columns it needs: no
// request reads a password column of the account or a whole row. Each takes the request's full Id.
#pragma once

#include <string>

// Request base ids of the toolbar (followed by the instance's suffix).
namespace toolbar_ids {
constexpr const char* kSearchPersonal = "IETOOLBAR_SEARCH_PERSONAL_ID";
constexpr const char* kSearchCorporate = "IETOOLBAR_SEARCH_CORPORATE_ID";
constexpr const char* kUserAccountQuery = "IETOOLBAR_USER_ACCOUNT_QUERY_ID";
constexpr const char* kUserContactQuery = "IETOOLBAR_USER_CONTACT_QUERY_ID";
constexpr const char* kUserPhoneListQuery = "IETOOLBAR_USER_PHONE_LIST_QUERY_ID";
constexpr const char* kCallSearchCorporate = "IETOOLBAR_CALL_SEARCH_CORPORATE_ID";
constexpr const char* kCallSearchPersonal = "IETOOLBAR_CALL_SEARCH_PERSONAL_ID";
constexpr const char* kSpeedQuery = "IETOOLBAR_SPEEDQUERY_ID";
constexpr const char* kLineQuery = "IETOOLBAR_LINE_QUERY_ID";
}  // namespace toolbar_ids

// The first Users row of the log-in name: PKID, OrgID, LoginName, FK_UserTypeID, DisplayName.
std::string UserAccountQueryPayload(const std::string& id, const std::string& loginName);
// The first Directory row of the log-in name, with the contact's fields keyed "<field>#<row>".
std::string UserContactQueryPayload(const std::string& id, const std::string& loginName);
// The first phone of the account.
std::string UserPhonesQueryPayload(const std::string& id, int accountId);
// At most 151 speed dials of the account, by name.
std::string SpeedDialQueryPayload(const std::string& id, int accountId);
