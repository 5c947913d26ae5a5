// The call-state handling against the fake provider: binding, the row's times and flags per state, the
// publications each message causes, the call's end (logged, then reset), holds, extension digits and the
// automatic transfer of a consultation call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callcontroller/calls/tests/calls_fixture.h"

namespace {

using calls_test::ActionRun;

// Sends call states through the fake provider and checks what the call model makes of them: the
// rows, the publications, the logged calls and the requests that go back to the provider. StateRun
// hooks the model's events into lists and holds the clock; its Send passes on a state and runs the
// loop until the expected number of events has come. A typical test gets a run ready, brings calls
// into rows, clears the fake's record if it will count requests, and then sends states. States
// arrive through the loop, so a check has to follow a Send or a Pump. The tests of the log texts
// and of number parsing need no session.
constexpr double kSecond = 1.0 / kSecondsPerDay;

// One publication as it was when made. The state and the handle are copied, because the row they
// come from is reset when its call ends and would no longer show them.
struct Published {
  bool info;
  int32_t callState;
  HCALL call;
};

// A run whose call states reach the model, on a clock the test moves.
class StateRun : public ActionRun {
 public:
  // The events are hooked up before HandleCallStates, so no state can be handled without being
  // recorded. The session is not started here: a test has to call Ready first.
  explicit StateRun(uint32_t holds = 1) : ActionRun(holds) {
    // Reads the member at each call, so a test moves the model's time just by changing clock.
    model.Now = [this] { return clock; };
    model.Events.PublishCallState = [this](TCallInfo& row) { published.push_back({false, row.CallState, row.CallID}); };
    model.Events.PublishCallInfo = [this](TCallInfo& row) { published.push_back({true, row.CallState, row.CallID}); };
    model.Events.LogCall = [this](TCallInfo* row) {
      // Stores a copy, since the model resets the row after the call is logged.
      logged.push_back(*row);
      return true;
    };
    model.Events.Minimize = [this] { ++minimized; };
    model.HandleCallStates();
  }
  // Sends a state of the fake's call and waits until the model has published for it (or bounded time).
  void Send(uint32_t driver, uint32_t state, size_t publications, uint32_t mode = 0) {
    // Publications and log entries count together. A DISCONNECTED is therefore sent with 2: one
    // publication and one logged call.
    size_t before = published.size() + logged.size();
    // A failed ASSERT leaves only this function, not the test that called it, so the test's own
    // checks still run afterwards.
    ASSERT_TRUE(control.CallState(driver, state, mode));
    ASSERT_TRUE(control.Sync());
    ASSERT_TRUE(Pump([&] { return published.size() + logged.size() >= before + publications; }));
    // The wait ends as soon as enough events have come. Handling what is still queued lets a
    // surplus publication show up in the test's exact comparisons.
    while (loop.RunPending() > 0) {
    }
  }
  // An outgoing call made on the device and brought into a bound state: its row's line (-1 when none).
  int Outgoing(const char* number, uint32_t state, uint32_t& driver) {
    // The state has to be one that binds a call and causes two publications, such as DIALING,
    // RINGBACK or CONNECTED; with another one Send would wait until its time runs out. The fake's
    // handle goes out through driver, for later states of the same call.
    HCALL call = NewCall(number);
    driver = Driver(call);
    Send(driver, state, 2);
    return model.FindLineByCall(call);
  }
  // Row 0 holds call while a consultation call is set up from it (a transfer or a conference by the state),
  // with digits pending; the fake's record starts anew.
  TCallInfo& HoldForConsultation(HCALL call, HCALL consult, uint32_t state, const char* digits) {
    // Writes the fields straight into the row instead of sending a state, so nothing is published
    // for the held call. The reference returned lets a test add further fields before the
    // consultation's first state arrives.
    TCallInfo& held = Row(0);
    held.CallID = call;
    held.CallState = static_cast<int32_t>(state);
    held.TransferPending = state == LINECALLSTATE_ONHOLDPENDTRANSFER;
    held.ConferencePending = state == LINECALLSTATE_ONHOLDPENDCONF;
    held.ConsultCallID = consult;
    held.DialExtension = digits;
    Line().m_hCallConsult = consult;
    // Making the calls left requests in the record. Clearing it last means that Asked returns only
    // what later states cause.
    control.ClearCalls();
    return held;
  }
  std::vector<int32_t> States() const {
    std::vector<int32_t> out;
    // Puts both kinds of publication into one list by sign: a CallState of a connected row gives
    // 256, a CallInfo of the same row gives -256.
    for (const Published& p : published) out.push_back(p.info ? -p.callState : p.callState);
    return out;
  }

