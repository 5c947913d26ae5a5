// The line device messages against the fake provider: the texts the provider's device-specific events
// publish, the provider closing, re-creating and re-initialising its lines, a button's forward state, changed
// call information, failed replies, the phone's states and the make-call requests of other programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callcontroller/app/Trace.h"
#include "callcontroller/calls/DeviceMessages.h"
#include "callcontroller/calls/tests/calls_fixture.h"
#include "platform/eventlog/eventlog.h"

namespace {

using calls_test::ModelRun;
using calls_test::Script;
using calls_test::ScriptLine;
using testing_support::ReadFile;
using testing_support::SplitLines;

// The fields are type, function, line instance, ignored, auto line, forward all, forward busy,
// forward no answer, intercom, label and display name, as the expected values of the tests show;
// <null> gives an empty value.
constexpr const char* kButtonText = "1;3;2;0;1;2001;2002;2003;<null>;Line 2;Sales";
// Send takes a publication equal to this text as its end mark, so a test must not send
// LINEDEVSTATE_MSGWAITOFF as its own message: that text would pass for the marker and be cut from
// the result.
const std::string kMarker = "ViewClass=LineNotification\r\nType=Feature\r\nMessage=LINEDEVSTATE_MSGWAITOFF\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// With its one address the line gets as many rows in the call table as holds says, so lines of 2
// and 3 make a table of 5.
ScriptLine ButtonLine(uint32_t holds = 2) {
  ScriptLine line;
  line.addresses = {"2001"};
  line.addressTexts = {kButtonText};
  line.holds = holds;
  return line;
}

// A model whose texts, status texts and call publications the test keeps, with the trace file open.
class DeviceRun : public ModelRun {
 public:
  explicit DeviceRun(const std::vector<ScriptLine>& lines = {ButtonLine()}, int phones = 1)
      : ModelRun(Script(lines, phones)) {
    InitTraceLog();
    model.Events.Publish = [this](const std::string& text) { published.push_back(text); };
    model.Events.ShowStatusText = [this](const std::string& text) { statusTexts.push_back(text); };
    model.Events.PublishCallInfo = [this](TCallInfo& row) { callInfos.push_back(row.CallID); };
    model.HandleCallStates();
    model.HandleDeviceMessages();
    settings.PhoneDevice = 0;
  }
  ~DeviceRun() { CloseTraceLog(); }

  // Returns false when a scripted line fails to open, so a test of such a start calls Start and
  // InitLinePhone itself and stores LinesUp by hand.
  bool Ready() {
    if (!Start()) return false;
    model.LinesUp = model.InitLinePhone();
    return model.LinesUp;
  }
  // Sends a message on line 0 (of the call when hdCall is given) and then the marker; the texts the message
  // published, once the marker has come.
  std::vector<std::string> Send(uint32_t message, uint64_t p1, uint64_t p2 = 0, uint64_t p3 = 0, uint32_t line = 0,
                                uint32_t hdCall = 0) {
    // Marks where this message's texts begin, since published keeps the texts and markers of
    // earlier messages.
    size_t before = published.size();
    EXPECT_TRUE(control.LineEvent(line, hdCall, message, p1, p2, p3));
    // Line events are handled in the order they are sent, so once the marker's text is there,
    // whatever the first message published stands before it. This also shows that a message
    // publishes nothing without waiting for a time limit. The marker needs an open line, which
    // need not be the message's line.
    EXPECT_TRUE(control.LineEvent(markerLine, 0, LINE_LINEDEVSTATE, LINEDEVSTATE_MSGWAITOFF, 0, 0));
    // The size check comes first for two reasons: back() needs a non-empty list, and after an
    // earlier Send the last text is already a marker, which would end the wait at once.
    bool marked = Pump([&] { return published.size() > before && published.back() == kMarker; });
    EXPECT_TRUE(marked);
    // Cuts the marker off only if it came. With before at 3 and one text from the message,
    // published grows to 5 and the result is element 3 alone.
    return {published.begin() + static_cast<long>(before), published.end() - (marked ? 1 : 0)};
  }
  // Sends a message that starts the session again (its marker would go with the old lines) and waits for the
  // publication it brings and for the provider's new session.
  std::string SendRestart(uint32_t message, uint64_t p1) {
    size_t before = published.size();
    EXPECT_TRUE(control.LineEvent(0, 0, message, p1, 0, 0));
    EXPECT_TRUE(Pump([&] { return published.size() > before; }));
    EXPECT_TRUE(control.WaitConnected());
    return published.size() > before ? published.back() : std::string();
  }
  // How many lines of the trace end with text now.
  static size_t TraceCount(const std::string& text) {
    // Reads the whole file anew and counts from its beginning. With the tag put in front, text has
    // to be the full message after the tag, not just its tail.
    size_t seen = 0;
    for (const std::string& line : SplitLines(ReadFile(TraceLogPath()), "\r\n"))
      if (line.ends_with("[zvLCC]  " + text)) ++seen;
    return seen;
  }
  // A line traced earlier in the same file counts too, so a repeated message needs a text of its
  // own to be told apart.
  bool Traced(const std::string& text) const {
    return testing_support::WaitUntil([&] { return TraceCount(text) > 0; }, 5000);
  }

