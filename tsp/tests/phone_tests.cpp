// The phone device on virtual mixers: hook-switch modes as mutes, volumes and the ring's shared device, the
// saved options, a system without mixers and a mixer that lacks the line asked for.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/mixer.h"
#include "tsp/Source/PhoneDevice.h"
#include "tsp/Source/TspRegistry.h"
#include "tsp/tests/tsp_fixture.h"

namespace tsp_testing {
namespace {

namespace sound = platform::sound;
using Texts = std::vector<std::string>;
using Controls = std::map<std::string, uint32_t>;
// Both the seeding before a test and the checks on what was saved use this one key, so a value
// read back is the value the phone itself found or wrote.
const std::string kOptions = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Options";

// The fixture gives each test three virtual mixers, and a device number in the options is an index
// into that table: 0 is "play", 1 is "rec" and 2 is "nomic", which has no microphone under its
// wave-in destination.
class Phone : public TspTest {
 protected:
  void SetUp() override {
    TspTest::SetUp();
    // Control values live in the virtual mixers, not in the phone, so they would carry over from
    // one test to the next; the table tests reset them again for each row for the same reason.
    sound::ResetVirtualMixers();
    sound::WriteDeviceTable({"mixer virtual play", "mixer virtual rec", "mixer virtual nomic without=wavein:microphone"});
  }
  // A phone with these options (every device on mixer 0 unless set) and its events recorded.
  void Open(TPhoneDevice& phone, const std::vector<Seed>& options) {
    // The options must be in the registry before GetOptionsInfo runs, because that call copies
    // them into the phone. The handle 0x88 is an arbitrary value that does not show up in the
    // recorded event texts.
    SeedRegistry(options);
    phone.m_htPhone = 0x88;
    phone.m_lpfnEventProc = PhoneEventRecorder::Procedure();
    phone.GetOptionsInfo();
  }
  // The map holds only controls that were given a value, keyed as "destination/source control". An
  // untouched mixer therefore compares equal to an empty map, and at() throws for a control that
  // nobody has set.
  static Controls Of(const char* mixer) { return sound::VirtualMixerControls(mixer); }
};

// Mutes every mute this table looks at on a mixer, through the mixer layer.
void MuteAll(uint32_t mixerId) {
  // Starting from mutes of 1 makes both outcomes visible: a 0 afterwards proves the phone cleared
  // the mute, and a 1 in a row that should do nothing proves it left the control alone. A failed
  // ASSERT leaves only this helper, and the calling test goes on with the failure recorded.
  sound::MixerHandle handle;
  ASSERT_EQ(sound::MixerOpen(handle, mixerId), sound::kOk);
  for (auto [destination, source] : {std::pair{sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut},
                                     std::pair{sound::kMixerDestinationHeadphones, sound::kMixerSourceWaveOut}}) {
    sound::MixerLine dst, src;
    ASSERT_EQ(sound::MixerGetDestination(handle, destination, dst), sound::kOk);
    // The wave-out line is expected as the first source of both destinations. The component type
    // check below catches a mixer layout in which index 0 is some other line, before its mute is
    // changed.
    ASSERT_EQ(sound::MixerGetSource(handle, dst, 0, src), sound::kOk);
    ASSERT_EQ(src.componentType, source);
    uint32_t control;
    ASSERT_EQ(sound::MixerGetControl(handle, src, sound::kMixerControlMute, control), sound::kOk);
    ASSERT_EQ(sound::MixerSetValue(handle, control, 1), sound::kOk);
  }
  sound::MixerLine waveIn, microphone;
  ASSERT_EQ(sound::MixerGetDestination(handle, sound::kMixerDestinationWaveIn, waveIn), sound::kOk);
  // Source 1 of the wave-in destination is the microphone. The tests later read this mute as
  // "wavein/microphone mute", so a different source order would leave that key out of the map.
  ASSERT_EQ(sound::MixerGetSource(handle, waveIn, 1, microphone), sound::kOk);
  uint32_t control;
  ASSERT_EQ(sound::MixerGetControl(handle, microphone, sound::kMixerControlMute, control), sound::kOk);
  ASSERT_EQ(sound::MixerSetValue(handle, control, 1), sound::kOk);
  sound::MixerClose(handle);
}

// Each row applies one hook-switch request to fully muted mixers. For the handset with the
// microphone mode, the playback mutes stay 1 and 1, the record mixer's mute falls to 0, and the
// event carries the handset's 0x200 followed by the mode, 2.
TEST_F(Phone, HookSwitchModesSetThePlaybackAndMicrophoneMutes) {
  struct Case {
    const char* name;
    uint32_t devices, mode;
    uint32_t speakers, headphones;  // playback mutes on the play mixer afterwards
    uint32_t microphone;            // on the record mixer
    Texts events;
  };
  // A row of 1, 1, 1 without events means that the request was ignored. Modes are single bits up
  // to 8, so 3 is two modes at once and 16 lies past the last; neither may touch a mute or reach
  // the application.
  const Case cases[] = {
      {"handset microphone only: playback muted", PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_MIC, 1, 1, 0,
       {"STATE 0x200 2"}},
      {"handset on-hook unmutes both", PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_ONHOOK, 0, 1, 0,
       {"STATE 0x200 1"}},
      {"speaker only: the microphone muted", PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_SPEAKER, 0, 1, 1,
       {"STATE 0x1000 4"}},
      {"speaker with microphone unmutes both", PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_MICSPEAKER, 0, 1, 0,
       {"STATE 0x1000 8"}},
      {"a headset going on-hook works on the speakers", PHONEHOOKSWITCHDEV_HEADSET, PHONEHOOKSWITCHMODE_ONHOOK, 0, 1,
       0, {"STATE 0x8000 1"}},
      {"a headset's other modes work on its headphones", PHONEHOOKSWITCHDEV_HEADSET, PHONEHOOKSWITCHMODE_MICSPEAKER,
       1, 0, 0, {"STATE 0x8000 8"}},
      {"two devices at once change nothing", PHONEHOOKSWITCHDEV_HANDSET | PHONEHOOKSWITCHDEV_SPEAKER,
       PHONEHOOKSWITCHMODE_ONHOOK, 1, 1, 1, {}},
      {"a mixed mode changes nothing", PHONEHOOKSWITCHDEV_HANDSET, 3, 1, 1, 1, {}},
      {"a mode past the last changes nothing", PHONEHOOKSWITCHDEV_HANDSET, 16, 1, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound::ResetVirtualMixers();
    MuteAll(0);
    MuteAll(1);
    TPhoneDevice phone;
    // Recording goes to mixer 1 while playback stays on the default mixer 0. With both on one
    // mixer, the check that the play mixer's own microphone mute stays at 1 could not tell the two
    // roles apart.
    Open(phone, {Dword(kOptions, "HandsetRecDev", 1), Dword(kOptions, "HeadsetRecDev", 1),
                 Dword(kOptions, "SpeakerRecDev", 1)});
    phone._phoneSetHookSwitch(c.devices, c.mode);
    EXPECT_EQ(phone.m_dwHookSwitchDevs, c.devices) << "the devices are kept whatever the mode";
    const Controls play = Of("play"), rec = Of("rec");
    EXPECT_EQ(play.at("speakers/waveout mute"), c.speakers);
    EXPECT_EQ(play.at("headphones/waveout mute"), c.headphones);
    EXPECT_EQ(rec.at("wavein/microphone mute"), c.microphone);
    EXPECT_EQ(play.at("wavein/microphone mute"), 1u) << "the microphone of the play mixer stays";
    EXPECT_EQ(PhoneEventRecorder::Take(), c.events);
  }
}

// The ring and the handset may use one mixer, so changing one volume changes what the other plays
// at. The rows differ in RingerDev: 0 shares the mixer with the handset, which stays on its
// default 0, and 1 separates them.
TEST_F(Phone, VolumesGoToTheWaveOutLineAndTheRingSharesItsDevice) {
  struct Case {
    const char* name;
    uint32_t ringerDev;
    std::function<void(TPhoneDevice&)> operation;
    Controls play;
    Texts events;
    uint32_t savedHandset, savedRing;
  };
  // Sharing does not work the same both ways. A handset volume of 0x4000 announces the ring volume
  // too but leaves the saved ring volume at 0, whereas a ring volume of 0x2000 is also stored as
  // the saved handset volume.
  const Case cases[] = {
      {"the handset on the ring's device tells of the ring volume too", 0,
       [](TPhoneDevice& p) {
         p.m_dwHandsetVolume = 0x4000;
         p._phoneSetVolume(PHONEHOOKSWITCHDEV_HANDSET);
       },
       {{"speakers/waveout volume", 0x4000}}, {"STATE 0x400 0", "STATE 0x100 0"}, 0x4000, 0},
      {"the handset on another device", 1,
       [](TPhoneDevice& p) {
         p.m_dwHandsetVolume = 0x4000;
         p._phoneSetVolume(PHONEHOOKSWITCHDEV_HANDSET);
       },
       {{"speakers/waveout volume", 0x4000}}, {"STATE 0x400 0"}, 0x4000, 0},
      {"the ring volume updates the handset sharing its device", 0,
       [](TPhoneDevice& p) {
         p.m_dwRingVolume = 0x2000;
         p._phoneSetRing();
       },
       {{"speakers/waveout volume", 0x2000}},
       {"STATE 0x100 0", "STATE 0x400 0", "STATE 0x10000 0", "STATE 0x2000 0"}, 0x2000, 0x2000},
      {"a device the phone lacks sets nothing", 1, [](TPhoneDevice& p) { p._phoneSetVolume(8); }, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound::ResetVirtualMixers();
    TPhoneDevice phone;
    Open(phone, {Dword(kOptions, "RingerDev", c.ringerDev)});
    c.operation(phone);
    // The whole map is compared, so a write to any other control of the play mixer fails the row
    // as well.
    EXPECT_EQ(Of("play"), c.play);
    EXPECT_EQ(PhoneEventRecorder::Take(), c.events);
    EXPECT_EQ(phone.m_options.handsetPlayVol, c.savedHandset);
    EXPECT_EQ(phone.m_options.ringerVol, c.savedRing);
  }
}

TEST_F(Phone, SavedVolumesAreAppliedReadBackAndSavedWithoutTheDevices) {
  TPhoneDevice phone;
  // Handset and speaker playback have no device here and fall to mixer 0, while ring and headset
  // share mixer 1. Two volumes thus compete for each mixer, and the last one written wins: 0x4444
  // over 0x2222, and 0x3333 over 0x1111.
  Open(phone, {Dword(kOptions, "RingerDev", 1), Dword(kOptions, "HeadsetPlayDev", 1),
               Dword(kOptions, "RingerVol", 0x1111), Dword(kOptions, "HandsetPlayVol", 0x2222),
               Dword(kOptions, "HeadsetPlayVol", 0x3333), Dword(kOptions, "SpeakerPlayVol", 0x4444),
               Dword(kOptions, "HandsetRecVol", 0x5555)});
  phone.SetInitialValues();
  EXPECT_EQ(PhoneEventRecorder::Take(), (Texts{"STATE 0x400 0", "STATE 0x10000 0", "STATE 0x2000 0", "STATE 0x100 0"}));
  // Mixer 0 took the handset's and then the speaker's volume, mixer 1 the ring's and then the headset's.
  EXPECT_EQ(Of("play"), (Controls{{"speakers/waveout volume", 0x4444}}));
  EXPECT_EQ(Of("rec"), (Controls{{"speakers/waveout volume", 0x3333}}));
  phone._phoneGetVolume(PHONEHOOKSWITCHDEV_HEADSET);
  EXPECT_EQ(phone.m_dwHeadsetVolume, 0x3333u);
  phone._phoneGetRing();
  EXPECT_EQ(phone.m_dwRingVolume, 0x3333u) << "the ring shares the headset's mixer";

  // The device number is changed only in memory. If saving wrote devices, the registry would hold
  // 7 instead of the seeded 1.
  phone.m_options.ringerDev = 7;
  phone.m_options.speakerPlayVol = 0x6666;
  phone.SaveOptionsInfo();
  const char* key = kOptions.c_str();
  EXPECT_EQ(GetRegistryDWORD(platform::RegRoot::LocalMachine, key, "RingerDev", 99), 1u) << "devices are not written";
  // This device was never seeded, so getting the fallback 99 shows that saving did not create the
  // value. The speaker's recording volume below was not seeded either but reads 0 instead of 99,
  // because volumes are written even when they were never configured.
  EXPECT_EQ(GetRegistryDWORD(platform::RegRoot::LocalMachine, key, "SpeakerRecDev", 99), 99u);
  EXPECT_EQ(GetRegistryDWORD(platform::RegRoot::LocalMachine, key, "SpeakerPlayVol", 0), 0x6666u);
  EXPECT_EQ(GetRegistryDWORD(platform::RegRoot::LocalMachine, key, "HandsetRecVol", 0), 0x5555u);
  EXPECT_EQ(GetRegistryDWORD(platform::RegRoot::LocalMachine, key, "SpeakerRecVol", 99), 0u);
}

TEST_F(Phone, WithoutAMixerEveryOperationStillTellsTapi) {
  // This replaces the table written by SetUp. A table with only a comment line yields no mixers,
  // which the assertion below confirms before the phone is opened.
  sound::WriteDeviceTable({"# no sound hardware"});
  ASSERT_EQ(sound::MixerGetNumDevs(), 0u);
  TPhoneDevice phone;
  Open(phone, {Dword(kOptions, "HandsetPlayVol", 0x2222)});
  phone.SetInitialValues();
  phone.m_dwSpeakerVolume = 0x100;
  phone._phoneSetVolume(PHONEHOOKSWITCHDEV_SPEAKER);
  phone._phoneSetHookSwitch(PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_SPEAKER);
  phone._phoneGetVolume(PHONEHOOKSWITCHDEV_HANDSET);
  // The saved handset volume is 0x2222, but the read asks the mixer; with none to answer, the
  // result is 0.
  EXPECT_EQ(phone.m_dwHandsetVolume, 0u);
  // The first four events come from SetInitialValues. The speaker volume then adds its own event
  // and one for the ring, which shares device 0 with it by default, and the hook switch adds the
  // last.
  EXPECT_EQ(PhoneEventRecorder::Take(), (Texts{"STATE 0x400 0", "STATE 0x10000 0", "STATE 0x2000 0", "STATE 0x100 0",
                                 "STATE 0x2000 0", "STATE 0x100 0", "STATE 0x1000 4"}));
}

TEST_F(Phone, AMixerWithoutTheMicrophoneLineChangesNoOtherLine) {
  TPhoneDevice phone;
  Open(phone, {Dword(kOptions, "SpeakerRecDev", 2)});
  // The line-in line is the last the search looks at: its mute is not the microphone's.
  phone._phoneSetHookSwitch(PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_SPEAKER);
  EXPECT_EQ(Of("nomic"), Controls{});
  EXPECT_EQ(PhoneEventRecorder::Take(), Texts{"STATE 0x1000 4"});
  // The same mixer does offer a mute on its line-in source, so the empty map above cannot be
  // explained by a missing wave-in destination. An object that found no line stays usable: it
  // reads 0 and reports failure when set.
  CMixer lineIn(2, sound::kMixerDestinationWaveIn, sound::kMixerSourceLine, sound::kMixerControlMute);
  EXPECT_TRUE(lineIn.IsValid());
  CMixer microphone(2, sound::kMixerDestinationWaveIn, sound::kMixerSourceMicrophone, sound::kMixerControlMute);
  EXPECT_FALSE(microphone.IsValid());
  EXPECT_EQ(microphone.GetValue(), 0u);
  EXPECT_FALSE(microphone.SetSwitch(true));
}

TEST_F(Phone, TheMixerOpensOnlyWhatItHas) {
  struct Case {
    const char* name;
    uint32_t mixer, destination, source, control;
    bool valid;
  };
  // The first row is a line that exists, and each later row spoils one argument. The table of
  // three mixers has indexes 0 to 2, so 3 is the first one past the end.
  const Case cases[] = {
      {"a destination itself", 0, sound::kMixerDestinationSpeakers, sound::kMixerDestinationItself,
       sound::kMixerControlVolume, true},
      {"a mixer past the last", 3, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut,
       sound::kMixerControlVolume, false},
      {"a destination the mixer lacks", 0, 6, sound::kMixerSourceWaveOut, sound::kMixerControlVolume, false},
      {"a source its destination lacks", 0, sound::kMixerDestinationHeadphones, sound::kMixerSourceMicrophone,
       sound::kMixerControlMute, false},
      {"a control type the line lacks", 0, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut, 0x1234,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMixer mixer(c.mixer, c.destination, c.source, c.control);
    EXPECT_EQ(mixer.IsValid(), c.valid);
    EXPECT_EQ(mixer.SetValue(0x1234), c.valid);
    // The mixers are not reset between rows, so the 0x1234 written by the first row is still on
    // mixer 0. The failing rows must read 0 all the same, as they found no control to ask.
    EXPECT_EQ(mixer.GetValue(), c.valid ? 0x1234u : 0u);
  }
  // A volume above the control's range is held at its top.
  CMixer volume(0, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut, sound::kMixerControlVolume);
  EXPECT_TRUE(volume.SetValue(0x12345));
  EXPECT_EQ(volume.GetValue(), sound::kMixerVolumeMax);
}

}  // namespace
}  // namespace tsp_testing
