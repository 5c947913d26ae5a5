/*
 * Reads the audio of a RIFF/WAVE file by walking its chunks, and writes new files through
 * libsndfile. Open either parses the header and leaves the file position at the first audio byte,
 * or creates a writer; writer_ being set tells the two modes apart afterwards. In reading,
 * position_ follows the file position relative to dataOffset_, and Read and SetPosition keep it
 * between 0 and dataLength_. In writing, dataLength_ grows with each Write and serves as the
 * position.
 */
#include "platform/ptlib/wavfile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// The top byte is widened to unsigned before the shift, since a value of 128 or more would reach
// the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads exactly length bytes at offset; false when the file holds fewer.
bool ReadAt(int fd, int64_t offset, void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    // pread leaves the file position alone, so parsing does not disturb later reads.
    const ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, length - done, offset + int64_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

}  // namespace

// Must run here: the base class knows nothing of writer_, which has to be finished while the
// descriptor is open.
PWAVFile::~PWAVFile() { Close(); }

void PWAVFile::ResetHeader() {
  valid_ = false;
  format_ = 0;
  sampleRate_ = channels_ = sampleSize_ = 0;
  dataOffset_ = dataLength_ = position_ = 0;
}

// Each mode other than ReadOnly opens the file for writing only.
bool PWAVFile::Open(const std::filesystem::path& path, OpenMode mode, int options) {
  Close();
  ResetHeader();
  if (mode == ReadOnly) {
    if (!PFile::Open(path, ReadOnly, options == ModeDefault ? MustExist : options)) return false;
    valid_ = ReadHeader();
    return true;  // open; whether the header is usable is for the caller to ask
  }
  if (!PFile::Open(path, WriteOnly, options == ModeDefault ? Create | Truncate : options)) return false;
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // SF_FALSE leaves the descriptor with this object, so sf_close does not close it and
  // PFile::Close still has to.
  writer_ = sf_open_fd(osHandle_, SFM_WRITE, &info, SF_FALSE);
  if (!writer_) {
    PFile::Close();
    return SetErrorValues(Miscellaneous, EINVAL);
  }
  valid_ = true;
  format_ = kFormatPcm;
  sampleRate_ = 8000;
  channels_ = 1;
  sampleSize_ = 16;
  return true;
}

bool PWAVFile::ReadHeader() {
  const int64_t fileSize = PFile::GetLength();
  uint8_t riff[12];
  if (fileSize < 12 || !ReadAt(osHandle_, 0, riff, sizeof riff)) return false;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
  bool haveFormat = false, haveData = false;
  int64_t at = 12;
  // Ends once both chunks are found, in whichever order they come; unknown chunks are stepped
  // over. With a 16-byte "fmt " chunk at 12, its body starts at 20, the next chunk at 36 and that
  // chunk's body at 44.
  while (at + 8 <= fileSize && !(haveFormat && haveData)) {
    uint8_t chunk[8];
    if (!ReadAt(osHandle_, at, chunk, sizeof chunk)) break;
    const int64_t size = Le32(chunk + 4);
    const int64_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      uint8_t fmt[16];
      if (size < int64_t(sizeof fmt) || body + int64_t(sizeof fmt) > fileSize || !ReadAt(osHandle_, body, fmt, sizeof fmt))
        return false;
      format_ = Le16(fmt);
      channels_ = Le16(fmt + 2);
      sampleRate_ = Le32(fmt + 4);
      sampleSize_ = Le16(fmt + 14);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      dataOffset_ = body;
      dataLength_ = std::min(size, fileSize - body);  // a header may promise more than the file holds
      haveData = true;
    }
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
  if (!haveFormat || !haveData) {
    dataOffset_ = dataLength_ = 0;
    return false;
  }
  position_ = 0;
  return ::lseek(osHandle_, dataOffset_, SEEK_SET) >= 0;
}

bool PWAVFile::Close() {
  if (writer_) {
    sf_close(writer_);  // writes the final chunk sizes
    writer_ = nullptr;
  }
  return PFile::Close();
}

bool PWAVFile::Read(void* buffer, int length) {
  lastReadCount_ = 0;
  if (!IsOpen()) return SetErrorValues(NotOpen, EBADF, LastReadError);
  if (!valid_ || writer_) return SetErrorValues(Miscellaneous, EINVAL, LastReadError);
  const int64_t left = dataLength_ - position_;
  if (length <= 0 || left <= 0) return false;
  // The request is cut to what is left of the data chunk, so chunks behind the audio are not read
  // as sound.
  if (!PFile::Read(buffer, int(std::min<int64_t>(length, left)))) return false;
  position_ += lastReadCount_;
  return true;
}

bool PWAVFile::Write(const void* buffer, int length) {
  lastWriteCount_ = 0;
  if (!writer_) return SetErrorValues(NotOpen, EBADF, LastWriteError);
  // Counts whole 16-bit samples: a length of 5 writes 2 samples and reports 4 bytes.
  const sf_count_t samples = length / 2;
  const sf_count_t put = sf_write_short(writer_, static_cast<const short*>(buffer), samples);
  lastWriteCount_ = int(put * 2);
  dataLength_ += lastWriteCount_;
  return put == samples ? SetErrorValues(NoError, 0, LastWriteError)
                        : SetErrorValues(DiskFull, ENOSPC, LastWriteError);
}

bool PWAVFile::SetPosition(int64_t position) {
  if (!IsOpen()) return SetErrorValues(NotOpen, EBADF);
  if (writer_ || !valid_) return SetErrorValues(Miscellaneous, EINVAL);
  // Out-of-range positions are moved to the nearest end: with 1000 bytes of audio, 5000 becomes
  // 1000 and -1 becomes 0.
  position = std::clamp<int64_t>(position, 0, dataLength_);
  if (::lseek(osHandle_, dataOffset_ + position, SEEK_SET) < 0) return SetErrorValues(Miscellaneous, errno);
  position_ = position;
  return true;
}

int64_t PWAVFile::GetPosition() const { return writer_ ? dataLength_ : position_; }

}  // namespace platform
