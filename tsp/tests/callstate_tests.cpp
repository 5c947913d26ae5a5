// Call states from the scripted call-control server, through the real protocol client, into TAPI events: the
// scenario table with the exact event sequence of each flow, the call-state cache, the call parties and the
// close that must not wait behind a shared line's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/base.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/call_parties.h"
#include "tsp/tests/line_harness.h"

namespace tsp_testing {
namespace {

using testing_lanko::ServerScript;

// The line instance used throughout: the scripted server announces it, the states are sent for it
// and the prepared records carry it. Its number 1001 is also the one SetUp puts into the
// configuration.
constexpr int kLine = 1;

ServerScript OneLine() {
  ServerScript script;
  script.lines = {{kLine, "1001", ""}};
  return script;
}

// One action of a scenario. For kState and kPrompt the ref is the server's call reference;
// kEndInit uses neither ref nor value, so EndInit() fills both with 0.
struct Step {
  enum Kind { kState, kPrompt, kEndInit } kind;
  int ref;
  int value;  // the protocol state or the prompt index
};
Step State(int ref, int state) { return {Step::kState, ref, state}; }
Step Prompt(int ref, int index) { return {Step::kPrompt, ref, index}; }
Step EndInit() { return {Step::kEndInit, 0, 0}; }

// A record the test prepares as the call operations would have left it.
struct Prepared {
  // TAPI's handle for the call, which the constructor of TCallInfo takes together with hdCall and
  // callId; the remaining values are written into the record's fields afterwards.
  HTAPICALL htCall;
  // The links between the records of one conference or transfer, by hdCall. In the conference
  // cases the original 900 is its own parent and names consultation 901 and conference 902, while
  // 901 names 900 as its parent and 902 as its conference. A 0 means no such link.
  HDRVCALL hdCall, hdParent, hdConsult, hdConf;
  // The server's call reference, or -1 for a consultation the server has not named yet. In the
  // conference cases the record with -1 is the one that the off-hook of reference 31 attaches to.
  int32_t callId;
  uint32_t callState, catalog;
};

// Short names of the events.
const std::string NC = "NEWCALL", CI = "CALLINFO 0x0 0", AD = "ADDRESS 0", BUSY = "DEVSPEC 0x1d 1 0",
                  IDLE = "DEVSPEC 0x1d 0 0";
// Builds the text of a call state event, for example S("BUSY", 2) gives "CALLSTATE BUSY 2". Keep
// it apart from the constants BUSY and IDLE, which are DEVSPEC events: S("IDLE") and IDLE often
// stand in the same sequence.
std::string S(const char* state, int mode = 0) { return std::string("CALLSTATE ") + state + " " + std::to_string(mode); }

class CallStates : public TspTest {
 protected:
  void SetUp() override {
    TspTest::SetUp();
    OpenTrace();
    // The second value is the number of calls configured for the line, here 2. The configuration
    // has to be in place before a test builds its LineHarness, because the line reads it while
    // opening.
    SeedConfiguration({{1, 2, 0, "1001"}});
  }

  // Plays the steps in order against one line. An ASSERT in here ends this helper but not the test
  // that called it, so after a failed step the caller still compares the events gathered so far.
  void Run(LineHarness& h, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.kind == Step::kState) {
        ASSERT_TRUE(h.server.SendCallState(kLine, s.ref, s.value));
        // Waiting after each state keeps the steps apart: a following prompt step looks up the
        // record that this state may just have created or attached.
        ASSERT_TRUE(h.Barrier());
      } else if (s.kind == Step::kPrompt) {
        TCallInfo* call = nullptr;
        {
          // The lock covers the lookup in the shared call list and is released at the end of this
          // block, so ApplyPromptToCall runs without the test holding it.
          TMutexGuard guard(*h.line->m_LineDeviceMutex);
          call = h.line->m_pCallInfoList->FindByCallId(s.ref, -1);
        }
        ASSERT_NE(call, nullptr) << "prompt for call " << s.ref;
        h.line->ApplyPromptToCall(call, s.value);
      } else {
        // Calls the line's handler directly on the test thread, not through the server, so no
        // barrier is needed after it.
        h.line->fire_EndInit();
      }
    }
  }
};

