/*
 * Exercises 8 kHz, 16-bit mono audio at four levels: the tone generator and sample mixer, the tone
 * and file sources built on such samples, the queue that plays sources one after another, and the
 * delay that paces an audio loop. A source delivers bytes until a read returns 0. The queue then
 * moves to its next entry on a later read and reports a finished file's tag to its callback.
 * Buffers are often filled with a nonzero pattern first, so zeros found afterwards must have been
 * written by the code under test. Refused files are recognised by an empty source together with
 * the text they leave in the trace.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spandsp.h>

#include "phoneproto/media/AudioSource.h"
#include "phoneproto/media/tests/media_test_support.h"

namespace {

using media_test::Ramp;
using media_test::TracedRoot;
using media_test::WriteSoundFile;

// The generator takes its length in bytes, hence samples * 2, but its offset in samples. The
// buffer starts as ones so that a silent tone has to write its zeros to pass a peak check of 0.
std::vector<int16_t> Tone(int tone, int samples, int offset = 0) {
  std::vector<int16_t> out(size_t(samples), 1);
  GenerateTone(uint8_t(tone), out.data(), samples * 2, offset);
  return out;
}

TEST(GenerateTone, FirstSamplesFollowTheSynthesisRule) {
  const auto tone1 = Tone(1, 8);
  EXPECT_EQ(tone1[0], 0) << "t = 0";
  // Sample 1 lies at t = 1/8000 s = 0.000125. The two sines give about 0.520 and 0.813, so the sum
  // scaled by 9216 is roughly 12290 after truncation. The constants, including the rounded 6.2832,
  // have to match the generator for the integers to be equal.
  const int second = int((std::sin(6.2832 * 697 * 0.000125) + std::sin(6.2832 * 1209 * 0.000125)) * 9216);
  EXPECT_EQ(tone1[1], second);
  // The start offset counts in samples, modulo one second.
  EXPECT_EQ(Tone(1, 4, 1)[0], second);
  // 8001 modulo 8000 is 1, so this must be the same sample as the one at offset 1.
  EXPECT_EQ(Tone(1, 4, 8001)[0], second);
}

// One sine reaches at most 9216 and two together at most 18432. A peak above 9216 therefore proves
// that two frequencies were mixed, while the upper bound leaves the sum well inside 16 bits. Tone
// 17 sounds although its neighbours 16 and 18 are silent.
TEST(GenerateTone, SilentTonesAndPeaks) {
  struct Case {
    int tone;
    bool silent;
  } cases[] = {{0, false}, {15, false}, {16, true}, {17, false}, {18, true}, {255, true}};
  for (const auto& c : cases) {
    const auto samples = Tone(c.tone, 800);
    int peak = 0;
    for (auto s : samples) peak = std::max(peak, std::abs(int(s)));
    if (c.silent)
      EXPECT_EQ(peak, 0) << "tone " << c.tone;
    else
      EXPECT_TRUE(peak > 9216 && peak <= 18432) << "tone " << c.tone << " peak " << peak;
  }
}

// Seven bytes hold three whole samples and one spare byte, which must be cleared and not left at
// 0xee. Offset 100 avoids t = 0, where the first sample would be 0 and the second check would
// fail.
TEST(GenerateTone, OddLengthLeavesTheLastByteZero) {
  std::vector<uint8_t> bytes(7, 0xee);
  GenerateTone(3, bytes.data(), 7, 100);
  EXPECT_EQ(bytes[6], 0);
  EXPECT_NE(bytes[0] | bytes[1], 0);
}

// An independent decoder of the keys: spandsp's receiver must hear each tone as its key.
TEST(GenerateTone, DualTonesAreHeardAsTheirKeys) {
  // The position in this string is the tone number, so tones 10 to 13 are A to D, 14 is the star
  // and 15 the hash.
  const char keys[] = "0123456789ABCD*#";
  std::vector<int16_t> signal;
  for (int tone = 0; tone < 16; ++tone) {
    const auto on = Tone(tone, 8 * 60);  // 60 ms of tone, then 60 ms of silence
    signal.insert(signal.end(), on.begin(), on.end());
    // The gap lets the receiver tell one digit from the next and gives it input after the last
    // tone.
    signal.insert(signal.end(), 8 * 60, 0);
  }
  std::string heard;
  // The lambda captures nothing so that it converts to the plain C callback spandsp expects; the
  // string travels through the user pointer and must outlive the receiver.
  auto onDigits = [](void* user, const char* digits, int length) {
    static_cast<std::string*>(user)->append(digits, size_t(length));
  };
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, onDigits, &heard);
  ASSERT_NE(rx, nullptr);
  // Feeds 160 samples, 20 ms, at a time. The minimum keeps the last block inside the signal should
  // its length stop being a multiple of 160.
  for (size_t at = 0; at < signal.size(); at += 160)
    dtmf_rx(rx, signal.data() + at, int(std::min<size_t>(160, signal.size() - at)));
  dtmf_rx_free(rx);
  EXPECT_EQ(heard, keys);
}

// One millisecond is 16 bytes, so 5 ms gives 80 bytes and a short read, while 10 ms gives 160 and
// fills the 100 asked for. A duration over the limit yields an empty source, not one cut down to
// the limit; 0xffffffff covers lengths whose byte count would not fit in 32 bits.
TEST(AudioSourceForTone, LengthsZeroesAndTheLimit) {
  struct Case {
    uint32_t duration;
    int firstRead;  // bytes delivered to a 100-byte read
  } cases[] = {{0, 0}, {5, 80}, {10, 100}, {kMaxToneMilliseconds + 1, 0}, {0xffffffffu, 0}};
  for (const auto& c : cases) {
    AudioSourceForTone source(1, c.duration);
    std::vector<uint8_t> buffer(100, 0xee);
    EXPECT_EQ(source.Read(buffer.data(), 100), c.firstRead) << c.duration;
    if (c.firstRead > 0 && c.firstRead < 100) {
      EXPECT_EQ(buffer[99], 0) << "rest zero-filled";
    }
    if (c.firstRead == 0) {
      EXPECT_TRUE(source.IsEmpty()) << c.duration;
    }
  }
  AudioSourceForTone longest(18, kMaxToneMilliseconds);  // a silent tone: no synthesis to wait for
  EXPECT_FALSE(longest.IsEmpty()) << "the limit itself is allowed";
}

// The sample with the larger magnitude is kept with its sign, and on a tie the source replaces the
// destination. The full-scale rows matter because -32768 has magnitude 32768, which 16 bits cannot
// hold: it must still beat 32767 from either side. The length is in bytes, so 2 covers one sample
// and the 77 behind it must survive.
TEST(MixLouderSamples, LouderMagnitudeWinsAndTiesGoToTheSource) {
  struct Case {
    int16_t destination, source, result;
  } cases[] = {
      {-300, 300, 300}, {300, -300, -300}, {-32768, 32767, -32768}, {32767, -32768, -32768},
      {5, -4, 5},       {0, 0, 0},         {-1, 2, 2},
  };
  for (const auto& c : cases) {
    int16_t out[2] = {c.destination, 77};
    const int16_t in[2] = {c.source, 99};
    MixLouderSamples(out, in, 2);  // one sample only
    EXPECT_EQ(out[0], c.result) << c.destination << " vs " << c.source;
    EXPECT_EQ(out[1], 77);
  }
}

// Keeps the reported tags in order of arrival. The queue holds a pointer to it, so it is declared
// ahead of the queue and destroyed after it.
class FinishRecorder : public IAudioSourceCallBack {
 public:
  void OnSourceFinished(uint32_t tag) override { tags.push_back(tag); }
  std::vector<uint32_t> tags;
};

class FileSourceTest : public ::testing::Test {
 protected:
  TracedRoot root_;
};

TEST_F(FileSourceTest, NamesNeedAWavOrRawExtension) {
  // Accepted names reach the open, which refuses them as missing; the others are refused by their name.
  const std::string accepted[] = {root_.File("a.wav"), root_.File("A.WAV"), root_.File("b.Raw"), "c.wav"};
  for (const auto& name : accepted) {
    PcmFile_AudioSource source(name.c_str(), 1, 0);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_TRUE(root_.Traced("Cannot open file \"" + name + "\"")) << name;
  }
  // A bare extension without a name before it is refused too, as is a longer one that merely
  // starts with wav.
  const char* refused[] = {".wav", ".RAW", "x.mp3", "wav", "a.wave", ""};
  for (const char* name : refused) {
    PcmFile_AudioSource source(name, 1, 0);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_TRUE(root_.Traced("file \"" + std::string(name) + "\" because the file's extension should be .wav or .raw"))
        << name;
  }
  PcmFile_AudioSource null(nullptr, 0, 0);
  EXPECT_TRUE(null.IsEmpty());
}

TEST_F(FileSourceTest, WavFilesNotOfTheAudioFormatAreRefusedWithTwoLines) {
  struct Case {
    const char* what;
    int format;
    int rate;
    int channels;
    uint16_t patchTag;  // written over the format tag after libsndfile, 0 for none
    const char* first;  // after the path
    const char* second;
  } cases[] = {
      {"stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, 0, " is not a 16 Bit, Mono, 8000 Hz (8Khz) PCM wav file",
       "It is 16 bits, stereo 8000 Hz"},
      {"16k", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0, " is not a 16 Bit, Mono, 8000 Hz (8Khz) PCM wav file",
       "It is 16 bits, mono 16000 Hz"},
      {"8bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 0, " is not a 16 Bit, Mono, 8000 Hz (8Khz) PCM wav file",
       "It is 8 bits, mono 8000 Hz"},
      {"mulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, 0, " is not a PCM format wav file", "It is format 7"},
      {"g7231", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0x42, " is not a PCM format wav file", "It is format 66"},
  };
  for (const auto& c : cases) {
    const std::string path = root_.File(std::string(c.what) + ".wav");
    ASSERT_TRUE(WriteSoundFile(path, c.format, c.rate, c.channels, Ramp(size_t(400 * c.channels)))) << c.what;
    // The format tag sits at byte 20: 12 bytes of RIFF header, then 8 of chunk name and size. It
    // is little-endian, so 0x42 is written as 42 00 and reported as format 66. Patching afterwards
    // leaves the remaining header fields describing ordinary 16-bit mono PCM, so the tag alone
    // causes the refusal.
    if (c.patchTag) {
      const int fd = ::open(path.c_str(), O_WRONLY);
      const uint8_t tag[2] = {uint8_t(c.patchTag), uint8_t(c.patchTag >> 8)};
      ASSERT_EQ(::pwrite(fd, tag, 2, 20), 2);
      ::close(fd);
    }
    PcmFile_AudioSource source(path.c_str(), 1, 0);
    EXPECT_TRUE(source.IsEmpty()) << c.what;
    const auto lines = root_.After(path + c.first, 3);
    ASSERT_EQ(lines.size(), 3u) << c.what;
    EXPECT_EQ(lines[0], c.second);
    EXPECT_EQ(lines[1], path + " is not a valid wav file");
    EXPECT_EQ(lines[2], "wave file is invalid");
  }
}

TEST_F(FileSourceTest, DamagedHeaderIsRefused) {
  const std::string path = root_.File("damaged.wav");
  // The RIFF size 0x10 matches the 16 bytes that follow it, so the missing chunks are what is
  // wrong. The text contains NUL bytes, so its length is passed explicitly, less the terminator.
  const char header[] = "RIFF\x10\0\0\0WAVEjunk\x04\0\0\0abcd";  // neither "fmt " nor "data"
  testing_support::WriteFile(path, std::string(header, sizeof header - 1));
  PcmFile_AudioSource source(path.c_str(), 1, 0);
  EXPECT_TRUE(source.IsEmpty());
  EXPECT_TRUE(root_.Traced(path + " wav file header invalid"));
}

// Reads of 1000 bytes from a 320-byte file: the lengths each read delivers.
std::vector<int> ReadLengths(IAudioSource& source, int reads) {
  std::vector<int> lengths;
  std::vector<uint8_t> buffer(1000);
  for (int i = 0; i < reads; ++i) lengths.push_back(source.Read(buffer.data(), 1000));
  return lengths;
}

// Pins down how the repeat count and the pause combine. With two plays and a one-second pause, the
// pause follows the last play as well as the first, and only then comes the 0 that marks the end.
// Counts of 0 and -2 play the file once and skip the pause.
TEST_F(FileSourceTest, RepeatsAndPausesOfWavAndRawFiles) {
  const auto samples = Ramp(160);  // 320 bytes
  const std::string wav = root_.File("ramp.wav");
  const std::string raw = root_.File("ramp.raw");
  ASSERT_TRUE(WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, samples));
  testing_support::WriteFile(raw, std::string(reinterpret_cast<const char*>(samples.data()), 320));

  std::vector<int> twiceWithPause = {320};
  // One second is 8000 samples or 16000 bytes, which makes 16 reads of 1000. The file's end closes
  // its read at 320 bytes, so the silence starts on a fresh read.
  twiceWithPause.insert(twiceWithPause.end(), 16, 1000);  // one second of silence in whole reads
  twiceWithPause.push_back(320);
  twiceWithPause.insert(twiceWithPause.end(), 16, 1000);
  twiceWithPause.push_back(0);
  struct Case {
    int repeat;
    int pause;
    std::vector<int> lengths;
  } cases[] = {
      {2, 1, twiceWithPause},
      {0, 1, {320, 0}},
      {-2, 1, {320, 0}},
      {1, 0, {320, 0}},
      {3, 0, {320, 320, 320, 0}},
  };
  for (const auto& file : {wav, raw}) {
    for (const auto& c : cases) {
      PcmFile_AudioSource source(file.c_str(), c.repeat, c.pause);
      ASSERT_FALSE(source.IsEmpty()) << file;
      EXPECT_EQ(ReadLengths(source, int(c.lengths.size())), c.lengths) << file << " repeat " << c.repeat;
      EXPECT_TRUE(source.IsEmpty());
    }
  }
  EXPECT_TRUE(root_.Traced("Playing file \"" + wav + "\""));
  EXPECT_TRUE(root_.Traced(wav + " : closed"));

  // The audio itself: the first read holds the samples, then zeros.
  PcmFile_AudioSource source(wav.c_str(), 0, 0);
  // 500 samples are the 1000 bytes asked for. Starting at -1 shows that the part past the 160
  // delivered samples is zeroed up to the end.
  std::vector<int16_t> buffer(500, -1);
  ASSERT_EQ(source.Read(buffer.data(), 1000), 320);
  EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + 160), samples);
  EXPECT_EQ(buffer[160], 0);
  EXPECT_EQ(buffer[499], 0);
}

// A repeat count of -1 loops without end, unlike -2. The file holds 320 bytes, yet the queue gives
// the requested 1000 as its last read size as long as the source delivers something, so a 0 would
// show that the loop had stopped.
TEST_F(FileSourceTest, EndlessRepeatEndsOnlyWhenReleased) {
  const std::string raw = root_.File("loop.raw");
  testing_support::WriteFile(raw, std::string(320, '\x11'));
  FinishRecorder finished;
  LockedAudioSource queue(&finished);
  queue.QueueWavFile(raw.c_str(), 7, -1, 0);
  std::vector<uint8_t> buffer(1000);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(queue.Read(buffer.data(), 1000));
    ASSERT_EQ(queue.GetLastReadSize(), 1000) << "read " << i;
  }
  queue.ReleaseCurrent();
  EXPECT_FALSE(queue.HasAudio());
  EXPECT_TRUE(finished.tags.empty()) << "a released source is not reported";
}

// Opening a FIFO for reading normally blocks until a writer appears, which would hang the audio
// thread. The call therefore runs on its own thread and the test waits at most five seconds for
// it.
TEST_F(FileSourceTest, FifoIsRefusedAtOnce) {
  const std::string fifo = root_.File("pipe.raw");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FinishRecorder finished;
  LockedAudioSource queue(&finished);
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread audio([&] {
    queue.QueueWavFile(fifo.c_str(), 3, 1, 0);
    // The flag is set under the mutex and tested by the wait's predicate, so a notification sent
    // before the wait begins is not lost.
    std::lock_guard<std::mutex> hold(m);
    done = true;
    cv.notify_all();
  });
  bool returned;
  {
    std::unique_lock<std::mutex> hold(m);
    returned = cv.wait_for(hold, std::chrono::seconds(5), [&] { return done; });
  }
  if (!returned) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // releases a reader blocked in its open
    // The thread must be joined before FAIL returns from the test, because destroying a joinable
    // std::thread terminates the process.
    audio.join();
    ::close(writer);
    FAIL() << "opening a FIFO blocked";
  }
  audio.join();
  EXPECT_TRUE(root_.Traced("Cannot open file \"" + fifo + "\""));
  // The refused file still occupies a queue entry; the first read finds it empty, gives true and
  // reports its tag.
  std::vector<uint8_t> buffer(160);
  EXPECT_TRUE(queue.Read(buffer.data(), 160));
  EXPECT_EQ(finished.tags, std::vector<uint32_t>{3});
}

// Read fills the buffer with 0xee before each call, so AllZero proves that the queue wrote zeros
// over the whole length. A true result means the queue goes on, with or without audio; false means
// it has been stopped.
class QueueTest : public ::testing::Test {
 protected:
  bool Read(int length = 320) {
    buffer_.assign(size_t(length), 0xee);
    return queue_.Read(buffer_.data(), length);
  }
  bool AllZero() const {
    for (auto b : buffer_)
      if (b) return false;
    return true;
  }

  TracedRoot root_;
  FinishRecorder finished_;
  // Members are destroyed in reverse order, so the queue goes before the recorder it points to.
  LockedAudioSource queue_{&finished_};
  std::vector<uint8_t> buffer_;
};

TEST_F(QueueTest, IdleQueueGivesZerosAndTrue) {
  EXPECT_FALSE(queue_.HasAudio());
  EXPECT_TRUE(Read());
  EXPECT_TRUE(AllZero());
  EXPECT_EQ(queue_.GetLastReadSize(), 0);
  EXPECT_FALSE(queue_.IsStopSeen());
}

// A file that cannot be opened does not fail when queued. It counts as audio until a read finds it
// empty, and that read returns silence without going on to the tone in the same call.
TEST_F(QueueTest, MissingFileRunsOutAndReportsItsTag) {
  queue_.QueueWavFile(root_.File("missing.wav").c_str(), 42, 1, 0);
  queue_.QueueTone(1, 10);
  EXPECT_TRUE(queue_.HasAudio());
  EXPECT_TRUE(Read());
  EXPECT_EQ(queue_.GetLastReadSize(), 0) << "the empty read of the file that ran out";
  EXPECT_TRUE(AllZero());
  EXPECT_EQ(finished_.tags, std::vector<uint32_t>{42});
  EXPECT_TRUE(Read(100));
  EXPECT_EQ(queue_.GetLastReadSize(), 100) << "the next read plays the queued tone";
  EXPECT_FALSE(AllZero());
}

// Ten milliseconds are 160 bytes: the first 100-byte read is full, the second gets the remaining
// 60, and the third finds the end. Tones carry no tag, so nothing reaches the callback.
TEST_F(QueueTest, TonesRunOutWithoutReport) {
  queue_.QueueTone(5, 0);
  queue_.QueueTone(5, 10);  // 160 bytes
  EXPECT_TRUE(Read());
  EXPECT_EQ(queue_.GetLastReadSize(), 0) << "a tone of no length runs out at its first read";
  EXPECT_TRUE(Read(100));
  EXPECT_EQ(queue_.GetLastReadSize(), 100);
  EXPECT_TRUE(Read(100));
  EXPECT_EQ(queue_.GetLastReadSize(), 100) << "60 bytes left, the rest zero-filled";
  EXPECT_EQ(buffer_[60], 0);
  EXPECT_TRUE(Read(100));
  EXPECT_EQ(queue_.GetLastReadSize(), 0);
  EXPECT_FALSE(queue_.HasAudio());
  EXPECT_TRUE(finished_.tags.empty());
}

TEST_F(QueueTest, StopEntryEndsTheQueueForGood) {
  queue_.QueueStop();
  queue_.QueueTone(1, 100);  // loading stops the queue at once: the tone never plays
  EXPECT_FALSE(Read());
  EXPECT_TRUE(AllZero());
  EXPECT_TRUE(queue_.IsStopSeen());
  queue_.Clear();
  queue_.QueueTone(1, 100);
  EXPECT_FALSE(Read()) << "clearing does not leave the stopped state";
  std::vector<uint8_t> mix(100, 5);
  EXPECT_FALSE(queue_.Mix(mix.data(), 100));
}

// The tone's 160 bytes fill the first read, the second finds the tone at its end, the third takes
// the stop entry and still returns true, and the fourth is the first to return false.
TEST_F(QueueTest, StopQueuedBehindAudioWaitsForIt) {
  queue_.QueueTone(1, 10);
  queue_.QueueStop();
  EXPECT_TRUE(Read(160));
  EXPECT_EQ(queue_.GetLastReadSize(), 160);
  EXPECT_TRUE(Read(160)) << "the tone runs out";
  EXPECT_FALSE(queue_.IsStopSeen());
  EXPECT_TRUE(Read(160)) << "the read that takes the stop entry";
  EXPECT_FALSE(Read(160));
  EXPECT_TRUE(queue_.IsStopSeen());
}

TEST_F(QueueTest, MixKeepsTheLouderSampleAndLeavesAnIdleBufferAlone) {
  std::vector<int16_t> own(1200, 3);  // 2400 bytes: three pieces
  EXPECT_TRUE(queue_.Mix(own.data(), 2400));
  EXPECT_EQ(own, std::vector<int16_t>(1200, 3));
  queue_.QueueTone(1, 1000);
  // 20000 exceeds the 18432 a tone can reach, so the buffer's own samples win wherever the tone is
  // mixed in.
  own.assign(1200, 20000);
  own[0] = 5;
  EXPECT_TRUE(queue_.Mix(own.data(), 2400));
  EXPECT_EQ(own[0], 5) << "the tone's first sample is 0";
  for (size_t i = 1; i < own.size(); ++i) ASSERT_EQ(own[i], 20000) << i;  // louder than any tone sample
  own.assign(1200, 0);
  EXPECT_TRUE(queue_.Mix(own.data(), 2400));
  // The previous Mix used up 1200 tone samples although almost none were audible, so mixing into
  // silence must continue at sample 1200. The queued second of tone covers both calls.
  const auto tone = Tone(1, 2400);
  EXPECT_EQ(own, std::vector<int16_t>(tone.begin() + 1200, tone.end())) << "silence takes the next tone samples";
}

TEST(AudioDelay, FirstCallReturnsAtOnce) {
  AudioDelay delay;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(delay.Delay(1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// The first call only sets the starting point, so 101 calls span 100 frames of 20 ms. The
// tolerance is 50 ms in total: oversleeping by 1 ms per frame without catching up would add 100 ms
// and fail.
TEST(AudioDelay, KeepsALoopAtTheRateOfItsFrames) {
  AudioDelay delay;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i <= 100; ++i) delay.Delay(20);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_NEAR(double(took.count()), 2000.0, 50.0);
}

// After 40 ms of work the loop is 30 ms behind its first 10 ms frame and still about 20 ms behind
// the next, so neither call may sleep.
TEST(AudioDelay, LateLoopIsToldSo) {
  AudioDelay delay;
  delay.Delay(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // stands for work that took too long
  EXPECT_TRUE(delay.Delay(10));
  const auto start = std::chrono::steady_clock::now();
  delay.Delay(10);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10)) << "no sleep while behind";
}

}  // namespace
