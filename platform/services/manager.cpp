// The controller's side: the service records and the requests to a service's supervisor.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/base.h"
#include "platform/services/runtime.h"
#include "platform/services/services.h"

extern char** environ;

namespace platform {
namespace {


constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";

long OpenRecord(std::string_view name, uint32_t access, RegKey& key) {
  // Checked before the path is built: a backslash in the name would address a key further down
  // instead of a service's record.
  if (!services::ValidName(name)) return ERROR_INVALID_NAME;
  long rc = RegKey::Open(RegRoot::LocalMachine, services::KeyPath(name), access, key);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : rc;
}

uint32_t ReadNumber(const RegKey& key, const char* name, uint32_t fallback) {
  // A missing value and a failed read both give the fallback.
  uint32_t value = fallback;
  return key.ReadDword(name, value) == ERROR_SUCCESS ? value : fallback;
}

std::vector<std::string> ReadTexts(const RegKey& key, const char* name) {
  RegValue value;
  return key.GetValue(name, value) == ERROR_SUCCESS ? RegValueTexts(value) : std::vector<std::string>{};
}

// The supervisor program lies beside the program or library that holds this layer.
std::string SupervisorPath() {
  return (ModulePathOf(reinterpret_cast<const void*>(&StartService)).parent_path() / "zvsupervisor").string();
}

int ConnectSupervisor(std::string_view name) {
  std::string path = services::RuntimePath(name, ".sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy includes the terminating zero, so a path exactly as long as sun_path is already too
  // long.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A file descriptor above the standard ones, so that it can be moved to a fixed number in a child.
int HighFd(int fd) {
  // The dup2 onto 3 in the child yields a descriptor without close-on-exec. Were the pipe end
  // already number 3, a plain dup2 onto itself would leave the flag set and exec would close it.
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

}  // namespace

long CreateService(const ServiceConfig& config) {
  if (!services::ValidName(config.name)) return ERROR_INVALID_NAME;
  if (config.program.empty() || config.program.front() != '/') return ERROR_INVALID_PARAMETER;
  RegKey key;
  bool created = false;
  long rc = RegKey::Create(RegRoot::LocalMachine, services::KeyPath(config.name), KEY_ALL_ACCESS, key, &created);
  if (rc != ERROR_SUCCESS) return rc;
  // Create also opens a key that is already there. The flag tells the two apart, and an existing
  // record is left as it was.
  if (!created) return ERROR_SERVICE_EXISTS;
  struct {
    const char* name;
    RegValue value;
  } record[] = {
      {"DisplayName", RegStringValue(config.displayName.empty() ? config.name : config.displayName)},
      {"ImagePath", RegStringValue(config.program, REG_EXPAND_SZ)},
      {"Arguments", RegMultiStringValue(config.arguments)},
      {"Type", RegDwordValue(config.serviceType)},
      {"Start", RegDwordValue(config.startType)},
      {"ErrorControl", RegDwordValue(config.errorControl)},
      {"ObjectName", RegStringValue(config.account.empty() ? "LocalSystem" : config.account)},
      {"DependOnService", RegMultiStringValue(config.dependencies)},
  };
  for (const auto& entry : record) {
    // A failed write takes the whole key away again, since a half-written record would make the
    // next CreateService return ERROR_SERVICE_EXISTS. The caller gets the write's error, whatever
    // the clean-up does.
    if (rc = key.SetValue(entry.name, entry.value); rc != ERROR_SUCCESS) {
      RegKey services;
      if (RegKey::Open(RegRoot::LocalMachine, kServicesKey, KEY_ALL_ACCESS, services) == ERROR_SUCCESS) {
        services.DeleteTree(config.name);
      }
      return rc;
    }
  }
  return ERROR_SUCCESS;
}

long QueryServiceConfig(std::string_view name, ServiceConfig& config) {
  RegKey key;
  if (long rc = OpenRecord(name, KEY_READ, key); rc != ERROR_SUCCESS) return rc;
  // Filled apart and moved at the end, so config stays untouched when the record can't be opened.
  ServiceConfig read;
  std::string path = key.Path();
  // The name is the last part of the key's path: "...\Services\Demo" gives "Demo".
  read.name = path.substr(path.rfind('\\') + 1);
  key.ReadString("DisplayName", read.displayName);
  key.ReadString("ImagePath", read.program);
  read.arguments = ReadTexts(key, "Arguments");
  // The fallbacks for the three numbers equal the defaults in ServiceConfig.
  read.serviceType = ReadNumber(key, "Type", SERVICE_WIN32_OWN_PROCESS);
  read.startType = ReadNumber(key, "Start", SERVICE_DEMAND_START);
  read.errorControl = ReadNumber(key, "ErrorControl", SERVICE_ERROR_NORMAL);
  key.ReadString("ObjectName", read.account);
  read.dependencies = ReadTexts(key, "DependOnService");
  config = std::move(read);
  return ERROR_SUCCESS;
}

long DeleteService(std::string_view name) {
  RegKey key;
  if (long rc = OpenRecord(name, KEY_READ, key); rc != ERROR_SUCCESS) return rc;
  // Held while the record goes, so that no supervisor can start the service meanwhile.
  services::RunLock lock;
  // Take keeps trying for about a quarter of a second, so a status query that holds the lock for
  // an instant doesn't make the deletion fail. The destructor releases it on every return below.
  if (!lock.Take(name)) return ERROR_SERVICE_ALREADY_RUNNING;
  RegKey all;
  long rc = RegKey::Open(RegRoot::LocalMachine, kServicesKey, KEY_ALL_ACCESS, all);
  if (rc == ERROR_SUCCESS) rc = all.DeleteTree(key.Path().substr(key.Path().rfind('\\') + 1));
  // Removed only after the record is gone. A file left behind would give a later service of the
  // same name this one's last status.
  if (rc == ERROR_SUCCESS) ::unlink(services::RuntimePath(name, ".status").c_str());
  return rc;
}

long QueryServiceStatus(std::string_view name, ServiceStatus& status) {
  RegKey key;
  if (long rc = OpenRecord(name, KEY_READ, key); rc != ERROR_SUCCESS) return rc;
  ServiceStatus read;
  // With no status file the answer is this type plus the defaults: stopped, exit code 0. A
  // readable file replaces all the fields, the type included.
  read.serviceType = ReadNumber(key, "Type", SERVICE_WIN32_OWN_PROCESS);
  if (services::ReadStatusFile(name, read) && read.currentState != SERVICE_STOPPED) {
    // A status left by a supervisor that is gone (killed): the service is not running any more. (Failing to
    // get the lock for an instant only means the status file is taken as it is.)
    services::RunLock lock;
    // One try only, so that querying a running service doesn't wait. The file is read again under
    // the lock because the supervisor may have written STOPPED and ended since the first read; its
    // real exit codes must then win over the made-up ones below.
    if (lock.Take(name, true) && services::ReadStatusFile(name, read) && read.currentState != SERVICE_STOPPED) {
      // Only the answer changes, not the file, so later queries come to the same result by the
      // same route.
      read = ServiceStatus{read.serviceType, SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0, 0};
    }
  }
  status = read;
  return ERROR_SUCCESS;
}

long StartService(std::string_view name) {
  ServiceConfig config;
  if (long rc = QueryServiceConfig(name, config); rc != ERROR_SUCCESS) return rc;
  if (config.startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  std::string supervisor = SupervisorPath();
  if (::access(supervisor.c_str(), X_OK) != 0) return ERROR_FILE_NOT_FOUND;

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return ERROR_INVALID_HANDLE;
  int reader = HighFd(report[0]);
  int writer = HighFd(report[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The number must agree with the "3" passed as the supervisor's first argument.
  posix_spawn_file_actions_adddup2(&actions, writer, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  // The signal mask survives exec. An empty one keeps signals that the caller has blocked, such as
  // SIGTERM, from staying blocked in the supervisor.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  std::string fdText = "3";
  std::string nameText(name);
  char* argv[] = {supervisor.data(), fdText.data(), nameText.data(), nullptr};
  pid_t pid = -1;
  // The whole environment is handed on, including kServicesEndWithVariable when it is set.
  int spawned = posix_spawn(&pid, supervisor.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(writer);
  if (spawned != 0) {
    ::close(reader);
    return ERROR_FILE_NOT_FOUND;
  }
  // The supervisor reports one number: 0 once the program's dispatcher has connected, else the failure.
  std::string answer;
  char chunk[32];
  long rc = ERROR_SERVICE_REQUEST_TIMEOUT;
  // 30000 + 5000 ms: the time the dispatcher has to connect, and 5 seconds more for the report to
  // arrive.
  uint64_t deadline = TickCount64() + services::kStartTimeoutMs + 5000;
  for (;;) {
    // Worked out afresh in each round, so an answer that comes in pieces doesn't extend the
    // deadline.
    int left = static_cast<int>(deadline > TickCount64() ? deadline - TickCount64() : 0);
    pollfd p{reader, POLLIN, 0};
    if (left == 0 || ::poll(&p, 1, left) <= 0) break;
    ssize_t n = ::read(reader, chunk, sizeof chunk);
    if (n <= 0) {
      // Parsed only at the end of the pipe, as the digits may be split: "10" and then "53" make
      // 1053. That end is seen only because this process has closed its own write end. An end
      // without any digits keeps the time-out code.
      if (!answer.empty()) rc = std::strtol(answer.c_str(), nullptr, 10);
      break;
    }
    answer.append(chunk, static_cast<size_t>(n));
  }
  ::close(reader);
  // The process started is the supervisor's launcher, which ends as soon as the supervisor has detached.
  ::waitpid(pid, nullptr, 0);
  return rc;
}

long ControlService(std::string_view name, uint32_t control, ServiceStatus* status) {
  ServiceStatus current;
  if (long rc = QueryServiceStatus(name, current); rc != ERROR_SUCCESS) return rc;
  // SHUTDOWN is left to the supervisor, so callers may pass 1 to 4 and 6 to 255. An unknown
  // service has already returned its own error by now.
  if (control == SERVICE_CONTROL_SHUTDOWN || control == 0 || control > 255) return ERROR_INVALID_PARAMETER;
  // A stopped service and a supervisor that can't be reached are answered alike, with the status
  // just queried.
  int fd = current.currentState == SERVICE_STOPPED ? -1 : ConnectSupervisor(name);
  if (fd < 0) {
    if (status) *status = current;
    return ERROR_SERVICE_NOT_ACTIVE;
  }
  std::string reply;
  long rc = ERROR_SERVICE_REQUEST_TIMEOUT;
  if (services::Send(fd, "CONTROL " + std::to_string(control)) &&
      services::Receive(fd, reply, services::kControlTimeoutMs + 5000) == 1) {
    // "REPLY <code> <status>"
    char* rest = nullptr;
    if (reply.rfind("REPLY ", 0) == 0) {
      rc = std::strtol(reply.c_str() + 6, &rest, 10);
      // For "REPLY 0 16 4 1 0 0 0 0 812", rc becomes 0 and rest points at " 16 4 1 ...", whose
      // leading blank the decoder skips. If the status can't be read, current keeps the queried
      // values and even a code of 0 turns into a time-out.
      if (!services::DecodeStatus(rest, current)) rc = ERROR_SERVICE_REQUEST_TIMEOUT;
    }
  }
  ::close(fd);
  if (status) *status = current;
  return rc;
}

long EnumDependentServices(std::string_view name, std::vector<std::string>& names) {
  names.clear();
  ServiceConfig config;
  if (long rc = QueryServiceConfig(name, config); rc != ERROR_SUCCESS) return rc;
  RegKey all;
  if (long rc = RegKey::Open(RegRoot::LocalMachine, kServicesKey, KEY_READ, all); rc != ERROR_SUCCESS) return rc;
  std::string other;
  // Only direct dependents are found; a service that depends on one of them is not followed.
  for (uint32_t i = 0; all.EnumKey(i, other) == ERROR_SUCCESS; ++i) {
    ServiceConfig dependent;
    ServiceStatus status;
    // A record may vanish between the listing and this call, so it is skipped rather than failing
    // the whole call.
    if (QueryServiceConfig(other, dependent) != ERROR_SUCCESS) continue;
    bool depends = false;
    for (const auto& needed : dependent.dependencies) depends = depends || NamesEqual(needed, config.name);
    // The status comes last, since it may touch files and the lock, which unrelated services
    // needn't cost. Pending and paused services count as not stopped.
    if (depends && QueryServiceStatus(other, status) == ERROR_SUCCESS && status.currentState != SERVICE_STOPPED) {
      names.push_back(dependent.name);
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace platform
