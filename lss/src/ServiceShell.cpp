/*
 * Runs the hub as a service and keeps its reported status in step with the life cycle. LssMain
 * chooses by the first argument; the dispatcher branch hands over ServiceMain, which registers
 * ServiceCtrlHandler and stays in RunLocalSipServer until the hub is done. The handler answers a
 * stop by reporting it as pending and calling SignalStop. Both share the status and its handle
 * under statusLock.
 */
#include "lss/src/ServiceShell.h"

#include <strings.h>

#include <mutex>

#include "common/ZvLoggerUtil.h"
#include "lss/src/LifeCycle.h"
#include "lss/src/LssProcess.h"
#include "lss/src/SipLibraryLogs.h"
#include "platform/base/base.h"
#include "platform/services/services.h"

using namespace platform;

namespace {

// Written by the service thread and by the control handler on the main thread.
std::mutex statusLock;
ServiceStatus serviceStatus;
ServiceStatusHandle statusHandle = 0;

// The status is sent with the lock still held, so reports from the two threads go out in the order
// of their changes.
void Report(uint32_t state, uint32_t accepted) {
  std::lock_guard<std::mutex> guard(statusLock);
  serviceStatus.currentState = state;
  serviceStatus.controlsAccepted = accepted;
  SetServiceStatus(statusHandle, serviceStatus);
}

void ServiceMain(const std::vector<std::string>&) {
  ZvLoggerUtil::SetThreadLogName("ServiceMain");
  {
    std::lock_guard<std::mutex> guard(statusLock);
    serviceStatus = ServiceStatus();
    serviceStatus.serviceType = SERVICE_WIN32;
    serviceStatus.currentState = SERVICE_STOPPED;
  }
  ServiceStatusHandle handle = RegisterServiceControlHandler(kServiceName, ServiceCtrlHandler);
  if (handle == 0) return;
  {
    std::lock_guard<std::mutex> guard(statusLock);
    statusHandle = handle;
  }
  Report(SERVICE_START_PENDING, 0);
  // Reset while no control is accepted yet: after the next report, it could wipe out a stop that
  // had just arrived.
  StopEvent().Reset();
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  RunLocalSipServer();
  Report(SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  StopEvent().Reset();
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

void ServiceCtrlHandler(uint32_t control) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    {
      std::lock_guard<std::mutex> guard(statusLock);
      serviceStatus.currentState = SERVICE_STOP_PENDING;
      SetServiceStatus(statusHandle, serviceStatus);
    }
    // Signalled only after the pending report; otherwise the service thread might already have
    // reported stopped, and the late report would set it back to pending.
    SignalStop();
    return;
  }
  // Other controls change nothing and just get the current status sent again.
  std::lock_guard<std::mutex> guard(statusLock);
  SetServiceStatus(statusHandle, serviceStatus);
}

void InstallService() {
  ServiceConfig config;
  config.name = kServiceName;
  config.displayName = kServiceName;
  config.program = MainModulePath().string();
  config.serviceType = SERVICE_WIN32_OWN_PROCESS;
  config.startType = SERVICE_DEMAND_START;
  config.errorControl = SERVICE_ERROR_IGNORE;
  CreateService(config);  // an existing registration stays as it is
}

void UninstallService() {
  ServiceStatus status;
  // A service that is running or cannot be queried is left registered, without a message.
  if (QueryServiceStatus(kServiceName, status) == ERROR_SUCCESS && status.currentState == SERVICE_STOPPED) {
    DeleteService(kServiceName);
  }
}

void RunServiceDispatcher() { StartServiceDispatcher(kServiceName, ServiceMain); }

int LssMain(int argc, char** argv) {
  ZvLoggerUtil::SetThreadLogName("Main");
  if (argc >= 2 && strcasecmp(argv[1], "install") == 0) {
    InstallService();
  } else if (argc >= 2 && strcasecmp(argv[1], "uninstall") == 0) {
    UninstallService();
  } else {
    RunServiceDispatcher();
  }
  SleepMs(500);
  CloseSipLibraryLogs();
  ZvLoggerUtil::LogMemoryUsage("");
  ZvLoggerUtil::Info("******************** Turn off log.\n\n");
  // Comes last because the lines above still write to the log.
  ZvLoggerUtil::CleanupLogger();
  return 0;
}
