/*
 * Plays the call controller's two agents at a hub, answering queries from scripted data and
 * keeping a record of what was asked. A frame arrives on the client thread of the agent's party,
 * where OnFrame records it, wakes the waiting tests, calls the observer and then refuses, ignores
 * or serves it. The script and the records are shared with the test's thread under one lock, which
 * is released before anything is sent or an observer is called. The script is read anew for each
 * request, so a test may change it between queries. The free functions build the texts both sides
 * exchange, as lines of key=value.
 */
#include "testing/callcontroller/ScriptedController.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "callcontroller/agents/Queries.h"

namespace callcontroller_testing {

using hub_testing::Frame;
using hub_testing::FrameKind;
using hub_testing::HubParty;
using hub_testing::Sent;

namespace {

constexpr const char* kLineQuery = "LineQuery";
constexpr const char* kDirQuery = "DirQuery";
constexpr const char* kLinePark = "LinePark";
constexpr int kOk = 200;
// No party may log in under this name, because AlignCSeq counts on the hub finding nobody there.
constexpr const char* kAbsentName = "zvScriptedNobody";
// A larger PageSize is cut down to this, so three scripted rows already make two pages. A PageSize
// of 0 is not affected.
constexpr size_t kMaxRowsPerPage = 2;

// Every line of a text, CR LF, CR or LF ended; the key is what stands before the first "=".
std::vector<std::pair<std::string, std::string>> Lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t eq = line.find('=');
    // Only the first "=" splits, so a value may hold more of them; a line without one, blank lines
    // included, is dropped.
    if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    if (end == std::string::npos) break;
    // CR LF counts as one end: in "a=1\r\nb=2" the end is at 3 and the next line starts at 5.
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// The names of a "Fields" value: each in double quotes, joined by commas (quotes are optional here).
std::vector<std::string> FieldNames(const std::string& value) {
  std::vector<std::string> names;
  size_t at = 0;
  // The bound includes the end so that a text closing with a comma gets one more turn, whose empty
  // name is then dropped.
  while (at <= value.size()) {
    size_t comma = value.find(',', at);
    std::string name = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    name.erase(0, name.find_first_not_of(' '));
    // On a name of spaces only, the line above has already emptied it; the search then gives npos,
    // which plus 1 is 0, and the erase has nothing to remove.
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return names;
}

// The pointer returned serves as a yes or no. The iterator is written only on a hit, points at the
// first match, and is good until the list is changed.
Pairs* FindIn(Pairs& pairs, const std::string& key, Pairs::iterator* out) {
  auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
  if (it == pairs.end()) return nullptr;
  *out = it;
  return &pairs;
}

void Append(Pairs& pairs, const Pairs& more) { pairs.insert(pairs.end(), more.begin(), more.end()); }

// The keys that describe button n, in the order both the line answers and the button notice write them.
Pairs ButtonFace(const std::string& n) {
  return {{"ButtonID", n},        {"ButtonDisplayName", "Line " + n}, {"ButtonType", "1"},
          {"ButtonFunction", "1"}, {"ButtonLineInstance", n}, {"ButtonIgnored", "0"}};
}

// Kept apart from ButtonFace because the button notice puts ButtonAutoLine between the two groups,
// while a line answer joins them directly.
Pairs ButtonForwards(const std::string& n) {
  return {{"ButtonCallForwardAll", ""}, {"ButtonCallForwardNoAnswer", ""}, {"ButtonCallForwardBusy", ""},
          {"ButtonLabel", "Line " + n}, {"ButtonIntercomTo", ""}};
}

}  // namespace

// Pairs are written in list order with CR LF after the last one too. Nothing is escaped, so a
// value holding a line break would be read back as two lines.
std::string Text(const Pairs& pairs) {
  std::string text;
  for (const auto& [key, value] : pairs) text += key + "=" + value + "\r\n";
  return text;
}

// The first line with the key wins. A missing key and a key with nothing after its "=" give the
// same result; Has tells them apart.
std::string Value(const std::string& text, const std::string& key) {
  for (const auto& [k, v] : Lines(text)) {
    if (k == key) return v;
  }
  return "";
}

bool Has(const std::string& text, const std::string& key) {
  for (const auto& line : Lines(text)) {
    if (line.first == key) return true;
  }
  return false;
}

// Takes the key without its button number, since that is added only by Text. The first match is
// removed from each of the two lists, and an unknown key changes nothing.
LineAnswer& LineAnswer::Without(const std::string& key) {
  Pairs::iterator it;
  for (Pairs* pairs : {&button, &tail}) {
    if (FindIn(*pairs, key, &it)) pairs->erase(it);
  }
  return *this;
}

// Changes the first match in place, so the order of the lines is kept, and looks at the button
// keys before the tail. An unknown key joins the end of the tail and is therefore sent without a
// button number.
LineAnswer& LineAnswer::Set(const std::string& key, const std::string& value) {
  Pairs::iterator it;
  for (Pairs* pairs : {&button, &tail}) {
    if (FindIn(*pairs, key, &it)) {
      it->second = value;
      return *this;
    }
  }
  tail.emplace_back(key, value);
  return *this;
}

// Button keys get the one-based button number and tail keys stay plain: at index 0, PhoneID is
// sent as PhoneID1 but MainNumber as MainNumber. The Id comes from the query being answered, so
// one scripted answer serves many queries.
std::string LineAnswer::Text(const std::string& id) const {
  const std::string suffix = std::to_string(index + 1);
  Pairs pairs = {{"ViewClass", "LineQueryResult"}, {"Id", id}, {"Index", std::to_string(index)},
                 {"Count", countEmpty ? std::string() : std::to_string(count)}};
  for (const auto& [key, value] : button) pairs.emplace_back(key + suffix, value);
  pairs.insert(pairs.end(), tail.begin(), tail.end());
  // Needs the namespace in front, because inside the class the name Text means this method.
  return callcontroller_testing::Text(pairs);
}

LineAnswer Button(int index, int count, const std::string& phone) {
  const std::string n = std::to_string(index + 1);
  LineAnswer answer;
  answer.index = index;
  answer.count = count;
  answer.button = {{"PhoneID", phone},
                   {"Name", phone},
                   {"LineID", std::to_string(index)},
                   {"AddressID", "0"},
                   {"CallState", "1"}};
  Append(answer.button, ButtonFace(n));
  Append(answer.button, ButtonForwards(n));
  Append(answer.button, {{"RemoteMultiline", "0"},
                         {"CallID", "0"},
                         {"CallerNumber", ""},
                         {"CalledNumber", ""},
                         {"CallerName", ""},
                         {"CalledName", ""},
                         {"Conferenced", "0"},
                         {"Transfered", "0"},
                         {"RedirectNumber", ""},
                         {"RedirectName", ""},
                         {"CallType", "Outbound"}});
  answer.tail = {{"BrelIP", "127.0.0.1"}, {"QueryType", "0"},         {"TAPIMode", "1"},
                 {"MainNumber", phone},   {"AutoSelectButton", "0"}, {"TotalButtonCount", std::to_string(count)}};
  return answer;
}

// The call's id is sent twice, as call_id and as Id, while origin is the same for every call.
std::string CallText(const std::string& kind, const Call& call) {
  return Text({{"ViewClass", kind},
               {"phone_id", call.phone},
               {"call_id", std::to_string(call.callId)},
               {"call_state", std::to_string(call.state)},
               {"is_conferenced", call.conferenced ? "1" : "0"},
               {"is_conference", call.conference ? "1" : "0"},
               {"is_transfered", call.transferred ? "1" : "0"},
               {"line_id", std::to_string(call.lineId)},
               {"address_id", std::to_string(call.addressId)},
               {"Id", std::to_string(call.callId)},
               {"call_type", call.type},
               {"called_number", call.calledNumber},
               {"called_name", call.calledName},
               {"caller_name", call.callerName},
               {"caller_number", call.callerNumber},
               {"origin", "1"},
               {"ButtonID", std::to_string(call.buttonId)},
               {"RemoteMultiline", call.remoteMultiline ? "1" : "0"}});
}

// Keys carry no number here, unlike those of a line answer. A change to a known key keeps its
// place in the text, and a new key is added at the end.
std::string ButtonInfoText(const std::string& phone, int buttonId, const Pairs& changes) {
  const std::string n = std::to_string(buttonId);
  Pairs pairs = {{"ViewClass", "ButtonInfo"}, {"PhoneID", phone}, {"Name", phone}};
  Append(pairs, ButtonFace(n));
  pairs.emplace_back("ButtonAutoLine", "0");
  Append(pairs, ButtonForwards(n));
  for (const auto& [key, value] : changes) {
    Pairs::iterator it;
    if (FindIn(pairs, key, &it)) it->second = value;
    else pairs.emplace_back(key, value);
  }
  return Text(pairs);
}

std::string LineNotificationText(const std::string& message, int lineId) {
  return Text({{"ViewClass", "LineNotification"}, {"line_id", std::to_string(lineId)}, {"Message", message}});
}

std::string PhoneStatusText(const std::string& status) {
  return Text({{"ViewClass", "PhoneStatus"}, {"Status", status}});
}

// The one text built here without a ViewClass line.
std::string ServerStatusText(const std::string& status) { return Text({{"ServerStatus", status}}); }

struct ScriptedController::Agent {
  std::string name;
  // Null before the first log-in and after a log-out, which is how the other methods tell that the
  // agent is away.
  std::unique_ptr<HubParty> party;
  int port = 0;
  std::string host;
};

// Both agents exist by name from the start, so they can be looked up before either has logged in.
ScriptedController::ScriptedController() {
  for (const char* name : {kCallController, kDatabaseServer}) {
    agents_.push_back(std::make_unique<Agent>());
    agents_.back()->name = name;
  }
}

// The parties go first because their observers run on their own threads and use this object's
// lock, records and condition variable, which must still be there until those threads have ended.
ScriptedController::~ScriptedController() {
  for (auto& agent : agents_) agent->party.reset();
}

ScriptedController::Agent* ScriptedController::Find(const std::string& name) {
  for (auto& agent : agents_) {
    if (agent->name == name) return agent.get();
  }
  return nullptr;
}

// Null for an unknown name as well as for an agent that is logged out, so callers need just one
// check.
HubParty* ScriptedController::Party(const std::string& agent) {
  Agent* found = Find(agent);
  return found ? found->party.get() : nullptr;
}

// Without an agent name both log in, one after the other.
bool ScriptedController::LogIn(int port, const std::string& agent, const std::string& host) {
  bool all = true;
  for (auto& one : agents_) {
    if (!agent.empty() && one->name != agent) continue;
    // A fresh client per log-in: the hub sees a new connection, as after a restart of the controller.
    one->party.reset();
    one->party = std::make_unique<HubParty>(one->name);
    // The observer is handed its own party: the slot is reset by the test's thread while the party's client
    // thread runs the observer, and the party outlives that thread.
    HubParty* party = one->party.get();
    const std::string name = one->name;
    // Set before the log-in, so that frames the hub sends as soon as the agent is known reach
    // OnFrame.
    party->SetObserver([this, name, party](const Frame& frame) { OnFrame(name, *party, frame); });
    // The log-in stands before "&& all" so that the second agent is still tried when the first has
    // failed.
    all = one->party->LogInAuthorized(host, port) && all;
  }
  return all;
}

void ScriptedController::LogOut(const std::string& agent) {
  if (Agent* found = Find(agent)) found->party.reset();
}

bool ScriptedController::LoggedIn(const std::string& agent) {
  HubParty* party = Party(agent);
  return party && party->Authorized() && !party->Ended();
}

void ScriptedController::SetButtons(std::vector<LineAnswer> answers) {
  std::lock_guard<std::mutex> guard(lock_);
  buttons_ = std::move(answers);
}

void ScriptedController::AddButton(LineAnswer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  buttons_.push_back(std::move(answer));
}

void ScriptedController::AddRows(RowSet rows) {
  std::lock_guard<std::mutex> guard(lock_);
  rowSets_.push_back(std::move(rows));
}

// Only a set with the same id, substring and baseId is taken out. The new one goes to the end, so
// an older set that also fits a query still comes first.
void ScriptedController::ReplaceRows(RowSet rows) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(rowSets_, [&](const RowSet& set) {
    return set.id == rows.id && set.querySubstring == rows.querySubstring && set.baseId == rows.baseId;
  });
  rowSets_.push_back(std::move(rows));
}

// Two empty paths return the queries to the scripted rows. The databases are opened outside the
// lock, so requests are not held up meanwhile.
bool ScriptedController::UseDirectories(const std::string& corporatePath, const std::string& personalPath) {
  std::shared_ptr<TDatabases> databases;
  if (!corporatePath.empty() || !personalPath.empty()) {
    TDirectorySettings settings;
    settings.DirCorporatePath = corporatePath;
    settings.DirPersonalPath = personalPath;
    databases = std::make_shared<TDatabases>();
    databases->OpenDirectoryDatabases(settings, {});
    // Leaves before the exchange below, so after a failure the previous source goes on answering.
    if (!databases->DirCorporateTable.IsOpen() || !databases->DirPersonalTable.IsOpen()) return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  directories_ = std::move(databases);
  return true;
}

void ScriptedController::SetUnmatchedStatus(const std::string& status) {
  std::lock_guard<std::mutex> guard(lock_);
  unmatchedStatus_ = status;
}

void ScriptedController::SetParkResult(bool result) {
  std::lock_guard<std::mutex> guard(lock_);
  parkResult_ = result;
}

// Concerns phone events only; OnFrame grants other subscriptions whatever the verdict.
void ScriptedController::SetSubscribeVerdict(Verdict verdict) {
  std::lock_guard<std::mutex> guard(lock_);
  verdict_ = verdict;
}

// A silenced request is still recorded and shown to the observer, but gets neither a status nor a
// reply and stays marked as unanswered.
void ScriptedController::Silence(const std::string& kind) {
  std::lock_guard<std::mutex> guard(lock_);
  silenced_.insert(kind);
}

// Lifts a silence and a refusal alike, for requests still to come; those already passed over are
// not answered later.
void ScriptedController::Answer(const std::string& kind) {
  std::lock_guard<std::mutex> guard(lock_);
  silenced_.erase(kind);
  refusals_.erase(kind);
}

// A count of 2 refuses two requests and serves the third. A count of 0 ends the refusal now, and a
// negative one is never counted down, so it holds until it is lifted.
void ScriptedController::AnswerWith(const std::string& kind, int status, int count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count == 0) {
    refusals_.erase(kind);
  } else {
    refusals_[kind] = Refusal{status, count};
  }
}

// Counts as AnswerWith does, with status 0 standing for no refusal.
void ScriptedController::AnswerSubscriptionsWith(int status, int count) {
  std::lock_guard<std::mutex> guard(lock_);
  subscriptionRefusal_ = count == 0 ? Refusal{0, 0} : Refusal{status, count};
}

Sent ScriptedController::Send(const std::string& agent, const std::string& to, const std::string& text) {
  HubParty* party = Party(agent);
  return party ? party->Message(to, text) : Sent{};
}

// Uses up numbers until the agent's next request will carry `next`: if the next number would be 7
// and 10 is wanted, 7, 8 and 9 are spent. At least one is always spent, so an agent already at 10
// spends it and the result is false.
bool ScriptedController::AlignCSeq(const std::string& agent, int next) {
  HubParty* party = Party(agent);
  if (!party) return false;
  // Each spent number is a MESSAGE that the hub answers with 404.
  for (;;) {
    Sent spent = party->Message(kAbsentName, "");
    if (!spent.ok() || spent.cseq >= next) return false;
    if (spent.cseq == next - 1) return true;
  }
}

// Goes out from the call controller's party alone; when that is logged out an empty Sent comes
// back.
Sent ScriptedController::Publish(const std::string& event, const std::string& text) {
  HubParty* party = Party(kCallController);
  return party ? party->Notify(event, text) : Sent{};
}

Sent ScriptedController::PublishToPhone(const std::string& phone, const std::string& text) {
  return Publish(kPhoneEventPrefix + phone, text);
}

void ScriptedController::PublishStatus(const std::string& status, const std::string& agent) {
  for (auto& one : agents_) {
    // Agents that are logged out are passed over.
    if ((agent.empty() || one->name == agent) && one->party) one->party->Notify(kStatusEvent, ServerStatusText(status));
  }
}

// Returns a copy, so a test can go through it while the agents' threads add more.
std::vector<Request> ScriptedController::Requests(const std::string& kind) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Request> out;
  for (const Request& request : requests_) {
    if (kind.empty() || request.kind == kind) out.push_back(request);
  }
  return out;
}

