// What the add-in learns of its user from the directory agent after its log-in: the account, the user's own
// contact, the phones and the speed dials; and the line query of the first phone. The requests are those every
// add-in sends, with the add-in's ids; the phone query asks for every phone of the user.
#include "addincommon/AddinLog.h"
#include "addincommon/DirectoryQueries.h"
#include "addincommon/HubSession.h"
#include "config/XkuUtils.h"
#include "mailaddin/Addin.h"

namespace mailaddin {

using namespace hub_session;

namespace {

// The wait between the desktop client's notice of a new speed dial and the query that reads the
// list again.
constexpr auto kSpeedDialRefreshDelay = std::chrono::milliseconds(500);

}  // namespace

// ---- requests ---------------------------------------------------------------------------------------------
DirectoryRequester CAddin::Requester() {
  // The four callbacks capture the add-in itself, so a requester must not outlive it; the queries
  // below build one per call and pass it on as a temporary. The step setter also redraws the
  // status line, and the send callback looks up the database agent when it runs.
  return {[this] { return m_nConnectionStep.load(); },
          [this](int step) {
            m_nConnectionStep = step;
            UpdateConnectivityInfo(step, u"");
          },
          [this](const std::string& baseId) { return GetExtendedID(baseId); },
          [this](const std::string& payload) { SendSIPMessage(payload, UserAgent(hub_parties::kDatabaseServer)); }};
}

// Asks for the account by login name. The queried flag goes to the helper and is set here only
// when the helper returns true; a lost connection, a server going down or new credentials clear it
// again.
void CAddin::QueryUserAccountInfo() {
  try {
    if (m_bExiting || !m_SIPoraClient || !UserAgent(hub_parties::kDatabaseServer)) return;
    LogDebug("CAddin::QueryUserAccountInfo");
    if (SendUserAccountQuery(Requester(), m_bUserAccountQueried, addin_ids::kUserAccountQuery, m_UserAccount.loginName))
      m_bUserAccountQueried = true;
  } catch (...) {
    LogFatal("CAddin::QueryUserAccountInfo exception");
  }
}

// The account reply calls this with advanceStep true. The presence server's ready notice passes
// false when it finds the contact still missing.
void CAddin::QueryUserContact(bool advanceStep) {
  try {
    if (m_bExiting || !m_SIPoraClient || !UserAgent(hub_parties::kDatabaseServer)) return;
    LogDebug("CAddin::QueryUserContact");
    SendUserContactQuery(Requester(), advanceStep, addin_ids::kUserContactQuery, m_UserAccount.loginName);
  } catch (...) {
    LogFatal("QueryUserContact - exception");
  }
}

void CAddin::QueryUserPhoneList() {
  try {
    if (m_bExiting || !m_SIPoraClient || !UserAgent(hub_parties::kDatabaseServer)) return;
    LogDebug("CAddin::QueryUserPhoneList");
    // The reply handler only adds to the list, so it is emptied before the request. Until the
    // reply arrives, QueryPhonelines finds no phone and stops with its warning.
    m_Phones.clear();
    SendUserPhonesQuery(Requester(), addin_ids::kUserPhoneListQuery, m_UserAccount.pkid, PhoneRows::All);
  } catch (...) {
    LogFatal("QueryUserPhoneList - exception");
  }
}

// Needs m_UserAccount.pkid, so the account must be stored first. The answer comes back in pages to
// ProcessSpeedQueryResult, the first of which replaces the old list.
void CAddin::SynchronizeSpeedDialNumbers() {
  try {
    if (!m_SIPoraClient || !UserAgent(hub_parties::kDatabaseServer)) return;
    LogDebug("SynchronizeSpeedDialNumbers start");
    SendSIPMessage(SpeedDialQueryPayload(GetExtendedID(addin_ids::kSpeedQuery), m_UserAccount.pkid),
                   UserAgent(hub_parties::kDatabaseServer));
    LogDebug("SynchronizeSpeedDialNumbers done");
  } catch (...) {
    LogFatal("SynchronizeSpeedDialNumbers - exception");
  }
}

void CAddin::QueryPhonelines() {
  try {
    ISIPoraUserAgent* controller = UserAgent(hub_parties::kCallController);
    if (m_bExiting || !controller || !m_SIPoraClient) return;
    // The old lines go before the phone list is checked, so an add-in without phones is left with
    // no lines rather than stale ones.
    ClearPhoneLines(true);
    if (m_Phones.empty()) {
      LogWarn("QueryPhonelines - error, no phones found");
      return;
    }
    // Step 0 is the logged-off state; leaving here keeps it from being overwritten with 6 below.
    if (m_nConnectionStep == 0) {
      LogDebug("QueryPhonelines - in logged off state - quit");
      return;
    }
    const PhoneSettingsRecord& phone = m_Phones.front();
    m_nConnectionStep = 6;
    UpdateConnectivityInfo(6, u"");
    int cseq = -1;
    // The event name is the fixed prefix plus the phone's name: a phone called "P1" gives
    // "Call.Phone.P1". Only the first phone of the list is subscribed and queried, and cseq is not
    // read afterwards.
    SendSubscribeMessage("Call.Phone." + phone.phoneName, controller, phone.phoneName, PhoneWord(phone), &cseq);
    SendSIPMessage(LineQueryPayload(GetExtendedID(addin_ids::kLineQuery), phone), controller);
    LogDebug("QueryPhonelines -- queryPHoneLines sent");
  } catch (...) {
    LogFatal("QueryPhonelines exception");
  }
}

// ---- replies ----------------------------------------------------------------------------------------------
void CAddin::ProcessUserAccountQueryResult(std::unique_ptr<UserAccountQueryMessage> message) {
  if (m_bExiting || !message) return;
  LogDebug("CAddin::ProcessUserAccountQueryResult");
  if (message->status != "Success") {
    LogError("CAddin::ProcessUserAccountQueryResult - Successfully connect to the SIP server, but can't retrieve "
             "User's information\nPlease check the Database Server");
    return;
  }
  if (message->accounts.empty()) return;
  m_bUserAccountQueried = true;
  // The account has to be stored before the three calls below, because their requests are built
  // from its login name and pkid. Only the first row is taken, and it belongs to the message, so
  // the message may be released only after this.
  hub_session::TakeUserAccount(m_UserAccount, message->accounts.front(), m_pXkuCfg);
  QueryUserContact(true);
  message.reset();
  SynchronizeSpeedDialNumbers();
  // Continues the chain: Initialize asks for the phone list, and the reply to that asks for the
  // lines of the first phone.
  Initialize();
}

void CAddin::ProcessUserContactQueryResult(std::unique_ptr<ContactQueryResultMessage> message) {
  if (m_bExiting || !message) return;
  LogDebug("CAddin::ProcessUserContactQueryResult");
  // An empty reply keeps the contact as it was. If its pkid is still below 1, the presence
  // server's next change to ready asks again.
  if (!message->contacts.empty()) m_UserAccount.contact = message->contacts.front();
}

void CAddin::ProcessUserPhoneListQueryResult(std::unique_ptr<UserPhonesQueryMessage> message) {
  if (m_bExiting || !message) return;
  LogDebug("CAddin::ProcessUserPhoneListQueryResult");
  // Without a phone in the reply a default one is entered, so that QueryPhonelines does not stop
  // at its check for an empty list.
  if (message->phones.empty()) {
    AddUnique(m_Phones, DefaultPhone());
  } else {
    for (const PhoneSettingsRecord& phone : message->phones) AddUnique(m_Phones, phone);
  }
  message.reset();
  QueryPhonelines();
}

void CAddin::ProcessSpeedQueryResult(std::unique_ptr<SpeedDialQueryResultMessage> message) {
  if (m_bExiting) return;
  LogDebug("CAddin::ProcessSpeedQueryResult");
  if (!message) {
    LogDebug("ProcessSpeedQueryResult - msg NULL - quit");
    return;
  }
  // Page 1 starts a new list and later pages add to it, so page 1 has to be handled before the
  // others: for three pages the list is cleared once and filled three times.
  if (message->page == 1) m_SpeedDials.clear();
  for (const SpeedDialEntry& entry : message->entries) AddUnique(m_SpeedDials, entry);
}

void CAddin::ProcessSpeedDialCreateSyncMessage(std::unique_ptr<SpeedDialCreateSyncMessage> message) {
  if (m_bExiting) return;
  if (!message) {
    LogWarn("ProcessSpeedDialCreateSyncMessage -  msg NULL - quit");
    return;
  }
  LogDebug("ProcessSpeedDialCreateSyncMessage");
  // The desktop client writes the new speed dial a moment after it tells: the query waits for that, while
  // Outlook's thread goes on.
  m_speedDialTimer.Start(kSpeedDialRefreshDelay, m_uiLoop, [this] {
    // The exiting flag is tested again when the timer fires, since shutdown may have begun during
    // the delay.
    if (!m_bExiting) SynchronizeSpeedDialNumbers();
  });
}

void CAddin::ProcessDirQueryResult(std::unique_ptr<ContactQueryResultMessage> message) {
  if (m_bExiting || !message) return;
  LogDebug("CAddin::ProcessDirQueryResult");
  // Each contact is copied, so its data source can be set without changing the message.
  for (ContactInfo contact : message->contacts) {
    contact.dataSource = message->directoryType;
    m_PopupCtrl.AddContact(contact);
  }
  // Only the last page of a search counts as its end. With one personal page and two corporate
  // ones, the counter goes to 1, stays there for corporate page 1 of 2, and reaches 2 with page 2
  // of 2, which opens the list.
  if (message->page != message->totalPages) return;
  // The personal and the corporate search have both ended.
  if (++m_nSearchRepliesDone < 2) return;
  // Back to zero, so the next pair of searches is counted afresh even if the list is already open
  // and nothing more is done.
  m_nSearchRepliesDone = 0;
  if (m_PopupCtrl.IsDroppedDown()) return;
  LogDebug("Move dropdown by DirQueryResult");
  int32_t x = 0, y = 0;
  SetDropDownPosition(x, y);
  m_PopupCtrl.ShowDropDown(true);
}

void CAddin::ProcessCallContactQueryMessage(std::unique_ptr<ContactQueryResultMessage> message) {
  if (m_bExiting) return;
  // The add-in keeps no contact per line: the reply is read and let go.
  if (!message) LogError("ProcessCallContactQueryMessage - msg NULL - quit");
}

void CAddin::ProcessLogQueryMessage(std::unique_ptr<LogQueryResultMessage> message) {
  if (m_bExiting || !message) return;
  LogDebug("ProcessLogQueryMessage begins");
  // The first page clears the popup and later pages add to it; the redraw follows once per page,
  // not once per row.
  if (message->page == 1) m_PopupCtrl.Clear(false);
  for (const CallLogEntry& row : message->entries) m_PopupCtrl.History().SaveDialedNumber(DialHistory::FromCallLog(row));
  m_PopupCtrl.Redraw();
}

}  // namespace mailaddin
