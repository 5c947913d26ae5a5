// What the line and phone devices hand to the provider: the exact blocks, and when they ask nothing.
#include <cstring>
#include <functional>
#include <map>

#include "callcontroller/tapi/TapiBuffer.h"
#include "callcontroller/tapi/tests/session_fixture.h"

using cctapi_test::SessionTest;
using Mode = testing_tapi::FakeTspControl::Mode;

namespace {

// Gives two lowercase digits a byte, high half first, which is the form in which the fake reports
// a request's data; 0x4d becomes "4d".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// Copies the words in the machine's own byte order, as a structure in memory would hold them.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  std::memcpy(out.data(), std::data(words), out.size());
  return out;
}

// Pads with zeros up to room, which must be no smaller than the text because the copy is not
// bounded by it.
std::vector<uint8_t> Text(const std::string& text, size_t room) {
  std::vector<uint8_t> out(room, 0);
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The sizes are part of what is checked. A logon of "1234" is 4 bytes with no terminator, the
// button id form is 4 + 52 = 56 bytes, and the extended form is 8 + 52 + 4 = 64. The text form of
// a button press sends a fixed block of 1000 bytes however short the text is.
TEST_F(SessionTest, FeatureRequestsSendTheirExactBlocks) {
  TTapiLineDevice* line = OpenLine0();
  struct Case {
    const char* name;
    std::function<bool(TTapiLineDevice&)> run;
    uint32_t feature, size;
    std::string data;  // hex; for the 1000-byte block only its start
  } cases[] = {
      {"DND with info", [](TTapiLineDevice& l) { return l.FeatureDND(2, 77); },
       PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO, 12, Hex(Words({2, 77, 22}))},
      {"logon", [](TTapiLineDevice& l) { return l.FeatureLogon("1234"); }, PHONEBUTTONFUNCTION_LOGON, 4,
       "31323334"},
      {"logon without text", [](TTapiLineDevice& l) { return l.FeatureLogon(); }, PHONEBUTTONFUNCTION_LOGON, 0, ""},
      {"mute off", [](TTapiLineDevice& l) { return l.SetMute(false); }, PHONEBUTTONFUNCTION_MUTE, 0, ""},
      {"speaker on", [](TTapiLineDevice& l) { return l.SetSpeaker(true); }, PHONEBUTTONFUNCTION_SPEAKERON, 0, ""},
      {"press button text", [](TTapiLineDevice& l) { return l.FeaturePressButton("22"); },
       PHONEBUTTONFUNCTION_PRESSBUTTON, 1000, "323200"},
      {"press button id", [](TTapiLineDevice& l) { return l.FeaturePressButton(7, "ab"); },
       PHONEBUTTONFUNCTION_PRESSBUTTON, 56, Hex(Join({Words({7}), Text("ab", 52)}))},
      {"extended", [](TTapiLineDevice& l) { return l.FeatureExt(9, "Menu", true, false); },
       PHONEBUTTONFUNCTION_EXTENDED, 64, Hex(Join({Words({1, 9}), Text("Menu", 52), Words({0})}))},
      {"forward on", [](TTapiLineDevice& l) { return l.FeatureForwardOn("2001"); }, PHONEBUTTONFUNCTION_FORWARD, 4,
       "32303031"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the wait below could be satisfied by the previous case's request, since all
    // cases use the same provider function.
    control_.ClearCalls();
    EXPECT_TRUE(c.run(*line));
    testing_tapi::TspiCall call;
    ASSERT_TRUE(control_.WaitForCall("TSPI_lineDevSpecificFeature", &call));
    EXPECT_EQ(call.Num("feature"), c.feature);
    EXPECT_EQ(call.Num("size"), c.size);
    // Only as many digits as the case lists are compared. For an empty expectation this holds for
    // any data, so there the size check above decides.
    EXPECT_EQ(call.Text("data").substr(0, c.data.size()), c.data);
    // The listed start, "323200", covers the text and its terminator; the 2000 digits confirm that
    // all 1000 bytes were sent.
    if (c.size == 1000) {
      EXPECT_EQ(call.Text("data").size(), 2000u);
    }
  }
}

// The device exists after the session's initialization but was never opened, so each request must
// fail in the device itself, before the provider hears of it.
TEST_F(SessionTest, FeaturesOfAClosedLineAskNothing) {
  TTapiLineDevice* line = session_.GetLineDevice(0);
  EXPECT_FALSE(line->FeatureLogon("1234"));
  EXPECT_FALSE(line->SetMute(true));
  // The cast selects the overload that takes a text.
  EXPECT_FALSE(line->FeaturePressButton(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(line->MakeCall("2002"));
  EXPECT_TRUE(control_.Calls("TSPI_lineDevSpecificFeature").empty());
}

// The block is checked byte by byte, so fields not set below must be zero. The displayable address
// is one zero byte at offset 176, right behind the fixed part, which gives the total of 176 + 1 =
// 177.
TEST_F(SessionTest, CallParamsAreTheControllersVoiceBlock) {
  TTapiLineDevice* line = OpenLine0();
  LINECALLPARAMS* params = line->CreateCallParams(nullptr, 3);
  ASSERT_NE(params, nullptr);
  // Copied out because the block is freed before the rest of the test runs; it belongs to the
  // caller, who must release it with FreeTapiBuffer.
  std::vector<uint8_t> block(reinterpret_cast<uint8_t*>(params), reinterpret_cast<uint8_t*>(params) + 177);
  std::vector<uint8_t> expected(177, 0);
  auto* e = reinterpret_cast<LINECALLPARAMS*>(expected.data());
  e->dwTotalSize = 177;
  e->dwBearerMode = LINEBEARERMODE_VOICE;
  e->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  e->dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
  e->dwAddressMode = LINEADDRESSMODE_ADDRESSID;
  e->dwAddressID = 3;
  e->dwDisplayableAddressSize = 1;
  e->dwDisplayableAddressOffset = 176;
  EXPECT_EQ(Hex(block), Hex(expected));
  FreeTapiBuffer(params);

  ASSERT_TRUE(line->MakeCall("2002", 0));
  testing_tapi::TspiCall made;
  ASSERT_TRUE(control_.WaitForCall("TSPI_lineMakeCall", &made));
  // The part before the first slash is left out of the comparison. If there were no slash at all,
  // substr would throw and fail the test.
  EXPECT_EQ(made.Text("params").substr(made.Text("params").find('/')), "/1/4/2/1/0/2");
}

// A TAPI request returns a positive id when it was accepted and a negative error code otherwise.
// MakeCall must turn the negative value into false while m_dwReply keeps the code for the caller.
TEST_F(SessionTest, MakeCallReportsAFailedRequestAsFailure) {
  TTapiLineDevice* line = OpenLine0();
  ASSERT_TRUE(control_.SetOutcome("TSPI_lineMakeCall", Mode::Return, LINEERR_CALLUNAVAIL));
  EXPECT_FALSE(line->MakeCall("2002"));
  EXPECT_EQ(line->m_dwReply, LINEERR_CALLUNAVAIL);
}

// Do not disturb is sent as forwarding with an empty number, so both number places in its list are
// empty. Cancelling sends no list at all, and so does switching forwarding on without a number:
// that request still succeeds and reaches the provider.
TEST_F(SessionTest, ForwardListsCarryTheNumberTwice) {
  TTapiLineDevice* line = OpenLine0();
  struct Case {
    const char* name;
    std::function<bool(TTapiLineDevice&)> run;
    std::string list;
  } cases[] = {
      {"do not disturb", [](TTapiLineDevice& l) { return l.SetDND(); }, "1:1,,"},
      {"cancel do not disturb", [](TTapiLineDevice& l) { return l.CancelDND(); }, "<none>"},
      {"forward on", [](TTapiLineDevice& l) { return l.Forward(false, 0, "2001", 0); }, "1:1,2001,2001"},
      {"on without number", [](TTapiLineDevice& l) { return l.Forward(false, nullptr); }, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_.ClearCalls();
    EXPECT_TRUE(c.run(*line));
    testing_tapi::TspiCall call;
    ASSERT_TRUE(control_.WaitForCall("TSPI_lineForward", &call));
    EXPECT_EQ(call.Text("list"), c.list);
    EXPECT_EQ(call.Num("all"), 1u);
  }
}

// An empty address selects non-directed parking, where the provider chooses the place and reports
// it with the reply; an address selects directed parking. Without a call the request is refused.
TEST_F(SessionTest, NonDirectedParkKeepsItsStringUntilTheReply) {
  TTapiLineDevice* line = OpenLine0();
  uint32_t hd = 0;
  HCALL call = Connected(line, &hd);
  EXPECT_FALSE(line->Park(0, ""));
  ASSERT_TRUE(line->Park(call, ""));
  // The id is kept here because m_dwReply holds only the latest request's result, while ParkedAt
  // is asked by the id of the request that parked the call.
  uint32_t id = static_cast<uint32_t>(line->m_dwReply);
  ASSERT_GT(line->m_dwReply, 0);
  testing_tapi::TspiCall park;
  ASSERT_TRUE(control_.WaitForCall("TSPI_linePark", &park));
  EXPECT_EQ(park.Num("mode"), LINEPARKMODE_NONDIRECTED);
  // The reply is handled on this thread's loop, so the address stays empty until the loop has run.
  ASSERT_TRUE(Pump([&] { return !line->ParkedAt(id).empty(); }));
  EXPECT_EQ(line->ParkedAt(id), "7001");

  // Removes the first park from the record, so the wait below can only find the directed one.
  control_.ClearCalls();
  ASSERT_TRUE(line->Park(call, "8001"));
  ASSERT_TRUE(control_.WaitForCall("TSPI_linePark", &park));
  EXPECT_EQ(park.Num("mode"), LINEPARKMODE_DIRECTED);
  EXPECT_EQ(park.Text("dir"), "8001");
}

TEST_F(SessionTest, LineOpenNeedsVoiceAndASuccessfulOpen) {
  EXPECT_FALSE(session_.OpenLineDevice(1, 4, 4));
  EXPECT_TRUE(control_.Calls("TSPI_lineOpen").empty()) << "a line without interactive voice is not opened";

  ASSERT_TRUE(control_.SetOutcome("TSPI_lineOpen", Mode::Return, LINEERR_ALLOCATED));
  EXPECT_FALSE(session_.OpenLineDevice(0, 4, 4));
  EXPECT_EQ(session_.GetLineDevice(0)->DevCaps(), nullptr);
  EXPECT_EQ(session_.GetLineDevice(0)->m_bOpened, 0u);

  // The same device is opened again, which shows that a failed open leaves nothing behind that
  // blocks a later one.
  ASSERT_TRUE(control_.SetOutcome("TSPI_lineOpen", Mode::Complete));
  EXPECT_TRUE(session_.OpenLineDevice(0, 4, 4));
  EXPECT_NE(session_.GetLineDevice(0)->DevCaps(), nullptr);
}

// Unlike a line, a phone whose open fails still makes the session's call return true and keeps its
// capabilities. Callers have to look at m_bOpened to learn whether the phone can be used.
TEST_F(SessionTest, PhoneOpenFailureLeavesThePhoneClosedButKnown) {
  ASSERT_TRUE(control_.SetOutcome("TSPI_phoneOpen", Mode::Return, PHONEERR_RESOURCEUNAVAIL));
  TTapiPhoneDevice* phone = session_.GetPhoneDevice(0);
  EXPECT_TRUE(session_.OpenPhoneDevice(0, PHONEPRIVILEGE_OWNER));
  EXPECT_EQ(phone->m_bOpened, 0u);
  EXPECT_NE(phone->Caps(), nullptr);
  EXPECT_FALSE(phone->SetStatusMessages(PHONESTATE_DISPLAY, 0, 0));
}

TEST_F(SessionTest, DisplayRowsOutsideTheDisplayAskNothing) {
  ASSERT_TRUE(session_.OpenPhoneDevice(0, PHONEPRIVILEGE_OWNER));
  // The phone without a display is opened too, so that its refusal below comes from its zero rows
  // and not from being closed.
  ASSERT_TRUE(session_.OpenPhoneDevice(1, PHONEPRIVILEGE_OWNER));
  TTapiPhoneDevice* desk = session_.GetPhoneDevice(0);
  TTapiPhoneDevice* plain = session_.GetPhoneDevice(1);
  std::string row;
  ASSERT_TRUE(desk->GetDisplay(0, &row));
  // The 13 characters of the text are followed by 7 blanks to fill the 20 columns.
  EXPECT_EQ(row, "Hello display       ") << "one row of the display's width";
  struct Case {
    const char* name;
    TTapiPhoneDevice* phone;
    uint32_t row;
  } cases[] = {{"row at the row count", desk, 2}, {"row past it", desk, 7}, {"no display", plain, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.phone->m_dwReply = 12345;  // a display fetch would overwrite it
    EXPECT_FALSE(c.phone->GetDisplay(c.row, &row));
    EXPECT_EQ(c.phone->m_dwReply, 12345);
  }
}

// The cases build on each other and must stay in this order. The ringer volume case expects the
// mode 3 set just before it, because one provider call carries both values and the device has to
// fill in the one not being changed. Likewise, mute finds the speaker off hook only because the
// speaker was switched on before it.
TEST_F(SessionTest, RingVolumesAndHookSwitchReachThePhone) {
  ASSERT_TRUE(session_.OpenPhoneDevice(0, PHONEPRIVILEGE_OWNER));
  TTapiPhoneDevice* phone = session_.GetPhoneDevice(0);
  struct Case {
    const char* name;
    std::function<bool(TTapiPhoneDevice&)> run;
    const char* function;
    std::map<std::string, uint32_t> args;
  } cases[] = {
      {"ring mode: the volume stays", [](TTapiPhoneDevice& p) { return p.SetRingMode(3); }, "TSPI_phoneSetRing",
       {{"mode", 3}, {"volume", 0}}},
      {"ringer volume: the mode stays", [](TTapiPhoneDevice& p) { return p.SetRingerVolume(0x4000); },
       "TSPI_phoneSetRing", {{"mode", 3}, {"volume", 0x4000}}},
      {"handset volume", [](TTapiPhoneDevice& p) { return p.SetHandsetVolume(0x1111); }, "TSPI_phoneSetVolume",
       {{"dev", PHONEHOOKSWITCHDEV_HANDSET}, {"volume", 0x1111}}},
      {"speaker volume", [](TTapiPhoneDevice& p) { return p.SetSpeakerVolume(0x2222); }, "TSPI_phoneSetVolume",
       {{"dev", PHONEHOOKSWITCHDEV_SPEAKER}, {"volume", 0x2222}}},
      {"headset volume", [](TTapiPhoneDevice& p) { return p.SetHeadsetVolume(0x3333); }, "TSPI_phoneSetVolume",
       {{"dev", PHONEHOOKSWITCHDEV_HEADSET}, {"volume", 0x3333}}},
      {"speaker on", [](TTapiPhoneDevice& p) { return p.SetSpeaker(true); }, "TSPI_phoneSetHookSwitch",
       {{"devs", PHONEHOOKSWITCHDEV_SPEAKER}, {"mode", PHONEHOOKSWITCHMODE_MICSPEAKER}}},
      {"mute: the devices off hook lose their microphone", [](TTapiPhoneDevice& p) { return p.SetMute(true); },
       "TSPI_phoneSetHookSwitch", {{"devs", PHONEHOOKSWITCHDEV_SPEAKER}, {"mode", PHONEHOOKSWITCHMODE_SPEAKER}}},
      {"speaker off", [](TTapiPhoneDevice& p) { return p.SetSpeaker(false); }, "TSPI_phoneSetHookSwitch",
       {{"devs", PHONEHOOKSWITCHDEV_SPEAKER}, {"mode", PHONEHOOKSWITCHMODE_ONHOOK}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_.ClearCalls();
    EXPECT_TRUE(c.run(*phone));
    testing_tapi::TspiCall call;
    ASSERT_TRUE(control_.WaitForCall(c.function, &call));
    // Only the arguments a case names are compared; the others are left open.
    for (const auto& [key, value] : c.args) EXPECT_EQ(call.Num(key), value) << key;
  }
  // What was set reads back.
  uint32_t value = 0;
  EXPECT_TRUE(phone->GetRingMode(&value));
  EXPECT_EQ(value, 3u);
  EXPECT_TRUE(phone->GetRingerVolume(&value));
  EXPECT_EQ(value, 0x4000u);
  EXPECT_TRUE(phone->GetSpeakerVolume(&value));
  EXPECT_EQ(value, 0x2222u);
  EXPECT_TRUE(phone->GetHeadsetVolume(&value));
  EXPECT_EQ(value, 0x3333u);
  EXPECT_TRUE(phone->GetHookSwitch(&value));
  // Zero means no device is off hook, since the last case put the speaker back on hook.
  EXPECT_EQ(value, 0u);
  // A phone that was never opened asks nothing.
  TTapiPhoneDevice* closed = session_.GetPhoneDevice(1);
  // Starts an empty record, so that whatever is found at the end was caused by the closed phone.
  control_.ClearCalls();
  EXPECT_FALSE(closed->GetVolume(PHONEHOOKSWITCHDEV_HANDSET, &value));
  EXPECT_FALSE(closed->SetHookSwitch(PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_ONHOOK));
  // This returns true although the phone is closed, so only the empty record below shows that
  // nothing was sent.
  EXPECT_TRUE(closed->SetRingMode(1));
  // The fake's reports arrive with a delay; without this step a request still on its way would be
  // missed and the check for none would pass too early.
  EXPECT_TRUE(control_.Sync());
  EXPECT_TRUE(control_.Calls().empty());
}

// The provider's message carries a handle, so the phone has to be open before the session can
// match it to a device. The event then shows device 0 and the message's first parameter.
TEST_F(SessionTest, PhoneStateFindsThePhoneByItsHandle) {
  ASSERT_TRUE(session_.OpenPhoneDevice(0, PHONEPRIVILEGE_OWNER));
  ASSERT_TRUE(control_.PhoneEvent(0, PHONE_STATE, PHONESTATE_DISPLAY, 0, 0));
  ASSERT_TRUE(WaitEvent("PhoneState"));
  EXPECT_EQ(events_.back().a, 0u);
  EXPECT_EQ(events_.back().b, PHONESTATE_DISPLAY);
}

// A block starts with its own total size in 4 bytes, as TAPI records do, and the function reads it
// to decide whether the block can be used again.
TEST(TapiBuffer, ReusesLargeEnoughBlocksAndReportsTheirSize) {
  void* block = CheckAndReAllocBuffer(nullptr, 100);
  ASSERT_NE(block, nullptr);
  uint32_t total;
  std::memcpy(&total, block, 4);
  EXPECT_EQ(total, 100u);
  // A mark that must be gone after the reuse, which shows that old contents are cleared.
  static_cast<uint8_t*>(block)[50] = 9;
  // 60 bytes fit into the 100 already there, so the same pointer comes back and the recorded size
  // must not shrink to 60, or later calls would underrate the block.
  void* same = CheckAndReAllocBuffer(block, 60);
  ASSERT_EQ(same, block);
  EXPECT_EQ(static_cast<uint8_t*>(same)[50], 0);
  std::memcpy(&total, same, 4);
  EXPECT_GE(total, 100u);
  // Growing may move the block, so from here only the new pointer is used and freed.
  void* grown = CheckAndReAllocBuffer(same, 4000);
  ASSERT_NE(grown, nullptr);
  std::memcpy(&total, grown, 4);
  EXPECT_GE(total, 4000u);
  FreeTapiBuffer(grown);
}

}  // namespace

namespace {

// The size is 56 + 3n, with n the number's length including its terminator: 56 + 3 = 59 for the
// empty number and 56 + 15 = 71 for "2001". The two copies fill 2n bytes from offset 56, and the
// last n bytes stay zero.
TEST(ForwardList, SizesAndLayout) {
  struct Case {
    const char* number;
    size_t size;
  } cases[] = {{"", 59}, {"2001", 71}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::vector<uint8_t> list = TTapiLineDevice::ForwardList(c.number);
    ASSERT_EQ(list.size(), c.size);
    uint32_t n = static_cast<uint32_t>(std::strlen(c.number) + 1);
    std::vector<uint8_t> expected(c.size, 0);
    auto* e = reinterpret_cast<LINEFORWARDLIST*>(expected.data());
    e->dwTotalSize = static_cast<uint32_t>(c.size);
    e->dwNumEntries = 1;
    e->ForwardList[0].dwForwardMode = LINEFORWARDMODE_UNCOND;
    e->ForwardList[0].dwCallerAddressSize = e->ForwardList[0].dwDestAddressSize = n;
    e->ForwardList[0].dwCallerAddressOffset = 56;
    e->ForwardList[0].dwDestAddressOffset = 56 + n;
    std::memcpy(expected.data() + 56, c.number, n);
    std::memcpy(expected.data() + 56 + n, c.number, n);
    // Comparing the whole block also checks that the fields not set above and the unused tail are
    // zero.
    EXPECT_EQ(Hex(list), Hex(expected));
  }
}

}  // namespace