std::vector<Subscription> ScriptedController::Subscriptions() {
  std::lock_guard<std::mutex> guard(lock_);
  return subscriptions_;
}

// Counts from the first request recorded, so those that came before the call are included and may
// end the wait at once.
bool ScriptedController::WaitRequests(const std::string& kind, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
             return kind.empty() || r.kind == kind;
           })) >= count;
  });
}

std::vector<Request> ScriptedController::RequestsFrom(const std::string& kind, const std::string& from) {
  std::vector<Request> out;
  for (Request& request : Requests(kind)) {
    if (request.from == from) out.push_back(std::move(request));
  }
  return out;
}

// Waits for quiet as well as for the count: with two requests answered and a third pending, a wait
// for 2 goes on until the third is answered too. A silenced request of the same kind and sender
// therefore makes it time out.
bool ScriptedController::WaitAnswered(const std::string& kind, const std::string& from, size_t count,
                                      int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    size_t seen = 0;
    for (const Request& request : requests_) {
      if (request.kind != kind || request.from != from) continue;
      if (!request.answered) return false;
      ++seen;
    }
    return seen >= count;
  });
}

bool ScriptedController::WaitSubscriptions(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return subscriptions_.size() >= count; });
}

// The observer runs on an agent's client thread without the lock held, so it may call this
// object's other methods. A frame already being handled may still call the one it replaces.
void ScriptedController::SetRequestObserver(std::function<void(const Request&)> observer) {
  std::lock_guard<std::mutex> guard(lock_);
  observer_ = std::move(observer);
}

