// Text files for the trace: opened for reading and writing without losing what they hold, and a variant with
// a size limit that rotates the file to a ".bak" copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace platform {

class TextFile {
 public:
  TextFile() = default;
  virtual ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens for reading and writing, creating the file when missing and keeping its content.
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& Path() const { return path_; }

  // Writes all of text at the current position (one system call where the kernel allows).
  virtual bool Write(std::string_view text);
  bool SeekToEnd();
  bool SeekToStart();
  int64_t Length() const;  // -1 when not open
  bool Flush();
  bool Truncate();  // cuts the file to length 0

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

class SizeLimitedTextFile : public TextFile {
 public:
  virtual void SetMaxSize(uint32_t bytes) { maxSize_ = bytes; }
  virtual uint32_t GetMaxSize() const { return maxSize_; }
  // When a limit is set and the file has reached it: copies the file to its path with ".bak" appended
  // (replacing an older copy) and, when the copy succeeded, empties the file. True when it rotated.
  virtual bool CheckSizeLimit();

 private:
  uint32_t maxSize_ = 0;  // 0: no limit
};

}  // namespace platform
