/*
 * Checks the byte layout of RTP data frames and RTCP control frames by writing through setters or
 * straight into the buffer and reading back the other way. Each test builds its own frames, so
 * none depends on another. A data frame derives its header size from the first byte, and payload
 * position and size follow from that. A control frame holds a chain of packets: its accessors act
 * on the current one, and the two next-compound calls move that position forward, so a packet's
 * payload size has to be set before moving on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "phoneproto/media/RtpFrames.h"

namespace {

// The constructor argument counts payload bytes only: 160 plus the 12-byte fixed header gives 172.
// 0x80 is version 2 in the top two bits, with padding, extension and source count all zero.
TEST(RtpDataFrame, FreshFrameIsAnEmptyVersionTwoHeader) {
  RTP_DataFrame frame(160);
  EXPECT_EQ(frame.GetSize(), 172u);
  EXPECT_EQ(frame[0], 0x80);
  EXPECT_EQ(frame.GetVersion(), 2u);
  EXPECT_FALSE(frame.GetExtension());
  EXPECT_EQ(frame.GetContribSrcCount(), 0);
  EXPECT_FALSE(frame.GetMarker());
  EXPECT_EQ(frame.GetPayloadType(), 0u);
  EXPECT_EQ(frame.GetHeaderSize(), 12);
  EXPECT_EQ(frame.GetPayloadSize(), 160);
  EXPECT_EQ(frame.GetPayloadPtr(), frame.GetPointer() + 12);
}

// The size is 12 + 4 per contributing source, and an extension adds its own 4-byte header plus 4
// per word. For 0x92 with one word that is 12 + 8 + 4 + 4 = 28.
TEST(RtpDataFrame, HeaderSizeCountsSourcesAndExtension) {
  struct Case {
    uint8_t first;
    uint16_t extensionWords;
    int headerSize;
  } cases[] = {
      {0x80, 0, 12}, {0x82, 0, 20}, {0x90, 0, 16}, {0x90, 1, 20}, {0x92, 1, 28}, {0x8f, 0, 72},
  };
  for (const auto& c : cases) {
    RTP_DataFrame frame(200);
    frame[0] = c.first;
    // The extension header sits behind the source list, so its length field moves with the count:
    // two sources put it at bytes 22 and 23. Without the extension bit these writes land in the
    // payload and must not change the result.
    const int at = 12 + 4 * (c.first & 0x0f);
    frame[at + 2] = uint8_t(c.extensionWords >> 8);
    frame[at + 3] = uint8_t(c.extensionWords);
    EXPECT_EQ(frame.GetHeaderSize(), c.headerSize) << std::hex << int(c.first);
  }
}

TEST(RtpDataFrame, ExtensionLengthBeyondTheBufferReadsAsEmpty) {
  RTP_DataFrame frame(0);
  frame[0] = 0x90;  // extension bit, but the 12-byte buffer ends before its length field
  // The unreadable length counts as zero, but the extension's own 4 bytes are still added. The
  // header size can therefore exceed the buffer size, here 16 against 12.
  EXPECT_EQ(frame.GetHeaderSize(), 16);
}

TEST(RtpDataFrame, FieldsAreBigEndianAndIndependent) {
  RTP_DataFrame frame(20);
  frame.SetSequenceNumber(0x1234);
  frame.SetTimestamp(0xa1b2c3d4);
  frame.SetSyncSource(0x01020304);
  // Distinct byte values expose a swapped order or a setter that spills into a neighbouring field.
  const uint8_t expected[] = {0x80, 0x00, 0x12, 0x34, 0xa1, 0xb2, 0xc3, 0xd4, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(frame.GetPointer(), expected, sizeof expected), 0);
  EXPECT_EQ(frame.GetSequenceNumber(), 0x1234);
  EXPECT_EQ(frame.GetTimestamp(), 0xa1b2c3d4u);
  EXPECT_EQ(frame.GetSyncSource(), 0x01020304u);

  frame.SetMarker(true);
  frame.SetPayloadType(18);
  EXPECT_TRUE(frame.GetMarker()) << "the payload type keeps the marker";
  // Marker and type share this byte: 0x80 | 18 = 0x92.
  EXPECT_EQ(frame[1], 0x92);
  frame.SetMarker(false);
  EXPECT_EQ(frame.GetPayloadType(), 18u) << "clearing the marker keeps the type";
  frame.SetMarker(true);
  frame.SetPayloadType(200);  // refused: it would reach into the marker
  EXPECT_EQ(frame[1], 0x92);
}

// The payload size is kept apart from the buffer size. Setting 100 needs 16 + 100 = 116 bytes, and
// going back to 4 changes only the reported payload.
TEST(RtpDataFrame, PayloadSizeGrowsTheBufferButNeverShrinksIt) {
  RTP_DataFrame frame(10);
  frame[0] = 0x81;  // one contributing source: 16-byte header
  EXPECT_TRUE(frame.SetPayloadSize(100));
  EXPECT_EQ(frame.GetSize(), 116u);
  EXPECT_EQ(frame.GetPayloadSize(), 100);
  EXPECT_TRUE(frame.SetPayloadSize(4));
  EXPECT_EQ(frame.GetSize(), 116u);
  EXPECT_EQ(frame.GetPayloadSize(), 4);
}

TEST(RtpPayloadTypeName, NamedTypesAndOthers) {
  struct Case {
    unsigned type;
    const char* name;
  } cases[] = {
      {0, "PCMU"},   {4, "G7231"}, {8, "PCMA"}, {10, "L16_Stereo"}, {18, "G729"},  {19, "KestrinCN"},
      {20, "[pt=20]"}, {25, "CelB"}, {31, "H261"}, {34, "H263"},    {35, "[pt=35]"}, {96, "[pt=96]"},
      {127, "[pt=127]"},
  };
  for (const auto& c : cases) EXPECT_EQ(PayloadTypeName(c.type), c.name) << c.type;
}

// The length field counts 32-bit words after the 4-byte header, rounded up: 9 bytes become 3
// words, so the payload reads as 12 and the compound as 16.
TEST(RtpControlFrame, PayloadSizeRoundsToWords) {
  struct Case {
    int bytes;
    uint16_t lengthField;
    int compoundSize;
  } cases[] = {{0, 0, 4}, {1, 1, 8}, {7, 2, 12}, {8, 2, 12}, {9, 3, 16}, {24, 6, 28}};
  for (const auto& c : cases) {
    RTP_ControlFrame frame(16);
    EXPECT_TRUE(frame.SetPayloadSize(c.bytes));
    EXPECT_EQ((frame[2] << 8) | frame[3], c.lengthField) << c.bytes;
    EXPECT_EQ(frame.GetPayloadSize(), 4 * c.lengthField);
    EXPECT_EQ(frame.GetCompoundSize(), c.compoundSize);
    // At least one byte must remain behind the compound, also when the payload outgrows the
    // initial 16 bytes.
    EXPECT_GE(frame.GetSize(), size_t(c.compoundSize) + 1);
  }
}

TEST(RtpControlFrame, CountAndTypeOfTheCurrentPacket) {
  RTP_ControlFrame frame;
  frame.SetCount(31);
  frame.SetPayloadType(RTP_ControlFrame::e_ReceiverReport);
  EXPECT_EQ(frame[0], 0x9f);
  EXPECT_EQ(frame.GetCount(), 31u);
  EXPECT_EQ(frame.GetPayloadType(), 201u);
  // The count has five bits. 32 would set the padding bit above them, so the old count stays.
  frame.SetCount(32);  // refused
  EXPECT_EQ(frame.GetCount(), 31u);
  EXPECT_EQ(frame[0] & 0xe0, 0x80);
}

TEST(RtpControlFrame, SourceDescriptionItemsRoundUpAndEndZeroed) {
  RTP_ControlFrame frame;
  const auto chunk = frame.AddSourceDescription(0x11223344);
  EXPECT_EQ(frame.GetPayloadType(), 202u);
  EXPECT_EQ(frame.GetCount(), 1u);
  EXPECT_EQ(frame.GetPayloadSize(), 8);
  // The source, the items and one end item, padded once to the word: 4 + 11 + 1 rounds to 16.
  frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_CNAME, "user@host");  // 9 bytes
  EXPECT_EQ(frame.GetPayloadSize(), 16);
  frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_TOOL, "LankoComponent");  // 14 bytes: 4 + 11 + 16 + 1
  EXPECT_EQ(frame.GetPayloadSize(), 32);
  EXPECT_EQ(frame.GetCompoundSize(), 36);

  const uint8_t* p = frame.GetPayloadPtr();
  const uint8_t head[] = {0x11, 0x22, 0x33, 0x44, 1, 9};
  EXPECT_EQ(std::memcmp(p, head, sizeof head), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 6), 9), "user@host");
  // The second item starts at 4 + 2 + 9 = 15, where the first item's end marker stood, so adding
  // an item overwrites that marker and writes a new one behind itself.
  EXPECT_EQ(p[15], 6);
  EXPECT_EQ(p[16], 14);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 17), 14), "LankoComponent");
  for (int i = 31; i < 32; ++i) EXPECT_EQ(p[i], 0) << "byte " << i << " behind the last item";
}

TEST(RtpControlFrame, SecondSourceDescriptionChunkFollowsTheFirst) {
  RTP_ControlFrame frame(16);  // small, so that the items must grow and move the buffer
  const auto first = frame.AddSourceDescription(1);
  frame.AddSourceDescriptionItem(first, RTP_ControlFrame::e_NAME, std::string(40, 'a'));
  const int afterFirst = frame.GetPayloadSize();
  const auto second = frame.AddSourceDescription(2);
  frame.AddSourceDescriptionItem(second, RTP_ControlFrame::e_NAME, "bb");
  EXPECT_EQ(frame.GetCount(), 2u);
  // The pointer is taken after the last add, because growth may move the buffer and leave an
  // earlier pointer dangling.
  const uint8_t* p = frame.GetPayloadPtr();
  // The first chunk takes 4 + 42 + 1 = 47 bytes, padded to 48. The second begins there, with the
  // low byte of its source at 51 and its item at 52.
  EXPECT_EQ(p[afterFirst + 3], 2);
  EXPECT_EQ(p[afterFirst + 4], RTP_ControlFrame::e_NAME);
  EXPECT_EQ(p[afterFirst + 5], 2);
  EXPECT_EQ(p[4 + 2], 'a') << "the first chunk's text stays";
}

TEST(RtpControlFrame, ReadNextCompoundStaysInsideTheBuffer) {
  struct Case {
    const char* what;
    int bufferSize;
    uint16_t nextLength;
    bool fits;
  } cases[] = {
      {"next packet fits exactly", 24, 2, true},  // 8 + (4 + 8) = 20 <= 24
      {"next header announces more than remains", 24, 4, false},
      {"fewer than 4 bytes follow", 11, 0, false},
      {"exactly a header follows", 12, 0, true},
  };
  for (const auto& c : cases) {
    RTP_ControlFrame frame(c.bufferSize);
    frame.SetPayloadSize(4);  // first packet: 8 bytes
    // With 11 bytes there is no room for a second header, and writing one would run past the
    // buffer.
    if (c.bufferSize >= 12) {
      frame[8] = 0x80;
      frame[10] = uint8_t(c.nextLength >> 8);
      frame[11] = uint8_t(c.nextLength);
    }
    EXPECT_EQ(frame.ReadNextCompound(), c.fits) << c.what;
    // The position moves to the next packet even when the call returns false, so the result must
    // be checked before the current packet is read.
    EXPECT_EQ(frame.GetCompoundOffset(), 8) << c.what;
  }
}

TEST(RtpControlFrame, WriteNextCompoundStartsAFreshHeader) {
  RTP_ControlFrame frame(8);
  frame.SetPayloadType(RTP_ControlFrame::e_SenderReport);
  frame.SetPayloadSize(24);
  // A failure has to stop the test here, since the reads at byte 28 rely on the buffer having
  // grown.
  ASSERT_TRUE(frame.WriteNextCompound());
  EXPECT_EQ(frame.GetCompoundOffset(), 28);
  EXPECT_GE(frame.GetSize(), 32u);
  EXPECT_EQ(frame[28], 0x80);
  // The type now comes from the new header, not from the sender report before it.
  EXPECT_EQ(frame.GetPayloadType(), 0u);
  EXPECT_EQ(frame.GetPayloadSize(), 0);
}

}  // namespace
