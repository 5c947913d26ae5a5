/*
 * Sets up the trace log of the phone library and passes trace lines to the platform's trace
 * stream. ImpTrace opens a size-limited file, writes a header describing the process and system,
 * and attaches the file as the stream, keeping ownership itself. The size limit and append flag
 * are read when a file is opened and are also forwarded to one already open. The free functions
 * need no ImpTrace object: they check the trace level, which is shared by the whole process, and
 * write through the platform trace.
 */
#include "phoneproto/LankoTrace.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>

#include "phoneproto/LankoComponent.h"
#include "phoneproto/LankoMsg.h"
#include "platform/base/base.h"
#include "platform/ptlib/trace.h"

bool PZvLogFile::Write(std::string_view text) {
  // Several writers of one file must not overwrite each other.
  if (append_) SeekToEnd();
  return SizeLimitedTextFile::Write(text);
}

// Only one call in fifty reaches the real size check, so the file can grow past its limit in
// between. After a reset the header is written again, so the restarted file still tells which
// process it belongs to.
bool PZvLogFile::CheckSizeLimit() {
  if (++m_checkCount % 50 != 0) return false;
  if (!SizeLimitedTextFile::CheckSizeLimit()) return false;
  ++m_resetCount;
  Write(m_headerText + "\n\n****************************** Just reset log file *** resetCounter = " +
        std::to_string(m_resetCount) + "\n\n");
  return true;
}

namespace {

// A module file as the header describes it: its path padded to 85 columns, version text and modification time.
std::string ModuleDescription(const std::filesystem::path& module) {
  if (module.empty()) return {};
  std::string path = module.string().substr(0, 499);
  struct stat st {};
  tm local{};
  if (::stat(module.c_str(), &st) != 0 || !localtime_r(&st.st_mtime, &local)) return path;
  // Padding aligns the columns; a path longer than 85 characters is kept whole and pushes them to
  // the right.
  if (path.size() < 85) path.append(85 - path.size(), ' ');
  char tail[128];
  // No version resources here: the version column stays empty.
  std::snprintf(tail, sizeof tail, " %-12s *** %02d/%02d/%4d %02d:%02d:%02d", "", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return path + tail;
}

}  // namespace

// An absolute path is returned as it is. With /tmp as the working directory, "logs/a.txt" becomes
// "/tmp/logs/a.txt". If the directory cannot be read or does not fit the buffer, the path comes
// back unchanged.
std::string TraceFullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[1000];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// Creating the object sets the level for the whole process, replacing one chosen earlier.
ImpTrace::ImpTrace() { platform::trace::SetLevel(4); }

ImpTrace::~ImpTrace() { CloseTraceFile(); }

std::string ImpTrace::HeaderText(const std::string& fullPath) const {
  std::string header;
  const time_t now = ::time(nullptr);
  char when[64];
  tm local{};
  if (localtime_r(&now, &local) && std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local)) {
    header += "Runtime : ";
    header += when;
    header += "\n" + std::string(118, '=');
    header += "\n\n  LogFile     : " + fullPath;
    header += "\n  Apllication : " + ModuleDescription(platform::MainModulePath());
    header += "\n  ProcessID   : " + std::to_string(platform::CurrentProcessId());
    // The address of a function defined here leads to the module that contains this code, which
    // can differ from the main program.
    header += "\n  Dll         : " + ModuleDescription(platform::ModulePathOf(reinterpret_cast<const void*>(&CreateZvTrace)));
    header += "\n\n";
  }
  const ZorvaneLanko& process = LankoProcess();
  // Cleared first, so the strings are empty if uname fails.
  utsname os{};
  ::uname(&os);
  header += std::string(process.productName) + " Version " + "5.7.0.147" + " ( " + "2010.05.12" + " ) by " +
            process.manufacturer + " on " + "Unix" + " " + os.sysname + " (" + os.release + "-" + os.machine +
            "')\n";
  return header;
}

