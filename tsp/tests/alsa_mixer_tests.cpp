// The phone device's mixer controls on ALSA's simple mixer, over a private sound server: without a sound card
// the only ALSA mixer is the one ALSA's pulse control plugin gives.
#include <gtest/gtest.h>

#include "platform/sound/mixer.h"
#include "testing/fixtures.h"
#include "testing/sound/PrivatePulseAudio.h"
#include "tsp/Source/PhoneDevice.h"
#include "tsp/tests/tsp_fixture.h"

namespace tsp_testing {
namespace {

namespace sound = platform::sound;
using sound_testing::PrivatePulseAudio;

class AlsaMixer : public TspTest {};

TEST_F(AlsaMixer, TheWaveOutVolumeAndMuteReachTheSoundServer) {
  if (!PrivatePulseAudio::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
  PrivatePulseAudio pulse(root_->path() / "pulse");
  ASSERT_TRUE(pulse.Ready()) << pulse.Log();
  sound::WriteDeviceTable({"mixer alsa Pulse ctl=pulse"});
  ASSERT_EQ(sound::MixerGetNumDevs(), 1u);
  {
    CMixer volume(0, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut, sound::kMixerControlVolume);
    ASSERT_TRUE(volume.IsValid());
    EXPECT_TRUE(volume.SetValue(0x8000));
  }
  {
    CMixer volume(0, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut, sound::kMixerControlVolume);
    EXPECT_EQ(volume.GetValue(), 0x8000u) << "read back through a mixer opened anew";
  }
  // The phone's handset volume on the same line.
  TPhoneDevice phone;
  phone.m_dwHandsetVolume = 0x4000;
  phone._phoneSetVolume(PHONEHOOKSWITCHDEV_HANDSET);
  phone._phoneGetVolume(PHONEHOOKSWITCHDEV_HANDSET);
  EXPECT_EQ(phone.m_dwHandsetVolume, 0x4000u);
  {
    CMixer mute(0, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut, sound::kMixerControlMute);
    ASSERT_TRUE(mute.IsValid());
    EXPECT_TRUE(mute.SetSwitch(true));
    EXPECT_EQ(mute.GetValue(), 1u);
  }
  testing_support::Child pactl("/usr/bin/pactl", {"get-sink-mute", PrivatePulseAudio::kSink});
  EXPECT_TRUE(pactl.WaitForLine("Mute: yes", 5000)) << "the sound server reports its sink muted";
  EXPECT_EQ(pactl.Wait(5000), 0);
  // A line the plugin's mixer does not have.
  CMixer headphones(0, sound::kMixerDestinationHeadphones, sound::kMixerSourceWaveOut, sound::kMixerControlMute);
  EXPECT_FALSE(headphones.IsValid());
}

}  // namespace
}  // namespace tsp_testing
