// A test host of the IPC server on loopback, relaying every request to its target with the sender kept, and
// test parties built on the library's own client. Both record what reaches them as lines of text.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "testing/hub/HubParty.h"

// Lines of text with waits on them.
class Lines {
 public:
  void Add(const std::string& line);
  // Waits (bounded) until line has been added count times.
  bool WaitFor(const std::string& line, int count = 1, int timeoutMs = 10000);
  int Count(const std::string& line);
  std::vector<std::string> All();
  // The lines that start with prefix, in order.
  std::vector<std::string> Starting(const std::string& prefix);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class TestHost : public IExSIPoraServerDataEventListener, public ISIPoraNetworkEventListener {
 public:
  std::atomic<int> verdict{1};
  std::atomic<bool> authorizeOnAccept{true};
  std::function<void()> duringAuthorization;  // set before Start
  std::function<void()> duringDisconnectedClient;  // set before the first log-in
  // When set, requests without a target are the hub's: subscriptions are kept in the notifier and
  // notifications fanned out through it.
  ISIPoraForkingNotifier* notifier = nullptr;
  Lines lines;

  explicit TestHost(const char* name = "zvLocalSipServer");
  ~TestHost() override;
  IExSIPoraServer* server() { return server_; }
  // Starts on a free loopback port and waits for the accept task; the port.
  int Start();

  void OnConnected() override { lines.Add("connected"); }
  void OnDisconnected() override { lines.Add("disconnected"); }
  void OnDisconnectedClient(ISIPoraUserAgent* agent) override;
  void OnAccepted(ISIPoraUserAgent* agent) override;
  int OnAuthorization(ISIPoraUserAgent* agent, const char* user, const char* password) override;
  // "error <status> <text>": what the server reports to its host.
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;

  void OnMessage(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraPayload* payload, int cseq) override;
  void OnNotification(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload* payload,
                      int cseq) override;
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, const char* user,
                      const char* password, int cseq) override;
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event, const char* user,
                        const char* password, int cseq) override;
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;
  void OnExMessage(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnExInvite(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExBye(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExEstablished(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, int) override {}
  void OnExTerminated(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, int) override {}

 private:
  IExSIPoraServer* server_;
};

// The lines a test party keeps; a base of its own, so that they outlive the party's client.
struct PartyLines {
  Lines lines;
};

// A program logged in to the host: the shared hub test party, whose frames are also kept as lines of text.
class TestParty : public PartyLines, public hub_testing::HubParty {
 public:
  explicit TestParty(const char* name);
  // The connection ends before this part of the party goes, so that no callback meets it half destroyed.
  ~TestParty() override { Leave(); }
  EnumSIPoraStatus Connect(int port, const char* user = "user", const char* password = "secret");
  // Connects and waits for AUTHORIZED.
  bool Join(int port);
  ISIPoraClient* client() { return Client(); }
  ISIPora* send() { return Sender(); }
  const char* name() { return Client()->GetName(); }
};

// A user agent of the library with a name, released with its holder.
struct Agent {
  explicit Agent(const char* name);
  ~Agent();
  ISIPoraUserAgent* get() const { return agent; }
  ISIPoraUserAgent* agent;
};
