// Device-specific features, tones, rings, display prompts, lamps, keypad buttons, forward status and the monitor
// and park notices, on a line opened on the scripted call-control server through the real protocol client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/sound.h"
#include "tsp/Source/PhoneDevice.h"
#include "tsp/tests/ScriptedTonePlayer.h"
#include "tsp/tests/line_harness.h"

namespace tsp_testing {
namespace {

using Texts = std::vector<std::string>;
// Each tone or ring has a value here naming its wave file. Appending RepeatCount to that name
// gives the value for the number of plays, as with ReorderTone and ReorderToneRepeatCount below.
const std::string kTones = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Tones";

// Line instances count from 1, while address ids and the indexes of m_lines count from 0, so
// instance 2 is address 1 and m_lines[1].
testing_lanko::ServerScript TwoLines() {
  testing_lanko::ServerScript script;
  script.lines = {{1, "1001", ""}, {2, "1002", ""}};
  return script;
}

// Builds a text block as an application would pass it. With nul false the terminator is left off,
// so "22" gives two bytes instead of three and the receiver has to notice that the text has no
// end.
std::vector<uint8_t> Bytes(const std::string& text, bool nul = true) {
  std::vector<uint8_t> out(text.begin(), text.end());
  if (nul) out.push_back(0);
  return out;
}
// Packs the values as 32-bit integers in host byte order into a block of exactly size bytes. A
// value that does not fit whole is dropped and its bytes stay zero: {1, 40, 22} in 11 bytes keeps
// 1 and 40, because 22 would need bytes 8 to 11.
std::vector<uint8_t> Ints(std::initializer_list<int32_t> values, size_t size) {
  std::vector<uint8_t> out(size, 0);
  size_t at = 0;
  for (int32_t v : values) {
    if (at + 4 <= size) std::memcpy(out.data() + at, &v, 4);
    at += 4;
  }
  return out;
}
// The number follows 12 zero bytes, so "2001" with its terminator makes a block of 17 bytes. An
// empty number without the terminator leaves exactly the 12 leading bytes.
std::vector<uint8_t> Monitor(const std::string& number, bool nul = true) {
  std::vector<uint8_t> out(12, 0);
  const auto text = Bytes(number, nul);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Adds to the two-line fixture a wave path, a clean display text and a way to plant call records.
// The phone device and the display text are reached through free functions, not through a line, so
// they are reset around each test to keep one test's state out of the next.
class Features : public TwoLineTest {
 protected:
  void SetUp() override {
    TwoLineTest::SetUp();
    wave_ = (root_->path() / "tone.wav").string();
    // Four bytes are no playable wave, but they are enough here: the scripted player's record is
    // compared only for the path and the count it was given.
    std::ofstream(wave_) << "RIFF";
    SetDisplayText(nullptr);
  }
  void TearDown() override {
    // The display test opens this phone by hand. Closing it and dropping its callback before the
    // base teardown keeps later work on the phone from reaching the event recorder.
    TPhoneDevice& phone = TspPhoneDevice();
    phone.m_bOpen = false;
    phone.m_lpfnEventProc = nullptr;
    TwoLineTest::TearDown();
  }
  // Plants a call as if the server had already announced it, without any traffic. The three
  // numbers serve different lookups: ht is the handle that events carry, hd is what FindByHdCall
  // searches for, and ref is the call reference used in server messages. The line mutex is held
  // for the whole insertion because the list is also used when server messages are handled.
  static void Record(LineHarness& h, HTAPICALL ht, HDRVCALL hd, int32_t ref, int lineInst, uint32_t state) {
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    TCallInfo record(ht, hd, ref);
    record.m_lineInst = lineInst;
    record.m_addressId = lineInst - 1;
    record.m_dwCallState = state;
    h.line->m_pCallInfoList->insert(record, __FILE__, __LINE__, "test");
  }
  // The cast is unchecked, so it holds only while the scripted player is installed. The test that
  // uninstalls it does not call this.
  static Texts Played(ITone* player) { return static_cast<ScriptedTonePlayer*>(player)->Played(); }
  std::string wave_;
};

// Passes each block straight to the line's feature entry and compares the return code, the
// commands the server received and the orders given to the tone player. One line serves all the
// cases, so each case looks only at what was added after its own starting counts.
TEST_F(Features, DeviceSpecificFeaturesCheckTheirBlocks) {
  const std::string fifo = (root_->path() / "pipe.wav").string();
  // A pipe exists at its path but is no regular file, and opening one for reading can block until
  // a writer comes. The feature is expected to refuse it with an error instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    uint32_t feature;
    std::vector<uint8_t> block;
    // Replaces the pointer by null while the length stays that of the block, 1 in the case below,
    // so the null pointer is tested apart from a zero length.
    bool null;
    int32_t result;
    Texts commands;
    Texts played;  // by the tone player
  };
  const Case cases[] = {
      {"a null block", PHONEBUTTONFUNCTION_PRESSBUTTON, {1}, true, LINEERR_INVALPARAM, {}, {}},
      {"an empty block", PHONEBUTTONFUNCTION_PRESSBUTTON, {}, false, LINEERR_INVALPARAM, {}, {}},
      {"a soft key by number", PHONEBUTTONFUNCTION_PRESSBUTTON, Bytes("22"), false, 0, {"softkey 22 0 0"}, {}},
      {"soft key 0", PHONEBUTTONFUNCTION_PRESSBUTTON, Bytes("0"), false, LINEERR_INVALPARAM, {}, {}},
      {"a button text without its end", PHONEBUTTONFUNCTION_PRESSBUTTON, Bytes("22", false), false,
       LINEERR_INVALPARAM, {}, {}},
      {"a soft key on a known call goes to its line", PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO, Ints({1, 40, 22}, 12),
       false, 0, {"softkey 22 2 40"}, {}},
      {"a soft key on an unknown call goes where it was asked", PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO,
       Ints({3, 77, 22}, 12), false, 0, {"softkey 22 3 77"}, {}},
      {"an 11-byte soft-key block", PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO, Ints({1, 40, 22}, 11), false,
       LINEERR_INVALPARAM, {}, {}},
      {"a monitor line by its number", PHONEBUTTONFUNCTION_MONITOR, Monitor("2001"), false, 0,
       {"stimulus 9 3", "offhook"}, {}},
      {"a number no monitor line has", PHONEBUTTONFUNCTION_MONITOR, Monitor("2002"), false, LINEERR_INVALPARAM, {},
       {}},
      {"a monitor block of 12 bytes", PHONEBUTTONFUNCTION_MONITOR, Monitor("", false), false, LINEERR_INVALPARAM,
       {}, {}},
      {"a monitor number without its end", PHONEBUTTONFUNCTION_MONITOR, Monitor("2001", false), false,
       LINEERR_INVALPARAM, {}, {}},
      {"a wave file", kFeaturePlayWave, Bytes(wave_), false, 0, {}, {"stop", "wav " + wave_ + " 100000"}},
      {"a pipe instead of a wave file", kFeaturePlayWave, Bytes(fifo), false, LINEERR_INVALPARAM, {}, {}},
      {"a wave path without its end", kFeaturePlayWave, Bytes(wave_, false), false, LINEERR_INVALPARAM, {}, {}},
      {"stop the wave", kFeatureStopWave, {1}, false, 0, {}, {"stop"}},
      {"the busy/idle notice again", kFeatureBusyIdle, {1}, false, 0, {}, {}},
      {"a feature the provider lacks", PHONEBUTTONFUNCTION_LOGON, {1}, false, LINEERR_INVALFEATURE, {}, {}},
  };
  LineHarness h(TwoLines(), TraceFile());
  Record(h, 0x240, 640, 40, 2, LINECALLSTATE_CONNECTED);
  {
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    // The monitor case finds this entry by its number 2001 and sends its instance 3 in the
    // stimulus, followed by the off-hook.
    h.line->m_monitorLines[3] = SpecialLine("2001", 3, 1);
  }
  // Asking for the player now means that the first case already has a record to measure against.
  // Later requests on the same line return this same player.
  ITone* player = h.line->GetToneThreadInstance();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(h.Barrier());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t start = h.server.Commands().size();
    const size_t played = Played(player).size();
    EventRecorder::Clear();
    const int32_t result = h.line->_lineDevSpecFeature(0, c.feature, c.null ? nullptr : c.block.data(),
                                                       static_cast<uint32_t>(c.block.size()));
    EXPECT_EQ(result, c.result);
    // Waiting for the expected count returns at once for a case that expects no commands. The
    // barrier after it gives unwanted commands time to arrive too, so the comparison catches extra
    // ones as well as missing ones.
    h.server.WaitForCommands(start + c.commands.size(), 3000);
    ASSERT_TRUE(h.Barrier());
    const Texts all = h.server.Commands();
    EXPECT_EQ(Texts(all.begin() + static_cast<long>(start), all.end()), c.commands);
    const Texts now = Played(player);
    EXPECT_EQ(Texts(now.begin() + static_cast<long>(played), now.end()), c.played);
    // Events are compared for this feature alone, as its visible effect is the notice raised again
    // and neither a command nor a sound.
    if (c.feature == kFeatureBusyIdle) {
      EXPECT_EQ(EventTexts(), Texts{"DEVSPEC 0x1d 1 0"});
    }
  }
}

// Runs the whole way from the feature block to the sound device with the real player, and compares
// the bytes heard with those written to the file.
TEST_F(Features, AnApplicationsWaveFilePlaysOnTheTonePlayersDeviceAsItIs) {
  namespace sound = platform::sound;
  // This has to come before the line makes its player, because a player that already exists would
  // still be the scripted one.
  ScriptedTonePlayer::Uninstall();  // the protocol library's player
  sound::WriteDeviceTable({"out virtual Speaker"});
  std::mutex lock;
  std::condition_variable played;
  std::vector<uint8_t> heard;
  // The hook fills locals that the test thread waits on, so it takes the lock before appending and
  // then wakes the waiter. It holds references to those locals and has to be removed before they
  // go out of scope.
  sound::SetPlayHook("Speaker", [&](const uint8_t* data, size_t length, int64_t) {
    std::lock_guard guard(lock);
    heard.insert(heard.end(), data, data + length);
    played.notify_all();
  });
  // 300 ms of PCM that no two frames share.
  std::vector<uint8_t> samples(4800);
  // The i / 256 term moves the pattern on by one every 256 bytes: byte 0 is 0 and byte 256 is 1. A
  // lost or repeated block of 256 bytes therefore changes what is compared.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 256);
  const std::string wav = (root_->path() / "prompt.wav").string();
  {
    sound::RiffFile file;
    // The fields are little-endian: PCM, one channel, 0x1F40 or 8000 frames a second, 0x3E80 or
    // 16000 bytes a second, 2 bytes a frame and 16 bits a sample. At that rate 4800 bytes last 0.3
    // seconds.
    const std::vector<uint8_t> format = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    ASSERT_TRUE(file.CreateWave(wav, format, static_cast<uint32_t>(samples.size())));
    ASSERT_TRUE(file.WriteBytes(samples.data(), samples.size()));
  }
  {
    LineHarness h(TwoLines(), TraceFile());
    // Index 0 is the only entry of the device table written above, the one the play hook listens
    // to.
    h.line->m_playDev = 0;
    const std::vector<uint8_t> block = Bytes(wav);
    ASSERT_EQ(h.line->_lineDevSpecFeature(0, kFeaturePlayWave, block.data(), static_cast<uint32_t>(block.size())), 0);
    {
      std::unique_lock guard(lock);
      // The wave repeats, so more than one pass may have been heard by the time the wait ends. The
      // wait therefore asks for at least 4800 bytes and the comparison covers the first pass only.
      ASSERT_TRUE(played.wait_for(guard, std::chrono::seconds(5), [&] { return heard.size() >= samples.size(); }));
      EXPECT_TRUE(std::equal(samples.begin(), samples.end(), heard.begin()));
    }
    const uint8_t stop = 1;
    EXPECT_EQ(h.line->_lineDevSpecFeature(0, kFeatureStopWave, &stop, 1), 0);
  }
  // The harness scope has ended by now, so the line is gone before the hook is taken away, and the
  // hook is gone before the locals it refers to.
  sound::SetPlayHook("Speaker", nullptr);
}

// Sends tone and ring messages from the server and checks the file and count that reach the
// player. Seeds stay in the registry from case to case, so the missing-file case overwrites the
// HoldTone value left by the first.
TEST_F(Features, TonesAndRingsPlayTheirConfiguredWaveFiles) {
  struct Case {
    const char* name;
    bool ring;
    int value;  // tone or ring mode
    std::vector<Seed> tones;
    Texts played;
  };
  const std::string w = wave_;
  // A tone that plays is preceded by two stops, a ring by one. Without a configured count the hold
  // tone 53 plays once, while busy tone 35 and ring mode 2 play three times. Ring off plays
  // nothing even though a file is configured for it.
  const Case cases[] = {
      {"a hold tone without a count plays once", false, 53, {Text(kTones, "HoldTone", w)},
       {"stop", "stop", "wav " + w + " 1"}},
      {"another tone without a count plays three times", false, 35, {Text(kTones, "LineBusyTone", w)},
       {"stop", "stop", "wav " + w + " 3"}},
      {"a configured count", false, 37,
       {Text(kTones, "ReorderTone", w), Dword(kTones, "ReorderToneRepeatCount", 5)}, {"stop", "stop", "wav " + w + " 5"}},
      {"a tone without its file only stops", false, 53, {Text(kTones, "HoldTone", w + ".missing")}, {"stop"}},
      {"a ring mode without a count rings three times", true, 2, {Text(kTones, "InsideRing", w)},
       {"stop", "wav " + w + " 3"}},
      {"ring off only stops", true, 1, {Text(kTones, "RingOff", w)}, {"stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedRegistry(c.tones);
    // A new line is made after the seeding, so it works with this case's values and its player
    // starts with an empty record. The whole record can then be compared without a starting mark.
    LineHarness h(TwoLines(), TraceFile());
    ITone* player = c.ring ? h.line->GetRingThreadInstance() : h.line->GetToneThreadInstance();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(c.ring ? h.server.SendRinger(c.value) : h.server.SendStartTone(c.value));
    ASSERT_TRUE(h.Barrier());
    EXPECT_EQ(Played(player), c.played);
  }
}

// Ring modes set the origin of an offered call without an event: 2 and 4 make it internal, 3
// external, and 1 leaves it unknown. Tones can turn a call busy, but only from the state that
// fits: 35 acts on a ringing-back call, 37 on one at dial tone.
TEST_F(Features, RingsAndBusyTonesChangeTheCallsTheyConcern) {
  struct Case {
    const char* name;
    uint32_t state;
    bool ring;
    int value;
    uint32_t origin;  // of the call afterwards
    Texts events;
  };
  const Case cases[] = {
      {"an inside ring marks the offered call internal", LINECALLSTATE_OFFERING, true, 2, LINECALLORIGIN_INTERNAL, {}},
      {"a feature ring too", LINECALLSTATE_OFFERING, true, 4, LINECALLORIGIN_INTERNAL, {}},
      {"an outside ring external", LINECALLSTATE_OFFERING, true, 3, LINECALLORIGIN_EXTERNAL, {}},
      {"ring off leaves the origin", LINECALLSTATE_OFFERING, true, 1, LINECALLORIGIN_UNKNOWN, {}},
      {"a line-busy tone makes the ringing-back call busy", LINECALLSTATE_RINGBACK, false, 35, LINECALLORIGIN_UNKNOWN,
       {"CALLSTATE BUSY 0"}},
      {"a reorder tone makes the dialling call busy", LINECALLSTATE_DIALTONE, false, 37, LINECALLORIGIN_UNKNOWN,
       {"CALLSTATE BUSY 0"}},
      {"a reorder tone leaves a ringing-back call", LINECALLSTATE_RINGBACK, false, 37, LINECALLORIGIN_UNKNOWN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineHarness h(TwoLines(), TraceFile());
    Record(h, 0x250, 650, 50, 1, c.state);
    ASSERT_TRUE(h.Barrier());
    // Clearing after the barrier discards the events raised while the line opened and the call was
    // planted, so only those caused by the ring or tone are compared.
    EventRecorder::Clear();
    ASSERT_TRUE(c.ring ? h.server.SendRinger(c.value) : h.server.SendStartTone(c.value));
    ASSERT_TRUE(h.Barrier());
    EXPECT_EQ(EventTexts(), c.events);
    // The record is read under the line lock. The guard is declared after the harness, so it is
    // released before the harness is torn down at the end of the iteration.
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    EXPECT_EQ(h.line->m_pCallInfoList->FindByHdCall(650)->m_dwOrigin, c.origin);
  }
}

TEST_F(Features, LampsKeypadForwardStatusAndSpecialLinesReachTapi) {
  using Server = testing_lanko::ScriptedLankoServer;
  struct Case {
    const char* name;
    std::function<bool(Server&)> send;
    Texts events;
  };
  Server::Forward forwardAll;
  forwardAll.all = 1;
  forwardAll.allNumber = "5559999";
  Server::Forward busyAndNoAnswer;
  busyAndNoAnswer.line = 2;
  busyAndNoAnswer.busy = 1;
  busyAndNoAnswer.busyNumber = "1";
  busyAndNoAnswer.noAnswer = 1;
  busyAndNoAnswer.noAnswerNumber = "2";
  Server::Forward nothing;
  Server::Forward unknownLine;
  unknownLine.line = 7;
  unknownLine.all = 1;
  const Case cases[] = {
      {"voice-mail lamp off", [](Server& s) { return s.SendLamp(15, 0, 1); }, {"MSG 8"}},
      {"voice-mail lamp blinking", [](Server& s) { return s.SendLamp(15, 0, 5); }, {"MSG 8"}},
      {"voice-mail lamp mode 0", [](Server& s) { return s.SendLamp(15, 0, 0); }, {"MSG 8"}},
      {"a lamp mode past blink", [](Server& s) { return s.SendLamp(15, 0, 6); }, {}},
      {"another instance", [](Server& s) { return s.SendLamp(15, 1, 2); }, {}},
      {"another lamp", [](Server& s) { return s.SendLamp(9, 0, 2); }, {}},
      {"a key while a call monitors digits", [](Server& s) { return s.SendKeypad(7); }, {"MSG 9"}},
      {"forward all", [&](Server& s) { return s.SendForwardStatus(forwardAll); }, {"DEVSPEC 0xc 1 0"}},
      {"forward busy and no answer", [&](Server& s) { return s.SendForwardStatus(busyAndNoAnswer); },
       {"DEVSPEC 0xc 6 1"}},
      {"no forwarding", [&](Server& s) { return s.SendForwardStatus(nothing); }, {"DEVSPEC 0xc 0 0"}},
      {"a line the phone lacks", [&](Server& s) { return s.SendForwardStatus(unknownLine); }, {}},
      {"on-hook on a monitor line", [](Server& s) { return s.SendCallState(3, 0, 2); },
       {"DEVSPEC 0x80000011 0 2001"}},
      {"on-hook on a park line", [](Server& s) { return s.SendCallState(4, 0, 2); }, {"DEVSPEC 0xf 0 3001"}},
  };
  LineHarness h(TwoLines(), TraceFile());
  Record(h, 0x250, 650, 50, 1, LINECALLSTATE_CONNECTED);
  {
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    // A key press is reported only for a call that monitors digits, so without this the keypad
    // case would raise no event.
    h.line->m_pCallInfoList->FindByHdCall(650)->SetDigitModes(LINEDIGITMODE_DTMF);
    h.line->m_monitorLines[3] = SpecialLine("2001", 3, 1);
    // Marked active beforehand, so the on-hook state sent below takes the line from in use to
    // idle. The same holds for the park line, whose instance 4 also lies beyond the two ordinary
    // lines.
    h.line->m_monitorLines[3].active = 1;
    h.line->m_parkLines[4] = SpecialLine("3001", 4, 1);
    h.line->m_parkLines[4].active = 1;
  }
  ASSERT_TRUE(h.Barrier());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRecorder::Clear();
    ASSERT_TRUE(c.send(h.server));
    ASSERT_TRUE(h.Barrier());
    EXPECT_EQ(EventTexts(), c.events);
  }
  // What the events carried.
  TMutexGuard guard(*h.line->m_LineDeviceMutex);
  EXPECT_EQ(h.line->m_lines[0].forwardAll, "") << "the last status had no forwarding";
  EXPECT_EQ(h.line->m_lines[1].forwardBusy, "1");
  EXPECT_EQ(h.line->m_lines[1].forwardNoAnswer, "2");
}

// Checks the parameters behind the bare message numbers above. Four messages yield three events,
// as the first key arrives while no call monitors digits.
TEST_F(Features, TheLampsWaitingStateAndTheKeysValue) {
  LineHarness h(TwoLines(), TraceFile());
  Record(h, 0x250, 650, 50, 1, LINECALLSTATE_CONNECTED);
  ASSERT_TRUE(h.Barrier());
  EventRecorder::Clear();
  ASSERT_TRUE(h.server.SendLamp(15, 0, 1));
  ASSERT_TRUE(h.server.SendLamp(15, 0, 2));
  ASSERT_TRUE(h.server.SendKeypad(7));  // no call monitors digits
  // The first key has to be handled before the digit mode is set below. Otherwise it could count
  // as a monitored key and raise a fourth event.
  ASSERT_TRUE(h.Barrier());
  {
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    h.line->m_pCallInfoList->FindByHdCall(650)->SetDigitModes(LINEDIGITMODE_DTMF);
  }
  ASSERT_TRUE(h.server.SendKeypad(11));
  ASSERT_TRUE(h.Barrier());
  const auto events = EventRecorder::Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].p1, LINEDEVSTATE_MSGWAITOFF);
  EXPECT_EQ(events[1].p1, LINEDEVSTATE_MSGWAITON);
  EXPECT_EQ(events[2].msg, LINE_MONITORDIGITS);
  EXPECT_EQ(events[2].htCall, 0x250u);
  // The key number passes through unchanged, and the event carries the handle 0x250 given as ht,
  // not the 650 that finds the record.
  EXPECT_EQ(events[2].p1, 11u);
  EXPECT_EQ(events[2].p2, LINEDIGITMODE_DTMF);
}

TEST_F(Features, DisplayPromptsFillTheDisplayAndTheCall) {
  TPhoneDevice& phone = TspPhoneDevice();
  // The phone is opened by hand, with handles and a callback, so that display changes are reported
  // to the phone recorder.
  phone.m_hdPhone = 1;
  phone.m_htPhone = 0x88;
  phone.m_lpfnEventProc = PhoneEventRecorder::Procedure();
  phone.m_bOpen = true;
  LineHarness h(TwoLines(), TraceFile());
  Record(h, 0x250, 650, 50, 2, LINECALLSTATE_DIALTONE);
  ASSERT_TRUE(h.Barrier());
  struct Case {
    const char* name;
    std::function<bool(testing_lanko::ScriptedLankoServer&)> send;
    std::string display;
    Texts phoneEvents, lineEvents;
  };
  const Case cases[] = {
      {"a prompt without a phrase", [](auto& s) { return s.SendPrompt(0, 0, "Hello"); }, "Hello", {"STATE 0x20 0"}, {}},
      {"a clear empties the display", [](auto& s) {
         // The id 0x0113 goes out low byte first. The remaining ten bytes are zero-filled, which
         // also gives the zero line and call.
         const uint8_t clear[12] = {0x13, 0x01};  // ClearPromptStatus, line 0, call 0
         return s.SendRaw(clear, sizeof clear);
       }, "", {}, {}},
      {"a phrase for a call the line lacks", [](auto& s) { return s.SendPromptCode(1, 99, 24); }, "Connected",
       {"STATE 0x20 0"}, {}},
      {"a phrase for a call", [](auto& s) { return s.SendPromptCode(2, 50, 56); }, "Unknown Number",
       {"STATE 0x20 1"}, {"CALLSTATE BUSY 0", "CALLINFO 0x100000 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taking the events also empties the phone recorder, so the second take below returns only
    // what this case caused.
    PhoneEventRecorder::Take();
    EventRecorder::Clear();
    ASSERT_TRUE(c.send(h.server));
    ASSERT_TRUE(h.Barrier());
    EXPECT_EQ(GetDisplayText(), c.display);
    EXPECT_EQ(PhoneEventRecorder::Take(), c.phoneEvents);
    EXPECT_EQ(EventTexts(), c.lineEvents);
  }
  TMutexGuard guard(*h.line->m_LineDeviceMutex);
  EXPECT_STREQ(h.line->m_pCallInfoList->FindByHdCall(650)->m_szDisplay, "Unknown Number");
}

// One thread keeps reading the display while 200 prompts replace it, so a text caught halfway
// through a change would fail the check on its start.
TEST_F(Features, PromptsArrivingWhileAnotherThreadReadsTheDisplay) {
  LineHarness h(TwoLines(), TraceFile());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::string text = GetDisplayText();
      EXPECT_TRUE(text.empty() || text.rfind("Prompt ", 0) == 0) << text;
      ++reads;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(h.server.SendPrompt(0, 0, "Prompt " + std::to_string(i)));
  ASSERT_TRUE(h.Barrier());
  // The reader is stopped only after the barrier, so its reads overlap the handling of the
  // prompts, and it is joined before the atomics it uses go away.
  stop = true;
  reader.join();
  EXPECT_EQ(GetDisplayText(), "Prompt 199");
  // Shows that the reader ran at all; with no reads the checks in its loop would have proved
  // nothing.
  EXPECT_GT(reads.load(), 0);
}

// A pickup waiting on a call must be forgotten when that call goes on-hook, or a later time and
// date message could send its digits for a call that is gone.
TEST_F(Features, APickupThatEndedSendsNothingAtALaterTimeAndDate) {
  LineHarness h(TwoLines(), TraceFile());
  Record(h, 0x260, 660, 60, 1, LINECALLSTATE_DIALTONE);
  {
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    h.line->m_pCallInfoList->FindByHdCall(660)->SetPickupDigits("1003");
    // Despite its name the member holds a call reference, here the 60 of the record above, and 0
    // means that no pickup is waiting.
    h.line->m_pGroupPickupCallInfo = 60;
  }
  ASSERT_TRUE(h.Barrier());
  const size_t start = h.server.Commands().size();
  // The on-hook for call 60 has to go first, since it is what ends the pickup before the time and
  // date arrive.
  ASSERT_TRUE(h.server.SendCallState(1, 60, 2));
  ASSERT_TRUE(h.server.SendTimeDate());
  ASSERT_TRUE(h.Barrier());
  EXPECT_EQ(h.server.Commands().size(), start);
  EXPECT_EQ(h.line->m_pGroupPickupCallInfo, 0);
}

}  // namespace
}  // namespace tsp_testing
