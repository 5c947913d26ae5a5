// What the add-in does with presence: the request for the user's presence (which it keeps, though it holds no
// presence-group subscription that would ask for it), the presence server's notices of changed users, of which
// a change of the user's own entry is taken over, and the dial plan's notice, which it drops.
#include "addincommon/AddinLog.h"
#include "addincommon/CallPayloads.h"
#include "addincommon/HubSession.h"
#include "mailaddin/Addin.h"

namespace mailaddin {

namespace {

// The Method values of a user-update notice.
constexpr int kMethodInsert = 1, kMethodUpdate = 2, kMethodDelete = 3;

}  // namespace

void CAddin::QueryUserPresenceInfo(const UserAccountRecord& account) {
  if (m_bExiting) return;
  LogDebug("CAddin::QueryUserPresenceInfo start");
  if (!m_SIPoraClient) {
    LogError("QueryUserPresenceInfo - m_SIPoraClient NULL - quit");
    return;
  }
  ISIPoraUserAgent* target = UserAgent(hub_parties::kPresenceServer);
  if (!target) {
    LogError("QueryUserPresenceInfo - targetPresenceServer NULL - quit");
    return;
  }
  if (m_nConnectionStep == 0) {
    LogDebug("QueryUserPresenceInfo - in logged off state - quit");
    return;
  }
  if (account.contact.pkid < 0) {
    LogWarn("QueryUserPresenceInfo - Contact info not loaded (ID < 0) - quit");
    return;
  }
  SendSIPMessage(call_payloads::PresenceInfoRequest(account.contact), target);
}

void CAddin::ProcessPresenceUserUpdateInfo(std::unique_ptr<PresenceUserInfoUpdateNotification> message) {
  if (!message) return;
  if (m_bExiting) {
    LogTrace("ProcessPresenceUserUpdateInfo - main window destroyed - quit");
    return;
  }
  try {
    LogDebug("ProcessPresenceUserUpdateInfo");
    switch (message->GetMethodType()) {
      case kMethodInsert:
        LogDebug("ProcessPresenceUserUpdateInfo - add new user");
        break;
      case kMethodDelete:
        LogDebug("ProcessPresenceUserUpdateInfo - contact deleted - contact id:%d - group:%s", message->contact.pkid,
                 message->currentGroupName.c_str());
        break;
      case kMethodUpdate:
        LogDebug("ProcessPresenceUserUpdateInfo - current User's contact change - requery");
        if (message->contact.pkid == m_UserAccount.contact.pkid) {
          m_UserAccount.contact = message->contact;
          // A move to another group changes more of the entry than the notice carries.
          if (message->currentGroupName != message->previousGroupName) QueryUserContact(false);
        }
        break;
      default:
        break;
    }
  } catch (...) {
    LogFatal("ProcessPresenceUserUpdateInfo exception");
  }
}

void CAddin::ProcessDialPlanSyncNotification(std::unique_ptr<DialPlanSyncMessage> message) {
  try {
    if (message) LogDebug("ProcessDialPlanSyncNotification");
  } catch (...) {
    LogFatal("ProcessDialPlanSyncNotification exception");
  }
}

}  // namespace mailaddin
