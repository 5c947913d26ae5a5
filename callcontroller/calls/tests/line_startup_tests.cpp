// Which lines the call controller takes at start, how many rows each address gets, and the values the rows
// start with.
#include "callcontroller/calls/tests/calls_fixture.h"

namespace {

using calls_test::ModelRun;
using calls_test::Script;
using calls_test::ScriptLine;
using calls_test::SetProviderChoice;

// The other fields keep their defaults, which give the line one row, so in these cases a row's
// index is also its index in the list of opened lines.
ScriptLine Provider(const std::string& text) {
  ScriptLine line;
  line.provider = text;
  return line;
}

TEST(LineStartup, TheProviderChoiceSelectsLinesInDeviceOrder) {
  const std::string vx = kVx41ProviderText;
  std::string vxSmall = vx;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : vxSmall) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    const char* choice;  // null: no "Device" value
    std::vector<std::string> providers;
    int32_t lineDevice;
    std::vector<uint32_t> opened;
    int rows;
  } cases[] = {
      {"absent: both Brel texts, any case",
       nullptr,
       {"KESTRIN BREL TELEPHONY SERVICE PROVIDER", "Another provider", "Kestrin Tavish Brel Telephony Service Provider"},
       -1,
       {0, 2},
       2},
      {"Brel named", "brel", {"Another provider", kBrelProviderText}, -1, {1}, 1},
      {"vx4.1 in small letters", "vx4.1", {kBrelProviderText, vxSmall, vx}, -1, {1, 2}, 2},
      {"another text: the configured line alone",
       "Other",
       {kBrelProviderText, kBrelProviderText, kBrelProviderText, kBrelProviderText},
       3,
       {3},
       1},
      {"ten matching lines: eight", nullptr, std::vector<std::string>(10, kBrelProviderText), -1,
       {0, 1, 2, 3, 4, 5, 6, 7}, 8},
      {"nothing configured and no match", "Other", {kBrelProviderText}, -1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptLine> lines;
    for (const std::string& p : c.providers) lines.push_back(Provider(p));
    ModelRun run(Script(lines));
    SetProviderChoice(c.choice);
    run.settings.LineDevice = c.lineDevice;
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.model.InitLinePhone());
    EXPECT_EQ(run.Opened(), c.opened);
    EXPECT_EQ(run.model.CallLV.Count(), c.rows);
    for (int i = 0; i < run.model.CallLV.Count(); ++i)
      EXPECT_EQ(run.model.GetCallInfo(i)->LineDeviceID, static_cast<int32_t>(c.opened[static_cast<size_t>(i)]));
    int listed = c.lineDevice >= 0 ? 0 : static_cast<int>(c.opened.size());
    EXPECT_EQ(run.settings.LineDeviceCount, listed);
  }
}

TEST(LineStartup, EveryCallSlotOfAnAddressGetsARow) {
  // An address has its held slots and, with all lines, its pending ones too, but gets one row at
  // least: (2 + 1) * 2 addresses = 6 rows, 2 * 2 = 4 for the single line, and 1 * 2 = 2 when there
  // are no slots.
  struct Case {
    const char* name;
    uint32_t holds, pending;
    bool allLines;
    int rows;
  } cases[] = {
      {"all lines: held and pending slots", 2, 1, true, 6},
      {"single line: held slots only", 2, 1, false, 4},
      {"no slots: still one row per address", 0, 0, true, 2},
      {"no slots, single line", 0, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptLine line;
    line.addresses = {"2001", "2002"};
    line.holds = c.holds;
    line.pending = c.pending;
    ModelRun run(Script({line}));
    SetProviderChoice(c.allLines ? "Brel" : "none");
    run.settings.LineDevice = c.allLines ? -1 : 0;
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.model.InitLinePhone());
    ASSERT_EQ(run.model.CallLV.Count(), c.rows);
    // Rows of one address stay together, address by address.
    for (int i = 0; i < c.rows; ++i) EXPECT_EQ(run.model.GetCallInfo(i)->AddressID, i < c.rows / 2 ? 0 : 1);
  }
}

