#include "logging/ZvMarlGlobal.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/TempCharBuffer.h"
#include "platform/base/base.h"
#include "platform/base/per_machine_root.h"

namespace zvmarl {

namespace {

thread_local std::string reportIndent;

void Md5(const std::string& text, uint8_t out[16]) {
  unsigned int length = 16;
  EVP_Digest(text.data(), text.size(), out, &length, EVP_md5(), nullptr);
}

// The full path of a file that may not exist yet, as exact text.
std::string FullPath(const char* path) {
  std::error_code ec;
  auto full = std::filesystem::absolute(path, ec);
  if (ec) return {};
  return full.lexically_normal().string();
}

int OpenLogFile(const std::string& path, bool* created) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0660);
  if (fd >= 0) {
    ::fchmod(fd, 0660);  // shared by the service and the suite's users, nobody else
    *created = true;
    return fd;
  }
  *created = false;
  return ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyFile(int from, const std::string& to) {
  std::string temp = to + ".tmp" + std::to_string(platform::CurrentProcessId());
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  if (out < 0) return false;
  ::fchmod(out, 0660);
  char buffer[65536];
  off_t offset = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
    offset += n;
  }
  // No fsync: a backup of a log is not worth stalling every process's logging for; the rename still makes
  // it appear whole.
  ok = ::close(out) == 0 && ok;
  if (ok && ::rename(temp.c_str(), to.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }


}  // namespace

void Report(int kind, const char* format, ...) {
  if (!platform::DebugOutputEnabled()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  safeVsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[1200];
  safeSnprintf(line, sizeof line, "<<zvMarl>>{%d}<0x%04X> %s%s\n", kind, platform::CurrentThreadId(),
               reportIndent.c_str(), text);
  platform::DebugOutput(line);
}

ReportScope::ReportScope(std::string text) : text_(std::move(text)) {
  Report(2, "[+]%s", text_.c_str());
  reportIndent += "  ";
}

ReportScope::~ReportScope() {
  reportIndent.resize(reportIndent.size() >= 2 ? reportIndent.size() - 2 : 0);
  Report(2, "[-]%s", text_.c_str());
}

// ---- life -------------------------------------------------------------------------------------------------

namespace {
// The logging objects made under an earlier root keep the instance they were made with; a root whose table or
// mutex could not be had is not tried again. The instances live to the end of the process: lines may be logged
// from exit paths.
platform::PerMachineRoot<ZvMarlGlobal>& Instances() {
  static auto& instances = *new platform::PerMachineRoot<ZvMarlGlobal>(platform::FailedRoot::GiveUp);
  return instances;
}
}  // namespace

ZvMarlGlobal* ZvMarlGlobal::Get() {
  return Instances().Get([]() -> std::unique_ptr<ZvMarlGlobal> {
    std::unique_ptr<ZvMarlGlobal> made(new ZvMarlGlobal);
    if (!made->Init()) {
      Report(1, "Can not initialize zvMarl because ZvMarlGlobal::Init() == false.");
      return nullptr;
    }
    return made;
  });
}

bool ZvMarlGlobal::Init() {
  ReportScope scope("[ZvMarlGlobal::Init]");
  std::string error;
  mutex_ = platform::NamedMutex::Open("Global\\ZvMarlMutex", 0660, &error);
  Report(mutex_ ? 2 : 1, "CreateMutex() returns: %d *** %s %s", mutex_ ? 1 : 0,
         mutex_ ? "success. Note :" : "fail. Error :", mutex_ ? "" : error.c_str());
  if (!mutex_) {
    Report(1, "Failed to create ZvMarlMutex.");
    return false;
  }
  segment_ = platform::SharedSegment::Attach("ZvMarl.shared", sizeof(SharedTable), {}, 0660, &error);
  if (!segment_) {
    Report(1, "Failed to attach the shared table: %s", error.c_str());
    return false;
  }
  table_ = static_cast<SharedTable*>(segment_->data());
  startTime_ = platform::ProcessStartTime(platform::CurrentProcessId());
  platform::NamedMutexLock lock(mutex_.get());
  ++table_->processCount;
  Report(2, "Instance count: %d", table_->processCount);
  return true;
}

void ZvMarlGlobal::Shutdown() {
  for (ZvMarlGlobal* global : Instances().All()) {
    ReportScope scope("[ZvMarlGlobal::Cleanup]");
    global->StopFlushThread();
    platform::NamedMutexLock lock(global->mutex_.get());
    --global->table_->processCount;
    Report(2, "Instance count:%d", global->table_->processCount);
  }
}

// ---- slots ------------------------------------------------------------------------------------------------

void ZvMarlGlobal::AddOwner(int slot) {
  for (auto& owner : table_->owners[slot]) {
    if (owner.pid == 0) {
      owner = {platform::CurrentProcessId(), startTime_};
      return;
    }
  }
  // More sharers than the owner list holds: this process's use is counted but cannot be taken back if it dies.
}

void ZvMarlGlobal::RemoveOwner(int slot) {
  for (auto& owner : table_->owners[slot]) {
    if (owner.pid == platform::CurrentProcessId() && owner.startTime == startTime_) {
      owner = {};
      return;
    }
  }
}

void ZvMarlGlobal::FreeSlot(int slot) {
  table_->refCount[slot] = 0;
  std::memset(table_->key[slot], ' ', 16);
  std::memset(table_->owners[slot], 0, sizeof table_->owners[slot]);
  Report(2, "Closed cross-process file.");
}

void ZvMarlGlobal::ReclaimDeadOwners() {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (table_->refCount[slot] <= 0) continue;
    for (auto& owner : table_->owners[slot]) {
      if (owner.pid == 0 || platform::ProcessAlive(owner.pid, owner.startTime)) continue;
      Report(2, "Slot %d: taking back the use of process %u, which has ended.", slot, owner.pid);
      owner = {};
      if (--table_->refCount[slot] <= 0) {
        FreeSlot(slot);
        break;
      }
    }
  }
}

int ZvMarlGlobal::AcquireFileInfoSlot(const char* path) {
  ReportScope scope(std::string("[ZvMarlGlobal::AcquireFileInfoSlot] file:'") + (path ? path : "") + "'");
  if (!path || !*path) return -1;
  {
    std::lock_guard life(lifeLock_);
    if (!flushThread_ && !StartFlushThread()) {
      Report(1, "Cannot start flush thread.");
      return -1;
    }
    ++total_;  // counted now so that a concurrent release cannot stop the thread under us
  }
  int result = -1;
  {
    platform::NamedMutexLock lock(mutex_.get());
    ReclaimDeadOwners();
    std::string full = FullPath(path);
    uint8_t key[16] = {};
    if (!full.empty()) Md5(full, key);
    int freeSlot = -1;
    bool found = false;
    for (int slot = 0; slot < kSlots && !found; ++slot) {
      if (table_->refCount[slot] <= 0) {
        if (freeSlot < 0) freeSlot = slot;
        continue;
      }
      if (full.empty() || std::memcmp(table_->key[slot], key, 16) != 0) continue;
      found = true;
      Report(2, "Found old file at slot %d.", slot);
      ProcessSlot& mine = slots_[slot];
      if (mine.useCount > 0) {
        ++mine.useCount;
        result = slot;
        break;
      }
      Report(2, "Opening file for this process.");
      bool created = false;
      int fd = OpenLogFile(full, &created);
      if (fd < 0) {
        Report(1, "Failed to open file.");
        break;
      }
      mine = {fd, 1, full};
      ++table_->refCount[slot];
      AddOwner(slot);
      result = slot;
    }
    if (full.empty()) {
      Report(1, "Failed to get full path and file name.");
    } else if (!found && freeSlot >= 0) {
      bool created = false;
      int fd = OpenLogFile(full, &created);
      if (fd < 0) {
        Report(1, "Failed to create file.");
      } else {
        Report(2, "Created new file for slot %d:\"%s\".", freeSlot, full.c_str());
        slots_[freeSlot] = {fd, 1, full};
        table_->refCount[freeSlot] = 1;
        std::memcpy(table_->key[freeSlot], key, 16);
        std::memset(table_->owners[freeSlot], 0, sizeof table_->owners[freeSlot]);
        AddOwner(freeSlot);
        result = freeSlot;
      }
    }
  }
  if (result < 0) ReleaseFileInfoSlot(-1);  // gives back the count taken above
  return result;
}

void ZvMarlGlobal::ReleaseFileInfoSlot(int slot) {
  std::lock_guard life(lifeLock_);
  if (slot >= 0 && slot < kSlots && queue_) {
    // The release waits behind the lines already queued, so that they are written.
    queue_->Post(WM_ZVMARL_RELEASE, static_cast<uintptr_t>(slot));
  }
  if (--total_ == 0) StopFlushThread();
}

void ZvMarlGlobal::ReleaseOnFlushThread(int slot) {
  ReportScope scope("[ZvMarlGlobal::ReleaseFileInfoSlot] Slot:" + std::to_string(slot));
  ProcessSlot& mine = slots_[slot];
  if (mine.useCount <= 0) return;
  if (--mine.useCount > 0) return;
  // Closed as any file is: its lines are written, and the system's cache takes them to the disk.
  ::close(mine.fd);
  Report(2, "Closed file for this process.");
  mine = {};
  RemoveOwner(slot);
  if (--table_->refCount[slot] <= 0) FreeSlot(slot);
}

// ---- writing ----------------------------------------------------------------------------------------------

bool ZvMarlGlobal::Post(int slot, std::string& line, bool clear) {
  platform::MessageQueue* queue = postQueue_.load(std::memory_order_acquire);
  if (!queue || line.size() < kLineLengthBytes) return false;
  if (clear) {
    return queue->Post(platform::ThreadMessage{WM_ZVMARL_CLEAR_LOG, static_cast<uintptr_t>(slot), 0,
                                               line.substr(kLineLengthBytes)});
  }
  uint32_t length = static_cast<uint32_t>(line.size() - kLineLengthBytes);
  std::memcpy(line.data(), &length, kLineLengthBytes);
  return queue->PostAppend(WM_ZVMARL_LOG, static_cast<uintptr_t>(slot), line, kLinesPerMessageBytes);
}

void ZvMarlGlobal::NewBackupFile(int slot) {
  ReportScope scope("[ZvMarlGlobal::NewBackupFile]");
  ProcessSlot& mine = slots_[slot];
  if (!CopyFile(mine.fd, mine.path + ".BAK")) {
    Report(1, "Failed to copy file:%s", platform::SystemErrorText(errno).c_str());
    return;
  }
  if (::ftruncate(mine.fd, 0) != 0) Report(1, "Failed to empty file:%s", platform::SystemErrorText(errno).c_str());
}

long long ZvMarlGlobal::FileSize(int slot) {
  if (slot < 0 || slot >= kSlots || slots_[slot].useCount <= 0) return -1;
  struct stat info {};
  return ::fstat(slots_[slot].fd, &info) == 0 ? info.st_size : 0;
}

void ZvMarlGlobal::WriteLines(int slot, const std::string& lines, bool clear) {
  long long size = FileSize(slot);
  if (size < 0 || lines.empty()) return;
  if (clear || size >= kRotateSize) NewBackupFile(slot);
  WriteAll(slots_[slot].fd, lines.data(), lines.size());
}

bool ZvMarlGlobal::FlushIdleFiles(bool force) {
  bool flushed = false;
  int32_t now = Now();
  for (int slot = 0; slot < kSlots; ++slot) {
    ProcessSlot& mine = slots_[slot];
    if (mine.useCount <= 0) continue;
    if (force || now - table_->lastFlush[slot] >= kFlushSeconds) {
      table_->lastFlush[slot] = now;
      ::fdatasync(mine.fd);
      flushed = true;
    }
  }
  return flushed;
}

bool ZvMarlGlobal::StartFlushThread() {
  // The queue outlives its threads: the next flush thread takes over the one the last left empty.
  if (!queue_) queue_ = std::make_shared<platform::MessageQueue>();
  auto queue = queue_;
  // The timer is the queue's, so it is set here; lines posted before the thread first runs wait in the queue,
  // so the caller need not wait for the thread to come up (on a busy machine that takes milliseconds).
  queue->SetTimer(1, kFlushSeconds * 1000);
  auto thread = std::make_unique<platform::Thread>();
  if (!thread->Start([this, queue] { RunFlushThread(queue); })) {
    queue->KillTimer(1);
    return false;
  }
  flushThread_ = std::move(thread);
  postQueue_.store(queue.get(), std::memory_order_release);
  return true;
}

void ZvMarlGlobal::StopFlushThread() {
  if (!flushThread_) return;
  postQueue_.store(nullptr, std::memory_order_release);
  queue_->PostQuit();
  ReportScope scope("Waiting for FlushThread to exit.");
  // The thread writes what is queued, then ends; it is never killed. Should it hang (the machine-wide mutex
  // held elsewhere), it is left to finish on its own with its queue, and the next thread gets a new one.
  if (flushThread_->Join(kStopWaitMs)) {
    Report(2, "FlushThread terminated cleanly.");
  } else {
    Report(1, "FlushThread did not end in time; left to finish on its own.");
    queue_.reset();
  }
  flushThread_.reset();
}

void ZvMarlGlobal::RunFlushThread(const std::shared_ptr<platform::MessageQueue>& queue) {
  ReportScope scope("[flushThreadFunc]");
  std::vector<platform::ThreadMessage> batch;
  // The lines of a batch go out through one buffer that keeps its size: a fresh one per batch would be
  // allocated, faulted in page by page and copied as it grows.
  std::string run;
  run.reserve(kWriteBytes + kLinesPerMessageBytes);
  bool quit = false;
  bool gather = false;
  while (!quit) {
    // While lines come, let them gather before the next batch: taking each as it comes would cost the posting
    // threads a wake-up of this thread and this thread a write for every few lines. Not waiting on the queue
    // meanwhile, this thread is not woken; a quit waits at most this long.
    if (gather) platform::SleepMs(kGatherMs);
    gather = false;
    platform::ThreadMessage message;
    // A batch kept from a failed try only takes what came meanwhile; it must not wait for more.
    if (batch.empty()) {
      queue->Get(message);
      batch.push_back(std::move(message));
    }
    // Take what else is waiting, in one hold of the queue's lock, so that one hold of the machine-wide mutex
    // serves many lines.
    if (batch.size() < kFlushBatch && batch.back().id != platform::kMsgQuit) {
      queue->PeekAll(batch, kFlushBatch - batch.size());
    }
    // A holder that never lets go (a hung process) keeps the batch waiting, never lost: its lines and slot
    // releases are tried again until the mutex is had.
    platform::NamedMutexLock lock(mutex_.get(), kMutexTryMs);
    if (!lock.held()) {
      Report(1, "Waiting for ZvMarlMutex.");
      continue;
    }
    // Consecutive lines of one slot go out in one write; the size check still counts every line, as if each
    // was written alone (the mutex keeps other writers out meanwhile).
    int runSlot = -1;
    long long runBase = 0;
    auto flushRun = [&] {
      if (runSlot >= 0 && !run.empty()) WriteLines(runSlot, run, false);
      run.clear();
      runSlot = -1;
    };
    auto append = [&](int slot, std::string_view text) {
      if (slot != runSlot) {
        flushRun();
        runSlot = slot;
        runBase = FileSize(slot);
      }
      if (runBase < 0) return;  // not a slot of this process: dropped
      if (runBase + static_cast<long long>(run.size()) >= kRotateSize) {
        flushRun();
        NewBackupFile(slot);
        runSlot = slot;
        runBase = FileSize(slot);
      }
      run += text;
      if (run.size() >= kWriteBytes) {
        WriteLines(runSlot, run, false);
        runBase += static_cast<long long>(run.size());
        run.clear();
      }
    };
    for (auto& item : batch) {
      int slot = static_cast<int>(item.wparam);
      switch (item.id) {
        case WM_ZVMARL_LOG:
          // Line by line, so that the size check sees each as if it came alone.
          for (size_t at = 0; at + kLineLengthBytes <= item.text.size();) {
            uint32_t length = 0;
            std::memcpy(&length, item.text.data() + at, kLineLengthBytes);
            at += kLineLengthBytes;
            size_t take = std::min<size_t>(length, item.text.size() - at);
            append(slot, std::string_view(item.text).substr(at, take));
            at += take;
          }
          break;
        case WM_ZVMARL_CLEAR_LOG:
          flushRun();
          WriteLines(slot, item.text, true);
          break;
        case WM_ZVMARL_RELEASE:
          flushRun();
          ReleaseOnFlushThread(slot);
          break;
        case platform::kMsgTimer:
          flushRun();
          FlushIdleFiles(false);
          break;
        case platform::kMsgQuit:
          flushRun();
          FlushIdleFiles(true);
          quit = true;
          break;
        default:
          break;
      }
    }
    flushRun();
    queue->Recycle(batch, WM_ZVMARL_LOG);
    gather = std::any_of(batch.begin(), batch.end(),
                         [](const platform::ThreadMessage& item) { return item.id == WM_ZVMARL_LOG; });
    batch.clear();
  }
  queue->KillTimer(1);
}

}  // namespace zvmarl
