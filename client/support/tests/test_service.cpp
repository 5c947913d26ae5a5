// A service program for the client's service-control tests:
//   support_test_service --name NAME --mode quick|ignore|zerohint|failstart|slowstart [--record FILE]
// quick stops at once; ignore never stops on STOP; zerohint reports STOP_PENDING with wait hint 0 for a while
// before it stops; failstart stops during its start; slowstart is as quick, but reports running only 600 ms after
// its start pending (its hint is 3 s), as a program on a busy machine may. --record appends "stopped NAME" when
// it stops.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/sync.h"
#include "platform/services/services.h"

using namespace platform;

namespace {

std::string name, mode, record;
ServiceStatusHandle handle = 0;
ServiceStatus status;
Event stopEvent;

void Report(uint32_t state, uint32_t waitHint = 0) {
  status.currentState = state;
  status.waitHint = waitHint;
  status.controlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  SetServiceStatus(handle, status);
}

void Handler(uint32_t control) {
  bool stop = control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN;
  if (stop && (mode != "ignore" || control == SERVICE_CONTROL_SHUTDOWN)) {
    Report(SERVICE_STOP_PENDING, 0);
    stopEvent.Set();
  } else {
    SetServiceStatus(handle, status);
  }
}

void ServiceMain(const std::vector<std::string>&) {
  handle = RegisterServiceControlHandler(name, Handler);
  if (handle == 0) return;
  Report(SERVICE_START_PENDING, 3000);
  if (mode == "slowstart") std::this_thread::sleep_for(std::chrono::milliseconds(600));
  if (mode == "failstart") {
    status.win32ExitCode = 1;
    Report(SERVICE_STOPPED);
    return;
  }
  Report(SERVICE_RUNNING);
  stopEvent.Wait();
  if (mode == "zerohint") std::this_thread::sleep_for(std::chrono::milliseconds(700));
  if (!record.empty()) std::ofstream(record, std::ios::app) << "stopped " << name << "\n";
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--name") name = argv[i + 1];
    if (arg == "--mode") mode = argv[i + 1];
    if (arg == "--record") record = argv[i + 1];
  }
  return StartServiceDispatcher(name, ServiceMain) == ERROR_SUCCESS ? 0 : 1;
}
