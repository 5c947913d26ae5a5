#include "platform/base/base.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace platform {

uint32_t CurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint64_t ProcessStartTime(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return 0;
  // The command name (field 2) may hold blanks and parentheses: count fields after its last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(rest >> field)) return 0;
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

bool ProcessAlive(uint32_t pid, uint64_t startTime) {
  if (pid == 0) return false;
  uint64_t now = ProcessStartTime(pid);
  return now != 0 && (startTime == 0 || now == startTime);
}

uint64_t TickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

LocalTime GetLocalTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // localtime_r serialises every caller on the time-zone lock: convert once per second and thread.
  thread_local time_t cachedSecond = -1;
  thread_local tm parts{};
  if (ts.tv_sec != cachedSecond) {
    localtime_r(&ts.tv_sec, &parts);
    cachedSecond = ts.tv_sec;
  }
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_wday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "unknown error";
}

namespace {
struct DebugSink {
  std::mutex lock;
  int fd = -1;
  bool enabled = false;
  DebugSink() {
    const char* target = std::getenv("ZV_DEBUG_OUTPUT");
    if (!target || !*target) return;
    if (std::strcmp(target, "stderr") == 0) {
      fd = STDERR_FILENO;
    } else {
      fd = ::open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    enabled = fd >= 0;
  }
};
}  // namespace
}  // namespace platform

// Plug-in modules compile this layer in too; the one visible symbol binds every copy to the program's sink, so
// that a module that is unloaded leaves nothing of its own behind.
extern "C" __attribute__((visibility("default"))) void* zv_platform_debug_sink() {
  static auto* sink = new platform::DebugSink;  // lives to the very end of the process: reports come from exit paths
  return sink;
}

namespace platform {
namespace {
DebugSink& Sink() { return *static_cast<DebugSink*>(zv_platform_debug_sink()); }
}  // namespace

bool DebugOutputEnabled() { return Sink().enabled; }

void DebugOutput(std::string_view text) {
  DebugSink& sink = Sink();
  if (!sink.enabled) return;
  std::lock_guard guard(sink.lock);
  ssize_t ignored = ::write(sink.fd, text.data(), text.size());
  (void)ignored;
}

std::filesystem::path MainModulePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::filesystem::path ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  if (!*info.dli_fname) return MainModulePath();
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : path;
}

namespace {
struct RangeQuery {
  uintptr_t address;
  int result = -1;
  bool first = true;
};
int CheckModule(dl_phdr_info* info, size_t, void* data) {
  auto* query = static_cast<RangeQuery*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (query->address >= start && query->address < start + header.p_memsz) {
      query->result = query->first ? 1 : 0;  // the first module listed is the main program
      return 1;
    }
  }
  query->first = false;
  return 0;
}
}  // namespace

int BelongsToMainModule(const void* address) {
  RangeQuery query{reinterpret_cast<uintptr_t>(address)};
  dl_iterate_phdr(CheckModule, &query);
  return query.result;
}

namespace {
std::filesystem::path MakeDir(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::filesystem::create_directories(path, ec);
    if (!ec) ::chmod(path.c_str(), 0770);
  }
  return path;
}
}  // namespace

std::filesystem::path MachineRoot() {
  std::filesystem::path root;
  if (const char* env = std::getenv("ZV_ROOT"); env && *env) {
    root = env;
  } else if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    root = std::filesystem::path(state) / "parleon";
  } else {
    const char* home = std::getenv("HOME");
    root = std::filesystem::path(home && *home ? home : "/tmp") / ".local/state/parleon";
  }
  return MakeDir(std::filesystem::absolute(root));
}

std::filesystem::path RootDir(std::string_view relative) { return MakeDir(MachineRoot() / relative); }
std::filesystem::path RuntimeDir() { return RootDir("run"); }
std::filesystem::path SystemDir() { return RootDir("system"); }

std::filesystem::path AppDir() {
  if (const char* env = std::getenv("ZV_APP_DIR"); env && *env) return std::filesystem::absolute(env);
  return MainModulePath().parent_path();
}

std::string SafeFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == '_' || c == '{' || c == '}';
    out += plain ? c : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

namespace {
struct ThreadExitHooks {
  std::vector<std::function<void()>> hooks;
  ~ThreadExitHooks() {
    // A hook may register another (it logs on the way out): run until none is left.
    while (!hooks.empty()) {
      auto current = std::move(hooks);
      hooks.clear();
      for (auto& hook : current) hook();
    }
  }
};
}  // namespace

namespace {
// How far below the process's nice value a priority puts a thread.
int NiceStepsAbove(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::Highest: return 10;
  }
  return 0;
}
}  // namespace

int SetCurrentThreadPriority(ThreadPriority priority) {
  // On Linux the nice value of a process id is that of its first thread; the others are set by their own id.
  errno = 0;
  const int processNice = ::getpriority(PRIO_PROCESS, ::getpid());
  if (processNice == -1 && errno) return errno;
  const int nice = std::max(processNice - NiceStepsAbove(priority), -20);
  if (::setpriority(PRIO_PROCESS, CurrentThreadId(), nice) != 0) return errno;
  return 0;
}

void AtThreadExit(std::function<void()> hook) {
  thread_local ThreadExitHooks hooks;
  hooks.hooks.push_back(std::move(hook));
}

}  // namespace platform
