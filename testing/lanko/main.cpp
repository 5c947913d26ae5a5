// scripted_lanko_server [--port-file FILE] [--line INSTANCE:NUMBER[:NAME]]... [--answer] [--service NAME]
// The scripted call-control server as a program on 127.0.0.1 (a port the system picks): the phone system of a
// machine that has none, and the call-control server of tests in other processes. It answers the phone's
// registration and requests as the scripted server does (one line, instance 1 number 1001, unless --line says
// otherwise) and plays what a phone system does by itself: a NewCall soft key gets the off-hook state on a new
// call reference, then the inside dial tone; an EndCall soft key gets the on-hook state of its call. With
// --answer the far end of every call answers at once: the en-bloc number gets the ring-out state, then the
// connected one. Whatever else it sends is asked for on standard input, one command a line:
//
//   state <state> [<line> <call>]   a call state, by its name (offhook, onhook, ringout, ringin, connected, busy,
//                                   congestion, hold, callwaiting, calltransfer, callpark, proceed,
//                                   callremotemultiline, invalidnumber) or number; the call is the one the phone
//                                   made last unless given
//   tone <tone> [<line> <call>]     a tone by its number (33 the inside dial tone)
//   incoming <number> [<name>...]   a call from that number (and name) rings on the first line, on a new call
//                                   reference: the ring-in state, then the call's information; the phone's
//                                   Answer soft key on it gets the connected state
//   drop                            ends the phone's connection
//   quit
//
// On standard output: "port <port>" once it listens (the port file, when named, is written whole before), then
// "connection <n>" when a phone connects, "command <text>" per command of the phone ("softkey <key> <line>
// <call>", "stimulus <stimulus> <instance>", "enbloc <number>", "keypad <key>", "offhook", "onhook", "timedate"),
// "sent state|tone <value> <line> <call>" and "sent callinfo <line> <call>" for what it sent by itself, and "ok <command>" or "error <line>" per
// command. It ends with "quit", the end of standard input, SIGTERM or SIGINT. With --service it runs as that
// service of the service manager and ends when the service is stopped; standard input is not read then.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services/services.h"
#include "testing/lanko/ScriptedLankoServer.h"
#include "testing/program_lines.h"

namespace {

using testing_lanko::Frame;
using testing_lanko::ScriptedLankoServer;
using testing_lanko::ServerScript;

constexpr int kSoftKeyNewCall = 2, kSoftKeyEndCall = 9, kSoftKeyAnswer = 11;
constexpr int kStateOffHook = 1, kStateOnHook = 2, kStateRingOut = 3, kStateRingIn = 4, kStateConnected = 5;
constexpr int kCallTypeInbound = 1;
constexpr int kInsideDialTone = 33;
constexpr int kFirstCallReference = 70001;

// The call states of the protocol by name.
const std::map<std::string, int>& StateNames() {
  static const std::map<std::string, int> names = {
      {"offhook", 1},      {"onhook", 2},        {"ringout", 3},  {"ringin", 4},
      {"connected", 5},    {"busy", 6},          {"congestion", 7}, {"hold", 8},
      {"callwaiting", 9},  {"calltransfer", 10}, {"callpark", 11}, {"proceed", 12},
      {"callremotemultiline", 13}, {"invalidnumber", 14}};
  return names;
}

using testing_support::SayLine;
using testing_support::WordsOf;

// The parts of a text between the separators, empty ones too.
std::vector<std::string> Parts(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool Number(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0 || value > 0x7fffffff) return false;
  out = static_cast<int>(value);
  return true;
}

struct Options {
  std::string portFile;
  std::string service;
  bool answer = false;
  std::vector<testing_lanko::Button> lines;
};

bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--answer") {
      options.answer = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--port-file") {
      options.portFile = value;
    } else if (arg == "--service") {
      options.service = value;
    } else if (arg == "--line") {
      const std::vector<std::string> parts = Parts(value, ':');
      int instance = 0;
      if (parts.size() < 2 || parts.size() > 3 || !Number(parts[0], instance) || instance < 1) return false;
      options.lines.push_back({instance, parts[1], parts.size() == 3 ? parts[2] : ""});
    } else {
      return false;
    }
  }
  if (options.lines.empty()) options.lines.push_back({1, "1001", "Line 1"});
  return true;
}

// Whole or not at all: a reader that finds the file finds the port in it.
bool WritePortFile(const std::string& path, uint16_t port) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

