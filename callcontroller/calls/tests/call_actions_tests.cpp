// What each call action asks of the provider, by the row's call state and flags.
#include <chrono>

#include "callcontroller/calls/tests/calls_fixture.h"

namespace {

using calls_test::ActionRun;

// Splits at each slash and keeps empty pieces, so the result has one field more than the text has
// slashes: "a//b" gives "a", "" and "b", and an empty text gives one empty field.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t slash; (slash = text.find('/', start)) != std::string::npos; start = slash + 1)
    out.push_back(text.substr(start, slash - start));
  // The last field has no slash after it, so the loop cannot add it.
  out.push_back(text.substr(start));
  return out;
}

// One row of the table test, run in the order setup, action, check. The two handles are the calls
// BeginCase made for that case.
struct Case {
  const char* name;
  // May be left empty, so the loop tests it before calling; calling an empty std::function would
  // throw.
  std::function<void(ActionRun&, HCALL call, HCALL other)> setup;
  // Must return true for the case to pass, so a case that expects refusals negates them itself.
  std::function<bool(ActionRun&)> action;
  std::function<void(ActionRun&, HCALL call, HCALL other)> check;
};

// Writes only the row's view of the call; the provider side is not told of any state change.
void Connected(ActionRun& r, HCALL call) {
  r.Row(0).CallID = call;
  r.Row(0).CallState = LINECALLSTATE_CONNECTED;
}

