// The call controller's two users of the local hub: the call-control agent, which takes call-control and line
// requests and sends every publication, and the database agent, which takes directory and call-log queries.
//
// Log-ins and log-outs run on one worker thread of their own, so a hub that is slow to answer never holds the
// main loop. The flags, the client pointers and the publication event sit behind one mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callcontroller/agents/PayloadText.h"
#include "callcontroller/settings/Settings.h"
#include "ipc/src/ISIPora.h"

constexpr const char* kCallControllerName = "zvCallController";
constexpr const char* kDatabaseServerName = "zvDatabaseServer";
constexpr const char* kAllPhonesEvent = "Call.Phone.*";
constexpr const char* kTrackerStatusEvent = "Tracker.Tracked.Status";
constexpr const char* kHubHostName = "localhost";
constexpr int kPayloadCapacity = 4096;
constexpr uint32_t kLogoutPauseMs = 500;
constexpr const char* kStatusReady = "ready";

enum class TAgentKind { CallController, DatabaseServer };

// The port the hub listens on, by the suite's one rule (lss/address).
int HubPort();
// The agent's password: a service-only value of the controller's \Server key, empty when absent.
std::string AgentPassword(TAgentKind agent);

class TAgents;

class MyNetworkListener : public ISIPoraNetworkEventListener {
 public:
  MyNetworkListener(TAgents* form, ISIPoraClient* client) : form_(form), client_(client) {}
  void OnConnected() override;
  void OnDisconnected() override;
  void OnDisconnectedClient(ISIPoraUserAgent* agent) override;
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 1; }
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;

 private:
  TAgents* form_;
  ISIPoraClient* client_;
};

class MyDataListener : public ISIPoraClientDataEventListener {
 public:
  MyDataListener(TAgents* form, ISIPoraClient* client) : form_(form), client_(client) {}
  void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override;
  void OnNotification(ISIPoraUserAgent*, ISIPoraEvent*, ISIPoraPayload*, int) override {}
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                      int cseq) override;
  bool OnUnsubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override { return true; }
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;

 private:
  TAgents* form_;
  ISIPoraClient* client_;
};

struct TAgentFlags {
  bool CallControllerConnected = false;
  bool CallControllerPending = false;
  bool DatabaseServerConnected = false;
  bool DatabaseServerPending = false;
};

class TAgents {
 public:
  // What a received request is handed to: the requester's user name and the request list.
  using Reception = std::function<void(const char* sender, const char* text, int cseq)>;

  explicit TAgents(TFormSettings& settings);
  ~TAgents();  // stops the worker, then releases the clients, their listeners and the events
  TAgents(const TAgents&) = delete;
  TAgents& operator=(const TAgents&) = delete;

  void SetReception(Reception reception) { reception_ = std::move(reception); }

  // Creates the call-control agent, and the database agent when dbQueryEnabled, with their listeners.
  void CreateAgents(bool dbQueryEnabled);

  // Queued on the worker; the main loop goes on at once.
  void LoginAgents();
  void ConnectItemClick();
  // The close: both log-outs and the pause, waited for (a log-in under way ends first).
  void LogoutAgents();
  // The agents' part of the poll timer: starts an attempt for idle agents unless one is under way.
  void PollAgents(bool dbQueryEnabled);
  bool AttemptRunning() const { return busy_.load(); }

  void PublishStatus(const std::string& agentName, const std::string& status);
  // "ready" through the database agent, then through the call-control agent, in that order at the hub too.
  // receiver is the client on whose receive thread this runs.
  void PublishReadyInOrder(ISIPoraClient* receiver);
  // A NOTIFY without target on the publication event through the call-control agent; false without a client.
  bool Publish(const std::string& text);
  // A MESSAGE to the requester through the named agent; false without that agent's client.
  bool Reply(TAgentKind via, const std::string& requester, const std::string& text);
  // Before a query: the database agent made and logged in when it does not exist yet.
  void PrepareDatabaseAgent();

  TAgentFlags Flags() const;
  std::string PublicationEventName() const;

  // Listener callbacks.
  void AgentConnected(ISIPoraClient* client);
  void AgentDisconnected(ISIPoraClient* client);
  bool Subscription(ISIPoraClient* receiver, const char* event);
  void Received(const char* sender, const char* text, int cseq);
  void Answered(ISIPoraClient* client, int cseq);

 private:
  struct Agent {
    ISIPoraClient* client = nullptr;
    std::unique_ptr<MyNetworkListener> network;
    std::unique_ptr<MyDataListener> data;
  };

  Agent& Of(TAgentKind kind) { return kind == TAgentKind::CallController ? callController_ : databaseServer_; }
  bool CreateAgent(TAgentKind kind);  // with mutex_ held
  void LoginCallController();
  void LoginDatabaseServer();
  void Logout(TAgentKind kind);
  void LogoutCallController();
  void LogoutDatabaseServer();
  void LogoutBoth();
  void RunLoginAgents();
  void AskSecondaryServer();
  void Queue(std::function<void()> job);
  void WorkerLoop();
  bool SendOrderMark(int& cseq);
  void FlushDeferredStatus();

  TFormSettings& settings_;
  Reception reception_;

  mutable std::mutex mutex_;
  Agent callController_;
  Agent databaseServer_;
  ISIPoraEvent* publicationEvent_ = nullptr;
  ISIPoraEvent* trackerStatusEvent_ = nullptr;
  TAgentFlags flags_;

  // The order of the two status NOTIFYs: the mark sent after the database agent's, and whether it was answered.
  std::mutex orderLock_;
  std::condition_variable orderAnswered_;
  int awaitedMark_ = -1;
  bool markAnswered_ = false;
  std::vector<int> deferredMarks_;  // marks whose answer sends the call-control agent's status

  std::mutex jobsLock_;
  std::condition_variable jobsChanged_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::atomic<bool> busy_{false};
  std::thread worker_;
};
