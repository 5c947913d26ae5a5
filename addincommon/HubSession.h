// What the hub sessions of the browser toolbar and the mail add-in have in common: the parties they name, the
// server types of their status flags, the texts of the connection's status line and of the server items, the
// suffix of a failed log-in, the events they hold, the word of a phone's subscription and the line query, the
// guarded sends, the log-in on the recovery thread with the thread's start and stop, and what the tracker's
// notices of the call controller and of the desktop client do.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "addincommon/AddinLog.h"
#include "addincommon/HubLink.h"
#include "addincommon/Records.h"
#include "config/IXKUUtils.h"
#include "ipc/src/ISIPora.h"

// The server types of the status flags.
enum ServerType : int {
  kServerNone = 0,
  kServerLocalSip = 1,
  kServerPresence = 2,
  kServerCallController = 3,
  kServerDatabase = 4,
  kServerAutomation = 5,
  kServerDesktopClient = 6,
};

// The parties of the hub an add-in names.
namespace hub_parties {
constexpr const char* kCallController = "zvCallController";
constexpr const char* kDatabaseServer = "zvDatabaseServer";
constexpr const char* kPresenceServer = "zvPresenceServer";
constexpr const char* kIESidebar = "zvXKUIESidebar";
constexpr const char* kIEToolbar = "zvXKUIEToolbar";
constexpr const char* kTracker = "zvLocalAvailabilityTracker";
constexpr const char* kPopup = "zvPopup_FreeToolbar";
constexpr const char* kLocalSipServer = "zvLocalSipServer";
constexpr const char* kAutomationServer = "zvAutomationServer";
}  // namespace hub_parties

namespace hub_session {

constexpr const char* kNoUser = "nousername";
constexpr const char* kHubHost = "localhost";

// The eight agents of the client, in the order they are made.
const std::vector<std::string>& AgentNames();
// The desktop client's four events, in the order the start-up subscribes to them.
const std::vector<const char*>& DesktopClientEvents();
// The same four in the order the tracker's first notice and every unsubscription use.
const std::vector<const char*>& DesktopClientEventsByTracker();
// The parties the tracker is asked about after the desktop client's first notice.
const std::vector<const char*>& TrackedServers();

// A text by its language id with its default.
struct StatusText {
  uint32_t id;
  const char16_t* text;
};
using TextLookup = std::function<std::u16string(uint32_t id, const char16_t* fallback)>;

// The text of a connection step (0 logged off, 1 disconnected, 2 to 6 the steps, 7 connected); a step out of
// that range reads as 1 below and 7 above.
StatusText StepText(int step);
// The status line: prefix, ": ", the step's text, the suffix, and "..." for the steps in between.
std::u16string StatusLine(const TextLookup& text, const StatusText& prefix, int step, const std::u16string& suffix);
// A server item: the server's name, ": ", and "Connected" or "Disconnected".
std::u16string ServerItemText(const TextLookup& text, int serverType, bool connected);
// The suffix of a failed log-in, by the connect result.
StatusText FailureSuffix(EnumSIPoraStatus status);
// The server type of a tracked party (ignoring case); kServerNone for another.
int ServerTypeOf(const std::string& name);

// The word a phone's subscription carries. The hub fills a subscription without a word with the credentials of
// the sender's own log-in, which would hand the user's password to the call controller: a phone whose password
// the add-in does not hold is subscribed with the subscription word instead.
std::string PhoneWord(const PhoneSettingsRecord& phone);
// The call controller's lines of a phone, with the call-control server the phone belongs to.
std::string LineQueryPayload(const std::string& id, const PhoneSettingsRecord& phone);

// What a host does for the subscriptions, the log-in and the tracker's notices, in its own controls and on its own
// thread.
class SessionHost {
 public:
  // The sends the shared subscriptions make, to the party of that name (null: none).
  virtual int SendSubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                                   const std::string& password, int* cseq) = 0;
  virtual int SendUnsubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                                     const std::string& password, int* cseq) = 0;
  virtual ISIPoraUserAgent* UserAgent(const char* name) const = 0;
  // The log-in's steps, called on the recovery thread: each hands its change to the host's thread.
  virtual void HandOverNoSettings() = 0;
  virtual void HandOverCredentials(const std::string& login, const std::string& password) = 0;
  virtual void HandOverConnected() = 0;
  virtual void HandOverFailure(EnumSIPoraStatus status, const std::string& login) = 0;
  // The host made no client.
  virtual void NoClient() = 0;
  // What the tracker's notices do, on the host's thread; the call controller's first "up" clears the lines.
  virtual void ClearLinesOnCallControllerUp() = 0;
  virtual void QueryUserAccountInfo() = 0;
  virtual void StartReloadPhoneLineThread() = 0;
  // The desktop client's options can be opened or not.
  virtual void EnableOptions(bool enable) = 0;
  virtual void SubscribeToServers() = 0;
  virtual void StartSipReconnectThread(bool forced) = 0;
  // The desktop client logged off: the session's subscriptions go and the controls that need it are disabled.
  virtual void DisableForLogOff() = 0;
  virtual void UpdateServerStatus(int server, bool up) = 0;
  virtual void UpdateConnectivityInfo(int step, const std::u16string& suffix) = 0;

 protected:
  ~SessionHost() = default;
};