TEST(LineStartup, RowsStartWithTheValuesOfTheirLineAndAddress) {
  ScriptLine line;
  line.devSpecific = "1;9;2;<null>;10.1.1.5";
  line.addresses = {"2001", "2002"};
  line.addressTexts = {"2;3;7;1;5;3000;3001;3002;2009;Label A;Display A",
                       "4;6;8;0;9;<null>;<null>;<null>;<null>;Label B;Display B"};
  // The same script is started in both ways of taking lines, because AutoSelectButton, MainNumber,
  // AddressNumber and PhoneDeviceID depend on it.
  for (bool allLines : {true, false}) {
    SCOPED_TRACE(allLines ? "all lines" : "single line");
    ModelRun run(Script({line}));
    SetProviderChoice(allLines ? nullptr : "none");
    run.settings.LineDevice = allLines ? -1 : 0;
    run.settings.PhoneDevice = 1;
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.model.InitLinePhone());
    ASSERT_EQ(run.model.CallLV.Count(), 2);
    HLINE handle = run.model.TapiSession->GetLineDevice(0)->m_hLine;
    ASSERT_NE(handle, 0u);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const TCallInfo& r = *run.model.GetCallInfo(i);
      EXPECT_EQ(r.BrelIP, "10.1.1.5");
      EXPECT_EQ(r.QueryType, 0);
      EXPECT_EQ(r.TAPIMode, 1);
      // With all lines both rows have the same value; with a single line each row takes the fifth
      // field of its own address text, 5 and 9.
      EXPECT_EQ(r.AutoSelectButton, allLines ? 2 : (i == 0 ? 5 : 9));
      EXPECT_EQ(r.TotalButtonCount, 2);
      // A single line gives its main number to the first row only.
      EXPECT_EQ(r.MainNumber, allLines || i == 0 ? "2001" : "");
      EXPECT_EQ(r.ButtonID, i);
      EXPECT_EQ(r.ButtonDisplayName, i == 0 ? "Display A" : "Display B");
      EXPECT_EQ(r.ButtonLabel, i == 0 ? "Label A" : "Label B");
      EXPECT_EQ(r.ButtonIntercomTo, i == 0 ? "2009" : "");
      EXPECT_EQ(r.ButtonCallForwardAll, i == 0 ? "3000" : "");
      EXPECT_EQ(r.ButtonCallForwardBusy, i == 0 ? "3001" : "");
      EXPECT_EQ(r.ButtonCallForwardNoAnswer, i == 0 ? "3002" : "");
      EXPECT_EQ(r.ButtonType, i == 0 ? 2 : 4);
      EXPECT_EQ(r.ButtonFunction, i == 0 ? 3 : 6);
      EXPECT_EQ(r.ButtonLineInstance, i == 0 ? 7 : 8);
      EXPECT_EQ(r.ButtonIgnored, i == 0 ? 1 : 0);
      EXPECT_EQ(r.LineID, i);
      // Counts from 1 with all lines and stays 0 with a single line, unlike AddressID, which
      // counts from 0 in both.
      EXPECT_EQ(r.AddressNumber, allLines ? i + 1 : 0);
      EXPECT_EQ(r.LineDeviceID, 0);
      EXPECT_EQ(r.AddressID, i);
      // The configured phone, 1, reaches the rows only with a single line.
      EXPECT_EQ(r.PhoneDeviceID, allLines ? -1 : 1);
      EXPECT_EQ(r.Name, i == 0 ? "2001" : "2002");
      EXPECT_EQ(r.dwLineHandle, handle);
      EXPECT_EQ(r.Status, 1);
      EXPECT_EQ(r.CallState, 1);
      EXPECT_EQ(r.CallID, 0u);
      EXPECT_FALSE(r.ACD);
      const TCallListItem& item = *run.model.CallLV.Item(i);
      EXPECT_EQ(item.Caption, r.Name);
      EXPECT_EQ(item.SubItems, (std::array<std::string, 5>{r.Name, "Idle", "", "", ""}));
      EXPECT_EQ(item.ImageIndex, 1);
      EXPECT_EQ(item.StateIndex, i == 0 ? 1 : 0);  // the first row is the active line
    }
    EXPECT_EQ(run.model.ActiveLine, 0);
    EXPECT_EQ(run.model.CallLV.Focused, 0);
    EXPECT_EQ(run.model.CallLV.Selected, 0);
    // The first line reports message-waiting changes; the phone its state changes.
    testing_tapi::TspiCall status;
    ASSERT_TRUE(run.control.WaitForCall("TSPI_lineSetStatusMessages", &status));
    // LINEDEVSTATE_MSGWAITON is 0x10 and LINEDEVSTATE_MSGWAITOFF is 0x20, so no other line state
    // is asked for.
    EXPECT_EQ(status.Num("lineStates"), 0x30u);
    EXPECT_EQ(status.Num("addressStates"), 0u);
    ASSERT_TRUE(run.control.WaitForCall("TSPI_phoneSetStatusMessages", &status));
    // Bits 7 to 17 are set and none outside them.
    EXPECT_EQ(status.Num("states"), 0x3FF80u);
  }
}