// The server and what it plays by itself: the start of each call the phone makes.
class PhoneSystem {
 public:
  explicit PhoneSystem(const Options& options)
      : answer_(options.answer), firstLine_(options.lines.front()), server_(Script(options)) {
    server_.SetObserver([this](const Frame& frame) { Observe(frame); });
  }
  uint16_t Port() const { return server_.Port(); }

  // One command of standard input; false for "quit".
  bool Command(const std::string& line) {
    const std::vector<std::string> words = WordsOf(line);
    if (words.empty()) return true;
    if (words[0] == "quit") return false;
    bool done = false;
    if (words[0] == "state" || words[0] == "tone") done = SendToCall(words);
    if (words[0] == "incoming") done = Incoming(words);
    if (words[0] == "drop" && words.size() == 1) {
      server_.Drop();
      done = true;
    }
    SayLine(done ? "ok " + line : "error " + line);
    return true;
  }

 private:
  static ServerScript Script(const Options& options) {
    ServerScript script;
    script.lines = options.lines;
    return script;
  }

  // "state <state> [<line> <call>]" and "tone <tone> [<line> <call>]".
  bool SendToCall(const std::vector<std::string>& words) {
    if (words.size() != 2 && words.size() != 4) return false;
    int value = 0, line = 0, call = 0;
    const auto named = StateNames().find(words[1]);
    if (words[0] == "state" && named != StateNames().end()) {
      value = named->second;
    } else if (!Number(words[1], value)) {
      return false;
    }
    if (words.size() == 4) {
      if (!Number(words[2], line) || !Number(words[3], call)) return false;
    } else {
      std::lock_guard<std::mutex> guard(lock_);
      if (lastCall_ == 0) return false;
      line = lastLine_;
      call = lastCall_;
    }
    return words[0] == "state" ? server_.SendCallState(line, call, value) : server_.SendStartTone(value, line, call);
  }

  // "incoming <number> [<name>...]".
  bool Incoming(const std::vector<std::string>& words) {
    if (words.size() < 2) return false;
    std::string name;
    for (size_t i = 2; i < words.size(); ++i) name += (i > 2 ? " " : "") + words[i];
    int call;
    const int line = firstLine_.instance;
    {
      std::lock_guard<std::mutex> guard(lock_);
      call = nextCall_++;
      lastLine_ = line;
      lastCall_ = call;
    }
    SendState(kStateRingIn, line, call);
    if (!server_.SendCallInfo(line, call, kCallTypeInbound, words[1], firstLine_.number, name, firstLine_.name))
      return false;
    SayLine("sent callinfo " + std::to_string(line) + " " + std::to_string(call));
    return true;
  }

  void Observe(const Frame& frame) {
    if (frame.connection != connection_) {
      connection_ = frame.connection;
      SayLine("connection " + std::to_string(frame.connection));
    }
    const std::string command = ScriptedLankoServer::CommandOf(frame);
    if (command.empty()) return;
    SayLine("command " + command);
    const std::vector<std::string> words = WordsOf(command);
    int key = 0, line = 0, call = 0;
    if (words.size() == 4 && words[0] == "softkey" && Number(words[1], key) && Number(words[2], line) &&
        Number(words[3], call) && line > 0) {
      if (key == kSoftKeyNewCall) StartCall(line);
      if (key == kSoftKeyEndCall && call > 0) SendState(kStateOnHook, line, call);
      if (key == kSoftKeyAnswer && call > 0) SendState(kStateConnected, line, call);
    }
    if (answer_ && !words.empty() && words[0] == "enbloc") Answer();
  }

  // The far end of the call the phone made last answers: it rings out, then it is connected.
  void Answer() {
    int line, call;
    {
      std::lock_guard<std::mutex> guard(lock_);
      line = lastLine_;
      call = lastCall_;
    }
    if (call == 0) return;
    SendState(kStateRingOut, line, call);
    SendState(kStateConnected, line, call);
  }

  // The phone asked for a new call on a line: it is off hook there, and hears the inside dial tone.
  void StartCall(int line) {
    int call;
    {
      std::lock_guard<std::mutex> guard(lock_);
      call = nextCall_++;
      lastLine_ = line;
      lastCall_ = call;
    }
    SendState(kStateOffHook, line, call);
    if (server_.SendStartTone(kInsideDialTone, line, call))
      SayLine("sent tone " + std::to_string(kInsideDialTone) + " " + std::to_string(line) + " " + std::to_string(call));
  }

