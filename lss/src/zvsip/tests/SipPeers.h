// Real SIP peers for the tests, each on a free loopback port in a private folder: kamailio as a registrar
// with digest authentication, and sipp running one scenario.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lss/src/zvsip/ZvSip.h"

#include "testing/fixtures.h"

namespace zvsip_test {

// A UDP port that was free a moment ago; the peers below pick another when it was taken before they bound it.
int FreeUdpPort();
// The address the library's agents bind to (the adapter in use, else loopback).
std::string AgentAddress();

// Every callback writes one line here; tests wait for lines.
class Recorder {
 public:
  void Add(const std::string& line);
  bool WaitFor(const std::string& line, int count = 1, int timeoutMs = 15000);
  int Count(const std::string& line);
  std::string All();
  // Keeps a reference to a dialog or subscription a callback handed over; the last one kept.
  void Keep(IZvSipDialog* dialog);
  IZvSipDialog* Dialog();
  ~Recorder();

 private:
  int CountLocked(const std::string& line);
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<IZvSipDialog*> kept_;
};

// A started agent of the library for user on a free port, with a recorder for its callbacks.
class Party : public Recorder {
 public:
  explicit Party(const std::string& user, const std::string& password = "pw", const std::string& realm = "");
  ~Party();
  IZvSipUserAgent* agent;
  int port;
  std::string uri;
  bool ok = false;
};

class Registrar {
 public:
  // Accepts any user whose password is password, in realm "zvtest", for at most maxExpires seconds; on
  // port, or on a free one when it is 0.
  Registrar(const std::filesystem::path& folder, const std::string& password, int maxExpires = 3600, int port = 0);
  int Port() const { return port_; }
  ~Registrar();
  bool Started() const { return started_; }
  std::string Uri() const { return "sip:127.0.0.1:" + std::to_string(port_); }
  const std::string& Failure() const { return failure_; }

 private:
  void Start(const std::filesystem::path& binary, const std::filesystem::path& folder, const std::string& password,
             int maxExpires);
  int port_ = 0;
  bool started_ = false;
  std::string failure_;
  std::string config_;  // the configuration file, named on the command line of each of its processes
  std::unique_ptr<testing_support::Child> child_;
};

// The live processes one of whose arguments is arg.
std::vector<pid_t> ProcessesWithArgument(const std::string& arg);

// A sipp scenario step: the notifier (user "tracker") sends a NOTIFY in the dialog of the SUBSCRIBE whose
// Contact and From it kept in $contact and $from, and waits for its 200.
std::string SippNotify(int cseq, const std::string& event, const std::string& state, const std::string& body);

// The steps after sipp received a SUBSCRIBE: a digest challenge, then the SUBSCRIBE again, whose Contact and From
// go to $contact and $from; the scenario fails unless it carries the user's digest with the password.
std::string SippChallenge(const std::string& user, const std::string& password);

// Steps that hold the scenario until the test lets it go on (Sipp::GoOn), where a pause would guess how long the
// test takes: sipp writes the call's Call-ID into the file "call-id" of its folder, then waits for an INFO in
// that call. folder is the one the Sipp object is given.
std::string SippHold(const std::filesystem::path& folder);

class Sipp {
 public:
  // With a remote (host:port) sipp calls it; without, it waits for calls (each runs the scenario).
  Sipp(const std::filesystem::path& folder, const std::string& scenario, const std::string& remote = "",
       int calls = 1);
  int Port() const { return port_; }
  // Its exit status once the scenario ran through (0: every step passed).
  int Wait(int timeoutMs) { return child_->Wait(timeoutMs); }
  // Lets a scenario held at SippHold go on: once sipp has told the call's Call-ID at its next hold, sends it the
  // INFO it waits for. False when no Call-ID came in time or the INFO could not be sent.
  bool GoOn(int timeoutMs = 20000);

 private:
  static constexpr int kSippFatal = 255;  // sipp's exit status on a fatal error, such as a port it cannot bind
  std::filesystem::path folder_;
  int port_ = 0;
  int goOns_ = 0;
  std::unique_ptr<testing_support::Child> child_;
};

}  // namespace zvsip_test
