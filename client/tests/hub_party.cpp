/*
 * Gives tests a scripted client of a real hub and runs that hub as a service. A party logs in on
 * the hub's port, then subscribes or publishes; the library's callbacks store responses and
 * notices under one mutex and signal a condition variable, on which the blocking calls wait. The
 * hub side installs the service, writes its settings to the registry, starts it and polls a status
 * value there until it reports ready. Tests should check that the hub is ready before they use its
 * port.
 */
#include "client/tests/hub_party.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "testing/fixtures.h"

namespace client_testing {

namespace {

constexpr int kWaitMs = 10000;
constexpr const char* kHubService = "zvLocalSipServer";
constexpr const char* kHubKey = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr const char* kHubSecretsKey = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer\\Secrets";

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
std::string Text(const char* text) { return text ? text : ""; }

platform::RegKey HubKey() {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kHubKey, platform::KEY_ALL_ACCESS, key);
  return key;
}

// A loopback port the system just handed out; the hub may still lose it to another program, so the caller
// retries on failure.
int LoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The port in address is still 0 at this point, which makes bind pick a free one; getsockname
  // then reads back which. If either call fails the result stays 0, and the constructor of the
  // service skips that attempt.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

HubParty::HubParty(const std::string& name) : name_(name), client_(CreateSIPoraClient(name.c_str())) {
  client_->SetDataEventListener(this);
  client_->SetNetworkEventListener(this);
}

HubParty::~HubParty() {
  // The connection is closed before the members go away, because the callbacks use the mutex and
  // the lists.
  client_->CloseConnection();
  client_->Release();
}

bool HubParty::LogIn(int port) {
  // A successful ConnectTo isn't enough: the login counts once OnConnected has set the event.
  return client_->ConnectTo("127.0.0.1", port, name_.c_str(), "") == SIPORA_OK && authorized_.Wait(kWaitMs);
}

void HubParty::Leave() { client_->CloseConnection(); }

int HubParty::Subscribe(const std::string& to, const std::string& eventName) {
  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  agent->SetName(to.c_str());
  ISIPoraEvent* event = CreateSIPoraEvent(eventName.c_str());
  int cseq = 0;
  dynamic_cast<ISIPora*>(client_)->SendSIPoraSubscribe(agent, event, &cseq, nullptr, nullptr, nullptr);
  event->Release();
  agent->Release();
  std::unique_lock<std::mutex> guard(lock_);
  int status = 0;
  // The response may arrive before this wait starts. It isn't lost, since responses_ keeps it and
  // the predicate is tested before sleeping. With cseq 12 and entries {11, 200} and {12, 404}, the
  // result is 404.
  changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] {
    for (const auto& [seq, code] : responses_) {
      if (seq == cseq) status = code;
    }
    return status != 0;
  });
  return status;
}

void HubParty::Publish(const std::string& eventName, const std::string& text) {
  ISIPoraEvent* event = CreateSIPoraEvent(eventName.c_str());
  ISIPoraPayload* payload = CreateSIPoraPayload(4096);
  // The extra byte sends the terminating zero: "ok" has size 2 and goes out as 3 bytes, so a
  // receiver can read it as a C string.
  payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
  int cseq = 0;
  dynamic_cast<ISIPora*>(client_)->SendSIPoraNotify(nullptr, event, payload, &cseq, nullptr);
  payload->Release();
  event->Release();
}

// Notices are searched oldest first and never removed, so a repeated call with the same arguments
// finds the same one again. The match function runs with lock_ held and must not call methods that
// take it.
std::string HubParty::WaitNotice(const std::string& event, const std::function<bool(const std::string&)>& match) {
  std::unique_lock<std::mutex> guard(lock_);
  std::string found;
  changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] {
    for (const Notice& notice : notices_) {
      if (notice.event == event && match(notice.payload)) {
        found = notice.payload;
        return true;
      }
    }
    return false;
  });
  return found;
}

void HubParty::OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int) {
  std::lock_guard<std::mutex> guard(lock_);
  notices_.push_back({Text(from ? from->GetName() : nullptr), Text(event ? event->GetName() : nullptr),
                      Text(payload ? payload->GetData() : nullptr)});
  changed_.notify_all();
}

void HubParty::OnResponse(ISIPoraUserAgent*, ISIPoraUserAgent*, int status, ISIPoraPayload*, int cseq) {
  std::lock_guard<std::mutex> guard(lock_);
  responses_.emplace_back(cseq, status);
  changed_.notify_all();
}

LocalHubService::LocalHubService() {
  HubKey().WriteDword("LSS Mode", 0);
  platform::RegKey secrets;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kHubSecretsKey, platform::KEY_ALL_ACCESS, secrets);
  secrets.SetMode(0700);
  testing_support::Child install(testing_support::BinDir() / "zvLSS", {"install"});
  // Any failure leaves port_ at 0, which is what ready() tests.
  if (install.Wait() != 0) return;
  for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
    int port = LoopbackPort();
    if (port != 0 && StartOn(port)) port_ = port;
  }
}

LocalHubService::~LocalHubService() { Stop(); }

bool LocalHubService::StartOn(int port) {
  // Written before the start, so that the service finds the new port when it comes up.
  HubKey().WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(port));
  if (platform::StartService(kHubService) != platform::ERROR_SUCCESS) return false;
  bool ready = testing_support::WaitUntil(
      [] {
        std::string status;
        HubKey().ReadString("LastServerStatus", status);
        // The leading newline ties the match to the start of a line, so a longer key ending in
        // "Readiness" doesn't count.
        return status.find("\nReadiness=200") != std::string::npos;
      },
      15000);
  // A service that started but never became ready is stopped, so the next attempt can start it on
  // another port.
  if (!ready) Stop();
  return ready;
}

void LocalHubService::Stop() {
  using namespace platform;
  ServiceStatus status;
  auto stopped = [&] {
    return QueryServiceStatus(kHubService, status) != ERROR_SUCCESS || status.currentState == SERVICE_STOPPED;
  };
  if (stopped()) return;
  // Saved now because each poll of stopped overwrites status.
  uint32_t pid = status.processId;
  ControlService(kHubService, SERVICE_CONTROL_STOP, nullptr);
  // SIGKILL is the last resort after the wait. The check for 0 matters because kill with pid 0
  // would signal the test's own process group.
  if (!testing_support::WaitUntil(stopped, 30000) && pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace client_testing
