// A WAVE file. Reading parses the RIFF header itself, bounded by the file's size, so that any format tag can be
// reported (also one no decoder knows); reads and positions then stay inside the data chunk. Writing produces
// 8000 Hz mono 16-bit PCM through libsndfile, whose header is completed when the file is closed.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/ptlib/file.h"

struct sf_private_tag;

namespace platform {

class PWAVFile : public PFile {
 public:
  static constexpr uint16_t kFormatPcm = 1;

  PWAVFile() = default;
  ~PWAVFile() override;

  // Reading needs an existing file; writing creates or empties it.
  bool Open(const std::filesystem::path& path, OpenMode mode = ReadOnly, int options = ModeDefault) override;
  bool Close() override;
  bool Read(void* buffer, int length) override;
  bool Write(const void* buffer, int length) override;

  // What the header of a file opened for reading says; a file without "fmt " and "data" chunks is not valid.
  bool IsValid() const { return valid_; }
  uint16_t GetFormat() const { return format_; }
  unsigned GetSampleRate() const { return sampleRate_; }
  unsigned GetChannels() const { return channels_; }
  unsigned GetSampleSize() const { return sampleSize_; }  // bits
  // Bytes of the data chunk that the file really holds.
  int64_t GetDataLength() const { return dataLength_; }

  // Positions count from the start of the audio (reading) and never leave the data chunk.
  bool SetPosition(int64_t position) override;
  int64_t GetPosition() const override;

 private:
  bool ReadHeader();
  void ResetHeader();

  sf_private_tag* writer_ = nullptr;
  bool valid_ = false;
  uint16_t format_ = 0;
  unsigned sampleRate_ = 0;
  unsigned channels_ = 0;
  unsigned sampleSize_ = 0;
  int64_t dataOffset_ = 0;
  int64_t dataLength_ = 0;
  int64_t position_ = 0;  // inside the data chunk
};

}  // namespace platform
