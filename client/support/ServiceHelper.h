// Starting and stopping the suite's local services through the service manager, and ending a program that
// will not stop.
#pragma once

#include <cstdint>

#include "platform/services/services.h"

struct SERVICEINFO {
  const char* lpServiceName = nullptr;  // borrowed from the caller
  const char* lpDisplayName = nullptr;
  const char* lpBinaryPathName = nullptr;
  int bAutoStart = 0;
};

// Result codes of StartServiceEx and StopServiceEx.
enum ServiceResult : int {
  SERVICE_RESULT_OK = 0,
  START_NO_MANAGER = 101,
  START_NO_SERVICE = 102,
  START_QUERY_FAILED = 103,
  START_ALREADY_RUNNING = 104,
  START_QUERY_WHILE_STOPPING = 105,
  START_STOP_NO_PROGRESS = 106,
  START_REFUSED = 107,
  START_QUERY_AFTER_START = 108,
  START_NOT_RUNNING = 109,
  STOP_NO_MANAGER = 301,
  STOP_NO_SERVICE = 302,
  STOP_FAILED = 303,
  NO_SERVICE_NAME = 400,
};

// A handle to the service manager (the local database; always reachable here) and to one service.
struct ServiceManagerHandle {
  bool open = false;
};
struct ServiceHandle {
  const char* name = nullptr;
  bool open = false;
};

class CServiceHelper {
 public:
  CServiceHelper();
  virtual ~CServiceHelper();

  void SetServiceName(const char* name) { info_.lpServiceName = name; }
  void SetServiceDisplayName(const char* name) { info_.lpDisplayName = name; }
  void SetServicePath(const char* path) { info_.lpBinaryPathName = path; }
  void SetAutoStart(int autoStart) { info_.bAutoStart = autoStart; }

  int Create();
  int Delete();
  int Start();
  int Stop();
  int Pause();
  int Continue();
  int IsInstalled();
  int IsStarting();
  int IsRunning();
  int IsStopped();
  int IsStopping();

  // Blocking start and stop with diagnostics on standard output; see ServiceResult.
  static int StartServiceEx(const char* name);
  static int StopServiceEx(const char* name);

  // Status reads made by this class since the process started (tests check that waits do not spin).
  static uint64_t StatusQueries();

 private:
  int Control(uint32_t control);
  int StateIs(uint32_t state);

  ServiceManagerHandle manager_;
  SERVICEINFO info_;
};

// Stops the active services that depend on service, each until it reports stopped (20 s in all).
bool StopDependentServices(ServiceManagerHandle& manager, ServiceHandle& service);

class CProcessTerminator {
 public:
  // Ends the first process of the suite's own program of that name (".exe" dropped) that runs as the calling
  // user: SIGTERM, up to 5 s for it to end, then SIGKILL. False when none is found or it could not be ended.
  bool Kill(const char* executable);
};
