// What the toolbar learns of its user from the directory agent after its log-in: the account, the user's own
// contact, the phone and the speed dials, and the directory replies that reach it without a request of its own.
#include <QWidget>

#include <cstdio>

#include "addincommon/AddinLog.h"
#include "addincommon/CallMessages.h"
#include "addincommon/QueryMessages.h"
#include "browsertoolbar/DirectoryQueries.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "addincommon/ToolbarResources.h"
#include "config/XkuUtils.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/window.h"

namespace ui = platform::ui;
using namespace toolbar;

using namespace hub_session;

// ---- requests ---------------------------------------------------------------------------------------------
DirectoryRequester CMFToolbar::Requester() {
  // Packs what the query functions need from the toolbar into four callbacks: read the connection
  // step, change it, extend a query id and send a payload to the database server. They are matched
  // to the fields by position, so their order must follow DirectoryRequester. Each one captures
  // this, so a requester must not outlive the toolbar; the queries below build a fresh one for
  // each call.
  return {[this] { return m_nConnectionStep; },
          [this](int step) {
            // The step is stored before UpdateConnectivityInfo runs, so whatever reads
            // m_nConnectionStep during that call already finds the new value.
            m_nConnectionStep = step;
            UpdateConnectivityInfo(step, u"");
          },
          [this](const std::string& baseId) { return GetExtendedID(baseId); },
          [this](const std::string& payload) { SendSIPMessage(payload, UserAgent(parties::kDatabaseServer)); }};
}

// The current flag goes into SendUserAccountQuery, and the flag is raised only when that call
// returns true. A query that was not sent therefore leaves it as it was. OnUserAccountQueryResult
// raises it too once an account has arrived.
void CMFToolbar::QueryUserAccountInfo() {
  if (!WindowUsable("QueryUserAccountInfo")) return;
  try {
    LogDebug("CMFToolbar::QueryUserAccountInfo");
    if (!m_pHub || !UserAgent(parties::kDatabaseServer)) return;
    if (SendUserAccountQuery(Requester(), m_bUserAccountQueried, toolbar_ids::kUserAccountQuery,
                             m_UserAccount.loginName))
      m_bUserAccountQueried = true;
  } catch (...) {
    LogFatal("CMFToolbar::QueryUserAccountInfo exception");
  }
}

// advanceStep is handed on to say whether this query may move the connection step; the log-in path
// in OnUserAccountQueryResult passes true. The login name comes from the account passed in.
void CMFToolbar::QueryUserContact(const UserAccountRecord& account, bool advanceStep) {
  if (!WindowUsable("QueryUserContact")) return;
  try {
    LogDebug("CMFToolbar::QueryUserContact");
    if (!m_pHub || !UserAgent(parties::kDatabaseServer)) return;
    SendUserContactQuery(Requester(), advanceStep, toolbar_ids::kUserContactQuery, account.loginName);
  } catch (...) {
    LogFatal("QueryUserContact - exception");
  }
}

// Asks for the first page of the user's phones by the account's pkid, so the account reply must
// have been taken before.
void CMFToolbar::QueryUserPhones() {
  if (!WindowUsable("QueryUserPhoneList")) return;
  try {
    LogDebug("QueryUserPhones");
    if (!m_pHub || !UserAgent(parties::kDatabaseServer)) return;
    // ProcessUserPhoneListQueryResult only adds to m_Phones, so phones of an earlier query would
    // stay in the list without this. It comes after the checks, so the old list survives when no
    // query can be sent.
    m_Phones.clear();
    SendUserPhonesQuery(Requester(), toolbar_ids::kUserPhoneListQuery, m_UserAccount.pkid, PhoneRows::First);
  } catch (...) {
    LogFatal("QueryUserPhoneList - exception");
  }
}

// The answer can come in several pages, which ProcessSpeedDialQuery puts together. The query needs
// the pkid of the account, which is why the log-in path calls this only after the account has been
// stored.
void CMFToolbar::SynchronizeSpeedDialNumbers() {
  if (!WindowUsable("SynchronizeSpeedDialNumbers")) return;
  try {
    LogDebug("CMFToolbar::SynchronizeSpeedDialNumbers start");
    if (!m_pHub || !UserAgent(parties::kDatabaseServer)) return;
    // The speed dials known stay until the reply's first page: a menu shown meanwhile dials from them.
    SendSIPMessage(SpeedDialQueryPayload(GetExtendedID(toolbar_ids::kSpeedQuery), m_UserAccount.pkid),
                   UserAgent(parties::kDatabaseServer));
    LogDebug("CMFToolbar::SynchronizeSpeedDialNumbers done");
  } catch (...) {
    LogFatal("SynchronizeSpeedDialNumbers - exception");
  }
}

