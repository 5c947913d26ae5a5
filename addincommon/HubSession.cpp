/*
 * Carries out a hub session's traffic for a host: log-in, subscriptions, sends, and the restart
 * after a failure. Subscriptions pass through SessionSends to the host, while messages and
 * notifications run through GuardedSend, which takes the lock and turns an exception into a
 * status. The subscriptions grow in two stages: SubscribeOnReady resets the tracked names and the
 * map from cseq to name, and SubscribeOnDesktopClient adds to both, so it has to come second.
 * UnsubscribeAll later works from the same tracked names. The status texts and server types come
 * from constant tables.
 */
#include "addincommon/HubSession.h"

#include <strings.h>

#include <algorithm>

#include "addincommon/AddinLog.h"
#include "addincommon/Configure.h"
#include "addincommon/RequestPayload.h"
#include "config/XkuUtils.h"

namespace hub_session {

namespace {

// The position is the step number, so rows can't be reordered freely. StepText and StatusLine both
// clamp to 7, the last index, and need the same change when a row is added.
const StatusText kStepTexts[] = {
    {21027, u"Logged Off"},
    {21026, u"Disconnected"},
    {21028, u"Step 1/5: Establishing connection"},
    {21029, u"Step 2/5: Waiting for local SIP server"},
    {21030, u"Step 3/5: Querying user account"},
    {21031, u"Step 4/5: Querying user's contact info and user's phone list"},
    {21032, u"Step 5/5: Querying phone lines"},
    {21025, u"Connected"},
};

// Equality covers the password and the settings too, not just the ids: a phone that comes back
// with another main number counts as a new record and is appended beside the old one.
bool SamePhone(const PhoneSettingsRecord& a, const PhoneSettingsRecord& b) {
  return a.recordId == b.recordId && a.phoneSystemId == b.phoneSystemId && a.phoneName == b.phoneName &&
         a.phonePassword == b.phonePassword && a.serverAddress == b.serverAddress && a.macAddress == b.macAddress &&
         a.mainNumber == b.mainNumber && a.tapiMode == b.tapiMode && a.autoSelectButton == b.autoSelectButton;
}

bool SameSpeedDial(const SpeedDialEntry& a, const SpeedDialEntry& b) {
  return a.pkid == b.pkid && a.name == b.name && a.number == b.number;
}

// Appending keeps the order of arrival, which matters for phones because RenewPhoneSubscription
// looks at the first one only. The append can move the held records, so a pointer into the list
// must not be kept across a call that returns true.
template <typename Record, typename Same>
bool AddUniqueTo(std::vector<Record>& list, const Record& record, Same same) {
  for (const Record& held : list) {
    if (same(held, record)) return false;
  }
  list.push_back(record);
  return true;
}

}  // namespace

void SubscribeOnReady(const SessionSends& sends, const char* trackerLine, std::vector<std::string>& tracked,
                      std::map<int, std::string>& availability) {
  const std::string password = Configure::GetSubscriptionPassword();
  int cseq = -1;
  LogDebug("subcribes to event for Line Select Request");
  // The cseq of these two requests is not kept; only availability requests are filed by number.
  sends.Subscribe("LineSelectedRequest", hub_parties::kLocalSipServer, kNoUser, password, &cseq);
  LogDebug("subcribes to event for SpeedDialCreateSync");
  sends.Subscribe("IESidebar.SpeedDialCreateSync", hub_parties::kLocalSipServer, kNoUser, password, &cseq);
  LogDebug("%s", trackerLine);
  // Numbers from an earlier log-in go first, so the map describes just the requests made from here
  // on.
  availability.clear();
  // The list is replaced, not extended: after a new log-in it holds the desktop client alone until
  // SubscribeOnDesktopClient adds the servers.
  tracked = {hub_parties::kPopup};
  for (const std::string& name : tracked) {
    // Reset for each request, so a send that writes no number files its name under -1 and not
    // under the number of the request before.
    cseq = -1;
    sends.Subscribe("Availability." + name, hub_parties::kTracker, kNoUser, password, &cseq);
    availability[cseq] = name;
  }
}

void SubscribeOnDesktopClient(const SessionSends& sends, std::vector<std::string>& tracked,
                              std::map<int, std::string>& availability) {
  for (const char* name : TrackedServers()) {
    // The held names are strings, so the comparison is by content and a second call adds no name
    // twice.
    if (std::find(tracked.begin(), tracked.end(), name) == tracked.end()) tracked.push_back(name);
  }
  const std::string password = Configure::GetSubscriptionPassword();
  for (const std::string& name : tracked) {
    // SubscribeOnReady has already asked for this party's availability; asking again would double
    // the subscription.
    if (name == hub_parties::kPopup) continue;
    int cseq = -1;
    sends.Subscribe("Availability." + name, hub_parties::kTracker, kNoUser, password, &cseq);
    availability[cseq] = name;
  }
  for (const char* event : DesktopClientEventsByTracker()) {
    int cseq = -1;
    sends.Subscribe(event, hub_parties::kPopup, kNoUser, password, &cseq);
  }
}

void SubscribeDesktopClientEvents(const SessionSends& sends) {
  const std::string password = Configure::GetSubscriptionPassword();
  for (const char* event : DesktopClientEvents()) {
    int cseq = -1;
    sends.Subscribe(event, hub_parties::kPopup, kNoUser, password, &cseq);
  }
}

void UnsubscribeAll(const SessionSends& sends, bool includePopup, const std::vector<PhoneSettingsRecord>& phones,
                    const std::vector<std::string>& tracked, const PresenceGroup& group) {
  const std::string password = Configure::GetSubscriptionPassword();
  // One variable serves every send below, as its value is not read.
  int cseq = -1;
  for (const char* event : DesktopClientEvents()) sends.Unsubscribe(event, hub_parties::kPopup, kNoUser, password, &cseq);
  for (const char* event : {"LineSelectedRequest", "IESidebar.SpeedDialCreateSync"}) {
    sends.Unsubscribe(event, hub_parties::kLocalSipServer, kNoUser, password, &cseq);
  }
  for (const PhoneSettingsRecord& phone : phones) {
    // User and word are the same pair that RenewPhoneSubscription subscribes with.
    sends.Unsubscribe("Call.Phone." + phone.phoneName, hub_parties::kCallController, phone.phoneName,
                      PhoneWord(phone), &cseq);
  }
  for (const std::string& name : tracked) {
    // Left subscribed without includePopup, so that the desktop client's next log-in can still be
    // noticed.
    if (!includePopup && name == hub_parties::kPopup) continue;
    sends.Unsubscribe("Availability." + name, hub_parties::kTracker, kNoUser, password, &cseq);
  }
  // The presence group goes out under the user's own log-in name and password, not under the
  // shared subscription word.
  sends.Unsubscribe("Presence.Group." + group.department + ".*", hub_parties::kPresenceServer, group.loginName,
                    group.password, &cseq);
}

void RenewPhoneSubscription(const SessionSends& sends, const std::string& event,
                            const std::vector<PhoneSettingsRecord>& phones) {
  // The test for an empty list protects front() below.
  if (event.find("Call.Phone") == std::string::npos || phones.empty()) return;
  const PhoneSettingsRecord& phone = phones.front();
  // With phones A and B held in that order, an ended "Call.Phone.A" is subscribed again, while
  // "Call.Phone.B" stays ended.
  if (event != "Call.Phone." + phone.phoneName) return;
  int cseq = -1;
  sends.Subscribe(event, hub_parties::kCallController, phone.phoneName, PhoneWord(phone), &cseq);
}

PhoneSettingsRecord DefaultPhone() {
  PhoneSettingsRecord phone;
  phone.phoneName = "MyPhoneName";
  return phone;
}

bool AddUnique(std::vector<PhoneSettingsRecord>& phones, const PhoneSettingsRecord& phone) {
  return AddUniqueTo(phones, phone, SamePhone);
}

bool AddUnique(std::vector<SpeedDialEntry>& speedDials, const SpeedDialEntry& entry) {
  return AddUniqueTo(speedDials, entry, SameSpeedDial);
}

// The automation server is tracked but not listed here: its name only becomes part of an
// availability event, and that request is addressed to the tracker.
const std::vector<std::string>& AgentNames() {
  static const std::vector<std::string> names = {
      hub_parties::kCallController, hub_parties::kDatabaseServer, hub_parties::kPresenceServer,
      hub_parties::kIESidebar,      hub_parties::kIEToolbar,      hub_parties::kTracker,
      hub_parties::kPopup,          hub_parties::kLocalSipServer};
  return names;
}

const std::vector<const char*>& DesktopClientEvents() {
  static const std::vector<const char*> events = {"Popup.Mapi.Advise", "Popup.Client.Sync", "CallInfo.Lookup",
                                                  "CallInfo.FreeToolbar"};
  return events;
}

const std::vector<const char*>& DesktopClientEventsByTracker() {
  static const std::vector<const char*> events = {"Popup.Client.Sync", "Popup.Mapi.Advise", "CallInfo.Lookup",
                                                  "CallInfo.FreeToolbar"};
  return events;
}

const std::vector<const char*>& TrackedServers() {
  static const std::vector<const char*> names = {hub_parties::kCallController, hub_parties::kDatabaseServer,
                                                 hub_parties::kAutomationServer, hub_parties::kPresenceServer};
  return names;
}

StatusText StepText(int step) { return kStepTexts[step < 0 ? 1 : std::min(step, 7)]; }

std::u16string StatusLine(const TextLookup& text, const StatusText& prefix, int step, const std::u16string& suffix) {
  // Clamped here as well as in StepText, because the test for the dots needs the clamped value:
  // step 9 becomes 7 and gets none.
  step = step < 0 ? 1 : std::min(step, 7);
  const StatusText stepText = StepText(step);
  std::u16string line = text(prefix.id, prefix.text) + u": " + text(stepText.id, stepText.text) + suffix;
  // The dots follow the suffix. Prefix "Hub" with step 3 and no suffix gives "Hub: Step 2/5:
  // Waiting for local SIP server..." when the default texts are used.
  if (step != 0 && step != 1 && step != 7) line += u"...";
  return line;
}

std::u16string ServerItemText(const TextLookup& text, int serverType, bool connected) {
  static const std::pair<int, StatusText> kNames[] = {
      {kServerLocalSip, {21016, u"Local Sip Server"}},
      {kServerPresence, {21019, u"Presence Server"}},
      {kServerCallController, {21017, u"CallController Server"}},
      {kServerDatabase, {21018, u"Database Server"}},
      {kServerAutomation, {21020, u"Automation Server"}},
  };
  std::u16string name;
  for (const auto& [type, entry] : kNames) {
    // A type outside the table leaves the name empty, so the result then starts with the colon.
    if (type == serverType) name = text(entry.id, entry.text);
  }
  return name + u": " + (connected ? text(21025, u"Connected") : text(21026, u"Disconnected"));
}

// Each text begins with a space because StatusLine joins the suffix directly to the step's text.
// SIPORA_OK would also reach the default case, so this is for failed attempts only.
StatusText FailureSuffix(EnumSIPoraStatus status) {
  switch (status) {
    case SIPORA_AUTHENTICATION_FAILED: return {21034, u" (Authentication Failed)"};
    case SIPORA_CONFLICT: return {21037, u" (Conflict Error)"};
    case SIPORA_PROTOCOL_ERROR: return {21036, u" (Protocol Error)"};
    case SIPORA_NETWORK_ERROR: return {21035, u" (Network Error)"};
    default: return {21038, u" (Connect Failed)"};
  }
}

// The local SIP server has no row and gives kServerNone. The desktop client's type lies outside
// the range from kServerPresence to kServerAutomation that a log-off marks as down.
int ServerTypeOf(const std::string& name) {
  static const std::pair<const char*, int> kTypes[] = {{hub_parties::kCallController, kServerCallController},
                                                       {hub_parties::kPresenceServer, kServerPresence},
                                                       {hub_parties::kDatabaseServer, kServerDatabase},
                                                       {hub_parties::kAutomationServer, kServerAutomation},
                                                       {hub_parties::kPopup, kServerDesktopClient}};
  for (const auto& [party, type] : kTypes) {
    if (strcasecmp(name.c_str(), party) == 0) return type;
  }
  return kServerNone;
}

std::string PhoneWord(const PhoneSettingsRecord& phone) {
  return phone.phonePassword.empty() ? Configure::GetSubscriptionPassword() : phone.phonePassword;
}

// The phone_id sent is the phone's name, the same field FindUserPhone compares with the phoneId of
// a reply.
std::string LineQueryPayload(const std::string& id, const PhoneSettingsRecord& phone) {
  return RequestPayload("LineQuery")
      .Add("Id", id)
      .Add("phone_id", phone.phoneName)
      .Add("brel_ip", phone.serverAddress)
      .Text();
}

// ---- sends ------------------------------------------------------------------------------------------------
int GuardedSend(const SendGuard& guard, const char* failureTrace,
                const std::function<EnumSIPoraStatus(HubLink&)>& send) {
  if (!guard.link) return guard.missing;
  try {
    // Starts without a mutex so that it can stay empty when the guard has none. Declared inside
    // the try, it is released before the handler logs.
    std::unique_lock<std::recursive_mutex> held;
    if (guard.lock) held = std::unique_lock(*guard.lock);
    return send(*guard.link);
  } catch (...) {
    LogFatal("%s", failureTrace);
    return SIPORA_CONFLICT;
  }
}

int SendMessageTo(const SendGuard& guard, const char* failureTrace, const std::string& text, ISIPoraUserAgent* target,
                  bool refuseEmpty) {
  // The link is tested here although GuardedSend tests it too, since GuardedSend returns the same
  // reply without logging anything.
  if (!target || (refuseEmpty && text.empty()) || !guard.link) {
    LogError("SendSIPMessage - target or m_szSIPMessage or m_SIPoraClient NULL");
    return guard.missing;
  }
  return GuardedSend(guard, failureTrace, [&](HubLink& link) { return link.SendMessage(text, target); });
}

int SendNotification(const SendGuard& guard, const std::string& event, const std::string& text) {
  if (!guard.link) {
    LogWarn("SendSIPNotification - m_SIPoraClient NULL - quit");
    return guard.missing;
  }
  // Kept in a local because GuardedSend gets only the pointer, which has to stay valid until the
  // call returns.
  const std::string failureTrace = std::string(guard.module) + "::SendSIPNotification exception";
  return GuardedSend(guard, failureTrace.c_str(), [&](HubLink& link) {
    LogDebug("%s::SendSIPNotification", guard.module);
    return link.SendNotify(event, text);
  });
}

// ---- the log-in and the recovery thread -------------------------------------------------------------------
bool LogIn(SessionHost& host, HubLink* link, IXKUUtils* settings, const char* noSettingsTrace) {
  // This way out arranges no further attempt, unlike a refused log-in below.
  if (!settings) {
    host.HandOverNoSettings();
    LogError("%s", noSettingsTrace);
    return false;
  }
  // Copied at once: another instance's load may rewrite both while this thread reads them.
  std::string login, password;
  ReadSettingsUnchanged(settings, [&](IXKUUtils& read) {
    const char* loginText = read.GetSipLoginName();
    const char* passwordText = read.GetSipPassword();
    login = loginText ? loginText : "";
    password = passwordText ? passwordText : "";
  });
  // Handed over before the link is tested, so the host learns the credentials even when it has no
  // client.
  host.HandOverCredentials(login, password);
  if (!link || !link->Client()) {
    host.NoClient();
    return false;
  }
  const EnumSIPoraStatus status = link->ConnectTo(kHubHost, Configure::GetLSSPort(), login, password);
  if (status == SIPORA_OK) {
    host.HandOverConnected();
    LogDebug("*****%s SUCCESSFULLY CONNECTS TO SIPORA SERVER*****", login.c_str());
    LogDebug("SIPoraConnect - suspend SIP recovery thread");
    return true;
  }
  // The host hears of the failure before the next attempt is arranged.
  host.HandOverFailure(status, login);
  host.StartSipReconnectThread(false);
  return false;
}

RecoveryStart StartRecovery(RecoveryThread& recovery, bool forced, bool autoRecovery, int pollingInterval) {
  if (!forced && !autoRecovery) {
    LogTrace("auto recovery OFF - quit");
    return RecoveryStart::kOff;
  }
  // An interval of 250 is raised to 1000, while 5000 stays as it is.
  if (recovery.Start(std::max(1000, pollingInterval))) return RecoveryStart::kStarted;
  // A refused start is a failure only when no thread is running; otherwise the running one is told
  // to go on.
  if (recovery.Running()) {
    recovery.Resume();
    return RecoveryStart::kResumed;
  }
  LogError("fail to start the recovery thread");
  return RecoveryStart::kFailed;
}

void StopRecovery(RecoveryThread* recovery, bool traceSteps) {
  try {
    LogDebug("StopSipReconnectThread");
    if (!recovery || !recovery->Running()) {
      LogDebug("StopSipReconnectThread - thread not started - quit");
      return;
    }
    if (traceSteps) LogDebug("stoppping recovery thread");
    recovery->Stop();
    if (traceSteps) LogDebug("StopSipReconnectThread - resume recovery thread");
  } catch (...) {
    LogFatal("StopSipReconnectThread - exception");
  }
}

void Reconnect(HubLink* link, const char* module, const std::function<bool()>& connect) {
  LogDebug("SIPoraReconnect");
  try {
    if (!link) {
      LogError("%s::SIPoraReconnect - m_SIPoraClient NULL - quit", module);
      return;
    }
    link->CloseConnection();
    // The result is dropped, so connect has to report its own outcome, as LogIn does through the
    // host.
    connect();
  } catch (...) {
    LogFatal("%s::SIPoraReconnect exception", module);
  }
}

}  // namespace hub_session