TEST(CallActions, EachActionAsksWhatTheRowsStateCallsFor) {
  ActionRun r;
  ASSERT_TRUE(r.Ready());
  // Makes a dial action for one line and number. The inner lambda copies both, since it runs long
  // after this call has returned; the number must be a literal or otherwise outlive the table.
  auto dial = [](int line, const char* number) {
    return [=](ActionRun& run) { return run.model.LineDial(line, number, "Ann", "Boss", "Acme", "", false); };
  };
  Case cases[] = {
      {"connected: a transfer is set up and the number dialled at the consultation's dial tone",
       [](ActionRun& run, HCALL call, HCALL) { Connected(run, call); }, dial(0, "2002"),
       [](ActionRun& run, HCALL call, HCALL) {
         // The connected call stays in the row while the transfer is pending; the number goes out
         // on a second call.
         EXPECT_TRUE(run.Row(0).TransferPending);
         auto setup = run.Asked("TSPI_lineSetupTransfer");
         ASSERT_EQ(setup.size(), 1u);
         // The provider knows a call by its own handle, so the application's HCALL goes through
         // Driver before the two are compared.
         EXPECT_EQ(setup[0].Num("hdCall"), run.Driver(call));
         // The dial is not sent with the setup but follows at the consultation call's dial tone,
         // so the test has to pump events until it shows up.
         ASSERT_TRUE(run.Pump([&] { return !run.control.Calls("TSPI_lineDial").empty(); }));
         auto dialled = run.control.Calls("TSPI_lineDial");
         EXPECT_EQ(dialled[0].Text("dest"), "2002");
         // The consultation handle is read from the line object, because this setup puts none in
         // the row.
         EXPECT_EQ(dialled[0].Num("hdCall"), run.Driver(run.Line().m_hCallConsult));
         EXPECT_TRUE(run.Asked("TSPI_lineMakeCall").empty());
       }},
      {"dial tone: dialled on the call",
       [](ActionRun& run, HCALL call, HCALL) {
         run.Row(0).CallID = call;
         // A call that already has dial tone takes the number itself, so neither a transfer nor a
         // new call is needed.
         run.Row(0).CallState = LINECALLSTATE_DIALTONE;
       },
       dial(0, "2003"),
       [](ActionRun& run, HCALL call, HCALL) {
         auto dialled = run.Asked("TSPI_lineDial");
         ASSERT_EQ(dialled.size(), 1u);
         EXPECT_EQ(dialled[0].Text("dest"), "2003");
         EXPECT_EQ(dialled[0].Num("hdCall"), run.Driver(call));
         // With a call in the row the party's texts go straight into it; the new-call case below
         // finds them in the model's pending fields instead.
         EXPECT_EQ(run.Row(0).PartyName, "Ann");
         EXPECT_EQ(run.Row(0).PartyCompany, "Acme");
       }},
      {"transfer pending: dialled on the consultation call",
       [](ActionRun& run, HCALL call, HCALL other) {
         run.Row(0).CallID = call;
         run.Row(0).CallState = LINECALLSTATE_ONHOLDPENDTRANSFER;
         // Here the consultation call already exists, so the row names both calls and the number
         // must go to ConsultCallID, not to the held CallID.
         run.Row(0).TransferPending = true;
         run.Row(0).ConsultCallID = other;
       },
       dial(0, "2004"),
       [](ActionRun& run, HCALL, HCALL other) {
         auto dialled = run.Asked("TSPI_lineDial");
         ASSERT_EQ(dialled.size(), 1u);
         EXPECT_EQ(dialled[0].Num("hdCall"), run.Driver(other));
       }},
      {"idle on an address above 0: a new call with the call parameters", {}, dial(1, "2005"),
       [](ActionRun& run, HCALL, HCALL) {
         auto made = run.Asked("TSPI_lineMakeCall");
         ASSERT_EQ(made.size(), 1u);
         EXPECT_EQ(made[0].Text("dest"), "2005");
         // total/bearer/media/flags/address mode/address id/displayable address
         std::vector<std::string> params = Fields(made[0].Text("params"));
         // An ASSERT, because the indexes below would read past the end of a shorter list.
         ASSERT_EQ(params.size(), 7u);
         EXPECT_EQ(params[1], std::to_string(LINEBEARERMODE_VOICE));
         EXPECT_EQ(params[2], std::to_string(LINEMEDIAMODE_INTERACTIVEVOICE));
         EXPECT_EQ(params[3], std::to_string(LINECALLPARAMFLAGS_IDLE));
         EXPECT_EQ(params[4], std::to_string(LINEADDRESSMODE_ADDRESSID));
         // The address id equals the line index that was dialled, 1 in this case.
         EXPECT_EQ(params[5], "1");
         EXPECT_EQ(run.model.PendingName, "Ann");
         EXPECT_EQ(run.model.PendingTitle, "Boss");
       }},
      {"idle on address 0: a new call without parameters", {}, dial(0, "2006"),
       [](ActionRun& run, HCALL, HCALL) {
         auto made = run.Asked("TSPI_lineMakeCall");
         ASSERT_EQ(made.size(), 1u);
         // Address 0 is what a call gets without asking for one, so no parameter record is
         // expected.
         EXPECT_EQ(made[0].Text("params"), "<none>");
       }},
      {"preferring the primary address: no parameters",
       [](ActionRun& run, HCALL, HCALL) { run.settings.Options->OutPreferPrimary = true; }, dial(1, "2007"),
       [](ActionRun& run, HCALL, HCALL) {
         // Same line index as the case with parameters, so the option alone accounts for their
         // absence.
         auto made = run.Asked("TSPI_lineMakeCall");
         ASSERT_EQ(made.size(), 1u);
         EXPECT_EQ(made[0].Text("params"), "<none>");
       }},
      {"no valid active line: nothing",
       [](ActionRun& run, HCALL call, HCALL) {
         // Row 0 holds a connected call, so the missing active line is the only thing left to stop
         // the actions.
         Connected(run, call);
         run.model.SetActiveLine(-1);
       },
       [](ActionRun& run) {
         // The chain goes on only while each action returns false; the first one that accepts ends
         // it and makes the case fail.
         bool any = run.model.LineDial(0, "2008", "", "", "", "", false) || run.model.LineHold(0) ||
                    run.model.LineDrop(0) || run.model.LineHangup(0) || run.model.LineAnswer(0) ||
                    run.model.LineTransfer(0, "2008", "", "", "", "", false) ||
                    run.model.LineConference(0, "2008", "", "", "", "") || run.model.LineDialDigits(0, "1");
         return !any;
       },
       [](ActionRun& run, HCALL, HCALL) { EXPECT_TRUE(run.Asked("").empty()); }},
      {"hold: a held call is resumed",
       [](ActionRun& run, HCALL call, HCALL) {
         run.Row(0).CallID = call;
         run.Row(0).CallState = LINECALLSTATE_ONHOLD;
       },
       [](ActionRun& run) { return run.model.LineHold(0); },
       [](ActionRun& run, HCALL call, HCALL) {
         ASSERT_EQ(run.Asked("TSPI_lineUnhold").size(), 1u);
         EXPECT_EQ(run.Asked("TSPI_lineUnhold")[0].Num("hdCall"), run.Driver(call));
         // Checks that hold works as a toggle: a held call must not be held a second time.
         EXPECT_TRUE(run.Asked("TSPI_lineHold").empty());
       }},
      {"hold: a connected call is held", [](ActionRun& run, HCALL call, HCALL) { Connected(run, call); },
       [](ActionRun& run) { return run.model.LineHold(0); },
       [](ActionRun& run, HCALL call, HCALL) {
         ASSERT_EQ(run.Asked("TSPI_lineHold").size(), 1u);
         EXPECT_EQ(run.Asked("TSPI_lineHold")[0].Num("hdCall"), run.Driver(call));
       }},
      {"hold: a conferenced party whose conference is held is resumed",
       [](ActionRun& run, HCALL call, HCALL other) {
         run.Row(0).CallID = call;
         run.Row(0).CallState = LINECALLSTATE_CONFERENCED;
         run.Line().m_hCallConference = other;
         // The row says only that the call is conferenced. Whether that conference is held is
         // known from the conference call's own state, so it is set at the provider.
         ASSERT_TRUE(run.control.CallState(run.Driver(other), LINECALLSTATE_ONHOLD));
         // Lets the state change arrive before the action reads it.
         run.control.Sync();
       },
       [](ActionRun& run) { return run.model.LineHold(0); },
       [](ActionRun& run, HCALL call, HCALL) {
         ASSERT_EQ(run.Asked("TSPI_lineUnhold").size(), 1u);
         // The request goes out on the party's own call, not on the conference call.
         EXPECT_EQ(run.Asked("TSPI_lineUnhold")[0].Num("hdCall"), run.Driver(call));
       }},
      {"hold: a conferenced party without a conference handle is held",
       [](ActionRun& run, HCALL call, HCALL) {
         run.Row(0).CallID = call;
         // With no conference handle there is no held conference to find, so the action falls to
         // holding.
         run.Row(0).CallState = LINECALLSTATE_CONFERENCED;
       },
       [](ActionRun& run) { return run.model.LineHold(0); },
       [](ActionRun& run, HCALL, HCALL) { EXPECT_EQ(run.Asked("TSPI_lineHold").size(), 1u); }},
      {"drop: a conferenced party leaves the conference",
       [](ActionRun& run, HCALL call, HCALL) {
         run.Row(0).CallID = call;
         run.Row(0).CallState = LINECALLSTATE_CONFERENCED;
       },
       [](ActionRun& run) { return run.model.LineDrop(0); },
       [](ActionRun& run, HCALL call, HCALL) {
         // A party is taken out of the conference by its own request; a plain drop must not be
         // sent as well.
         ASSERT_EQ(run.Asked("TSPI_lineRemoveFromConference").size(), 1u);
         EXPECT_EQ(run.Asked("TSPI_lineRemoveFromConference")[0].Num("hdCall"), run.Driver(call));
         EXPECT_TRUE(run.Asked("TSPI_lineDrop").empty());
       }},
      {"drop: a connected call is dropped", [](ActionRun& run, HCALL call, HCALL) { Connected(run, call); },
       [](ActionRun& run) { return run.model.LineDrop(0); },
       [](ActionRun& run, HCALL call, HCALL) {
         ASSERT_EQ(run.Asked("TSPI_lineDrop").size(), 1u);
         EXPECT_EQ(run.Asked("TSPI_lineDrop")[0].Num("hdCall"), run.Driver(call));
       }},
      {"standard conference: three parties", [](ActionRun& run, HCALL call, HCALL) { Connected(run, call); },
       [](ActionRun& run) { return run.model.LineConference(0, "2009", "", "", "", ""); },
       [](ActionRun& run, HCALL, HCALL) {
         ASSERT_EQ(run.Asked("TSPI_lineSetupConference").size(), 1u);
         // The party count follows StandardTransConf: 3 here, and 6 in the next case, where the
         // option is 0.
         EXPECT_EQ(run.Asked("TSPI_lineSetupConference")[0].Num("parties"), 3u);
         EXPECT_TRUE(run.Row(0).ConferencePending);
         EXPECT_TRUE(run.Row(0).PendConference);
       }},
      {"other conference: six parties",
       [](ActionRun& run, HCALL call, HCALL) {
         Connected(run, call);
         run.settings.Options->StandardTransConf = 0;
       },
       [](ActionRun& run) { return run.model.LineConference(0, "2009", "", "", "", ""); },
       [](ActionRun& run, HCALL, HCALL) {
         ASSERT_EQ(run.Asked("TSPI_lineSetupConference").size(), 1u);
         EXPECT_EQ(run.Asked("TSPI_lineSetupConference")[0].Num("parties"), 6u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one run, so each starts with BeginCase and gets two fresh calls, even if it
    // uses only one.
    std::vector<HCALL> calls = r.BeginCase(2);
    HCALL call = calls[0], other = calls[1];
    if (c.setup) c.setup(r, call, other);
    // An EXPECT rather than an ASSERT, so the check still runs and shows what was asked when the
    // action fails.
    EXPECT_TRUE(c.action(r));
    c.check(r, call, other);
  }
}

// Resuming only ever resumes: a call that is not held is left as it is (holding it would be the opposite of
// what the request asks).
TEST(CallActions, UnholdResumesOnlyAHeldCall) {
  ActionRun r;
  ASSERT_TRUE(r.Ready());
  struct UnholdCase {
    const char* name;
    uint32_t state;
    bool heldConference;  // the conference call of the line is put on hold first
    // Whether exactly one unhold request must reach the provider; otherwise none may.
    bool resumed;
  };
  const UnholdCase cases[] = {
      {"on hold", LINECALLSTATE_ONHOLD, false, true},
      {"on hold for a transfer", LINECALLSTATE_ONHOLDPENDTRANSFER, false, true},
      {"on hold for a conference", LINECALLSTATE_ONHOLDPENDCONF, false, true},
      {"a party of a held conference", LINECALLSTATE_CONFERENCED, true, true},
      {"a party of a conference that is not held", LINECALLSTATE_CONFERENCED, false, false},
      {"connected", LINECALLSTATE_CONNECTED, false, false},
      {"ringing back", LINECALLSTATE_RINGBACK, false, false},
      {"idle", LINECALLSTATE_IDLE, false, false},
  };
  for (const UnholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HCALL> calls = r.BeginCase(2);
    HCALL call = calls[0], conference = calls[1];
    r.Row(0).CallID = call;
    r.Row(0).CallState = static_cast<int32_t>(c.state);
    // Only a conferenced row gets a conference call; heldConference has no effect on the other
    // states.
    if (c.state == LINECALLSTATE_CONFERENCED) {
      r.Line().m_hCallConference = conference;
      ASSERT_TRUE(r.control.CallState(r.Driver(conference), c.heldConference ? LINECALLSTATE_ONHOLD
                                                                               : LINECALLSTATE_CONNECTED));
    }
    ASSERT_TRUE(r.control.Sync());
    // Cleared after the sync, so that the log holds nothing but what LineUnhold asks for.
    r.control.ClearCalls();
    // Succeeds even when nothing is held: having nothing to resume does not count as a failure.
    EXPECT_TRUE(r.model.LineUnhold(0));
    auto resumed = r.Asked("TSPI_lineUnhold");
    EXPECT_EQ(resumed.size(), c.resumed ? 1u : 0u);
    if (!resumed.empty()) {
      EXPECT_EQ(resumed[0].Num("hdCall"), r.Driver(call));
    }
    // Holds for each state in the table, including the connected call that LineHold would put on
    // hold.
    EXPECT_TRUE(r.Asked("TSPI_lineHold").empty());
  }
}

// With a transfer pending and a consultation call in the row, a further LineTransfer completes the
// transfer instead of setting up another. That is why it can be called with an empty number.
TEST(CallActions, ASecondTransferCompletesAfterTheSettleDelay) {
  ActionRun r;
  ASSERT_TRUE(r.Ready());
  HCALL call = r.NewCall("3000");
  HCALL consult = r.NewCall("3001");
  r.Row(0).CallID = call;
  r.Row(0).CallState = LINECALLSTATE_ONHOLDPENDTRANSFER;
  r.Row(0).TransferPending = true;
  r.Row(0).BlindTransfer = true;
  r.Row(0).ConsultCallID = consult;
  ASSERT_TRUE(r.control.Sync());
  r.control.ClearCalls();
  // The steady clock cannot be set back, so a change of system time does not disturb the
  // measurement.
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(r.model.LineTransfer(0, "", "", "", "", "", false));
  // The delay is spent inside LineTransfer, which blocks for it. Only the lower bound is tested,
  // so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kSettleDelayMs));
  auto completed = r.Asked("TSPI_lineCompleteTransfer");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].Num("hdCall"), r.Driver(call));
  // Completion joins two calls: the held one as hdCall and the consultation as hdConsult.
  EXPECT_EQ(completed[0].Num("hdConsult"), r.Driver(consult));
  EXPECT_TRUE(r.Row(0).Transfered);
  // Both pending flags must be cleared, or the row would still look like a transfer waiting to be
  // completed.
  EXPECT_FALSE(r.Row(0).TransferPending);
  EXPECT_FALSE(r.Row(0).BlindTransfer);
}

TEST(CallActions, TheExtensionWaitsInTheRowUntilTaken) {
  ActionRun r;
  ASSERT_TRUE(r.Ready());
  HCALL call = r.NewCall("3000");
  r.Row(0).CallID = call;
  // Proceeding is short of connected, which is what makes LineContinueDial keep the extension
  // back.
  r.Row(0).CallState = LINECALLSTATE_PROCEEDING;
  ASSERT_TRUE(r.control.Sync());
  r.control.ClearCalls();
  // Not connected yet: the texts and the extension are kept, nothing is sent.
  EXPECT_TRUE(r.model.LineContinueDial(0, "55", "Ann", "", "", "123", false));
  EXPECT_TRUE(r.Asked("TSPI_lineDial").empty());
  std::string digits;
  // Passing true hands the digits out and empties them in the row, so "123" comes back once and
  // the next read finds nothing.
  EXPECT_TRUE(r.model.TakeLinePendingDigits(0, &digits, true));
  EXPECT_EQ(digits, "123");
  // An existing row with no digits left still returns true with an empty text; the result tells
  // whether the line exists, not whether digits were waiting.
  EXPECT_TRUE(r.model.TakeLinePendingDigits(0, &digits, false));
  EXPECT_EQ(digits, "");
  // False is kept for a line index that has no row.
  EXPECT_FALSE(r.model.TakeLinePendingDigits(5, &digits, false));
}

}  // namespace
