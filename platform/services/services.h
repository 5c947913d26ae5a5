// The service manager: a database of services in the registry, a small supervisor per running service, and
// the dispatcher through which a service program reports its status and receives controls.
//
// Records live under HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services\<name>". StartService launches the
// supervisor program "zvsupervisor" (beside this layer's program or library), which detaches, starts the
// service's program with its argument vector, passes controls to the program's dispatcher over a Unix socket
// under RuntimeDir()/services, keeps the status in a file there, and ends with the program. Service names are
// compared without case. Nothing here needs the super-user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform {

// When this variable holds a process id, every service started ends (told to shut down, killed if it does not)
// once that process has ended, however it ended: tests set it so that nothing they start outlives them. A
// service started without it outlives whoever started it.
constexpr char kServicesEndWithVariable[] = "ZV_SERVICES_END_WITH_PID";

// Service types, start types and error control, with their Windows numbers.
constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
constexpr uint32_t SERVICE_WIN32 = 0x30;
constexpr uint32_t SERVICE_AUTO_START = 2;
constexpr uint32_t SERVICE_DEMAND_START = 3;
constexpr uint32_t SERVICE_DISABLED = 4;
constexpr uint32_t SERVICE_ERROR_IGNORE = 0;
constexpr uint32_t SERVICE_ERROR_NORMAL = 1;

// States.
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
constexpr uint32_t SERVICE_PAUSED = 7;

// Controls and the bits that accept them.
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;  // sent by the supervisor when it is told to end (SIGTERM)
constexpr uint32_t SERVICE_ACCEPT_STOP = 1;
constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// Result codes (texts through ErrorText).
constexpr long ERROR_INVALID_NAME = 123;
constexpr long ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr long ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr long ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr long ERROR_SERVICE_DISABLED = 1058;
constexpr long ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr long ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr long ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr long ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr long ERROR_PROCESS_ABORTED = 1067;  // the program ended without reporting STOPPED
constexpr long ERROR_SERVICE_EXISTS = 1073;

struct ServiceStatus {
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t currentState = SERVICE_STOPPED;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  // With ERROR_PROCESS_ABORTED: the program's exit status (128 + signal number when a signal ended it).
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  uint32_t processId = 0;  // the program's, while it runs
};

struct ServiceConfig {
  std::string name;
  std::string displayName;
  std::string program;                 // absolute path; started with no shell
  std::vector<std::string> arguments;  // after the program name
  uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  uint32_t startType = SERVICE_DEMAND_START;
  uint32_t errorControl = SERVICE_ERROR_NORMAL;
  std::string account = "LocalSystem";  // recorded; the program runs as the account that starts it
  std::vector<std::string> dependencies;
};

// ---- the controller's side --------------------------------------------------------------------------------
long CreateService(const ServiceConfig& config);  // ERROR_SERVICE_EXISTS when the name is taken
// Only a stopped service is deleted (ERROR_SERVICE_ALREADY_RUNNING otherwise).
long DeleteService(std::string_view name);
long QueryServiceConfig(std::string_view name, ServiceConfig& config);  // ERROR_SERVICE_DOES_NOT_EXIST
// Returns once the program's dispatcher has connected (state START_PENDING or later), or with the failure.
long StartService(std::string_view name);
// Passes a control to the service's handler and returns the status reported after the handler returned.
long ControlService(std::string_view name, uint32_t control, ServiceStatus* status);
long QueryServiceStatus(std::string_view name, ServiceStatus& status);
// The names of the services that depend on this one and are not stopped.
long EnumDependentServices(std::string_view name, std::vector<std::string>& names);

// ---- the service program's side ---------------------------------------------------------------------------
using ServiceMainFunction = std::function<void(const std::vector<std::string>& args)>;
using ServiceControlHandler = std::function<void(uint32_t control)>;
using ServiceStatusHandle = uint32_t;  // 0 is no handle

// Connects to the supervisor that started this process, runs main on a thread of its own and calls the control
// handler on the calling thread; returns 0 once main has returned. Returns ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
// at once when the process was not started as a service. Losing the supervisor counts as a SHUTDOWN control.
long StartServiceDispatcher(std::string_view name, ServiceMainFunction main);
// 0 when name is not the service being dispatched.
ServiceStatusHandle RegisterServiceControlHandler(std::string_view name, ServiceControlHandler handler);
bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

}  // namespace platform
