/*
 * Installs, controls and waits for system services. The short CServiceHelper methods act once on
 * the service named in info_ and answer 1 or 0, while StartServiceEx and StopServiceEx take a
 * name, poll and return a result code. Starting goes on waiting while the service's check point
 * advances within its wait hint. Stopping runs against a fixed limit on the adjustable wait clock
 * and first tries to stop the dependent services.
 */
#include "client/support/ServiceHelper.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "client/support/Paths.h"
#include "platform/base/base.h"

using namespace platform;

namespace {

// Measured with WaitNowMs, so at a speed factor of 10 this limit passes in 2000 real milliseconds.
constexpr uint64_t kStopLimitMs = 20000;
constexpr uint32_t kMinPollMs = 1000;
constexpr uint32_t kMaxPollMs = 10000;
// A service that gives no wait hint is still polled at a modest pace, not continuously.
constexpr uint32_t kZeroHintPollMs = 100;

// Counts the status reads made through Query, failed ones included; the existence checks do not
// count.
std::atomic<uint64_t> statusQueries{0};

long Query(const char* name, ServiceStatus& status) {
  ++statusQueries;
  return QueryServiceStatus(name, status);
}

uint32_t PollPause(const ServiceStatus& status) {
  // A tenth of the hint, kept within the bounds: a hint of 30000 gives 3000, 5000 gives 1000
  // rather than 500, and 200000 gives 10000.
  return std::clamp(status.waitHint / 10, kMinPollMs, kMaxPollMs);
}

// Sleeps the whole hint, without the bounds of PollPause, so the stop limit is looked at only
// between such sleeps.
uint32_t HintPause(const ServiceStatus& status) { return status.waitHint ? status.waitHint : kZeroHintPollMs; }

bool Exists(const char* name) {
  ServiceConfig config;
  return QueryServiceConfig(name, config) == ERROR_SUCCESS;
}

// Waits while the service stays in pending, as long as its check point grows within its wait hint.
// False on a failed status read (reported as the caller's failure), true otherwise.
enum class PendingWait { Done, QueryFailed, NoProgress };
// The caller must have filled status beforehand, and it holds the latest read afterwards. Done
// says only that the pending state is over, not which state followed; it comes at once if the
// service was not pending.
PendingWait WaitPending(const char* name, uint32_t pending, ServiceStatus& status) {
  // The wait hint is the service's own promise, in real time: a faster wait clock shortens the polls, not it.
  uint64_t start = platform::TickCount64();
  uint32_t checkPoint = status.checkPoint;
  while (status.currentState == pending) {
    support::WaitSleepMs(PollPause(status));
    long rc = Query(name, status);
    if (rc != ERROR_SUCCESS) {
      std::printf("QueryServiceStatusEx failed (%ld)\n", rc);
      return PendingWait::QueryFailed;
    }
    // A higher check point restarts the time allowed. With a hint of 2000 and no growth, the poll
    // at 1000 ms carries on and the first one past 2000 ms gives up.
    if (status.checkPoint > checkPoint) {
      start = platform::TickCount64();
      checkPoint = status.checkPoint;
    } else if (platform::TickCount64() - start > status.waitHint) {
      return PendingWait::NoProgress;
    }
  }
  return PendingWait::Done;
}

}  // namespace

CServiceHelper::CServiceHelper() { manager_.open = true; }
CServiceHelper::~CServiceHelper() { manager_.open = false; }

uint64_t CServiceHelper::StatusQueries() { return statusQueries.load(); }

int CServiceHelper::Create() {
  // Without all three texts nothing is created and the answer is 0.
  if (!info_.lpServiceName || !info_.lpDisplayName || !info_.lpBinaryPathName) return 0;
  ServiceConfig config;
  config.name = info_.lpServiceName;
  config.displayName = info_.lpDisplayName;
  config.program = info_.lpBinaryPathName;
  config.startType = info_.bAutoStart ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
  return CreateService(config) == ERROR_SUCCESS;
}

int CServiceHelper::Delete() {
  if (!info_.lpServiceName || !Exists(info_.lpServiceName)) return 0;
  return DeleteService(info_.lpServiceName) == ERROR_SUCCESS;
}

