/*
 * Runs the sound channel and its wave format type against virtual devices, and checks the bytes,
 * timing, error codes and trace lines that result. A test first writes a device table, then opens
 * a channel by name or number; options in the table, such as sink and source files, allocated or
 * stuck, decide how the device behaves. Sink and source files let played and captured sound be
 * compared byte for byte with known ramps. The fixture's trace file collects what the channel logs
 * during a test. Timings rest on the device clock: at 8000 samples a second, 16 bits and one
 * channel, 16000 bytes last one second.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <future>
#include <fstream>
#include <thread>

#include "phoneproto/media/SoundChannel.h"
#include "phoneproto/media/tests/media_test_support.h"
#include "platform/ptlib/textfile.h"
#include "platform/ptlib/trace.h"
#include "testing/fixtures.h"

namespace ps = platform::sound;
using Clock = std::chrono::steady_clock;
using platform::PChannel;

namespace {

// Expected on top of device error numbers such as 32; the plain 9 of a channel that is not open
// comes without it.
constexpr int kFlag = PSoundChannelWin32::kMmErrorFlag;

// A pattern in which misplaced data shows. The step of 13 runs through all 256 byte values before
// repeating, and i / 256 moves each run on by one: with seed 0, byte 0 is 0 and byte 256 is 1. Two
// neighbouring stretches of 256 bytes therefore differ.
std::vector<uint8_t> Ramp(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + i / 256);
  return bytes;
}
// A file that does not exist reads as empty, so a sink that was never created compares as no bytes
// played.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The temporary stream is closed when the statement ends, so the bytes are in the file before a
// device opens it.
void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
// Cuts off fractions, so 99.9 ms counts as 99.
long Ms(Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

class SoundChannelTest : public ::testing::Test {
 protected:
  // The file is opened before it becomes the trace stream. Level 4 lets through the lines that the
  // tests look for; if the open fails, the test body does not run.
  void SetUp() override {
    tracePath = root.path() / "trace.txt";
    ASSERT_TRUE(traceFile.Open(tracePath));
    platform::trace::SetStream(&traceFile);
    platform::trace::SetLevel(4);
  }
  // Runs after the channels local to a test body are destroyed, so what they trace on the way out
  // still has a stream. Detaching here comes before traceFile itself goes.
  void TearDown() override {
    platform::trace::DetachStream(&traceFile);
    platform::trace::SetLevel(0);
  }
  // Reads the whole file again at each call, so it holds all that the test has traced so far and
  // not just the last step.
  std::string Trace() {
    std::ifstream in(tracePath);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // How many trace lines carry exactly this text after their source column.
  int Lines(const std::string& text) {
    // The bracket and tab in front and the newline behind make the match exact. A search for
    // "success " with its trailing blank thus does not count "success after 3 time(s)".
    const std::string trace = Trace(), whole = ")\t" + text + "\n";
    int count = 0;
    for (size_t at = trace.find(whole); at != std::string::npos; at = trace.find(whole, at + 1)) ++count;
    return count;
  }
  // Declared first and so destroyed last, after the trace file that lies in its directory.
  testing_support::TempRoot root;
  std::filesystem::path tracePath;
  platform::TextFile traceFile;
};

TEST_F(SoundChannelTest, TheWrapperTakesTheWaveDriver) {
  ps::WriteDeviceTable({"out virtual Speaker"});
  const auto names = PSoundChannel::GetDriverNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "WindowsMultimedia");
  PSoundChannel channel;
  // Closing a channel that was never opened fails with NotOpen rather than passing quietly.
  EXPECT_FALSE(channel.Close());
  EXPECT_EQ(channel.GetErrorCode(), PChannel::NotOpen);
  // The lower-case name has to find the table's "Speaker".
  ASSERT_TRUE(channel.Open("speaker", PSoundChannel::Player));
  EXPECT_EQ(channel.GetDriverName(), "WindowsMultimedia");
  EXPECT_TRUE(channel.IsOpen());
  // The temporary ramp lives until the end of this statement, which covers the call but nothing
  // after it.
  EXPECT_TRUE(channel.Write(Ramp(320).data(), 320));
  EXPECT_EQ(channel.GetLastWriteCount(), 320);
  EXPECT_TRUE(channel.Close());
  EXPECT_FALSE(channel.IsOpen());
}

TEST_F(SoundChannelTest, DeviceSelection) {
  // Inputs and outputs are numbered separately, by their place in the table: Speaker is output 0,
  // Broken is 1 and Headset is 2, while Mic is input 0. An output whose capabilities cannot be
  // read still takes up its number, though the name list leaves it out.
  ps::WriteDeviceTable({"out virtual Speaker A", "out virtual Broken nocaps", "out virtual Headset Long Name X",
                        "in virtual Mic"});
  // "Speaker" only: the table's names end at the first blank.
  EXPECT_EQ(PSoundChannelWin32::GetDeviceNames(PSoundChannel::Player),
            (std::vector<std::string>{"Speaker", "Headset"}));
  EXPECT_EQ(PSoundChannelWin32::GetDeviceNames(PSoundChannel::Recorder), (std::vector<std::string>{"Mic"}));
  struct Case { const char* device; PSoundChannel::Directions dir; bool found; uint32_t id; };
  // A number is read up to the first character that is not a digit, so "#2x" is device 2 and a
  // bare "#" is device 0. Names match in any case but only as a whole, which is why "Head" finds
  // nothing.
  const Case cases[] = {
      {"#2", PSoundChannel::Player, true, 2},   {"#", PSoundChannel::Player, true, 0},
      {"#2x", PSoundChannel::Player, true, 2},  {"#5", PSoundChannel::Player, false, 0},
      {"#1", PSoundChannel::Player, false, 0},  // its capabilities cannot be read
      {"#1", PSoundChannel::Recorder, false, 0}, {"HEADSET", PSoundChannel::Player, true, 2},
      {"Head", PSoundChannel::Player, false, 0}, {"mic", PSoundChannel::Recorder, true, 0},
      {"Speaker-Speaker-Speaker-Speaker-Speaker", PSoundChannel::Player, false, 0},
  };
  for (const auto& c : cases) {
    PSoundChannelWin32 channel;
    // No device in the table has this number, so a lookup that reports success without setting the
    // id is caught.
    uint32_t id = 99;
    EXPECT_EQ(channel.GetDeviceID(c.device, c.dir, id), c.found) << c.device;
    if (c.found) {
      EXPECT_EQ(id, c.id) << c.device;
    } else {
      EXPECT_EQ(channel.GetErrorCode(), PChannel::NotFound);
      EXPECT_EQ(channel.GetErrorNumber(), 2 | kFlag);
      // Open has to refuse whatever the lookup refuses and leave the channel closed.
      EXPECT_FALSE(channel.Open(c.device, c.dir));
      EXPECT_FALSE(channel.IsOpen());
    }
  }
  EXPECT_NE(Trace().find("PlayDev[2] = 'Headset'"), std::string::npos);
  EXPECT_NE(Trace().find("PlayDev[1] = ??? with errcode = "), std::string::npos);
}

// With allocated=3 the first three attempts are refused and the fourth succeeds; with allocated=6
// the attempts run out. The minimum times hold only if Open pauses between attempts instead of
// spinning.
TEST_F(SoundChannelTest, OpenRetriesWhileTheDeviceIsAllocated) {
  struct Case { int allocated; bool opens; const char* trace; long minMs, maxMs; };
  const Case cases[] = {
      {3, true, "waveOutOpen -- success after 4 time(s)", 250, 2000},
      {6, false, "MMSYSERR_ALLOCATED", 550, 3000},
  };
  for (const auto& c : cases) {
    ps::WriteDeviceTable({"out virtual Busy" + std::to_string(c.allocated) +
                          " allocated=" + std::to_string(c.allocated)});
    PSoundChannelWin32 channel;
    const auto start = Clock::now();
    EXPECT_EQ(channel.Open("#0", PSoundChannel::Player), c.opens);
    const long ms = Ms(Clock::now() - start);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    // The trace is not cleared between the cases, but the two texts differ, so the first case
    // cannot satisfy the second.
    EXPECT_NE(Trace().find(c.trace), std::string::npos) << c.trace;
    if (!c.opens) {
      EXPECT_EQ(channel.GetErrorCode(), PChannel::NotFound);
      EXPECT_EQ(channel.GetErrorNumber(), 4 | kFlag);
    }
  }
}

// Follows one channel from its state before any open, through the open that SetFormat makes, to
// reopening it as a recorder and again as a player.
TEST_F(SoundChannelTest, DefaultsFormatAndVolumes) {
  ps::WriteDeviceTable({"out virtual Speaker", "in virtual Mic", "out virtual Flat nocaps"});
  PSoundChannelWin32 channel;
  int size = 0, count = 0;
  EXPECT_TRUE(channel.GetBuffers(size, count));
  EXPECT_EQ(size, 32768);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(channel.GetChannels(), 1u);
  EXPECT_EQ(channel.GetSampleRate(), 8000u);
  EXPECT_EQ(channel.GetSampleSize(), 16u);
  EXPECT_NE(Trace().find("DebugPara: CaptureEchoCanceller :  no"), std::string::npos);
  unsigned percent = 7;
  EXPECT_FALSE(channel.SetVolume(50));
  EXPECT_EQ(channel.GetErrorCode(), PChannel::NotOpen);
  EXPECT_FALSE(channel.Close());
  EXPECT_EQ(channel.GetErrorNumber(), 9);
  // Never opened: the format change opens the first device as a player.
  EXPECT_TRUE(channel.SetFormat(1, 16000, 16));
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_EQ(channel.GetHandle(), 0);
  EXPECT_EQ(channel.GetSampleRate(), 16000u);
  ASSERT_TRUE(channel.Open("Speaker", PSoundChannel::Player));
  // A second handle to the same output sets and reads both sides of the volume directly, which the
  // channel's single percentage cannot do.
  ps::Handle raw;
  platform::Event ev;
  ASSERT_EQ(ps::Open(ps::Direction::Output, raw, 0, {}, &ev), ps::kOk);
  struct Case { uint32_t before; unsigned percent; uint32_t after; unsigned reads; };
  // The high word is the right side and the low word the left. 0x80004000 is 32768 right and 16384
  // left; at 50 percent they become 43691 and 21846, still two to one with a mean of about 32768.
  // Two silent sides both get 32768. The percentage read back is the mean of both sides, cut to a
  // whole number: 16384 and 0 average 8192, which is 12.5 percent of 65535 and reads as 12; 65535
  // and 0 read as 49.
  const Case cases[] = {
      {0x80004000, 50, (43691u << 16) | 21846u, 50},
      {0x00000000, 50, (32768u << 16) | 32768u, 50},
      {0x0000FFFF, 25, 16384u, 12},  // right silent: only the left moves
      {0x12340000, 100, 65535u << 16, 49},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ps::SetVolume(raw, c.before), ps::kOk);
    EXPECT_TRUE(channel.SetVolume(c.percent));
    uint32_t now = 0;
    ps::GetVolume(raw, now);
    EXPECT_EQ(now, c.after) << std::hex << c.before;
    EXPECT_TRUE(channel.GetVolume(percent));
    EXPECT_EQ(percent, c.reads) << std::hex << c.before;
  }
  ps::Close(raw);
  ASSERT_TRUE(channel.Open("Mic", PSoundChannel::Recorder));
  // On a recorder the call succeeds without effect, and the volume reads back as 0.
  EXPECT_TRUE(channel.SetVolume(30));
  EXPECT_TRUE(channel.GetVolume(percent));
  EXPECT_EQ(percent, 0u);
  EXPECT_TRUE(channel.Close());
  EXPECT_TRUE(channel.Open("Speaker", PSoundChannel::Player));  // the kept format and buffers still serve
  EXPECT_EQ(channel.GetSampleRate(), 8000u);
}

// A write returns at once while the ring has room and otherwise waits for the device to finish
// buffers. The time limits check both sides of that.
TEST_F(SoundChannelTest, WritesArePacedByTheDeviceClock) {
  const auto sink = root.path() / "sink.raw";
  ps::WriteDeviceTable({"out virtual Speaker sink=" + sink.string(), "in virtual Mic"});
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Speaker", PSoundChannel::Player));
  ASSERT_TRUE(channel.SetBuffers(800, 4));  // 50 ms a buffer
  const auto data = Ramp(800 * 4 + 400);
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(channel.Write(data.data() + 800 * i, 800));
    EXPECT_EQ(channel.GetLastWriteCount(), 800);
  }
  // Three buffers fit into a ring of four, so none of these writes had to wait for the device.
  EXPECT_LT(Ms(Clock::now() - start), 40);
  ASSERT_TRUE(channel.Write(data.data() + 2400, 1200));  // a full buffer and a half one
  EXPECT_EQ(channel.GetLastWriteCount(), 1200);
  EXPECT_GE(Ms(Clock::now() - start), 95);  // returned once the first two buffers had played
  // A write of no bytes succeeds and must add nothing, or the sink would not equal the data below.
  EXPECT_TRUE(channel.Write(data.data(), 0));
  EXPECT_TRUE(channel.WaitForPlayCompletion());
  EXPECT_GE(Ms(Clock::now() - start), 220);  // 3600 bytes take 225 ms
  // The last buffer was half full: its 400 bytes are played as they are, without padding up to
  // 800.
  EXPECT_EQ(ReadAll(sink), data);
  EXPECT_TRUE(channel.Close());

  ASSERT_TRUE(channel.Open("Mic", PSoundChannel::Recorder));
  // The device is open, but as a recorder. Writing is answered as on a channel that is not open,
  // in the write group of errors.
  EXPECT_FALSE(channel.Write(data.data(), 10));
  EXPECT_EQ(channel.GetErrorCode(PChannel::LastWriteError), PChannel::NotOpen);
  EXPECT_EQ(channel.GetErrorNumber(PChannel::LastWriteError), 9);
}

TEST_F(SoundChannelTest, ReadsFillEveryPieceInDeviceTime) {
  const auto source = root.path() / "source.raw";
  const auto bytes = Ramp(4000, 5);
  WriteAll(source, bytes);
  ps::WriteDeviceTable({"in virtual Mic source=" + source.string(), "out virtual Speaker"});
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Mic", PSoundChannel::Recorder));
  ASSERT_TRUE(channel.SetBuffers(800, 3));
  // The filler 0xEE makes bytes that a read left untouched stand out.
  std::vector<uint8_t> got(1600, 0xEE);
  // A read of no bytes succeeds and leaves no full buffer behind.
  EXPECT_TRUE(channel.Read(got.data(), 0));
  EXPECT_FALSE(channel.IsRecordBufferFull());
  const auto start = Clock::now();
  ASSERT_TRUE(channel.Read(got.data(), 1600));
  // 1600 bytes are two buffers of 50 ms, so the read cannot be done much before 100 ms.
  EXPECT_GE(Ms(Clock::now() - start), 95);
  EXPECT_EQ(channel.GetLastReadCount(), 1600);
  EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1600));
  // A short buffer read leaves the rest of the buffer for the next; a read that begins inside a buffer still
  // fills its whole length.
  std::vector<uint8_t> part(300);
  ASSERT_TRUE(channel.ReadRecordBuffer(part.data(), 300));
  EXPECT_EQ(channel.GetLastReadCount(), 300);
  // The reads so far took bytes 0 to 1899, which ends 300 bytes into the third buffer. This one
  // takes the 500 bytes left there and 300 from the next buffer, giving bytes 1900 to 2699.
  std::vector<uint8_t> rest(800, 0xEE);
  ASSERT_TRUE(channel.Read(rest.data(), 800));
  EXPECT_EQ(channel.GetLastReadCount(), 800);
  EXPECT_EQ(rest, std::vector<uint8_t>(bytes.begin() + 1900, bytes.begin() + 2700));
  EXPECT_TRUE(channel.Close());

  ASSERT_TRUE(channel.Open("Speaker", PSoundChannel::Player));
  EXPECT_FALSE(channel.Read(got.data(), 10));
  EXPECT_EQ(channel.GetErrorCode(PChannel::LastReadError), PChannel::NotOpen);
}

// The reader thread blocks inside Read while this thread calls Abort. The buffer belongs to the
// reader until its result has been fetched.
TEST_F(SoundChannelTest, AbortFromAnotherThreadEndsABlockedRead) {
  ps::WriteDeviceTable({"in virtual Mic"});
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Mic", PSoundChannel::Recorder));
  // Ten seconds a buffer: the read blocks, and an abort ends it long before the buffer could fill, however slowly
  // a loaded machine starts the reader.
  ASSERT_TRUE(channel.SetBuffers(160000, 2));
  std::vector<uint8_t> got(160000, 0xEE);
  const auto start = Clock::now();
  auto reader = std::async(std::launch::async, [&] { return channel.Read(got.data(), 160000); });
  // Abort until the blocked read gives up (an abort before the read has begun finds nothing to end); each round
  // waits on the reader for a bounded time.
  do {
    EXPECT_TRUE(channel.Abort());
  } while (reader.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
           Clock::now() - start < std::chrono::seconds(5));
  // If no abort took effect, the read still ends when its ten-second buffer fills, so the test
  // fails on the checks below instead of hanging.
  const bool result = reader.get();
  const long ms = Ms(Clock::now() - start);
  EXPECT_FALSE(result);
  EXPECT_LT(ms, 5000);
  // The ring can be resized and read from again, so an abort ends the read but not the use of the
  // channel.
  ASSERT_TRUE(channel.SetBuffers(400, 2));
  ASSERT_TRUE(channel.Read(got.data(), 400));
  EXPECT_EQ(channel.GetLastReadCount(), 400);
  EXPECT_EQ(got[0], 0);  // a virtual input without a source captures silence
  EXPECT_TRUE(channel.Close());
}

TEST_F(SoundChannelTest, PlayFileReachesTheSinkByteExact) {
  const auto sink = root.path() / "sink.raw";
  const auto wav = root.path() / "tone.wav";
  ps::WriteDeviceTable({"out virtual Speaker sink=" + sink.string()});
  std::vector<int16_t> samples(2000);
  // The values climb from -20000 and wrap past 32767 at i = 1427, so both signs and nearly the
  // whole range are played.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37 - 20000);
  ASSERT_TRUE(media_test::WriteSoundFile(wav.string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, samples));
  PSoundChannelWin32 channel;
  // The channel runs at 16000 while the file is at 8000, so PlayFile has to switch the format and
  // afterwards switch it back.
  ASSERT_TRUE(channel.Open("Speaker", PSoundChannel::Player, 1, 16000, 16));
  ASSERT_TRUE(channel.SetBuffers(1000, 3));
  ASSERT_TRUE(channel.PlayFile(wav.string(), true));
  EXPECT_EQ(channel.GetSampleRate(), 16000u);  // the channel's own format is back
  const auto played = ReadAll(sink);
  ASSERT_EQ(played.size(), samples.size() * 2);
  EXPECT_EQ(std::memcmp(played.data(), samples.data(), played.size()), 0);
  EXPECT_FALSE(channel.PlayFile((root.path() / "missing.wav").string(), true));
  EXPECT_EQ(channel.GetErrorCode(PChannel::LastWriteError), PChannel::NotOpen);

  PSound sound;
  sound.Bytes() = Ramp(640);
  ASSERT_TRUE(channel.PlaySound(sound, true));
  // The sink goes on behind the file's 4000 bytes: 4000 + 640 = 4640.
  EXPECT_EQ(ReadAll(sink).size(), played.size() + 640);
  int size = 0, count = 0;
  channel.GetBuffers(size, count);
  EXPECT_EQ(size, 1000);
  EXPECT_EQ(count, 3);
}

TEST_F(SoundChannelTest, RecordFileWritesWhatLibsndfileReadsBack) {
  const auto source = root.path() / "source.raw";
  const auto wav = root.path() / "rec.wav";
  const auto bytes = Ramp(2400, 9);
  WriteAll(source, bytes);
  ps::WriteDeviceTable({"in virtual Mic source=" + source.string()});
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Mic", PSoundChannel::Recorder));
  // Three buffers of 800 bytes hold exactly the 2400 bytes of the source, and one ring full is
  // what a recording takes.
  ASSERT_TRUE(channel.SetBuffers(800, 3));
  ASSERT_TRUE(channel.RecordFile(wav.string()));
  const auto raw = ReadAll(wav);
  ASSERT_GE(raw.size(), 8u);
  // The RIFF size is stored lowest byte first. The top byte is widened to unsigned before the
  // shift, so that it cannot run into the sign bit of an int.
  const uint32_t riffSize = raw[4] | raw[5] << 8 | raw[6] << 16 | static_cast<uint32_t>(raw[7]) << 24;
  // An 18-byte format block, 2400 bytes of samples, and 20 more for the WAVE tag and two chunk
  // headers of 8 bytes each: 2438 in all.
  EXPECT_EQ(riffSize, 18u + 2400 + 20);
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.frames, 1200);
  std::vector<int16_t> back(1200);
  EXPECT_EQ(sf_read_short(file, back.data(), 1200), 1200);
  sf_close(file);
  EXPECT_EQ(std::memcmp(back.data(), bytes.data(), bytes.size()), 0);

  PSound sound;
  // A second recording on the same channel has to deliver the same 2400 bytes again.
  ASSERT_TRUE(channel.RecordSound(sound));
  EXPECT_EQ(sound.Bytes(), bytes);
}

// The device takes buffers but does not give them back, so waiting for them must end with an error
// after a bounded time.
TEST_F(SoundChannelTest, AStuckBufferIsGivenUp) {
  ps::WriteDeviceTable({"out virtual Stuck stuck"});
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Stuck", PSoundChannel::Player));
  ASSERT_TRUE(channel.SetBuffers(160, 3));
  ASSERT_TRUE(channel.Write(Ramp(160).data(), 160));
  auto start = Clock::now();
  EXPECT_FALSE(channel.Abort());
  EXPECT_LT(Ms(Clock::now() - start), 5000);
  EXPECT_EQ(channel.GetErrorCode(), PChannel::Miscellaneous);
  EXPECT_EQ(channel.GetErrorNumber(), 33 | kFlag);
  // After the failed abort the channel still accepts a write, which leaves Close a stuck buffer of
  // its own to give up.
  ASSERT_TRUE(channel.Write(Ramp(160).data(), 160));
  start = Clock::now();
  // Close reports the failure but closes all the same, as the IsOpen check shows.
  EXPECT_FALSE(channel.Close());
  EXPECT_LT(Ms(Clock::now() - start), 5000);
  EXPECT_EQ(channel.GetErrorCode(), PChannel::Miscellaneous);
  EXPECT_FALSE(channel.IsOpen());
}

// A raw format block as a file's "fmt " chunk carries it, little-endian, with any extra bytes after it.
std::vector<uint8_t> FormatBlock(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                 std::vector<uint8_t> extra = {}, bool withExtraSize = true) {
  // Bits are rounded up to whole bytes: 16 bits on one channel give a block of 2 bytes and, at
  // 8000 samples a second, 16000 bytes a second.
  const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  const uint32_t average = rate * align;
  std::vector<uint8_t> block;
  // Appends the lowest byte first: 8000, which is 0x1F40, becomes 40 1F 00 00 in four bytes.
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) block.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(tag, 2);
  put(channels, 2);
  put(rate, 4);
  put(average, 4);
  put(align, 2);
  put(bits, 2);
  // Without this field the block is 16 bytes long, with it 18 plus the extra bytes.
  if (withExtraSize) put(static_cast<uint32_t>(extra.size()), 2);
  block.insert(block.end(), extra.begin(), extra.end());
  return block;
}

TEST(WaveFormatTest, PrintsTheBlockAndItsExtraBytes) {
  struct Case { const char* name; std::vector<uint8_t> raw; size_t size; const char* printed; };
  auto claimsMore = FormatBlock(1, 1, 8000, 16);
  // Index 16 is the low byte of the extra size. The format must keep to the 18 bytes it was given
  // and print no extra ones, rather than read the four that are claimed.
  claimsMore[16] = 4;  // says four extra bytes follow, but the block ends here
  const Case cases[] = {
      {"plain chunk without extra size", FormatBlock(7, 1, 8000, 8, {}, false), 16, "7,1,8000,8000,1,8"},
      {"extra bytes", FormatBlock(0x31, 1, 8000, 16, {0x0a, 0xff, 0x00}), 21, "49,1,8000,16000,2,16,0a,ff,00"},
      {"extra size past the block", claimsMore, 18, "1,1,8000,16000,2,16"},
  };
  for (const auto& c : cases) {
    PWaveFormat format;
    format.SetFormat(c.raw.data(), c.raw.size());
    EXPECT_EQ(format.GetSize(), c.size) << c.name;
    EXPECT_EQ(format.Print(), c.printed) << c.name;
  }
  PWaveFormat format;
  EXPECT_EQ(format.Print(), "<null>");
  // The arguments are channels, rate and bits; the other fields follow from them: 2 channels of 1
  // byte at 22050 give 44100 bytes a second.
  format.SetFormat(2, 22050, 8);
  EXPECT_EQ(format.Print(), "1,2,22050,44100,2,8");
  PWaveFormat copy = format;
  EXPECT_EQ(copy.Print(), "1,2,22050,44100,2,8");
  // Size 0 drops the block, so the format prints as null again; the call returns false even so.
  EXPECT_FALSE(format.SetSize(0));
  EXPECT_EQ(format.Print(), "<null>");
}

TEST_F(SoundChannelTest, OpenAndBufferTracesSayWhatHappened) {
  struct Case {
    const char* table;
    const char* device;
    PSoundChannel::Directions direction;
    unsigned rate;
    bool opens;
    // A count of 0 means that the line must not appear at all.
    std::vector<std::pair<const char*, int>> lines;  // a trace text and how often it is written
  };
  // A device that is allocated is tried up to six times, whereas a rate of 0 is refused for its
  // format and given up after one attempt.
  const Case cases[] = {
      // A success line is written at the end of the attempts and once more when the channel is open.
      {"out virtual Speaker", "Speaker", PSoundChannel::Player, 8000, true,
       {{"SoundChannel\tOpenDevice 0 playing", 1}, {"SoundChannel\twaveOutOpen -- success ", 2},
        {"SoundChannel\tMMSYSERR_ALLOCATED", 0}}},
      {"in virtual Mic", "Mic", PSoundChannel::Recorder, 8000, true,
       {{"SoundChannel\tOpenDevice 0 recording", 1}, {"SoundChannel\twaveInOpen -- success ", 2}}},
      {"out virtual Busy allocated=2", "Busy", PSoundChannel::Player, 8000, true,
       {{"SoundChannel\twaveOutOpen -- success after 3 time(s)", 2}, {"SoundChannel\twaveOutOpen -- success ", 0},
        {"SoundChannel\tMMSYSERR_ALLOCATED", 0}}},
      // Still allocated after every attempt: the level-2 line says so, the "still can not open" line is only
      // for other failures.
      {"in virtual Taken allocated=6", "Taken", PSoundChannel::Recorder, 8000, false,
       {{"SoundChannel\tMMSYSERR_ALLOCATED", 1},
        {"SoundChannel\twaveInOpen -- still can not open after trying 6 time(s)", 0},
        {"SoundChannel\twaveInOpen -- success ", 0}}},
      {"in virtual Mic", "Mic", PSoundChannel::Recorder, 0, false,
       {{"SoundChannel\twaveInOpen -- still can not open after trying 1 time(s)", 1},
        {"SoundChannel\tosError32", 1},
        {"SoundCardError = 32 --- (waveInOpen) (WaveIn) The wave format is not supported.", 1}}},
  };
  for (const auto& c : cases) {
    // Empties the trace so that the counts cover this case alone.
    std::filesystem::resize_file(tracePath, 0);
    ps::WriteDeviceTable({c.table});
    PSoundChannelWin32 channel;
    EXPECT_EQ(channel.Open(c.device, c.direction, 1, c.rate, 16), c.opens) << c.table;
    for (const auto& [line, times] : c.lines) EXPECT_EQ(Lines(line), times) << c.table << ": " << line;
  }

  // The ring's line names the device and direction, except for a nameless channel's large buffers.
  ps::WriteDeviceTable({"out virtual Speaker", "in virtual Mic"});
  // A channel without a name traces its ring when the buffers are below 32000 bytes: 32000 leaves
  // no line and 31999 leaves one. Once a device is open, 40000 bytes are traced too.
  PSoundChannelWin32 fresh;
  EXPECT_EQ(Lines("SoundChannel\t playing 3 buffers of 32768 bytes"), 0);
  EXPECT_TRUE(fresh.SetBuffers(32000, 2));
  EXPECT_EQ(Lines("SoundChannel\t playing 2 buffers of 32000 bytes"), 0);
  EXPECT_TRUE(fresh.SetBuffers(31999, 2));
  EXPECT_EQ(Lines("SoundChannel\t playing 2 buffers of 31999 bytes"), 1);
  ASSERT_TRUE(fresh.Open("Speaker", PSoundChannel::Player));
  EXPECT_TRUE(fresh.SetBuffers(40000, 2));
  EXPECT_EQ(Lines("SoundChannel\tSpeaker playing 2 buffers of 40000 bytes"), 1);
  ASSERT_TRUE(fresh.Open("Mic", PSoundChannel::Recorder));
  EXPECT_TRUE(fresh.SetBuffers(800, 3));
  EXPECT_EQ(Lines("SoundChannel\tMic recording 3 buffers of 800 bytes"), 1);
}

// The sound is at 16000 samples a second and the channel at 8000, so PlaySound must change the
// device's format, play, and put back the format and the ring, even when the device refuses the
// sound.
TEST_F(SoundChannelTest, PlaySoundInItsOwnFormatRestoresTheChannel) {
  const auto sink = root.path() / "sink.raw";
  ps::WriteDeviceTable({"out virtual Speaker sink=" + sink.string()});
  struct Case {
    const char* name;
    std::vector<uint8_t> block;  // empty: a sound without encoding at 16000 samples a second
    bool wait;
    bool plays;
    size_t bytes;  // at 16000 samples a second: 3200 bytes play for 100 ms
    long minMs, maxMs;
  };
  const Case cases[] = {
      {"encoded 16 kHz block, waiting", FormatBlock(1, 1, 16000, 16), true, true, 3200, 95, 1500},
      {"plain 16 kHz, waiting", {}, true, true, 3200, 95, 1500},
      // A second of sound: returning long before its end shows that nothing waited for it.
      {"encoded block, not waiting", FormatBlock(1, 1, 16000, 16), false, true, 32000, 0, 700},
      {"a-law block the device refuses", FormatBlock(6, 1, 8000, 8), true, false, 3200, 0, 2000},
  };
  for (const auto& c : cases) {
    // Leaves the sink with nothing but the bytes of this case.
    std::filesystem::remove(sink);
    PSoundChannelWin32 channel;
    ASSERT_TRUE(channel.Open("Speaker", PSoundChannel::Player));
    // These 2000 bytes last 62.5 ms at 16000 samples a second. Feeding the one-second sound
    // through such a ring would take over 900 ms, so the 700 ms limit also shows that it is not
    // paced by this ring.
    ASSERT_TRUE(channel.SetBuffers(500, 4));
    PSound sound(1, 16000, 16);
    sound.Bytes() = Ramp(c.bytes, 3);
    if (!c.block.empty()) sound.SetEncoding(1, c.block);
    const auto start = Clock::now();
    EXPECT_EQ(channel.PlaySound(sound, c.wait), c.plays) << c.name;
    const long ms = Ms(Clock::now() - start);
    EXPECT_GE(ms, c.minMs) << c.name;
    EXPECT_LE(ms, c.maxMs) << c.name;
    const auto played = ReadAll(sink);
    if (c.plays && c.wait) {
      EXPECT_EQ(played, sound.Bytes()) << c.name;
    } else {
      // This branch also covers the refused block, where nothing at all was played.
      EXPECT_LT(played.size(), sound.Bytes().size()) << c.name;  // the restore stopped it
    }
    if (!c.plays) {
      EXPECT_EQ(channel.GetErrorCode(), PChannel::NotFound) << c.name;
      // 32 is the device's answer that the wave format is not supported.
      EXPECT_EQ(channel.GetErrorNumber(), 32 | kFlag) << c.name;
    }
    // The channel's own format and ring are back and serve at once.
    EXPECT_EQ(channel.GetSampleRate(), 8000u) << c.name;
    int size = 0, count = 0;
    channel.GetBuffers(size, count);
    EXPECT_EQ(size, 500) << c.name;
    EXPECT_EQ(count, 4) << c.name;
    EXPECT_TRUE(channel.IsOpen()) << c.name;
    // Nothing of the sound is still queued, so the write that follows starts on an idle ring.
    EXPECT_TRUE(channel.HasPlayCompleted()) << c.name;
    EXPECT_TRUE(channel.Write(Ramp(500).data(), 500)) << c.name;
  }
}

TEST_F(SoundChannelTest, PlayFileWithoutWaitingReturnsAndTheRestoreStopsIt) {
  const auto sink = root.path() / "sink.raw";
  const auto wav = root.path() / "long.wav";
  ps::WriteDeviceTable({"out virtual Speaker sink=" + sink.string()});
  // 16000 bytes, a second.
  ASSERT_TRUE(media_test::WriteSoundFile(wav.string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1,
                                         std::vector<int16_t>(8000, 1234)));
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Speaker", PSoundChannel::Player, 1, 16000, 16));
  // Two buffers of 8000 bytes hold exactly the file's 16000 bytes.
  ASSERT_TRUE(channel.SetBuffers(8000, 2));
  const auto start = Clock::now();
  ASSERT_TRUE(channel.PlayFile(wav.string(), false));
  // The ring held the whole file, so nothing was waited for; the restore then stopped the device.
  EXPECT_LT(Ms(Clock::now() - start), 2000);
  EXPECT_EQ(channel.GetSampleRate(), 16000u);
  EXPECT_TRUE(channel.HasPlayCompleted());
  const auto played = ReadAll(sink);
  EXPECT_LT(played.size(), 16000u);
  // Together with the check above, this leaves 0 or 8000 bytes as the possible sizes.
  EXPECT_EQ(played.size() % 8000, 0u);  // only whole buffers reached the sink
  EXPECT_TRUE(channel.Write(Ramp(1000).data(), 1000));

  // A file the device cannot play in its own format: the device's answer is what the caller sees.
  const auto alaw = root.path() / "alaw.wav";
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  // libsndfile turns the 16-bit samples into A-law as it writes them, so the file is valid and the
  // refusal comes from its format alone.
  info.format = SF_FORMAT_WAV | SF_FORMAT_ALAW;
  SNDFILE* file = sf_open(alaw.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const std::vector<int16_t> samples(800, 500);
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  EXPECT_FALSE(channel.PlayFile(alaw.string(), true));
  EXPECT_EQ(channel.GetErrorCode(), PChannel::NotFound);
  EXPECT_EQ(channel.GetErrorNumber(), 32 | kFlag);
  EXPECT_EQ(channel.GetSampleRate(), 16000u);
  EXPECT_TRUE(channel.IsOpen());
}

// A file's format block that is not its samples' (here 16-bit stereo of 1-byte blocks, or of no byte rate) is
// refused as the device would refuse it, before it becomes the channel's: nothing is played, the channel keeps
// its own format and stays open.
TEST_F(SoundChannelTest, PlayFileTakesNoFormatThatIsNotItsSamples) {
  const auto sink = root.path() / "sink.raw";
  ps::WriteDeviceTable({"out virtual Speaker sink=" + sink.string()});
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Speaker", PSoundChannel::Player, 1, 16000, 16));
  ASSERT_TRUE(channel.SetBuffers(1000, 3));
  const std::vector<std::vector<uint8_t>> formats = {
      {1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 16, 0},
      {1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0},
  };
  const auto wav = root.path() / "claims.wav";
  for (const auto& format : formats) {
    {
      // The inner scope destroys the writer before PlayFile opens the same path.
      ps::RiffFile file;
      // The announced length equals the bytes written below, so the format block is the one thing
      // that can be refused.
      ASSERT_TRUE(file.CreateWave(wav, format, 4000));
      ASSERT_TRUE(file.WriteBytes(Ramp(4000).data(), 4000));
    }
    EXPECT_FALSE(channel.PlayFile(wav.string(), true));
    EXPECT_EQ(channel.GetErrorCode(), PChannel::NotFound);
    EXPECT_EQ(channel.GetErrorNumber(), 32 | kFlag);
    EXPECT_EQ(channel.GetChannels(), 1u);
    EXPECT_EQ(channel.GetSampleRate(), 16000u);
    EXPECT_TRUE(channel.IsOpen());
  }
  // Checked once after both files, since the sink is not cleared between them.
  EXPECT_TRUE(ReadAll(sink).empty());
}

TEST_F(SoundChannelTest, StartRecordingFailures) {
  // With failafter=1 the input takes one buffer and refuses the next; with nostart it takes the
  // buffers but does not begin to capture.
  ps::WriteDeviceTable({"in virtual Mic", "in virtual Short failafter=1", "in virtual Dead nostart",
                        "out virtual Speaker"});
  struct Case {
    const char* name;
    const char* device;
    PSoundChannel::Directions direction;
    PChannel::Errors code;  // in the read group
    int number;
  };
  // A refused buffer makes the start fail while the read group still shows no error, so a caller
  // has to go by the return value there.
  const Case cases[] = {
      {"a player has no input", "Speaker", PSoundChannel::Player, PChannel::Miscellaneous, 5 | kFlag},
      {"the second buffer is refused", "Short", PSoundChannel::Recorder, PChannel::NoError, 0},
      {"the device does not start", "Dead", PSoundChannel::Recorder, PChannel::Miscellaneous, 1 | kFlag},
  };
  for (const auto& c : cases) {
    PSoundChannelWin32 channel;
    ASSERT_TRUE(channel.Open(c.device, c.direction)) << c.name;
    ASSERT_TRUE(channel.SetBuffers(160, 3));
    EXPECT_FALSE(channel.StartRecording()) << c.name;
    EXPECT_EQ(channel.GetErrorCode(PChannel::LastReadError), c.code) << c.name;
    EXPECT_EQ(channel.GetErrorNumber(PChannel::LastReadError), c.number) << c.name;
    EXPECT_FALSE(channel.IsRecordBufferFull()) << c.name;
    // Close succeeds even where a buffer had been queued before the start failed.
    EXPECT_TRUE(channel.Close()) << c.name;
  }
  // A working device starts once; a second start finds capture running.
  PSoundChannelWin32 channel;
  ASSERT_TRUE(channel.Open("Mic", PSoundChannel::Recorder));
  ASSERT_TRUE(channel.SetBuffers(160, 3));
  EXPECT_TRUE(channel.StartRecording());
  // The second call finds capture running and returns true again.
  EXPECT_TRUE(channel.StartRecording());
  // Waits for the three buffers of 10 ms each to fill; the check after it then holds without
  // further waiting.
  EXPECT_TRUE(channel.WaitForAllRecordBuffersFull());
  EXPECT_TRUE(channel.AreAllRecordBuffersFull());
}

}  // namespace
