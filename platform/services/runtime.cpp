/*
 * Turns service names into registry paths and file names, and carries statuses and messages
 * between processes. The status file and the lock work together: the file says what was last
 * reported, and a lock that can be taken shows that no supervisor stands behind it any more.
 * Statuses have one text form, eight numbers in a fixed order, which the status file uses. Send
 * and Receive move one whole message per call.
 */
#include "platform/services/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/base/base.h"

namespace platform::services {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::filesystem::path Dir() {
  std::filesystem::path dir = RuntimeDir() / "services";
  ::mkdir(dir.c_str(), 0770);
  return dir;
}

}  // namespace

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // unsigned, UTF-8 names pass.
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

std::string KeyPath(std::string_view name) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + std::string(name);
}

std::filesystem::path RuntimePath(std::string_view name, std::string_view suffix) {
  // Folded, with every byte but letters, digits, '-' and '_' in hex, so that names differing only in case
  // share their files and no name can reach outside the folder.
  std::string file;
  for (char c : name) {
    char f = Fold(c);
    if ((f >= 'a' && f <= 'z') || (f >= '0' && f <= '9') || f == '-' || f == '_') {
      file += f;
    } else {
      char hex[4];
      // "My Svc.1" with ".lock" becomes "my%20svc%2e1.lock". '%' is itself written in hex, so an
      // escape can't be confused with a name that contains the same characters.
      std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
      file += hex;
    }
  }
  file += suffix;
  return Dir() / file;
}

RunLock::~RunLock() { Release(); }

bool RunLock::Take(std::string_view name, bool once) {
  Release();
  fd_ = ::open(RuntimePath(name, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd_ < 0) return false;
  // Up to 50 tries with 5 ms after each, about a quarter of a second. Errors other than a held
  // lock or a signal end the tries at once.
  for (int attempt = 0; attempt < (once ? 1 : 50); ++attempt) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    SleepMs(5);
  }
  Release();
  return false;
}

void RunLock::Release() {
  // Closing drops the flock. The file stays, because after an unlink two processes could each lock
  // a different file under the same name.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string EncodeStatus(const ServiceStatus& s) {
  char text[160];
  std::snprintf(text, sizeof text, "%u %u %u %u %u %u %u %u", s.serviceType, s.currentState, s.controlsAccepted,
                s.win32ExitCode, s.serviceSpecificExitCode, s.checkPoint, s.waitHint, s.processId);
  return text;
}

bool DecodeStatus(std::string_view text, ServiceStatus& s) {
  std::istringstream in{std::string(text)};
  ServiceStatus read;
  // The order must match EncodeStatus. On failure s is left unchanged, which ControlService relies
  // on.
  if (!(in >> read.serviceType >> read.currentState >> read.controlsAccepted >> read.win32ExitCode >>
        read.serviceSpecificExitCode >> read.checkPoint >> read.waitHint >> read.processId)) {
    return false;
  }
  s = read;
  return true;
}

bool WriteStatusFile(std::string_view name, const ServiceStatus& status) {
  std::filesystem::path path = RuntimePath(name, ".status");
  // The temporary file lies in the same folder, so the rename replaces the old status in one step
  // and a reader never sees half a line.
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  std::string text = EncodeStatus(status) + "\n";
  // mkstemp creates the file for its owner alone; the mode lets other accounts read the status.
  bool ok = ::fchmod(fd, 0664) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool ReadStatusFile(std::string_view name, ServiceStatus& status) {
  std::ifstream in(RuntimePath(name, ".status"));
  std::string line;
  return in && std::getline(in, line) && DecodeStatus(line, status);
}

bool Send(int fd, std::string_view message) {
  for (;;) {
    // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n) == message.size();
    if (errno != EINTR) return false;
  }
}

int Receive(int fd, std::string& message, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return -1;
  // Messages must fit in 512 bytes, as recv on a SOCK_SEQPACKET socket discards the rest.
  char buffer[512];
  ssize_t n;
  do {
    n = ::recv(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (n == 0) return 0;
  message.assign(buffer, static_cast<size_t>(n));
  return 1;
}

}  // namespace platform::services
