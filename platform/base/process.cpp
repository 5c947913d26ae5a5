/*
 * Runs external programs without a shell and turns the way they end into a result that can be put
 * in words. A run sends the child's standard output and standard error into one pipe, then
 * alternates between checking for its exit and polling the pipe until the child ends or the time
 * is up. Starting and reaping also work by themselves, for a caller that wants no result.
 */
#include "platform/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {
namespace {

constexpr size_t kOutputKept = 64 * 1024;

// Drops what exceeds the limit, keeping the beginning: with 65000 bytes held, a chunk of 4096 adds
// only 536. The reader still drains the pipe, so a talkative child does not block on a full one.
void Keep(std::string& output, const char* data, size_t size) {
  if (output.size() < kOutputKept) output.append(data, std::min(size, kOutputKept - output.size()));
}

// Reads what the pipe holds now; false once it is at its end (or broken).
bool ReadAvailable(int fd, std::string& output) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      Keep(output, chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means empty but still open, which needs a non-blocking descriptor; on a blocking one
    // the loop would wait here.
    return n < 0 && errno == EAGAIN;
  }
}

ProgramResult Ended(int status, std::string output) {
  ProgramResult result;
  result.output = std::move(output);
  if (WIFEXITED(status)) {
    result.outcome = ProgramResult::Outcome::Exited;
    result.code = WEXITSTATUS(status);
  } else {
    result.outcome = ProgramResult::Outcome::Signalled;
    result.code = WTERMSIG(status);
  }
  return result;
}

}  // namespace

std::string ProgramResult::Failure() const {
  if (Succeeded()) return "";
  // For output that is empty or only line ends, npos + 1 wraps to 0 and nothing is left.
  // "start\nno space\r\n" with exit code 2 gives "it exited with 2: no space".
  const std::string written = output.substr(0, output.find_last_not_of("\r\n") + 1);
  const size_t lineEnd = written.rfind('\n');
  const std::string last = written.substr(lineEnd == std::string::npos ? 0 : lineEnd + 1);
  std::string text;
  switch (outcome) {
    case Outcome::NotStarted: return "it could not be started";
    case Outcome::TimedOut: text = "it did not end in time"; break;
    case Outcome::Signalled: text = "it was ended by signal " + std::to_string(code); break;
    case Outcome::Exited: text = "it exited with " + std::to_string(code); break;
  }
  return last.empty() ? text : text + ": " + last;
}

int StartProgram(const std::vector<std::string>& argv, int output) {
  if (argv.empty()) return -1;
  std::vector<char*> raw;
  for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  }
  pid_t pid = -1;
  // The path is used as given, without a PATH search. The pointers in raw borrow from argv, which
  // outlives this call.
  const bool started = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, raw.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return started ? pid : -1;
}

void ReapInBackground(int pid) {
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs) {
  ProgramResult result;
  int pipeFds[2];
  if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  // The parent's write end must be closed after this, or the pipe would never report its end.
  const pid_t pid = StartProgram(argv, pipeFds[1]);
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    return result;
  }
  int output = pipeFds[0];
  ::fcntl(output, F_SETFL, O_NONBLOCK);
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  for (;;) {
    int status = 0;
    // Checked before the deadline, so an exit noticed in the last round still counts. Output left
    // in the pipe is collected without waiting for its end, which a grandchild could hold off.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (output >= 0) {
        ReadAvailable(output, text);
        ::close(output);
      }
      if (exited >= 0) ::close(exited);
      return Ended(status, std::move(text));
    }
    // Rounded up: a part of a millisecond still left is waited for, so that the run never ends before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd watched[2];
    nfds_t count = 0;
    if (output >= 0) watched[count++] = {output, POLLIN, 0};
    if (exited >= 0) watched[count++] = {exited, POLLIN, 0};
    // Without a process descriptor the exit is looked for again every 50 ms.
    const int wait = exited >= 0 ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 50));
    if (::poll(watched, count, wait) < 0 && errno != EINTR) break;
    // Slot 0 belongs to the pipe only while output is open; afterwards the process descriptor
    // moves into it.
    if (output >= 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadAvailable(output, text)) {
      ::close(output);
      // A pipe at its end would wake every poll at once, so it leaves the set.
      output = -1;
    }
  }
  if (output >= 0) ::close(output);
  if (exited >= 0) ::close(exited);
  // The child is not killed on a timeout; the background wait keeps it from staying a zombie once
  // it ends.
  ReapInBackground(pid);
  result.outcome = ProgramResult::Outcome::TimedOut;
  result.output = std::move(text);
  return result;
}

}  // namespace platform
