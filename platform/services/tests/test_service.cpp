// A service program for the tests, shaped like the suite's own services:
//   zvtestservice [--crash CODE | --abort] [--record FILE]
// It reports START_PENDING, RUNNING (accepting STOP and SHUTDOWN), waits for a stop, then STOP_PENDING and
// STOPPED. --crash and --abort end the process right after RUNNING; --record appends "control N" for every
// control received. Started by hand it prints "not started by the manager <code>" and exits with 0.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/sync.h"
#include "platform/services/services.h"

using namespace platform;

namespace {

int crashCode = -1;
bool crashAbort = false;
std::string record;
ServiceStatusHandle handle = 0;
ServiceStatus status;
Event stopEvent;

void Report(uint32_t state, uint32_t accepted) {
  status.serviceType = SERVICE_WIN32;
  status.currentState = state;
  status.controlsAccepted = accepted;
  SetServiceStatus(handle, status);
}

void Handler(uint32_t control) {
  if (!record.empty()) std::ofstream(record, std::ios::app) << "control " << control << "\n";
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING, status.controlsAccepted);
    stopEvent.Set();
  } else {
    SetServiceStatus(handle, status);
  }
}

void ServiceMain(const std::vector<std::string>& args) {
  handle = RegisterServiceControlHandler(args.at(0), Handler);
  if (handle == 0) return;
  Report(SERVICE_START_PENDING, 0);
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  if (crashAbort) std::abort();
  if (crashCode >= 0) std::_Exit(crashCode);
  stopEvent.Wait();
  Report(SERVICE_STOP_PENDING, 0);
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--crash" && i + 1 < argc) {
      crashCode = std::atoi(argv[++i]);
    } else if (arg == "--abort") {
      crashAbort = true;
    } else if (arg == "--record" && i + 1 < argc) {
      record = argv[++i];
    }
  }
  long rc = StartServiceDispatcher("zvTestService", ServiceMain);
  if (rc != ERROR_SUCCESS) std::printf("not started by the manager %ld\n", rc);
  return 0;
}
