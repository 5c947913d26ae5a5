/*
 * Runs Xvfb and xdotool as child processes. The constructor starts the server, reads the display
 * number from a pipe on its standard output and puts it into DISPLAY; children get the current
 * environment, so a later xdotool run finds that server. The destructor stops it. DISPLAY belongs
 * to the whole process, so displays that overlap must be destroyed in reverse order of creation.
 */
#include "platform/input/tests/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_support {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXdotool = "/usr/bin/xdotool";

pid_t Spawn(const char* program, const std::vector<std::string>& args, int stdoutFd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  // The copies made by dup2 do not carry the close-on-exec flag, so the child keeps 0, 1 and 2
  // while the originals close.
  posix_spawn_file_actions_adddup2(&actions, null, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : null, 1);
  posix_spawn_file_actions_adddup2(&actions, null, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(null);
  return pid;
}

// Waits for a child within the bound; its exit status, or -1.
int Reap(pid_t pid, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal gives 128 plus the signal's number, 143 for SIGTERM, so -1 is left
    // for a time-out or a failed wait.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    usleep(5000);
  }
  return -1;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  // -displayfd 1: the server takes the first free number and writes it to its standard output. -noreset:
  // without it the server resets when its last client leaves and refuses connections for a while.
  pid_ = Spawn(kXvfb, {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, fds[1]);
  // With the parent's write end closed, a server that dies early makes read return 0 and ends the
  // loop below instead of using up the 20 seconds.
  close(fds[1]);
  std::string number;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pid_ > 0 && std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  // name_ stays empty here, which ok() reports, but pid_ is kept so that the destructor still
  // stops a server that started without giving its number.
  if (pid_ <= 0 || number.empty()) {
    error_ = "Xvfb did not start (" + std::string(kXvfb) + ")";
    return;
  }
  name_ = ":" + number;
  if (const char* old = getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = old;
  }
  setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (Reap(pid_, 5000) < 0) {
      kill(pid_, SIGKILL);
      Reap(pid_, 5000);
    }
  }
  if (hadDisplay_) setenv("DISPLAY", oldDisplay_.c_str(), 1);
  else unsetenv("DISPLAY");
}

bool Xdotool(const std::vector<std::string>& args) {
  pid_t pid = Spawn(kXdotool, args, -1);
  return pid > 0 && Reap(pid, 20000) == 0;
}

}  // namespace testing_support
