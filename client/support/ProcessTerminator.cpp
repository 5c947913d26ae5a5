/*
 * Ends one running program of the suite, found by its executable name. Kill walks the process ids
 * in ascending order and accepts a process only if it runs as the caller's user, has the wanted
 * file name and lies directly in one of the suite's own folders. The match is pinned by a
 * descriptor and asked to close with SIGTERM; SIGKILL follows if it outlasts the wait.
 */
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/support/Paths.h"
#include "client/support/ServiceHelper.h"
#include "platform/base/base.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCloseWaitMs = 5000;

// Owns a process file descriptor: signals and waits reach exactly the process it was opened for.
class PidFd {
 public:
  explicit PidFd(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~PidFd() {
    if (fd_ >= 0) close(fd_);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  bool valid() const { return fd_ >= 0; }
  bool Signal(int signal) const { return syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0; }
  // True when the process ended within the time.
  bool WaitEnd(int timeoutMs) const {
    // A process descriptor becomes readable when its process ends, so poll returns 0 only when the
    // time runs out first.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
  }

 private:
  int fd_;
};

// Resolves links and dots so that two spellings of one folder compare equal; on an error the path
// is used as given.
fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(path, ec);
  return ec ? path : result;
}

// The folders whose programs are the suite's own: the installation folder and the application folder.
std::vector<fs::path> OwnFolders() {
  return {Canonical(support::InstallPath("")), Canonical(platform::AppDir())};
}

fs::path ExecutableOf(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  // An empty path, for a process that has gone or whose link cannot be read, makes IsOwnProgram
  // reject it.
  return ec ? fs::path() : exe;
}

bool RunsAsCaller(pid_t pid) {
  struct stat info {};
  return stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == getuid();
}

bool IsOwnProgram(pid_t pid, const std::string& program, const std::vector<fs::path>& folders) {
  if (!RunsAsCaller(pid)) return false;
  fs::path exe = ExecutableOf(pid);
  if (exe.empty() || strcasecmp(exe.filename().c_str(), program.c_str()) != 0) return false;
  fs::path folder = Canonical(exe.parent_path());
  return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

std::vector<pid_t> ProcessIds() {
  std::vector<pid_t> ids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only names made of digits are processes; entries such as "self" are passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// "zvLSS.exe" names the program zvLSS.
std::string ProgramName(const char* executable) {
  std::string name = fs::path(executable).filename().string();
  // A backslash is an ordinary character to fs::path here, so "C:\Apps\zvLSS.exe" arrives whole
  // and is cut to "zvLSS.exe" by hand.
  size_t backslash = name.find_last_of('\\');
  if (backslash != std::string::npos) name = name.substr(backslash + 1);
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace

bool CProcessTerminator::Kill(const char* executable) {
  if (!executable || !*executable) return false;
  const std::string program = ProgramName(executable);
  const std::vector<fs::path> folders = OwnFolders();
  const pid_t self = getpid();
  for (pid_t pid : ProcessIds()) {
    if (pid == self || !IsOwnProgram(pid, program, folders)) continue;
    PidFd process(pid);
    // Checked again through the descriptor's process: the id may have been reused since the walk.
    if (!process.valid() || !IsOwnProgram(pid, program, folders)) continue;
    if (!process.Signal(SIGTERM)) return false;
    if (process.WaitEnd(static_cast<int>(support::WaitRealMs(kCloseWaitMs)))) return true;
    // True here means that the signal was delivered; the end of the process is not awaited.
    return process.Signal(SIGKILL);
  }
  return false;
}