// The subscription sends of a host (its guards, its send lock), to the agent of that name.
class SessionSends {
 public:
  explicit SessionSends(SessionHost& host) : host_(host) {}
  int Subscribe(const std::string& event, const char* agent, const std::string& user, const std::string& password,
                int* cseq) const {
    return host_.SendSubscribeMessage(event, host_.UserAgent(agent), user, password, cseq);
  }
  int Unsubscribe(const std::string& event, const char* agent, const std::string& user, const std::string& password,
                  int* cseq) const {
    return host_.SendUnsubscribeMessage(event, host_.UserAgent(agent), user, password, cseq);
  }

 private:
  SessionHost& host_;
};
// The hub took the log-in: the line-select requests and the speed-dial changes at the hub itself, then
// (trackerLine logged first) the desktop client's availability, which the tracked names start with.
void SubscribeOnReady(const SessionSends& sends, const char* trackerLine, std::vector<std::string>& tracked,
                      std::map<int, std::string>& availability);
// The desktop client's first "connected": the servers' availability and the desktop client's four events.
void SubscribeOnDesktopClient(const SessionSends& sends, std::vector<std::string>& tracked,
                              std::map<int, std::string>& availability);
// The desktop client's four events, as the phone query follows them.
void SubscribeDesktopClientEvents(const SessionSends& sends);
// Everything a session holds: the desktop client's events, the hub's two, the phones' calls, the tracked
// availabilities (the desktop client's only with includePopup) and last the user's presence group.
struct PresenceGroup {
  std::string department, loginName, password;
};
void UnsubscribeAll(const SessionSends& sends, bool includePopup, const std::vector<PhoneSettingsRecord>& phones,
                    const std::vector<std::string>& tracked, const PresenceGroup& group);
// An ended subscription ("Call.Phone." and a name) is made again when it is the first phone's.
void RenewPhoneSubscription(const SessionSends& sends, const std::string& event,
                            const std::vector<PhoneSettingsRecord>& phones);

// The phone of a user for whom the directory lists none: the call controller's own default phone.
PhoneSettingsRecord DefaultPhone();
// The record is appended unless an equal one is held; false when it was held.
bool AddUnique(std::vector<PhoneSettingsRecord>& phones, const PhoneSettingsRecord& phone);
bool AddUnique(std::vector<SpeedDialEntry>& speedDials, const SpeedDialEntry& entry);

// The account query's row taken as the user's account; with settings, the IM and SMS addresses are theirs.
template <class Settings>
void TakeUserAccount(UserAccountRecord& account, const UserAccountRecord& row, Settings* settings) {
  account.contact = row.contact;
  account.pkid = row.pkid;
  account.organisationId = row.organisationId;
  account.userTypeId = row.userTypeId;
  account.loginName = row.loginName;
  account.displayName = row.displayName;
  if (!settings) return;
  const char* im = settings->GetContactIm();
  const char* sms = settings->GetContactSms();
  account.contact.imAddress = im ? im : "";
  account.contact.smsAddress = sms ? sms : "";
}

// ---- sends ------------------------------------------------------------------------------------------------
// How a host sends: its link (null: nothing is sent and `missing` is the reply), the lock its sends hold (null:
// none) and the class name its notification traces begin with.
struct SendGuard {
  HubLink* link;
  int missing;
  std::recursive_mutex* lock;
  const char* module;
};
// One send under the guard's lock; an exception is traced with failureTrace and replies SIPORA_CONFLICT.
int GuardedSend(const SendGuard& guard, const char* failureTrace,
                const std::function<EnumSIPoraStatus(HubLink&)>& send);
