/*
 * Builds trace lines and passes them to one shared log object. A line starts in print, which
 * formats the message into a pooled buffer; printText then adds the thread id, thread name, source
 * position and indentation, and LogText hands the result over under a lock. InitLogger has to run
 * first, since LogText drops text while there is no log object. Names and indentation are kept per
 * thread in a map with its own lock, and EnterExitLog shifts that indentation for the lifetime of
 * a scope.
 */
#include "common/ZvLoggerUtil.h"

#include <strings.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/TempCharBuffer.h"
#include "logging/ZvMarl.h"
#include "platform/base/base.h"

#ifndef ZV_LOGGER_LEVEL_PREFIX
#define ZV_LOGGER_LEVEL_PREFIX "Sipora"
#endif

namespace {

constexpr int kMaxLocationWidth = 30;

// The first lock guards logUtil and locationWidth, indentLock guards the items and their contents.
// No method here holds both at once, so there is no lock order to keep. A level of -1 means off:
// Enabled needs 0 <= level <= current, which nothing meets then.
struct FrontEnd {
  CriticalSection lock;
  ZvLogUtil* logUtil = nullptr;
  std::atomic<int> level{-1};
  int locationWidth = 0;
  CriticalSection indentLock;
  std::map<unsigned, IndentDataItem*> items;
};

FrontEnd& State() {
  static FrontEnd* state = new FrontEnd;  // threads may still log while statics are destroyed
  return *state;
}

void DebugLine(const char* text) {
  std::string line = text;
  line += '\n';
  platform::DebugOutput(line);
}

// Has to run on the ending thread itself, because RemoveIndentData finds the item by the current
// thread id.
void DetachThreadCallback(void*, const char*) { ZvLoggerUtil::RemoveIndentData(); }

// The calling thread's item, made on first need; called with the indent lock held.
IndentDataItem* ItemLocked() {
  FrontEnd& state = State();
  unsigned id = platform::CurrentThreadId();
  auto found = state.items.find(id);
  if (found != state.items.end()) return found->second;
  auto* item = new IndentDataItem(id);
  state.items.emplace(id, item);
  // Registered when the item is made, so that the item goes with its thread and a later thread
  // given the same id does not inherit its name and indentation.
  platform::AtThreadExit(&ZvLoggerUtil::RemoveIndentData);
  return item;
}

// The index is not checked: level must be 0 to 5. The prefix and the tag are adjacent literals
// that join into one, such as "Sipora[ERROR]".
const char* LevelText(int level) {
  static const char* const texts[6] = {ZV_LOGGER_LEVEL_PREFIX "[FATAL]", ZV_LOGGER_LEVEL_PREFIX "[ERROR]",
                                       ZV_LOGGER_LEVEL_PREFIX "[WARN ]", ZV_LOGGER_LEVEL_PREFIX "[INFO ]",
                                       ZV_LOGGER_LEVEL_PREFIX "[DEBUG]", ZV_LOGGER_LEVEL_PREFIX "[TRACE]"};
  return texts[level];
}

}  // namespace

// The first call that gets a log object wins. A later one returns without touching level or width,
// which SetLogLevel can change; after a failed creation logUtil is still null, so another call may
// try again.
void ZvLoggerUtil::InitLogger(const char* logFile, int level, bool enable, int locationWidth) {
  FrontEnd& state = State();
  DebugLine("[+] [ZvLoggerUtil::InitLogger]");
  {
    CriticalSectionLock guard(state.lock);
    if (state.logUtil) {
      DebugLine("ZvLoggerUtil::InitLogger: logUtil is already initialized");
      return;
    }
    DebugLine("[ZvLoggerUtil::InitLogger]: CreateZvLogUtil");
    state.logUtil = CreateZvLogUtil(logFile);
    DebugLine("[ZvLoggerUtil::InitLogger]: CreateZvLogUtil done.");
    if (!state.logUtil) {
      state.level = -1;
      return;
    }
    DebugLine("[ZvLoggerUtil::InitLogger]: Checking trace level");
    DebugLine(enable ? "MARL IS ENABLE" : "MARL IS DISABLE");
    // With enable false the given level is ignored: level 4 becomes -1 and even fatal lines fail
    // Enabled.
    state.level = enable ? level : -1;
    state.logUtil->SetTraceLevel(state.level);
    state.logUtil->SetLevelSeparator(" ");
    state.logUtil->SetPrefixSeparator("  ");
    state.logUtil->SetDateFormat(true, false);
    state.logUtil->ShowTime(true, true);
    for (int i = 0; i < 6; ++i) state.logUtil->SetLevelName(i, LevelText(i));
    state.locationWidth = locationWidth;
  }
  if (BelongExecuteModule(reinterpret_cast<const void*>(&DetachThreadCallback)) != 0) {
    if (SubscribeZvMarlDetachThreadEvent(&DetachThreadCallback)) {
      LogText(3, "SubscribeZvMarlDetachThreadEvent : success");
    } else {
      LogText(0, "SubscribeZvMarlDetachThreadEvent : false");
    }
  } else {
    LogText(3,
            "SubscribeZvMarlDetachThreadEvent : don't need to call this function from DLL but call "
            "RemoveIndentData() from DllMain ");
  }
  DebugLine("[-] [ZvLoggerUtil::InitLogger]");
}

