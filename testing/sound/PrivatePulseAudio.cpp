/*
 * Starts the pulseaudio program as a child process and points this process at it through
 * PULSE_SERVER. The constructor writes the configuration, spawns the child with a small
 * environment, opens a pidfd for it and lets WaitForSocket wait until a connection succeeds.
 * PULSE_SERVER is changed once the server is ready, and the destructor uses the same ready_ flag
 * to undo the change before Stop ends the child. After a failed start Ready() gives false, and
 * Log() shows what the server wrote.
 */
#include "testing/sound/PrivatePulseAudio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace sound_testing {

namespace {

constexpr const char* kProgram = "/usr/bin/pulseaudio";
constexpr int kStopWaitMs = 5000;

using Clock = std::chrono::steady_clock;

// Never below 0, since a negative timeout would make poll wait without limit.
int Remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The socket file exists from bind on, but connect succeeds only after listen, so a real
// connection is tried.
bool Answers(const std::filesystem::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool PrivatePulseAudio::Installed() { return ::access(kProgram, X_OK) == 0; }

PrivatePulseAudio::PrivatePulseAudio(const std::filesystem::path& folder, int timeoutMs) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  const std::filesystem::path config = folder_ / "server.pa";
  {
    // The block closes the file, and so flushes it, before the server reads it.
    std::ofstream out(config);
    out << "load-module module-null-sink sink_name=" << kSink << "\n"
        << "load-module module-null-source source_name=" << kSource << "\n"
        << "set-default-sink " << kSink << "\n"
        << "set-default-source " << kSource << "\n"
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << Socket().string() << "\n";
  }
  // The server keeps its state in the folder; the environment names only what it needs.
  std::vector<std::string> env = {"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
                                  "XDG_CONFIG_HOME=" + (folder_ / "config").string(), "PATH=/usr/bin:/bin"};
  // Without daemonizing the server stays the process that pid_ names, which the pidfd and Stop
  // rely on.
  std::vector<std::string> args = {kProgram, "-n", "-F", config.string(), "--daemonize=no", "--exit-idle-time=-1",
                                   "--disallow-exit", "--use-pid-file=no", "--system=no", "--log-target=stderr"};
  // The pointers lead into args and env, which must not change until posix_spawn returns.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (folder_ / "server.log").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int rc = posix_spawn(&pid_, kProgram, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // Makes Stop return at once, as there is no child.
    pid_ = -1;
    return;
  }
  // A pidfd becomes readable when the process ends, so poll can wait for that. It is -1 where the
  // kernel lacks the call.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  ready_ = WaitForSocket(timeoutMs);
  if (!ready_) return;
  if (const char* old = std::getenv("PULSE_SERVER")) {
    // The flag tells a variable set to an empty text, which is restored, from one that was not
    // set, which is removed.
    hadServer_ = true;
    oldServer_ = old;
  }
  ::setenv("PULSE_SERVER", ("unix:" + Socket().string()).c_str(), 1);
}

bool PrivatePulseAudio::WaitForSocket(int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The watch is set before the first look at the socket, so a file made between look and poll
  // still wakes it.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  ::inotify_add_watch(watch, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
  bool ready = false;
  while (!ready) {
    if (std::filesystem::exists(Socket()) && Answers(Socket())) {
      ready = true;
      break;
    }
    const int left = Remaining(end);
    if (left == 0) break;
    // Woken by a new file in the folder, or by the server's end; a socket bound but not yet listening is
    // looked at again after a short wait on the same events.
    pollfd fds[2] = {{watch, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    const int waitMs = std::filesystem::exists(Socket()) ? std::min(left, 20) : left;
    // Without a pidfd one entry is polled, and fds[1].revents keeps its initial 0.
    if (::poll(fds, pidfd_ >= 0 ? 2 : 1, waitMs) > 0) {
      if (fds[1].revents & POLLIN) break;  // the server ended
      // The queued events are drained, or the next poll would return at once; the non-blocking
      // read ends the loop.
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
  }
  ::close(watch);
  return ready;
}

void PrivatePulseAudio::Stop() {
  // kill with 0 or -1 would signal a whole group of processes, so this guard must stay first.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  bool ended = false;
  if (pidfd_ >= 0) {
    pollfd fd{pidfd_, POLLIN, 0};
    ended = ::poll(&fd, 1, kStopWaitMs) > 0;
  }
  // Without a pidfd there is no waiting, and SIGKILL follows at once. The pid still names the
  // child here, because it is not reaped before waitpid.
  if (!ended) ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
}

PrivatePulseAudio::~PrivatePulseAudio() {
  if (ready_) {
    if (hadServer_)
      ::setenv("PULSE_SERVER", oldServer_.c_str(), 1);
    else
      ::unsetenv("PULSE_SERVER");
  }
  Stop();
}

std::string PrivatePulseAudio::Log() const {
  std::ifstream in(folder_ / "server.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace sound_testing