TEST_F(CallStates, ServerDrivenFlowsGiveTheirExactEventSequence) {
  struct Case {
    const char* name;
    // True ends the start-up phase before the events are cleared, so what EndInit itself reports
    // is not part of the expected sequence. False leaves the line in start-up, where a connected,
    // ringing-out, busy or held call not known before still gets a record.
    bool initialized;
    std::vector<Prepared> records;
    std::vector<Step> steps;
    // Compared as a whole, so order, repetitions and surplus events count. An empty list demands
    // that nothing at all was reported.
    std::vector<std::string> events;
  };
  // To read a row, split the events by step. For the call out, the first state 1 gives NEWCALL,
  // DIALTONE, two ADDRESS, CALLINFO and BUSY; the repeated state 1 adds one more BUSY; state 3
  // gives RINGBACK, CALLINFO, BUSY; state 5 gives CONNECTED, BUSY; and state 2 gives CALLSTATE
  // IDLE, two ADDRESS and the DEVSPEC IDLE.
  const Case cases[] = {
      {"an incoming call offered, connected, on-hook",
       true,
       {},
       {State(11, 4), State(11, 5), State(11, 2)},
       {NC, CI, S("OFFERING"), IDLE, S("CONNECTED"), BUSY, S("IDLE"), AD, AD, IDLE}},
      {"a ring-in again for the same call reports nothing",
       true,
       {},
       {State(11, 4), State(11, 4)},
       {NC, CI, S("OFFERING"), IDLE}},
      {"the phone goes off-hook by itself and calls out",
       true,
       {},
       {State(12, 1), State(12, 1), State(12, 3), State(12, 5), State(12, 2)},
       {NC, S("DIALTONE"), AD, AD, CI, BUSY, BUSY, S("RINGBACK"), CI, BUSY, S("CONNECTED"), BUSY, S("IDLE"), AD, AD,
        IDLE}},
      {"busy", true, {}, {State(13, 1), State(13, 6)}, {NC, S("DIALTONE"), AD, AD, CI, BUSY, S("BUSY"), BUSY}},
      {"congestion is reported as busy",
       true,
       {},
       {State(13, 1), State(13, 7)},
       {NC, S("DIALTONE"), AD, AD, CI, BUSY, S("BUSY"), BUSY}},
      {"an unknown number prompt is busy",
       true,
       {},
       {State(13, 1), Prompt(13, 156)},
       {NC, S("DIALTONE"), AD, AD, CI, BUSY, S("BUSY")}},
      {"hold and back",
       false,
       {},
       {State(14, 5), State(14, 8), State(14, 5)},
       {NC, S("CONNECTED"), CI, BUSY, S("ONHOLD"), IDLE, S("CONNECTED"), BUSY}},
      {"states 9 to 12 and 14 never reach TAPI",
       true,
       {},
       {State(11, 4), State(11, 9), State(11, 10), State(11, 11), State(11, 12), State(11, 14)},
       {NC, CI, S("OFFERING"), IDLE}},
      {"an on-hook for an unknown call changes nothing", true, {}, {State(77, 2)}, {}},
      {"calls present before EndInit are taken over; after it unknown busy and held calls are not",
       false,
       {},
       {State(15, 5), State(17, 3), State(18, 6), State(16, 8), EndInit(), State(19, 6), State(20, 8)},
       {NC, S("CONNECTED"), CI, BUSY, NC, S("RINGBACK"), CI, BUSY, NC, S("BUSY"), CI, BUSY, NC, S("ONHOLD"), CI,
        BUSY, BUSY}},
      {"a shared line in use on another phone",
       true,
       {},
       {State(21, 13)},
       {NC, "CALLINFO 0x0 1", S("BUSY", 2), BUSY}},
      {"a conference moved on by hold, off-hook, prompts, connected and on-hook",
       true,
       {{0x100, 900, 900, 901, 902, 30, LINECALLSTATE_CONNECTED, kCatalog1stPartyConf},
        {0x101, 901, 900, 0, 902, -1, LINECALLSTATE_UNKNOWN, kCatalogConsultConf},
        {0x102, 902, 902, 0, 0, kConferenceCallId, LINECALLSTATE_UNKNOWN, kCatalogConf}},
       {State(30, 8), State(31, 1), Prompt(31, 152), State(31, 5), Prompt(31, 124), State(31, 2)},
       {// hold: the original conferenced, the conference pending, the consultation on a free line
        S("CONFERENCED"), S("ONHOLDPENDCONF"), S("DIALTONE"), AD, AD, CI, BUSY,
        // the consultation's off-hook attaches it
        S("DIALTONE"), AD, AD, BUSY,
        // "Conference": the consultation joins
        S("CONFERENCED"),
        // its connected brings the conference up
        S("CONNECTED"), BUSY,
        // "Connected": the consultation connected again
        S("CONNECTED"),
        // its on-hook
        S("IDLE"), AD, AD, BUSY}},
      {"a conference whose consultation hangs up before it joins",
       true,
       {{0x100, 900, 900, 901, 902, 30, LINECALLSTATE_CONNECTED, kCatalog1stPartyConf},
        {0x101, 901, 900, 0, 902, -1, LINECALLSTATE_UNKNOWN, kCatalogConsultConf},
        {0x102, 902, 902, 0, 0, kConferenceCallId, LINECALLSTATE_UNKNOWN, kCatalogConf}},
       {State(30, 8), State(31, 1), State(31, 2)},
       {S("CONFERENCED"), S("ONHOLDPENDCONF"), S("DIALTONE"), AD, AD, CI, BUSY, S("DIALTONE"), AD, AD, BUSY,
        // the consultation idle, the conference ended, the original back on hold
        S("IDLE"), AD, AD, S("IDLE"), AD, AD, S("ONHOLD"), IDLE}},
      {"a transfer moved on by hold, the transfer prompt, off-hook, connected and on-hook",
       true,
       {{0x200, 910, 910, 911, 0, 40, LINECALLSTATE_CONNECTED, kCatalog1stPartyTransfer},
        {0x201, 911, 910, 0, 0, -1, LINECALLSTATE_UNKNOWN, kCatalogConsultTransfer}},
       {State(40, 8), Prompt(40, 104), State(41, 1), State(41, 5), State(41, 2)},
       {S("ONHOLDPENDTRANSFER"), IDLE, S("ONHOLDPENDTRANSFER"), S("DIALTONE"), AD, AD, S("DIALTONE"), AD, AD, BUSY,
        S("CONNECTED"), BUSY,
        // the consultation ends: the original goes back on hold
        S("IDLE"), AD, AD, S("ONHOLD"), IDLE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and line for each case, so reference 11 or 13 can be used again without a
    // record or cached state left from the case before.
    LineHarness h(OneLine(), TraceFile());
    if (c.initialized) h.line->fire_EndInit();
    {
      // The call list is shared with the thread that handles the server's messages, so the records
      // go in under the line's lock, and all of a case's records become visible together.
      TMutexGuard guard(*h.line->m_LineDeviceMutex);
      for (const Prepared& p : c.records) {
        TCallInfo record(p.htCall, p.hdCall, p.callId);
        record.m_hdParentCall = p.hdParent;
        record.m_hdConsultCall = p.hdConsult;
        record.m_hdConfCall = p.hdConf;
        record.m_dwCallState = p.callState;
        record.m_callCatalog = p.catalog;
        // Matches the one address of the line; the expected "ADDRESS 0" events name the same id.
        record.m_addressId = 0;
        record.m_lineInst = kLine;
        h.line->m_pCallInfoList->insert(record, __FILE__, __LINE__, "test");
      }
    }
    // The registration raises events of its own, and some come late, when the server answers.
    // Without waiting for them before the clear, one could slip into the exact comparison below.
    ASSERT_TRUE(h.Barrier());
    EventRecorder::Clear();
    Run(h, c.steps);
    EXPECT_EQ(EventTexts(), c.events);
  }
}

// The rows build on each other in one cache, and the last column is its size after the row.
// References 0, -20 and -1 are not stored, but -21 is. An on-hook for the unknown 12 adds nothing,
// state 4 stores it, state 5 updates the same entry, and the on-hook removes it.
TEST_F(CallStates, TheCacheSkipsReferencesForNoCall) {
  LineHarness h(OneLine(), TraceFile());
  struct Case {
    int ref, state;
    size_t cached;
  };
  const Case cases[] = {{0, 4, 0}, {-20, 4, 0}, {-1, 5, 0}, {-21, 4, 1}, {12, 2, 1}, {12, 4, 2}, {12, 5, 2},
                        {12, 2, 1}, {-21, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // Called directly, so the size can be read right after it without a barrier.
    h.line->CatchLankoCallState(kLine, c.ref, c.state);
    EXPECT_EQ(h.line->m_callStateCache.size(), c.cached);
  }
}

TEST_F(CallStates, EndlessNewReferencesKeepTheCacheBoundedAndItsCallsFollowed) {
  LineHarness h(OneLine(), TraceFile());
  // Three times the limit forces entries out: with limit L the server names 3L + 1 different
  // references, so at least 2L + 1 of them must be gone afterwards. The ringing call's 50 lies
  // outside the flooded range that starts at 1000.
  constexpr int kRinging = 50, kFlood = 3 * static_cast<int>(TLineDevice::kCallStateCacheLimit);
  ASSERT_TRUE(h.server.SendCallState(kLine, kRinging, 4));
  ASSERT_TRUE(h.Barrier());
  // References the server names once and never ends (a waiting call's state has no record to change).
  for (int ref = 1000; ref < 1000 + kFlood; ++ref) ASSERT_TRUE(h.server.SendCallState(kLine, ref, 9));
  ASSERT_TRUE(h.Barrier());
  // The offering was reported before this point, so the CONNECTED and IDLE looked for below can
  // only come from the two states sent after the flood.
  EventRecorder::Clear();
  {
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    EXPECT_LE(h.line->m_callStateCache.size(), TLineDevice::kCallStateCacheLimit);
    // The ringing call is older than the whole flood, so dropping strictly by age would lose it.
    // It has to stay because a call record depends on it.
    EXPECT_EQ(h.line->m_callStateCache.count(kRinging), 1u) << "the offered call's reference was dropped";
    EXPECT_EQ(h.line->m_callStateCache.count(1000 + kFlood - 1), 1u) << "the newest reference was dropped";
    EXPECT_EQ(h.line->m_callStateCache.count(1000), 0u) << "the oldest reference without a call stayed";
  }
  // The offered call still goes on: connected, then ended.
  ASSERT_TRUE(h.server.SendCallState(kLine, kRinging, 5));
  ASSERT_TRUE(h.server.SendCallState(kLine, kRinging, 2));
  ASSERT_TRUE(h.Barrier());
  const std::vector<std::string> events = EventTexts();
  EXPECT_NE(std::find(events.begin(), events.end(), S("CONNECTED")), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), S("IDLE")), events.end());
  TMutexGuard guard(*h.line->m_LineDeviceMutex);
  // The on-hook takes the reference out of the cache again, so an ended call does not use up room.
  EXPECT_EQ(h.line->m_callStateCache.count(kRinging), 0u);
}


TEST_F(CallStates, TheCallersAndRedirectionsReachTheRecordAndTapi) {
  struct Case {
    const char* name;
    // By the names of the rows, 1 is inbound, 2 outbound and 3 forwarded. The type decides whether
    // the original number counts: 1009 becomes the redirection for types 1 and 3, but is ignored
    // for type 2.
    int type;
    const char* calling;  // null: none given
    const char* called;
    const char* original;
    // The redirected rows differ from the plain 0x18040 by one added bit: 0x80000 for the inbound
    // call and 0x40000 for the forwarded one.
    const char* callInfo;
    const char* redirect;
    uint32_t reason;
  };
  const Case cases[] = {
      {"inbound, not redirected", 1, "5551000", "1001", "", "CALLINFO 0x18040 0", "", LINECALLREASON_DIRECT},
      {"inbound to another number", 1, "5551000", "1001", "1009", "CALLINFO 0x98040 0", "1009",
       LINECALLREASON_REDIRECT},
      {"inbound to the same number", 1, "5551000", "1001", "1001", "CALLINFO 0x18040 0", "", LINECALLREASON_DIRECT},
      {"forwarded", 3, "5551000", "1001", "1009", "CALLINFO 0x58040 0", "1009", LINECALLREASON_REDIRECT},
      {"outbound", 2, "1001", "5551000", "1009", "CALLINFO 0x18040 0", "", LINECALLREASON_DIRECT},
      {"no parties at all", 1, nullptr, nullptr, "", "CALLINFO 0x0 0", "", LINECALLREASON_DIRECT},
  };
  SeedConfiguration({{1, 8, 0, "1001"}});  // room for every call of the table
  LineHarness h(OneLine(), TraceFile());
  int ref = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting up before use gives the rows the references 61 to 66. The first row's 61 is used
    // again after the loop.
    ++ref;
    // The offer creates the record that fire_CallInfo fills; for a reference without a record it
    // reports nothing, as the end of this test shows.
    ASSERT_TRUE(h.server.SendCallState(kLine, ref, 4));
    ASSERT_TRUE(h.Barrier());
    EventRecorder::Clear();
    CallParties parties(kLine, ref, c.type, c.calling, c.called, c.original);
    h.line->fire_CallInfo(&parties);
    EXPECT_EQ(EventTexts(), std::vector<std::string>{c.callInfo});
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    TCallInfo* call = h.line->m_pCallInfoList->FindByCallId(ref, -1);
    ASSERT_NE(call, nullptr);
    // A party that was not given is expected as an empty string in the record.
    EXPECT_STREQ(call->m_szLineAddress, c.calling ? c.calling : "");
    EXPECT_STREQ(call->m_szDestAddress, c.called ? c.called : "");
    EXPECT_STREQ(call->m_szRedirect, c.redirect);
    EXPECT_EQ(call->m_dwReason, c.reason);
  }
  // Through the protocol client, and for a call the line does not know nothing at all.
  EventRecorder::Clear();
  ASSERT_TRUE(h.server.SendCallInfo(kLine, 61, 1, "5552000", "1001"));
  // This call info travels through the client and arrives on another thread, so the test has to
  // wait for the event, unlike the direct calls in the loop.
  ASSERT_TRUE(EventRecorder::WaitFor([](const std::vector<LineEventRecord>& e) { return !e.empty(); }));
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"CALLINFO 0x18040 0"});
  EventRecorder::Clear();
  CallParties unknown(kLine, 999, 1, "1", "2", "");
  h.line->fire_CallInfo(&unknown);
  EXPECT_TRUE(EventTexts().empty());
}

