// The message framework, the messages built from the client's own data, messages that arrive short, the raw
// layouts and the prompt codes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "phoneproto/LankoMessageFactory.h"
#include "phoneproto/LankoRawMessages.h"
#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoStationMessages.h"
#include "platform/ptlib/textfile.h"
#include "platform/ptlib/trace.h"
#include "testing/fixtures.h"

namespace {

// Copies the bytes out, so a temporary message can be passed and the result still compared after
// it is gone.
std::vector<uint8_t> Bytes(const ILankoMsg& m) { return {m.Data(), m.Data() + m.Size()}; }

// Payload bytes written field by field, as a server would send them.
class PayloadWriter {
 public:
  // Appends the value with its lowest byte first whatever the host's byte order, so 0x82 becomes
  // 82 00 00 00. Returning the writer allows the calls to be chained.
  PayloadWriter& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // With nul set to false the text ends without a terminator, as a last text may do when the
  // payload simply stops.
  PayloadWriter& Text(const std::string& t, bool nul = true) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    if (nul) bytes.push_back(0);
    return *this;
  }
  // Pads with zeros up to the width and cuts a longer text. A text that fills the width exactly
  // gets no terminator.
  PayloadWriter& Fixed(const std::string& t, size_t width) {
    std::string padded = t;
    padded.resize(width, '\0');
    return Text(padded, false);
  }
  // Reading this from a chained temporary is fine when it initialises a vector, since that copies
  // it. A pointer into it lasts only until the end of the full expression.
  std::vector<uint8_t> bytes;
};

// A message with no fields is its 32-bit id alone, lowest byte first. The name comes from the id
// given to the constructor, so one class serves many messages.
TEST(LankoEmptyMessage, IdOnlyMessageHasItsBytesNameAndDump) {
  LankoEmptyMessage m(0x28);
  EXPECT_EQ(m.Size(), 4);
  EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0x28, 0, 0, 0}));
  EXPECT_STREQ(m.Name(), "SoftKeyTemplateReqMessage");
  EXPECT_EQ(m.ToString(), "  SoftKeyTemplateReqMessage {\n      MsgId           = 0x28\n  }");
  EXPECT_STREQ(LankoEmptyMessage(0x25).Name(), "SoftKeySetReqMessage");
}

// Building a message with an id that has no name writes a report to the trace but still gives a
// usable object. The test sends the trace to a file to read that report, which shows 0x99 in
// decimal as 153.
TEST(LankoEmptyMessage, UnnamedIdIsReportedButUsable) {
  testing_support::TempRoot root;
  platform::TextFile file;
  ASSERT_TRUE(file.Open(root.path() / "t.log"));
  platform::trace::SetStream(&file);
  platform::trace::SetLevel(4);
  LankoEmptyMessage m(0x99);
  // The trace holds a pointer to the local file object, so it must be detached before that object
  // goes out of scope. It is done before the assertions as well, so that their outcome does not
  // matter.
  platform::trace::DetachStream(&file);
  platform::trace::SetLevel(0);
  EXPECT_NE(testing_support::ReadFile(root.path() / "t.log")
                .find("Assertion fail: Invalid message Id = 153 for Lanko LankoEmptyMessage, LankoComp"),
            std::string::npos);
  EXPECT_EQ(m.Name(), nullptr);
  EXPECT_EQ(m.ToString().rfind("  !!! Invalid Message {\n", 0), 0u);
  // In brief mode the trace text is the name alone, or a fixed text when there is none. In full
  // mode it is a line break followed by the whole dump.
  SetBriefMessageTrace(true);
  EXPECT_EQ(MessageTraceText(m), "!!! Invalid Message");
  EXPECT_EQ(MessageTraceText(LankoEmptyMessage(0x100)), "KeepAliveAckMessage");
  // The setting outlives this test, so it is switched back off here, which the full form checked
  // next needs as well.
  SetBriefMessageTrace(false);
  EXPECT_EQ(MessageTraceText(LankoEmptyMessage(0x100)), "\n" + LankoEmptyMessage(0x100).ToString());
}

// Numbers outside the table give null, and so do gaps within it. Id 1 is such a gap although a
// message with that id exists, because its class brings its own name.
TEST(LankoMessageName, LooksUpOnlyTheTable) {
  EXPECT_EQ(LankoMessageName(286), nullptr);
  EXPECT_EQ(LankoMessageName(-1), nullptr);
  EXPECT_EQ(LankoMessageName(1), nullptr);
  EXPECT_STREQ(LankoMessageName(0x100), "KeepAliveAckMessage");
}

