// zvsupervisor <report fd> <service name>: runs one service. Started by StartService; it detaches, starts the
// service's program, relays controls from clients to the program's dispatcher, keeps the status file, and
// ends when the program has ended. SIGTERM (the system going down) becomes a SHUTDOWN control.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/services/runtime.h"
#include "platform/services/services.h"

// The environment Launch copies for the program, minus the entries it sets itself.
extern char** environ;

namespace {

using namespace platform;
namespace svc = platform::services;

// Moves a descriptor to number 10 or above and closes the old one, so that the dup2 calls onto 0,
// 1 and 2 in main and Launch cannot overwrite it. The copy is close-on-exec. If fcntl fails the
// result is -1, which Report takes as having nobody to tell.
int HighFd(int fd) {
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

// Run takes the lock, opens the control socket, launches the program and then repeats Loop until
// that returns false. Loop is the one place that waits; it hands program messages to OnChannel and
// clients to OnClient. Everything runs on one thread, so the fields need no locking. A descriptor
// of -1 means closed or not in use, and a deadline of 0 means none is set.
class Supervisor {
 public:
  Supervisor(std::string name, int reportFd) : name_(std::move(name)), reportFd_(reportFd) {}
  int Run();

 private:
  void Report(long code);
  long Launch(const ServiceConfig& config);
  bool Loop();
  void OnChannel();
  void OnClient();
  void Control(int client, uint32_t control);
  void Reply(int client, long code);
  void Shutdown();
  void Ended(int waitStatus);
  void Publish() { svc::WriteStatusFile(name_, status_); }
  void WatchOwner();

  std::string name_;
  int reportFd_;
  svc::RunLock lock_;
  ServiceStatus status_;
  // pending_ is the client whose control the program is still handling. It stays open until Reply
  // closes it, and there is at most one.
  int channel_ = -1, listen_ = -1, signals_ = -1, pending_ = -1;
  int owner_ = -1;  // the process the service ends with (a pidfd), when one was named
  bool ownerGone_ = false;
  pid_t child_ = -1;
  bool connected_ = false, shuttingDown_ = false, reportedStopped_ = false;
  std::string socketPath_;
  uint64_t startDeadline_ = 0, controlDeadline_ = 0, killDeadline_ = 0;
};

// Sends the start result once: the descriptor is closed and set to -1, so later calls do nothing.
// Ended relies on this, as its error must not follow the success already sent on CONNECT.
void Supervisor::Report(long code) {
  if (reportFd_ < 0) return;
  std::string text = std::to_string(code) + "\n";
  ssize_t written = ::write(reportFd_, text.data(), text.size());
  (void)written;
  ::close(reportFd_);
  reportFd_ = -1;
}

int Supervisor::Run() {
  // The lock comes before anything shared is touched. Without it a second supervisor would
  // overwrite the status file and unlink the socket of the running one.
  if (!lock_.Take(name_)) {
    Report(ERROR_SERVICE_ALREADY_RUNNING);
    return 1;
  }
  ServiceConfig config;
  if (long rc = QueryServiceConfig(name_, config); rc != ERROR_SUCCESS) {
    Report(rc);
    return 1;
  }
  if (config.startType == SERVICE_DISABLED) {
    Report(ERROR_SERVICE_DISABLED);
    return 1;
  }
  // Published before the launch, so a STOPPED left from an earlier run is not taken for the
  // outcome of this one.
  status_ = ServiceStatus{config.serviceType, SERVICE_START_PENDING, 0, 0, 0, 0, 2000, 0};
  Publish();

  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, s);
  // Blocked before the program is spawned, so that even an immediate exit is kept for the
  // signalfd. The program would inherit this mask, which is why Launch clears it.
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  signals_ = ::signalfd(-1, &handled, SFD_CLOEXEC);
  ::signal(SIGPIPE, SIG_IGN);

  socketPath_ = svc::RuntimePath(name_, ".sock").string();
  const std::string& socketPath = socketPath_;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // The path must fit with its terminating zero: with the 108 bytes Linux gives sun_path, 107
  // characters pass and 108 are refused.
  bool listening = socketPath.size() < sizeof address.sun_path && listen_ >= 0;
  if (listening) {
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::unlink(socketPath.c_str());  // left by a supervisor that was killed; the lock says it is gone
    listening = ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listen_, 16) == 0;
  }
  // Must precede Launch, which reads ownerGone_ right after the spawn.
  WatchOwner();
  long rc = listening && signals_ >= 0 ? Launch(config) : ERROR_INVALID_HANDLE;
  if (rc != ERROR_SUCCESS) {
    // The error goes into win32ExitCode and is published before Report, so a starter that has
    // received the failure already finds STOPPED and the reason in the status.
    status_ = ServiceStatus{config.serviceType, SERVICE_STOPPED, 0, static_cast<uint32_t>(rc), 0, 0, 0, 0};
    Publish();
    Report(rc);
  } else {
    while (Loop()) {
    }
  }
  if (listen_ >= 0) ::close(listen_);
  if (owner_ >= 0) ::close(owner_);
  ::unlink(socketPath.c_str());
  return 0;
}

