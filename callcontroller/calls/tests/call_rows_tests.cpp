// Binding calls to rows, the rows' reset, the active line and the durations the call list shows.
#include "callcontroller/calls/tests/calls_fixture.h"

namespace {

using calls_test::ActionRun;

// Checks how the call model keeps its table of rows: which row a new call gets, what a row loses
// when its call is gone, which item is marked active and which time a duration counts from. The
// binding cases run on a session with the fake provider, because they need call handles of a line;
// the other tests make rows by hand and need no loop. Cases of one test share a model, so each has
// to set up what it relies on. The clock is fixed, so times can be compared exactly.
constexpr TDateTime kNow = 45000.5;
// A TDateTime counts days, so a second is a small fraction of one, and kNow - n * kSecond is the
// time n seconds ago.
constexpr double kSecond = 1.0 / kSecondsPerDay;

// The offering flag decides two things here: a placed call may take the active line and uses the
// pending texts, an offered call does neither.
TEST(InsertCall, ACallTakesTheFirstIdleRowOfItsAddress) {
  ActionRun r(2);  // rows 0 and 1 on address 0, rows 2 and 3 on address 1
  ASSERT_TRUE(r.Ready());
  r.model.Now = [] { return kNow; };
  struct Case {
    const char* name;
    bool offering;
    std::function<void(ActionRun&, HCALL other)> setup;
    int line;
    std::function<void(ActionRun&, int line)> check;
  } cases[] = {
      {"offered: the first idle row", true, {}, 0,
       [](ActionRun& run, int line) {
         const TCallInfo& row = run.Row(line);
         EXPECT_EQ(row.StartTime, kNow);
         EXPECT_EQ(row.Status, 1);
         EXPECT_EQ(row.CallState, 1);
         // -1 stands for no partner, since 0 is a valid row.
         EXPECT_EQ(row.LinkedLine, -1);
       }},
      {"placed: the active line when it is idle on the address", false,
       [](ActionRun& run, HCALL) { run.model.SetActiveLine(1); }, 1, {}},
      {"placed: an active line of another address is passed over", false,
       [](ActionRun& run, HCALL) { run.model.SetActiveLine(2); }, 0, {}},
      {"offered: the active line is not preferred", true, [](ActionRun& run, HCALL) { run.model.SetActiveLine(1); },
       0, {}},
      {"a consultation call: linked to its partner, the partner's dial texts fill the empty ones", false,
       [](ActionRun& run, HCALL other) {
         run.Row(0).CallID = other;
         // NewCall leaves the handle of the last call made in m_hCall. The loop below makes other
         // first and call second, so this names the call about to be inserted, and row 0 becomes
         // its partner.
         run.Row(0).ConsultCallID = run.Line().m_hCall;
         run.model.SetDialTexts(0, "Ann", "Boss", "Acme");
         // Only the name is set on the row itself, so the result mixes both rows: "Own" stays,
         // while "Boss" and "Acme" come from row 0.
         run.model.SetDialTexts(1, "Own", "", "");
       },
       1,
       [](ActionRun& run, int line) {
         const TCallInfo& row = run.Row(line);
         EXPECT_EQ(row.LinkedLine, 0);
         EXPECT_EQ(row.PartyName, "Own");
         EXPECT_EQ(row.PartyTitle, "Boss");
         EXPECT_EQ(row.PartyCompany, "Acme");
       }},
      {"placed: the pending texts fill the empty ones and are used up", false,
       [](ActionRun& run, HCALL) {
         run.model.SetPendingCallTexts("Bob", "Eng", "Beta");
         run.model.SetDialTexts(0, "", "", "Own Co");
       },
       0,
       [](ActionRun& run, int line) {
         const TCallInfo& row = run.Row(line);
         EXPECT_EQ(row.PartyName, "Bob");
         EXPECT_EQ(row.PartyTitle, "Eng");
         EXPECT_EQ(row.PartyCompany, "Own Co");
         EXPECT_EQ(run.model.PendingName, "");
         // The row had a company of its own, "Own Co", so "Beta" filled nothing and stays pending,
         // while the name that was used is cleared.
         EXPECT_EQ(run.model.PendingCompany, "Beta");
       }},
      {"offered: the pending texts stay", true,
       [](ActionRun& run, HCALL) { run.model.SetPendingCallTexts("Bob", "Eng", "Beta"); }, 0,
       [](ActionRun& run, int line) {
         EXPECT_EQ(run.Row(line).PartyName, "");
         EXPECT_EQ(run.model.PendingName, "Bob");
       }},
      {"no idle row on the address: none", true,
       [](ActionRun& run, HCALL other) {
         run.Row(0).CallID = other;
         // A non-zero handle makes a row busy, so a made-up number is enough to fill the second
         // row of address 0. Rows 2 and 3 are still idle but belong to address 1, so they are not
         // taken.
         run.Row(1).CallID = other + 1000;
       },
       -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.Reset();
    // Reset renews the rows, the options and the record, but not the pending texts. Without this
    // line the "Beta" left by one case would carry over into later ones.
    r.model.SetPendingCallTexts("", "", "");
    HCALL other = r.NewCall("3000");
    HCALL call = r.NewCall("3001");
    if (c.setup) c.setup(r, other);
    int line = r.model.InsertCall(&r.Line(), call, c.offering);
    EXPECT_EQ(line, c.line);
    // Without a row there is nothing more to check, and -1 must not reach Row, which dereferences
    // what GetCallInfo returns.
    if (line < 0) continue;
    EXPECT_EQ(r.Row(line).CallID, call);
    EXPECT_EQ(r.model.FindLineByCall(call), line);
    // A call that a row already has stays there.
    EXPECT_EQ(r.model.InsertCall(&r.Line(), call, c.offering), line);
    if (c.check) c.check(r, line);
  }
}

// The fields set first, up to ButtonLabel, describe the line and must survive; those from CallID
// on belong to one call and go back to their defaults. A new field of the row has to be placed on
// one of these two sides.
TEST(CallRows, AResetClearsTheCallAndKeepsTheLine) {
  TCallInfo row;
  row.LineID = 3;
  row.LineDeviceID = 1;
  row.AddressID = 2;
  row.Name = "2001";
  row.dwLineHandle = 77;
  row.ACD = true;
  row.RemoteMultiline = 5;
  row.ButtonLabel = "Label";
  row.CallID = 9;
  row.LinkedLine = 4;
  // Outbound is true after a reset, so false is the value that shows it was changed back.
  row.Outbound = false;
  row.Status = csConnected;
  row.CallState = LINECALLSTATE_CONNECTED;
  row.PartyName = "Ann";
  row.Notes = {"note"};
  row.ConnectedTime = kNow;
  row.HoldSeconds = 12;
  row.Reset();
  EXPECT_EQ(row.LineID, 3);
  EXPECT_EQ(row.LineDeviceID, 1);
  EXPECT_EQ(row.AddressID, 2);
  EXPECT_EQ(row.Name, "2001");
  EXPECT_EQ(row.dwLineHandle, 77u);
  EXPECT_TRUE(row.ACD);
  EXPECT_EQ(row.RemoteMultiline, 5);
  EXPECT_EQ(row.ButtonLabel, "Label");
  EXPECT_EQ(row.Id, -1);
  EXPECT_EQ(row.CallID, 0u);
  EXPECT_EQ(row.LinkedLine, -1);
  EXPECT_TRUE(row.Outbound);
  EXPECT_EQ(row.Status, csIdle);
  EXPECT_EQ(row.CallState, static_cast<int32_t>(LINECALLSTATE_IDLE));
  EXPECT_EQ(row.Origin, static_cast<int32_t>(LINECALLORIGIN_UNKNOWN));
  EXPECT_EQ(row.PartyName, "");
  EXPECT_TRUE(row.Notes.empty());
  EXPECT_EQ(row.ConnectedTime, 0);
  EXPECT_EQ(row.HoldSeconds, 0);
}

// A call table of rows made by hand, without a session.
class Table {
 public:
  // Each item owns its row through Data, and LineID equals the item's index, so a row's number can
  // be used as its line.
  explicit Table(int rows) {
    for (int i = 0; i < rows; ++i) {
      int index = model.CallLV.Add();
      model.CallLV.Item(index)->Data = std::make_unique<TCallInfo>();
      model.GetCallInfo(index)->LineID = index;
      model.GetCallInfo(index)->LineDeviceID = 0;
    }
    model.Now = [] { return kNow; };
  }
  TFormSettings settings;
  // The model is constructed from settings, so settings has to be declared before it.
  TCallModel model{settings};
};

TEST(CallRows, LookUpsOfInvalidLinesAnswerTheirDefaults) {
  Table t(2);
  t.model.CallLV.Add();  // an item without a row
  // -1 lies before the table, 2 is the item without a row and 3 is past the end.
  for (int line : {-1, 2, 3}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(t.model.GetLineCallState(line), static_cast<int>(LINECALLSTATE_UNKNOWN));
    EXPECT_EQ(t.model.GetLineStatus(line), 0);
    EXPECT_EQ(t.model.GetLinkedLine(line), -1);
    EXPECT_EQ(t.model.GetLineCallHandle(line), 0u);
    EXPECT_EQ(t.model.GetLineDevice(line), nullptr);
    EXPECT_FALSE(t.model.SetDialTexts(line, "a", "b", "c"));
  }
  EXPECT_EQ(t.model.FindLineByConferenceCall(0), -1);
  // Idle rows have the handle 0, so a search for 0 finds one instead of failing. A caller whose
  // handle may be unset has to test it before taking the result for a call's row.
  EXPECT_EQ(t.model.FindLineByCall(0), 0);  // the first idle row
}

TEST(ActiveLine, OnlyTheActiveItemIsMarked) {
  Table t(3);
  // Reads the marks of all items, so a stale mark left on the previous line shows up too.
  auto marks = [&] {
    std::vector<int> out;
    for (int i = 0; i < t.model.CallLV.Count(); ++i) out.push_back(t.model.CallLV.Item(i)->StateIndex);
    return out;
  };
  EXPECT_EQ(t.model.SetActiveLine(1), 1);
  EXPECT_EQ(marks(), (std::vector<int>{0, 1, 0}));
  EXPECT_TRUE(t.model.IsActiveLineValid());
  // A click on another row: it becomes the active line.
  t.model.CallLV.Selected = 2;
  t.model.SyncActiveLine();
  EXPECT_EQ(t.model.ActiveLine, 2);
  EXPECT_EQ(marks(), (std::vector<int>{0, 0, 1}));
  // The other direction: SelectLine moves the list's selection along with the active line and its
  // mark.
  t.model.SelectLine(0);
  EXPECT_EQ(t.model.ActiveLine, 0);
  EXPECT_EQ(t.model.CallLV.Selected, 0);
  EXPECT_EQ(marks(), (std::vector<int>{1, 0, 0}));
  t.model.SelectLine(7);  // no such line: nothing changes
  EXPECT_EQ(t.model.ActiveLine, 0);
  // -1 is accepted as no active line and takes the last mark away, whereas SelectLine ignores a
  // line that does not exist.
  EXPECT_EQ(t.model.SetActiveLine(-1), -1);
  EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(t.model.IsActiveLineValid());
  t.model.ClearCallTable();
  // Clearing puts the active line back to 0 although the table is now empty, so the value 0 alone
  // does not prove that a row exists.
  EXPECT_EQ(t.model.ActiveLine, 0);
  EXPECT_EQ(t.model.CallLV.Count(), 0);
}

TEST(Durations, ThePhaseOfTheCallStateIsTimed) {
  struct Case {
    const char* name;
    uint32_t state;
    // Names the row's field that holds the start of the phase, so one loop can set a different
    // field for each case.
    TDateTime TCallInfo::*start;
    double secondsAgo;
    std::string text;  // "-" when the text is left as it was
  } cases[] = {
      {"connected an hour, two minutes and three seconds", LINECALLSTATE_CONNECTED, &TCallInfo::ConnectedTime, 3723,
       "01:02:03"},
      {"connected 59 seconds", LINECALLSTATE_CONNECTED, &TCallInfo::ConnectedTime, 59, "00:59"},
      {"a day and an hour: whole hours", LINECALLSTATE_CONNECTED, &TCallInfo::ConnectedTime, 25 * 3600, "25:00:00"},
      {"offered", LINECALLSTATE_OFFERING, &TCallInfo::OfferTime, 7, "00:07"},
      {"ringing back", LINECALLSTATE_RINGBACK, &TCallInfo::RingbackTime, 61, "01:01"},
      {"conferenced", LINECALLSTATE_CONFERENCED, &TCallInfo::ConnectedTime, 5, "00:05"},
      {"held", LINECALLSTATE_ONHOLD, &TCallInfo::HoldStart, 10, "00:10"},
      {"a held conference: from its hold start", LINECALLSTATE_ONHOLDPENDCONF, &TCallInfo::HoldStart, 12, "00:12"},
      {"held for a transfer", LINECALLSTATE_ONHOLDPENDTRANSFER, &TCallInfo::HoldStart, 3, "00:03"},
      {"idle: no phase", LINECALLSTATE_IDLE, &TCallInfo::ConnectedTime, 5, "-"},
      {"dialling: no phase", LINECALLSTATE_DIALING, &TCallInfo::ConnectedTime, 5, "-"},
  };
  Table t(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCallInfo row;
    row.CallState = static_cast<int32_t>(c.state);
    // The four start times first get the same wrong value, 1000 seconds ago. A state timed from a
    // field other than its own would give 16:40 and fail its case.
    row.ConnectedTime = row.OfferTime = row.RingbackTime = row.HoldStart = kNow - 1000 * kSecond;
    row.*c.start = kNow - c.secondsAgo * kSecond;
    std::string text = "-";
    t.model.FormatDuration(row, text);
    EXPECT_EQ(text, c.text);
  }
}

TEST(Durations, TheListShowsEachRowsDuration) {
  Table t(3);
  t.model.GetCallInfo(0)->CallState = LINECALLSTATE_CONNECTED;
  t.model.GetCallInfo(0)->ConnectedTime = kNow - 3723 * kSecond;
  t.model.CallLV.Item(1)->SubItems[kDurationColumn] = "00:05";  // its call has ended since
  t.model.GetCallInfo(2)->CallState = LINECALLSTATE_ONHOLD;
  t.model.GetCallInfo(2)->HoldStart = kNow - 59 * kSecond;
  t.model.SetActiveLine(2);
  t.model.UpdateDurations();
  EXPECT_EQ(t.model.CallLV.Item(0)->SubItems[kDurationColumn], "01:02:03");
  // FormatDuration leaves the text alone for an idle row, so the old "00:05" disappears only
  // because the list's update does not keep it.
  EXPECT_EQ(t.model.CallLV.Item(1)->SubItems[kDurationColumn], "");
  EXPECT_EQ(t.model.CallLV.Item(2)->SubItems[kDurationColumn], "00:59");
  // The count covers the whole test: setting the active line and updating three rows cost one
  // repaint together, not one for each row.
  EXPECT_EQ(t.model.CallLV.Repaints, 1);
}

}  // namespace