// Two messages built separately must agree in each byte, so no byte, padding included, may be left
// uninitialised.
TEST(Wrapper, DefaultsAreIdenticalAndEndWithAZeroWord) {
  WrapperCallInfoMessage a, b;
  EXPECT_EQ(Bytes(a), Bytes(b));
  uint32_t after;
  // Reads the four bytes directly after the payload. The wrapper therefore has to own at least one
  // more word there and keep it zero. memcpy avoids any demand on alignment.
  std::memcpy(&after, a.Data() + a.Size(), 4);
  EXPECT_EQ(after, 0u);
  WrapperCallInfoMessage copy = a;
  EXPECT_EQ(Bytes(copy), Bytes(a));
}

TEST(StationMessages, ConstructorsFromTheClientsData) {
  WrapperRegisterMessage plain("", 3);
  // The 48 bytes are worked out by hand. Byte 0 is the id, 24 the station instance, 32 the device
  // type 0x48 (72), and 44 to 47 hold the protocol version 0x80000003 with its lowest byte first,
  // hence 03 at 44 and 80 at 47.
  std::vector<uint8_t> expected(48, 0);
  expected[0] = 0x01;
  expected[24] = 0x01;
  expected[32] = 0x48;
  expected[44] = 0x03;
  expected[47] = 0x80;
  EXPECT_EQ(Bytes(plain), expected);

  // The password has 21 characters and the array 16 bytes, one of them for the terminator, so the
  // text is cut after 15. The second argument is joined with the top bit: 5 becomes 0x80000005.
  WrapperRegisterMessage secret("correct horse battery", 5);
  EXPECT_EQ(std::string(secret.payload().Password), "correct horse b") << "15 characters are stored";
  EXPECT_EQ(static_cast<uint32_t>(secret.payload().ProtocolVer), 0x80000005u);
  const std::string dump = secret.ToString();
  // The dump may not show even the start of the password. It prints one star for each stored
  // character, 15 here.
  EXPECT_EQ(dump.find("correct"), std::string::npos);
  EXPECT_NE(dump.find("      Password        = ***************\n"), std::string::npos) << dump;

  EXPECT_EQ(Bytes(WrapperLineStatReqMessage(3)), (std::vector<uint8_t>{0x0B, 0, 0, 0, 3, 0, 0, 0}));
  // The 17 characters given are cut to 15, because the 16-byte field keeps room for its
  // terminator.
  EXPECT_STREQ(WrapperRegisterTokenReqMessage("SEP0123456789ABCD").payload().DeviceName, "SEP0123456789AB");
  EXPECT_STREQ(WrapperStationQPCPRegisterTokenReq("desk").payload().DeviceName, "desk");
}

TEST(StationMessages, PasswordIsMaskedInTheTraceBytes) {
  WrapperRegisterMessage m("pw", 3);
  // The result is the raw payload with bytes 4 to 19, the password field, replaced by stars. All
  // 16 are covered for a password of two characters, so its length does not show either.
  const std::string masked = MaskedPayloadForTrace(m.Data(), m.Size());
  EXPECT_EQ(masked.substr(4, 16), std::string(16, '*'));
  EXPECT_EQ(masked.find("pw"), std::string::npos);
  EXPECT_EQ(masked.substr(20), std::string(reinterpret_cast<const char*>(m.Data()) + 20, 28));
  // Of the 10 bytes passed, 4 are the id and the other 6 belong to the password. Masking must stop
  // at the given size and not at the end of the field.
  EXPECT_EQ(MaskedPayloadForTrace(m.Data(), 10).substr(4), std::string(6, '*')) << "a cut frame too";
  // This message also has a text at offset 4 but another id, so its bytes must come through
  // unchanged: the id decides whether to mask.
  WrapperEnblocCallMessage other;
  StoreLankoText(other.payload().CalledParty, "5001");
  EXPECT_EQ(MaskedPayloadForTrace(other.Data(), other.Size()),
            std::string(reinterpret_cast<const char*>(other.Data()), other.Size()));
}

