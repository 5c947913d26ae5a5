// The objects handed to the library's user, filled from fixed and variable layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "phoneproto/LankoDataObjects.h"

namespace {

// Builds the text part of a variable layout, where strings follow each other and each ends with a
// NUL. An empty text still adds its one NUL byte, so the strings after it keep their place.
std::vector<uint8_t> Append(std::vector<uint8_t> bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
// Writes the lowest byte first, whatever the byte order of the machine: 0x14A becomes 4A 01 00 00.
void Put32(std::vector<uint8_t>& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
}

// Copies the memory of a fixed layout as it stands, so the result has exactly sizeof bytes,
// including whatever the constructor of the payload set.
template <class Payload>
std::vector<uint8_t> AsBytes(const Payload& p) {
  const auto* b = reinterpret_cast<const uint8_t*>(&p);
  return {b, b + sizeof p};
}

TEST(LankoCallInfo, SameCallFromBothLayoutsGivesTheSameAnswers) {
  // Each text and phone number is used once, so a value that lands in the wrong field changes the
  // result instead of going unnoticed.
  CallInfoMessage v1;
  StoreLankoText(v1.CallingPartyName, "Alice");
  StoreLankoText(v1.CallingParty, "5001");
  StoreLankoText(v1.CalledPartyName, "Bob");
  StoreLankoText(v1.CalledParty, "5002");
  v1.LineInstance = 1;
  v1.CallReference = 77;
  v1.CallType = 3;
  StoreLankoText(v1.OriginalCalledPartyName, "Carol");
  StoreLankoText(v1.OriginalCalledParty, "5003");
  StoreLankoText(v1.LastRedirectingPartyName, "Dave");
  StoreLankoText(v1.LastRedirectingParty, "5004");
  v1.OriginalCdpnRedirectReason = 2;
  v1.LastRedirectingReason = 3;
  StoreLankoText(v1.CgpnVoiceMailbox, "6001");
  StoreLankoText(v1.CdpnVoiceMailbox, "6002");
  StoreLankoText(v1.OriginalCdpnVoiceMailbox, "6003");
  StoreLankoText(v1.LastRedirectingVoiceMailbox, "6004");
  v1.CallInstance = 4;

  std::vector<uint8_t> v2;
  for (uint32_t v : {0x14Au, 1u, 77u, 3u, 2u, 3u, 4u, 0u, 0u}) Put32(v2, v);
  for (const char* t : {"5001", "5002", "5003", "5004", "6001", "6002", "6003", "6004", "Alice", "Bob", "Carol", "Dave"})
    v2 = Append(v2, t);

  LankoCallInfo a, b;
  const std::vector<uint8_t> fixed = AsBytes(v1);
  ASSERT_TRUE(a.FillFromV1(fixed.data(), fixed.size()));
  ASSERT_TRUE(b.FillFromV2(v2.data(), v2.size()));
  ILankoCallInfo& x = a;
  ILankoCallInfo& y = b;
  EXPECT_EQ(x.GetMessageId(), 0x8F);
  EXPECT_EQ(y.GetMessageId(), 0x14A);
  // These literal checks anchor the comparison below, which two objects left equally empty would
  // pass as well.
  EXPECT_STREQ(x.GetCallingPartyName(), "Alice");
  EXPECT_STREQ(x.GetLastRedirectingVoiceMailbox(), "6004");
  const auto texts = [](ILankoCallInfo& i) {
    return std::vector<std::string>{i.GetCallingPartyName(),     i.GetCallingParty(),
                                    i.GetCalledPartyName(),      i.GetCalledParty(),
                                    i.GetOriginalCalledPartyName(), i.GetOriginalCalledParty(),
                                    i.GetLastRedirectingPartyName(), i.GetLastRedirectingParty(),
                                    i.GetCgpnVoiceMailbox(),     i.GetCdpnVoiceMailbox(),
                                    i.GetOriginalCdpnVoiceMailbox(), i.GetLastRedirectingVoiceMailbox()};
  };
  const auto numbers = [](ILankoCallInfo& i) {
    return std::vector<int>{i.GetLineInstance(), i.GetCallReference(), i.GetCallType(),
                            i.GetOriginalCdpnRedirectReason(), i.GetLastRedirectingReason()};
  };
  EXPECT_EQ(texts(x), texts(y));
  EXPECT_EQ(numbers(x), numbers(y));
  EXPECT_EQ(a.CallInstance, b.CallInstance);
}

TEST(DataObjects, ShortPayloadsAreRefusedAndChangeNothing) {
  LineStatMessage line;
  line.LineNumber = 4;
  const std::vector<uint8_t> bytes = AsBytes(line);
  LankoLineStatus status;
  status.LineNumber = 9;
  EXPECT_FALSE(status.FillFromV1(bytes.data(), bytes.size() - 1));
  EXPECT_EQ(status.LineNumber, 9);
  LankoCallInfo info;
  EXPECT_FALSE(info.FillFromV1(bytes.data(), bytes.size()));  // 116 bytes, not a call
  // 35 is one byte less than the nine numbers that open the variable call layout, just as 15
  // further down is one less than the four numbers that open a prompt. The buffer has 116 bytes,
  // so the lengths passed here stay within it.
  EXPECT_FALSE(info.FillFromV2(bytes.data(), 35));
  LankoForwardStat forward;
  EXPECT_FALSE(forward.Fill(bytes.data(), 95));
  LankoDisplayPriNotifyMessage notify;
  EXPECT_FALSE(notify.FillFromV1(bytes.data(), 43));
  LankoDisplayPromptStatusMessage prompt;
  EXPECT_FALSE(prompt.FillFromV2(bytes.data(), 15));
}

TEST(DataObjects, LinesAndSpeedDials) {
  // A view over an empty list must report zero entries.
  std::vector<LankoLineStatus> none;
  LankoLines<LankoLineStatus> empty(none);
  EXPECT_EQ(static_cast<ILankoLines&>(empty).GetCount(), 0);

  SpeedDialStatMessage dial;
  dial.SpeedDialNumber = 3;
  StoreLankoText(dial.SpeedDialDirNumber, "5020");
  StoreLankoText(dial.SpeedDialDisplayName, "Reception");
  const std::vector<uint8_t> bytes = AsBytes(dial);
  std::vector<LankoSpeedDialLinesStatus> dials(1);
  ASSERT_TRUE(dials[0].FillFromV1(bytes.data(), bytes.size()));
  LankoLines<LankoSpeedDialLinesStatus> view(dials);
  ILankoLineStatus* first = static_cast<ILankoLines&>(view).GetAt(0);
  EXPECT_EQ(first->GetLineNumber(), 3);
  EXPECT_STREQ(first->GetDirNumber(), "5020");
  EXPECT_STREQ(first->GetDisplayName(), "Reception");
  // A speed dial reports one call state, while the line filled from the variable layout below
  // reports none.
  EXPECT_EQ(first->GetCallStateCount(), 1);
  EXPECT_STREQ(first->GetTextLabel(), "");
  // The list has one entry, so index 1 is the first one past its end and must give null, not a
  // read outside the vector.
  EXPECT_EQ(static_cast<ILankoLines&>(view).GetAt(1), nullptr);

  std::vector<uint8_t> v2;
  for (uint32_t v : {0x147u, 2u, 0x1fu}) Put32(v2, v);
  // Only two strings follow the numbers. The third text, the label, is absent, and the line is
  // still accepted with an empty label.
  v2 = Append(Append(v2, "5001"), "Alice");
  LankoLineStatus line;
  ASSERT_TRUE(line.FillFromV2(v2.data(), v2.size()));
  EXPECT_EQ(line.GetLineNumber(), 2);
  EXPECT_EQ(line.DisplayOptions, 0x1fu);
  EXPECT_STREQ(line.GetDisplayName(), "Alice");
  EXPECT_STREQ(line.GetTextLabel(), "");
  EXPECT_EQ(line.GetCallStateCount(), 0);
}

TEST(DataObjects, ForwardNumbersStayWithinTheirArrays) {
  ForwardStatMessage m;
  m.LineInst = 2;
  m.ForwardAllActive = 1;
  // All 24 characters are digits, and the whole array is expected back. The busy field is then set
  // to bytes that read as "AAAA", so a copy that ran on into it would show letters after the
  // sevens.
  std::memset(m.ForwardAllDirnum, '7', 24);  // no NUL inside the array
  m.ForwardBusyActive = 0x41414141;
  const std::vector<uint8_t> bytes = AsBytes(m);
  LankoForwardStat forward;
  ASSERT_TRUE(forward.Fill(bytes.data(), bytes.size()));
  ILankoForwardStatus& status = forward;
  EXPECT_EQ(status.GetVersion(), 1);
  EXPECT_EQ(status.GetLineInst(), 2);
  EXPECT_EQ(std::string(status.GetForwardAllDirnum()), std::string(24, '7'));
  EXPECT_STREQ(status.GetForwardNoAnswerDirnum(), "");
}

TEST(DataObjects, PriorityNotifyIsCutPerLayout) {
  StationDisplayPriNotifyMessage v1;
  v1.TimeOutValue = 10;
  v1.Priority = 2;
  // The 32-byte array is full and has no NUL. The fixed layout keeps 31 characters, while the
  // variable one below cuts its 120 characters to 96.
  std::memset(v1.Notify, 'n', 32);
  std::vector<uint8_t> bytes = AsBytes(v1);
  LankoDisplayPriNotifyMessage notify;
  ASSERT_TRUE(notify.FillFromV1(bytes.data(), bytes.size()));
  EXPECT_EQ(std::string(notify.GetNotify()), std::string(31, 'n'));
  EXPECT_EQ(notify.GetPriority(), 2u);

  std::vector<uint8_t> v2;
  for (uint32_t v : {0x144u, 5u, 1u}) Put32(v2, v);
  v2 = Append(v2, std::string(120, 'v'));
  // The same object is filled a second time, which also shows that the longer text and the new
  // timeout replace the earlier values.
  ASSERT_TRUE(notify.FillFromV2(v2.data(), v2.size()));
  EXPECT_EQ(std::string(notify.GetNotify()), std::string(96, 'v'));
  EXPECT_EQ(notify.GetTimeOutValue(), 5u);

  std::vector<uint8_t> prompt;
  // The numbers are the id, then 10, 1 and 2, of which the last is the call reference checked
  // below. The text comes straight after them.
  for (uint32_t v : {0x145u, 10u, 1u, 2u}) Put32(prompt, v);
  prompt = Append(prompt, "Kestrin Brel");
  LankoDisplayPromptStatusMessage holder;
  ASSERT_TRUE(holder.FillFromV2(prompt.data(), prompt.size()));
  EXPECT_EQ(holder.GetCallReference(), 2u);
  EXPECT_TRUE(holder.IsIdleBannerPrompt());
}

TEST(UserAndDeviceData, ReceivedTextIsBoundedAndSendingIsClamped) {
  UserAndDeviceDataVersion1 header(0x13F);
  header.ConferenceId = 8;
  header.DataLength = 2500;
  std::vector<uint8_t> bytes = AsBytes(header);
  // Cutting the bytes to the header size drops the text array that belongs to the struct, so the
  // 2500 letters added next start exactly where received text begins.
  bytes.resize(UserAndDeviceDataVersion1::kHeaderSize);
  bytes.insert(bytes.end(), 2500, 'd');  // no NUL: the payload's end ends it
  LankoUserAndDeviceDataVersion1 received(bytes.data(), bytes.size());
  ASSERT_TRUE(received.Valid());
  EXPECT_EQ(received.GetConferenceId(), 8);
  // Received text is held to 1999 characters although 2500 arrived and the length field says so.
  EXPECT_EQ(std::string(received.GetData()), std::string(1999, 'd'));
  EXPECT_FALSE(LankoUserAndDeviceDataVersion1(bytes.data(), 43).Valid());

  struct Source : IUserAndDeviceDataVersion1 {
    int GetApplicationId() override { return 1; }
    int GetLineInstance() override { return 2; }
    int GetCallReference() override { return 3; }
    int GetTransactionId() override { return 4; }
    int GetDataLength() override { return 3000; }  // more than the text holds
    int GetSequenceFlag() override { return 6; }
    int GetDisplayPriority() override { return 7; }
    int GetConferenceId() override { return 8; }
    int GetAppInstanceId() override { return 9; }
    int GetRoutingId() override { return 10; }
    const char* GetData() override { return "abc"; }
  } source;
  // The length is taken from the text and not from the source's claim: "abc" and its NUL give 4
  // instead of 3000. The wire size is then 44 + 4 = 48, so only the used part of the text array
  // would be sent.
  const UserAndDeviceDataVersion1 sent = BuildUserAndDeviceData(0x41, source);
  EXPECT_EQ(sent.MsgId, 0x41u);
  EXPECT_EQ(sent.RoutingID, 10);
  EXPECT_EQ(sent.DataLength, 4);
  EXPECT_EQ(sent.WireSize(), 48u);
  EXPECT_STREQ(sent.Data, "abc");
  EXPECT_EQ(sent.Dump().rfind("  DeviceToUserDataVersion1IdMessage {\n", 0), 0u);
}

}  // namespace