// Opens a pidfd for the process named in the environment; it becomes readable when that process
// ends, and it cannot come to mean another process that reuses the number. An unset, non-numeric
// or non-positive value means no owner is watched.
void Supervisor::WatchOwner() {
  const char* text = std::getenv(kServicesEndWithVariable);
  const long pid = text ? std::strtol(text, nullptr, 10) : 0;
  if (pid <= 0) return;
  owner_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  // Gone already: the service shuts down as soon as it has started.
  ownerGone_ = owner_ < 0 && errno == ESRCH;
}

// Spawns the program with one end of a socket pair as its channel and returns a service error
// code. On success child_ and startDeadline_ are set; the program counts as connected only once
// OnChannel sees CONNECT.
long Supervisor::Launch(const ServiceConfig& config) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return ERROR_INVALID_HANDLE;
  channel_ = pair[0];
  int theirs = HighFd(pair[1]);
  std::string log = svc::RuntimePath(name_, ".log").string();
  std::string folder = std::filesystem::path(config.program).parent_path().string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added: descriptor 1 must be open on the log before 2 is
  // copied from it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0660);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The copy made by dup2 lacks the close-on-exec flag, so this end reaches the program while the
  // other descriptors opened here do not.
  posix_spawn_file_actions_adddup2(&actions, theirs, svc::kChannelFd);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec and the blocked mask is inherited. Without both
  // resets the program would start with SIGTERM blocked, and the SIGTERM from Shutdown would have
  // no effect.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // Drops inherited values, as when a service starts another one; otherwise the name would
    // appear twice and a lookup could find the old entry first.
    if (entry.rfind(svc::kChannelVariable, 0) == 0 || entry.rfind(svc::kNameVariable, 0) == 0) continue;
    env.emplace_back(entry);
  }
  env.push_back(std::string(svc::kChannelVariable) + "=" + std::to_string(svc::kChannelFd));
  env.push_back(std::string(svc::kNameVariable) + "=" + name_);
  std::vector<std::string> args{config.program};
  args.insert(args.end(), config.arguments.begin(), config.arguments.end());
  // These hold pointers into args and env, so neither may be changed from here until the spawn has
  // returned.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Returns an error number instead of setting errno. A failed file action counts too: a missing
  // program folder gives ENOENT just as a missing program does.
  int error = posix_spawn(&child_, config.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(theirs);
  if (error == 0) {
    startDeadline_ = TickCount64() + svc::kStartTimeoutMs;
    // Only possible after the spawn, since Shutdown does nothing without a child. Nothing is
    // connected yet, so this sends SIGTERM.
    if (ownerGone_) Shutdown();
    return ERROR_SUCCESS;
  }
  child_ = -1;
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return 193;  // not a program
    default: return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
}

