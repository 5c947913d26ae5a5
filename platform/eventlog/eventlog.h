// The machine's event log: entries an administrator must see. Each entry goes to syslog (with the source as
// the ident) and is appended as one line to the event-log file of the machine root, which tests and tools
// read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Entry types, with their Windows numbers.
constexpr uint16_t EVENTLOG_SUCCESS = 0;
constexpr uint16_t EVENTLOG_ERROR_TYPE = 1;
constexpr uint16_t EVENTLOG_WARNING_TYPE = 2;
constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 4;

// The longest text an entry keeps, in bytes.
constexpr size_t kEventTextMax = 255;

// RootDir("log")/"events.log". Each line: local date and time, the source, the type name, the identifier in
// hex, the text with "\" written "\\" and line breaks written "\n" and "\r".
std::filesystem::path EventLogPath();

// The longest head of text of at most maxBytes bytes that does not end inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// An event source, registered for as long as the object lives.
class EventSource {
 public:
  explicit EventSource(std::string source);
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  // Writes one entry with one text (cut to kEventTextMax bytes). False for a type outside the four above or
  // when the event-log file cannot be written; syslog is best effort.
  bool Report(uint16_t type, uint32_t eventId, std::string_view text) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

}  // namespace platform
