/*
 * Checks the WAV file class from both sides: reading headers assembled byte by byte, many of them
 * malformed, and writing audio that libsndfile must accept. Two helpers build the RIFF images, and
 * each case is written to disk, opened and read through to the end. A last test covers what Open
 * must refuse.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "phoneproto/media/tests/media_test_support.h"
#include "platform/ptlib/wavfile.h"

namespace {

using media_test::Ramp;
using media_test::TracedRoot;
using media_test::WriteSoundFile;

// Lowest byte first, as RIFF stores numbers: 8000 is 0x1F40 and becomes 40 1F 00 00.
std::string Le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A RIFF file by hand: a format chunk of PCM 8000 Hz mono 16 bits, then the given chunks.
std::string Riff(const std::string& chunks, uint32_t riffSize = 0) {
  // The explicit length 4 keeps the zero bytes; without it the string would end at the first one.
  // 16000 is 8000 samples times 2 bytes.
  const std::string fmt = std::string("fmt ") + Le32(16) + std::string("\x01\x00\x01\x00", 4) + Le32(8000) +
                          Le32(16000) + std::string("\x02\x00\x10\x00", 4);
  const std::string body = "WAVE" + fmt + chunks;
  // A riffSize of 0 means the true size: for a 4-byte data chunk that is 4 + 24 + 12 = 40.
  return "RIFF" + Le32(riffSize ? riffSize : uint32_t(body.size())) + body;
}

TEST(PWAVFile, ReadsTheHeaderAndStaysInsideTheData) {
  TracedRoot root;
  // A data length beyond the file is cut to the bytes present, 1000000 becoming 3. The size
  // 0xfffffff0 tests for wraparound: added to offset 44 in 32 bits it would give 28, back inside
  // the format chunk.
  struct Case {
    const char* what;
    std::string content;
    bool valid;
    int64_t dataLength;
    std::string audio;  // everything a read loop delivers
  } cases[] = {
      {"plain", Riff("data" + Le32(4) + "abcd"), true, 4, "abcd"},
      {"chunk after the data", Riff("data" + Le32(4) + "abcd" + "LIST" + Le32(2) + "xy"), true, 4, "abcd"},
      {"odd chunk padded", Riff("junk" + Le32(3) + "123" + std::string(1, '\0') + "data" + Le32(2) + "ab"), true, 2,
       "ab"},
      {"data longer than the file", Riff("data" + Le32(1000000) + "abc"), true, 3, "abc"},
      {"no data chunk", Riff("junk" + Le32(2) + "ab"), false, 0, ""},
      {"chunk size past the end", Riff("junk" + Le32(0xfffffff0u) + "data" + Le32(2) + "ab"), false, 0, ""},
      {"not RIFF", "RIFX" + Le32(4) + "WAVE", false, 0, ""},
      {"short format chunk", "RIFF" + Le32(20) + "WAVEfmt " + Le32(4) + "abcd" + "data" + Le32(0), false, 0, ""},
      {"empty", "", false, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string path = root.File("case.wav");
    testing_support::WriteFile(path, c.content);
    platform::PWAVFile file;
    // Open succeeds even for malformed or empty content; only IsValid tells them apart.
    ASSERT_TRUE(file.Open(path, platform::PFile::ReadOnly)) << c.what;
    EXPECT_EQ(file.IsValid(), c.valid) << c.what;
    EXPECT_EQ(file.GetDataLength(), c.dataLength) << c.what;
    std::string audio;
    // Three bytes do not divide "abcd", so the loop also meets a short read: 3 bytes, then 1, then
    // failure.
    char buffer[3];
    while (file.Read(buffer, sizeof buffer)) audio.append(buffer, size_t(file.GetLastReadCount()));
    EXPECT_EQ(audio, c.audio) << c.what;
    if (c.valid) {
      EXPECT_EQ(file.GetPosition(), c.dataLength) << c.what;
      ASSERT_TRUE(file.SetPosition(1));
      ASSERT_TRUE(file.Read(buffer, 1));
      EXPECT_EQ(buffer[0], c.audio[1]) << "positions count from the start of the audio";
      // Seeking far past the end still succeeds, but the position is held at the data length.
      ASSERT_TRUE(file.SetPosition(1 << 20));
      EXPECT_EQ(file.GetPosition(), c.dataLength) << "never past the data";
    }
  }
}

TEST(PWAVFile, WritesPcmThatLibsndfileReads) {
  TracedRoot root;
  const std::string path = root.File("out.wav");
  const auto samples = Ramp(1000, 31);
  {
    platform::PWAVFile file;
    ASSERT_TRUE(file.Open(path, platform::PFile::WriteOnly));
    ASSERT_TRUE(file.Write(samples.data(), 1200));
    // The pointer advances in samples and the length is in bytes: 1200 bytes are 600 samples, and
    // the remaining 400 make 800 bytes.
    ASSERT_TRUE(file.Write(samples.data() + 600, 800));
    EXPECT_EQ(file.GetLastWriteCount(), 800);
  }  // closing completes the header
  // libsndfile wants the format field zeroed before it opens a file for reading.
  SF_INFO info{};
  SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Twice the room needed, so surplus samples would show up in the count.
  std::vector<int16_t> back(2000);
  EXPECT_EQ(sf_read_short(in, back.data(), 2000), 1000);
  sf_close(in);
  back.resize(1000);
  EXPECT_EQ(back, samples);

  platform::PWAVFile again;
  ASSERT_TRUE(again.Open(path, platform::PFile::ReadOnly));
  EXPECT_TRUE(again.IsValid());
  EXPECT_EQ(again.GetDataLength(), 2000);
}

TEST(PWAVFile, OpensRegularFilesOnly) {
  TracedRoot root;
  const std::string fifo = root.File("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  platform::PWAVFile file;
  EXPECT_FALSE(file.Open(fifo, platform::PFile::ReadOnly));  // returns at once: no writer is waited for
  EXPECT_FALSE(file.IsOpen());
  // A plain read-only open of a folder succeeds on POSIX systems, so the refusal needs a check of
  // the file type.
  EXPECT_FALSE(file.Open(root.path(), platform::PFile::ReadOnly)) << "a folder";
  EXPECT_FALSE(file.Open(root.File("missing.wav"), platform::PFile::ReadOnly));
  EXPECT_EQ(file.GetErrorCode(), platform::PChannel::NotFound);
  EXPECT_FALSE(std::filesystem::exists(root.File("missing.wav"))) << "reading never creates";
}

}  // namespace
