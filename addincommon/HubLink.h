// An add-in's connection to the hub, without any window of its own: the IPC client under the instance's name,
// the named parties it sends to, the four send operations, and the recovery thread that makes every log-in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/src/ISIPora.h"

// The client and the user agents (each given only its name). Every object is released with the link.
class HubLink {
 public:
  HubLink(const std::string& clientName, const std::vector<std::string>& agentNames);
  ~HubLink();
  HubLink(const HubLink&) = delete;
  HubLink& operator=(const HubLink&) = delete;

  // Null when the library made no client.
  ISIPoraClient* Client() const { return client_; }
  // The agent of that name; null for a name it was not made with.
  ISIPoraUserAgent* Agent(const std::string& name) const;
  // Lent to the library while attached; null detaches.
  void SetListeners(ISIPoraNetworkEventListener* network, ISIPoraClientDataEventListener* data);

  EnumSIPoraStatus ConnectTo(const std::string& host, int port, const std::string& user, const std::string& password);
  void CloseConnection();

  // The text goes with its terminating NUL.
  EnumSIPoraStatus SendMessage(const std::string& text, ISIPoraUserAgent* to);
  // Without target: the hub fans it out to the event's subscribers.
  EnumSIPoraStatus SendNotify(const std::string& event, const std::string& text);
  EnumSIPoraStatus Subscribe(const std::string& event, ISIPoraUserAgent* to, const std::string& user,
                             const std::string& password, int* cseq);
  EnumSIPoraStatus Unsubscribe(const std::string& event, ISIPoraUserAgent* to, const std::string& user,
                               const std::string& password, int* cseq);

 private:
  ISIPora* Sender() const;
  ISIPoraClient* client_ = nullptr;
  std::map<std::string, ISIPoraUserAgent*> agents_;
};

// The thread that logs in: the first attempt at once, each later one after the interval; after an attempt
// that logged in it pauses until it is resumed or stopped. A resume is an event that stays set until the thread
// takes it (each attempt starts with it clear), so one that comes before the pause is not lost. A stop is seen
// at once, whatever the thread waits for.
class RecoveryThread {
 public:
  // One log-in attempt, on the thread; true when it logged in.
  using Attempt = std::function<bool()>;
  // Whether the thread may go on (its owner is not going and still has its window).
  using MayGoOn = std::function<bool()>;
  RecoveryThread(Attempt attempt, MayGoOn mayGoOn);
  ~RecoveryThread();  // stops and joins
  RecoveryThread(const RecoveryThread&) = delete;
  RecoveryThread& operator=(const RecoveryThread&) = delete;

  // Starts a new thread waiting intervalMs between attempts; a thread told to stop before is joined first.
  // False when a thread runs already (nothing changes then) or none could start.
  bool Start(int intervalMs);
  bool Running() const { return running_; }
  // The running thread goes on to its next attempt (from its pause) .
  void Resume();
  // The thread leaves its loop; it is not waited for.
  void Stop();
  // Waits (bounded) until the thread's loop has ended; true when it has.
  bool WaitEnded(int timeoutMs);
  // Attempts made since construction.
  int Attempts() const { return attempts_; }

 private:
  void Run(int intervalMs);
  Attempt attempt_;
  MayGoOn mayGoOn_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<bool> running_{false};
  bool looping_ = false;
  bool reconnectNow_ = true;  // the first attempt of all does not wait
  bool resumed_ = false;
  std::atomic<int> attempts_{0};
  std::thread thread_;
};