TEST(StationMessages, CapabilitiesFromTheCodeList) {
  // The list ends at the first 0, which is not counted, so a list without it would have no end.
  const int32_t codes[] = {4, 2, 12, 0};
  // The builder returns a plain pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<WrapperCapabilitiesResMessage> m(BuildCapabilitiesRes(codes));
  const CapabilitiesResMessage& p = m->payload();
  EXPECT_EQ(p.CapCount, 3u);
  EXPECT_EQ(p.Caps[0].Payload, 4u);
  EXPECT_EQ(p.Caps[0].MaxFramesPerPacket, 40u);
  EXPECT_EQ(p.Caps[1].Payload, 2u);
  EXPECT_EQ(p.Caps[2].Payload, 12u);
  EXPECT_EQ(p.Caps[2].MaxFramesPerPacket, 60u);
  const int32_t none[] = {0};
  EXPECT_EQ(std::unique_ptr<WrapperCapabilitiesResMessage>(BuildCapabilitiesRes(none))->payload().CapCount, 0u);
  // Nine codes are offered but the message has room for seven entries: 8 bytes of id and count
  // plus 7 entries of 16 bytes make its 120 bytes. The surplus is dropped and the count says 7.
  const int32_t many[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  std::unique_ptr<WrapperCapabilitiesResMessage> full(BuildCapabilitiesRes(many));
  EXPECT_EQ(full->payload().CapCount, 7u);
  // The count comes from the other side when a frame is decoded, so the dump must limit it to the
  // array. Entry 7 is printed and there must be no entry 8.
  full->payload().CapCount = 9;  // as a server might claim
  const std::string dump = full->ToString();
  EXPECT_NE(dump.find("Payload            7 : "), std::string::npos);
  EXPECT_EQ(dump.find("Payload            8 : "), std::string::npos);
}

TEST(ServerMessages, ShortToneAndCallStateKeepTheirDefaults) {
  // This frame has just the id and the tone, 8 of the 20 bytes in the full layout. The fields that
  // did not arrive must keep -1 and be left out of the dump.
  const std::vector<uint8_t> tone = PayloadWriter().U32(0x82).U32(33).bytes;
  std::unique_ptr<ILankoMsg> m;
  ASSERT_EQ(DecodeLankoMessage(tone.data(), tone.size(), m), LankoDecodeStatus::Decoded);
  // The cast is unchecked and relies on the id having chosen the matching wrapper, so it comes
  // after the assertion that decoding worked.
  const auto& start = static_cast<WrapperStartToneMessage&>(*m).payload();
  EXPECT_EQ(start.Direction, -1);
  EXPECT_EQ(start.LineInstance, -1);
  EXPECT_EQ(m->ToString(), "  StartToneMessage {\n      MsgId           = 0x82\n"
                           "      Tone            = InsideDialTone  33\n  }");
  // The payload struct can also be built straight from the bytes, and must treat a short frame in
  // the same way as the factory does.
  StartToneMessage direct(tone.data(), tone.size());
  EXPECT_EQ(direct.Tone, 33u);
  EXPECT_EQ(direct.LineInstance, -1);
  // The temporary writer lives until this declaration is complete, so the pointer is valid while
  // the constructor reads it. The checks below look only at the finished struct.
  StopToneMessage stop(PayloadWriter().U32(0x83).bytes.data(), 4);
  EXPECT_EQ(stop.LineInstance, -1);
  EXPECT_EQ(stop.Dump(), "  StopToneMessage {\n      MsgId           = 0x83\n  }");

  // Sixteen bytes carry the state, line and call reference. The three fields behind them are
  // absent: Privacy keeps 0xFFFFFFFF and none of the three is printed.
  const std::vector<uint8_t> state = PayloadWriter().U32(0x111).U32(5).U32(1).U32(7).bytes;
  ASSERT_EQ(DecodeLankoMessage(state.data(), state.size(), m), LankoDecodeStatus::Decoded);
  EXPECT_EQ(static_cast<WrapperCallStateMessage&>(*m).payload().Privacy, 0xFFFFFFFFu);
  EXPECT_EQ(m->ToString(), "  CallStateMessage {\n      MsgId           = 0x111\n"
                           "      CallState       = Connected 5\n      Line Instance   = 1\n"
                           "      CallReference   = 7\n  }");
}

TEST(ServerMessages, TextsThatFillTheirArrayStopThere) {
  // All 16 bytes are letters, with no terminator in the field, so the dump must stop at the width
  // of the array.
  std::vector<uint8_t> version = PayloadWriter().U32(0x98).Fixed("ABCDEFGHIJKLMNOP", 16).bytes;
  std::unique_ptr<ILankoMsg> m;
  ASSERT_EQ(DecodeLankoMessage(version.data(), version.size(), m), LankoDecodeStatus::Decoded);
  EXPECT_NE(m->ToString().find("= ABCDEFGHIJKLMNOP\n"), std::string::npos);

  WrapperCallInfoMessage info;
  // The name is filled to its full 40 bytes, and the caller's number sits directly behind it. A
  // dump that looked for a terminator would print "5001" after the last x, and the line break
  // expected there would be missing.
  std::memset(info.payload().CallingPartyName, 'x', 40);
  StoreLankoText(info.payload().CallingParty, "5001");
  EXPECT_NE(info.ToString().find("= " + std::string(40, 'x') + "\n"), std::string::npos);
}

// The template may come in several parts. It is complete once the offset and the count together
// reach the total: 0 + 10 falls short of 12, while 10 + 2 reaches it. An empty template with all
// zeros is complete too.
TEST(ServerMessages, ButtonTemplateCompleteness) {
  struct Case {
    int offset, count, total;
    bool complete;
  } cases[] = {{0, 10, 12, false}, {10, 2, 12, true}, {0, 0, 0, true}, {0, 12, 12, true}};
  for (const Case& c : cases) {
    ButtonTemplateMessage m;
    m.ButtonOffset = c.offset;
    m.ButtonCount = c.count;
    m.TotalButtonCount = c.total;
    EXPECT_EQ(IsButtonTemplateComplete(m), c.complete) << c.offset << " " << c.count << " " << c.total;
  }
}

// A prompt code is the byte 0x80 followed by a second byte, and the reported code is 100 plus that
// byte: 0x1C is 28 and gives 128. Text before and after the pair is kept, and rest holds what
// follows it. A code without a text stays in place as raw bytes but is still reported. If the
// second byte is missing it counts as 0, giving 100, and plain text gives -1.
TEST(Prompts, ExpandPromptCodes) {
  struct Case {
    std::string input, text;
    int code;
    std::string rest;
  } cases[] = {
      {"\x80\x03", "Hold", 103, ""},
      {"Call \x80\x1C 5001", "Call Call Transfer 5001", 128, " 5001"},
      {"plain text", "plain text", -1, ""},
      {"x\x80\x4A!", "x\x80\x4A!", 174, "!"},  // 174 has no text
      {"end\x80", "end\x80", 100, ""},
  };
  for (const Case& c : cases) {
    const ExpandedPrompt e = ExpandPrompt(c.input);
    EXPECT_EQ(e.text, c.text) << c.input;
    EXPECT_EQ(e.code, c.code) << c.input;
    EXPECT_EQ(e.rest, c.rest) << c.input;
  }
  EXPECT_TRUE(IsIdleBannerPrompt(""));
  EXPECT_TRUE(IsIdleBannerPrompt(" Kestrin Zeduviz Brel"));
  EXPECT_TRUE(IsIdleBannerPrompt("Kestrin Brel"));
  // One trailing blank is enough to refuse the text, so the comparison does not trim.
  EXPECT_FALSE(IsIdleBannerPrompt("Kestrin Brel "));
}

struct RawCase {
  std::string name;
  std::vector<uint8_t> payload;
  // Bytes up to the end of the fixed fields, the id included. One byte less must be refused, while
  // the texts behind them may be missing.
  size_t fixedSize;
  std::string dump;
};
// GoogleTest finds this by the type of its argument, so it stays in the same namespace as RawCase.
// Failures then show the case name instead of raw bytes.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

std::vector<RawCase> RawCases() {
  std::vector<RawCase> cases;
  // Eleven words make the 44 fixed bytes. The fifth field is the length of the data, 6 for
  // "conf=1". The other values differ from one another, so two fields read in the wrong order
  // would show in the dump.
  cases.push_back({"UserToDeviceDataVersion1IdMessage",
                   PayloadWriter().U32(0x13F).U32(1).U32(2).U32(3).U32(4).U32(6).U32(0).U32(5).U32(7).U32(8).U32(9)
                       .Text("conf=1").bytes,
                   44,
                   "  UserToDeviceDataVersion1IdMessage {\n"
                   "      MsgId           = 0x13f\n"
                   "      ApplicationId   = 1\n"
                   "      LineInstance    = 2\n"
                   "      CallReference   = 3\n"
                   "      TransactionId   = 4\n"
                   "      DataLength      = 6\n"
                   "      SequenceFlag    = 0\n"
                   "      DisplayPriority = 5\n"
                   "      ConferenceId    = 7\n"
                   "      AppInstanceId   = 8\n"
                   "      RoutingID       = 9\n"
                   "      Data            = conf=1\n"
                   "  }"});
  // The fixed part is 4 + 16 + 4 * 4 = 36 bytes. The two texts behind it are sent but do not
  // appear in the dump.
  cases.push_back({"StationConfigStatV2Message",
                   PayloadWriter().U32(0x142).Fixed("SEP0011", 16).U32(0).U32(1).U32(2).U32(3).Text("cm1").Text("alice")
                       .bytes,
                   36,
                   "  StationConfigStatV2Message {\n"
                   "      MsgId           = 0x142\n"
                   "      DeviceName      = SEP0011\n"
                   "      StationUserId   = 0\n"
                   "      StationInstance = 1\n"
                   "      NnumberLines    = 2\n"
                   "      NumberSpeedDials= 3\n"
                   "  }"});
  cases.push_back({"StationDisplayNotifyV2Message", PayloadWriter().U32(0x143).U32(5).Text("Notice").bytes, 8,
                   "  StationDisplayNotifyV2Message {\n"
                   "      MsgId          = 0x143\n"
                   "      MessageTimeout = 5\n"
                   "      DisplayMessage = Notice\n"
                   "  }"});
  cases.push_back({"StationDisplayPriNotifyV2Message", PayloadWriter().U32(0x144).U32(10).U32(1).Text("Urgent").bytes,
                   12,
                   "  StationDisplayPriNotifyV2Message {\n"
                   "      MsgId        = 0x144\n"
                   "      TimeOutValue = 10 seconds\n"
                   "      Priority     = 1\n"
                   "      Notify       = Urgent\n"
                   "  }"});
  cases.push_back({"StationDisplayPromptStatusV2Message",
                   PayloadWriter().U32(0x145).U32(10).U32(1).U32(2).Text("Hello").bytes, 16,
                   "  StationDisplayPromptStatusV2Message {\n"
                   "      MsgId          = 0x145\n"
                   "      MessageTimeout = 10\n"
                   "      LineInstance   = 1\n"
                   "      CallReference  = 2\n"
                   "      DisplayMessage = Hello\n"
                   "  }"});
  // The options are sent as 0x1f and dumped in decimal as 31. Three texts of free length follow,
  // told apart by nothing but their terminators.
  cases.push_back({"StationLineStatV2Message",
                   PayloadWriter().U32(0x147).U32(1).U32(0x1f).Text("5001").Text("Alice").Text("Line 1").bytes, 12,
                   "  StationLineStatV2Message {\n"
                   "      MsgId               = 0x147\n"
                   "      LineNumber          = 1\n"
                   "      LineDisplayOptions  = 31\n"
                   "      LineDirNumber       = 5001\n"
                   "      DisplayName         = Alice\n"
                   "      LineTextLabel       = Line 1\n"
                   "  }"});
  // The last text has no terminator, so the reader must end it at the end of the payload.
  cases.push_back({"StationSpeedDialStatV2Message",
                   PayloadWriter().U32(0x149).U32(2).Text("5020").Text("Reception", false).bytes, 8,
                   "  StationSpeedDialStatV2Message {\n"
                   "      MsgId                = 0x149\n"
                   "      SpeedDialNumber      = 2\n"
                   "      SpeedDialDirNumber   = 5020\n"
                   "      SpeedDialDisplayName = Reception\n"
                   "  }"});
  PayloadWriter callInfo;
  // Nine words, the id among them, make the 36 fixed bytes.
  callInfo.U32(0x14A).U32(1).U32(77).U32(2).U32(4).U32(5).U32(1).U32(3).U32(0x1f);
  // The twelve texts have no labels on the wire; their order alone gives their meaning: four
  // numbers, four mailboxes, then four names.
  for (const char* t : {"5001", "5002", "5003", "5004", "6001", "6002", "6003", "6004", "Alice", "Bob", "Carol", "Dave"})
    callInfo.Text(t);
  cases.push_back({"StationCallInfoV2Message", callInfo.bytes, 36,
                   "  StationCallInfoV2Message {\n"
                   "      MsgId                         = 0x14a\n"
                   "      LineInstance                  = 1\n"
                   "      CallReference                 = 77\n"
                   "      CallType                      = OUTBOUND  2\n"
                   "      OriginalCdpnRedirectReason    = 4\n"
                   "      LastRedirectingReason         = 5\n"
                   "      CallInstance                  = 1\n"
                   "      callSecurityStatus            = Encrypted 3\n"
                   "      PartyPIRestrictionBits        = 0x1f\n"
                   "      CallingParty                  = 5001\n"
                   "      CalledParty                   = 5002\n"
                   "      OriginalCalledParty           = 5003\n"
                   "      LastRedirectingParty          = 5004\n"
                   "      CgpnVoiceMailbox              = 6001\n"
                   "      CdpnVoiceMailbox              = 6002\n"
                   "      OriginalCdpnVoiceMailbox      = 6003\n"
                   "      LastRedirectingVoiceMailbox   = 6004\n"
                   "      CallingPartyName              = Alice\n"
                   "      CalledPartyName               = Bob\n"
                   "      OriginalCalledPartyName       = Carol\n"
                   "      LastRedirectingPartyName      = Dave\n"
                   "  }"});
  return cases;
}

class EveryRawMessage : public ::testing::TestWithParam<RawCase> {};

TEST_P(EveryRawMessage, DumpsAndRefusesACutFixedPart) {
  const RawCase& c = GetParam();
  std::string dump;
  ASSERT_EQ(DumpRawLankoMessage(c.payload.data(), c.payload.size(), dump), LankoDecodeStatus::Decoded);
  EXPECT_EQ(dump, c.dump);
  const size_t cut = c.fixedSize - 1;
  // The heap copy has exactly the cut size, so a read past its end can be caught by a memory
  // checker.
  std::unique_ptr<uint8_t[]> truncated(new uint8_t[cut]);
  std::memcpy(truncated.get(), c.payload.data(), cut);
  // A mark to show that a refused message leaves the caller's string as it was.
  dump = "unchanged";
  EXPECT_EQ(DumpRawLankoMessage(truncated.get(), cut, dump), LankoDecodeStatus::TooShort);
  EXPECT_EQ(dump, "unchanged");
  // Rebuilds the id from its two low bytes, 0x3F and 0x01 giving 0x13F, which is enough because
  // the ids here fit in 16 bits. The factory must return null, since these messages are dumped
  // from their raw bytes.
  EXPECT_EQ(CreateLankoMessage(static_cast<uint32_t>(c.payload[0] | c.payload[1] << 8)), nullptr) << "no class";
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Lanko, EveryRawMessage, ::testing::ValuesIn(RawCases()),
                         [](const ::testing::TestParamInfo<RawCase>& info) { return info.param.name; });

TEST(RawMessages, MissingTextsAreEmpty) {
  // The payload ends after the first of three texts. Parsing still succeeds, and the texts that
  // did not arrive come out empty.
  const std::vector<uint8_t> line = PayloadWriter().U32(0x147).U32(1).U32(0).Text("5001").bytes;
  ParsedLineStatV2 parsed;
  ASSERT_TRUE(ParseLineStatV2(line.data(), line.size(), parsed));
  EXPECT_EQ(parsed.LineDirNumber, "5001");
  EXPECT_EQ(parsed.DisplayName, "");
  EXPECT_EQ(parsed.LineTextLabel, "");
  EXPECT_EQ(LineStatV2TextLabel(line.data(), line.size()), "");

  PayloadWriter empty;
  empty.U32(0x14A);
  // Eight zero words after the id fill the 36 fixed bytes. Each of the twelve empty texts is then
  // a single zero byte, so an empty text still takes its place in the order.
  for (int i = 0; i < 8; ++i) empty.U32(0);
  for (int i = 0; i < 12; ++i) empty.Text("");
  ParsedCallInfoV2 info;
  ASSERT_TRUE(ParseCallInfoV2(empty.bytes.data(), empty.bytes.size(), info));
  EXPECT_EQ(info.CallingParty, "");
  EXPECT_EQ(info.LastRedirectingPartyName, "");

  const std::vector<uint8_t> dial = PayloadWriter().U32(0x149).U32(2).Text("5020").Text("Front desk").bytes;
  // Returns the second text, so the number before it must be skipped by its terminator.
  EXPECT_EQ(SpeedDialStatV2DisplayName(dial.data(), dial.size()), "Front desk");
  std::string dump;
  // The id is not one of the raw layouts, so the answer is UnknownId and not TooShort.
  const std::vector<uint8_t> other = PayloadWriter().U32(0x11F).U32(0).bytes;
  EXPECT_EQ(DumpRawLankoMessage(other.data(), other.size(), dump), LankoDecodeStatus::UnknownId);
}

}  // namespace