// ---- replies ----------------------------------------------------------------------------------------------
void CMFToolbar::DatabaseAnswered() {
  // A reply shows that the server is up whatever it says, so OnUserAccountQueryResult calls this
  // before it looks at the status. Nothing is updated when the server is already marked as up.
  if (!m_bDatabaseServerUp) UpdateServerStatus(kServerDatabase, true);
}

// Carries the log-in on: it stores the account, asks for the contact and the speed dials, then
// initializes the toolbar. A status other than "Success" or an empty account list stops the chain,
// and of several accounts only the first is used.
void CMFToolbar::OnUserAccountQueryResult(PayloadObject object) {
  Observe("CMFToolbar::OnUserAccountQueryResult", object.get());
  if (!WindowUsable("ProcessUserAccountQueryResult")) return;
  LogDebug("CMFToolbar::OnUserAccountQueryResult");
  auto* reply = PayloadAs<UserAccountQueryMessage>(object);
  if (!reply) return;
  DatabaseAnswered();
  if (reply->status != "Success") {
    LogError("ProcessUserAccountQueryResult - Successfully connect to the SIP server, but can't retrieve User's "
             "information\nPlease check the Database Server");
    return;
  }
  if (reply->accounts.empty()) return;
  m_bUserAccountQueried = true;
  // This must come before the queries below, which read the login name and the pkid from
  // m_UserAccount.
  hub_session::TakeUserAccount(m_UserAccount, reply->accounts.front(), m_pConfig);
  // The IM and SMS addresses come from the settings; the contact query follows.
  if (m_pConfig) QueryUserContact(m_UserAccount, true);
  // The speed dials are known before their menu is first opened; each opening asks again.
  SynchronizeSpeedDialNumbers();
  // The payload held here is let go before Initialize runs. reply points into it and must not be
  // used below this line.
  object.reset();
  Initialize();
}

// Stores the first contact, shows its message, location and availability, and then subscribes. A
// reply without contacts keeps the contact already stored, and the rest runs on that one.
void CMFToolbar::ProcessUserContactQueryResult(PayloadObject object) {
  Observe("CMFToolbar::ProcessUserContactQueryResult", object.get());
  LogDebug("CMFToolbar::ProcessUserContactQueryResult");
  if (!WindowUsable("ProcessUserContactQueryResult")) return;
  auto* reply = PayloadAs<ContactQueryResultMessage>(object);
  if (!reply) return;
  if (!reply->contacts.empty()) m_UserAccount.contact = reply->contacts.front();
  DatabaseAnswered();
  SetBrowserStatusMessage(m_UserAccount.contact.message);
  RefreshPresenceLocationButton(m_UserAccount.contact.location);
  RefreshPresenceStatusButton(m_UserAccount.contact.availability);
  // The department for the subscription comes from the contact stored above, so this cannot move
  // ahead of it. A successful subscription also disables the two buttons whose pictures were just
  // set.
  SubscribeToPresenceServer();
  if (QWidget* widget = GetWidget()) widget->update();
}

// Adds to what QueryUserPhones left in the list. A reply without phones adds the default phone, so
// that QueryPhonelines has a phone to work with.
void CMFToolbar::ProcessUserPhoneListQueryResult(PayloadObject object) {
  Observe("CMFToolbar::ProcessUserPhoneListQueryResult", object.get());
  if (!WindowUsable("ProcessUserPhoneListQueryResult")) return;
  LogDebug("CMFToolbar::ProcessUserPhoneListQueryResult");
  auto* reply = PayloadAs<UserPhonesQueryMessage>(object);
  if (!reply) return;
  DatabaseAnswered();
  if (reply->phones.empty()) {
    AddUnique(m_Phones, DefaultPhone());
  } else {
    for (const PhoneSettingsRecord& phone : reply->phones) AddUnique(m_Phones, phone);
  }
  object.reset();
  QueryPhonelines();
}