int CServiceHelper::Start() {
  if (!info_.lpServiceName || !Exists(info_.lpServiceName)) return 0;
  return StartService(info_.lpServiceName) == ERROR_SUCCESS;
}

int CServiceHelper::Control(uint32_t control) {
  if (!info_.lpServiceName || !Exists(info_.lpServiceName)) return 0;
  ServiceStatus status;
  // 1 means that the control was accepted, not that the service has reached the new state; the
  // status it returned is dropped, so ask IsStopped or IsRunning for that.
  return ControlService(info_.lpServiceName, control, &status) == ERROR_SUCCESS;
}

int CServiceHelper::Stop() { return Control(SERVICE_CONTROL_STOP); }
int CServiceHelper::Pause() { return Control(SERVICE_CONTROL_PAUSE); }
int CServiceHelper::Continue() { return Control(SERVICE_CONTROL_CONTINUE); }
int CServiceHelper::IsInstalled() { return info_.lpServiceName && Exists(info_.lpServiceName); }

int CServiceHelper::StateIs(uint32_t state) {
  if (!info_.lpServiceName) return 0;
  ServiceStatus status;
  // A failed read answers 0 for every state, so IsRunning and IsStopped can both be 0 for the same
  // service.
  if (Query(info_.lpServiceName, status) != ERROR_SUCCESS) return 0;
  return status.currentState == state;
}

int CServiceHelper::IsStarting() { return StateIs(SERVICE_START_PENDING); }
int CServiceHelper::IsRunning() { return StateIs(SERVICE_RUNNING); }
int CServiceHelper::IsStopped() { return StateIs(SERVICE_STOPPED); }
int CServiceHelper::IsStopping() { return StateIs(SERVICE_STOP_PENDING); }

int CServiceHelper::StartServiceEx(const char* name) {
  if (!name) return NO_SERVICE_NAME;
  ServiceConfig config;
  long rc = QueryServiceConfig(name, config);
  if (rc != ERROR_SUCCESS) {
    std::printf("OpenService failed (%ld)\n", rc);
    return START_NO_SERVICE;
  }
  ServiceStatus status;
  rc = Query(name, status);
  if (rc != ERROR_SUCCESS) {
    std::printf("QueryServiceStatusEx failed (%ld)\n", rc);
    return START_QUERY_FAILED;
  }
  // Anything but stopped or stopping is reported as already running, including a paused service or
  // one that is still starting.
  if (status.currentState != SERVICE_STOPPED && status.currentState != SERVICE_STOP_PENDING) {
    std::printf("Cannot start the service because it is already running\n");
    return START_ALREADY_RUNNING;
  }
  // A service on its way down must finish before it can be started again. If it is already
  // stopped, this falls straight through to Done.
  switch (WaitPending(name, SERVICE_STOP_PENDING, status)) {
    case PendingWait::QueryFailed:
      return START_QUERY_WHILE_STOPPING;
    case PendingWait::NoProgress:
      std::printf("Timeout waiting for service to stop\n");
      return START_STOP_NO_PROGRESS;
    case PendingWait::Done:
      break;
  }
  rc = StartService(name);
  if (rc != ERROR_SUCCESS) {
    std::printf("StartService failed (%ld)\n", rc);
    return START_REFUSED;
  }
  std::printf("Service start pending...\n");
  // Read afresh, since status still describes the stopped service; with that old state WaitPending
  // would return without waiting.
  rc = Query(name, status);
  if (rc != ERROR_SUCCESS) {
    std::printf("QueryServiceStatusEx failed (%ld)\n", rc);
    return START_QUERY_AFTER_START;
  }
  // The return value is not needed because the state decides below: a start without progress and a
  // service that has stopped again both end as START_NOT_RUNNING.
  WaitPending(name, SERVICE_START_PENDING, status);
  if (status.currentState == SERVICE_RUNNING) {
    std::printf("Service started successfully.\n");
    std::fflush(stdout);
    return SERVICE_RESULT_OK;
  }
  std::printf("Service not started. \n");
  std::printf("  Current State: %u\n", status.currentState);
  std::printf("  Exit Code: %u\n", status.win32ExitCode);
  std::printf("  Check Point: %u\n", status.checkPoint);
  std::printf("  Wait Hint: %u\n", status.waitHint);
  std::fflush(stdout);
  return START_NOT_RUNNING;
}