// One round of waiting; false once the program has ended.
bool Supervisor::Loop() {
  pollfd fds[4];
  int count = 0;
  fds[count++] = {signals_, POLLIN, 0};
  // Slots depend on which descriptors are open, so each position is remembered, with -1 for
  // absent. The signalfd is in slot 0 in every round.
  int ownerAt = owner_ >= 0 ? count : -1;
  if (owner_ >= 0) fds[count++] = {owner_, POLLIN, 0};
  int channelAt = channel_ >= 0 ? count : -1;
  if (channel_ >= 0) fds[count++] = {channel_, POLLIN, 0};
  // Clients are accepted only when the program is connected and no control is pending. Until then
  // they wait in the listen backlog, which keeps controls strictly one after another.
  int listenAt = (connected_ && pending_ < 0 && listen_ >= 0) ? count : -1;
  if (listenAt >= 0) fds[count++] = {listen_, POLLIN, 0};

  uint64_t now = TickCount64();
  uint64_t next = now + 60000;
  // Sleeps until the nearest deadline that applies, at most 60000 ms. With now at 1000 and a
  // control deadline of 1400 the poll waits 400 ms; a deadline already past gives 0.
  for (uint64_t deadline : {connected_ ? 0 : startDeadline_, pending_ >= 0 ? controlDeadline_ : 0, killDeadline_}) {
    if (deadline != 0 && deadline < next) next = deadline;
  }
  int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(next > now ? next - now : 0));
  if (ready < 0 && errno != EINTR) return false;

  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info{};
    // The signalfd is blocking, so each further read is preceded by a poll that does not wait;
    // reading on without it could hang the supervisor.
    while (::read(signals_, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo != SIGCHLD) Shutdown();
      int waitStatus = 0;
      if (::waitpid(child_, &waitStatus, WNOHANG) == child_) {
        // What the program said before it ended is still in the channel: take it in first.
        while (channel_ >= 0) OnChannel();
        Ended(waitStatus);
        return false;
      }
      pollfd again{signals_, POLLIN, 0};
      if (::poll(&again, 1, 0) <= 0) break;
    }
  }
  if (ownerAt >= 0 && fds[ownerAt].revents) {
    ::close(owner_);
    // A pidfd stays readable once its process has ended, so keeping it in the set would make every
    // later poll return at once.
    owner_ = -1;
    Shutdown();
  }
  if (channelAt >= 0 && (fds[channelAt].revents & (POLLIN | POLLHUP | POLLERR))) OnChannel();
  if (listenAt >= 0 && (fds[listenAt].revents & POLLIN)) OnClient();

  now = TickCount64();
  // Only kills; the resulting SIGCHLD brings a later round to Ended, which publishes the status
  // and reports the failed start.
  if (!connected_ && now >= startDeadline_ && child_ > 0) ::kill(child_, SIGKILL);  // never became a service
  if (pending_ >= 0 && now >= controlDeadline_) Reply(pending_, ERROR_SERVICE_REQUEST_TIMEOUT);
  if (killDeadline_ != 0 && now >= killDeadline_ && child_ > 0) ::kill(child_, SIGKILL);
  return true;
}

// Takes one message from the program: CONNECT completes the start, STATUS replaces the published
// status, and DONE answers the waiting client. A second CONNECT, a STATUS that does not decode and
// a DONE with no client waiting change nothing.
void Supervisor::OnChannel() {
  std::string message;
  int got = svc::Receive(channel_, message, 0);
  if (got <= 0) {
    ::close(channel_);  // the program is on its way out; its end comes as SIGCHLD
    channel_ = -1;
    return;
  }
  if (message.rfind("CONNECT", 0) == 0 && !connected_) {
    connected_ = true;
    status_.processId = static_cast<uint32_t>(child_);
    Publish();
    Report(ERROR_SUCCESS);
  } else if (message.rfind("STATUS ", 0) == 0) {
    ServiceStatus reported;
    if (svc::DecodeStatus(message.substr(7), reported)) {
      reported.processId = static_cast<uint32_t>(child_);
      // STOPPED is published once the program has ended, so that a caller who sees it may start the service
      // again at once; until then it is still stopping.
      reportedStopped_ = reported.currentState == SERVICE_STOPPED;
      if (reportedStopped_) {
        reported.currentState = SERVICE_STOP_PENDING;
        reported.waitHint = 100;
      }
      status_ = reported;
      Publish();
    }
  } else if (message.rfind("DONE ", 0) == 0 && pending_ >= 0) {
    // The reply carries status_, so a STATUS the program sent before DONE is already in the
    // answer.
    Reply(pending_, ERROR_SUCCESS);
  }
}

void Supervisor::OnClient() {
  int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  std::string request;
  if (svc::Receive(client, request, 2000) == 1 && request.rfind("CONTROL ", 0) == 0) {
    // The number starts after the 8 characters of the prefix: "CONTROL 200" gives 200. Control now
    // owns the client and either replies or keeps it as pending_.
    Control(client, static_cast<uint32_t>(std::strtoul(request.c_str() + 8, nullptr, 10)));
  } else {
    Reply(client, ERROR_INVALID_PARAMETER);
  }
}

