// Process, thread, time, diagnostics and path services that the suite's libraries build on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// ---- identities -------------------------------------------------------------------------------------------
uint32_t CurrentThreadId();   // kernel thread id, unique machine-wide while the thread lives
uint32_t CurrentProcessId();
// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when it does not exist.
uint64_t ProcessStartTime(uint32_t pid);
// True while the process with this pid and start time lives (a reused pid has another start time).
bool ProcessAlive(uint32_t pid, uint64_t startTime);

// ---- time -------------------------------------------------------------------------------------------------
uint32_t TickCount();    // milliseconds of a monotonic clock, wrapping at 2^32
uint64_t TickCount64();  // the same without wrap
struct LocalTime {
  int year, month, day, dayOfWeek, hour, minute, second, milliseconds;
};
LocalTime GetLocalTime();
void SleepMs(uint32_t milliseconds);

// ---- diagnostics ------------------------------------------------------------------------------------------
std::string SystemErrorText(int error);
// The debugger output sink: a report goes to the file named by ZV_DEBUG_OUTPUT, or to standard error when
// that variable is "stderr"; without it reports are dropped, as they are on a machine without a debugger.
void DebugOutput(std::string_view text);
bool DebugOutputEnabled();

// ---- modules ----------------------------------------------------------------------------------------------
std::filesystem::path MainModulePath();                  // the running program
std::filesystem::path ModulePathOf(const void* address); // the program or library holding address; empty if none
// 1 when address lies in the main program, 0 when it lies in another module, -1 when it lies in none.
int BelongsToMainModule(const void* address);

// ---- well-known folders -----------------------------------------------------------------------------------
// The machine root: $ZV_ROOT, else $XDG_STATE_HOME/parleon, else ~/.local/state/parleon. Created on first use.
std::filesystem::path MachineRoot();
// A folder below the machine root (created with mode 0770 when missing), e.g. RootDir("run").
std::filesystem::path RootDir(std::string_view relative);
std::filesystem::path RuntimeDir();  // sockets, locks and shared segments
std::filesystem::path SystemDir();   // machine-wide settings files
// The application directory: $ZV_APP_DIR, else the folder of the running program.
std::filesystem::path AppDir();
// A name made safe for use as one file name (separators and other odd characters become '_').
std::string SafeFileName(std::string_view name);

// ---- thread priority --------------------------------------------------------------------------------------
// How a thread asks the system to run it. Every priority keeps the normal time-sharing policy, never a
// real-time one: a raised priority is a nice value below the process's, which needs the right to raise it.
enum class ThreadPriority { Normal, Highest };
// Gives the calling thread the nice value of the priority. Returns 0, or the error of a refusal; a refused
// thread keeps the nice value it had (the process's, for a thread started by a normal one).
int SetCurrentThreadPriority(ThreadPriority priority);

// ---- thread end -------------------------------------------------------------------------------------------
// Runs hook when the calling thread ends (hooks of one thread run in registration order).
void AtThreadExit(std::function<void()> hook);

}  // namespace platform
