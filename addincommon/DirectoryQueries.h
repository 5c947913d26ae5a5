// The four directory requests an add-in sends to the database agent after its log-in: the user's account, the
// user's own contact, the user's phone and the user's speed dials. Each is a DirQuery payload whose Query is
// written in the Jet dialect the agent takes (a TOP clause, unquoted names), naming the columns it needs: no
// request reads a password column of the account or a whole row. Each takes the request's full Id.
#pragma once

#include <string>

// The first Users row of the log-in name: PKID, OrgID, LoginName, FK_UserTypeID, DisplayName.
std::string UserAccountQueryPayload(const std::string& id, const std::string& loginName);
// The first Directory row of the log-in name, with the contact's fields keyed "<field>#<row>".
std::string UserContactQueryPayload(const std::string& id, const std::string& loginName);
// The phones of the account: the first one only (the toolbar), or all of them (the mail add-in).
enum class PhoneRows { First, All };
std::string UserPhonesQueryPayload(const std::string& id, int accountId, PhoneRows rows = PhoneRows::First);
// At most 151 speed dials of the account, by name.
std::string SpeedDialQueryPayload(const std::string& id, int accountId);
