// scripted_lanko_server [--port-file FILE] [--line INSTANCE:NUMBER[:NAME]]... [--answer] [--service NAME]
// The scripted call-control server as a program on 127.0.0.1 (a port the system picks): the phone system of a
// machine that has none, and the call-control server of tests in other processes. It answers the phone's
// registration and requests as the scripted server does (one line, instance 1 number 1001, unless --line says
// otherwise) and plays what a phone system does by itself for every key the phone presses: new calls, hold and
// resume, transfer, conference, park and pickup, forward and do-not-disturb (testing/lanko/PhoneSystem.h says
// how). With --answer the far end of every call answers at once: a dialled number gets the ring-out state, then
// the connected one. Whatever else it sends is asked for on standard input, one command a line:
//
//   state <state> [<line> <call>]   a call state, by its name (offhook, onhook, ringout, ringin, connected, busy,
//                                   congestion, hold, callwaiting, calltransfer, callpark, proceed,
//                                   callremotemultiline, invalidnumber) or number; the call is the one the phone
//                                   made or got last unless given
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
// what it sent by itself ("sent state|tone|prompt <value> <line> <call>", "sent callinfo <line> <call>", "sent
// forward all <line> <number>", "sent forward off <line>"), "dialled <number> <line> <call>" when the far end has
// a number, "parked <number> <line> <call>", and "ok <command>" or "error <line>" per command. It ends with
// "quit", the end of standard input, SIGTERM or SIGINT. With --service it runs as that service of the service
// manager and ends when the service is stopped; standard input is not read then.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services/services.h"
#include "testing/lanko/PhoneSystem.h"
#include "testing/lanko/ScriptedLankoServer.h"
#include "testing/program_lines.h"

namespace {

using testing_support::Number;
using testing_lanko::PhoneSystem;

using testing_support::SayLine;

// The parts of a text between the separators, empty ones too.
std::vector<std::string> Parts(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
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

// Until a command, the end of input, a signal or the wake pipe ends it; stdinFd -1 reads no input.
void Serve(PhoneSystem& system, int signals, int wake, int stdinFd) {
  std::string pending;
  for (;;) {
    pollfd fds[3] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}, {stdinFd, POLLIN, 0}};
    const nfds_t count = stdinFd >= 0 ? 3 : 2;
    // Woken at least each 100 ms, so that a number keyed on a call is taken once its keys have stopped.
    const int ready = ::poll(fds, count, 100);
    system.Tick();
    if (ready <= 0) continue;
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
    PhoneSystem system(options.lines, options.answer);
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
      PhoneSystem system(options.lines, options.answer);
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
