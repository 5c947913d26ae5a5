/*
 * Wraps a POSIX descriptor as a channel whose calls return success and leave the reason for a
 * failure in the channel's error groups. Opening settles the creation flags, opens without
 * blocking, checks what kind of file was reached and only then publishes the handle that the other
 * methods test. Reads and writes keep their byte counts in the base class, where a caller finds
 * them after the call.
 */
#include "platform/ptlib/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// A virtual call in a destructor does not reach an override in a derived class, so it is this
// class's Close that runs here.
PFile::~PFile() { Close(); }

bool PFile::Open(const std::filesystem::path& path, OpenMode mode, int options) {
  // Releases the handle of an earlier open. The NotOpen error it records on a fresh object is
  // overwritten by the outcome below.
  Close();
  path_ = path;
  int flags = O_CLOEXEC | O_NONBLOCK;  // non-blocking only for the open: a FIFO must not wait for a writer
  switch (mode) {
    case ReadOnly: flags |= O_RDONLY; break;
    case WriteOnly: flags |= O_WRONLY; break;
    case ReadWrite: flags |= O_RDWR; break;
  }
  // With the default arguments, ReadWrite and ModeDefault, this gives Create | Truncate, so a
  // plain Open(path) empties an existing file. Passing Create alone keeps the contents.
  if (options == ModeDefault) options = mode == ReadOnly ? MustExist : Create | Truncate;
  // MustExist wins when it is combined with Create.
  if (!(options & MustExist) && (options & Create)) flags |= O_CREAT;
  if (options & Truncate) flags |= O_TRUNC;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return SetErrorValues(errno == ENOENT ? NotFound : errno == EACCES ? AccessDenied : Miscellaneous, errno);
  struct stat st{};
  // A character device (such as a null or full device) may take what is written; it never blocks the open.
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (mode != ReadOnly && S_ISCHR(st.st_mode)))) {
    ::close(fd);
    return SetErrorValues(AccessDenied, EINVAL);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  osHandle_ = fd;
  return SetErrorValues(NoError, 0);
}

bool PFile::Close() {
  if (osHandle_ < 0) return SetErrorValues(NotOpen, EBADF);
  const bool closed = ::close(osHandle_) == 0;
  // The handle is dropped even when close reports an error: Linux has released the descriptor by
  // then, and closing the number again could hit a file opened since.
  osHandle_ = kClosedHandle;
  return closed ? SetErrorValues(NoError, 0) : SetErrorValues(Miscellaneous, errno);
}

bool PFile::Read(void* buffer, int length) {
  lastReadCount_ = 0;
  if (osHandle_ < 0) return SetErrorValues(NotOpen, EBADF, LastReadError);
  // A request for no bytes succeeds here, so it is not mistaken for the end of the file, which
  // also reads as 0.
  if (length <= 0) return SetErrorValues(NoError, 0, LastReadError);
  ssize_t got;
  do got = ::read(osHandle_, buffer, static_cast<size_t>(length));
  while (got < 0 && errno == EINTR);
  if (got < 0) return SetErrorValues(Miscellaneous, errno, LastReadError);
  lastReadCount_ = static_cast<int>(got);
  // The end of the file is a failed read, as callers loop until a read fails.
  return got > 0 && SetErrorValues(NoError, 0, LastReadError);
}

bool PFile::Write(const void* buffer, int length) {
  lastWriteCount_ = 0;
  if (osHandle_ < 0) return SetErrorValues(NotOpen, EBADF, LastWriteError);
  const char* bytes = static_cast<const char*>(buffer);
  // The count doubles as the offset of the next piece, so after a failure it tells how many bytes
  // did go out. A length of zero or less skips the loop and succeeds.
  while (lastWriteCount_ < length) {
    const ssize_t put = ::write(osHandle_, bytes + lastWriteCount_, static_cast<size_t>(length - lastWriteCount_));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return SetErrorValues(errno == ENOSPC ? DiskFull : Miscellaneous, put < 0 ? errno : EIO, LastWriteError);
    lastWriteCount_ += static_cast<int>(put);
  }
  return SetErrorValues(NoError, 0, LastWriteError);
}

int64_t PFile::GetLength() const {
  struct stat st{};
  if (osHandle_ < 0 || ::fstat(osHandle_, &st) != 0) return -1;
  return st.st_size;
}

bool PFile::SetPosition(int64_t position) {
  if (osHandle_ < 0) return SetErrorValues(NotOpen, EBADF);
  // SetErrorValues is true only for no error, so a failed seek records its errno and yields false.
  return ::lseek(osHandle_, position, SEEK_SET) >= 0 || SetErrorValues(Miscellaneous, errno);
}

int64_t PFile::GetPosition() const { return osHandle_ < 0 ? -1 : ::lseek(osHandle_, 0, SEEK_CUR); }

}  // namespace platform
