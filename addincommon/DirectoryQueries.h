// The four directory requests an add-in sends to the database agent after its log-in: the user's account, the
// user's own contact, the user's phone and the user's speed dials. Each is a DirQuery payload whose Query is
// written in the Jet dialect the agent takes (a TOP clause, unquoted names), naming the columns it needs: no
// request reads a password column of the account or a whole row. Each takes the request's full Id.
#pragma once

#include <functional>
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

// What the directory requests need of their add-in, once its own guards (its window, its hub client and the
// database agent) have passed: its connection step (0: logged off), the step shown on its status line, the
// request's full Id of a base id, and the send to the database agent.
struct DirectoryRequester {
  std::function<int()> connectionStep;
  std::function<void(int step)> showStep;
  std::function<std::string(const std::string& baseId)> extendedId;
  std::function<void(const std::string& payload)> sendToDatabase;
};
// The account query of the log-in: not while logged off or once asked; it is step 4. True when sent.
bool SendUserAccountQuery(const DirectoryRequester& requester, bool queried, const char* baseId,
                          const std::string& loginName);
// The user's own contact, not while logged off; step 5 when it advances the log-in.
void SendUserContactQuery(const DirectoryRequester& requester, bool advanceStep, const char* baseId,
                          const std::string& loginName);
// The user's phones, not while logged off.
void SendUserPhonesQuery(const DirectoryRequester& requester, const char* baseId, int accountId, PhoneRows rows);
