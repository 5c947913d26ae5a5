// The user's presence: the presence-group subscription, the request for the user's presence, the presence
// server's two replies, the status and location buttons, and the "More..." dialog.
#include <QApplication>
#include <QWidget>

#include "addincommon/AddinLog.h"
#include "addincommon/CallPayloads.h"
#include "addincommon/QueryMessages.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/PresenceCodes.h"
#include "browsertoolbar/ToolbarDialogs.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/ui/common_controls.h"

namespace ui = platform::ui;
using namespace toolbar;

// Asks the presence server for the events of the user's department and files the subscription
// under the sequence number that SendSubscribeMessage hands back. The department is read from the
// stored contact, so the contact must be loaded first; ProcessUserContactQueryResult calls this
// right after storing it. Nothing is filed when the department holds a wildcard or the send fails.
void CMFToolbar::SubscribeToPresenceServer() {
  LogDebug("SubscribeToPresenceServer");
  try {
    const std::string& department = m_UserAccount.contact.department;
    // A group name is matched as a pattern by the presence server: a "*" in it would subscribe to other groups.
    if (department.find('*') != std::string::npos) {
      LogError("SubscribeToPresenceServer - presence group holds a wildcard - no subscription");
      return;
    }
    // The department "Sales" gives the event "Presence.Group.Sales.*", so the one star in it is
    // the one added here.
    const std::string event = "Presence.Group." + department + ".*";
    int cseq = -1;
    const int status = SendSubscribeMessage(event, UserAgent(parties::kPresenceServer), m_UserAccount.loginName,
                                            m_strLoginPassword, &cseq);
    if (status != 0) {
      LogError("SubscribeToPresenceServer - failed to send out subscribe message");
      return;
    }
    // Both presence buttons go off once the subscription is out.
    // ProcessPresenceUserInfoResponseMessage turns them on again when the server's answer is not
    // "Forbidden". A failed send has returned above and leaves them as they were.
    EnableToolbarButton(m_btnPresenceStatus.command, false);
    EnableToolbarButton(m_btnPresenceLocation.command, false);
    // The first department filed under a sequence number stays; a repeated number does not
    // overwrite it.
    if (!m_PresenceGroupSubscriptions.count(cseq)) m_PresenceGroupSubscriptions[cseq] = department;
  } catch (...) {
    LogFatal("SubscribeToPresenceServer - exception");
  }
}

// Sends the request only when the window, the hub and the presence server's agent are there, the
// log-in is under way and the contact is known. The request is built from the account passed in,
// not from m_UserAccount. The answer is handled apart from this call, in
// ProcessPresenceUserInfoResponseMessage.
void CMFToolbar::QueryUserPresenceInfo(const UserAccountRecord& account) {
  if (!WindowUsable("QueryUserPresenceInfo")) return;
  LogDebug("CMFToolbar::QueryUserPresenceInfo start");
  try {
    if (!m_pHub) {
      LogError("QueryUserPresenceInfo - m_SIPoraClient NULL - quit");
      return;
    }
    ISIPoraUserAgent* target = UserAgent(parties::kPresenceServer);
    if (!target) {
      LogError("QueryUserPresenceInfo - targetPresenceServer NULL - quit");
      return;
    }
    if (m_nConnectionStep == 0) {
      LogWarn("QueryUserPresenceInfo - in logged off state - quit");
      return;
    }
    // A negative pkid marks a contact that has not been loaded, so -1 ends here while 0 goes
    // through.
    if (account.contact.pkid < 0) {
      LogWarn("QueryUserPresenceInfo - Contact info not loaded (ID < 0) - quit");
      return;
    }
    SendSIPMessage(call_payloads::PresenceInfoRequest(account.contact), target);
  } catch (...) {
    LogFatal("QueryUserPresenceInfo - exception");
  }
}

// The common end of both replies. It sets the two button pictures and copies location,
// availability and message into the stored contact, from which BulkChangeUserPresenceInfo later
// fills its dialog. The other contact fields, such as pkid and department, stay as the directory
// gave them.
void CMFToolbar::TakeUserPresence(const PresenceRecord& presence) {
  RefreshPresenceLocationButton(presence.location);
  RefreshPresenceStatusButton(presence.availability);
  m_UserAccount.contact.location = presence.location;
  m_UserAccount.contact.availability = presence.availability;
  m_UserAccount.contact.message = presence.message;
  // The widget can be absent, and then only the repaint is skipped. update() queues a paint event,
  // so the stored values are in place before anything is drawn.
  if (QWidget* widget = GetWidget()) widget->update();
  SetBrowserStatusMessage(presence.message);
}