void ScriptedController::SetSubscriptionObserver(std::function<void(const Subscription&)> observer) {
  std::lock_guard<std::mutex> guard(lock_);
  subscriptionObserver_ = std::move(observer);
}

// Runs on the agent's client thread, before the party reads its rules for the frame.
void ScriptedController::OnFrame(const std::string& agent, HubParty& party, const Frame& frame) {
  if (frame.kind == FrameKind::kSubscribe) {
    // The hub's own status subscription is always granted: a refusal would stop its tracking of the agent.
    bool phone = frame.event.rfind(kPhoneEventPrefix, 0) == 0;
    bool grant = true;
    int status = 0;
    Subscription subscription{frame.from, frame.event, frame.user, frame.password, frame.cseq, true};
    std::function<void(const Subscription&)> observer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (phone) {
        // Only a positive count runs down, and at 0 the refusal clears itself; a negative count
        // stays.
        if (subscriptionRefusal_.status != 0 && subscriptionRefusal_.left != 0) {
          status = subscriptionRefusal_.status;
          if (subscriptionRefusal_.left > 0 && --subscriptionRefusal_.left == 0) subscriptionRefusal_ = Refusal{0, 0};
        }
        // A status still in force refuses the subscription even when the verdict is to grant it,
        // and the record shows the result.
        grant = subscription.granted = status == 0 && verdict_ == Verdict::kGrant;
        subscriptions_.push_back(subscription);
        observer = subscriptionObserver_;
      }
    }
    // The status goes out ahead of the library's own answer to the frame, on the same connection.
    if (status != 0) party.Respond(frame.from, status, frame.cseq);
    // Written afresh for each SUBSCRIBE, so a refusal of one does not carry over to the next.
    hub_testing::Rules rules;
    rules.acceptSubscribe = grant;
    party.SetRules(rules);
    changed_.notify_all();
    if (observer) observer(subscription);
    return;
  }
  if (frame.kind != FrameKind::kMessage) return;
  Request request{agent, frame.from, frame.cseq, frame.bytes, Value(frame.Text(), "ViewClass")};
  std::function<void(const Request&)> observer;
  bool silent = false;
  int refusal = 0;
  size_t at = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The place is kept instead of a reference, because the other agent's thread may add to the
    // list and move its elements before this request is answered.
    at = requests_.size();
    requests_.push_back(request);
    observer = observer_;
    silent = silenced_.count(request.kind) > 0;
    auto refused = refusals_.find(request.kind);
    if (refused != refusals_.end()) {
      refusal = refused->second.status;
      // Counted down under the same lock as the lookup, so two agents refusing at once cannot use
      // the same turn twice.
      if (refused->second.left > 0 && --refused->second.left == 0) refusals_.erase(refused);
    }
  }
  changed_.notify_all();
  // Runs before the request is served, so buttons or rows it changes already count for this one.
  // Silences and refusals were read above, so a change to them counts from the next request.
  if (observer) observer(request);
  if (silent) return;
  if (refusal != 0) {
    party.Respond(request.from, refusal, request.cseq);
    // A refusal counts as answered, with no replies.
    Answered(at, 0);
    return;
  }
  // Serve finishes before the mark is set, so a test released by WaitAnswered knows that the
  // replies have been handed to the party.
  Answered(at, Serve(party, request));
}

