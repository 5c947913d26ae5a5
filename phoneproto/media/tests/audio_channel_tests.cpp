/*
 * Checks the two kinds of audio channel through a counting hook: the virtual one, which keeps time
 * by the clock, and the one that opens a sound device. Device tests write a device table backed by
 * files, so recorded and played bytes can be compared. The pacing tests measure real time, so
 * their bounds leave some slack. Frames are 320 bytes, 160 samples of 16 bits, which last 20 ms.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "phoneproto/media/AudioChannel.h"
#include "phoneproto/media/tests/endpoint_test_support.h"
#include "phoneproto/media/tests/media_test_support.h"

namespace ps = platform::sound;
using Clock = std::chrono::steady_clock;

namespace {

// Cuts to whole milliseconds: 19.9 ms counts as 19 and still meets the lower bound of 19 set for a
// 20 ms buffer.
long Ms(Clock::duration d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// The owner's side of a channel: it counts the hook calls, fills what it must fill and passes writes on.
struct Hook : IPreprocessAudio {
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
  std::atomic<bool> lastDeviceAudio{false};
  // This and the bytes below are plain members: the tests call Read on their own thread and look
  // at them after it returns.
  int lastLength = 0;
  std::vector<uint8_t> seen;
  bool OnAudioRead(void* buffer, int length, bool deviceAudio) override {
    ++reads;
    lastDeviceAudio = deviceAudio;
    lastLength = length;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The value 0x11 marks a buffer the hook has filled, distinct from silence and from the 0x55
    // and 0x77 the tests put in beforehand.
    if (!deviceAudio) std::memset(bytes, 0x11, size_t(length));
    seen.assign(bytes, bytes + length);
    return true;
  }
  bool OnAudioWrite(void* buffer, int length, IMyWriteAudio* writer) override {
    ++writes;
    return writer->Write(static_cast<const int16_t*>(buffer), length);
  }
};

using endpoint_test::Pattern;
using endpoint_test::ReadAll;
using endpoint_test::WriteAll;

// The match is on "100" anywhere in the name, so "#1000" is virtual too while "#10" is not.
// Creating a channel must not open it.
TEST(AudioChannelChoice, ANameHoldingOneHundredIsTheVirtualDevice) {
  struct Case {
    const char* name;
    bool isVirtual;
  } cases[] = {{"#100", true}, {"Virtual100", true}, {"C100 Headset", true}, {"#10", false},
               {"Mic", false}, {"", false},          {"#1000", true}};
  Hook hook;
  for (const auto& c : cases) {
    std::unique_ptr<AbstractAudioChannel> channel(CreateAudioChannel(&hook, c.name, true));
    ASSERT_TRUE(channel) << c.name;
    EXPECT_EQ(dynamic_cast<VirtualAudioChannel*>(channel.get()) != nullptr, c.isVirtual) << c.name;
    EXPECT_EQ(IsVirtualAudioDevice(c.name), c.isVirtual) << c.name;
    EXPECT_FALSE(channel->IsOpen()) << c.name;
  }
}

TEST(VirtualAudioChannel, FirstReadIsSilenceAtOnceThenReadsArePacedThroughTheHook) {
  media_test::TracedRoot root;
  Hook hook;
  VirtualAudioChannel channel(&hook, "#100", true);
  // Filled with a value other than zero, so the check below proves that the first read itself
  // writes the silence.
  std::vector<uint8_t> buffer(320, 0x55);
  EXPECT_FALSE(channel.Read(buffer.data(), 320)) << "closed";
  EXPECT_EQ(hook.reads, 0);
  ASSERT_TRUE(channel.Open());
  EXPECT_TRUE(root.Traced("Opened virtual audio channel for record"));

  const auto start = Clock::now();
  ASSERT_TRUE(channel.Read(buffer.data(), 320));
  EXPECT_LT(Ms(Clock::now() - start), 19) << "less than the buffer's 20 ms";
  EXPECT_EQ(hook.reads, 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(320, 0)) << "what the caller's buffer held does not go out";
  EXPECT_EQ(channel.GetLastReadCount(), 320);

  ASSERT_TRUE(channel.Read(buffer.data(), 320));
  // Measured from before the first read, which only starts the clock; the second returns when that
  // buffer's 20 ms are over.
  EXPECT_GE(Ms(Clock::now() - start), 19) << "the second read ends a buffer's time after the first";
  EXPECT_EQ(hook.reads, 1);
  EXPECT_FALSE(hook.lastDeviceAudio);
  EXPECT_EQ(hook.lastLength, 320);
  EXPECT_EQ(buffer, std::vector<uint8_t>(320, 0x11));
}

TEST(VirtualAudioChannel, ALateLoopGetsSilenceWithoutTheHookUntilItCatchesUp) {
  Hook hook;
  VirtualAudioChannel channel(&hook, "#100", true);
  ASSERT_TRUE(channel.Open());
  std::vector<uint8_t> buffer(320);
  ASSERT_TRUE(channel.Read(buffer.data(), 320));
  ASSERT_TRUE(channel.Read(buffer.data(), 320));
  ASSERT_EQ(hook.reads, 1);
  // Each late read should make up one buffer of 20 ms, so 120 ms calls for about six silent reads.
  // The bounds of 3 and 7 leave room for timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the loop falls six buffers behind
  int skipped = 0;
  const auto start = Clock::now();
  // The cap of 20 ends the loop if the channel never catches up, and the checks below then fail
  // instead of the test hanging.
  while (hook.reads == 1 && skipped < 20) {
    // Refilled every time, so that each late read has to write its own silence.
    std::memset(buffer.data(), 0x77, buffer.size());
    ASSERT_TRUE(channel.Read(buffer.data(), 320));
    if (hook.reads == 1) {
      ++skipped;
      EXPECT_EQ(buffer, std::vector<uint8_t>(320, 0));
    }
  }
  EXPECT_GE(skipped, 3);
  EXPECT_LE(skipped, 7);
  EXPECT_EQ(hook.reads, 2) << "caught up";
  EXPECT_LT(Ms(Clock::now() - start), 100) << "the silent reads come at once";
}

TEST(VirtualAudioChannel, PlayGoesThroughTheHookAndTakesTheBufferTime) {
  Hook hook;
  VirtualAudioChannel channel(&hook, "#100", false);
  std::vector<int16_t> samples(160, 3);
  EXPECT_FALSE(channel.Write(samples.data(), 320)) << "closed";
  ASSERT_TRUE(channel.Open());
  const auto start = Clock::now();
  // The cast picks the overload for untyped bytes, the one that goes through the hook. The hook's
  // writer takes 16-bit samples, so an uncast pointer would select that one instead.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(channel.Write(static_cast<const void*>(samples.data()), 320));
  EXPECT_GE(Ms(Clock::now() - start), 55) << "the first write starts the clock, three more take 60 ms";
  EXPECT_EQ(hook.writes, 4);
  EXPECT_FALSE(channel.SetBuffers(160, 8)) << "no device";
  EXPECT_TRUE(channel.Close());
  EXPECT_FALSE(channel.Close()) << "closed twice";
  EXPECT_FALSE(channel.Write(static_cast<const void*>(samples.data()), 320));
  EXPECT_EQ(hook.writes, 4);
}

// Buffers set before Open are remembered and applied when the device opens, as the trace shows. A
// read of 320 bytes has to gather two device buffers of 160 and still call the hook once.
TEST(MyAudioChannel, CapturesDeviceAudioInFullFramesWithBuffersSetBeforeOpen) {
  media_test::TracedRoot root;
  const auto source = Pattern(4000);
  WriteAll(root.File("mic.raw"), source);
  ps::WriteDeviceTable({"in virtual Mic source=" + root.File("mic.raw")});
  Hook hook;
  MyAudioChannel channel(&hook, "Mic", true);
  EXPECT_TRUE(channel.SetBuffers(160, 8));
  ASSERT_TRUE(channel.Open());
  EXPECT_TRUE(root.Traced("Codec\tOpened sound channel \"Mic\" for recording"));
  EXPECT_TRUE(root.Traced("SoundChannel\tMic recording 8 buffers of 160 bytes"));
  std::vector<uint8_t> buffer(320);
  ASSERT_TRUE(channel.Read(buffer.data(), 320));  // two device buffers make one frame
  EXPECT_EQ(channel.GetLastReadCount(), 320);
  EXPECT_EQ(hook.reads, 1);
  EXPECT_TRUE(hook.lastDeviceAudio);
  // The hook saw the first 320 bytes of the source file, so device audio reaches it unchanged and
  // from the start.
  EXPECT_EQ(hook.seen, std::vector<uint8_t>(source.begin(), source.begin() + 320));

  EXPECT_TRUE(channel.Close());
  EXPECT_FALSE(channel.Close());
  EXPECT_FALSE(channel.Read(buffer.data(), 320));
  EXPECT_EQ(hook.reads, 1);
  ASSERT_TRUE(channel.Open()) << "a closed channel opens its device again";
  EXPECT_TRUE(channel.IsOpen());
  ASSERT_TRUE(channel.Read(buffer.data(), 320));
  EXPECT_EQ(hook.reads, 2);
}

// A buffer size of 0 must not reach the device, which the missing trace proves; a usable size set
// later on the open channel takes effect at once.
TEST(MyAudioChannel, ZeroBufferSizeIsNotPassedAndPlayReachesTheDevice) {
  media_test::TracedRoot root;
  ps::WriteDeviceTable({"out virtual Speaker sink=" + root.File("played.raw")});
  Hook hook;
  MyAudioChannel channel(&hook, "Speaker", false);
  channel.SetBuffers(0, 8);
  ASSERT_TRUE(channel.Open());
  EXPECT_FALSE(root.Traced("SoundChannel\tSpeaker playing 8 buffers of 0 bytes"));
  channel.SetBuffers(160, 4);  // applied at once when open
  EXPECT_TRUE(root.Traced("SoundChannel\tSpeaker playing 4 buffers of 160 bytes"));
  std::vector<int16_t> samples(160);
  // A ramp from 0 to 15900 stays within 16 bits and cannot be mistaken for silence in the played
  // file.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 100);
  // Writes return once queued; the ones after the four device buffers wait for the device to play.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(channel.Write(static_cast<const void*>(samples.data()), 320));
  EXPECT_EQ(hook.writes, 6);
  channel.Close();
  const auto played = ReadAll(root.File("played.raw"));
  // Only the first frame is compared, so the test does not depend on how much of the queue is
  // played before the channel closes.
  ASSERT_GE(played.size(), 320u);
  EXPECT_EQ(std::memcmp(played.data(), samples.data(), 320), 0);
}

// The table holds no device called "Nowhere". The same error text must appear in the channel and
// in the trace, and reading or closing afterwards fails without calling the hook.
TEST(MyAudioChannel, ADeviceThatDoesNotOpenLeavesTheChannelClosed) {
  media_test::TracedRoot root;
  ps::WriteDeviceTable({"in virtual Mic"});
  Hook hook;
  MyAudioChannel channel(&hook, "Nowhere", true);
  EXPECT_FALSE(channel.Open());
  EXPECT_FALSE(channel.IsOpen());
  const std::string error = channel.GetErrorText();
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(root.Traced("Codec\tCould not open sound channel \"Nowhere\" for recording: " + error));
  std::vector<uint8_t> buffer(320);
  EXPECT_FALSE(channel.Read(buffer.data(), 320));
  EXPECT_FALSE(channel.Close());
  EXPECT_EQ(hook.reads, 0);
}

}  // namespace