bool ImpTrace::OpenTraceFile(const char* path) {
  // The trace stream must let go of the file before it is destroyed, or later lines would go to a
  // dead object.
  if (m_file) {
    platform::trace::DetachStream(m_file.get());
    m_file.reset();
  }
  // A null or empty path just closes the current file and counts as success.
  if (!path || !*path) return true;
  auto file = std::make_unique<PZvLogFile>();
  file->SetMaxSize(m_maxFileSize);
  file->SetAppend(m_appendFlag);
  // The previous file is already closed here, so a failed open leaves no trace file.
  if (!file->Open(path)) return false;
  if (m_maxFileSize > 0) {
    // A file that already holds half the limit starts afresh now.
    file->SetMaxSize(m_maxFileSize / 2);
    // Calls the base version directly, which avoids the one-in-fifty counter and the header
    // rewrite. With a limit of 1000 bytes, this one check runs against 500.
    file->platform::SizeLimitedTextFile::CheckSizeLimit();
    file->SetMaxSize(m_maxFileSize);
  }
  const std::string header = HeaderText(TraceFullPath(path));
  // Stored before the stream is attached, so that a later reset has a header to repeat.
  file->SetHeaderText(header);
  file->SeekToEnd();
  file->Write("\n\n" + header + "\n");
  m_file = std::move(file);
  platform::trace::SetStream(m_file.get());
  return true;
}

// Levels up to 3 switch brief message traces on; 4 and above switch them off.
void ImpTrace::SetTraceLevel(int level) {
  SetBriefMessageTrace(level <= 3);
  platform::trace::SetLevel(level);
}

int ImpTrace::GetTraceLevel() { return platform::trace::Level(); }

void ImpTrace::SetMaxFileSize(int bytes) {
  // A negative size becomes 0, for which OpenTraceFile skips its half-limit check.
  m_maxFileSize = bytes < 0 ? 0u : static_cast<uint32_t>(bytes);
  if (m_file) m_file->SetMaxSize(m_maxFileSize);
}

void ImpTrace::SetFileFlag(bool append) {
  m_appendFlag = append;
  if (m_file) m_file->SetAppend(append);
}

// Returns null instead of throwing when memory runs out; the caller owns the object.
ZorvaneTrace* CreateZvTrace() { return new (std::nothrow) ImpTrace(); }

// Has no caller position to report, so its lines carry this function's own file and line.
void ZvWriteTrace(int level, const char* text) {
  if (!text || !platform::trace::CanTrace(level)) return;
  platform::trace::Write(level, __FILE__, __LINE__, text);
}

void ZvWriteTraceEx(int level, const char* sourceFile, int sourceLine, const char* text) {
  if (!text || !platform::trace::CanTrace(level)) return;
  std::string_view line = text;
  // The caller's own line end is dropped (the trace ends every line itself), but only after more than two
  // characters: "ab\n" stays whole, "abc\r\n" keeps its carriage return.
  if (line.size() > 3 && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  platform::trace::Write(level, sourceFile ? sourceFile : "", sourceLine, line);
}

namespace {
struct ExceptionRow {
  uint32_t code;
  const char* name;
};
constexpr ExceptionRow kExceptions[] = {
    {0x80000001, "Guard Page"},
    {0x80000002, "Datatype Misalignment"},
    {0x80000003, "Breakpoint"},
    {0x80000004, "Single Step"},
    {0xC0000005, "Access Violation"},
    {0xC0000006, "In Page Error"},
    {0xC0000008, "Invalid Handle"},
    {0xC0000017, "No Memory"},
    {0xC000001D, "Illegal Instruction"},
    {0xC0000025, "Noncontinuable Exception"},
    {0xC0000026, "Invalid Disposition"},
    {0xC000008C, "Array Bounds Exceeded"},
    {0xC000008D, "Float Denormal Operand"},
    {0xC000008E, "Float Divide by Zero"},
    {0xC000008F, "Float Inexact Result"},
    {0xC0000090, "Float Invalid Operation"},
    {0xC0000091, "Float Overflow"},
    {0xC0000092, "Float Stack Check"},
    {0xC0000093, "Float Underflow"},
    {0xC0000094, "Integer Divide by Zero"},
    {0xC0000095, "Integer Overflow"},
    {0xC0000096, "Privileged Instruction"},
    {0xC00000FD, "Stack Overflow"},
    {0xE06D7363, "Microsoft C++ Exception"},
};
}  // namespace

// The result is 1 for any code; the name goes only to the trace, at level 4. The code is printed
// as a signed decimal, so 0xC0000005 appears as -1073741819 with "Access Violation". An unlisted
// code gets an empty name.
int ExceptionCodeName(uint32_t code) {
  const char* name = "";
  for (const auto& row : kExceptions)
    if (row.code == code) name = row.name;
  if (platform::trace::CanTrace(4)) {
    platform::trace::Write(4, __FILE__, __LINE__,
                           "LogChan\tFatalError : errcode = " + std::to_string(static_cast<int32_t>(code)) +
                               " *** " + name);
  }
  return 1;
}
