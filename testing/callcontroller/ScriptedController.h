// The call controller's two hub agents as a test peer: zvCallController and zvDatabaseServer log in to a real hub,
// answer line queries, directory queries and parks from a script, grant or refuse phone subscriptions, publish
// call notices, and record every request for the test's assertions.
//
// Its payload texts are built and read here, with a few lines of its own, so that a fault of the desktop
// client's payload layer is never mirrored by the peer that tests it.
//
//   callcontroller_testing::ScriptedController cc;
//   cc.AddButton(callcontroller_testing::Button(0, 2, "1001"));
//   ASSERT_TRUE(cc.LogIn(hub.Port()));
//   desk.Message("zvCallController", "ViewClass=LineQuery\r\nId=XkuLineQuery\r\nphone_id=1001\r\n");
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/hub/HubParty.h"

class TDatabases;

namespace callcontroller_testing {

constexpr const char* kCallController = "zvCallController";
constexpr const char* kDatabaseServer = "zvDatabaseServer";
constexpr const char* kPhoneEventPrefix = "Call.Phone.";
constexpr const char* kStatusEvent = "Tracker.Tracked.Status";

// Ordered key=value pairs of a payload text.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// "key=value" CR LF per pair; the party adds the NUL when it sends.
std::string Text(const Pairs& pairs);
// The value of the first line whose key (before the first "=") equals key; empty when absent.
std::string Value(const std::string& text, const std::string& key);
bool Has(const std::string& text, const std::string& key);

// One "LineQueryResult" answer: one button, its keys written with the suffix Index + 1.
struct LineAnswer {
  int index = 0;
  int count = 1;
  Pairs button;  // the per-button keys, without suffix
  Pairs tail;    // BrelIP, QueryType, TAPIMode, MainNumber, AutoSelectButton, TotalButtonCount
  bool countEmpty = false;  // "Count=" without a value (the answer for a phone without lines)
  // Drops a key from the button or the tail (a "missing key" case).
  LineAnswer& Without(const std::string& key);
  LineAnswer& Set(const std::string& key, const std::string& value);
  // The answer's text for the request Id.
  std::string Text(const std::string& id) const;
};

// A button with every key the desktop client reads, QueryType 0.
LineAnswer Button(int index, int count, const std::string& phone);

// A set of directory rows served for a request Id (and, when querySubstring is given, only for a Query text that
// contains it).
struct RowSet {
  std::string id{};
  std::string querySubstring{};
  std::vector<std::map<std::string, std::string>> rows{};  // field name -> value
  std::string status = "Success";
  // The id is a request's base id: it serves any request whose Id begins with it (an id with a suffix of the
  // requester's own).
  bool baseId = false;
};

// A received request as the peer recorded it.
struct Request {
  std::string agent;  // which of the two agents got it
  std::string from;
  int cseq = 0;
  std::string bytes;  // the payload, all of its size
  std::string kind;   // the ViewClass value
  // Set once the agent has given its response and sent every reply it makes (a silenced request never is).
  bool answered = false;
  size_t replies = 0;  // the reply MESSAGEs it sent
  std::string Text() const { return bytes.substr(0, bytes.find('\0')); }
};

// A subscription the peer was asked for.
struct Subscription {
  std::string from, event, user, password;
  int cseq = 0;
  bool granted = false;
};

enum class Verdict { kGrant, kRefuse };

// The fields of a "CallInfo" or "CallState" notice, with the keys in the agent's order.
struct Call {
  std::string phone = "1001";
  int callId = 1;
  int state = 4;  // a call-state bit
  int lineId = 0;
  int addressId = 0;
  std::string type = "Inbound";
  std::string callerNumber = "200", callerName = "Caller";
  std::string calledNumber = "100", calledName = "Called";
  int buttonId = 1;
  bool conferenced = false, transferred = false, remoteMultiline = false;
  bool conference = false;  // a conference being set up
};

std::string CallText(const std::string& kind, const Call& call);
// One page of a "DirQueryResult" with the rows' fields keyed "<field><separator><row>", as the directory agent
// writes it (a request's FieldCountSeparator, "#" when it names none).
std::string DirResultText(const std::string& id, int page, int totalPages,
                          const std::vector<std::map<std::string, std::string>>& rows,
                          const std::string& separator = "#");
// "ButtonInfo" with every key the desktop client reads; changes replace the values of their keys.
std::string ButtonInfoText(const std::string& phone, int buttonId, const Pairs& changes = {});
// "LineNotification" with Message= one of LINE_CLOSE, LINE_CREATE, LINEDEVSTATE_OUTOFSERVICE, LINEDEVSTATE_REINIT.
std::string LineNotificationText(const std::string& message, int lineId = 0);
std::string PhoneStatusText(const std::string& status);
std::string ServerStatusText(const std::string& status);

class ScriptedController {
 public:
  ScriptedController();
  ~ScriptedController();
  ScriptedController(const ScriptedController&) = delete;
  ScriptedController& operator=(const ScriptedController&) = delete;

  // Logs in one agent, or both when agent is empty; true once each is authorized.
  bool LogIn(int port, const std::string& agent = "", const std::string& host = "127.0.0.1");
  // Logs an agent out (the hub's tracker reports it disconnected); LogIn brings it back.
  void LogOut(const std::string& agent);
  bool LoggedIn(const std::string& agent);