  TDateTime clock = EncodeDateTime(2026, 12, 17, 9, 40, 0);
  std::vector<Published> published;
  std::vector<TCallInfo> logged;
  int minimized = 0;
};

TEST(CallStates, AnInboundCallIsBoundPublishedLoggedAndFreed) {
  StateRun run;
  ASSERT_TRUE(run.Ready());
  // The active line starts on the other row, so the later check that it is the call's row means
  // that it has moved.
  run.model.ActiveLine = 1;
  uint32_t driver = run.control.IncomingCall(0, "5551234");
  ASSERT_NE(driver, 0u);
  ASSERT_TRUE(run.Pump([&] { return run.published.size() >= 2; }));
  int line = run.model.FindLineIndexByCallState(LINECALLSTATE_OFFERING);
  ASSERT_GE(line, 0);
  // The reference stays good to the end of the test, because the reset clears the row in place.
  TCallInfo& row = run.Row(line);
  EXPECT_EQ(run.States(), (std::vector<int32_t>{2, 2})) << "the refresh's and the state's CallState";
  EXPECT_EQ(row.CallerNumber, "5551234");
  EXPECT_FALSE(row.Outbound);
  EXPECT_TRUE(row.LogCall);
  EXPECT_EQ(row.Status, csRinging);
  EXPECT_EQ(row.StatusName, "RINGING");
  EXPECT_DOUBLE_EQ(row.OfferTime, run.clock);
  EXPECT_EQ(row.Reason, 0x1);

  run.clock += 5 * kSecond;
  run.Send(driver, LINECALLSTATE_CONNECTED, 2);
  EXPECT_EQ(run.model.ActiveLine, line);
  EXPECT_DOUBLE_EQ(row.ConnectedTime, run.clock);
  EXPECT_TRUE(row.Connected);

  run.clock += 100 * kSecond;
  // Kept before the call ends, since the reset sets the row's handle to 0.
  HCALL call = row.CallID;
  run.Send(driver, LINECALLSTATE_DISCONNECTED, 2);
  // The list covers the whole call: two publications for the offer, two for the connect and one
  // for the end. The second event awaited for the end is the log entry.
  EXPECT_EQ(run.States(), (std::vector<int32_t>{2, 2, 256, 256, 16384}));
  EXPECT_EQ(run.published.back().call, call) << "published before the reset";
  ASSERT_EQ(run.logged.size(), 1u);
  EXPECT_TRUE(run.logged[0].Connected);
  EXPECT_FALSE(run.logged[0].Outbound);
  // The clock moved 5 seconds while ringing and 100 while connected; only the 100 lie between the
  // connect and the end.
  EXPECT_EQ(SpanSeconds(run.logged[0].EndTime - run.logged[0].ConnectedTime), 100);
  EXPECT_EQ(row.CallID, 0u) << "the row is free again";
  EXPECT_FALSE(row.LogCall);

  run.published.clear();
  ASSERT_TRUE(run.control.CallState(driver, LINECALLSTATE_IDLE));
  ASSERT_TRUE(run.control.Sync());
  // That nothing happens cannot be waited for, so the loop runs for 300 ms with a condition that
  // is never met. The false it returns is expected and ignored.
  run.Pump([] { return false; }, 300);
  EXPECT_TRUE(run.published.empty()) << "the IDLE after the end finds no row";
  EXPECT_EQ(run.logged.size(), 1u);
}

TEST(CallStates, TwoHoldsAreSummedAndTheFirstConnectStays) {
  StateRun run;
  ASSERT_TRUE(run.Ready());
  uint32_t driver = 0;
  int line = run.Outgoing("2002", LINECALLSTATE_CONNECTED, driver);
  ASSERT_GE(line, 0);
  TCallInfo& row = run.Row(line);
  TDateTime connected = row.ConnectedTime;
  // Each step gives a state and its time in seconds after the connect. The holds last from 10 to
  // 15 and from 20 to 30, so 5 + 10 = 15 seconds are expected.
  const std::pair<uint32_t, double> steps[] = {
      {LINECALLSTATE_ONHOLD, 10}, {LINECALLSTATE_CONNECTED, 15}, {LINECALLSTATE_ONHOLD, 20},
      {LINECALLSTATE_CONNECTED, 30}};
  for (const auto& [state, after] : steps) {
    run.clock = connected + after * kSecond;
    // A return from hold publishes twice, like a first connect, while a hold publishes once.
    run.Send(driver, state, state == LINECALLSTATE_CONNECTED ? 2 : 1);
  }
  EXPECT_EQ(SpanSeconds(row.HoldTotal), 15);
  // A return from hold must not restart the connected time, or the call's length would be counted
  // from the last hold.
  EXPECT_DOUBLE_EQ(row.ConnectedTime, connected);
  EXPECT_FALSE(row.OnHold);
  EXPECT_EQ(row.HoldStart, 0);
}

TEST(CallStates, ExtensionDigitsAreDialledAtTheFirstConnectOnly) {
  StateRun run;
  ASSERT_TRUE(run.Ready());
  uint32_t driver = 0;
  int line = run.Outgoing("2002", LINECALLSTATE_RINGBACK, driver);
  ASSERT_GE(line, 0);
  // The digits are set while the call still rings, so the connect below is the first one and finds
  // them.
  run.Row(line).DialExtension = "123";
  run.control.ClearCalls();
  run.Send(driver, LINECALLSTATE_CONNECTED, 2);
  EXPECT_TRUE(run.Row(line).DialExtension.empty());
  // Connects a second time. The digits were removed from the row when they were dialled, so this
  // connect has none left to send.
  run.Send(driver, LINECALLSTATE_ONHOLD, 1);
  run.Send(driver, LINECALLSTATE_CONNECTED, 2);
  auto dialled = run.Asked("TSPI_lineDial");
  ASSERT_EQ(dialled.size(), 1u);
  EXPECT_EQ(dialled[0].Text("dest"), "123");
}

TEST(CallStates, StatesOutsideTheTableTouchNothing) {
  StateRun run;
  ASSERT_TRUE(run.Ready());
  uint32_t driver = 0;
  int line = run.Outgoing("2002", LINECALLSTATE_DIALING, driver);
  ASSERT_GE(line, 0);
  run.published.clear();
  // The last value has the bits of two states set at once. States are compared as whole values, so
  // it must not be taken for either of them.
  for (uint32_t state : {LINECALLSTATE_UNKNOWN, 0x00010000u, 0x3u}) {
    ASSERT_TRUE(run.control.CallState(driver, state));
  }
  ASSERT_TRUE(run.control.Sync());
  run.Pump([] { return false; }, 300);
  EXPECT_TRUE(run.published.empty());
  EXPECT_EQ(run.Row(line).CallState, static_cast<int32_t>(LINECALLSTATE_DIALING));
  // A call no row knows is bound only in a bound state.
  HCALL stray = run.NewCall("2003");
  ASSERT_TRUE(run.control.CallState(run.Driver(stray), LINECALLSTATE_CONFERENCED));
  ASSERT_TRUE(run.control.Sync());
  run.Pump([] { return false; }, 300);
  // CONFERENCED is handled for a call that already has a row, but gives no row to one that has
  // none.
  EXPECT_LT(run.model.FindLineByCall(stray), 0);
  EXPECT_TRUE(run.published.empty());
}

// A consultation that only rings can already complete the transfer. Pending digits hold this back,
// because they can be dialled only after the connect; a blind transfer does not wait for them.
TEST(CallStates, AConsultationCallCompletesAnAutomaticTransferOnlyWithoutDigits) {
  struct Case {
    const char* name;
    const char* digits;  // pending on the line that set up the transfer
    bool blind, completed;
  };
  const Case cases[] = {
      {"no digits", "", false, true},
      {"digits pending", "55", false, false},
      {"digits pending, blind transfer", "55", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRun run(2);  // two rows on the address: the consultation call gets the second
    ASSERT_TRUE(run.Ready());
    run.settings.Options->AutoTransfer = true;
    HCALL call = run.NewCall("2002");
    HCALL consult = run.NewCall("2003");
    // BlindTransfer is set on the held row before the consultation's state is sent, since that
    // state decides about the completion.
    run.HoldForConsultation(call, consult, LINECALLSTATE_ONHOLDPENDTRANSFER, c.digits).BlindTransfer = c.blind;
    run.Send(run.Driver(consult), LINECALLSTATE_RINGBACK, 2);
    int line = run.model.FindLineByCall(consult);
    // Row 0 belongs to the held call, so a correct binding gives a row above 0.
    ASSERT_GT(line, 0);
    EXPECT_EQ(run.Row(line).AddressID, 0);
    EXPECT_EQ(run.Row(line).LinkedLine, 0);
    EXPECT_TRUE(run.Row(line).Transfered);
    // With "55" pending and no blind transfer the count is 0 after RINGBACK; with an empty text or
    // a blind transfer it is 1.
    EXPECT_EQ(run.Asked("TSPI_lineCompleteTransfer").size(), c.completed ? 1u : 0u);
  }
}

// A transfer or a conference set up from a connected call and completed by hand from the consultation's row.
// The held call's state may come before the reply that names the new calls, or after the consultation's first
// state (which waits behind that reply): the consultation is linked to the held call either way.
TEST(CallStates, AConsultationCompletesFromItsRowWhereverTheHeldCallsStateCame) {
  struct Case {
    const char* name;
    bool conference, heldStateFirst;
    HCALL before;  // the line's consultation and conference calls before the request
  };
  const Case cases[] = {
      {"transfer, the held call's state after the consultation's", false, false, 0},
      {"transfer, the held call's state before the reply", false, true, 0},
      {"transfer, the held call's state before the reply, the line naming earlier calls", false, true, 0x7777},
      {"conference, the held call's state before the reply", true, true, 0},
      {"conference, the held call's state before the reply, the line naming earlier calls", true, true, 0x7777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRun run(2);
    ASSERT_TRUE(run.Ready());
    uint32_t held = 0;
    const int line = run.Outgoing("2002", LINECALLSTATE_CONNECTED, held);
    ASSERT_EQ(line, 0);
    const char* setupName = c.conference ? "TSPI_lineSetupConference" : "TSPI_lineSetupTransfer";
    // In the conference cases the held call goes to CONFERENCED, not to a hold state.
    const uint32_t heldState = c.conference ? LINECALLSTATE_CONFERENCED : LINECALLSTATE_ONHOLDPENDTRANSFER;
    // Late keeps the reply back until Complete is called, so the test chooses whether the held
    // call's state comes before or after it. It has to be set before the request is made.
    ASSERT_TRUE(run.control.SetOutcome(setupName, testing_tapi::FakeTspControl::Mode::Late));
    // With 0x7777 the line already names calls of an earlier step. A held state that comes before
    // the reply then meets these old handles, and the link must still end at the new consultation.
    run.Line().m_hCallConsult = run.Line().m_hCallConference = c.before;
    // The request starts from the active line, which the connect above has set to the call's row.
    ASSERT_TRUE(c.conference ? run.model.LineConference(run.model.ActiveLine, "2005", "", "", "", "")
                             : run.model.LineTransfer(run.model.ActiveLine, "2005", "", "", "", "", false));
    testing_tapi::TspiCall setup;
    ASSERT_TRUE(run.control.WaitForCall(setupName, &setup));
    if (c.heldStateFirst) run.Send(held, heldState, 1);
    ASSERT_TRUE(run.control.Complete(setup.Num("req"), 0));
    // The fake reported the new calls' states with the request; they reach the controller behind the reply.
    ASSERT_TRUE(run.Pump([&] {
      // Both conditions are needed. While the handle is still 0, the search alone would succeed at
      // once, because it finds an idle row for 0.
      return run.Line().m_hCallConsult != c.before && run.model.FindLineByCall(run.Line().m_hCallConsult) >= 0;
    }));
    if (!c.heldStateFirst) run.Send(held, heldState, 1);
    const HCALL consult = run.Line().m_hCallConsult;
    const int consultation = run.model.FindLineByCall(consult);
    EXPECT_EQ(run.model.ActiveLine, consultation);
    EXPECT_EQ(run.Row(consultation).LinkedLine, line);

    // The fake records its own handles, not the controller's, so both are translated for the
    // comparison below.
    const uint32_t consultDriver = run.Driver(consult);
    const uint32_t conferenceDriver = c.conference ? run.Driver(run.Line().m_hCallConference) : 0;
    run.control.ClearCalls();
    // Starts from the consultation's row, which is now the active line. The model has to find the
    // held call through LinkedLine, or it would take this for a new request.
    ASSERT_TRUE(c.conference ? run.model.LineCompleteConference(run.model.ActiveLine)
                             : run.model.LineCompleteTransfer(run.model.ActiveLine));
    EXPECT_TRUE(run.Asked(setupName).empty()) << "no second request from the consultation";
    std::vector<testing_tapi::TspiCall> completed =
        run.Asked(c.conference ? "TSPI_lineAddToConference" : "TSPI_lineCompleteTransfer");
    ASSERT_EQ(completed.size(), 1u);
    // The two requests name different calls beside the consultation: adding to a conference names
    // the conference call, completing a transfer names the held call.
    EXPECT_EQ(completed[0].Num(c.conference ? "hdConf" : "hdCall"), c.conference ? conferenceDriver : held);
    EXPECT_EQ(completed[0].Num("hdConsult"), consultDriver);
  }
}

TEST(CallStates, AConferenceCallsStateRefreshesTheConsultationRowAlone) {
  StateRun run(2);
  ASSERT_TRUE(run.Ready());
  uint32_t first = 0, second = 0;
  int held = run.Outgoing("2002", LINECALLSTATE_CONNECTED, first);
  int consult = run.Outgoing("2003", LINECALLSTATE_CONNECTED, second);
  ASSERT_GE(held, 0);
  ASSERT_GE(consult, 0);
  HCALL conference = run.NewCall("2004");  // no row knows it
  // The line is the only place that knows the conference call. Its states are matched through this
  // handle and passed on to the row of the line's consultation call.
  run.Line().m_hCallConference = conference;
  run.Line().m_hCallConsult = run.Row(consult).CallID;
  // Set by hand so that the check below sees CONFERENCED clear it.
  run.Row(held).Conference = true;
  run.published.clear();
  run.Send(first, LINECALLSTATE_CONFERENCED, 1);
  EXPECT_EQ(run.States(), (std::vector<int32_t>{2048}));
  // The held row takes both handles over from the line when its state arrives.
  EXPECT_EQ(run.Row(held).ConferenceCallID, conference);
  EXPECT_EQ(run.Row(held).ConsultCallID, run.Row(consult).CallID);
  EXPECT_FALSE(run.Row(held).Conference);

  run.Row(consult).ConferencePending = true;
  run.published.clear();
  // The hold belongs to the conference call, so the consultation row keeps its own state,
  // CONNECTED, and only its flags change.
  run.Send(run.Driver(conference), LINECALLSTATE_ONHOLD, 1);
  EXPECT_EQ(run.States(), (std::vector<int32_t>{-256})) << "one CallInfo of the consultation row, no CallState";
  EXPECT_TRUE(run.Row(consult).HeldInConference);
  EXPECT_TRUE(run.Row(consult).Conferenced);
  EXPECT_FALSE(run.Row(consult).ConferencePending);
  // The conference call got no row from its state, although the second row of each address was
  // there to take it.
  EXPECT_LT(run.model.FindLineByCall(conference), 0);
}

TEST(CallStates, AutoMinimizeWaitsForTheLastCallToEnd) {
  StateRun run(2);
  ASSERT_TRUE(run.Ready());
  run.settings.Options->AutoMinimize = true;
  uint32_t first = 0, second = 0;
  ASSERT_GE(run.Outgoing("2002", LINECALLSTATE_CONNECTED, first), 0);
  ASSERT_GE(run.Outgoing("2003", LINECALLSTATE_RINGBACK, second), 0);
  // This call ends without ever being connected and is still logged, which is why two entries are
  // expected at the end.
  run.Send(second, LINECALLSTATE_DISCONNECTED, 2);
  EXPECT_EQ(run.minimized, 0) << "the other row is still connected";
  run.Send(first, LINECALLSTATE_DISCONNECTED, 2);
  EXPECT_EQ(run.minimized, 1);
  EXPECT_EQ(run.logged.size(), 2u);
}

TEST(CallStates, TheRefreshFillsTheLogTextsFromTheOrigin) {
  struct Case {
    const char* name;
    uint32_t origin;
    bool nameSupplied;
    bool outbound;
    const char *otherNumber, *otherName, *positionNumber;
  };
  // For an outbound or conference call the other party is the called side and the position is the
  // caller; for an inbound or unavailable origin it is the reverse. A supplied name is kept in the
  // conference case, but not without an origin, where "No Caller ID" replaces it.
  const Case cases[] = {
      {"outbound", LINECALLORIGIN_OUTBOUND, false, true, "2002", "Bob", "2001"},
      {"conference", LINECALLORIGIN_CONFERENCE, true, true, "2002", "Kept", "2001"},
      {"inbound", LINECALLORIGIN_INBOUND, false, false, "2001", "Alice", "2002"},
      {"unavailable", LINECALLORIGIN_UNAVAIL, false, false, "2001", "Alice", "2002"},
      {"no origin", 0, true, true, "", "No Caller ID", ""},
  };
  TFormSettings settings;
  TCallModel model{settings};
  for (const Case& c : cases) {
    TCallInfo row;
    row.Origin = static_cast<int32_t>(c.origin);
    row.CalledNumber = "2002";
    row.CalledName = "Bob";
    row.CallerNumber = "2001";
    row.CallerName = "Alice";
    row.OtherPartyName = "Kept";
    row.NameSupplied = c.nameSupplied;
    int infos = 0;
    // The previous case's handler refers to a counter that no longer exists, so the events are
    // emptied before the new one is set.
    model.Events = {};
    model.Events.PublishCallInfo = [&infos](TCallInfo&) { ++infos; };
    ASSERT_TRUE(model.ShowCallInfo(&row));
    EXPECT_EQ(infos, 1) << c.name;
    EXPECT_EQ(row.Outbound, c.outbound) << c.name;
    EXPECT_EQ(row.OtherPartyNumber, c.otherNumber) << c.name;
    EXPECT_EQ(row.OtherPartyName, c.otherName) << c.name;
    EXPECT_EQ(row.PositionNumber, c.positionNumber) << c.name;
    // The state's twin publishes and sets the direction, but keeps the log texts.
    TCallInfo twin;
    twin.Origin = row.Origin;
    twin.CalledNumber = "2002";
    ASSERT_TRUE(model.ShowCallState(&twin));
    EXPECT_TRUE(twin.OtherPartyNumber.empty()) << c.name;
    EXPECT_TRUE(twin.OtherPartyName.empty()) << c.name;
  }
  EXPECT_FALSE(model.ShowCallInfo(nullptr));
}

// The whole text has to be a number that fits 32 bits. A trailing letter as in "1x", an empty text
// or a value too large gives 0, the same as "0", so the result does not tell a bad text from a
// real zero.
TEST(CallStates, TheCallInformationTextReadsAsTheRemoteMultilineMark) {
  const std::pair<const char*, int32_t> cases[] = {
      {"1", 1}, {"0", 0}, {"", 0}, {"x", 0}, {"1x", 0}, {"-3", -3}, {"99999999999", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(RemoteMultilineOf(text), value) << text;
}

TEST(CallStates, AConsultationThatConnectsDialsThePendingDigitsAndCompletesTheAutomaticStep) {
  struct Case {
    const char* name;
    uint32_t heldState;  // the state of the call that set up the consultation
    bool transfer, automatic;
    const char* digits;  // pending on that call's row
    const char* completion;
  };
  const Case cases[] = {
      {"conference, automatic, digits", LINECALLSTATE_ONHOLDPENDCONF, false, true, "55", "TSPI_lineAddToConference"},
      {"conference by hand", LINECALLSTATE_ONHOLDPENDCONF, false, false, "", nullptr},
      {"transfer, automatic, digits", LINECALLSTATE_ONHOLDPENDTRANSFER, true, true, "7", "TSPI_lineCompleteTransfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRun run(2);
    ASSERT_TRUE(run.Ready());
    // Only the option that fits the held call is switched on, so a completion of the other kind
    // would be an error.
    run.settings.Options->AutoConference = !c.transfer && c.automatic;
    run.settings.Options->AutoTransfer = c.transfer && c.automatic;
    // The calls report no state when made: no row knows them until the test says so.
    ASSERT_TRUE(run.control.SetMadeCallState(0));
    HCALL call = run.NewCall("2002");
    HCALL conference = run.NewCall("2004");
    HCALL consult = run.NewCall("2003");
    run.Line().m_hCallConference = conference;
    TCallInfo& held = run.HoldForConsultation(call, consult, c.heldState, c.digits);
    // The held call's own state is never sent here, so the conference handle that it would copy
    // from the line is written by hand.
    held.ConferenceCallID = conference;

    // The first state only binds the consultation to a row and links it to row 0. Digits are still
    // waiting at this point; the connect below dials them.
    run.Send(run.Driver(consult), LINECALLSTATE_RINGBACK, 2);
    int line = run.model.FindLineByCall(consult);
    ASSERT_EQ(line, 1);
    EXPECT_EQ(run.Row(line).LinkedLine, 0);
    EXPECT_EQ(run.Row(line).Conference, !c.transfer) << "marked from the held call's state";
    EXPECT_EQ(run.Row(line).Transfered, c.transfer);
    run.Send(run.Driver(consult), LINECALLSTATE_CONNECTED, 2);
    EXPECT_EQ(run.model.ActiveLine, line);
    // The digits sit on the held row but are dialled on the consultation, so the model has to
    // follow the link to fetch and clear them.
    EXPECT_TRUE(held.DialExtension.empty()) << "the digits were taken from the held call's row";
    std::vector<testing_tapi::TspiCall> dialled = run.Asked("TSPI_lineDial");
    // An empty text starts with the null character, which counts as false: no dial request is
    // expected then.
    ASSERT_EQ(dialled.size(), *c.digits ? 1u : 0u);
    if (*c.digits) {
      EXPECT_EQ(dialled[0].Text("dest"), c.digits);
      EXPECT_EQ(dialled[0].Num("hdCall"), run.Driver(consult)) << "dialled on the consultation";
    }
    // Both requests are checked in each case, so a wrong completion is noticed as well as a
    // missing one. Where completion is null, neither may appear.
    for (const char* completion : {"TSPI_lineAddToConference", "TSPI_lineCompleteTransfer"}) {
      bool expected = c.completion && std::string(c.completion) == completion;
      EXPECT_EQ(run.Asked(completion).size(), expected ? 1u : 0u) << completion;
    }
    // A failed EXPECT does not stop the test, so the size is tested again before the first element
    // is read.
    if (c.completion && !c.transfer && run.Asked("TSPI_lineAddToConference").size() == 1) {
      const testing_tapi::TspiCall added = run.Asked("TSPI_lineAddToConference")[0];
      EXPECT_EQ(added.Num("hdConf"), run.Driver(conference));
      EXPECT_EQ(added.Num("hdConsult"), run.Driver(consult));
      EXPECT_FALSE(held.ConferencePending);
    }
  }
}

TEST(CallStates, ConferenceStatesMoveTheRowsFlagsAndTimes) {
  StateRun run;
  ASSERT_TRUE(run.Ready());
  uint32_t driver = 0;
  int line = run.Outgoing("2002", LINECALLSTATE_CONNECTED, driver);
  ASSERT_GE(line, 0);
  TCallInfo& row = run.Row(line);
  HCALL conference = run.NewCall("2004");
  HCALL consult = run.NewCall("2003");
  run.Line().m_hCallConference = conference;
  run.Line().m_hCallConsult = consult;
  // Moved away from the call's row, so the check after the next state shows that the state selects
  // it. The same is done again before CONFERENCED.
  run.model.ActiveLine = 1;
  run.clock += 10 * kSecond;
  run.published.clear();

  run.Send(driver, LINECALLSTATE_ONHOLDPENDCONF, 1);
  EXPECT_EQ(run.States(), (std::vector<int32_t>{0x1000}));
  EXPECT_TRUE(row.Conference);
  EXPECT_FALSE(row.Conferenced);
  EXPECT_EQ(row.ConferenceCallID, conference);
  EXPECT_EQ(row.ConsultCallID, consult);
  // The clock went on 10 seconds after the connect, so this time can come only from the hold.
  EXPECT_DOUBLE_EQ(row.HoldStart, run.clock);
  EXPECT_EQ(row.Status, csConference);
  EXPECT_EQ(run.model.ActiveLine, line);

  run.model.ActiveLine = 1;
  // Set by hand, because the state before does not set them; CONFERENCED has to clear them along
  // with Conference.
  row.ConferencePending = row.PendConference = true;
  run.clock += 5 * kSecond;
  run.Send(driver, LINECALLSTATE_CONFERENCED, 1);
  EXPECT_FALSE(row.Conference);
  EXPECT_FALSE(row.PendConference);
  EXPECT_FALSE(row.ConferencePending);
  // Joining the conference starts the connected time anew, here 15 seconds after the first
  // connect. A return from a plain hold keeps the old time instead.
  EXPECT_DOUBLE_EQ(row.ConnectedTime, run.clock);
  EXPECT_EQ(row.StatusName, "CONFERENCE");
  EXPECT_EQ(run.model.ActiveLine, line);
}

TEST(CallStates, AnOfferedCallIsSelectedOnlyWhenTheActiveLineIsFree) {
  StateRun run(2);
  ASSERT_TRUE(run.Ready());
  // The active line is an idle row of the other address: the offered call's row is selected.
  run.model.SetActiveLine(2);
  uint32_t first = run.control.IncomingCall(0, "5551234");
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(run.Pump([&] { return run.published.size() >= 2; }));
  EXPECT_EQ(run.model.ActiveLine, 0);
  // Talking on it, a second call offered on the other address leaves the active line where it is.
  run.Send(first, LINECALLSTATE_CONNECTED, 2);
  // Counted just before the call, because Send cannot be used for it: the call has no handle at
  // the fake until IncomingCall makes it.
  size_t before = run.published.size();
  testing_tapi::CallScript second;
  second.caller = "5559876";
  ASSERT_NE(run.control.IncomingCall(0, second), 0u);
  ASSERT_TRUE(run.Pump([&] { return run.published.size() >= before + 2; }));
  EXPECT_EQ(run.model.ActiveLine, 0);
}

}  // namespace