// The lock is held while the object is destroyed, so no LogText call can be using it. Later lines
// are dropped, and InitLogger may be called again. Thread items are left alone.
void ZvLoggerUtil::CleanupLogger() {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.lock);
  if (state.logUtil) DestroyZvLogUtil(state.logUtil);
  state.logUtil = nullptr;
  state.level = -1;
}

void ZvLoggerUtil::SetLogLevel(int level, bool enable, int locationWidth) {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.lock);
  // Without a log object the values are not remembered: a level set before InitLogger is lost.
  if (!state.logUtil) return;
  DebugLine(enable ? "MARL IS ENABLE" : "MARL IS DISABLE");
  state.level = enable ? level : -1;
  state.logUtil->SetTraceLevel(state.level);
  state.locationWidth = locationWidth;
}

bool ZvLoggerUtil::Enabled(int level) {
  // Relaxed order is enough because no other data is reached through the level; LogText checks the
  // pointer again under the lock.
  int current = State().level.load(std::memory_order_relaxed);
  return level >= 0 && level <= 5 && level <= current;
}

int ZvLoggerUtil::GetLevel() { return State().level; }

void ZvLoggerUtil::LogText(int level, const char* text) {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.lock);
  if (state.logUtil) state.logUtil->LogText(level, text);
}

void ZvLoggerUtil::Info(const char* format, ...) {
  if (!Enabled(3)) return;
  char message[4096];
  va_list args;
  va_start(args, format);
  // Text above 4095 characters is cut to fit the stack buffer.
  safeVsnprintf(message, sizeof message, format, args);
  va_end(args);
  LogText(3, message);
}

int ZvLoggerUtil::GetLocationWidth() {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.lock);
  // A configured width of 50 gives 30, one of 12 stays 12.
  return std::min(state.locationWidth, kMaxLocationWidth);
}

void ZvLoggerUtil::SetThreadLogName(const char* name) {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.indentLock);
  IndentDataItem* item = ItemLocked();
  // Clearing all 21 bytes and copying at most 20 keeps the last one zero, which strncpy alone
  // would not ensure for a long name. A null name clears the old one.
  std::memset(item->name_, 0, sizeof item->name_);
  if (name) std::strncpy(item->name_, name, sizeof item->name_ - 1);
}

void ZvLoggerUtil::RemoveIndentData() {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.indentLock);
  auto found = state.items.find(platform::CurrentThreadId());
  // A thread may have no item, or have had it removed already, so a repeated call does nothing.
  if (found == state.items.end()) return;
  delete found->second;
  state.items.erase(found);
}

int ZvLoggerUtil::GetIndentDataCount() {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.indentLock);
  return static_cast<int>(state.items.size());
}

// Copies the values out under the lock, so that the caller never keeps a pointer to an item that
// may be deleted.
void ZvLoggerUtil::ThreadData(std::string& name, int& indent) {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.indentLock);
  IndentDataItem* item = ItemLocked();
  name = item->name_;
  indent = item->indent_;
}

void ZvLoggerUtil::ChangeIndent(bool add) {
  FrontEnd& state = State();
  CriticalSectionLock guard(state.indentLock);
  IndentDataItem* item = ItemLocked();
  if (add) {
    item->AddIndent();
  } else {
    item->SubtractIndent();
  }
}