  // The script; each may change at any time.
  void SetButtons(std::vector<LineAnswer> answers);
  void AddButton(LineAnswer answer);
  void AddRows(RowSet rows);
  // The rows served from now on for that id and query part, in place of those scripted for them before (a
  // directory that changed).
  void ReplaceRows(RowSet rows);
  // The directory mode: from now on every "DirQuery" to zvDatabaseServer runs on the two database files through
  // the call controller's own directory layer (its dialect, its statement guard, its pages of at most two rows)
  // in place of the row sets; an update statement changes the file. False when a file does not open. Empty
  // paths end the mode.
  bool UseDirectories(const std::string& corporatePath, const std::string& personalPath);
  void SetUnmatchedStatus(const std::string& status);
  void SetParkResult(bool result);
  void SetSubscribeVerdict(Verdict verdict);
  // Requests of this ViewClass are recorded but never answered (neither reply nor response); Answer undoes it.
  void Silence(const std::string& kind);
  void Answer(const std::string& kind);
  // The next count requests of this ViewClass (all of them for a count below 0) get the status as their
  // response and nothing else (a 408 plays a request that timed out); Answer undoes it.
  void AnswerWith(const std::string& kind, int status, int count = -1);
  // The next count phone subscriptions (all of them for a count below 0, none for 0) get the status as their
  // response and are refused after it, which the subscriber no longer waits for (a 408 plays a subscription
  // that timed out).
  void AnswerSubscriptionsWith(int status, int count = -1);

  // A MESSAGE from agent to a named client, asked for or not (a late or stray reply).
  hub_testing::Sent Send(const std::string& agent, const std::string& to, const std::string& text);
  // Makes the agent's next request carry the CSeq next (its requests count up from 1), by spending the numbers
  // before it on requests to an absent name; false when the agent is already past it (one number spent to
  // find out).
  bool AlignCSeq(const std::string& agent, int next);
  // A NOTIFY of the call controller without target: every subscriber of the event gets it.
  hub_testing::Sent Publish(const std::string& event, const std::string& text);
  hub_testing::Sent PublishToPhone(const std::string& phone, const std::string& text);
  // "ServerStatus=" on the status event, from the agent (both when empty).
  void PublishStatus(const std::string& status, const std::string& agent = "");

  std::vector<Request> Requests(const std::string& kind = "");
  // The requests of a kind from one client.
  std::vector<Request> RequestsFrom(const std::string& kind, const std::string& from);
  std::vector<Subscription> Subscriptions();
  // Bounded waits for count requests of a kind (any when empty) and for count subscriptions.
  bool WaitRequests(const std::string& kind, size_t count, int timeoutMs = 10000);
  bool WaitSubscriptions(size_t count, int timeoutMs = 10000);
  // Bounded wait until at least count requests of a kind came from the client and every one of them is answered.
  bool WaitAnswered(const std::string& kind, const std::string& from, size_t count, int timeoutMs = 10000);
  // Called on an agent's thread with every recorded request.
  void SetRequestObserver(std::function<void(const Request&)> observer);
  // Called on an agent's thread with every phone subscription once it is decided.
  void SetSubscriptionObserver(std::function<void(const Subscription&)> observer);

  hub_testing::HubParty* Party(const std::string& agent);

 private:
  struct Agent;
  Agent* Find(const std::string& agent);
  void OnFrame(const std::string& agent, hub_testing::HubParty& party, const hub_testing::Frame& frame);
  // Each returns the number of reply MESSAGEs sent.
  size_t Serve(hub_testing::HubParty& party, const Request& request);
  size_t AnswerLineQuery(hub_testing::HubParty& party, const Request& request);
  size_t AnswerDirQuery(hub_testing::HubParty& party, const Request& request);
  // Marks the recorded request at this place as answered with that many replies.
  void Answered(size_t at, size_t replies);

  std::vector<std::unique_ptr<Agent>> agents_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<LineAnswer> buttons_;
  std::vector<RowSet> rowSets_;
  std::shared_ptr<TDatabases> directories_;
  std::string unmatchedStatus_ = "Failed";
  bool parkResult_ = true;
  Verdict verdict_ = Verdict::kGrant;
  std::set<std::string> silenced_;
  struct Refusal {
    int status = 0;
    int left = -1;  // below 0: every request
  };
  std::map<std::string, Refusal> refusals_;
  Refusal subscriptionRefusal_{0, 0};
  std::vector<Request> requests_;
  std::vector<Subscription> subscriptions_;
  std::function<void(const Request&)> observer_;
  std::function<void(const Subscription&)> subscriptionObserver_;
};

// ---- the add-ins' user ------------------------------------------------------------------------------------
// Owen's account (PKID 7) and its phone SEP0001, as the directory agent answers the account and phone-list
// requests of these base ids (each add-in asks under ids of its own).
void ScriptOwensAccount(ScriptedController& cc, const std::string& login, const std::string& accountQueryId,
                        const std::string& phoneListQueryId);
// SEP0001's one line, 2001 (LineID 10), as the controller answers the phone's buttons.
void ScriptOwensLine(ScriptedController& cc);
// Call 41 on line 10 of SEP0001, from Owen (2001) out to Bob (5551234); its state as a case sets it.
Call OwensCallToBob();

}  // namespace callcontroller_testing