void ScriptedController::Answered(size_t at, size_t replies) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (at >= requests_.size()) return;
    requests_[at].answered = true;
    requests_[at].replies = replies;
  }
  changed_.notify_all();
}

// The 200 goes first and the replies follow as messages of their own. A kind is served only by its
// own agent: a LineQuery sent to the database agent gets the 200 and no reply, as does an unknown
// kind.
size_t ScriptedController::Serve(HubParty& party, const Request& request) {
  party.Respond(request.from, kOk, request.cseq);
  if (request.kind == kLineQuery && request.agent == kCallController) return AnswerLineQuery(party, request);
  if (request.kind == kDirQuery && request.agent == kDatabaseServer) return AnswerDirQuery(party, request);
  if (request.kind == kLinePark && request.agent == kCallController) {
    bool result;
    {
      std::lock_guard<std::mutex> guard(lock_);
      result = parkResult_;
    }
    party.Message(request.from, Text({{"ViewClass", "LineParkResult"}, {"Result", result ? "TRUE" : "FALSE"}}));
    return 1;
  }
  return 0;
}

size_t ScriptedController::AnswerLineQuery(HubParty& party, const Request& request) {
  std::vector<LineAnswer> answers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied so that the lock is free while the answers are sent.
    answers = buttons_;
  }
  const std::string id = Value(request.Text(), "Id");
  // One message per scripted button. The Count in each is the answer's own and is not adjusted to
  // the number sent, so a test can script an incomplete set.
  for (const LineAnswer& answer : answers) party.Message(request.from, answer.Text(id));
  return answers.size();
}

