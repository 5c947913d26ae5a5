// The machine-wide table of log files and this process's flush thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/sync.h"
#include "platform/shm/shm.h"

namespace zvmarl {

constexpr int kSlots = 20;
constexpr int kOwnersPerSlot = 128;
constexpr uint32_t WM_ZVMARL_LOG = 1152;
constexpr uint32_t WM_ZVMARL_CLOSE_HANDLE = 1153;
constexpr uint32_t WM_ZVMARL_CLEAR_LOG = 1155;
// Release of a slot, handled on the flush thread after the lines queued before it.
constexpr uint32_t WM_ZVMARL_RELEASE = 1156;
constexpr long long kRotateSize = 10485760;
constexpr int kFlushSeconds = 8;
// How long a stop waits for the flush thread to write what is queued (a rotation copies up to 10 MiB).
constexpr int kStopWaitMs = 10000;
// The flush thread's wait for the machine-wide mutex before it reports and tries again.
constexpr int kMutexTryMs = 1000;
// At most this many queued messages are handled under one hold of the mutex.
constexpr size_t kFlushBatch = 512;
// Lines of one slot queued one behind the other travel in one message of at most this many bytes; each line
// in it is its length (kLineLengthBytes, in the machine's byte order) followed by its characters.
constexpr size_t kLinesPerMessageBytes = 8192;
constexpr size_t kLineLengthBytes = sizeof(uint32_t);
// After a batch with lines, the flush thread lets further lines gather this long before it takes them.
constexpr uint32_t kGatherMs = 1;
// The flush thread writes the lines of a batch in pieces of about this size.
constexpr size_t kWriteBytes = 262144;

// The table every process of the machine root shares.
struct SharedTable {
  int32_t refCount[kSlots];
  uint8_t key[kSlots][16];
  int32_t lastFlush[kSlots];
  int32_t processCount;
  // The processes holding each slot, so that the slots of processes that died are taken back.
  struct Owner {
    uint32_t pid;
    uint64_t startTime;
  } owners[kSlots][kOwnersPerSlot];
};

class ZvMarlGlobal {
 public:
  // The instance of the current machine root, made on first use; null when the table or its mutex cannot be
  // had.
  static ZvMarlGlobal* Get();
  // Stops the flush threads and frees everything still open (library unload).
  static void Shutdown();

  int AcquireFileInfoSlot(const char* path);
  void ReleaseFileInfoSlot(int slot);
  // Hands a finished line to the flush thread: a clear command as it is, any other line as its length and
  // characters, which line must begin with kLineLengthBytes bytes of room for (the length is written here).
  bool Post(int slot, std::string& line, bool clear);

 private:
  struct ProcessSlot {
    int fd = -1;
    int useCount = 0;
    std::string path;
  };

  ZvMarlGlobal() = default;
  bool Init();
  bool StartFlushThread();
  void StopFlushThread();
  void ReclaimDeadOwners();
  void AddOwner(int slot);
  void RemoveOwner(int slot);
  void FreeSlot(int slot);
  void ReleaseOnFlushThread(int slot);
  // Size of this process's file of slot, -1 when this process does not use the slot.
  long long FileSize(int slot);
  void WriteLines(int slot, const std::string& lines, bool clear);
  void NewBackupFile(int slot);
  bool FlushIdleFiles(bool force);
  void RunFlushThread(const std::shared_ptr<platform::MessageQueue>& queue);

  std::unique_ptr<platform::NamedMutex> mutex_;
  std::unique_ptr<platform::SharedSegment> segment_;
  SharedTable* table_ = nullptr;
  ProcessSlot slots_[kSlots];  // guarded by the global mutex
  uint64_t startTime_ = 0;

  std::mutex lifeLock_;  // start and stop of the flush thread, the process total
  int total_ = 0;
  std::shared_ptr<platform::MessageQueue> queue_;
  // The running flush thread's queue, read by every post without the life lock (posts come only from live
  // logging objects, so never while the thread stops).
  std::atomic<platform::MessageQueue*> postQueue_{nullptr};
  std::unique_ptr<platform::Thread> flushThread_;
};

// Makes the calling thread one whose end fires the thread-end callbacks.
void WatchThread();

// Reports of the library to the debugger output ("<<zvMarl>>{2}" progress, "<<zvMarl>>{1}" failures).
void Report(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A report scope: "[+]text" on entry, "[-]text" on exit, reports between indented by two blanks.
class ReportScope {
 public:
  explicit ReportScope(std::string text);
  ~ReportScope();

 private:
  std::string text_;
};

}  // namespace zvmarl