int CServiceHelper::StopServiceEx(const char* name) {
  if (!name) return NO_SERVICE_NAME;
  // Taken before the first read, so one limit spans both wait loops and the time spent on the
  // dependents.
  uint64_t start = support::WaitNowMs();
  auto expired = [&] { return support::WaitNowMs() - start > kStopLimitMs; };
  ServiceConfig config;
  long rc = QueryServiceConfig(name, config);
  if (rc != ERROR_SUCCESS) {
    std::printf("OpenService failed (%ld)\n", rc);
    return STOP_NO_SERVICE;
  }
  int result = SERVICE_RESULT_OK;
  ServiceStatus status;
  auto queryFailed = [&] {
    rc = Query(name, status);
    if (rc == ERROR_SUCCESS) return false;
    std::printf("QueryServiceStatusEx failed (%ld)\n", rc);
    return true;
  };
  if (queryFailed()) return SERVICE_RESULT_OK;
  if (status.currentState == SERVICE_STOPPED) {
    std::printf("Service is already stopped.\n");
    return SERVICE_RESULT_OK;
  }
  // A stop is already under way here, so no second control is sent. Should the service leave this
  // state without stopping, the code goes on to send one.
  while (status.currentState == SERVICE_STOP_PENDING) {
    std::printf("Service stop pending...\n");
    support::WaitSleepMs(PollPause(status));
    if (queryFailed()) return SERVICE_RESULT_OK;
    if (status.currentState == SERVICE_STOPPED) {
      std::printf("Service stopped successfully.\n");
      return SERVICE_RESULT_OK;
    }
    if (expired()) {
      std::printf("Service stop timed out.\n");
      return STOP_FAILED;
    }
  }
  ServiceManagerHandle manager{true};
  ServiceHandle service{name, true};
  // Dependents go first because a service manager refuses to stop a service that others still
  // need. The result is not checked; the ControlService call below decides.
  StopDependentServices(manager, service);
  // Also fills status with the state after the request, so a service that stops at once skips the
  // loop below.
  rc = ControlService(name, SERVICE_CONTROL_STOP, &status);
  if (rc != ERROR_SUCCESS) {
    std::printf("ControlService failed (%ld)\n", rc);
    std::fflush(stdout);
    return STOP_FAILED;
  }
  while (status.currentState != SERVICE_STOPPED) {
    support::WaitSleepMs(HintPause(status));
    if (queryFailed()) return SERVICE_RESULT_OK;
    if (status.currentState == SERVICE_STOPPED) break;
    if (expired()) {
      std::printf("Wait timed out\n");
      result = STOP_FAILED;
      break;
    }
  }
  if (result == SERVICE_RESULT_OK) std::printf("Service stopped successfully\n");
  std::fflush(stdout);
  return result;
}

bool StopDependentServices(ServiceManagerHandle& manager, ServiceHandle& service) {
  if (!manager.open || !service.open || !service.name) return false;
  // One limit covers all dependents together, counted separately from the caller's.
  uint64_t start = support::WaitNowMs();
  std::vector<std::string> dependents;
  if (EnumDependentServices(service.name, dependents) != ERROR_SUCCESS) return false;
  for (const auto& dependent : dependents) {
    ServiceStatus status;
    // The first refusal ends the whole attempt: dependents stopped before it stay stopped, and
    // later ones are not asked.
    if (ControlService(dependent, SERVICE_CONTROL_STOP, &status) != ERROR_SUCCESS) return false;
    while (status.currentState != SERVICE_STOPPED) {
      support::WaitSleepMs(HintPause(status));
      if (Query(dependent.c_str(), status) != ERROR_SUCCESS) return false;
      if (support::WaitNowMs() - start > kStopLimitMs) return false;
    }
  }
  return true;
}