// With directories open, the controller's own query code does the work and this method only passes
// on and counts its replies. Otherwise the first fitting row set is sent page by page.
size_t ScriptedController::AnswerDirQuery(HubParty& party, const Request& request) {
  std::shared_ptr<TDatabases> directories;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Sharing ownership keeps the databases open to the end of this query even if UseDirectories
    // exchanges them meanwhile.
    directories = directories_;
  }
  size_t sent = 0;
  if (directories) {
    const TReplySender send = [&party, &sent](const std::string& to, const std::string& text) {
      // Counts attempts, including a message the party could not send.
      ++sent;
      return party.Message(to, text).ok();
    };
    ProcessDirQuery(*directories, kDefaultMaxResults, send, request.from, SplitPayloadLines(request.Text()));
    return sent;
  }
  const std::string text = request.Text();
  const std::string id = Value(text, "Id");
  const std::string query = Value(text, "Query");
  const std::vector<std::string> fields = FieldNames(Value(text, "Fields"));
  // Only a missing line brings in "#", giving PKID#1. A separator line with nothing after its "="
  // is taken at its word and gives PKID1.
  std::string separator = Has(text, "FieldCountSeparator") ? Value(text, "FieldCountSeparator") : "#";
  // Text that is no number reads as 0, and a negative size is raised to 0 before the cast, which
  // would otherwise turn it into a huge one.
  size_t pageSize = static_cast<size_t>(std::max(0, std::atoi(Value(text, "PageSize").c_str())));
  if (pageSize > kMaxRowsPerPage) pageSize = kMaxRowsPerPage;

  const RowSet* chosen = nullptr;
  std::string unmatched;
  std::vector<RowSet> sets;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The chosen set is a pointer into this local copy, so it stays good after the lock is
    // released.
    sets = rowSets_;
    unmatched = unmatchedStatus_;
  }
  for (const RowSet& set : sets) {
    // With baseId the set's id need only begin the query's: "Acct" fits "Acct12". Without it the
    // two must be equal.
    const bool idMatches = set.baseId ? id.compare(0, set.id.size(), set.id) == 0 : set.id == id;
    if (idMatches && (set.querySubstring.empty() || query.find(set.querySubstring) != std::string::npos)) {
      // The first fit wins, so narrow sets have to be added before general ones.
      chosen = &set;
      break;
    }
  }
  // A set without rows reports its own status, while a query that fits no set gets the unmatched
  // one; both are sent as a single page numbered 0.
  if (!chosen || chosen->rows.empty()) {
    party.Message(request.from, Text({{"ViewClass", "DirQueryResult"}, {"Id", id}, {"Page", "0"},
                                      {"TotalResults", "0"}, {"TotalPages", "0"}, {"Count", "0"},
                                      {"Status", chosen ? chosen->status : unmatched}}));
    return 1;
  }
  const size_t total = chosen->rows.size();
  // Size 0 puts all rows on one page. There is at least one row by now, so the division below
  // never meets a 0.
  const size_t perPage = pageSize == 0 ? total : pageSize;
  // Rounds up: 5 rows at 2 a page make (5 + 1) / 2 = 3 pages.
  const size_t pages = (total + perPage - 1) / perPage;
  for (size_t page = 0; page < pages; ++page) {
    Pairs pairs = {{"ViewClass", "DirQueryResult"}, {"Id", id}, {"Page", std::to_string(page + 1)},
                   {"TotalResults", std::to_string(total)}, {"TotalPages", std::to_string(pages)}};
    // The last page may be short: with 5 rows, page index 2 covers row 4 alone and its Count is 1.
    size_t first = page * perPage, last = std::min(total, first + perPage);
    for (size_t row = first; row < last; ++row) {
      for (const std::string& field : fields) {
        auto it = chosen->rows[row].find(field);
        // Row numbers start again at 1 on each page, so row 4 of that example is sent as PKID#1. A
        // field the row lacks is still sent, without a value, so each requested field is present.
        pairs.emplace_back(field + separator + std::to_string(row - first + 1),
                           it == chosen->rows[row].end() ? "" : it->second);
      }
    }
    pairs.emplace_back("Count", std::to_string(last - first));
    pairs.emplace_back("Status", chosen->status);
    party.Message(request.from, Text(pairs));
  }
  return pages;
}

