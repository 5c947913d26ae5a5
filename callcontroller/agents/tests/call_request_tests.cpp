// The call-control requests and the line query in the program's own process: a request text goes through the
// dispatcher, which hands it to the main loop, where the handler acts on the call model with the fake provider
// behind it; what the fake is asked and what the requester gets back are checked.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callcontroller/agents/CallRequests.h"
#include "callcontroller/agents/Dispatcher.h"
#include "callcontroller/calls/tests/calls_fixture.h"

namespace {

using calls_test::ActionRun;

// Passed as the sender of the requests; the replies must come back addressed to the same name.
constexpr const char* kRequester = "zvPopup_FreeToolbar";

// Each line gets its CRLF, the last one as well, as the request and reply texts here have it.
std::string Text(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The call model of ActionRun with the dispatcher and the request handlers in front of it; the replies are
// recorded with the thread they were sent from.
class RequestRun : public ActionRun {
 public:
  // The model and the loop belong to the base class and therefore exist before the context and the
  // dispatcher are built from them. The dispatcher gets a function that posts to the loop, so a
  // request becomes a loop item instead of running inside OnMessage.
  RequestRun()
      : context{model,
                [this](const std::string& requester, const std::string& text) {
                  // Recording takes the lock whatever thread sends the reply; the readers of both
                  // vectors use the same lock.
                  std::lock_guard guard(lock);
                  // Joins requester and text with a bar, so one string comparison checks the
                  // addressee and the content together.
                  replies.push_back(requester + "|" + text);
                  replyThreads.push_back(std::this_thread::get_id());
                  return true;
                },
                "MyPhoneName"},
        dispatcher([this](std::function<void()> item) { return loop.Poster().Post(std::move(item)); },
                   [] { return false; }, {}) {
    // Runs in the constructor body, when the reply vectors and the lock declared further down have
    // been built as well.
    InstallCallRequests(dispatcher, context);
  }

  // Hands the text to the dispatcher as a receive thread would, runs the main loop, and waits for the
  // provider's reports of what the handler asked.
  void Send(const std::string& text) {
    dispatcher.OnMessage(kRequester, text.c_str(), 1);
    // Repeats until RunPending reports nothing run, so an item posted while another one runs is
    // handled before the checks too.
    while (loop.RunPending() > 0) {
    }
    EXPECT_TRUE(control.Sync());
  }
  std::vector<std::string> Replies() {
    // The copy is made under the lock, so the caller can compare it without holding the lock.
    std::lock_guard guard(lock);
    return replies;
  }
  void ClearReplies() {
    std::lock_guard guard(lock);
    // Both vectors are emptied under one lock, which keeps a reply and its thread at the same
    // index.
    replies.clear();
    replyThreads.clear();
  }
  // Everything the handler asked of the provider, by function name, beyond the look-ups.
  std::vector<std::string> Requests() {
    // The look-ups of call info and call status are left out, so a case still counts as asking
    // nothing when the model merely reads about a call.
    std::vector<std::string> out;
    for (const auto& c : Asked(""))
      if (c.name != "TSPI_lineGetCallInfo" && c.name != "TSPI_lineGetCallStatus") out.push_back(c.name);
    return out;
  }

  TCallRequestContext context;
  TRequestDispatcher dispatcher;
  std::mutex lock;
  std::vector<std::string> replies;
  std::vector<std::thread::id> replyThreads;
};

// One row of the table test. The request is a function because some texts contain the call handle,
// which is known only once the case has begun. The setup may be empty; the check may not, since
// the loop calls it without testing it.
struct RequestCase {
  const char* name;
  std::function<void(RequestRun&, HCALL call)> setup;
  std::function<std::string(RequestRun&, HCALL call)> request;
  std::function<void(RequestRun&, HCALL call)> check;
};

// Writes handle and state straight into the row, without a provider event, so a case can place the
// call on either line in whatever state it needs. The cast is there because the row keeps the
// state signed.
void OnLine(RequestRun& r, int line, HCALL call, uint32_t state) {
  r.Row(line).CallID = call;
  r.Row(line).CallState = static_cast<int32_t>(state);
}

// Has the signature of a case's check, so it can be named in the table directly. It relies on Send
// having emptied the loop and synchronised with the provider, otherwise a late request would go
// unnoticed.
void NothingAsked(RequestRun& r, HCALL) { EXPECT_TRUE(r.Requests().empty()); }

// The provider was asked for function on the call, and not for unwanted. The first such request is the
// handler's (the session drops a disconnected call once more itself).
std::function<void(RequestRun&, HCALL)> AskedOnTheCall(const char* function, const char* unwanted = nullptr) {
  // Captures the two pointers by value, not the characters, so the arguments must outlive the
  // returned function. String literals do.
  return [=](RequestRun& run, HCALL call) {
    auto asked = run.Asked(function);
    // A failed ASSERT leaves this lambda alone, so the loop over the cases goes on with the next
    // one.
    ASSERT_FALSE(asked.empty());
    // The provider knows the call by its own handle, so the model's handle is translated with
    // Driver before the two are compared.
    EXPECT_EQ(asked[0].Num("hdCall"), run.Driver(call));
    if (unwanted) {
      EXPECT_TRUE(run.Asked(unwanted).empty()) << unwanted;
    }
  };
}

TEST(CallRequests, EachRequestAsksTheProviderWhatItNames) {
  // One run serves the whole table. The size checks of exactly one request therefore depend on
  // BeginCase separating the record of a case from that of the case before.
  RequestRun r;
  ASSERT_TRUE(r.Ready());
  // Wraps a constant text as a request function. The text is captured by value because the
  // argument is gone when the case runs.
  auto fixed = [](std::string text) { return [text](RequestRun&, HCALL) { return text; }; };
  const std::string digits25 = "1234567890123456789012345";
  RequestCase cases[] = {
      {"dial without line_id: the first idle line, the first 20 of 25 digits",
       [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineDial\r\nNumber=" + digits25 + "\r\nName=Ann\r\n"),
       [&](RequestRun& run, HCALL) {
         auto made = run.Asked("TSPI_lineMakeCall");
         ASSERT_EQ(made.size(), 1u);
         EXPECT_EQ(made[0].Text("dest"), digits25.substr(0, 20));
         // the call parameters name the address of line 1 (total/bearer/media/flags/mode/address/...)
         std::string params = made[0].Text("params");
         // Each pass removes the text up to and including the first slash. Five passes drop total,
         // bearer, media, flags and mode, which leaves the address in front.
         for (int field = 0; field < 5; ++field) params = params.substr(params.find('/') + 1);
         EXPECT_EQ(params.substr(0, params.find('/')), "1") << made[0].Text("params");
         // The connected call on row 0 must not turn a plain dial into a transfer.
         EXPECT_TRUE(run.Asked("TSPI_lineSetupTransfer").empty());
       }},
      {"dial without line_id and no idle line: nothing",
       [](RequestRun& run, HCALL call) {
         // One row is connected and the other on hold, which shows that a held line does not count
         // as idle.
         OnLine(run, 0, call, LINECALLSTATE_CONNECTED);
         OnLine(run, 1, call, LINECALLSTATE_ONHOLD);
       },
       fixed("ViewClass=LineDial\r\nNumber=2001\r\n"), NothingAsked},
      {"dial with an empty number: nothing", {}, fixed("ViewClass=LineDial\r\nNumber=\r\nline_id=0\r\n"),
       NothingAsked},
      {"dial without a number: nothing", {}, fixed("ViewClass=LineDial\r\nline_id=0\r\n"), NothingAsked},
      {"dial on a line_id that is not a number: nothing", {}, fixed("ViewClass=LineDial\r\nNumber=2001\r\nline_id=x1\r\n"),
       NothingAsked},
      {"continue dial on a connected line: the digits on its call",
       [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineContinueDial\r\nNumber=55\r\nline_id=0\r\n"),
       [](RequestRun& run, HCALL call) {
         // The digits go to the call that exists, through lineDial with its handle, instead of
         // starting a new call.
         auto dialled = run.Asked("TSPI_lineDial");
         ASSERT_EQ(dialled.size(), 1u);
         EXPECT_EQ(dialled[0].Text("dest"), "55");
         EXPECT_EQ(dialled[0].Num("hdCall"), run.Driver(call));
       }},
      {"answer: the row's call", [](RequestRun& run, HCALL call) { OnLine(run, 1, call, LINECALLSTATE_OFFERING); },
       fixed("ViewClass=LineAnswer\r\nline_id=1\r\n"),
       AskedOnTheCall("TSPI_lineAnswer")},
      {"answer without line_id: nothing", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_OFFERING); },
       fixed("ViewClass=LineAnswer\r\n"), NothingAsked},
      {"answer with line_id x1: nothing", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_OFFERING); },
       fixed("ViewClass=LineAnswer\r\nline_id=x1\r\n"), NothingAsked},
      {"drop: the row's call", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineDrop\r\nline_id=0\r\n"),
       AskedOnTheCall("TSPI_lineDrop")},
      {"hang up: the row's call", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineHangup\r\nline_id=0\r\n"),
       AskedOnTheCall("TSPI_lineDrop")},
      {"hold on a connected call: held", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineHold\r\nline_id=0\r\n"),
       AskedOnTheCall("TSPI_lineHold", "TSPI_lineUnhold")},
      {"hold on a held call: resumed", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_ONHOLD); },
       fixed("ViewClass=LineHold\r\nline_id=0\r\n"),
       AskedOnTheCall("TSPI_lineUnhold")},
      {"unhold on a connected call: nothing",
       [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineUnhold\r\nline_id=0\r\n"), NothingAsked},
      {"unhold on a held call: resumed", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_ONHOLD); },
       fixed("ViewClass=LineUnhold\r\nline_id=0\r\n"),
       AskedOnTheCall("TSPI_lineUnhold", "TSPI_lineHold")},
      {"set up a transfer with line_id 3: on the active line",
       [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineSetupTransfer\r\nNumber=2002\r\nline_id=3\r\n"),
       [](RequestRun& run, HCALL call) {
         // The call is on row 0 although the request says 3, so the number is not used to choose
         // the row. It still matters: the next case sends -1 and nothing is asked.
         auto setup = run.Asked("TSPI_lineSetupTransfer");
         ASSERT_EQ(setup.size(), 1u);
         EXPECT_EQ(setup[0].Num("hdCall"), run.Driver(call));
         // Besides the request to the provider, the row must remember that a transfer is under
         // way.
         EXPECT_TRUE(run.Row(0).TransferPending);
       }},
      {"set up a transfer with line_id -1: nothing",
       [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineSetupTransfer\r\nNumber=2002\r\nline_id=-1\r\n"), NothingAsked},
      {"complete a transfer without anything pending: a blind set-up on the active line",
       [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineCompleteTransfer\r\nline_id=1\r\n"),
       [](RequestRun& run, HCALL call) {
         auto setup = run.Asked("TSPI_lineSetupTransfer");
         ASSERT_EQ(setup.size(), 1u);
         EXPECT_EQ(setup[0].Num("hdCall"), run.Driver(call));
         EXPECT_TRUE(run.Row(0).BlindTransfer);
       }},
      {"set up a conference: on the named line",
       [](RequestRun& run, HCALL call) { OnLine(run, 1, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineSetupConference\r\nNumber=2003\r\nline_id=1\r\ncall_id=77\r\n"),
       [](RequestRun& run, HCALL call) {
         // Here line_id does choose the row. The call_id of 77 has to be a number to get past the
         // reading, but the handle used is the one in the row; the next case fails on abc.
         auto setup = run.Asked("TSPI_lineSetupConference");
         ASSERT_EQ(setup.size(), 1u);
         EXPECT_EQ(setup[0].Num("hdCall"), run.Driver(call));
         EXPECT_TRUE(run.Row(1).ConferencePending);
       }},
      {"set up a conference whose call_id is not a number: nothing",
       [](RequestRun& run, HCALL call) { OnLine(run, 1, call, LINECALLSTATE_CONNECTED); },
       fixed("ViewClass=LineSetupConference\r\nNumber=2003\r\nline_id=1\r\ncall_id=abc\r\n"), NothingAsked},
      {"forward without Number: cancelled, no forward list", {}, fixed("ViewClass=LineForward\r\n"),
       [](RequestRun& run, HCALL) {
         // A missing Number and an empty one differ: without the key no list is passed, while the
         // next case passes a list with one entry. Without address_id the address is 0.
         auto forwarded = run.Asked("TSPI_lineForward");
         ASSERT_EQ(forwarded.size(), 1u);
         EXPECT_EQ(forwarded[0].Text("list"), "<none>");
         EXPECT_EQ(forwarded[0].Num("address"), 0u);
       }},
      {"forward with an empty Number: a list with an empty destination", {},
       fixed("ViewClass=LineForward\r\nNumber=\r\naddress_id=1\r\n"),
       [](RequestRun& run, HCALL) {
         auto forwarded = run.Asked("TSPI_lineForward");
         ASSERT_EQ(forwarded.size(), 1u);
         // The entry has the number in two places, as the case for 2009 shows; with an empty
         // Number both stay empty and the entry is still sent.
         EXPECT_EQ(forwarded[0].Text("list"), "1:" + std::to_string(LINEFORWARDMODE_UNCOND) + ",,");
         EXPECT_EQ(forwarded[0].Num("address"), 1u);
       }},
      {"forward to a number", {}, fixed("ViewClass=LineForward\r\nNumber=2009\r\n"),
       [](RequestRun& run, HCALL) {
         auto forwarded = run.Asked("TSPI_lineForward");
         ASSERT_EQ(forwarded.size(), 1u);
         EXPECT_EQ(forwarded[0].Text("list"), "1:" + std::to_string(LINEFORWARDMODE_UNCOND) + ",2009,2009");
       }},
      {"forward without an active line: nothing", [](RequestRun& run, HCALL) { run.model.SetActiveLine(-1); },
       fixed("ViewClass=LineForward\r\nNumber=2009\r\n"), NothingAsked},
      {"group pickup: the number as the group", {}, fixed("ViewClass=LinePickup\r\nNumber=501\r\nType=group\r\naddress_id=1\r\n"),
       [](RequestRun& run, HCALL) {
         // The type decides which argument takes the number. For group it is the group and the
         // destination is absent; the directed case below is the reverse.
         auto picked = run.Asked("TSPI_linePickup");
         ASSERT_EQ(picked.size(), 1u);
         EXPECT_EQ(picked[0].Text("group"), "501");
         EXPECT_EQ(picked[0].Text("dest"), "<none>");
         EXPECT_EQ(picked[0].Num("address"), 1u);
       }},
      {"directed pickup: the number as the destination", {}, fixed("ViewClass=LinePickup\r\nNumber=2004\r\nType=Direct\r\n"),
       [](RequestRun& run, HCALL) {
         auto picked = run.Asked("TSPI_linePickup");
         ASSERT_EQ(picked.size(), 1u);
         EXPECT_EQ(picked[0].Text("dest"), "2004");
         EXPECT_EQ(picked[0].Text("group"), "<none>");
         // No address_id was sent, so the pickup falls back to address 0.
         EXPECT_EQ(picked[0].Num("address"), 0u);
       }},
      {"pickup on a line that does not exist: nothing", {}, fixed("ViewClass=LinePickup\r\nNumber=2004\r\naddress_id=7\r\n"),
       NothingAsked},
      {"unpark: on the active line's address", [](RequestRun& run, HCALL) { run.model.SetActiveLine(1); },
       fixed("ViewClass=LineUnpark\r\nNumber=7001\r\n"),
       [](RequestRun& run, HCALL) {
         auto unparked = run.Asked("TSPI_lineUnpark");
         ASSERT_EQ(unparked.size(), 1u);
         EXPECT_EQ(unparked[0].Num("address"), 1u);
         EXPECT_EQ(unparked[0].Text("dest"), "7001");
       }},
      {"do-not-disturb with CallID 0: nothing", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_OFFERING); },
       fixed("ViewClass=LineDevSpecificDND\r\nLineID=0\r\nCallID=0\r\n"), NothingAsked},
      {"do-not-disturb with CallID -1: nothing", [](RequestRun& run, HCALL call) { OnLine(run, 0, call, LINECALLSTATE_OFFERING); },
       fixed("ViewClass=LineDevSpecificDND\r\nLineID=0\r\nCallID=-1\r\n"), NothingAsked},
      {"do-not-disturb with the row's CallID: the line instance, the phone's reference of the call and key 22",
       [](RequestRun& run, HCALL call) { OnLine(run, 1, call, LINECALLSTATE_OFFERING); },
       [](RequestRun&, HCALL call) {
         // The handle is written as a signed number, as the publications write it, so a handle
         // from 2^31 upwards would be sent with a minus sign.
         return "ViewClass=LineDevSpecificDND\r\nLineID=1\r\nCallID=" + std::to_string(static_cast<int32_t>(call)) +
                "\r\n";
       },
       [](RequestRun& run, HCALL call) {
         auto pressed = run.Asked("TSPI_lineDevSpecificFeature");
         ASSERT_EQ(pressed.size(), 1u);
         EXPECT_EQ(pressed[0].Num("feature"), PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO);
         // Three 32-bit words make the 12 bytes: line instance, call reference and key.
         EXPECT_EQ(pressed[0].Num("size"), 12u);
         // Checks the assumption behind the first data word: row 1 has AddressNumber 2, so the
         // word is that number and not the row's index.
         EXPECT_EQ(run.Row(1).AddressNumber, 2);
         // The middle word is the provider's handle of the call, not the CallID that came in the
         // request text.
         EXPECT_EQ(pressed[0].Text("data"), testing_tapi::DataWords({2, run.Driver(call), 22}));
       }},
      {"do-not-disturb for a call the line does not hold: nothing",
       [](RequestRun& run, HCALL call) { OnLine(run, 1, call, LINECALLSTATE_OFFERING); },
       [](RequestRun&, HCALL call) {
         // The CallID is valid but sits on row 1, while LineID says 0. Both must agree before a
         // key press is sent.
         return "ViewClass=LineDevSpecificDND\r\nLineID=0\r\nCallID=" + std::to_string(static_cast<int32_t>(call)) +
                "\r\n";
       },
       NothingAsked},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Begins the case with one new call, which the setup then puts on a row. It has to come before
    // the setup, which needs the handle.
    HCALL call = r.BeginCase(1)[0];
    // Calling an empty std::function throws, so cases without a setup are skipped here.
    if (c.setup) c.setup(r, call);
    // Returns after the loop has run dry and the provider has reported, so the check sees the
    // finished result.
    r.Send(c.request(r, call));
    c.check(r, call);
  }
  // The replies are not cleared between the cases, so this one check covers the whole table.
  EXPECT_TRUE(r.Replies().empty());  // only the park request and the line query answer
}

// Each request must bring exactly one reply, parked or not, since the complete list of replies is
// compared. The provider's record tells whether the call was really parked.
TEST(CallRequests, AParkIsAnsweredAndParksOnlyACallOfTheActiveLine) {
  RequestRun r;
  ASSERT_TRUE(r.Ready());
  struct ParkCase {
    const char* name;
    std::function<std::string(HCALL call)> callId;  // the call_id line, or empty for none
    int callLine;                                   // the row that holds the call
    // Sets both expectations: one lineParks request with Result=TRUE, or no request with
    // Result=FALSE.
    bool parked;
  };
  // Builds the key line from the signed form of the handle; it is used by two cases and again
  // after the loop.
  auto id = [](HCALL call) { return "call_id=" + std::to_string(static_cast<int32_t>(call)) + "\r\n"; };
  // The active line is row 0, so the second case shows that the call may be on another row of the
  // same device. In the lenient case the blanks are skipped and reading stops at the x, which
  // still yields the handle. Adding 1000 gives a number that is not this call's.
  const ParkCase cases[] = {
      {"the active line's call", id, 0, true},
      {"a call of another row of the active line's device", id, 1, true},
      {"with blanks before it, as the lenient reading takes it",
       [](HCALL call) { return "call_id=  " + std::to_string(static_cast<int32_t>(call)) + "xyz\r\n"; }, 0, true},
      {"without call_id", [](HCALL) { return std::string(); }, 0, false},
      {"another call", [](HCALL call) { return "call_id=" + std::to_string(static_cast<int32_t>(call) + 1000) + "\r\n"; },
       0, false},
      {"call_id 0", [](HCALL) { return std::string("call_id=0\r\n"); }, 0, false},
      {"call_id not a number", [](HCALL) { return std::string("call_id=abc\r\n"); }, 0, false},
  };
  for (const ParkCase& c : cases) {
    SCOPED_TRACE(c.name);
    HCALL call = r.BeginCase(1)[0];
    OnLine(r, c.callLine, call, LINECALLSTATE_CONNECTED);
    // Drops the reply of the previous case, because the comparison below expects a list of one.
    r.ClearReplies();
    r.Send("ViewClass=LinePark\r\nNumber=7001\r\n" + c.callId(call));
    auto parked = r.Asked("TSPI_linePark");
    if (c.parked) {
      ASSERT_EQ(parked.size(), 1u);
      EXPECT_EQ(parked[0].Num("hdCall"), r.Driver(call));
      // The request carries Number=7001, yet the park is nondirected.
      EXPECT_EQ(parked[0].Num("mode"), LINEPARKMODE_NONDIRECTED);
      EXPECT_EQ(r.Replies(), std::vector<std::string>{std::string(kRequester) +
                                                       "|ViewClass=LineParkResult\r\nResult=TRUE\r\n"});
    } else {
      // A refused park must leave the provider alone and still be answered.
      EXPECT_TRUE(parked.empty());
      EXPECT_EQ(r.Replies(), std::vector<std::string>{std::string(kRequester) +
                                                       "|ViewClass=LineParkResult\r\nResult=FALSE\r\n"});
    }
  }
  // Without an active line the answer is FALSE as well.
  HCALL call = r.BeginCase(1)[0];
  // The call is connected, on row 0 and named by its own handle, as in the first case that parks;
  // the missing active line is the one thing that differs.
  OnLine(r, 0, call, LINECALLSTATE_CONNECTED);
  r.model.SetActiveLine(-1);
  r.ClearReplies();
  r.Send("ViewClass=LinePark\r\n" + id(call));
  EXPECT_TRUE(r.Asked("TSPI_linePark").empty());
  EXPECT_EQ(r.Replies(),
            std::vector<std::string>{std::string(kRequester) + "|ViewClass=LineParkResult\r\nResult=FALSE\r\n"});
}

TEST(CallRequests, ALookUpGivesTheCallItsOtherPartyForTheLog) {
  RequestRun r;
  ASSERT_TRUE(r.Ready());
  // A value is already there, so the test shows that the look-up replaces the company and does not
  // just fill an empty field.
  r.Row(1).PartyCompany = "Before";
  // The values are looked up by row; the test puts no call on the row first.
  r.Send("ViewClass=CallInfoLookup\r\nline_id=1\r\nDisplayName=Acme Person\r\nCompany=Acme\r\n");
  EXPECT_EQ(r.Row(1).OtherPartyName, "Acme Person");
  EXPECT_TRUE(r.Row(1).NameSupplied);
  EXPECT_EQ(r.Row(1).PartyCompany, "Acme");
  // Row 0 was not named and must not be marked as having a supplied name.
  EXPECT_FALSE(r.Row(0).NameSupplied);

  // Empty values change nothing; a missing line_id means line 0; a line that names no row changes nothing.
  r.Send("ViewClass=CallInfoLookup\r\nline_id=1\r\nDisplayName=\r\nCompany=\r\n");
  EXPECT_EQ(r.Row(1).OtherPartyName, "Acme Person");
  EXPECT_EQ(r.Row(1).PartyCompany, "Acme");
  // Without line_id the default is 0, unlike the answer request above, where a missing line_id
  // means nothing happens.
  r.Send("ViewClass=CallInfoLookup\r\nDisplayName=Zed\r\n");
  EXPECT_EQ(r.Row(0).OtherPartyName, "Zed");
  r.Send("ViewClass=CallInfoLookup\r\nline_id=9\r\nDisplayName=Nobody\r\n");
  r.Send("ViewClass=CallInfoLookup\r\nline_id=x\r\nDisplayName=Nobody\r\n");
  EXPECT_EQ(r.Row(0).OtherPartyName, "Zed");
  EXPECT_EQ(r.Row(1).OtherPartyName, "Acme Person");
}

// Requests from an agent's receive thread run only when the main loop runs them, one after another.
TEST(CallRequests, RequestsFromAReceiveThreadRunOnTheMainLoop) {
  RequestRun r;
  ASSERT_TRUE(r.Ready());
  std::thread receiver([&] {
    // Calls OnMessage from a second thread five times; the dispatcher must do no more than queue
    // there.
    for (int i = 0; i < 5; ++i) r.dispatcher.OnMessage(kRequester, "ViewClass=LineQuery\r\nId=Q\r\n", i);
  });
  // After the join all five texts have been handed over, so an empty reply list shows that none
  // was handled on the receiving thread.
  receiver.join();
  EXPECT_TRUE(r.Replies().empty());
  while (r.loop.RunPending() > 0) {
  }
  // The vectors are read in place, not through Replies, so the lock is taken here and held to the
  // end of the test.
  std::lock_guard guard(r.lock);
  EXPECT_EQ(r.replies.size(), 10u);  // two rows, five queries
  // The test's own thread runs the loop, so it must also be the thread that sent each reply.
  for (std::thread::id thread : r.replyThreads) EXPECT_EQ(thread, std::this_thread::get_id());
}

// ---- the request texts

TEST(RequestKeys, IntegersNumbersAndTheLenientCallId) {
  struct IntegerCase {
    const char* text;  // null: the key is missing
    // What IntegerKey must return. When it is false the value is not compared.
    bool number;
    int32_t value;
  };
  // A missing key counts as a number and gives the default, while an empty value is refused. A
  // leading blank or sign is accepted, a trailing character is not, even a blank. 2147483647 still
  // fits in 32 bits and 2147483648 is refused instead of being clamped.
  const IntegerCase integers[] = {
      {nullptr, true, -1},      {"3", true, 3},           {"-1", true, -1},         {" 12", true, 12},
      {"+4", true, 4},          {"x1", false, 0},         {"1x", false, 0},         {"", false, 0},
      {"-", false, 0},          {"2 ", false, 0},         {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},                   {"2147483648", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const IntegerCase& c : integers) {
    SCOPED_TRACE(c.text ? c.text : "(missing)");
    TStringList request = {"ViewClass=LineAnswer"};
    if (c.text) request.push_back(std::string("line_id=") + c.text);
    // No case expects 99, so an accepted key that left the value unset would be noticed.
    int32_t value = 99;
    // The key is asked for in capitals and stored in small letters, so the look-up must ignore
    // case.
    EXPECT_EQ(IntegerKey(request, "LINE_ID", -1, value), c.number);
    if (c.number) {
      EXPECT_EQ(value, c.value);
    }
  }

  // This reading has no failure: without digits it gives 0, it stops at the first character that
  // does not belong to the number, so "12 34" is 12, and it clamps at both ends of the 32-bit
  // range instead of wrapping.
  const std::pair<const char*, int32_t> lenient[] = {
      {"", 0},     {"abc", 0},         {"  42", 42},      {"\t-7x", -7},       {"+9", 9},
      {"12 34", 12}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"-2147483647", -2147483647},
  };
  for (const auto& [text, value] : lenient) EXPECT_EQ(LenientInteger(text), value) << text;

  // Numbers are cut to twenty characters from the left. Twenty two-byte letters take 40 bytes, so
  // a cut counted in bytes would leave ten of them.
  const std::pair<std::string, std::string> numbers[] = {
      {"", ""},
      {"12345678901234567890", "12345678901234567890"},
      {"1234567890123456789012345", "12345678901234567890"},
      // characters, not bytes: twenty two-byte letters stay whole
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
       "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"},
  };
  for (const auto& [number, cut] : numbers) EXPECT_EQ(CutNumber(number), cut) << number;
}

// ---- the line query

class LineQueryTest : public ::testing::Test {
 protected:
  // Runs after the members have been built, the model included, so the options are there before
  // the first query but not yet in the model's constructor.
  LineQueryTest() { settings.Options = std::make_unique<TSetupOptions>(); }
  // An item of the call table, with a row when row is given.
  void AddItem(const TCallInfo* row) {
    int index = model.CallLV.Add();
    // The item owns a copy, so a test can add the same row twice and change its own row
    // afterwards. Without a row the item's Data stays unset.
    if (row) model.CallLV.Item(index)->Data = std::make_unique<TCallInfo>(*row);
  }
  std::vector<std::string> Ask(const std::string& text) {
    // Empties the list first, so the result holds the replies to this query alone.
    replies.clear();
    ProcessLineQuery(context, kRequester, SplitPayloadLines(text));
    return replies;
  }

  // Declared first, so it is built before the settings and the model and destroyed after them.
  testing_support::TempRoot root;
  // Must stand before the model, which is built from it.
  TFormSettings settings;
  TCallModel model{settings};
  // Stands before the context because the context's reply function writes to it.
  std::vector<std::string> replies;
  TCallRequestContext context{model,
                              [this](const std::string& requester, const std::string& text) {
                                EXPECT_EQ(requester, kRequester);
                                replies.push_back(text);
                                return true;
                              },
                              "MyPhoneName"};
};

// A connected row with its text fields filled by differing values, so that two keys exchanged in
// the reply would show up in the comparison.
TCallInfo FirstRow() {
  TCallInfo row;
  row.Name = "2001";
  row.LineID = 0;
  row.AddressID = 0;
  row.CallState = LINECALLSTATE_CONNECTED;
  row.BrelIP = "10.1.1.5";
  row.QueryType = 0;
  row.TAPIMode = 1;
  row.MainNumber = "2000";
  row.AutoSelectButton = 2;
  row.TotalButtonCount = 3;
  row.ButtonID = 1;
  row.ButtonDisplayName = "Ann Smith";
  row.ButtonType = 1;
  row.ButtonFunction = 4;
  row.ButtonLineInstance = 1;
  row.ButtonIgnored = 0;
  // The three forward targets differ in their last digit to tell the three keys apart.
  row.ButtonCallForwardAll = "3001";
  row.ButtonCallForwardNoAnswer = "3002";
  row.ButtonCallForwardBusy = "3003";
  row.ButtonLabel = "Line 1";
  row.ButtonIntercomTo = "2100";
  row.RemoteMultiline = 0;
  // Above the signed range: 2147483649 less 2^32 is -2147483647, the text expected for CallID1.
  row.CallID = 0x80000001u;
  row.CallerNumber = "2001";
  row.CalledNumber = "5551234";
  row.CallerName = "Me";
  row.CalledName = "Acme Person";
  // The query reports the flag as it stands in the row: Conferenced1=1 although the state is
  // connected.
  row.Conferenced = true;
  row.Transfered = false;
  row.Outbound = false;
  return row;
}

TEST_F(LineQueryTest, EachRowIsOneReplyOfThirtySevenLines) {
  TCallInfo first = FirstRow();
  // Most fields keep their defaults, which is where CallType3=Outbound comes from.
  TCallInfo third;
  third.Name = "2003";
  third.LineID = 2;
  third.AddressID = 1;
  third.BrelIP = "10.1.1.5";
  third.TAPIMode = 1;
  AddItem(&first);
  // Separates position from number of replies: there are two replies, but Count is 3 and the last
  // one has Index=2 and the key suffix 3.
  AddItem(nullptr);  // an item without a row: skipped, but counted and keeping its place
  AddItem(&third);
  std::vector<std::string> got = Ask("ViewClass=LineQuery\r\nId=XkuLineQuery\r\nphone_id=Desk\r\n");
  ASSERT_EQ(got.size(), 2u);
  // Compares the first reply as a whole. The suffix is the item's index plus one, and PhoneID1 has
  // the program's own phone name, not the Desk of the request.
  EXPECT_EQ(got[0], Text({"ViewClass=LineQueryResult",
                          "Id=XkuLineQuery",
                          "PhoneID1=MyPhoneName",
                          "Index=0",
                          "Count=3",
                          "Name1=2001",
                          "LineID1=0",
                          "AddressID1=0",
                          "CallState1=256",
                          "BrelIP=10.1.1.5",
                          "QueryType=0",
                          "TAPIMode=1",
                          "MainNumber=2000",
                          "AutoSelectButton=2",
                          "TotalButtonCount=3",
                          "ButtonID1=1",
                          "ButtonDisplayName1=Ann Smith",
                          "ButtonType1=1",
                          "ButtonFunction1=4",
                          "ButtonLineInstance1=1",
                          "ButtonIgnored1=0",
                          "ButtonCallForwardAll1=3001",
                          "ButtonCallForwardNoAnswer1=3002",
                          "ButtonCallForwardBusy1=3003",
                          "ButtonLabel1=Line 1",
                          "ButtonIntercomTo1=2100",
                          "RemoteMultiline1=0",
                          "CallID1=-2147483647",
                          "CallerNumber1=2001",
                          "CalledNumber1=5551234",
                          "CallerName1=Me",
                          "CalledName1=Acme Person",
                          "Conferenced1=1",
                          "Transfered1=0",
                          "RedirectNumber1=",
                          "RedirectName1=",
                          "CallType1=Inbound"}));
  // The third item: numbered 3, the line's own keys never numbered.
  TStringList lines = SplitPayloadLines(got[1]);
  // Asserted first because fixed positions up to 36 are read below.
  ASSERT_EQ(lines.size(), 37u);
  EXPECT_EQ(lines[2], "PhoneID3=MyPhoneName");
  EXPECT_EQ(lines[3], "Index=2");
  EXPECT_EQ(lines[4], "Count=3");
  EXPECT_EQ(lines[36], "CallType3=Outbound");
  // The keys that must appear without a suffix. Any other key is expected to end in the item's
  // number.
  const char* unnumbered[] = {"ViewClass", "Id", "Index", "Count", "BrelIP", "QueryType", "TAPIMode", "MainNumber",
                              "AutoSelectButton", "TotalButtonCount"};
  int numbered = 0;
  for (const std::string& line : lines) {
    // Takes the text before the first equals sign, so digits in a value cannot be mistaken for a
    // suffix.
    std::string key = line.substr(0, line.find('='));
    bool plain = std::find_if(std::begin(unnumbered), std::end(unnumbered),
                              [&](const char* k) { return key == k; }) != std::end(unnumbered);
    if (plain) continue;
    ++numbered;
    EXPECT_EQ(key.back(), '3') << line;
  }
  // 37 lines less the ten plain keys leaves 27; the count would also reveal a plain key that had
  // wrongly been given a number.
  EXPECT_EQ(numbered, 27);
}

TEST_F(LineQueryTest, AnEmptyTableAnswersFourLinesAndAMissingIdIsNone) {
  // An empty table still gets one reply, so the requester hears something. In this short form
  // Count comes before Index; in a row's reply it is the other way round.
  EXPECT_EQ(Ask("ViewClass=LineQuery\r\nId=XkuLineQuery\r\n"),
            std::vector<std::string>{"ViewClass=LineQueryResult\r\nId=XkuLineQuery\r\nCount=0\r\nIndex=-1\r\n"});
  EXPECT_EQ(Ask("ViewClass=LineQuery\r\n"),
            std::vector<std::string>{"ViewClass=LineQueryResult\r\nId=None\r\nCount=0\r\nIndex=-1\r\n"});
  TCallInfo row = FirstRow();
  AddItem(&row);
  std::vector<std::string> got = Ask("ViewClass=LineQuery\r\n");
  ASSERT_EQ(got.size(), 1u);
  // The None for a missing Id applies to the reply with a row as well as to the short one.
  EXPECT_EQ(SplitPayloadLines(got[0])[1], "Id=None");
}

TEST_F(LineQueryTest, EveryPhoneGetsTheSameLinesAndAKeepAliveGetsNothing) {
  TCallInfo row = FirstRow();
  AddItem(&row);
  // The second item is a copy of the same row, so the two replies differ by position alone.
  AddItem(&row);
  std::vector<std::string> desk = Ask("ViewClass=LineQuery\r\nId=A\r\nphone_id=Desk\r\n");
  EXPECT_EQ(desk.size(), 2u);
  // Comparing the complete lists shows that phone_id neither filters the rows nor changes the
  // text.
  EXPECT_EQ(Ask("ViewClass=LineQuery\r\nId=A\r\nphone_id=Other\r\n"), desk);
  // The keep-alive does not go through Ask, so the replies of the last query are cleared by hand
  // before the check.
  replies.clear();
  ProcessKeepAlive(context, kRequester, SplitPayloadLines("ViewClass=KeepAliveRequest\r\n"));
  EXPECT_TRUE(replies.empty());
}

}  // namespace