void ZvLoggerUtil::LogMemoryUsage(const char* prefix) {
  if (!Enabled(4)) return;
  double privateMiB = 0, virtualUsedMiB = 0;
  std::ifstream status("/proc/self/status");
  std::string key;
  // Reads word by word; numbers and units of other entries simply match no key. "VmSize: 2048 kB"
  // gives 2.0.
  while (status >> key) {
    long long kib = 0;
    if (key == "RssAnon:" && status >> kib) privateMiB = kib / 1024.0;
    if (key == "VmSize:" && status >> kib) virtualUsedMiB = kib / 1024.0;
  }
  struct sysinfo info {};
  sysinfo(&info);
  // The counts are in units of mem_unit bytes; widening before the multiplication keeps large
  // memories from overflowing a 32-bit long.
  long long totalPhys = static_cast<long long>(info.totalram) * info.mem_unit / 1048576;
  long long freePhys = static_cast<long long>(info.freeram + info.bufferram) * info.mem_unit / 1048576;
  long long usedPhys = totalPhys - freePhys;
  // 2^47 bytes divided by 2^20 bytes per MiB is 2^27 = 134217728.
  const double virtualTotalMiB = 134217728.0;  // the 47-bit user address space
  char line[1024];
  safeSnprintf(line, sizeof line,
               "%s VirtualMemForProcess = %.2lf MB, #indentData = %d *** System usage: %d/%d = %0.2lf%% physical "
               "mem,  %d/%d = %0.2lf%% virtual memory",
               prefix ? prefix : "", privateMiB, GetIndentDataCount(), static_cast<int>(usedPhys),
               static_cast<int>(totalPhys), totalPhys ? 100.0 * usedPhys / totalPhys : 0.0,
               static_cast<int>(virtualUsedMiB), static_cast<int>(virtualTotalMiB),
               100.0 * virtualUsedMiB / virtualTotalMiB);
  LogLocation(4, nullptr, 0).printText(line);
}

// ---- trace lines ------------------------------------------------------------------------------------------

LogLocation::LogLocation(int level, const char* sourcePath, int line) : line_(line), level_(level) {
  if (sourcePath) {
    const char* base = sourcePath;
    for (const char* p = sourcePath; *p; ++p) {
      if (*p == '\\' || *p == '/') base = p + 1;
    }
    file_ = base;
  }
}

void LogLocation::print(const char* format, ...) const {
  if (level_ < 0 || level_ > 5) return;
  TempCharBuffer message;
  va_list args;
  va_start(args, format);
  safeVsnprintf(message, TempCharBuffer::BUFFER_LENGTH, format, args);
  va_end(args);
  printText(message.getConstCharPtr());
}

// Pads the location to width + indent, so indentation moves the message and not the columns before
// it: with width 20 and indent 4 the message starts 24 characters after the location does.
void LogLocation::printText(const char* message) const {
  if (level_ < 0 || level_ > 5) return;
  std::string name;
  int indent = 0;
  ZvLoggerUtil::ThreadData(name, indent);
  int width = ZvLoggerUtil::GetLocationWidth();
  char location[99] = "";
  if (line_ != 0 && width > 0 && !file_.empty()) {
    safeSnprintf(location, sizeof location, "%s(%d)", file_.c_str(), line_);
    size_t length = file_.size();
    // Drops the extension only when the location is too wide: at width 15, "Transport.cpp(120)"
    // with 18 characters becomes "Transport(120)" with 14. If that is still too wide it is printed
    // whole, as a printf field width is only a minimum.
    if (static_cast<int>(std::strlen(location)) > width && length > 4 &&
        strcasecmp(file_.c_str() + length - 4, ".cpp") == 0) {
      safeSnprintf(location, sizeof location, "%.*s(%d)", static_cast<int>(length - 4), file_.c_str(), line_);
    }
  }
  TempCharBuffer line;
  safeSnprintf(line, TempCharBuffer::BUFFER_LENGTH, "%s%04X %-*s%-*s%s%s", "", platform::CurrentThreadId(), 20,
               name.c_str(), width + indent, location, message ? message : "", "");
  ZvLoggerUtil::LogText(level_, line.getConstCharPtr());
}

void EnterExitLog::Enter(const char* prefix, const char* format, ...) {
  if (location_.level_ < 0 || location_.level_ > 5) return;
  std::free(prefix_);
  std::free(detail_);
  // Keeps copies because the destructor prints the same text again, when the caller's arguments
  // may be gone.
  prefix_ = strdup(prefix ? prefix : "");
  if (format) {
    TempCharBuffer buffer;
    va_list args;
    va_start(args, format);
    safeVsnprintf(buffer, TempCharBuffer::BUFFER_LENGTH, format, args);
    va_end(args);
    detail_ = strdup(buffer.getConstCharPtr());
  } else {
    detail_ = strdup("");
  }
  location_.print("%s[+]%s", prefix_, detail_);
  // Raised after the "[+]" line and lowered before the "[-]" line, so that both stand at the outer
  // indentation.
  ZvLoggerUtil::ChangeIndent(true);
}

EnterExitLog::~EnterExitLog() {
  // Null pointers mean that Enter did not run or refused the level, so there is no indentation to
  // take back. Testing them instead of the current level keeps the pair matched when the level
  // changes inside the scope.
  if (prefix_ && detail_) {
    ZvLoggerUtil::ChangeIndent(false);
    location_.print("%s[-]%s", prefix_, detail_);
  }
  std::free(prefix_);
  std::free(detail_);
}