// This reply also decides whether the user may change the presence at all. "Forbidden" disables
// both buttons and leaves the stored presence alone; any other status enables them and the record
// is taken over.
void CMFToolbar::ProcessPresenceUserInfoResponseMessage(PayloadObject message) {
  if (!WindowUsable("ProcessPresenceUserInfoResponseMessage")) return;
  Observe("CMFToolbar::ProcessPresenceUserInfoResponseMessage", message.get());
  auto* reply = PayloadAs<PresenceUserInfoResponseMessage>(message);
  if (!reply) {
    LogDebug("CAddin::ProcessPresenceUserInfoResponseMessage - msg NULL - quit");
    return;
  }
  LogDebug("CMFToolbar::ProcessPresenceUserInfoResponseMessage");
  const PresenceRecord& user = reply->user;
  const bool accepted = user.status != "Forbidden";
  EnableToolbarButton(m_btnPresenceStatus.command, accepted);
  EnableToolbarButton(m_btnPresenceLocation.command, accepted);
  if (!accepted) {
    LogWarn("ProcessPresenceUserInfoResponseMessage - forbidden");
    return;
  }
  TakeUserPresence(user);
}

// A refused change ends here with the stored presence and the pictures unchanged, and unlike the
// user info reply it does not touch the enabled state of the buttons.
void CMFToolbar::ProcessPresenceUpdateResponseMessage(PayloadObject message) {
  LogDebug("CMFToolbar::ProcessPresenceUpdateResponseMessage");
  if (!WindowUsable("ProcessPresenceUpdateResponseMessage")) return;
  Observe("CMFToolbar::ProcessPresenceUpdateResponseMessage", message.get());
  auto* reply = PayloadAs<PresenceUpdateResponseMessage>(message);
  if (!reply || !m_pConfig) return;
  const PresenceRecord& update = reply->presence;
  if (update.status == "Forbidden") {
    LogDebug("Changes were rejected by the Presence Server");
    return;
  }
  // The subscription covers a whole department, so updates about colleagues can arrive too. With a
  // pkid of 17, an update for agentId 23 is dropped and one for 17 is taken.
  if (update.agentId != m_UserAccount.contact.pkid) {
    LogDebug("AgentID not match - notification ignored");
    return;
  }
  TakeUserPresence(update);
}

// Turns a bitmap's resource id into its index in the image list and gives that index to the
// button. The lookup goes by the bitmap alone, so the mask matters only when the picture is added.
void CMFToolbar::SetButtonPicture(uint32_t command, int bitmap, int mask) {
  // Each picture joins the toolbar's image list once, the first time a button shows it.
  auto found = m_images.find(static_cast<uint32_t>(bitmap));
  const int index =
      found != m_images.end() ? found->second : AddPicture(static_cast<uint32_t>(bitmap), static_cast<uint32_t>(mask));
  ui::ToolbarSetButtonImage(GetHandle(), command, index);
}

void CMFToolbar::RefreshPresenceStatusButton(int code) {
  if (!WindowUsable("RefreshPresenceStatusButton")) return;
  SetButtonPicture(m_btnPresenceStatus.command, presence::AvailabilityPicture(code), presence::AvailabilityMask(code));
}

// Presence records carry text, so TakeUserPresence comes in here; the text becomes a code first
// and then takes the same path as a code given directly.
void CMFToolbar::RefreshPresenceStatusButton(const std::string& availability) {
  RefreshPresenceStatusButton(presence::AvailabilityCodeOf(availability));
}

void CMFToolbar::RefreshPresenceLocationButton(int code) {
  if (!WindowUsable("RefreshPresenceLocationButton")) return;
  SetButtonPicture(m_btnPresenceLocation.command, presence::LocationPicture(code), presence::LocationMask(code));
}

void CMFToolbar::RefreshPresenceLocationButton(const std::string& location) {
  RefreshPresenceLocationButton(presence::LocationCodeOf(location));
}

// Runs the dialog on a copy of the stored presence. m_UserAccount is not changed here, so leaving
// the dialog without accepting needs no undoing. Only a result of 1 counts as accepted, and the
// chosen texts are then turned into codes for UpdateUserPresenceInfo.
void CMFToolbar::BulkChangeUserPresenceInfo() {
  if (!WindowUsable("BulkChangeUserPresenceInfo")) return;
  LogDebug("CMFToolbar::BulkChangeUserPresenceInfo");
  try {
    PresenceChangeInfo record;
    record.message = m_UserAccount.contact.message;
    record.location = m_UserAccount.contact.location;
    record.availability = m_UserAccount.contact.availability;
    // The dialog belongs to the application's active window; when there is none, the toolbar's own
    // window takes that place.
    HWND parent = ui::HandleOf(QApplication::activeWindow());
    if (!parent) parent = GetHandle();
    auto dialog = std::make_unique<CDialogBoxStatusLocation>(&record, m_pLanguage);
    if (dialog->Run(parent) == 1) {
      UpdateUserPresenceInfo(presence::LocationCodeOf(record.location), presence::AvailabilityCodeOf(record.availability));
      LogDebug("BulkChangeUserPresenceInfo - message:%s", record.message.c_str());
    }
  } catch (...) {
    LogFatal("BulkChangeUserPresenceInfo exception");
  }
}
