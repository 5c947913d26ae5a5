// A disk file as a channel: open for reading, writing or both, read and write with the last counts, length and
// position. Only regular files are opened, so that a device or a pipe never blocks the thread that opens it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/ptlib/channel.h"

namespace platform {

class PFile : public PChannel {
 public:
  enum OpenMode { ReadOnly, WriteOnly, ReadWrite };
  enum OpenOptions {
    ModeDefault = 0,     // reading: the file must exist; writing: created when missing, emptied
    MustExist = 1,       // never create
    Create = 2,          // create when missing
    Truncate = 4,        // empty an existing file
  };

  PFile() = default;
  ~PFile() override;

  virtual bool Open(const std::filesystem::path& path, OpenMode mode = ReadWrite, int options = ModeDefault);
  bool Close() override;
  bool Read(void* buffer, int length) override;
  bool Write(const void* buffer, int length) override;

  const std::filesystem::path& GetFilePath() const { return path_; }
  // -1 when not open.
  virtual int64_t GetLength() const;
  virtual bool SetPosition(int64_t position);
  virtual int64_t GetPosition() const;

 protected:
  std::filesystem::path path_;
};

}  // namespace platform