  void SendState(int state, int line, int call) {
    if (server_.SendCallState(line, call, state))
      SayLine("sent state " + std::to_string(state) + " " + std::to_string(line) + " " + std::to_string(call));
  }

  const bool answer_;
  const testing_lanko::Button firstLine_;
  int connection_ = 0;  // the server's thread alone
  std::mutex lock_;
  int nextCall_ = kFirstCallReference;
  int lastLine_ = 0, lastCall_ = 0;
  ScriptedLankoServer server_;  // last: its thread, which calls Observe, ends first
};

// Until a command, the end of input, a signal or the wake pipe ends it; stdinFd -1 reads no input.
void Serve(PhoneSystem& system, int signals, int wake, int stdinFd) {
  std::string pending;
  for (;;) {
    pollfd fds[3] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}, {stdinFd, POLLIN, 0}};
    const nfds_t count = stdinFd >= 0 ? 3 : 2;
    if (::poll(fds, count, -1) < 0) continue;
    if ((fds[0].revents & POLLIN) || (fds[1].revents & POLLIN)) return;
    if (count == 3 && (fds[2].revents & (POLLIN | POLLHUP))) {
      char buffer[1024];
      const ssize_t got = ::read(stdinFd, buffer, sizeof buffer);
      if (got <= 0) return;
      pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!system.Command(line)) return;
      }
    }
  }
}

bool Announce(const Options& options, const PhoneSystem& system) {
  if (!options.portFile.empty() && !WritePortFile(options.portFile, system.Port())) {
    std::fprintf(stderr, "scripted_lanko_server: cannot write %s\n", options.portFile.c_str());
    return false;
  }
  SayLine("port " + std::to_string(system.Port()));
  return true;
}

// ---- under the service manager ----

int wakeWrite = -1;
platform::ServiceStatusHandle statusHandle = 0;
std::mutex statusLock;

void ReportState(uint32_t state, uint32_t exitCode = 0) {
  platform::ServiceStatus status;
  status.currentState = state;
  status.win32ExitCode = exitCode;
  status.controlsAccepted = state == platform::SERVICE_RUNNING
                                ? platform::SERVICE_ACCEPT_STOP | platform::SERVICE_ACCEPT_SHUTDOWN
                                : 0;
  std::lock_guard<std::mutex> guard(statusLock);
  platform::SetServiceStatus(statusHandle, status);
}

void Wake() {
  const char byte = 1;
  const ssize_t written = ::write(wakeWrite, &byte, 1);
  (void)written;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: scripted_lanko_server [--port-file FILE] [--line INSTANCE:NUMBER[:NAME]]... [--answer] "
                 "[--service NAME]\n");
    return 2;
  }
  // The signals that end the program come through a descriptor; the server's threads inherit the mask.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  const int signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
  int wake[2];
  if (signals < 0 || ::pipe2(wake, O_CLOEXEC) != 0) return 1;
  wakeWrite = wake[1];

  if (options.service.empty()) {
    PhoneSystem system(options);
    if (!Announce(options, system)) return 1;
    Serve(system, signals, wake[0], STDIN_FILENO);
    return 0;
  }
  int result = 0;
  long rc = platform::StartServiceDispatcher(options.service, [&](const std::vector<std::string>&) {
    statusHandle = platform::RegisterServiceControlHandler(options.service, [](uint32_t control) {
      if (control == platform::SERVICE_CONTROL_STOP || control == platform::SERVICE_CONTROL_SHUTDOWN) {
        ReportState(platform::SERVICE_STOP_PENDING);
        Wake();
      }
    });
    if (statusHandle == 0) return;
    ReportState(platform::SERVICE_START_PENDING);
    {
      PhoneSystem system(options);
      if (!Announce(options, system)) {
        result = 1;
        ReportState(platform::SERVICE_STOPPED, 1);
        return;
      }
      ReportState(platform::SERVICE_RUNNING);
      Serve(system, signals, wake[0], -1);
    }
    ReportState(platform::SERVICE_STOPPED);
  });
  if (rc != 0) {
    std::fprintf(stderr, "scripted_lanko_server: not started as the service %s (%ld)\n", options.service.c_str(), rc);
    return 1;
  }
  return result;
}
