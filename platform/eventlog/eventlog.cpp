#include "platform/eventlog/eventlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/base/base.h"

namespace platform {

namespace {

// openlog keeps the ident pointer and is process-wide, so entries of all sources take turns.
std::mutex syslogLock;

const char* TypeName(uint16_t type) {
  switch (type) {
    case EVENTLOG_SUCCESS: return "SUCCESS";
    case EVENTLOG_ERROR_TYPE: return "ERROR";
    case EVENTLOG_WARNING_TYPE: return "WARNING";
    case EVENTLOG_INFORMATION_TYPE: return "INFORMATION";
    default: return nullptr;
  }
}

int SyslogPriority(uint16_t type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

// One entry must stay one line of the file.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AppendLine(const std::string& line) {
  int fd = ::open(EventLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) return false;
  // Writers of other processes append whole lines, never interleaved.
  ::flock(fd, LOCK_EX);
  bool written = WriteAll(fd, line);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return written;
}

}  // namespace

std::filesystem::path EventLogPath() { return RootDir("log") / "events.log"; }

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  // Step back over continuation bytes to the start of the sequence the cut falls into.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

EventSource::EventSource(std::string source) : source_(std::move(source)) {}

bool EventSource::Report(uint16_t type, uint32_t eventId, std::string_view text) const {
  const char* typeName = TypeName(type);
  if (typeName == nullptr) return false;
  std::string message(CutUtf8(text, kEventTextMax));
  {
    std::lock_guard<std::mutex> guard(syslogLock);
    openlog(source_.c_str(), LOG_PID, LOG_USER);
    syslog(SyslogPriority(type), "%s", message.c_str());
    closelog();
  }
  LocalTime t = GetLocalTime();
  char head[96];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.milliseconds);
  char tail[48];
  std::snprintf(tail, sizeof tail, " %s 0x%08X ", typeName, eventId);
  return AppendLine(head + Escaped(source_) + tail + Escaped(message) + "\n");
}

}  // namespace platform
