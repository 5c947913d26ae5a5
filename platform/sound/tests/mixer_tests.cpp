// The mixer layer: which mixers there are, the lines of a virtual mixer and its controls.
#include <gtest/gtest.h>

#include "platform/sound/mixer.h"
#include "testing/fixtures.h"

namespace ps = platform::sound;

namespace {

// Checks virtual mixers through the public calls, with device tables that each test writes itself.
// One test walks the lines of mixer 0 through Sources for several tables, the other sets controls
// through two open handles and then looks at what was stored. Stored values belong to the process,
// not to a handle, so SetUp clears them to keep one test's values out of the next.
class Mixers : public ::testing::Test {
 protected:
  void SetUp() override { ps::ResetVirtualMixers(); }
  testing_support::TempRoot root;
};

// The source types of a destination of mixer 0, in index order; empty when the destination is missing.
std::vector<uint32_t> Sources(uint32_t destination) {
  ps::MixerHandle handle;
  // ASSERT_EQ would not compile here, as it needs a function that returns void.
  EXPECT_EQ(ps::MixerOpen(handle, 0), ps::kOk);
  std::vector<uint32_t> out;
  ps::MixerLine line;
  if (ps::MixerGetDestination(handle, destination, line) == ps::kOk)
    for (uint32_t i = 0; i < line.sources; ++i) {
      ps::MixerLine source;
      EXPECT_EQ(ps::MixerGetSource(handle, line, i, source), ps::kOk);
      out.push_back(source.componentType);
    }
  ps::MixerClose(handle);
  return out;
}

TEST_F(Mixers, TheTableSaysWhichMixersThereAreAndWhatLinesAVirtualOneHas) {
  struct Case {
    std::vector<std::string> table;
    uint32_t mixers;
    std::vector<uint32_t> speakers, headphones, waveIn;
  };
  const std::vector<uint32_t> none;
  // The second table mixes in an output device, which must not count as a mixer; the third has no
  // valid mixer line, which must give no mixers rather than fall back to the sound cards.
  const Case cases[] = {
      {{"mixer virtual a"}, 1, {ps::kMixerSourceWaveOut, ps::kMixerSourceCompactDisc}, {ps::kMixerSourceWaveOut},
       {ps::kMixerSourceLine, ps::kMixerSourceMicrophone}},
      {{"mixer virtual a without=speakers:waveout without=wavein:line", "out virtual speaker", "mixer virtual b"}, 2,
       {ps::kMixerSourceCompactDisc}, {ps::kMixerSourceWaveOut}, {ps::kMixerSourceMicrophone}},
      {{"# nothing", "out virtual speaker", "mixer bogus c"}, 0, none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.front());
    ps::WriteDeviceTable(c.table);
    EXPECT_EQ(ps::MixerGetNumDevs(), c.mixers);
    if (c.mixers == 0) {
      ps::MixerHandle handle;
      EXPECT_EQ(ps::MixerOpen(handle, 0), ps::kBadDeviceId);
      continue;
    }
    EXPECT_EQ(Sources(ps::kMixerDestinationSpeakers), c.speakers);
    EXPECT_EQ(Sources(ps::kMixerDestinationHeadphones), c.headphones);
    EXPECT_EQ(Sources(ps::kMixerDestinationWaveIn), c.waveIn);
  }
  // Mixer lines are no wave devices.
  EXPECT_EQ(ps::GetNumDevs(ps::Direction::Output), 1u);
}

TEST_F(Mixers, AVirtualMixersControlsKeepTheirValuesAcrossOpens) {
  ps::WriteDeviceTable({"mixer virtual a"});
  // Each call opens mixer 0 once more and leaves the handle open for the caller. Ids count per
  // handle, so volume and mute both get 1 here.
  auto control = [](uint32_t type, ps::MixerHandle& handle) {
    EXPECT_EQ(ps::MixerOpen(handle, 0), ps::kOk);
    ps::MixerLine speakers;
    EXPECT_EQ(ps::MixerGetDestination(handle, ps::kMixerDestinationSpeakers, speakers), ps::kOk);
    uint32_t id = 0;
    EXPECT_EQ(ps::MixerGetControl(handle, speakers, type, id), ps::kOk);
    return id;
  };
  ps::MixerHandle first, second;
  const uint32_t volume = control(ps::kMixerControlVolume, first);
  uint32_t value = 0;
  EXPECT_EQ(ps::MixerGetValue(first, volume, value), ps::kOk);
  EXPECT_EQ(value, ps::kMixerVolumeMax) << "a fresh mixer is at full volume";
  EXPECT_EQ(ps::MixerSetValue(first, volume, 0x1234), ps::kOk);
  const uint32_t mute = control(ps::kMixerControlMute, second);
  // Any nonzero value mutes, so 7 is stored as 1.
  EXPECT_EQ(ps::MixerSetValue(second, mute, 7), ps::kOk);
  EXPECT_EQ(ps::MixerClose(first), ps::kOk);
  EXPECT_EQ(ps::MixerClose(first), ps::kInvalidHandle);
  EXPECT_EQ(ps::MixerGetValue(first, volume, value), ps::kInvalidHandle);
  EXPECT_EQ(ps::MixerGetValue(second, 99, value), ps::kInvalidParam);
  ps::MixerClose(second);
  // Both handles are closed by now, so these values come from the process-wide store.
  EXPECT_EQ(ps::VirtualMixerControls("a"),
            (std::map<std::string, uint32_t>{{"speakers/- volume", 0x1234}, {"speakers/- mute", 1}}));
}

}  // namespace
