/*
 * Backs each named block with three files under run/shm: ".lock" serialises attach and detach,
 * ".gen" carries a lock that shows whether anyone is attached, and ".seg" holds the bytes that are
 * mapped. Attach tries for the generation lock exclusively; success means nobody else is attached,
 * so it resets the bytes and runs init before it settles for a shared lock. Each live segment
 * keeps that shared lock through its own descriptor until it is destroyed. A named mutex is a
 * pthread mutex placed in such a block, with init setting it up once per generation.
 */
#include "platform/shm/shm.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/base.h"
#include "platform/base/lock_notes.h"

namespace platform {
namespace {

// Reads errno, so it must run before any cleanup call that could change it; that is why Attach
// closes its descriptor after calling this. A null error pointer is allowed.
std::string Fail(std::string* error, const std::string& what) {
  std::string text = what + ": " + SystemErrorText(errno);
  if (error) *error = text;
  return text;
}

// An existing file is opened without truncation, as another process may be using its contents.
// Close-on-exec matters because an inherited descriptor would keep its flock alive in the executed
// program.
int OpenFile(const std::string& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd >= 0) ::fchmod(fd, mode);  // the mode stands whatever the umask of the creator
  return fd;
}

// Holds the attach/detach lock of one name for a scope.
class AttachLock {
 public:
  AttachLock(const std::string& base, mode_t mode) : fd_(OpenFile(base + ".lock", mode)) {
    if (fd_ >= 0) {
      // A signal can interrupt the wait, so it is repeated on EINTR.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~AttachLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<SharedSegment> SharedSegment::Attach(const std::string& name, size_t size,
                                                     const std::function<void(void*)>& init, mode_t mode,
                                                     std::string* error) {
  std::unique_ptr<SharedSegment> segment(new SharedSegment);
  segment->base_ = (RootDir("run/shm") / SafeFileName(name)).string();
  segment->size_ = size;
  segment->mode_ = mode;
  // Declared after segment so that it is destroyed first. On an early return the segment's
  // destructor takes this same lock through a new descriptor, and would wait forever if this one
  // were still held.
  AttachLock lock(segment->base_, mode);
  if (!lock.ok()) {
    Fail(error, "cannot open the lock of " + name);
    return nullptr;
  }
  // Each attach opens its own descriptor, and flock treats those as separate holders. Two attaches
  // within one process therefore count as two members of the generation.
  segment->generationFd_ = OpenFile(segment->base_ + ".gen", mode);
  if (segment->generationFd_ < 0) {
    Fail(error, "cannot open the generation of " + name);
    return nullptr;
  }
  // Nobody holds the generation shared: this attach starts a new generation.
  segment->first_ = ::flock(segment->generationFd_, LOCK_EX | LOCK_NB) == 0;
  int fd = OpenFile(segment->base_ + ".seg", mode);
  if (fd < 0) {
    Fail(error, "cannot open " + name);
    return nullptr;
  }
  struct stat info {};
  bool sized = ::fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) == size;
  // The first attach resets the file even when its size already fits; a later one gets in here
  // only on a mismatch, and leaves with an error.
  if (segment->first_ || !sized) {
    if (!segment->first_) {
      // Another generation runs with a block of another size: refuse rather than corrupt it.
      errno = EINVAL;
      Fail(error, "size mismatch of " + name);
      ::close(fd);
      return nullptr;
    }
    // Shrinking to nothing discards what the last generation left, and growing again yields zero
    // bytes. Setting the size alone would keep old contents when the size is unchanged.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      Fail(error, "cannot size " + name);
      ::close(fd);
      return nullptr;
    }
  }
  // The mapping stays valid after its descriptor is closed.
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) {
    Fail(error, "cannot map " + name);
    return nullptr;
  }
  segment->data_ = data;
  // Runs while the attach lock is held, so no other process can attach to a block that is only
  // half set up.
  if (segment->first_ && init) init(data);
  ::flock(segment->generationFd_, LOCK_SH);
  return segment;
}

// Also runs for a segment whose Attach failed midway, hence the checks. Closing the generation
// descriptor gives up the shared lock; the files themselves stay for the next generation.
SharedSegment::~SharedSegment() {
  AttachLock lock(base_, mode_);
  if (data_) ::munmap(data_, size_);
  if (generationFd_ >= 0) ::close(generationFd_);
}

// ---- named mutex ------------------------------------------------------------------------------------------

namespace {
struct MutexBlock {
  pthread_mutex_t mutex;
};
}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name, mode_t mode, std::string* error) {
  std::unique_ptr<NamedMutex> result(new NamedMutex);
  // The prefix keeps a mutex apart from a plain block of the same name. Init runs only for the
  // first of a generation, since initialising again would wreck a mutex that others hold.
  result->segment_ = SharedSegment::Attach(
      "mutex." + name, sizeof(MutexBlock),
      [](void* memory) {
        auto* block = static_cast<MutexBlock*>(memory);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        // Robust makes the next locker receive EOWNERDEAD when the holder dies, instead of waiting
        // forever.
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&block->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
      },
      mode, error);
  if (!result->segment_) return nullptr;
  return result;
}

// Ends only this attachment; the pthread mutex is not destroyed, because other processes may still
// be using it.
NamedMutex::~NamedMutex() = default;

WaitResult NamedMutex::Lock(int timeoutMs) {
  auto* block = static_cast<MutexBlock*>(segment_->data());
  int rc;
  if (timeoutMs < 0) {
    rc = pthread_mutex_lock(&block->mutex);
  } else {
    // timedlock rather than clocklock: the sanitizers know only the former.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    rc = pthread_mutex_timedlock(&block->mutex, &until);
  }
  switch (rc) {
    case 0:
      return WaitResult::Obtained;
    case EOWNERDEAD:
      // The thread checker counts a dead owner's lock as taken only from pthread_mutex_lock.
      if (timeoutMs >= 0) lock_notes::LockNotCounted(&block->mutex);
      // Without this the mutex would become unusable for everyone at the next unlock. The caller
      // now holds it, but the data it guards may be half changed.
      pthread_mutex_consistent(&block->mutex);
      return WaitResult::Abandoned;
    case ETIMEDOUT:
      return WaitResult::TimedOut;
    default:
      return WaitResult::Failed;
  }
}

void NamedMutex::Unlock() { pthread_mutex_unlock(&static_cast<MutexBlock*>(segment_->data())->mutex); }

}  // namespace platform
