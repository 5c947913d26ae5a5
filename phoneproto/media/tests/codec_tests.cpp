/*
 * Tests the G.711 and G.729A codecs and the capabilities that create them, using a scripted
 * channel in place of a sound device. An encoder's Read takes samples from the channel's queued
 * reads and gives coded bytes; a decoder's Write takes coded bytes and leaves samples in the
 * channel's recorded writes. G.711 results are compared with a second implementation of the two
 * laws written out here. Gains come from media settings that a codec reads when it is constructed,
 * so tests set them first. Failures are checked both by the return value and by the text left in
 * the trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "phoneproto/media/AudioCodecs.h"
#include "phoneproto/media/Capabilities.h"
#include "phoneproto/media/tests/media_test_support.h"

namespace {

using media_test::ScriptedChannel;
using media_test::TracedRoot;

// ITU-T G.711 by its segment rules, independent of the coder library the codecs call. A 16-bit sample becomes
// sign and magnitude: A-law takes the ones' complement of a negative sample, as the ITU reference coder does,
// mu-law its plain magnitude.
uint8_t G711ALawEncode(int16_t x) {
  // The ones' complement maps -1 to 0 and -32768 to 32767, so the magnitude fits in 15 bits
  // without clipping.
  const int magnitude = x >= 0 ? x : ~int(x);
  const int v = magnitude >> 3;                // 13-bit magnitude
  int code;
  if (v < 32) {
    code = v >> 1;
  } else {
    // Finds the segment whose upper bound 32 << segment lies above v; v is at most 4095, so the
    // search ends by segment 7. For x = 1000, v is 125, the segment is 2 (64 <= 125 < 128) and the
    // low four bits of 125 >> 2 are 15, giving 0x2f. With the sign bit and the XOR the code is
    // 0xfa.
    int segment = 1;
    while (v >= (32 << segment)) ++segment;
    code = (segment << 4) | ((v >> segment) & 0x0f);
  }
  if (x >= 0) code |= 0x80;
  // A-law sends its code with the even bits inverted, which is why a zero sample becomes 0xd5 and
  // not 0x80.
  return uint8_t(code ^ 0x55);
}

int16_t G711ALawDecode(uint8_t code) {
  const int c = code ^ 0x55;
  const int segment = (c & 0x70) >> 4;
  // The 8 is half a step, so a code decodes to the middle of its interval. Segments above 0 have
  // an implied leading bit, 0x100, and those above 1 double the step each time. Code 0xfa has
  // segment 2 and low bits 15: (240 + 8 + 256) << 1 = 1008, close to the 1000 that produced it.
  int value = ((c & 0x0f) << 4) + 8;
  if (segment > 0) value += 0x100;
  if (segment > 1) value <<= segment - 1;
  return int16_t((c & 0x80) ? value : -value);
}

uint8_t G711uLawEncode(int16_t x) {
  const int bias = 0x84;
  // The sample is widened to int because the magnitude of -32768 does not fit in 16 bits. Adding
  // the bias 0x84 makes each segment begin at a power of two, and the clip keeps the biased value
  // below 0x8000 so that segment 7 is the last one needed.
  int magnitude = std::abs(int(x)) + bias;
  if (magnitude > 0x7fff) magnitude = 0x7fff;
  int segment = 0;
  while (segment < 7 && magnitude >= (0x100 << segment)) ++segment;
  // For x = 1000 the biased magnitude is 1132, which lies between 1024 and 2048 and so in segment
  // 3. The low four bits of 1132 >> 6 are 1, the code is 0x31, and its complement 0xce is what is
  // sent.
  const int code = (segment << 4) | ((magnitude >> (segment + 3)) & 0x0f);
  // All bits are sent inverted. The sign bit is therefore 1 for zero and positive samples, and the
  // 0x7f mask clears it for negative ones.
  return uint8_t(~code & (x >= 0 ? 0xff : 0x7f));
}

int16_t G711uLawDecode(uint8_t code) {
  const int c = ~code & 0xff;
  const int segment = (c & 0x70) >> 4;
  // Undoes the bias after scaling. Code 0x80 inverts to 0x7f, segment 7 with low bits 15: (120 +
  // 132) << 7 is 32256, less 132 gives 32124, the largest positive output.
  const int value = ((((c & 0x0f) << 3) + 0x84) << segment) - 0x84;
  return int16_t((c & 0x80) ? -value : value);
}

class CodecTest : public ::testing::Test {
 protected:
  // A codec on a scripted channel that the codec owns.
  template <typename Codec, typename... Args>
  std::unique_ptr<Codec> Make(Args... args) {
    auto codec = std::make_unique<Codec>(args...);
    codec->SetSilenceDetectionMode(H323AudioCodec::NoSilenceDetection, 0, 80, 3200, 4800);  // as every owner does
    // The codec owns this channel and deletes it, so channel_ is valid only while that codec lives
    // and keeps it attached. Each call to Make points channel_ at the newest channel; a test with
    // two codecs must save the first pointer if it still needs it.
    channel_ = new ScriptedChannel;
    channel_->closedOrDeleted_ = &deleted_;
    EXPECT_TRUE(codec->AttachChannel(channel_, true));
    return codec;
  }

  TracedRoot root_{4};
  ScriptedChannel* channel_ = nullptr;
  int deleted_ = 0;
  RTP_DataFrame frame_{0};
};

TEST_F(CodecTest, G711CodesEveryInputByTheSegmentRules) {
  H323_ALawCodec alaw(H323Codec::Encoder, false, 8);
  H323_muLawCodec ulaw(H323Codec::Encoder, false, 8);
  int alawWrong = 0, ulawWrong = 0;
  // The counter is an int because an int16_t could never exceed 32767 and the loop would not end.
  // Mismatches are counted so that a wrong law gives one failure and not thousands.
  for (int x = -32768; x <= 32767; ++x) {
    alawWrong += alaw.EncodeSample(int16_t(x)) != G711ALawEncode(int16_t(x));
    ulawWrong += ulaw.EncodeSample(int16_t(x)) != G711uLawEncode(int16_t(x));
  }
  EXPECT_EQ(alawWrong, 0);
  EXPECT_EQ(ulawWrong, 0);
  for (int code = 0; code < 256; ++code) {
    // Both codecs were built as encoders; converting a single sample works regardless of
    // direction.
    EXPECT_EQ(alaw.DecodeSample(uint8_t(code)), G711ALawDecode(uint8_t(code))) << "A-law " << code;
    EXPECT_EQ(ulaw.DecodeSample(uint8_t(code)), G711uLawDecode(uint8_t(code))) << "mu-law " << code;
  }
  // Known points of the laws: silence codes and full scale.
  EXPECT_EQ(G711ALawEncode(0), 0xd5);
  EXPECT_EQ(G711uLawEncode(0), 0xff);
  EXPECT_EQ(G711uLawDecode(0x80), 32124);
  EXPECT_EQ(G711ALawDecode(0xaa), 32256);
}

TEST_F(CodecTest, EncoderFramesFromTheChannel) {
  auto codec = Make<H323_muLawCodec>(H323Codec::Encoder, false, 160);
  std::vector<int16_t> samples(160);
  // A ramp from -16000 to 15800 that passes through 0 at sample 80, so both signs and many
  // segments are covered.
  for (int i = 0; i < 160; ++i) samples[size_t(i)] = int16_t(i * 200 - 16000);
  channel_->reads.push_back(ScriptedChannel::Samples(samples));
  uint8_t out[160];
  unsigned length = 0;
  ASSERT_TRUE(codec->Read(out, length, frame_));
  ASSERT_EQ(length, 160u);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(out[i], G711uLawEncode(samples[size_t(i)])) << i;
  EXPECT_EQ(codec->GetFrameRate(), 160u);
  EXPECT_EQ(codec->GetMediaFormat().GetPayloadType(), 0u);
}

// A frame of 160 samples needs 320 bytes. Exactly half a frame is accepted and completed with
// silence, but 200 bytes, although more, are refused as truncated, so the rule is not a minimum
// length.
TEST_F(CodecTest, ShortReadsOfTheEncoder) {
  struct Case {
    size_t delivered;
    bool ok;
  } cases[] = {{320, true}, {160, true}, {200, false}, {0, false}};
  for (const auto& c : cases) {
    auto codec = Make<H323_ALawCodec>(H323Codec::Encoder, false, 160);
    // Both bytes are 0x40, so the sample value is the same in either byte order.
    channel_->reads.push_back(std::vector<uint8_t>(c.delivered, 0x40));  // samples of 0x4040
    uint8_t out[160];
    unsigned length = 0;
    EXPECT_EQ(codec->Read(out, length, frame_), c.ok) << c.delivered;
    if (c.delivered == 160) {
      // Counts as the frame; the part not delivered is silence.
      EXPECT_EQ(out[0], G711ALawEncode(0x4040));
      EXPECT_EQ(out[79], G711ALawEncode(0x4040));
      EXPECT_EQ(out[80], G711ALawEncode(0));
      EXPECT_EQ(out[159], G711ALawEncode(0));
    }
  }
  EXPECT_TRUE(root_.Traced("Codec\tRead truncated frame of raw data. Wanted 320 and got 200"));
  EXPECT_TRUE(root_.Traced("Codec\tRead truncated frame of raw data. Wanted 320 and got 0"));
}

// A one-byte-per-sample codec that shows the samples around the gains: the encoder keeps the samples it is
// given, the decoder turns code i into level i of a table.
class ProbeCodec : public H323StreamedAudioCodec {
 public:
  // Codes beyond the end of the table decode to 0, so an encoder probe needs no levels.
  ProbeCodec(Direction direction, std::vector<int16_t> levels = {})
      : H323StreamedAudioCodec(platform::kMediaFormatG711uLaw, direction, 8, 8), levels_(std::move(levels)) {}
  uint8_t EncodeSample(int16_t sample) override {
    encoded.push_back(sample);
    return 0;
  }
  int16_t DecodeSample(uint8_t code) override { return code < levels_.size() ? levels_[code] : 0; }
  std::vector<int16_t> encoded;

 private:
  std::vector<int16_t> levels_;
};

// Halves show the rounding: 1001 at 50% is 500.5 and becomes 500, and -1001 becomes -500 where
// rounding down would give -501. Results outside 16 bits are clamped and do not wrap: -32768 at
// -100% would be 32768 and becomes 32767, and 20000 at 300% would be 60000.
TEST_F(CodecTest, GainsTruncateTowardZeroAndSaturate) {
  struct Case {
    const char* setting;
    int percent;
    int16_t in;
    int16_t out;
  } cases[] = {
      {kPlaySoundScale, 50, 1001, 500},        {kPlaySoundScale, 50, -1001, -500},
      {kPlaySoundScale, 0, 12345, 0},          {kPlaySoundScale, -100, 1000, -1000},
      {kPlaySoundScale, -100, -32768, 32767},  {kPlaySoundScale, 300, 20000, 32767},
      {kRecordSoundScale, 200, 20000, 32767},  {kRecordSoundScale, 200, -20000, -32768},
      {kRecordSoundScale, 150, 1001, 1501},    {kRecordSoundScale, 100, -32768, -32768},
      {kRecordSoundScale, 33, -1000, -330},
  };
  for (const auto& c : cases) {
    // Settings stay in root_ from one case to the next, so both scales go back to 100 before the
    // one under test is changed. The codec must be made after this to pick them up.
    root_.SetMediaSetting(kPlaySoundScale, 100);
    root_.SetMediaSetting(kRecordSoundScale, 100);
    root_.SetMediaSetting(c.setting, c.percent);
    const std::string what = std::string(c.setting) + " " + std::to_string(c.percent) + " " + std::to_string(c.in);
    if (std::string(c.setting) == kPlaySoundScale) {
      // Code 1 stands for the input sample and code 0 for zero. Seven ones and a final zero in the
      // payload show that the gain is applied sample by sample and leaves zero at zero.
      auto codec = Make<ProbeCodec>(H323Codec::Decoder, std::vector<int16_t>{0, c.in});
      const uint8_t payload[8] = {1, 1, 1, 1, 1, 1, 1, 0};
      unsigned written = 0;
      ASSERT_TRUE(codec->Write(payload, 8, frame_, written)) << what;
      ASSERT_EQ(channel_->writes.size(), 1u);
      const auto played = ScriptedChannel::AsSamples(channel_->writes[0]);
      EXPECT_EQ(played[0], c.out) << what;
      EXPECT_EQ(played[7], 0) << what;
    } else {
      auto codec = Make<ProbeCodec>(H323Codec::Encoder);
      channel_->reads.push_back(ScriptedChannel::Samples(std::vector<int16_t>(8, c.in)));
      uint8_t out[8];
      unsigned length = 0;
      ASSERT_TRUE(codec->Read(out, length, frame_)) << what;
      ASSERT_EQ(codec->encoded.size(), 8u);
      EXPECT_EQ(codec->encoded[0], c.out) << what;
    }
  }
}

// A codec keeps the scale it read when it was built; changing the setting later affects new codecs
// alone. The value 0.75 is exact in binary, so comparing for equality is sound.
TEST_F(CodecTest, ScaleSettingIsReadAtEveryConstruction) {
  H323_ALawCodec before(H323Codec::Decoder, false, 8);
  EXPECT_EQ(before.GetPlayScale(), 1.0f) << "absent: unity";
  root_.SetMediaSetting(kPlaySoundScale, 75);
  H323_ALawCodec after(H323Codec::Decoder, false, 8);
  EXPECT_EQ(after.GetPlayScale(), 0.75f);
  EXPECT_EQ(before.GetPlayScale(), 1.0f);
}

// From 200 bytes one frame of 160 is taken and the count tells the caller that 40 are left. An
// empty payload still writes a full frame, as silence. At 50% the sample 32124 plays as 16062.
TEST_F(CodecTest, DecoderTakesAtMostOneFrame) {
  struct Case {
    unsigned length;
    unsigned taken;
    bool silent;
  } cases[] = {{200, 160, false}, {160, 160, false}, {0, 0, true}};
  for (const auto& c : cases) {
    root_.SetMediaSetting(kPlaySoundScale, 50);  // scaled zeros stay zeros
    auto codec = Make<H323_muLawCodec>(H323Codec::Decoder, false, 160);
    // An empty vector may return a null data pointer, so even the zero-length case gets one byte.
    std::vector<uint8_t> payload(c.length ? c.length : 1, 0x80);  // +32124
    // Starts at 99 so that a count of 0 must have been stored by the codec.
    unsigned taken = 99;
    ASSERT_TRUE(codec->Write(payload.data(), c.length, frame_, taken));
    EXPECT_EQ(taken, c.taken) << c.length;
    ASSERT_EQ(channel_->writes.size(), 1u);
    const auto samples = ScriptedChannel::AsSamples(channel_->writes[0]);
    ASSERT_EQ(samples.size(), 160u) << c.length;
    EXPECT_EQ(samples[0], c.silent ? 0 : 16062);
    EXPECT_EQ(samples[159], c.silent ? 0 : 16062);
  }
}

TEST_F(CodecTest, WrongDirectionAndMissingChannel) {
  auto encoder = Make<H323_ALawCodec>(H323Codec::Encoder, false, 8);
  uint8_t buffer[8] = {};
  unsigned n = 0;
  EXPECT_FALSE(encoder->Write(buffer, 8, frame_, n));
  EXPECT_TRUE(channel_->writes.empty());
  EXPECT_TRUE(root_.Traced("Codec\tAttempt to encode from decoder"));

  auto decoder = Make<H323_ALawCodec>(H323Codec::Decoder, false, 8);
  EXPECT_FALSE(decoder->Read(buffer, n, frame_));
  EXPECT_TRUE(root_.Traced("Codec\tAttempt to decode from encoder"));

  // Constructed directly and not through Make, so no channel is attached.
  H323_muLawCodec bare(H323Codec::Encoder, false, 8);
  EXPECT_FALSE(bare.Read(buffer, n, frame_));
  EXPECT_TRUE(root_.Traced("Codec\tNo audio channel for read"));
  H323_muLawCodec bareDecoder(H323Codec::Decoder, false, 8);
  EXPECT_FALSE(bareDecoder.Write(buffer, 8, frame_, n));
  EXPECT_TRUE(root_.Traced("Codec\tNo audio channel for write"));
}

TEST_F(CodecTest, ChannelFailuresCarryTheChannelText) {
  auto encoder = Make<H323_ALawCodec>(H323Codec::Encoder, false, 8);
  channel_->failReads = true;
  uint8_t buffer[8] = {};
  unsigned n = 0;
  EXPECT_FALSE(encoder->Read(buffer, n, frame_));
  const std::string readText = platform::PChannel::ErrorText(platform::PChannel::Miscellaneous, EIO);
  EXPECT_TRUE(root_.Traced("Codec\tAudio read failed: " + readText));

  // From here channel_ is the decoder's channel, so failWrites does not touch the encoder's.
  auto decoder = Make<H323_ALawCodec>(H323Codec::Decoder, false, 8);
  channel_->failWrites = true;
  EXPECT_FALSE(decoder->Write(buffer, 8, frame_, n));
  EXPECT_TRUE(root_.Traced("Codec\tWrite failed: " + platform::PChannel::ErrorText(platform::PChannel::DiskFull, ENOSPC)));
}

// The second argument of AttachChannel decides ownership. Replacing an owned channel deletes it,
// while one that is not owned is closed and left to the test. The return value tells whether the
// codec now has an open channel, which is why both a null and a closed one give false.
TEST_F(CodecTest, ChannelsAreClosedAndDeletedByTheirOwner) {
  auto codec = Make<H323_ALawCodec>(H323Codec::Encoder, false, 8);
  ScriptedChannel* first = channel_;
  ScriptedChannel kept;
  int keptDeleted = 0;
  kept.closedOrDeleted_ = &keptDeleted;
  EXPECT_TRUE(codec->AttachChannel(&kept, false));
  EXPECT_EQ(deleted_, 1) << "the owned channel attached before is deleted";
  (void)first;
  EXPECT_FALSE(codec->AttachChannel(nullptr, false));
  EXPECT_EQ(kept.closeCalls, 1) << "a null channel closes the previous one";
  EXPECT_FALSE(kept.IsOpen());
  EXPECT_EQ(keptDeleted, 0) << "a channel not owned is not deleted";
  EXPECT_FALSE(codec->CloseRawDataChannel()) << "no channel left";
  ScriptedChannel closed;
  closed.Close();
  EXPECT_FALSE(codec->AttachChannel(&closed, false)) << "a closed channel is attached but reported";
  // The codec was declared before kept and closed and would otherwise be destroyed after them,
  // still pointing at closed.
  codec.reset();  // before the channels it points to go
}

TEST_F(CodecTest, FiftySixKbpsOnlyChangesTheTrace) {
  H323_ALawCodec a56(H323Codec::Encoder, true, 160);
  H323_ALawCodec a64(H323Codec::Decoder, false, 240);
  H323_muLawCodec u56(H323Codec::Decoder, true, 80);
  EXPECT_TRUE(root_.Traced("Codec\tG711 ALaw encoder created for at 56k, 160 samples"));
  EXPECT_TRUE(root_.Traced("Codec\tG711 ALaw decoder created for at 64k, 240 samples"));
  EXPECT_TRUE(root_.Traced("Codec\tG711 uLaw decoder created for at 56k, frame of 80 samples"));
  EXPECT_EQ(a56.GetMediaFormat().GetName(), "G.711-ALaw-64k");
  EXPECT_EQ(u56.GetMediaFormat().GetName(), "G.711-uLaw-64k");
  H323_ALawCodec plain(H323Codec::Encoder, false, 160);
  // Steps through the whole 16-bit range by 97, enough to show that the 56k flag leaves the coding
  // itself unchanged.
  for (int x = -32768; x <= 32767; x += 97) ASSERT_EQ(a56.EncodeSample(int16_t(x)), plain.EncodeSample(int16_t(x)));
}

TEST_F(CodecTest, SilenceDetectionOffSendsEveryFrame) {
  auto codec = Make<H323_muLawCodec>(H323Codec::Encoder, false, 160);
  codec->SetSilenceDetectionMode(H323AudioCodec::NoSilenceDetection, 0, 80, 3200, 4800);
  for (int i = 0; i < 30; ++i) channel_->reads.push_back(std::vector<uint8_t>(320, 0));
  uint8_t out[160];
  for (int i = 0; i < 30; ++i) {
    unsigned length = 0;
    ASSERT_TRUE(codec->Read(out, length, frame_));
    ASSERT_EQ(length, 160u) << "frame " << i;
  }
}

// Read returns true for a frame held back and signals it with a length of 0; the frame is still
// taken from the channel, so all 65 queued reads are used. After the last loud frame 19 quiet ones
// are still sent, and the twentieth, which completes the 3200 samples, is the first held back.
TEST_F(CodecTest, AdaptiveSilenceDetectionHoldsBackSilence) {
  auto codec = Make<H323_muLawCodec>(H323Codec::Encoder, false, 160);
  codec->SetSilenceDetectionMode(H323AudioCodec::AdaptiveSilenceDetection, 0, 80, 3200, 4800);
  const std::vector<int16_t> quiet(160, 0), loud(160, 12000);
  std::vector<bool> expectSent;
  for (int i = 0; i < 40; ++i) {
    channel_->reads.push_back(ScriptedChannel::Samples(quiet));
    expectSent.push_back(false);
  }
  for (int i = 0; i < 5; ++i) {
    channel_->reads.push_back(ScriptedChannel::Samples(loud));
    expectSent.push_back(true);  // talk starts after one frame (80 samples rounded up)
  }
  for (int i = 0; i < 20; ++i) {
    channel_->reads.push_back(ScriptedChannel::Samples(quiet));
    expectSent.push_back(i < 19);  // the talk burst holds for 3200 samples: 20 frames
  }
  uint8_t out[160];
  for (size_t i = 0; i < expectSent.size(); ++i) {
    // Preset to a nonzero value so that a frame held back has to set the length to 0 itself.
    unsigned length = 99;
    ASSERT_TRUE(codec->Read(out, length, frame_));
    EXPECT_EQ(length != 0, expectSent[i]) << "frame " << i;
  }
}

TEST_F(CodecTest, G729AFramesAndEnergy) {
  auto encoder = Make<H323_G729ACodec>(H323Codec::Encoder);
  // Saved before the second Make, which replaces channel_ with the decoder's channel.
  ScriptedChannel* input = channel_;
  auto decoder = Make<H323_G729ACodec>(H323Codec::Decoder);
  ScriptedChannel* output = channel_;
  EXPECT_EQ(encoder->GetFrameRate(), 80u);
  EXPECT_EQ(encoder->GetMediaFormat().GetPayloadType(), 18u);

  // A voiced, harmonic signal: 200 Hz and its next three harmonics, one second of it.
  const int frames = 100;
  std::vector<int16_t> signal(size_t(80 * frames));
  for (size_t i = 0; i < signal.size(); ++i) {
    const double t = double(i) / 8000.0;
    double v = 0;
    // The amplitudes 3000, 1500, 1000 and 750 add up to at most 6250, so the conversion to 16 bits
    // cannot overflow.
    for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * 200 * h * t) * 3000.0 / h;
    signal[i] = int16_t(v);
  }
  for (int f = 0; f < frames; ++f)
    input->reads.push_back(ScriptedChannel::Samples(std::vector<int16_t>(signal.begin() + 80 * f, signal.begin() + 80 * (f + 1))));
  for (int f = 0; f < frames; ++f) {
    uint8_t bits[10];
    unsigned length = 0;
    ASSERT_TRUE(encoder->Read(bits, length, frame_)) << f;
    ASSERT_EQ(length, 10u) << "10 bytes per 10 ms, frame " << f;
    unsigned taken = 0;
    ASSERT_TRUE(decoder->Write(bits, length, frame_, taken));
    ASSERT_EQ(taken, 10u);
  }
  ASSERT_EQ(output->writes.size(), size_t(frames));
  // Energy after the coder has settled (the first 20 frames).
  double in = 0, out = 0;
  for (int f = 20; f < frames; ++f) {
    const auto decoded = ScriptedChannel::AsSamples(output->writes[size_t(f)]);
    ASSERT_EQ(decoded.size(), 80u);
    for (int i = 0; i < 80; ++i) {
      in += double(signal[size_t(80 * f + i)]) * signal[size_t(80 * f + i)];
      out += double(decoded[size_t(i)]) * decoded[size_t(i)];
    }
  }
  // The codec is lossy, so energies are compared and not samples. Three decibels either way allow
  // roughly half to twice the input energy.
  const double db = 10 * std::log10(out / in);
  EXPECT_LT(std::abs(db), 3.0) << db << " dB";

  // A null payload of length 0 writes one whole frame of 80 zero samples, or 160 bytes, which
  // keeps the playback timing.
  unsigned taken = 7;
  ASSERT_TRUE(decoder->Write(nullptr, 0, frame_, taken)) << "a lost frame plays as silence";
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(output->writes.back(), std::vector<uint8_t>(160, 0));
}

// The speed changes neither the format name nor the payload type. An encoder takes its size from
// the transmit count and a decoder from the receive count: 20 frames of 8 samples give 160, and
// 1000 is limited to 256, giving 2048.
TEST(Capabilities, FramesPayloadTypesAndCodecs) {
  TracedRoot root;
  struct Case {
    H323_G711Capability::Mode mode;
    H323_G711Capability::Speed speed;
    const char* format;
    unsigned payloadType;
  } cases[] = {
      {H323_G711Capability::ALaw, H323_G711Capability::At64k, "G.711-ALaw-64k", 8},
      {H323_G711Capability::ALaw, H323_G711Capability::At56k, "G.711-ALaw-64k", 8},
      {H323_G711Capability::muLaw, H323_G711Capability::At64k, "G.711-uLaw-64k", 0},
      {H323_G711Capability::muLaw, H323_G711Capability::At56k, "G.711-uLaw-64k", 0},
  };
  for (const auto& c : cases) {
    H323_G711Capability capability(c.mode, c.speed);
    EXPECT_EQ(capability.GetMediaFormat().GetName(), c.format);
    EXPECT_EQ(capability.GetPayloadType(), c.payloadType);
    capability.SetTxFramesInPacket(20);
    capability.SetRxFramesInPacket(1000);
    EXPECT_EQ(capability.GetRxFramesInPacket(), 256u) << "above 256 is taken as 256";
    // CreateCodec returns a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<H323Codec> encoder(capability.CreateCodec(H323Codec::Encoder));
    std::unique_ptr<H323Codec> decoder(capability.CreateCodec(H323Codec::Decoder));
    ASSERT_TRUE(encoder && decoder);
    EXPECT_EQ(encoder->GetFrameRate(), 160u) << "20 frames of 8 samples";
    EXPECT_EQ(decoder->GetFrameRate(), 2048u);
    EXPECT_EQ(encoder->GetDirection(), H323Codec::Encoder);
    EXPECT_EQ(decoder->GetDirection(), H323Codec::Decoder);
  }
  H323_G729ACapability g729;
  EXPECT_EQ(g729.GetPayloadType(), 18u);
  g729.SetPayloadType(platform::OpalMediaFormat::kNoPayloadType);
  EXPECT_EQ(g729.GetPayloadType(), 18u) << "no type set: the format's";
  g729.SetPayloadType(101);
  EXPECT_EQ(g729.GetPayloadType(), 101u);
  g729.SetTxFramesInPacket(2);
  std::unique_ptr<H323Codec> codec(g729.CreateCodec(H323Codec::Encoder));
  ASSERT_TRUE(codec);
  // Two frames per packet leave the G.729A frame at 80 samples; unlike G.711, the count does not
  // enlarge the codec's frame.
  EXPECT_EQ(codec->GetFrameRate(), 80u);
  EXPECT_FALSE(platform::OpalMediaFormat("G.723.1").IsValid());
  EXPECT_EQ(platform::OpalMediaFormat("G.723.1").GetPayloadType(), platform::OpalMediaFormat::kNoPayloadType);
}

}  // namespace
