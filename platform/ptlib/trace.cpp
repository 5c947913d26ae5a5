/*
 * Turns a traced statement into one tab-separated line and sends it to the current text file, or
 * to standard error when none is set. Write first asks CanTrace, then builds the whole line
 * without holding the lock, and takes the lock only to hand the line out. SetStream and
 * DetachStream change the file under that same lock, so a file is not swapped while a line is
 * going into it.
 */
#include "platform/ptlib/trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/base/base.h"
#include "platform/ptlib/textfile.h"
#include "platform/ptlib/thread.h"

namespace platform::trace {

namespace {
std::atomic<int> g_level{0};

struct Output {
  std::mutex lock;  // one line at a time, and no line to a stream that is being replaced
  TextFile* file = nullptr;
};
// Built on first use, so a trace call made while other static objects are being set up still finds
// a working lock.
Output& Out() {
  static Output out;
  return out;
}

std::string RightAligned(std::string_view text, size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out.append(text);
  return out;
}

std::string ThreadColumn() {
  std::string name = CurrentThreadName();
  if (name.empty()) name = "ThreadID=";
  // A long name keeps both ends: 30 characters become the first 10, three dots and the last 10,
  // exactly the column's 23.
  if (name.size() > 23) name = name.substr(0, 10) + "..." + name.substr(name.size() - 10);
  return RightAligned(name, 23);
}
}  // namespace

void SetLevel(int level) { g_level = level; }
int Level() { return g_level; }
// The level is read once, so both comparisons see the same value even if another thread changes
// it.
bool CanTrace(int level) {
  const int current = g_level;
  return current > 0 && level <= current;
}

void SetStream(TextFile* file) {
  std::lock_guard guard(Out().lock);
  Out().file = file;
}

void DetachStream(TextFile* file) {
  std::lock_guard guard(Out().lock);
  if (Out().file == file) Out().file = nullptr;
}

std::string LinePrefix(std::string_view sourceFile, int sourceLine) {
  const LocalTime t = GetLocalTime();
  char time[32];
  std::snprintf(time, sizeof time, "%02d/%02d %02d:%02d:%02d.%03d", t.month, t.day, t.hour, t.minute, t.second,
                t.milliseconds);
  char id[16];
  std::snprintf(id, sizeof id, "%04x", CurrentThreadId());
  const size_t slash = sourceFile.find_last_of("/\\");
  if (slash != std::string_view::npos) sourceFile.remove_prefix(slash + 1);
  std::string line = time;
  line += '\t';
  line += ThreadColumn();
  line += '\t';
  line += id;
  line += '\t';
  line += RightAligned(sourceFile, 16);
  line += '(' + std::to_string(sourceLine) + ")\t";
  return line;
}

void Write(int level, std::string_view sourceFile, int sourceLine, std::string_view text) {
  if (!CanTrace(level)) return;
  std::string line = LinePrefix(sourceFile, sourceLine);
  line.append(text);
  line += '\n';
  std::lock_guard guard(Out().lock);
  if (TextFile* file = Out().file) {
    // The check comes before the write and under the lock, so no other line can slip in between.
    if (auto* limited = dynamic_cast<SizeLimitedTextFile*>(file)) limited->CheckSizeLimit();
    file->Write(line);
  } else {
    std::string_view rest = line;
    while (!rest.empty()) {
      ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
}

std::string HexDump(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t start = 0; start < length; start += 16) {
    const size_t end = std::min(length, start + 16);
    out += "  ";
    // Runs over all 16 places even on a short last line; the blanks keep the character column
    // aligned.
    for (size_t i = start; i < start + 16; ++i) {
      if (i == start + 8) out += ' ';
      if (i < end) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        out += ' ';
      } else {
        out += "   ";
      }
    }
    out += "  ";
    for (size_t i = start; i < end; ++i) out += (bytes[i] >= 0x20 && bytes[i] < 0x7f) ? char(bytes[i]) : '.';
    out += '\n';
  }
  return out;
}

void Assertion(std::string_view text, std::string_view unit, int line) {
  std::string report = "Assertion fail: ";
  report.append(text);
  report += ", ";
  report.append(unit);
  report += ", line " + std::to_string(line);
  Write(1, unit, line, report);
}

}  // namespace platform::trace