  std::vector<std::string> published, statusTexts;
  std::vector<HCALL> callInfos;
  uint32_t markerLine = 0;  // the open line the marker goes on
};

// The messages go one after another through a single run, and an empty list means that nothing
// came before the marker. PHONEBUTTONFUNCTION_INFORMATION with 2 is not among the cases, because
// it builds the call table again; the tests after this one send it.
TEST(DeviceMessages, TheProvidersEventsPublishTheirTextsOrNothing) {
  DeviceRun run;
  ASSERT_TRUE(run.Ready());
  const std::string status = "ViewClass=PhoneStatus\r\nPhoneID=MyPhoneName\r\nStatus=";
  const std::string lineError = "ViewClass=LineNotification\r\nType=LineError\r\nLineID=0\r\nMessage=";
  struct Case {
    uint32_t feature;
    uint64_t value;
    std::vector<std::string> texts;
  } cases[] = {
      {PHONEBUTTONFUNCTION_ERROR, 2, {status + "SocketReadError\r\n"}},
      {PHONEBUTTONFUNCTION_ERROR, 3, {status + "SocketWriteError\r\n"}},
      {PHONEBUTTONFUNCTION_ERROR, 4, {}},
      {PHONEBUTTONFUNCTION_ERROR, 5, {}},
      {PHONEBUTTONFUNCTION_ERROR, 8, {}},
      {PHONEBUTTONFUNCTION_ERROR, 6, {lineError + "LINE_ERR_DISCONNECT\r\n"}},
      {PHONEBUTTONFUNCTION_ERROR, 7, {lineError + "LINE_ERR_RESET\r\n"}},
      {PHONEBUTTONFUNCTION_INFORMATION, 1, {status + "Disconnected\r\n"}},
      {PHONEBUTTONFUNCTION_INFORMATION, 3, {status + "Disconnected\r\n"}},
      {PHONEBUTTONFUNCTION_INFORMATION, 0, {}},
      {PHONEBUTTONFUNCTION_LOGON, 1, {}},
      {PHONEBUTTONFUNCTION_MAKEBUSY, 1, {}},
      {PHONEBUTTONFUNCTION_CLOSED, 1, {}},
      {PHONEBUTTONFUNCTION_MONITOR, 1, {}},
      {PHONEBUTTONFUNCTION_EXTENDED, 1, {}},
      {kParkFeature, 1, {}},
      {29, 1, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run.Send(LINE_DEVSPECIFICFEATURE, c.feature, c.value, 0), c.texts) << std::hex << c.feature << " " << c.value;
  EXPECT_EQ(run.model.CallLV.Count(), 2) << "no event touches the call table";
  // The numbers are the message's second and third parameters, here 8 and 0. This event published
  // nothing, and the trace shows that it was handled all the same.
  EXPECT_TRUE(run.Traced("PHONEBUTTONFUNCTION_ERROR 8 0"));
  EXPECT_TRUE(run.Traced("FeatureButton Monitor 1 0"));
  EXPECT_TRUE(run.Traced("Button Status: State=1 Button=0"));
  EXPECT_TRUE(run.statusTexts.empty());

  // Line states: three published, the out-of-service state also shown; others (ringing) are nothing.
  const std::string feature = "ViewClass=LineNotification\r\nType=Feature\r\nMessage=";
  EXPECT_EQ(run.Send(LINE_LINEDEVSTATE, LINEDEVSTATE_MSGWAITON), (std::vector<std::string>{feature + "LINEDEVSTATE_MSGWAITON\r\n"}));
  EXPECT_EQ(run.Send(LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING), std::vector<std::string>{});
  EXPECT_EQ(run.Send(LINE_LINEDEVSTATE, LINEDEVSTATE_OUTOFSERVICE),
            (std::vector<std::string>{feature + "LINEDEVSTATE_OUTOFSERVICE\r\n"}));
  EXPECT_EQ(run.statusTexts, (std::vector<std::string>{"Telephone line is out of service"}));
}

TEST(DeviceMessages, ALineErrorNamesTheFirstRowOfItsLine) {
  ScriptLine second = ButtonLine(3);
  second.addresses = {"3001"};
  DeviceRun run({ButtonLine(2), second});
  ASSERT_TRUE(run.Ready());
  ASSERT_EQ(run.model.CallLV.Count(), 5);
  EXPECT_EQ(run.Send(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 6, 0, 1),
            (std::vector<std::string>{"ViewClass=LineNotification\r\nType=LineError\r\nLineID=2\r\nMessage=LINE_ERR_DISCONNECT\r\n"}));
  // Closed by the provider: the table is empty, the lines stay as they were, and an error names no row.
  EXPECT_EQ(run.Send(LINE_CLOSE, 0), (std::vector<std::string>{"ViewClass=LineNotification\r\nType=Event\r\nMessage=LINE_CLOSE\r\n"}));
  EXPECT_EQ(run.model.CallLV.Count(), 0);
  EXPECT_EQ(run.statusTexts, (std::vector<std::string>{"Telephony Session was closed by the provider"}));
  EXPECT_TRUE(run.model.LinesUp);
  EXPECT_EQ(run.Send(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 7, 0, 1),
            (std::vector<std::string>{"ViewClass=LineNotification\r\nType=LineError\r\nLineID=-1\r\nMessage=LINE_ERR_RESET\r\n"}));
  // The provider's connection is back: the table is built again.
  EXPECT_EQ(run.Send(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_INFORMATION, 2),
            (std::vector<std::string>{"ViewClass=PhoneStatus\r\nPhoneID=MyPhoneName\r\nStatus=Connected\r\n"}));
  EXPECT_EQ(run.model.CallLV.Count(), 5);
  EXPECT_TRUE(run.model.LinesUp);
}

TEST(DeviceMessages, AConnectThatOpensNoLineIsPublishedAndLeavesTheStartFlagsAlone) {
  // The second line opens (and carries the test's messages); the first never does.
  ScriptLine refusing = ButtonLine();
  refusing.openResult = static_cast<int32_t>(LINEERR_RESOURCEUNAVAIL);
  DeviceRun run({refusing, ButtonLine()});
  // The first line is never open, so a marker sent there would not come back.
  run.markerLine = 1;
  ASSERT_TRUE(run.Start());
  run.model.LinesUp = run.model.InitLinePhone();
  ASSERT_FALSE(run.model.LinesUp);
  // Runs with the flag both ways, as one value alone could not tell a connect that leaves
  // LineStartFailed alone from one that sets it. LinesUp is preset to true, so the false
  // afterwards must come from the connect.
  for (bool failed : {false, true}) {
    run.model.LineStartFailed = failed;
    run.model.LinesUp = true;
    EXPECT_EQ(run.Send(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_INFORMATION, 2, 0, 1),
              (std::vector<std::string>{"ViewClass=PhoneStatus\r\nPhoneID=MyPhoneName\r\nStatus=Connected\r\n"}));
    EXPECT_FALSE(run.model.LinesUp);
    EXPECT_EQ(run.model.LineStartFailed, failed);
    EXPECT_EQ(run.model.CallLV.Count(), 0);
  }
}

TEST(DeviceMessages, ARecreatedOrReinitialisedProviderRestartsTheSession) {
  DeviceRun run;
  ASSERT_TRUE(run.Ready());
  run.model.LineStartFailed = true;
  // A new line of the provider: the session starts again and finds it too.
  size_t before = run.published.size();
  // The provider announces the new line by itself, so this step waits by hand; SendRestart would
  // send another message.
  ASSERT_NE(run.control.AddLine(), UINT32_MAX);
  ASSERT_TRUE(run.Pump([&] { return run.published.size() > before; }));
  EXPECT_EQ(run.published.back(), "ViewClass=LineNotification\r\nType=Event\r\nMessage=LINE_CREATE\r\n");
  EXPECT_TRUE(run.control.WaitConnected());
  EXPECT_TRUE(run.model.LinesUp);
  EXPECT_FALSE(run.model.LineStartFailed);
  EXPECT_EQ(run.model.CallLV.Count(), 4) << "two rows of each line";
  std::vector<std::string> entries = SplitLines(ReadFile(platform::EventLogPath()), "\n");
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries.back().ends_with(" ERROR 0xC0000001 Telephony Session was reconnected by the provider. Please "
                                       "restart the application."))
      << entries.back();

  run.model.LinesUp = false;
  EXPECT_EQ(run.SendRestart(LINE_LINEDEVSTATE, LINEDEVSTATE_REINIT),
            "ViewClass=LineNotification\r\nType=Feature\r\nMessage=LINEDEVSTATE_REINIT\r\n");
  EXPECT_TRUE(run.model.LinesUp);
  // Still 4, not 8: the second restart replaces the rows instead of adding to them.
  EXPECT_EQ(run.model.CallLV.Count(), 4);
}

TEST(DeviceMessages, AForwardSetPublishesTheButtonAndKeepsItsTargetsInItsFirstRow) {
  DeviceRun run;
  ASSERT_TRUE(run.Ready());
  LocalPhoneName = kMyPhoneName;
  // The third parameter, 0, is the button. The button text has its targets in the order all, busy,
  // no answer, so 2001;2002;2003 is published as 2001, then 2003 for no answer, then 2002 for
  // busy. The display name is the address 2001, not the Sales of the button text.
  EXPECT_EQ(run.Send(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 1, 0),
            (std::vector<std::string>{Lines(
                {"ViewClass=ButtonInfo", "PhoneID=MyPhoneName", "Name=2001", "ButtonID=0", "ButtonDisplayName=2001",
                 "ButtonType=1", "ButtonFunction=3", "ButtonLineInstance=2", "ButtonIgnored=0", "ButtonAutoLine=1",
                 "ButtonCallForwardAll=2001", "ButtonCallForwardNoAnswer=2003", "ButtonCallForwardBusy=2002",
                 "ButtonLabel=Line 2", "ButtonIntercomTo="})}));
  EXPECT_EQ(run.model.GetCallInfo(0)->ButtonCallForwardAll, "2001");
  EXPECT_EQ(run.model.GetCallInfo(0)->ButtonCallForwardNoAnswer, "2003");
  EXPECT_EQ(run.model.GetCallInfo(0)->ButtonCallForwardBusy, "2002");
  // A button no row carries changes nothing.
  run.model.GetCallInfo(0)->ButtonCallForwardAll = "9999";
  // No row has button 5. The 9999 occurs in no button text, so an overwritten row would show.
  EXPECT_EQ(run.Send(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 1, 5), std::vector<std::string>{});
  EXPECT_EQ(run.model.GetCallInfo(0)->ButtonCallForwardAll, "9999");
}

// Both lines have a button 0, so the number alone is ambiguous and the line that sent the message
// has to decide. Rows 0 and 1 are the first line's, row 2 is the second's.
TEST(DeviceMessages, AForwardSetNamesTheButtonOfTheLineThatSentIt) {
  ScriptLine second = ButtonLine(1);
  second.addresses = {"3001"};
  second.addressTexts = {"1;3;1;0;1;<null>;3002;3003;<null>;Line 3;Desk"};
  DeviceRun run({ButtonLine(), second});
  ASSERT_TRUE(run.Ready());
  ASSERT_EQ(run.model.CallLV.Count(), 3);
  std::vector<std::string> texts = run.Send(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 2, 0, 1);
  ASSERT_EQ(texts.size(), 1u);
  // The line breaks on both sides pin the whole line: a search for Name=3001 alone would also hit
  // ButtonDisplayName=3001.
  EXPECT_NE(texts[0].find("\r\nName=3001\r\n"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("\r\nButtonCallForwardBusy=3002\r\nButtonLabel=Line 3\r\n"), std::string::npos) << texts[0];
  EXPECT_EQ(run.model.GetCallInfo(2)->ButtonCallForwardBusy, "3002");
  EXPECT_EQ(run.model.GetCallInfo(0)->ButtonCallForwardBusy, "2002") << "the first line's button 0 keeps its own";
}

// Each carriage return and each line feed inside a value becomes one space, so the label gets two
// spaces and the name one. Left in, they would split a value over two lines, and a reader could
// take the second for another field.
TEST(DeviceMessages, ButtonTextsKeepEveryValueOnItsOwnLine) {
  TAddressCaps_DevSpecific button;
  button.ButtonLabel = "Line\r\n2";
  button.ButtonIntercomTo = "2100";
  TButtonInfo info(button);
  info.PhoneID = "Desk";
  info.Name = "20\n01";
  info.Button.ButtonID = 7;
  EXPECT_EQ(info.GetText(),
            Lines({"ViewClass=ButtonInfo", "PhoneID=Desk", "Name=20 01", "ButtonID=7", "ButtonDisplayName=20 01",
                   "ButtonType=2", "ButtonFunction=0", "ButtonLineInstance=1", "ButtonIgnored=0", "ButtonAutoLine=1",
                   "ButtonCallForwardAll=", "ButtonCallForwardNoAnswer=", "ButtonCallForwardBusy=",
                   "ButtonLabel=Line  2", "ButtonIntercomTo=2100"}));
}

TEST(DeviceMessages, ChangedCallInformationRefreshesTheCallsRow) {
  DeviceRun run;
  ASSERT_TRUE(run.Ready());
  testing_tapi::CallScript script;
  script.caller = "5551234";
  script.callerName = "Alice";
  uint32_t driver = run.control.IncomingCall(0, script);
  ASSERT_NE(driver, 0u);
  ASSERT_TRUE(run.Pump([&] { return run.model.FindLineIndexByCallState(LINECALLSTATE_OFFERING) >= 0; }));
  TCallInfo& row = *run.model.GetCallInfo(run.model.FindLineIndexByCallState(LINECALLSTATE_OFFERING));
  script.callerName = "Alice Smith";
  ASSERT_TRUE(run.control.SetCallInfo(driver, script));
  // SetCallInfo changes what the provider holds; the row follows when this message makes the model
  // read the call again. driver is the provider's id of the call, while the publication carries
  // the row's CallID.
  run.Send(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0, 0, driver);
  EXPECT_EQ(run.callInfos, (std::vector<HCALL>{row.CallID}));
  EXPECT_EQ(row.CallerName, "Alice Smith");
  EXPECT_EQ(row.OtherPartyName, "Alice Smith");
  // Information of a call no row has is not read.
  run.Send(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0, 0, 0);
  EXPECT_EQ(run.callInfos.size(), 1u);
}

TEST(DeviceMessages, FailedRepliesAreShownWithTheirResult) {
  DeviceRun run;
  ASSERT_TRUE(run.Ready());
  // In this mode the provider accepts the request and gives the error in its later reply. LineDial
  // therefore returns true, and the failure is seen only in the status text and the trace.
  ASSERT_TRUE(run.control.SetOutcome("TSPI_lineMakeCall", testing_tapi::FakeTspControl::Mode::Complete,
                                     LINEERR_OPERATIONFAILED));
  ASSERT_TRUE(run.model.LineDial(0, "2002", "", "", "", "", true));
  ASSERT_TRUE(run.Pump([&] { return !run.statusTexts.empty(); }));
  EXPECT_EQ(run.statusTexts, (std::vector<std::string>{"This line operation is not available. (0x80000048)"}));
  EXPECT_TRUE(run.Traced("*** This line operation is not available. (0x80000048)"));

  ASSERT_TRUE(run.control.SetOutcome("TSPI_phoneSetVolume", testing_tapi::FakeTspControl::Mode::Complete,
                                     PHONEERR_INVALPARAM));
  ASSERT_TRUE(run.model.TapiSession->GetPhoneDevice(0)->SetSpeakerVolume(7));
  ASSERT_TRUE(run.Pump([&] { return run.statusTexts.size() > 1; }));
  EXPECT_EQ(run.statusTexts.back(), "This phone operation is not available. (0x90000012)");
}

TEST(DeviceMessages, PhoneStatesAreTracedByKind) {
  DeviceRun run;
  ASSERT_TRUE(run.Ready());
  struct Case {
    uint32_t state, mode;
    // The lines expected after the message's own Callback and Change lines, in order; an empty
    // list means that only those two are traced.
    std::vector<std::string> traces;
  } cases[] = {
      {PHONESTATE_HANDSETHOOKSWITCH, PHONEHOOKSWITCHMODE_ONHOOK, {"HANDSETHOOKSWITCH", "Mute on 0"}},
      {PHONESTATE_HANDSETHOOKSWITCH, PHONEHOOKSWITCHMODE_SPEAKER, {"HANDSETHOOKSWITCH", "Mute on 1"}},
      {PHONESTATE_SPEAKERHOOKSWITCH, PHONEHOOKSWITCHMODE_MICSPEAKER, {"SPEAKERHOOKSWITCH", "Speaker on 1", "Mute on 0"}},
      {PHONESTATE_SPEAKERHOOKSWITCH, PHONEHOOKSWITCHMODE_MIC, {"SPEAKERHOOKSWITCH", "Speaker on 0", "Mute on 0"}},
      {PHONESTATE_HEADSETHOOKSWITCH, 0, {"HEADSETHOOKSWITCH", "Mute on 1"}},
      {PHONESTATE_RINGVOLUME, 0, {"RINGVOLUME"}},
      {PHONESTATE_HANDSETVOLUME, 0, {"HANDSETVOLUME"}},
      {PHONESTATE_SPEAKERVOLUME, 0, {"SPEAKERVOLUME"}},
      {PHONESTATE_HEADSETVOLUME, 0, {"HEADSETVOLUME"}},
      {PHONESTATE_REINIT, 0, {"Phone Reinit received"}},
      {PHONESTATE_DISPLAY, 0, {}},
  };
  // Makes each marker's trace unique, since the file keeps the lines of earlier rounds and Traced
  // would accept one of those.
  int round = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(run.control.PhoneEvent(0, PHONE_STATE, c.state, c.mode, 0));
    // The marker: a line message handled after the phone's on the same loop, whose trace follows the phone's.
    run.Send(LINE_DEVSPECIFICFEATURE, kParkFeature, ++round, 0);
    ASSERT_TRUE(run.Traced("FeatureButton Park " + std::to_string(round) + " 0"));
    std::vector<std::string> lines = SplitLines(ReadFile(TraceLogPath()), "\r\n");
    // Searches backwards for the newest state change. The loop stops with the match at index at -
    // 1, so at is the first line that belongs to the case and at - 2 is the callback line.
    size_t at = lines.size();
    while (at > 0 && !lines[at - 1].ends_with("[zvLCC]  PhoneState Change")) --at;
    ASSERT_GT(at, 0u);
    ASSERT_TRUE(lines[at - 2].ends_with("[zvLCC]  PhoneState Callback"));
    std::vector<std::string> traced;
    // Collects up to the first trace line of the marker message. The 9 skips the tag, seven
    // characters and two spaces, which leaves just RINGVOLUME, for example.
    for (size_t i = at; i < lines.size() && lines[i].find("TapiSessionLineDeviceMsg") == std::string::npos; ++i)
      traced.push_back(lines[i].substr(lines[i].find("[zvLCC]  ") + 9));
    EXPECT_EQ(traced, c.traces) << std::hex << c.state;
  }
}

TEST(DeviceMessages, AMakeCallRequestDialsOnTheActiveLine) {
  DeviceRun run;
  ASSERT_TRUE(run.Ready());
  ASSERT_EQ(tapiRequestMakeCall("2002", "dialer", "Bob", ""), 0);
  ASSERT_TRUE(run.Pump([&] { return run.model.FindLineIndexByCallState(LINECALLSTATE_PROCEEDING) >= 0; }));
  ASSERT_TRUE(run.control.Sync());
  ASSERT_EQ(run.control.Calls("TSPI_lineMakeCall").size(), 1u);
  EXPECT_EQ(run.control.Calls("TSPI_lineMakeCall")[0].Text("dest"), "2002");
  EXPECT_EQ(run.model.GetCallInfo(run.model.FindLineIndexByCallState(LINECALLSTATE_PROCEEDING))->PartyName, "Bob");

  // Without an active line the request is still accepted and traced, but it must not dial.
  run.model.ActiveLine = -1;
  ASSERT_EQ(tapiRequestMakeCall("2003", "dialer", "Cy", ""), 0);
  ASSERT_TRUE(run.Pump([&] { return DeviceRun::TraceCount(">> LineRequest") == 2; }));
  // Waiting for a later message's marker lets the request's handling end before the calls are
  // counted; a count taken at once could miss a late dial.
  run.Send(LINE_LINEDEVSTATE, LINEDEVSTATE_OTHER);
  EXPECT_TRUE(run.control.Sync());
  EXPECT_EQ(run.control.Calls("TSPI_lineMakeCall").size(), 1u);
}

}  // namespace
