// RIFF WAVE files: the chunks that a wave file needs, read and written in little-endian order.
#include <sys/stat.h>

#include <cstring>

#include "platform/sound/sound.h"

namespace platform::sound {
namespace {

// Reads and writes the chunk headers of a wave file and moves the sample bytes through stdio.
// OpenWave or CreateWave comes first and leaves the file open at the first data byte, so that Read
// or WriteBytes can go on from there. A RiffFile owns one stream at a time, file_, and a read or
// write without one returns false.
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Get32(const uint8_t* at) {
  // The casts come before the shifts because a byte promotes to int, where a shift by 24 could
  // reach the sign bit.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

RiffFile::~RiffFile() { Close(); }

void RiffFile::Close() {
  if (file_) std::fclose(file_);
  // Null marks the file as closed, so a second Close does nothing. lastError_ is kept for the
  // caller to read after a failed open.
  file_ = nullptr;
}

bool RiffFile::Read(void* data, size_t length) {
  if (!file_) return false;
  if (std::fread(data, 1, length, file_) != length) {
    lastError_ = kError;
    return false;
  }
  return true;
}

uint64_t RiffFile::BytesLeft() {
  if (!file_) return 0;
  const long at = std::ftell(file_);
  struct stat status {};
  // Any failure counts as nothing left, as does a position past the end of the file.
  if (at < 0 || ::fstat(::fileno(file_), &status) != 0 || status.st_size < at) return 0;
  return static_cast<uint64_t>(status.st_size - at);
}

bool RiffFile::WriteBytes(const void* data, size_t length) {
  if (!file_) return false;
  if (std::fwrite(data, 1, length, file_) != length) {
    lastError_ = kError;
    return false;
  }
  return true;
}

bool RiffFile::OpenWave(const std::filesystem::path& path, std::vector<uint8_t>& format, uint32_t& dataSize) {
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    lastError_ = kBadDeviceId;  // the file cannot be found
    return false;
  }
  uint8_t head[12];
  if (!Read(head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    lastError_ = kError;
    Close();
    return false;
  }
  bool haveFormat = false;
  for (;;) {
    uint8_t chunk[8];
    if (!Read(chunk, sizeof chunk)) {
      Close();
      return false;
    }
    const uint32_t size = Get32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > 4096) {
        lastError_ = kError;
        Close();
        return false;
      }
      format.assign(size, 0);
      if (!Read(format.data(), size)) {
        Close();
        return false;
      }
      // Chunks are padded to an even length: after a 17-byte format the next header starts 18
      // bytes on.
      if (size & 1) std::fseek(file_, 1, SEEK_CUR);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat || size == 0) {
        lastError_ = kInvalidParam;
        Close();
        return false;
      }
      // This is the size the header claims; BytesLeft tells what the file really holds.
      dataSize = size;
      return true;
    } else if (std::fseek(file_, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
      lastError_ = kError;
      Close();
      return false;
    }
  }
}

bool RiffFile::CreateWave(const std::filesystem::path& path, const std::vector<uint8_t>& format,
                          uint32_t dataSize) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    lastError_ = kError;
    return false;
  }
  const auto formatSize = static_cast<uint32_t>(format.size());
  uint8_t head[20];
  std::memcpy(head, "RIFF", 4);
  // The size leaves out the first 8 bytes: WAVE takes 4 and the two chunk headers 16, so a format
  // of 16 and data of 1000 give 1036.
  Put32(head + 4, formatSize + dataSize + 20);
  std::memcpy(head + 8, "WAVE", 4);
  std::memcpy(head + 12, "fmt ", 4);
  Put32(head + 16, formatSize);
  uint8_t data[8];
  std::memcpy(data, "data", 4);
  Put32(data + 4, dataSize);
  if (!WriteBytes(head, sizeof head) || !WriteBytes(format.data(), format.size()) ||
      !WriteBytes(data, sizeof data)) {
    Close();
    return false;
  }
  return true;
}

}  // namespace platform::sound