TEST(LineStartup, AddressesThatAreThePhoneNumberAreAcdRows) {
  ScriptLine line;
  line.addresses = {"2001", "2002"};
  line.holds = 2;
  for (bool allLines : {true, false}) {
    SCOPED_TRACE(allLines ? "all lines" : "single line");
    ModelRun run(Script({line}));
    SetProviderChoice(allLines ? nullptr : "none");
    run.settings.LineDevice = allLines ? -1 : 0;
    // The spaces around the number must not hinder the match. With all lines, rows 0 and 1 belong
    // to 2001 and are marked, rows 2 and 3 belong to 2002 and are not; with a single line no row
    // is marked.
    run.settings.Options->PhoneNumber = " 2001 ";
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.model.InitLinePhone());
    ASSERT_EQ(run.model.CallLV.Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run.model.GetCallInfo(i)->ACD, allLines && i < 2) << i;
  }
}

TEST(LineStartup, AnAddressTextIsCutAtItsLimit) {
  ScriptLine line;
  // With 300 digits against a limit of 255, the row's name loses the last 45 and the start
  // succeeds all the same.
  line.addresses = {std::string(300, '7')};
  ModelRun run(Script({line}));
  ASSERT_TRUE(run.Start());
  EXPECT_TRUE(run.model.InitLinePhone());
  ASSERT_EQ(run.model.CallLV.Count(), 1);
  EXPECT_EQ(run.model.GetCallInfo(0)->Name, std::string(255, '7'));
}

TEST(LineStartup, FailuresToOpenMakeTheStartFailAndAreRetried) {
  struct Case {
    const char* name;
    int32_t lineOpen, phoneOpen;
    bool phoneConfigured;
    bool result;
    int rows;
  } cases[] = {
      {"everything opens", 0, 0, true, true, 2},
      {"a listed line fails: no rows", static_cast<int32_t>(LINEERR_ALLOCATED), 0, true, false, 0},
      {"the phone fails to open: lines loaded all the same", 0, static_cast<int32_t>(PHONEERR_ALLOCATED), true,
       false, 2},
      {"no phone configured", 0, static_cast<int32_t>(PHONEERR_ALLOCATED), false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptLine line;
    line.openResult = c.lineOpen;
    ModelRun run(Script({line, ScriptLine{}}, 1, c.phoneOpen));
    run.settings.PhoneDevice = c.phoneConfigured ? 0 : -1;
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(run.model.InitLinePhone(), c.result);
    EXPECT_EQ(run.model.CallLV.Count(), c.rows);
    // The other listed line is opened all the same.
    EXPECT_EQ(run.Opened(), (std::vector<uint32_t>{0, 1}));
  }
}

TEST(LineStartup, TheSessionFailsToStartWhenTheProviderFailsToInitialise) {
  ModelRun run(Script({ScriptLine{}}));
  // Set before the first start and left in place, so the restart meets the same failure.
  // TapiStartFailed is checked after the start, LineStartFailed after the restart.
  testing_tapi::FakeTspControl::SetInitResult(static_cast<int32_t>(LINEERR_NODRIVER));
  EXPECT_FALSE(run.model.StartTapiSession());
  EXPECT_TRUE(run.model.TapiStartFailed);
  EXPECT_FALSE(run.model.RestartTapiSession());
  EXPECT_TRUE(run.model.LineStartFailed);
}

}  // namespace
