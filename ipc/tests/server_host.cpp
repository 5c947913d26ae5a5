/*
 * Turns callbacks into text that tests can wait on: host and party callbacks append lines to a
 * mutex-guarded list, and a test blocks until the line it expects is there. The host notes a
 * request first and then passes it on with its cseq unchanged, so an answer travels back through
 * OnResponse to the one who asked. With a notifier set, subscriptions and notifications without a
 * target end at the host instead. Listeners are registered in the constructor, before Start can
 * bring in any client.
 */
#include "ipc/tests/server_host.h"

#include <algorithm>
#include <chrono>

#include "testing/fixtures.h"

namespace {
// A std::string must not be built from a null pointer, so absent names and credentials get a
// visible placeholder.
std::string Text(const char* text) { return text ? text : "(null)"; }
bool ForHub(ISIPoraUserAgent* to) { return !to->GetName() || !*to->GetName(); }
// Copies by size rather than up to a NUL, so bytes behind an embedded NUL stay in the line.
std::string Body(ISIPoraPayload* payload) { return payload ? std::string(payload->GetData(), payload->GetSize()) : ""; }
}  // namespace

void Lines::Add(const std::string& line) {
  std::lock_guard guard(lock_);
  lines_.push_back(line);
  changed_.notify_all();
}

// Counts whole-line matches since the list began, not since the call: with "connected" already
// there once, a count of 1 returns at once and a count of 2 waits for one more. False means the
// time ran out.
bool Lines::WaitFor(const std::string& line, int count, int timeoutMs) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return std::count(lines_.begin(), lines_.end(), line) >= count; });
}

int Lines::Count(const std::string& line) {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

std::vector<std::string> Lines::All() {
  std::lock_guard guard(lock_);
  return lines_;
}

std::vector<std::string> Lines::Starting(const std::string& prefix) {
  std::lock_guard guard(lock_);
  std::vector<std::string> found;
  for (auto& line : lines_) {
    // Searching backwards from position 0 can match only at the start of the line.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

TestHost::TestHost(const char* name) : server_(CreateExSIPoraServer(name)) {
  server_->SetNetworkEventListener(this);
  server_->SetExDataEventListener(this);
}

TestHost::~TestHost() { server_->Release(); }

int TestHost::Start() {
  // Port 0 lets the system choose a free port; a result of 0 therefore tells the caller that the
  // start failed.
  if (server_->Start(0) != SIPORA_OK) return 0;
  testing_support::WaitUntil([&] { return server_->IsStarted(); });
  return server_->GetListenPort();
}

void TestHost::OnDisconnectedClient(ISIPoraUserAgent* agent) {
  // The line goes in before the hook runs, so a test can wait for it while the hook still holds
  // this callback.
  lines.Add("gone " + Text(agent->GetName()));
  if (duringDisconnectedClient) duringDisconnectedClient();
}

void TestHost::OnAccepted(ISIPoraUserAgent* agent) {
  // Recorded before the steps below, so a test that sees this line cannot assume that the callback
  // has returned or the client is authorized.
  lines.Add("accepted " + Text(agent->GetName()));
  if (notifier) notifier->AddAgent(agent);
  if (authorizeOnAccept) server_->AuthorizeClient(agent);
}

void TestHost::OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) {
  lines.Add("error " + std::to_string(status) + " " + Text(payload ? payload->GetData() : nullptr));
}

int TestHost::OnAuthorization(ISIPoraUserAgent* agent, const char* user, const char* password) {
  lines.Add("authorization " + Text(agent->GetName()) + " " + Text(user) + " " + Text(password));
  if (duringAuthorization) duringAuthorization();
  // Read after the hook, which may thus still change it. The tests expect 1 to admit, 0 to fail
  // authentication and -1 to give an internal server error.
  return verdict;
}

void TestHost::OnMessage(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraPayload* payload, int cseq) {
  lines.Add("message " + Text(from->GetName()) + " " + Text(to->GetName()) + " " + Body(payload));
  server_->SendSIPoraMessage(to, payload, &cseq, from);
}

void TestHost::OnNotification(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                              ISIPoraPayload* payload, int cseq) {
  lines.Add("notify " + Text(from->GetName()) + " " + Text(event->GetName()));
  if (notifier && ForHub(to)) return notifier->Notify(from, event, payload, cseq);
  server_->SendSIPoraNotify(to, event, payload, &cseq, from);
}

bool TestHost::OnSubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, const char* user,
                              const char* password, int cseq) {
  lines.Add("subscribe " + Text(from->GetName()) + " " + Text(user) + " " + Text(password));
  if (notifier && ForHub(to)) {
    notifier->Subscribe(from, event);
    // No other party will answer a request meant for the hub, so the host does, and only after the
    // subscription is stored.
    server_->SendSIPoraResponse(from, 200, nullptr, cseq, nullptr);
    return true;
  }
  // No response is sent here: the target's own answer comes back through OnResponse.
  server_->SendSIPoraSubscribe(to, event, &cseq, from, user, password);
  return true;
}

bool TestHost::OnUnsubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                                const char* user, const char* password, int cseq) {
  lines.Add("unsubscribe " + Text(from->GetName()));
  if (notifier && ForHub(to)) {
    notifier->Unsubscribe(from, event);
    server_->SendSIPoraResponse(from, 200, nullptr, cseq, nullptr);
    return true;
  }
  server_->SendSIPoraUnsubscribe(to, event, &cseq, from, user, password);
  return true;
}

void TestHost::OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                          int cseq) {
  lines.Add("response " + Text(from->GetName()) + " " + std::to_string(status));
  server_->SendSIPoraResponse(to, status, payload, cseq, from);
}

namespace {
// A frame as the line the tests look for; "" for the frames they do not.
std::string LineOf(const hub_testing::Frame& f) {
  using hub_testing::FrameKind;
  // Only some kinds carry the cseq: a message "hello" from alice with cseq 7 becomes "message
  // alice hello 7", while a notify line ends with its bytes.
  switch (f.kind) {
    case FrameKind::kConnected: return "connected";
    case FrameKind::kDisconnected: return "disconnected";
    case FrameKind::kError: return "error " + std::to_string(f.status);
    case FrameKind::kMessage: return "message " + f.from + " " + f.bytes + " " + std::to_string(f.cseq);
    case FrameKind::kNotify: return "notify " + f.from + " " + f.event + " " + f.bytes;
    case FrameKind::kSubscribe: return "subscribe " + f.from + " " + f.event + " " + f.user + " " + f.password;
    case FrameKind::kUnsubscribe: return "unsubscribe " + f.from + " " + f.event;
    case FrameKind::kResponse:
      return "response " + f.from + " " + std::to_string(f.status) + " " + std::to_string(f.cseq);
    default: return "";
  }
}
}  // namespace

TestParty::TestParty(const char* name) : HubParty(name) {
  SetObserver([this](const hub_testing::Frame& frame) {
    std::string line = LineOf(frame);
    if (!line.empty()) lines.Add(line);
  });
}

EnumSIPoraStatus TestParty::Connect(int port, const char* user, const char* password) {
  return LogIn("127.0.0.1", port, user, password);
}

// A refused log-in returns at once without the wait. On a repeated Join, an earlier "connected"
// line already satisfies it.
bool TestParty::Join(int port) { return Connect(port) == SIPORA_OK && lines.WaitFor("connected"); }

Agent::Agent(const char* name) : agent(CreateSIPoraUserAgent()) { agent->SetName(name); }
Agent::~Agent() { agent->Release(); }
