/*
 * Drives the wave device functions of platform::sound from outside, mostly against virtual devices
 * named in a device table written by the test, and checks results, bytes and timing. A test opens
 * a device by its position among those of its direction, prepares headers over its own memory,
 * queues them with Write or AddBuffer, and starts an input. Completion comes from another thread,
 * which sets the done flag and signals the event, so the headers, bytes and event must outlive the
 * queueing. Close is refused while a buffer is queued, hence the wait or Reset before it. The RIFF
 * file reader and writer are tested apart from the devices.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <numeric>

#include "platform/sound/sound.h"
#include "testing/fixtures.h"

namespace ps = platform::sound;
using ps::Direction;

namespace {

// Byte i is seed + 7 * i modulo 256: with seed 0 that is 0, 7, 14, and byte 37 wraps from 259 to
// 3. The pattern repeats only after 256 bytes, so 800-byte buffers that are swapped or shifted by
// a few bytes compare unequal.
std::vector<uint8_t> Ramp(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A file that cannot be opened reads as an empty vector, so a missing file shows up as a failed
// comparison.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes can be read back as soon as this returns.
void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Waits for every header to come back done, each wake of the done event bounded.
bool WaitAllDone(platform::Event& done, std::vector<ps::WaveHeader>& headers) {
  // The flags are looked at before each wait, so headers already done return at once. One signal
  // may stand for several buffers or for only some of them, so each wake checks them all again.
  // The bound is 100 waits of 2 seconds.
  for (int wakes = 0; wakes < 100; ++wakes) {
    bool all = true;
    // The device's thread may be setting these flags right now, so they are read through
    // HeaderFlags; the tests read header.flags directly only after a Reset has returned.
    for (auto& h : headers) all = all && (ps::HeaderFlags(h) & ps::kHeaderDone);
    if (all) return true;
    done.Wait(2000);
  }
  return false;
}

// gtest builds a new fixture object for each test, so no two tests share a root.
class SoundTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root;
};

TEST_F(SoundTest, DeviceListsFollowTheTableInIdOrder) {
  // Ids count separately for each direction: Speaker is output 0 and the three microphones are
  // inputs 0 to 2. The comment and the malformed line make no device and take no id.
  ps::WriteDeviceTable({"# devices of the test", "out virtual Speaker", "in virtual Mic1", "in virtual Mic2 nocaps",
                        "in virtual AVeryLongMicrophoneNameThatGoesOnAndOn", "bogus line"});
  EXPECT_EQ(ps::GetNumDevs(Direction::Output), 1u);
  EXPECT_EQ(ps::GetNumDevs(Direction::Input), 3u);
  struct Case { Direction dir; uint32_t id; ps::Result result; const char* name; };
  // The nocaps device keeps its place as input 1, so the one after it is still input 2. That one's
  // 38-character name comes back cut to 31.
  const Case cases[] = {
      {Direction::Output, 0, ps::kOk, "Speaker"},
      {Direction::Output, 1, ps::kBadDeviceId, ""},
      {Direction::Input, 0, ps::kOk, "Mic1"},
      {Direction::Input, 1, ps::kNoDriver, ""},
      {Direction::Input, 2, ps::kOk, "AVeryLongMicrophoneNameThatGoes"},
  };
  for (const auto& c : cases) {
    ps::WaveCaps caps;
    EXPECT_EQ(ps::GetDevCaps(c.dir, c.id, caps), c.result) << c.id;
    // GetDevCaps fills caps only when it answers kOk.
    if (c.result == ps::kOk) {
      EXPECT_EQ(caps.productName, c.name);
      EXPECT_LE(caps.productName.size(), ps::kMaxProductName);
      EXPECT_TRUE(caps.support & ps::kSupportLRVolume);
    }
  }
}

TEST_F(SoundTest, WithoutATableTheVirtualDevicesComeLast) {
  for (Direction dir : {Direction::Input, Direction::Output}) {
    const uint32_t n = ps::GetNumDevs(dir);
    // Must stop the test on failure: with n at 0, n - 1 would wrap round to the largest uint32_t.
    ASSERT_GE(n, 1u);
    ps::WaveCaps caps;
    ASSERT_EQ(ps::GetDevCaps(dir, n - 1, caps), ps::kOk);
    EXPECT_EQ(caps.productName, dir == Direction::Input ? "Virtual Input" : "Virtual Output");
  }
}

TEST_F(SoundTest, OpenAnswers) {
  // With allocated=2 the first two opens of Busy that get past the id and format checks answer
  // kAllocated, and the third succeeds.
  ps::WriteDeviceTable({"out virtual First", "out virtual Busy allocated=2"});
  platform::Event done;
  ps::WaveFormat badFormat;
  badFormat.bitsPerSample = 12;
  // Formats a file may claim whose block or byte rate is not that of their samples.
  ps::WaveFormat stereoOfMonoBlocks;
  // Two channels double the block size IsPcmFormat computes, while blockAlign still holds the
  // value for one.
  stereoOfMonoBlocks.channels = 2;
  ps::WaveFormat noByteRate;
  noByteRate.avgBytesPerSec = 0;
  // Consistent by the same rule: 2 channels * 16 bits / 8 = 4 bytes a block, and 44100 * 4 =
  // 176400 bytes a second.
  ps::WaveFormat stereo44k{1, 2, 44100, 176400, 4, 16, 0};
  struct Case { uint32_t id; const ps::WaveFormat format; ps::Result result; uint32_t openedId; };
  // The order matters: the count of kAllocated answers is kept per device across opens, so the
  // three cases with id 1 must run in this sequence. The mapper id is turned into device 0, which
  // is why GetId reports 0 for it.
  const Case cases[] = {
      {7, {}, ps::kBadDeviceId, 0},
      {ps::kWaveMapper, {}, ps::kOk, 0},
      {0, badFormat, ps::kBadFormat, 0},
      {0, stereoOfMonoBlocks, ps::kBadFormat, 0},
      {0, noByteRate, ps::kBadFormat, 0},
      {0, stereo44k, ps::kOk, 0},
      {1, {}, ps::kAllocated, 0},
      {1, {}, ps::kAllocated, 0},
      {1, {}, ps::kOk, 1},
  };
  for (const auto& c : cases) {
    // Starts at a value that is not kNoHandle, so the check below proves that a failed Open wrote
    // to it.
    ps::Handle h = 99;
    EXPECT_EQ(ps::Open(Direction::Output, h, c.id, c.format, &done), c.result) << c.id;
    if (c.result != ps::kOk) {
      EXPECT_EQ(h, ps::kNoHandle);
      continue;
    }
    uint32_t id = 55;
    EXPECT_EQ(ps::GetId(h, id), ps::kOk);
    EXPECT_EQ(id, c.openedId);
    EXPECT_EQ(ps::Close(h), ps::kOk);
    EXPECT_EQ(ps::GetId(h, id), ps::kInvalidHandle);
  }
}

TEST_F(SoundTest, PlaybackKeepsTheDeviceClockAndReachesSinkAndHook) {
  const auto sink = root.path() / "sink.raw";
  ps::WriteDeviceTable({"out virtual Speaker sink=" + sink.string()});
  std::vector<int64_t> hookTimes;
  std::mutex hookLock;
  // The hook is found by direction and device name, and runs on the clock's thread; that is why
  // the vector has a lock.
  ps::SetPlayHook("Speaker", [&](const uint8_t*, size_t length, int64_t ms) {
    std::lock_guard lock(hookLock);
    EXPECT_EQ(length, 800u);
    hookTimes.push_back(ms);
  });
  platform::Event done;
  ps::Handle h;
  ASSERT_EQ(ps::Open(Direction::Output, h, 0, {}, &done), ps::kOk);
  const auto bytes = Ramp(2400);
  std::vector<uint8_t> ring(bytes);
  std::vector<ps::WaveHeader> headers(3);
  // Taken before the first Write, so the measured span covers all of the playing time.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    headers[i].data = ring.data() + i * 800;  // 50 ms each at 16 bytes a millisecond
    headers[i].bufferLength = 800;
    ASSERT_EQ(ps::Prepare(h, &headers[i]), ps::kOk);
    ASSERT_EQ(ps::Write(h, &headers[i]), ps::kOk);
  }
  // The third buffer's last byte is due about 150 ms after the first Write, so it is still queued
  // here.
  EXPECT_EQ(ps::Unprepare(h, &headers[2]), ps::kStillPlaying);
  // A refused Close leaves the handle open, and the rest of the test goes on using it.
  EXPECT_EQ(ps::Close(h), ps::kStillPlaying);
  ASSERT_TRUE(WaitAllDone(done, headers));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 2400 bytes at 16 a millisecond are 150 ms, less 5 ms of slack. Each buffer starts where the
  // one before ends, however quickly they were queued.
  EXPECT_GE(elapsed, std::chrono::milliseconds(145));
  for (auto& header : headers) EXPECT_EQ(ps::Unprepare(h, &header), ps::kOk);
  EXPECT_EQ(ps::Close(h), ps::kOk);
  EXPECT_EQ(ReadAll(sink), bytes);
  std::lock_guard lock(hookLock);
  ASSERT_EQ(hookTimes.size(), 3u);
  // The hook's time is the buffer's end counted from the open: at least 50, 100 and 150 ms, with 2
  // ms of slack.
  for (int i = 0; i < 3; ++i) EXPECT_GE(hookTimes[i], 50 * (i + 1) - 2) << i;
}

TEST_F(SoundTest, ResetGivesEveryQueuedBufferBackDone) {
  ps::WriteDeviceTable({"out virtual Speaker", "in virtual Mic"});
  for (Direction dir : {Direction::Output, Direction::Input}) {
    platform::Event done;
    ps::Handle h;
    ASSERT_EQ(ps::Open(dir, h, 0, {}, &done), ps::kOk);
    std::vector<uint8_t> bytes(16000 * 4);  // a second per buffer: none completes before the reset
    std::vector<ps::WaveHeader> headers(4);
    for (int i = 0; i < 4; ++i) {
      headers[i].data = bytes.data() + i * 16000;
      headers[i].bufferLength = 16000;
      ASSERT_EQ(ps::Prepare(h, &headers[i]), ps::kOk);
      ASSERT_EQ(dir == Direction::Output ? ps::Write(h, &headers[i]) : ps::AddBuffer(h, &headers[i]), ps::kOk);
    }
    if (dir == Direction::Input) {
      EXPECT_EQ(ps::Start(h), ps::kOk);
    }
    const auto start = std::chrono::steady_clock::now();
    // Reset waits only for a buffer that is just being completed, then marks the whole queue done
    // without playing it, so it returns well before the first buffer's second is over.
    EXPECT_EQ(ps::Reset(h), ps::kOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // Reset signals the event before it returns, so no waiting time is needed.
    EXPECT_TRUE(done.Wait(0));
    for (auto& header : headers) {
      EXPECT_TRUE(header.flags & ps::kHeaderDone);
      EXPECT_EQ(ps::Unprepare(h, &header), ps::kOk);
    }
    EXPECT_EQ(ps::Close(h), ps::kOk);
  }
}

TEST_F(SoundTest, CaptureReadsTheSourceThenSilenceOnlyAfterStart) {
  const auto source = root.path() / "source.raw";
  // Shorter than the two buffers together: the first takes 800 source bytes, the second the last
  // 200 and then 600 zeros.
  const auto bytes = Ramp(1000, 3);
  WriteAll(source, bytes);
  ps::WriteDeviceTable({"in virtual Mic source=" + source.string()});
  // The capture hook sees each filled buffer by the device's clock, which runs from the open.
  std::vector<std::pair<std::vector<uint8_t>, int64_t>> hooked;
  std::mutex hookLock;
  ps::SetCaptureHook("Mic", [&](const uint8_t* data, size_t length, int64_t ms) {
    std::lock_guard lock(hookLock);
    hooked.emplace_back(std::vector<uint8_t>(data, data + length), ms);
  });
  platform::Event done;
  ps::Handle h;
  ASSERT_EQ(ps::Open(Direction::Input, h, 0, {}, &done), ps::kOk);
  // Filled with a non-zero value so that the zeros expected at the end must have been written by
  // the capture.
  std::vector<uint8_t> ring(1600, 0xAA);
  std::vector<ps::WaveHeader> headers(2);
  for (int i = 0; i < 2; ++i) {
    headers[i].data = ring.data() + i * 800;
    headers[i].bufferLength = 800;
    ASSERT_EQ(ps::Prepare(h, &headers[i]), ps::kOk);
    ASSERT_EQ(ps::AddBuffer(h, &headers[i]), ps::kOk);
  }
  // Until Start a queued input buffer has no end time, so the clock never finds it due.
  EXPECT_FALSE(done.Wait(120));  // not started: nothing is captured
  ASSERT_EQ(ps::Start(h), ps::kOk);
  ASSERT_TRUE(WaitAllDone(done, headers));
  // The count is the full buffer length for both, although the source ran out inside the second.
  for (auto& header : headers) EXPECT_EQ(header.bytesRecorded, 800u);
  std::vector<uint8_t> expected(bytes);
  expected.resize(1600, 0);
  EXPECT_EQ(ring, expected);
  EXPECT_EQ(ps::Close(h), ps::kOk);
  // The hook is stored under the device's name, not its handle, so it would outlast the Close and
  // keep references to this test's locals.
  ps::SetCaptureHook("Mic", nullptr);
  std::lock_guard lock(hookLock);
  ASSERT_EQ(hooked.size(), 2u);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(hooked[i].first, std::vector<uint8_t>(expected.begin() + i * 800, expected.begin() + (i + 1) * 800)) << i;
  // 120 ms of waiting before Start plus 50 ms for the buffer, less 2 ms of slack.
  EXPECT_GE(hooked[0].second, 120 + 50 - 2);
  EXPECT_GE(hooked[1].second, hooked[0].second + 48);
}

// Devices open at once share one clock: each still keeps its own time, a hook sees each buffer at the position
// of its last byte, and an output that ran dry plays its next buffer from when it came, not at once.
TEST_F(SoundTest, DevicesOpenTogetherEachKeepTheirTime) {
  // 160 bytes a buffer, so the six buffers of a device last 60 ms.
  constexpr int kDevices = 3, kBuffers = 6, kBufferMs = 10, kBytes = kBufferMs * 16;
  std::vector<std::string> table;
  for (int i = 0; i < kDevices; ++i) {
    table.push_back("out virtual Out" + std::to_string(i));
    table.push_back("in virtual In" + std::to_string(i));
  }
  ps::WriteDeviceTable(table);
  std::mutex hookLock;
  std::map<std::string, std::vector<int64_t>> hookTimes;
  for (int i = 0; i < kDevices; ++i)
    for (const std::string& name : {"Out" + std::to_string(i), "In" + std::to_string(i)}) {
      // The name is captured by value because the loop variable is gone when the hook runs; the
      // lock also guards the map, which hooks for different devices add to.
      auto hook = [&, name](const uint8_t*, size_t length, int64_t ms) {
        std::lock_guard lock(hookLock);
        EXPECT_EQ(length, size_t(kBytes)) << name;
        hookTimes[name].push_back(ms);
      };
      if (name[0] == 'O')
        ps::SetPlayHook(name, hook);
      else
        ps::SetCaptureHook(name, hook);
    }
  // The device keeps plain pointers to the event and the headers, so these must not move while it
  // is open. Each Open therefore lives on the heap, and growing the vector moves only the
  // unique_ptr.
  struct Open {
    platform::Event done;
    ps::Handle handle = ps::kNoHandle;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBuffers * kBytes);
    std::vector<ps::WaveHeader> headers = std::vector<ps::WaveHeader>(kBuffers);
  };
  std::vector<std::unique_ptr<Open>> opens;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2 * kDevices; ++i) {
    auto open = std::make_unique<Open>();
    const Direction dir = i % 2 == 0 ? Direction::Output : Direction::Input;
    // Even i opens an output and odd i an input, both with id i / 2: i = 4 is Out2 and i = 5 is
    // In2.
    ASSERT_EQ(ps::Open(dir, open->handle, uint32_t(i / 2), {}, &open->done), ps::kOk);
    for (int b = 0; b < kBuffers; ++b) {
      open->headers[b].data = open->bytes.data() + b * kBytes;
      open->headers[b].bufferLength = kBytes;
      ASSERT_EQ(ps::Prepare(open->handle, &open->headers[b]), ps::kOk);
      ASSERT_EQ(dir == Direction::Output ? ps::Write(open->handle, &open->headers[b])
                                         : ps::AddBuffer(open->handle, &open->headers[b]),
                ps::kOk);
    }
    if (dir == Direction::Input) {
      ASSERT_EQ(ps::Start(open->handle), ps::kOk);
    }
    opens.push_back(std::move(open));
  }
  for (auto& open : opens) ASSERT_TRUE(WaitAllDone(open->done, open->headers));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBuffers * kBufferMs - 2));
  // The first output runs dry, then gets one more buffer: it was done after its last byte had played.
  constexpr int kDryMs = 60;
  Open& dry = *opens[0];
  std::this_thread::sleep_for(std::chrono::milliseconds(kDryMs));
  // No second Prepare is needed, since completion leaves the prepared flag set. Queueing clears
  // the done flag, so the wait below really waits for this buffer.
  ASSERT_EQ(ps::Write(dry.handle, &dry.headers[0]), ps::kOk);
  ASSERT_TRUE(WaitAllDone(dry.done, dry.headers));
  for (auto& open : opens) {
    for (auto& header : open->headers) EXPECT_EQ(ps::Unprepare(open->handle, &header), ps::kOk);
    EXPECT_EQ(ps::Close(open->handle), ps::kOk);
  }
  std::lock_guard lock(hookLock);
  for (const auto& [name, times] : hookTimes) {
    ASSERT_EQ(times.size(), size_t(name == "Out0" ? kBuffers + 1 : kBuffers)) << name;
    EXPECT_GE(times[0], kBufferMs - 1) << name;
    // Stops before the extra entry of Out0, whose gap is longer and is checked below.
    for (int b = 1; b < kBuffers; ++b) EXPECT_NEAR(times[b] - times[b - 1], kBufferMs, 1) << name << ' ' << b;
  }
  const auto& out0 = hookTimes["Out0"];
  // 60 ms dry plus 10 ms of playing, less 2, puts the last end at least 68 ms after the sixth.
  // Counting on from the old end would give only 10.
  EXPECT_GE(out0.back(), out0[kBuffers - 1] + kDryMs + kBufferMs - 2);
  for (int i = 0; i < kDevices; ++i) {
    ps::SetPlayHook("Out" + std::to_string(i), nullptr);
    ps::SetCaptureHook("In" + std::to_string(i), nullptr);
  }
}

TEST_F(SoundTest, FaultSwitches) {
  ps::WriteDeviceTable({"out virtual Stuck stuck", "out virtual Failing failafter=1"});
  platform::Event done;
  std::vector<uint8_t> bytes(160);
  {
    ps::Handle h;
    ASSERT_EQ(ps::Open(Direction::Output, h, 0, {}, &done), ps::kOk);
    ps::WaveHeader header{bytes.data(), 160};
    ASSERT_EQ(ps::Prepare(h, &header), ps::kOk);
    // This header was never queued; the stuck switch alone makes Unprepare answer so, and a Reset
    // does not change it. Close looks only at the queue and succeeds.
    EXPECT_EQ(ps::Unprepare(h, &header), ps::kStillPlaying);
    EXPECT_EQ(ps::Reset(h), ps::kOk);
    EXPECT_EQ(ps::Unprepare(h, &header), ps::kStillPlaying);
    EXPECT_EQ(ps::Close(h), ps::kOk);
  }
  {
    ps::Handle h;
    ASSERT_EQ(ps::Open(Direction::Output, h, 1, {}, &done), ps::kOk);
    std::vector<ps::WaveHeader> headers(2, ps::WaveHeader{bytes.data(), 160});
    for (auto& header : headers) ASSERT_EQ(ps::Prepare(h, &header), ps::kOk);
    EXPECT_EQ(ps::Write(h, &headers[0]), ps::kOk);
    // failafter=1 lets one buffer into the queue of this open device; the second is refused and
    // never queued.
    EXPECT_EQ(ps::Write(h, &headers[1]), ps::kError);
    // The first buffer lasts 10 ms and may still be queued, in which case Close would answer
    // kStillPlaying.
    EXPECT_EQ(ps::Reset(h), ps::kOk);
    EXPECT_EQ(ps::Close(h), ps::kOk);
  }
  // The table is read again on every Open, so the new one takes effect at once.
  ps::WriteDeviceTable({"in virtual Dead nostart"});
  {
    ps::Handle h;
    ASSERT_EQ(ps::Open(Direction::Input, h, 0, {}, &done), ps::kOk);
    ps::WaveHeader header{bytes.data(), 160};
    ASSERT_EQ(ps::Prepare(h, &header), ps::kOk);
    EXPECT_EQ(ps::AddBuffer(h, &header), ps::kOk);
    // Only the start fails: the buffer stays queued, and it takes the Reset to give it back, done
    // but with the zero count set when it was queued.
    EXPECT_EQ(ps::Start(h), ps::kError);
    EXPECT_EQ(ps::Reset(h), ps::kOk);
    EXPECT_TRUE(header.flags & ps::kHeaderDone);
    EXPECT_EQ(header.bytesRecorded, 0u);
    EXPECT_EQ(ps::Close(h), ps::kOk);
  }
}

TEST_F(SoundTest, VolumeAndErrorTexts) {
  ps::WriteDeviceTable({"out virtual Speaker", "in virtual Mic"});
  platform::Event done;
  ps::Handle out, in;
  ASSERT_EQ(ps::Open(Direction::Output, out, 0, {}, &done), ps::kOk);
  ASSERT_EQ(ps::Open(Direction::Input, in, 0, {}, &done), ps::kOk);
  uint32_t volume = 0;
  EXPECT_EQ(ps::GetVolume(out, volume), ps::kOk);
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  EXPECT_EQ(ps::SetVolume(out, 0x80004000), ps::kOk);
  EXPECT_EQ(ps::GetVolume(out, volume), ps::kOk);
  EXPECT_EQ(volume, 0x80004000u);
  // The handle is open, but volume belongs to outputs, and an input gets the same answer as an
  // unknown handle.
  EXPECT_EQ(ps::SetVolume(in, 1), ps::kInvalidHandle);
  EXPECT_EQ(ps::Close(out), ps::kOk);
  EXPECT_EQ(ps::Close(in), ps::kOk);
  std::string text;
  EXPECT_EQ(ps::GetErrorText(ps::kAllocated, text), ps::kOk);
  EXPECT_EQ(text, "The device is already allocated.");
  EXPECT_EQ(ps::GetErrorText(999, text), ps::kInvalidParam);
}

TEST_F(SoundTest, RiffFileRoundTrip) {
  const auto path = root.path() / "x.wav";
  // An 18-byte format block with only the format tag and the channel count set, both to 1. It has
  // to come back byte for byte, zero rates included.
  std::vector<uint8_t> format(18, 0);
  format[0] = 1;
  format[2] = 1;
  const auto data = Ramp(101);
  {
    // The inner scope destroys the writer before the file is read back.
    ps::RiffFile file;
    ASSERT_TRUE(file.CreateWave(path, format, 101));
    ASSERT_TRUE(file.WriteBytes(data.data(), data.size()));
  }
  const auto raw = ReadAll(path);
  // RIFF header, format chunk header and body, data chunk header and body: 147 bytes. The odd data
  // length gets no padding byte.
  ASSERT_EQ(raw.size(), 12u + 8 + 18 + 8 + 101);
  // The little-endian RIFF size leaves out its own first 8 bytes: 147 - 8 = 139. That fits in the
  // low two bytes.
  EXPECT_EQ(raw[4] | raw[5] << 8, 18 + 101 + 20);
  ps::RiffFile file;
  std::vector<uint8_t> readFormat;
  uint32_t size = 0;
  ASSERT_TRUE(file.OpenWave(path, readFormat, size));
  EXPECT_EQ(readFormat, format);
  EXPECT_EQ(size, 101u);
  std::vector<uint8_t> back(101);
  EXPECT_TRUE(file.Read(back.data(), back.size()));
  EXPECT_EQ(back, data);
  // All 101 bytes are used up, so even one more fails; the error this leaves is checked at the
  // end.
  EXPECT_FALSE(file.Read(back.data(), 1));

  struct Case { const char* name; std::vector<uint8_t> bytes; };
  // In turn a wrong signature, a file that ends inside the WAVE mark, and a complete format chunk
  // followed by a data chunk of length 0.
  const Case bad[] = {
      {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"truncated", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}},
      {"empty data", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                      1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0}},
  };
  for (const auto& c : bad) {
    WriteAll(path, c.bytes);
    // A separate object for each case, so that the last error of the first reader stays as it was.
    ps::RiffFile badFile;
    EXPECT_FALSE(badFile.OpenWave(path, readFormat, size)) << c.name;
  }
  EXPECT_EQ(file.LastError(), ps::kError);  // left by the short read above
}

// ALSA's file plugin over the null PCM: playback writes the exact bytes, capture reads the input file.
TEST_F(SoundTest, AlsaFilePluginPlaysAndCapturesExactBytes) {
  const auto out = root.path() / "alsa_out.raw";
  const auto in = root.path() / "alsa_in.raw";
  const auto source = Ramp(3200, 11);
  WriteAll(in, source);
  // Each definition is an ALSA configuration text naming the PCM that its line opens. The two
  // inputs get ids 0 and 1.
  ps::WriteDeviceTable({
      "out alsa zvtestout definition=pcm.zvtestout { type file slave.pcm null file \"" + out.string() +
          "\" format raw }",
      "in alsa zvtestin definition=pcm.zvtestin { type file slave.pcm null file \"/dev/null\" infile \"" +
          in.string() + "\" format raw }",
      "in alsa null"});
  platform::Event done;
  {
    ps::Handle h;
    ASSERT_EQ(ps::Open(Direction::Output, h, 0, {}, &done), ps::kOk);
    std::vector<uint8_t> bytes(source);
    std::vector<ps::WaveHeader> headers = {{bytes.data(), 1600}, {bytes.data() + 1600, 1600}};
    for (auto& header : headers) {
      ASSERT_EQ(ps::Prepare(h, &header), ps::kOk);
      ASSERT_EQ(ps::Write(h, &header), ps::kOk);
    }
    ASSERT_TRUE(WaitAllDone(done, headers));
    // Drops the last reference to the device, which joins its thread and destroys the stream
    // before the output file is compared.
    ASSERT_EQ(ps::Close(h), ps::kOk);
  }
  EXPECT_EQ(ReadAll(out), source);
  for (uint32_t id : {0u, 1u}) {
    ps::Handle h;
    ASSERT_EQ(ps::Open(Direction::Input, h, id, {}, &done), ps::kOk) << id;
    std::vector<uint8_t> bytes(3200, 0xAA);
    std::vector<ps::WaveHeader> headers = {{bytes.data(), 1600}, {bytes.data() + 1600, 1600}};
    for (auto& header : headers) {
      ASSERT_EQ(ps::Prepare(h, &header), ps::kOk);
      ASSERT_EQ(ps::AddBuffer(h, &header), ps::kOk);
    }
    ASSERT_EQ(ps::Start(h), ps::kOk);
    ASSERT_TRUE(WaitAllDone(done, headers));
    // Input 0 delivers the file's bytes, input 1 the silence of the null PCM, which must have
    // replaced the 0xAA fill.
    EXPECT_EQ(bytes, id == 0 ? source : std::vector<uint8_t>(3200, 0)) << id;
    ASSERT_EQ(ps::Close(h), ps::kOk);
  }
}

}  // namespace