// Collects the pages of one answer. With three pages, page 1 empties the list and adds its
// entries, page 2 adds, and page 3 adds and rebuilds the menu; a single page does all of this in
// one call. Until the last page the menu still shows the old entries.
void CMFToolbar::ProcessSpeedDialQuery(PayloadObject object) {
  Observe("CMFToolbar::ProcessSpeedDialQuery", object.get());
  LogDebug("CMFToolbar::ProcessSpeedDialQuery");
  if (!WindowUsable("ProcessSpeedDialQuery")) return;
  try {
    auto* reply = PayloadAs<SpeedDialQueryResultMessage>(object);
    if (!reply) return;
    DatabaseAnswered();
    if (reply->page == 1) m_SpeedDials.clear();
    for (const SpeedDialEntry& entry : reply->entries) AddUnique(m_SpeedDials, entry);
    if (reply->page == reply->totalPages) {
      // LoadSpeedDialNumber only appends, so the old items must go first or each speed dial would
      // be listed twice.
      DropSpeedDialEntries();
      LoadSpeedDialNumber(&m_SpeedDials);
    }
  } catch (...) {
    LogFatal("CMFToolbar::ProcessSpeedDialQuery error");
  }
}

// Takes the speed dials out of the first popup and keeps its separators and the title item. The
// entry list is cleared together with the items, because the commands in the menu count along that
// list.
void CMFToolbar::DropSpeedDialEntries() {
  if (m_hSpeedDialMenu.items().empty() || !m_hSpeedDialMenu.items().front().popup) return;
  std::vector<ui::MenuItem>& items = m_hSpeedDialMenu.items().front().popup->items();
  std::erase_if(items, [](const ui::MenuItem& item) {
    return !(item.flags & ui::kMenuSeparator) && item.command != ID_SPEED_DIAL_TITLE;
  });
  m_SpeedDialMenuEntries.clear();
}

namespace {
constexpr size_t kSpeedDialNameChars = 40, kSpeedDialNumberChars = 30;
}  // namespace

// Appends one menu item and one m_SpeedDialMenuEntries record for each speed dial. Both grow in
// the same order, so after DropSpeedDialEntries command n belongs to the entry at index n - 1.
void CMFToolbar::LoadSpeedDialNumber(const std::vector<SpeedDialEntry>* list) {
  LogDebug("CMFToolbar::LoadSpeedDialNumber");
  if (!WindowUsable("LoadSpeedDialNumber")) return;
  if (!list) {
    LogError("speedialRecord is NULL");
    return;
  }
  if (m_hSpeedDialMenu.items().empty() || !m_hSpeedDialMenu.items().front().popup) return;
  ui::Menu& first = *m_hSpeedDialMenu.items().front().popup;
  // Loaded once and kept in a member: the items hold a bare pointer to the picture, so it must
  // live as long as they do.
  if (!m_speedDialPicture) m_speedDialPicture = LoadToolbarBitmap(IDB_SPEED_DIAL);
  for (size_t i = 0; i < list->size(); ++i) {
    const SpeedDialEntry& entry = (*list)[i];
    LogDebug("speeddial %s [%s]", entry.name.c_str(), entry.number.c_str());
    // The name "Front desk" with the number "4711" is shown as "Front desk [4711]".
    ui::MenuItem item;
    // The name and the number as they were written, each cut to a menu's width.
    item.text = ui::ShownText(platform::Utf16FromUtf8(entry.name), kSpeedDialNameChars, true) + u" [" +
                ui::ShownText(platform::Utf16FromUtf8(entry.number), kSpeedDialNumberChars, true) + u"]";
    // The first entry gets command 1 and the fifth gets 5. Zero stays unused, as a popup menu that
    // returns its command gives 0 for no choice.
    item.command = static_cast<uint32_t>(i + 1);
    item.bitmap = m_speedDialPicture.get();
    first.items().push_back(std::move(item));
    m_SpeedDialMenuEntries.push_back(entry);
  }
  LogDebug("CMFToolbar::LoadSpeedDialNumber done");
}

void CMFToolbar::ProcessSpeedDialCreateSyncMessage(PayloadObject object) {
  Observe("ProcessSpeedDialCreateSyncMessage", object.get());
  if (!WindowUsable("ProcessSpeedDialCreateSyncMessage")) return;
  // The speed dials are asked for again the next time their menu is loaded.
  LogDebug("ProcessSpeedDialCreateSyncMessage");
}