// A MESSAGE to one party (an empty text is refused where refuseEmpty says so).
int SendMessageTo(const SendGuard& guard, const char* failureTrace, const std::string& text, ISIPoraUserAgent* target,
                  bool refuseEmpty);
// A NOTIFY that the hub fans out to the event's subscribers.
int SendNotification(const SendGuard& guard, const std::string& event, const std::string& text);

// ---- the recovery thread ----------------------------------------------------------------------------------
enum class RecoveryStart { kOff, kResumed, kStarted, kFailed };
// Unless forced with auto recovery off, a new thread starts, waiting the polling interval (at least a second)
// between attempts; a thread that runs already (the thread itself, after a failed attempt) goes on to its next one.
RecoveryStart StartRecovery(RecoveryThread& recovery, bool forced, bool autoRecovery, int pollingInterval);
// A running thread leaves its loop (not waited for); traceSteps logs the stop's steps as well.
void StopRecovery(RecoveryThread* recovery, bool traceSteps);
// The connection is closed and made again (connect, on the calling thread); module begins the traces.
void Reconnect(HubLink* link, const char* module, const std::function<bool()>& connect);

// ---- the log-in and the tracker's notices -----------------------------------------------------------------
// The host's state that the notices of the call controller and of the desktop client change (the add-in's
// account flag and step are atomic, the toolbar's plain).
template <class Flag, class Step>
struct TrackedState {
  bool& popupUp;
  bool& firstPopupNotification;
  bool& firstCallControllerUp;
  Flag& userAccountQueried;
  Step& connectionStep;
};
// One log-in attempt with the settings' credentials, on the recovery thread; true when the hub took it. Without
// settings there is no account to log in with (noSettingsTrace is logged); after a failure the thread is started
// again unless auto recovery is off.
bool LogIn(SessionHost& host, HubLink* link, IXKUUtils* settings, const char* noSettingsTrace);

// The call controller came up: the first time its lines are cleared and, with the database up and no account
// yet, the account is asked for; every later time its lines are loaded again.
template <class State>
void CallControllerCameUp(SessionHost& host, const State& state, bool databaseUp, int accountPkid) {
  LogDebug("CallController ready");
  if (!state.firstCallControllerUp) {
    host.StartReloadPhoneLineThread();
    return;
  }
  host.ClearLinesOnCallControllerUp();
  state.firstCallControllerUp = false;
  if (databaseUp && accountPkid < 0) {
    state.userAccountQueried = false;
    host.QueryUserAccountInfo();
  }
}

// The desktop client's notice. The first "connected" subscribes to the servers (a first "not connected" is the
// logged-off state, forgetting the account where forgetAccount says so); later a log-in starts one unless the
// session is up, and a log-off ends the session. tracePrefix begins the later notices' traces.
template <class State>
void DesktopClientNotice(SessionHost& host, const State& state, bool connected, const char* tracePrefix,
                         bool forgetAccount) {
  state.popupUp = connected;
  host.EnableOptions(connected);
  if (state.firstPopupNotification) {
    if (connected) {
      state.firstPopupNotification = false;
      host.SubscribeToServers();
      state.connectionStep = 1;
    } else {
      if (forgetAccount) state.userAccountQueried = false;
      state.connectionStep = 0;
      host.UpdateConnectivityInfo(0, u"");
    }
    return;
  }
  if (connected) {
    LogDebug("%sProcessTrackerNotification - POPUP logged in", tracePrefix);
    if (state.connectionStep != 0 && state.userAccountQueried) {
      LogDebug("%sProcessTrackerNotification - not in Logged Off state - quit", tracePrefix);
    } else {
      host.StartSipReconnectThread(true);
    }
    return;
  }
  LogDebug("%sProcessTrackerNotification - POPUP logged off", tracePrefix);
  if (state.connectionStep == 0) {
    LogDebug("%sProcessTrackerNotification - still in Logged off state - quit", tracePrefix);
    return;
  }
  LogDebug("%sProcessTrackerNotification - unsubscribe ", tracePrefix);
  state.userAccountQueried = false;
  host.DisableForLogOff();
  for (int server = kServerPresence; server <= kServerAutomation; ++server) host.UpdateServerStatus(server, false);
  state.connectionStep = 0;
  host.UpdateConnectivityInfo(0, u"");
}

}  // namespace hub_session