void Supervisor::Control(int client, uint32_t control) {
  uint32_t accepted = status_.controlsAccepted;
  bool allowed = false;
  switch (control) {
    case SERVICE_CONTROL_STOP: allowed = accepted & SERVICE_ACCEPT_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: allowed = accepted & SERVICE_ACCEPT_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_INTERROGATE: allowed = true; break;
    default:
      // 128 to 255 are the codes a service defines for itself. SHUTDOWN is 5 and lands here too,
      // so clients cannot send it; only Shutdown does.
      if (control < 128 || control > 255) return Reply(client, ERROR_INVALID_PARAMETER);
      allowed = true;
  }
  if (channel_ < 0 || shuttingDown_) return Reply(client, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  if (!allowed) {
    uint32_t state = status_.currentState;
    bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                   state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
    // A service in transition may accept the control later, so it gets a different error from one
    // that has settled and does not take it.
    return Reply(client, pending ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL : ERROR_INVALID_SERVICE_CONTROL);
  }
  if (!svc::Send(channel_, "CONTROL " + std::to_string(control))) return Reply(client, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  pending_ = client;
  controlDeadline_ = TickCount64() + svc::kControlTimeoutMs;
}

// Answers with the code and the current status, then closes the client. Clearing pending_ lets
// Loop accept the next one.
void Supervisor::Reply(int client, long code) {
  svc::Send(client, "REPLY " + std::to_string(code) + " " + svc::EncodeStatus(status_));
  ::close(client);
  if (client == pending_) pending_ = -1;
}

void Supervisor::Shutdown() {
  // Repeated signals must not push killDeadline_ back. The child check matters as well: kill with
  // -1 would signal every process the supervisor may signal.
  if (shuttingDown_ || child_ <= 0) return;
  shuttingDown_ = true;
  killDeadline_ = TickCount64() + svc::kShutdownTimeoutMs;
  if (connected_ && channel_ >= 0 && (status_.controlsAccepted & SERVICE_ACCEPT_SHUTDOWN)) {
    svc::Send(channel_, "CONTROL " + std::to_string(SERVICE_CONTROL_SHUTDOWN));
  } else {
    ::kill(child_, SIGTERM);
  }
}

// Turns the wait status into the final service status. Exit code 3 gives 3, while death by
// SIGABRT, signal 6, gives 128 + 6 = 134. Both count as an abort unless the program had reported
// STOPPED, in which case its own exit codes stay.
void Supervisor::Ended(int waitStatus) {
  uint32_t code = WIFEXITED(waitStatus) ? static_cast<uint32_t>(WEXITSTATUS(waitStatus))
                                        : 128u + static_cast<uint32_t>(WTERMSIG(waitStatus));
  if (!reportedStopped_) {
    status_.win32ExitCode = ERROR_PROCESS_ABORTED;
    status_.serviceSpecificExitCode = code;
  }
  status_.currentState = SERVICE_STOPPED;
  status_.controlsAccepted = 0;
  status_.checkPoint = 0;
  status_.waitHint = 0;
  status_.processId = 0;
  child_ = -1;
  ::close(listen_);  // gone before STOPPED shows: a caller who sees STOPPED finds nobody to control
  listen_ = -1;
  ::unlink(socketPath_.c_str());
  Publish();
  Report(ERROR_SERVICE_REQUEST_TIMEOUT);  // only when the program ended before its dispatcher connected
  // A program may end before its DONE arrives; the client then gets success with the final STOPPED
  // status.
  if (pending_ >= 0) Reply(pending_, ERROR_SUCCESS);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  // Moved before the standard descriptors are replaced below, which could otherwise overwrite it.
  int reportFd = HighFd(std::atoi(argv[1]));
  std::string name = argv[2];
  // Detach: the launcher ends at once and the supervisor lives on outside the starter's process tree.
  pid_t pid = ::fork();
  if (pid < 0) {
    // Same form as Supervisor::Report, a decimal code and a newline, five bytes in all.
    ssize_t written = ::write(reportFd, "1053\n", 5);
    (void)written;
    return 1;
  }
  if (pid > 0) _exit(0);
  int null = ::open("/dev/null", O_RDWR);
  int log = ::open(svc::RuntimePath(name, ".log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
  if (null >= 0) ::dup2(null, 0);
  if (log >= 0) {
    ::dup2(log, 1);
    ::dup2(log, 2);
  }
  if (::chdir("/") != 0) return 1;
  // The lock is taken inside Run, in the forked child, so it belongs to the process that stays.
  return Supervisor(std::move(name), reportFd).Run();
}
