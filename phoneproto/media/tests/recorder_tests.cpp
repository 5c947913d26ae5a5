/*
 * Records from a virtual microphone that plays back a known byte pattern, then compares what
 * reached the callbacks, the capture file and the trace. A test makes a sink, then a recorder that
 * reports to it; the recorder's own thread calls the sink while the test waits on the sink's
 * Waiter. That Waiter's lock guards the event list and the collected bytes, so a test takes it to
 * look at them while the thread may still run. The sink has to outlive that thread, which is why
 * it is declared before the recorder.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "phoneproto/media/ZvRecordImp.h"
#include "phoneproto/media/tests/endpoint_test_support.h"
#include "phoneproto/media/tests/media_test_support.h"

namespace ps = platform::sound;
using Clock = std::chrono::steady_clock;

namespace {

long Ms(Clock::duration d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// Ends a recorder through Release instead of delete: with its thread still running, Release leaves
// the object alive until that thread ends, which the last test here relies on.
struct RecorderDeleter {
  void operator()(ZvRecord* recorder) const { recorder->Release(); }
};
using Recorder = std::unique_ptr<ZvRecordImp, RecorderDeleter>;

// Keeps what the recorder's thread reports. Callbacks change events and data through
// waiter.Update, which also wakes a waiting test. DataEvents and Has take no lock themselves
// because they are called from WaitFor predicates, which already hold it, and the mutex is not
// recursive. Other callers must hold the lock or know that the thread is gone.
struct RecordSink : ZvRecordEvent {
  endpoint_test::Waiter waiter;
  std::vector<std::string> events;  // in order: "started", "data <size>", "error <code> <text>", "ended <size>"
  std::vector<uint8_t> data;        // every block handed out, in order
  // The test sets hold to keep the thread inside its next data callback; the callback sets held to
  // say that it is there. Both are atomic because hold is also read outside the lock.
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  int version = 1;

  int GetCallbackVersion() override { return version; }
  void fire_RecordStarted(uint32_t) override { waiter.Update([&] { events.push_back("started"); }); }
  void fire_RecordData(uint32_t, const void* buffer, int length, uint32_t size) override {
    if (hold) {
      waiter.Update([&] { held = true; });
      // Waiting gives up the lock, so the test can still change hold through Update. The limit of
      // 60 seconds lets the thread go on if a failed test never clears it.
      waiter.WaitFor([&] { return !hold.load(); }, 60000);
    }
    waiter.Update([&] {
      // The second number is the running total including this block, so the second block of 480
      // bytes gives "data 480 960".
      events.push_back("data " + std::to_string(length) + " " + std::to_string(size));
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      data.insert(data.end(), bytes, bytes + length);
    });
  }
  void fire_RecordError(uint32_t, int code, const char* text) override {
    waiter.Update([&] { events.push_back("error " + std::to_string(code) + " " + text); });
  }
  void fire_RecordEnded(uint32_t, uint32_t size) override {
    waiter.Update([&] { events.push_back("ended " + std::to_string(size)); });
  }
  size_t DataEvents() {
    size_t n = 0;
    // Searching backwards from position 0 can match only at the start of the text; the comparison
    // adds 1 or 0.
    for (const auto& e : events) n += e.rfind("data ", 0) == 0;
    return n;
  }
  bool Has(const std::string& event) { return std::find(events.begin(), events.end(), event) != events.end(); }
};

using endpoint_test::Pattern;
using endpoint_test::ReadAll;
using endpoint_test::WriteAll;

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = Pattern(48000);  // 1.5 s
    WriteAll(root.File("mic.raw"), source);
    ps::WriteDeviceTable({"in virtual Mic source=" + root.File("mic.raw"),
                          "in virtual Failing failafter=6 source=" + root.File("mic.raw")});
  }
  // The returned pointer owns the recorder but not the sink, which the caller keeps alive.
  Recorder Make(RecordSink* sink) { return Recorder(static_cast<ZvRecordImp*>(CreateZvRecord(sink))); }
  media_test::TracedRoot root{4};
  std::vector<uint8_t> source;
};

// Start answers 0 for success, 2 for a device that does not open and 3 for a file that cannot be
// created. After a failure the recorder is idle again and can be started with other arguments.
TEST_F(RecorderTest, StartResults) {
  struct Case {
    const char* name;
    const char* device;
    std::string file;
    int result;
    // Compared as a prefix, since some of these lines go on with text that is not fixed here.
    std::string traced;
  } cases[] = {
      {"device missing", "Nope", root.File("a.raw"), 2, "Record\tCould not open sound channel \"Nope\" : "},
      {"folder missing", "Mic", root.File("no/such/a.raw"), 3,
       "Can not open capture file " + root.File("no/such/a.raw")},
      {"by index", "#0", root.File("b.raw"), 0, "Record\tOpened sound channel \"#0'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSink sink;
    Recorder recorder = Make(&sink);
    EXPECT_EQ(recorder->Start(c.device, 0, c.file.c_str(), false), c.result);
    EXPECT_TRUE(endpoint_test::AnyBeginsWith(root.Texts(), c.traced)) << c.traced;
    if (c.result != 0) {
      EXPECT_EQ(recorder->GetState(), ZvRecordImp::kIdle);
      // A failed Start may be repeated.
      EXPECT_EQ(recorder->Start("Mic", 2, root.File("retry.raw").c_str(), false), 0);
    }
    // By now each case is recording, either from its first Start or from the retry.
    EXPECT_TRUE(sink.waiter.WaitFor([&] { return sink.Has("started"); }));
    // A Start during a recording also answers 0 but is ignored; the missing file is what shows it.
    EXPECT_EQ(recorder->Start("Mic", 2, root.File("again.raw").c_str(), false), 0) << "while recording";
    EXPECT_FALSE(std::filesystem::exists(root.File("again.raw")));
  }
  EXPECT_TRUE(root.Traced("SoundChannel\tMic recording 2 buffers of 480 bytes")) << "a count of 0 is taken as 2";
}

TEST_F(RecorderTest, TheFileEqualsTheSourceInBlocksOf480) {
  for (bool wav : {false, true}) {
    SCOPED_TRACE(wav ? "wav" : "raw");
    RecordSink sink;
    Recorder recorder = Make(&sink);
    const std::string file = root.File(wav ? "out.wav" : "out.raw");
    ASSERT_EQ(recorder->Start("Mic", 4, file.c_str(), wav), 0);
    uint32_t last = 0;
    ASSERT_TRUE(sink.waiter.WaitFor([&] { return sink.DataEvents() >= 10; }));
    // Read while the thread is writing, the size has to move in whole blocks and never go back.
    for (int i = 0; i < 3; ++i) {
      const uint32_t size = recorder->GetCaptureSize();
      EXPECT_EQ(size % 480, 0u);
      EXPECT_GE(size, last);
      last = size;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    recorder->Stop();
    EXPECT_EQ(recorder->GetState(), ZvRecordImp::kStopped);
    const uint32_t size = recorder->GetCaptureSize();
    std::lock_guard hold(sink.waiter.Lock());
    ASSERT_GE(sink.events.size(), 3u);
    EXPECT_EQ(sink.events.front(), "started");
    EXPECT_EQ(sink.events[1], "data 480 480");
    EXPECT_EQ(sink.events[2], "data 480 960");
    EXPECT_EQ(sink.events.back(), "ended " + std::to_string(size));
    // One data event stands for one written block, so ten events would mean 4800 bytes.
    EXPECT_EQ(sink.DataEvents() * 480, size);
    std::vector<uint8_t> got;
    if (wav) {
      // libsndfile wants a cleared SF_INFO when it opens a file for reading. Reading through it
      // also leaves the header out, so the samples can be compared with the source just like the
      // raw file.
      SF_INFO info{};
      SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
      ASSERT_TRUE(in);
      std::vector<int16_t> samples(size_t(info.frames));
      sf_read_short(in, samples.data(), sf_count_t(samples.size()));
      sf_close(in);
      got.resize(samples.size() * 2);
      std::memcpy(got.data(), samples.data(), got.size());
    } else {
      got = ReadAll(file);
    }
    ASSERT_EQ(got.size(), size);
    // The range needs a recording no longer than the 48000 bytes of the source, which is 100
    // blocks; the test stops soon after ten.
    EXPECT_EQ(got, std::vector<uint8_t>(source.begin(), source.begin() + size));
    EXPECT_EQ(sink.data, got);
    EXPECT_TRUE(root.Traced("Capture file" + file + ", size = " + std::to_string(size) + " bytes."));
    // The 0 does not mean that a recording began; the state has to be asked for.
    EXPECT_EQ(recorder->Start("Mic", 2, file.c_str(), wav), 0) << "stopped is final";
    EXPECT_EQ(recorder->GetState(), ZvRecordImp::kStopped);
  }
}

TEST_F(RecorderTest, PauseSkipsAStretch) {
  RecordSink sink;
  Recorder recorder = Make(&sink);
  const std::string file = root.File("paused.raw");
  ASSERT_EQ(recorder->Start("Mic", 2, file.c_str(), false), 0);
  ASSERT_TRUE(sink.waiter.WaitFor([&] { return sink.DataEvents() >= 3; }));
  recorder->SetPause(true);
  size_t before;
  {
    std::lock_guard hold(sink.waiter.Lock());
    before = sink.DataEvents();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // about six blocks go by unrecorded
  {
    std::lock_guard hold(sink.waiter.Lock());
    EXPECT_LE(sink.DataEvents(), before + 1) << "a block may have been on its way";
  }
  recorder->SetPause(false);
  // One of the four blocks may be the one that was on its way at the pause, so at least three come
  // from after it.
  ASSERT_TRUE(sink.waiter.WaitFor([&] { return sink.DataEvents() >= before + 4; }));
  recorder->Stop();
  const auto got = ReadAll(file);
  ASSERT_EQ(got.size(), recorder->GetCaptureSize());
  std::lock_guard hold(sink.waiter.Lock());
  EXPECT_EQ(got, sink.data);
  EXPECT_LT(got.size(), 48000u);
  EXPECT_NE(got, std::vector<uint8_t>(source.begin(), source.begin() + long(got.size()))) << "a stretch is missing";
  // What is there lies in the source block by block.
  for (size_t at = 0; at + 480 <= got.size(); at += 480) {
    // The pattern repeats no stretch of 480 bytes within the source, so a block is found at one
    // place only. An offset that is not a multiple of 480 would mean that the pause had cut a
    // block in two.
    const auto found = std::search(source.begin(), source.end(), got.begin() + long(at), got.begin() + long(at) + 480);
    EXPECT_TRUE(found != source.end() && (found - source.begin()) % 480 == 0) << at;
  }
}

// Both failures happen on the record thread after a successful Start. /dev/full can be opened like
// a file but refuses writes for lack of space.
TEST_F(RecorderTest, FailuresEndTheRecordingWithAnError) {
  struct Case {
    const char* name;
    const char* device;
    std::string file;
    const char* error;
    std::string traced;
  } cases[] = {
      {"device fails", "Failing", root.File("fail.raw"), "error 1 Read Error", "Error : read sound card error "},
      {"file refuses", "Mic", "/dev/full", "error 2 Write Error", "Record\tCould not write capture file /dev/full : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSink sink;
    Recorder recorder = Make(&sink);
    ASSERT_EQ(recorder->Start(c.device, 2, c.file.c_str(), false), 0);
    // The check for an empty list comes first, since back() needs an element.
    ASSERT_TRUE(sink.waiter.WaitFor([&] { return !sink.events.empty() && sink.events.back().rfind("ended", 0) == 0; }));
    const uint32_t size = recorder->GetCaptureSize();
    {
      std::lock_guard hold(sink.waiter.Lock());
      // Three is the least possible: started, the error and ended, with data events in between if
      // blocks were written.
      ASSERT_GE(sink.events.size(), 3u);
      EXPECT_EQ(sink.events[sink.events.size() - 2], c.error);
      EXPECT_EQ(sink.events.back(), "ended " + std::to_string(size));
      EXPECT_EQ(sink.DataEvents() * 480, size) << "only written blocks count";
    }
    EXPECT_TRUE(endpoint_test::AnyBeginsWith(root.Texts(), c.traced)) << c.traced;
    // A thread that ends on an error leaves the state alone; it takes Stop to move it to stopped.
    EXPECT_EQ(recorder->GetState(), ZvRecordImp::kRecording) << "the thread ended by itself";
    recorder->Stop();
    EXPECT_EQ(recorder->GetState(), ZvRecordImp::kStopped);
  }
}

TEST_F(RecorderTest, StopBeforeStartIsFinalAndReleaseAloneEndsARecording) {
  {
    RecordSink sink;
    Recorder recorder = Make(&sink);
    // Stop on an idle recorder is already final: the Start after it answers 0 but makes no file
    // and raises no event.
    recorder->Stop();
    EXPECT_EQ(recorder->Start("Mic", 2, root.File("never.raw").c_str(), false), 0);
    EXPECT_FALSE(std::filesystem::exists(root.File("never.raw")));
    EXPECT_TRUE(sink.events.empty());
  }
  RecordSink sink;
  sink.version = 4;
  Recorder recorder = Make(&sink);
  EXPECT_TRUE(root.Traced("ZvRecordImp::ZvRecordImp : support callbackVer = 1, actual callbackVer = 4"));
  int supported = 0, owner = 0;
  EXPECT_EQ(recorder->GetCallbackVersions(&supported, &owner), 1);
  EXPECT_EQ(owner, 4);
  ASSERT_EQ(recorder->Start("Mic", 2, root.File("released.wav").c_str(), true), 0);
  ASSERT_TRUE(sink.waiter.WaitFor([&] { return sink.DataEvents() >= 2; }));
  EXPECT_EQ(endpoint_test::ThreadsNamed("RecordThread").size(), 1u);
  recorder.reset();
  EXPECT_TRUE(endpoint_test::ThreadsGone("RecordThread"));
  // Read without the lock, which is fine once the thread is gone.
  EXPECT_TRUE(sink.events.back().rfind("ended ", 0) == 0);
  // 44 bytes is the plain PCM WAV header (12 for RIFF, 24 for the format, 8 for the data chunk),
  // so a larger file holds samples too.
  EXPECT_GT(std::filesystem::file_size(root.File("released.wav")), 44u) << "the header is completed";
}

TEST_F(RecorderTest, AThreadThatDoesNotEndInTimeIsLeftWithItsDeviceAndFile) {
  RecordSink sink;
  Recorder recorder = Make(&sink);
  // Short waits, set before Stop, make it give up soon on a thread that is held in a callback.
  recorder->SetThreadEndWaits(100, 100);
  ASSERT_EQ(recorder->Start("Mic", 2, root.File("stuck.raw").c_str(), false), 0);
  sink.hold = true;
  ASSERT_TRUE(sink.waiter.WaitFor([&] { return sink.held.load(); }));
  const auto start = Clock::now();
  recorder->Stop();
  EXPECT_LT(Ms(Clock::now() - start), 2000);
  EXPECT_TRUE(root.Traced("RecrodThread still lives -- left to end on its own."));
  recorder.reset();
  EXPECT_TRUE(root.Traced("ZvRecordImp::Release() : the record thread still runs, the recorder goes when it ends"));
  // Cleared inside Update so that the waiting callback is woken.
  sink.waiter.Update([&] { sink.hold = false; });
  ASSERT_TRUE(sink.waiter.WaitFor([&] { return !sink.events.empty() && sink.events.back().rfind("ended", 0) == 0; }));
  // The sink lives on this stack, so the test may not return before the thread that calls it is
  // gone.
  EXPECT_TRUE(endpoint_test::ThreadsGone("RecordThread"));
  EXPECT_TRUE(root.Traced("ZvRecordImp : the record thread ended, the recorder is deleted"));
}

}  // namespace
