/*
 * Wraps one file descriptor for reading and writing, and adds a check that copies a full file
 * aside and empties it. All calls share the kernel's file position, so where a write lands depends
 * on the seeks before it. The size check runs only when called; Write itself never rotates.
 */
#include "platform/ptlib/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

TextFile::~TextFile() { Close(); }

// A failed open leaves the object closed, with the path of the last file that did open.
bool TextFile::Open(const std::filesystem::path& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = path;
  return true;
}

void TextFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// On failure a first part of the text may already be in the file.
bool TextFile::Write(std::string_view text) {
  if (fd_ < 0) return false;
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool TextFile::SeekToEnd() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_END) >= 0; }
bool TextFile::SeekToStart() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) >= 0; }

int64_t TextFile::Length() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

// Writes go straight to the kernel; flushing hands them to the disk.
bool TextFile::Flush() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

bool TextFile::Truncate() { return fd_ >= 0 && ::ftruncate(fd_, 0) == 0; }

bool SizeLimitedTextFile::CheckSizeLimit() {
  if (maxSize_ == 0 || !IsOpen() || Length() < static_cast<int64_t>(maxSize_)) return false;
  Flush();
  std::error_code error;
  std::filesystem::path backup = Path();
  backup += ".bak";
  if (!std::filesystem::copy_file(Path(), backup, std::filesystem::copy_options::overwrite_existing, error))
    return false;  // the file grows on; the next check tries again
  // Cutting a file does not move its position; without this seek the next write would leave a gap
  // of zero bytes in front.
  SeekToStart();
  return Truncate();
}

}  // namespace platform
