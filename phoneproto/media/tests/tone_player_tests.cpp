/*
 * Runs a tone player against virtual output devices and judges it by what reaches them. The
 * fixture's device table sends the speaker's audio to a file, which tests poll by size, then
 * decode back into keys or compare byte by byte. Errors arrive through a callback sink that tests
 * wait on with a time limit. A typical test creates the player, queues entries, waits for proof of
 * playback or of the end, and calls Destroy before reading the final audio. Byte counts rest on 16
 * bytes per millisecond: 8000 samples a second, two bytes each.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <spandsp.h>

#include "phoneproto/ZvLankoApi.h"
#include "phoneproto/media/RingThread.h"
#include "phoneproto/media/tests/endpoint_test_support.h"
#include "phoneproto/media/tests/media_test_support.h"

namespace ps = platform::sound;
using Clock = std::chrono::steady_clock;

namespace {

using endpoint_test::ReadAll;
using endpoint_test::Waiter;

// Rounds toward zero, so 999.9 ms counts as 999.
long Ms(Clock::duration d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// Errors are appended inside waiter.Update, so a test waiting on the same waiter sees the new
// entry. The player is given a pointer to the sink, so tests declare the sink first and destroy
// the player before it goes out of scope.
struct ToneSink : IToneCallback {
  Waiter waiter;
  std::vector<std::pair<int, std::string>> errors;
  void fireTone_Error(int code, const char* text) override {
    waiter.Update([&] { errors.emplace_back(code, text); });
  }
  size_t Count() {
    std::lock_guard hold(waiter.Lock());
    return errors.size();
  }
};

// Halving the byte count drops an odd last byte, which can occur when the file is read while the
// player is still writing.
std::string Heard(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  std::string heard;
  // Captures nothing, so it converts to the plain function pointer spandsp takes; the result
  // string travels through the user pointer and has to outlive the detector.
  auto onDigits = [](void* user, const char* digits, int length) {
    static_cast<std::string*>(user)->append(digits, size_t(length));
  };
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, onDigits, &heard);
  // Feeds 20 ms at a time and shortens the last block: 400 samples go in as 160, 160 and 80.
  for (size_t at = 0; at < samples.size(); at += 160)
    dtmf_rx(rx, samples.data() + at, int(std::min<size_t>(160, samples.size() - at)));
  dtmf_rx_free(rx);
  return heard;
}

class TonePlayerTest : public ::testing::Test {
 protected:
  // The order of the table matters: "#0" picks its first entry, the speaker, while "#9" matches
  // none of the three.
  void SetUp() override {
    ps::WriteDeviceTable({"out virtual Speaker sink=" + Sink(), "out virtual Failing failafter=2",
                          "out virtual Hanging hang"});
  }
  std::string Sink() const { return root.File("speaker.raw"); }
  // A missing file counts as 0 bytes instead of throwing, so polling may begin before anything has
  // been played.
  size_t SinkSize() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(Sink(), error);
    return error ? 0 : size_t(size);
  }
  // Waits, bounded, until the speaker has played that many bytes.
  bool WaitForSink(size_t bytes, int timeoutMs = 5000) {
    // Size is tested before the clock, so a target already met succeeds whatever the timeout.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (SinkSize() < bytes)
      if (Clock::now() > end) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  // HasError turns true after a stop request as well as after a device failure, so this waits for
  // the end of the player, whatever its cause.
  static bool WaitForEnd(ITone* tone, int timeoutMs = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!tone->HasError())
      if (Clock::now() > end) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  media_test::TracedRoot root{4};
};

TEST_F(TonePlayerTest, TonesAreHeardAsTheirKeysInWholeFrames) {
  ToneSink sink;
  ITone* tone = CreateToneThread("Speaker", &sink);
  ASSERT_NE(tone, nullptr);
  // Keys 0 to 9 are the digits, 10 to 13 are A to D, 14 is the star and 15 the hash, which gives
  // the string expected below.
  for (int key = 0; key < 16; ++key) {
    tone->PlayTone(key, 60);
    tone->PlayTone(16, 60);  // a silent tone between the keys
  }
  // 16 keys of 60 ms plus 60 ms of silence each make 30720 bytes. Destroying the player earlier
  // could cut off entries still in the queue.
  ASSERT_TRUE(WaitForSink(16 * 120 * 16));
  tone->Destroy();
  const auto played = ReadAll(Sink());
  EXPECT_EQ(played.size() % RingThread::kFrameBytes, 0u);
  EXPECT_EQ(Heard(played), "0123456789ABCD*#");
  EXPECT_TRUE(sink.errors.empty());
  EXPECT_TRUE(root.Traced("RingThread::RingThread()"));
  EXPECT_TRUE(root.Traced("RingThread::Main : start"));
  EXPECT_TRUE(root.Traced("RingThread::Main : stop"));
}

TEST_F(TonePlayerTest, DeviceFailuresAreReportedOnceAndEndThePlayer) {
  struct Case {
    const char* device;
    const char* text;
  } cases[] = {{"#9", "Can not write to device #9"}, {"Failing", "Can not write to device Failing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ToneSink sink;
    ITone* tone = CreateToneThread(c.device, &sink);
    ASSERT_NE(tone, nullptr);
    // Nothing queued: nothing is written, so nothing fails.
    EXPECT_FALSE(sink.waiter.WaitFor([&] { return !sink.errors.empty(); }, 100));
    EXPECT_FALSE(tone->HasError());
    // Long enough to need many writes, so the device that accepts a few before failing is also
    // driven into its error.
    tone->PlayTone(1, 1000);
    ASSERT_TRUE(sink.waiter.WaitFor([&] { return !sink.errors.empty(); }));
    // Waited for separately, because the callback may run before the player is marked as ended.
    ASSERT_TRUE(WaitForEnd(tone));
    tone->PlayTone(2, 1000);  // ignored: the player has ended
    tone->Destroy();
    // Checked after Destroy, so a second report caused by the later tone or by the shutdown would
    // be counted too.
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].first, 1);
    EXPECT_EQ(sink.errors[0].second, c.text);
    EXPECT_TRUE(root.Traced(std::string("Error : can not write to tone device ") + c.device));
  }
  // Without a callback the failure only ends the player.
  ITone* tone = CreateToneThread("#9", nullptr);
  tone->PlayTone(1, 1000);
  EXPECT_TRUE(WaitForEnd(tone));
  tone->Destroy();
}

TEST_F(TonePlayerTest, NothingIsQueuedAfterAStopRequest) {
  ToneSink sink;
  ITone* tone = CreateToneThread("Speaker", &sink);
  tone->PrepareDestroy();
  tone->PlayTone(1, 300);
  tone->PlayWavFile(Sink().c_str(), 100000);
  ASSERT_TRUE(WaitForEnd(tone));
  tone->Stop();  // harmless
  EXPECT_TRUE(root.Traced("RingThread::PrepareDestroy()"));
  tone->Destroy();
  EXPECT_EQ(SinkSize(), 0u);
  EXPECT_TRUE(sink.errors.empty());
}

TEST_F(TonePlayerTest, StopMovesOnToTheNextQueuedEntry) {
  ToneSink sink;
  ITone* tone = CreateToneThread("Speaker", &sink);
  // Would fill 80000 bytes if played out, far above the 24000 allowed at the end, so the size
  // check can tell a skipped tone from a finished one.
  tone->PlayTone(1, 5000);
  tone->PlayTone(16, 60);
  tone->PlayTone(2, 300);
  ASSERT_TRUE(WaitForSink(16 * 150));
  tone->Stop();
  // The rest: at most a frame or two of key 1 still in the device, then the silence and key 2.
  ASSERT_TRUE(WaitForSink(16 * (150 + 360)));
  const auto start = Clock::now();
  // The byte target can be met partly by leftovers of key 1, with key 2 still too short to detect,
  // so the audio is decoded again until both keys show.
  while (Ms(Clock::now() - start) < 5000 && Heard(ReadAll(Sink())) != "12")
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tone->Destroy();
  const auto played = ReadAll(Sink());
  EXPECT_EQ(Heard(played), "12");
  EXPECT_LT(played.size(), size_t(16 * 1500)) << "key 1 was dropped, not played to its end";
}

TEST_F(TonePlayerTest, AWaveFilePlaysAsItIsAndRepeats) {
  std::vector<int16_t> samples(2400);  // 300 ms, ten frames
  // Values run from -1000 to 999 and the pattern repeats only after 2000 samples, so a lost,
  // doubled or swapped frame would break the comparison.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 2000 - 1000);
  const auto wav = root.File("ring.wav");
  ASSERT_TRUE(media_test::WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, samples));
  ToneSink sink;
  ITone* tone = CreateToneThread("#0", &sink);
  tone->PlayWavFile(wav.c_str(), 100000);
  // One pass is 2400 samples or 4800 bytes; waiting for two passes proves the repeat before Stop
  // ends it.
  ASSERT_TRUE(WaitForSink(2 * 4800));
  tone->Stop();
  tone->Destroy();
  const auto played = ReadAll(Sink());
  ASSERT_GE(played.size(), 2u * 4800);
  const auto expected = media_test::ScriptedChannel::Samples(samples);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + 4800)) << "the file repeats";
  EXPECT_TRUE(sink.errors.empty());
}

TEST_F(TonePlayerTest, DestroyReturnsSoon) {
  struct Case {
    const char* name;
    const char* device;
    bool sounding;
  } cases[] = {{"silent player", "Speaker", false},
               {"sounding player", "Speaker", true},
               {"a write that blocks", "Hanging", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToneSink sink;
    ITone* tone = CreateToneThread(c.device, &sink);
    // A minute of sound against a limit of one second: Destroy passes only if it abandons the
    // tone, and on the hanging device only if it also breaks off the blocked write.
    if (c.sounding) tone->PlayTone(5, 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let the loop reach its write or its wait
    const auto start = Clock::now();
    tone->Destroy();
    EXPECT_LT(Ms(Clock::now() - start), 1000);
    EXPECT_TRUE(sink.errors.empty()) << "a stop is not a device failure";
  }
  EXPECT_TRUE(root.Traced("********** RingThread::Destroy : start"));
  EXPECT_TRUE(root.Traced("********** RingThread::Destroy : exit"));
}

}  // namespace