TEST_F(CallStates, ASharedLineStateWaitsAtMostASecondForTheClose) {
  struct Case {
    bool signalled;
    // Bounds in milliseconds for handling one shared-line state. Without the signal the wait of
    // about a second must really happen, with 50 ms allowed for the clock; with the signal already
    // set it must be cut short.
    uint64_t atLeast, below;
  };
  for (const Case& c : {Case{false, 950, 1900}, Case{true, 0, 600}}) {
    SCOPED_TRACE(c.signalled);
    LineHarness h(OneLine(), TraceFile());
    h.line->fire_EndInit();
    // Set before the state is sent, so the wait finds the signal already there.
    h.line->m_bCloseSignal = c.signalled;
    const uint64_t start = platform::TickCount64();
    ASSERT_TRUE(h.server.SendCallState(kLine, 21, 13));
    ASSERT_TRUE(h.Barrier());
    const uint64_t took = platform::TickCount64() - start;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
    EXPECT_FALSE(h.line->m_bCloseSignal.load()) << "the signal is used up";
  }
}

TEST_F(CallStates, CloseReturnsWhileTheServerFloodsAndASharedLineWaits) {
  LineHarness h(OneLine(), TraceFile());
  h.line->fire_EndInit();
  std::atomic<bool> stop{false};
  // No barrier here: it would sit out the shared line's wait, and the close is meant to come while
  // that wait may still be running.
  ASSERT_TRUE(h.server.SendCallState(kLine, 21, 13));
  // Offers and ends a new call about every millisecond. It stops on the flag or as soon as a send
  // fails.
  std::thread flood([&] {
    for (int ref = 100; !stop.load(); ++ref) {
      if (!h.server.SendCallState(kLine, ref, 4) || !h.server.SendCallState(kLine, ref, 2)) break;
      platform::SleepMs(1);
    }
  });
  platform::SleepMs(100);
  const uint64_t start = platform::TickCount64();
  // An expectation and not an assertion: leaving the test here would destroy the still joinable
  // thread, which ends the whole program.
  EXPECT_TRUE(h.line->LineClose());
  const uint64_t took = platform::TickCount64() - start;
  stop = true;
  // The thread uses the server inside the harness by reference, so it must have ended before the
  // harness goes out of scope.
  flood.join();
  EXPECT_LT(took, 5000u);
  EXPECT_EQ(h.line->m_pLanko, nullptr);
}

}  // namespace
}  // namespace tsp_testing
