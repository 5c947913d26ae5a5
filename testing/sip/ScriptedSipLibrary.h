// A scripted stand-in for the outside SIP library, for tests of the hub's SIP mode without a network peer: the
// far end answers each request by the rules a test sets, records what the hub sent, and plays a remote party
// that opens dialogs and sends MESSAGEs. Callbacks run on the back-end's own thread, as the real library's do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lss/src/SipLibrary.h"

namespace sip_testing {

// How the far end treats a request: it accepts, refuses it (the library's "refused" status) or never answers.
enum class Outcome { kAccept, kRefuse, kSilent };

class ScriptedAgent;
class ScriptedDialog;

class ScriptedSipLibrary : public ISipLibrary {
 public:
  ScriptedSipLibrary();
  ~ScriptedSipLibrary() override;  // destroy the hub that uses it first
  ScriptedSipLibrary(const ScriptedSipLibrary&) = delete;
  ScriptedSipLibrary& operator=(const ScriptedSipLibrary&) = delete;

  // The far end's rules; every request is accepted until a rule says otherwise.
  void SetRegisterOutcome(Outcome outcome);
  void SetDialogOutcome(const std::string& remoteUser, Outcome outcome);
  void SetMessageOutcome(Outcome outcome);

  // What the hub asked for, one line per request: "REGISTER <user>", "INVITE <user> <remote user>",
  // "MESSAGE <user> <remote user> <body>", "BYE <user> <remote user>", "SUBSCRIBE <user> <remote user> <event>".
  std::vector<std::string> Requests();
  size_t CountRequests(const std::string& prefix);

  // The remote party: opens a dialog with the started agent of localUser and gives its Call-ID ("" when there
  // is no such agent); sends a MESSAGE in a dialog; ends it with BYE. False when the dialog is unknown or ended.
  std::string OpenDialog(const std::string& localUser, const std::string& remoteUser);
  bool SendMessage(const std::string& callId, const std::string& body);
  bool HangUp(const std::string& callId);
  bool DialogEnded(const std::string& callId);
  // For a far end kept across many exchanges: forgets the requests asked so far and the dialogs that ended
  // (unknown from then on). Once settled, with no callback of theirs still to run.
  void ForgetEnded();

  // A port that another program binds after the hub found it free: it still looks free, but an agent that
  // starts on it cannot bind it.
  void TakePortAtBind(int port);
  // The ports of the started agents, by user name ("" for an agent without one).
  std::map<std::string, int> StartedPorts();

  // Waits until every callback posted so far has run (bounded).
  bool Settle(int timeoutMs = 5000);
  // From now on the callbacks run at idle priority (testing_support::LowerToIdlePriority): with the process on
  // one CPU (testing_support::OneCpu), whatever a callback sets going runs to its end before the callback goes
  // on. False when the system refuses it.
  bool RunCallbacksAtIdlePriority();
  // The callbacks still to run, and all later ones, run on a new thread of the caller's priority. Not from a
  // callback.
  void RunCallbacksAtNormalPriority();

  // ISipLibrary
  int SetCompatibilityVersion(const char* token) override;
  IZvSipLog* CreateLog() override;
  int GetHostIp(char* buffer, int size) override;
  bool GetMacAddressInUse(char* buffer, int size) override;
  const char* SetPreferredMacAddresses(const char* const* macAddresses) override;
  bool IsPortAvailForUA(int port) override;
  IZvSipUserAgent* CreateSipUserAgent() override;
  IZvSipEvent* CreateSipEvent(const char* name) override;
  IZvSipPayload* CreateSipPayload(int bodySize) override;
  IZvSipString* MakeString(const char* text) override;
  const char* GetEnumStatusText(int status) override;

 private:
  friend class ScriptedAgent;
  void Post(std::function<void()> callback);
  void Record(const std::string& request);
  std::string NewCallId();
  ScriptedDialog* NewDialog(ScriptedAgent& agent, const std::string& remoteUri, void* userData);
  ScriptedDialog* FindDialog(const std::string& callId);
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;  // a callback is under way
  bool stopping_ = false;
  bool retiring_ = false;  // the worker leaves its loop, for another to take over the queue
  Outcome registerOutcome_ = Outcome::kAccept;
  Outcome messageOutcome_ = Outcome::kAccept;
  std::map<std::string, Outcome> dialogOutcomes_;
  std::vector<std::string> requests_;
  std::set<int> boundPorts_;
  std::set<int> takenAtBind_;
  int nextCallId_ = 0;
  std::vector<std::unique_ptr<ScriptedAgent>> agents_;
  std::map<std::string, ScriptedDialog*> dialogs_;  // one reference each, by Call-ID
  std::thread worker_;
  std::atomic<std::thread::id> workerId_;
};

}  // namespace sip_testing