// Builds one page for a test to send itself. TotalResults and Count both give the number of rows
// passed in, and the fields of a row come in the map's sorted order, not in that of a query.
std::string DirResultText(const std::string& id, int page, int totalPages,
                          const std::vector<std::map<std::string, std::string>>& rows, const std::string& separator) {
  Pairs pairs = {{"ViewClass", "DirQueryResult"}, {"Id", id}, {"Page", std::to_string(page)},
                 {"TotalResults", std::to_string(rows.size())}, {"TotalPages", std::to_string(totalPages)}};
  for (size_t row = 0; row < rows.size(); ++row) {
    for (const auto& [field, value] : rows[row]) pairs.emplace_back(field + separator + std::to_string(row + 1), value);
  }
  pairs.emplace_back("Count", std::to_string(rows.size()));
  pairs.emplace_back("Status", "Success");
  return Text(pairs);
}

// Both sets match by the beginning of the id and join the end of the list, so a set added earlier
// that fits the same query is used instead.
void ScriptOwensAccount(ScriptedController& cc, const std::string& login, const std::string& accountQueryId,
                        const std::string& phoneListQueryId) {
  cc.AddRows({.id = accountQueryId,
              .querySubstring = "",
              .rows = {{{"PKID", "7"}, {"OrgID", "1"}, {"LoginName", login}, {"DisplayName", "Owen"}}},
              .baseId = true});
  cc.AddRows(
      {.id = phoneListQueryId, .querySubstring = "", .rows = {{{"PKID", "1"}, {"PhoneName", "SEP0001"}}}, .baseId = true});
}

void ScriptOwensLine(ScriptedController& cc) {
  LineAnswer line = Button(0, 1, "SEP0001");
  // These keys all exist in the button, so they change in place and are sent numbered, as in
  // LineID1=10. The line id and the name 2001 agree with the line and caller number of
  // OwensCallToBob.
  line.Set("LineID", "10").Set("Name", "2001").Set("ButtonFunction", "0").Set("ButtonLabel", "");
  cc.SetButtons({line});
}

// Members not named here keep the defaults of Call.
Call OwensCallToBob() {
  return {.phone = "SEP0001",
          .callId = 41,
          .lineId = 10,
          .type = "Outbound",
          .callerNumber = "2001",
          .callerName = "Owen",
          .calledNumber = "5551234",
          .calledName = "Bob"};
}

}  // namespace callcontroller_testing
