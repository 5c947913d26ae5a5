// The line's worker thread with its watchdog, and the call-state reports to TAPI.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tsp/Source/LineDevice.h"
#include "tsp/Source/TspRegistry.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/tsp_fixture.h"

namespace {

using namespace tsp_testing;

// Has to differ from 0, which UpdateBusyIdleState takes as a line that is not open.
constexpr HTAPILINE kHtLine = 0x4242;

class LineTest : public TspTest {
 protected:
  // The base class comes first, because the trace file lies in the root it creates. The line is
  // given its handle and event procedure directly, without going through an open call, and a
  // seeded password, so TearDown's search also covers what the line traces.
  void SetUp() override {
    TspTest::SetUp();
    OpenTrace();
    line_ = std::make_unique<TLineDevice>("user", "phone", kPhonePassword, 1, 9);
    line_->m_htLine = kHtLine;
    line_->m_lpfnEventProc = EventRecorder::Procedure();
  }
  void TearDown() override {
    // The line goes before the base class closes the trace and removes the root, since its
    // destructor stops the worker and still writes trace lines.
    line_.reset();
    TspTest::TearDown();
  }
  // Returns the list's own record, not the local one, so a test can watch changes the line makes
  // to it. The list's rule on duplicate handles applies: a repeated hdCall returns the earlier
  // record.
  TCallInfo* Add(HTAPICALL htCall, HDRVCALL hdCall, int32_t callId, int32_t addressId, uint32_t state,
                 uint32_t callType = 0) {
    TCallInfo call(htCall, hdCall, callId);
    call.m_addressId = addressId;
    call.m_dwCallState = state;
    call.m_dwCallType = callType;
    return line_->m_pCallInfoList->insert(call, __FILE__, __LINE__, "test");
  }
  std::unique_ptr<TLineDevice> line_;
};

// Events as "CALLSTATE htCall state mode", "ADDRESSSTATE address bits", "FEATURE code value", "NEWCALL hdCall".
std::vector<std::string> Described(const std::vector<LineEventRecord>& events) {
  std::vector<std::string> out;
  // Numbers are written in decimal, so an htCall of 0x72 appears as 114 in the expectations.
  auto n = [](uintptr_t v) { return std::to_string(v); };
  for (const auto& e : events) {
    switch (e.msg) {
      case LINE_CALLSTATE: out.push_back("CALLSTATE " + n(e.htCall) + " " + n(e.p1) + " " + n(e.p2)); break;
      case LINE_ADDRESSSTATE: out.push_back("ADDRESSSTATE " + n(e.p1) + " " + n(e.p2)); break;
      case LINE_DEVSPECIFICFEATURE: out.push_back("FEATURE " + n(e.p1) + " " + n(e.p2)); break;
      case LINE_NEWCALL: out.push_back("NEWCALL " + n(e.p1) + " " + n(e.p3)); break;
      // Messages without a form of their own are kept too, so an unexpected event makes a
      // comparison fail instead of vanishing.
      default: out.push_back("message " + n(e.msg));
    }
  }
  return out;
}

class Worker : public LineTest {};

TEST_F(Worker, ACallThatNeverGetsAProtocolCallIsEnded) {
  SeedRegistry(CompleteLine());
  // The setting is in milliseconds and the line counts in ticks of 100, so 500 becomes 5.
  SeedRegistry({Dword(kLine1Key, "LankoTimeout", 500)});
  ASSERT_TRUE(line_->LoadLineSettings());
  ASSERT_EQ(line_->m_lankoTimeout, 5u);
  Add(0x71, 71, 8, 0, LINECALLSTATE_CONNECTED);  // numbered: stays
  Add(0x72, 72, -1, 1, LINECALLSTATE_UNKNOWN);
  // The watchdog counts only while a suitable request is pending, and making a call is one.
  // Everything is set before StartThreads, while no worker can touch the line.
  line_->m_pendingRequestCode = kRequestMakeCall;

  const auto start = std::chrono::steady_clock::now();
  line_->StartThreads();
  // Ending the call sends three events: its idle state and two address states. The wait ends with
  // the third, and the lower bound of 450 ms leaves some slack below the 500 ms timeout.
  ASSERT_TRUE(EventRecorder::WaitFor([](const auto& events) { return events.size() >= 3; }, 5000));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  // The worker has to be stopped before the list is read, as these checks take no lock.
  line_->StopThreads();

  // 114 is the unnumbered call's handle 0x72 and the 1 after it is the idle state. Both address
  // states name address 1, where that call was; the numbered call on address 0 causes none.
  EXPECT_EQ(Described(EventRecorder::Events()),
            (std::vector<std::string>{"CALLSTATE 114 1 0", "ADDRESSSTATE 1 96", "ADDRESSSTATE 1 96"}));
  EXPECT_EQ(line_->m_pCallInfoList->GetCount(), 1);
  EXPECT_EQ(line_->m_pCallInfoList->FindByHdCall(72), nullptr);
  TspCloseTrace();
  EXPECT_NE(TraceText().find("******* Call Found without Lanko Handle ComevState=136*******"), std::string::npos);
}

TEST_F(Worker, TheWatchdogArmsOnlyForItsRequestsAndWithoutSimulatedDialTone) {
  struct Case {
    const char* name;
    uint32_t pending;
    bool simulateDialtone;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"set-up conference", kRequestSetupConference, false, true},
      {"transfer", kRequestSetupTransfer, false, true},
      {"answer", kRequestAnswer, false, false},
      {"make call with simulated dial tone", kRequestMakeCall, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRecorder::Clear();
    // One line serves all cases, so the timeout, the armed mark and the tick count are set anew; a
    // count left over from the case before could end a call too early or hide a missing start.
    line_->m_lankoTimeout = 2;
    line_->m_bWatchdogArmed = false;
    line_->m_watchdogTicks = 0;
    line_->m_bSimulateDialtone = c.simulateDialtone;
    line_->m_pendingRequestCode = c.pending;
    line_->m_pCallInfoList->RemoveAll();
    Add(0x80, 80, -1, 0, LINECALLSTATE_DIALTONE);
    line_->StartThreads();
    // Eight watchdog periods are more than enough to see a drop.
    const bool seen = EventRecorder::WaitFor([](const auto& events) { return !events.empty(); }, c.dropped ? 5000 : 1600);
    line_->StopThreads();
    EXPECT_EQ(seen, c.dropped);
    EXPECT_EQ(line_->m_pCallInfoList->IsEmpty(), c.dropped);
  }
}

TEST_F(Worker, ALineDeletedWhileItsWorkerRunsStopsItFirst) {
  line_->m_lankoTimeout = 1;
  line_->m_pendingRequestCode = kRequestMakeCall;
  // Odd positions get no call id and even ones are numbered, so ten of the twenty calls are there
  // to be dropped, and the worker has a long list in hand when the line is deleted.
  for (int i = 0; i < 20; ++i) Add(0x100 + i, 100 + i, i % 2 ? -1 : i, 0, LINECALLSTATE_DIALTONE);
  line_->StartThreads();
  // The result is not checked: the wait only lets the worker get going, so that the deletion meets
  // it at work.
  EventRecorder::WaitFor([](const auto& events) { return !events.empty(); }, 3000);
  line_.reset();  // never closed: the destructor ends the worker before the list and the lock go
  const std::string trace = TraceText();
  const size_t workerEnded = trace.find(" - MainThreadStarter");
  const size_t listDeleted = trace.find("TLineDevice::~TLineDevice:Delete m_pCallInfoList");
  ASSERT_NE(workerEnded, std::string::npos) << trace;
  ASSERT_NE(listDeleted, std::string::npos) << trace;
  // The worker's last trace line has to come before the deletion of the list. In the other order
  // the thread could still be walking records that are already gone.
  EXPECT_LT(workerEnded, listDeleted) << trace;
}

class Reports : public LineTest {};

TEST_F(Reports, CallStatesAndTheirAddressStates) {
  struct Case {
    const char* name;
    HTAPICALL htCall;
    uint32_t callType, state, mode;
    std::vector<std::string> events;
  };
  // 0x90 appears as 144, connected as 256, dial tone as 8 and idle as 1. Only idle and dial tone
  // are followed by address states. They depend on the state and not on the handle, so a call with
  // htCall 0 sends them without a call state.
  const std::vector<Case> cases = {
      {"own call: mode 0 whatever is given", 0x90, 0, LINECALLSTATE_CONNECTED, 2, {"CALLSTATE 144 256 0"}},
      {"shared line elsewhere: the mode given", 0x90, 1, LINECALLSTATE_CONNECTED, 2, {"CALLSTATE 144 256 2"}},
      {"other call types: no call state", 0x90, 2, LINECALLSTATE_CONNECTED, 0, {}},
      {"idle", 0x90, 0, LINECALLSTATE_IDLE, 0, {"CALLSTATE 144 1 0", "ADDRESSSTATE 3 96", "ADDRESSSTATE 3 96"}},
      {"dial tone", 0x90, 0, LINECALLSTATE_DIALTONE, 0,
       {"CALLSTATE 144 8 0", "ADDRESSSTATE 3 96", "ADDRESSSTATE 3 96"}},
      {"idle of a call TAPI has not named", 0, 0, LINECALLSTATE_IDLE, 0, {"ADDRESSSTATE 3 96", "ADDRESSSTATE 3 96"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRecorder::Clear();
    TCallInfo call(c.htCall, 9, 4);
    call.m_addressId = 3;
    call.m_dwCallType = c.callType;
    line_->NotifyCallStateChange(&call, c.state, c.mode, __FILE__, __LINE__);
    EXPECT_EQ(Described(EventRecorder::Events()), c.events);
  }
  EventRecorder::Clear();
  // A missing call and a missing event procedure are both accepted and send nothing.
  line_->NotifyCallStateChange(nullptr, LINECALLSTATE_IDLE, 0, __FILE__, __LINE__);
  TCallInfo call(0x90, 9, 4);
  line_->m_lpfnEventProc = nullptr;
  line_->NotifyCallStateChange(&call, LINECALLSTATE_IDLE, 0, __FILE__, __LINE__);
  EXPECT_TRUE(EventRecorder::Events().empty());
}

TEST_F(Reports, ANewCallReceivesTapisHandle) {
  EventRecorder::SetNewCallHandle(0x6001);
  TCallInfo* call = Add(0, 61, -1, 0, LINECALLSTATE_UNKNOWN);
  // The line passes the address of the record's field, and the event procedure writes the handle
  // there before it returns. This needs the pointer to the stored record; with a copy the handle
  // would be lost.
  line_->NotifyHTAPINewCall(call->m_hdCall, &call->m_htCall);
  EXPECT_EQ(call->m_htCall, 0x6001u);
  const auto events = EventRecorder::Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].msg, LINE_NEWCALL);
  EXPECT_EQ(events[0].p1, 61u);
  EXPECT_EQ(events[0].p2, reinterpret_cast<uintptr_t>(&call->m_htCall)) << "the address of the record's field";
  EXPECT_EQ(events[0].p3, 4u);
}

TEST_F(Reports, DroppingUnnumberedCallsLeavesTheNumberedOnes) {
  Add(0, 1, 5, 0, LINECALLSTATE_CONNECTED);  // TAPI has not named these two yet
  Add(0, 2, -1, 0, LINECALLSTATE_DIALTONE);
  Add(0x33, 3, -1, 1, LINECALLSTATE_DIALTONE);
  // The call with id 5 stays. Of the two dropped, hdCall 2 has no TAPI handle and sends only
  // address states for address 0, while hdCall 3 first reports idle under its handle 0x33, which
  // is 51.
  line_->DropUnnumberedCalls(__FILE__, __LINE__, "test");
  EXPECT_EQ(line_->m_pCallInfoList->GetCount(), 1);
  EXPECT_EQ(line_->m_pCallInfoList->GetAt(0)->m_hdCall, 1u);
  EXPECT_EQ(Described(EventRecorder::Events()),
            (std::vector<std::string>{"ADDRESSSTATE 0 96", "ADDRESSSTATE 0 96", "CALLSTATE 51 1 0",
                                      "ADDRESSSTATE 1 96", "ADDRESSSTATE 1 96"}));
}

TEST_F(Reports, BusyIdleNoticeFollowsCallStatesAndIgnoreSettings) {
  struct Case {
    const char* name;
    uint32_t state, callType;
    bool ignoreShared, ignoreHeld, ignoreRinging;
    int busy;
  };
  // One busy call is enough for a 1. The held and ringing settings leave such calls out when set,
  // but the shared line setting works the other way round: set, a connected call of type 1 counts
  // as busy, and cleared, it does not.
  const std::vector<Case> cases = {
      {"no call", 0, 0, true, true, true, 0},
      {"connected", LINECALLSTATE_CONNECTED, 0, true, true, true, 1},
      {"dialling", LINECALLSTATE_DIALING, 0, true, true, true, 1},
      {"conferenced", LINECALLSTATE_CONFERENCED, 0, true, true, true, 1},
      {"idle", LINECALLSTATE_IDLE, 0, true, true, true, 0},
      {"ringing, ignored", LINECALLSTATE_OFFERING, 0, true, true, true, 0},
      {"ringing, counted", LINECALLSTATE_OFFERING, 0, true, true, false, 1},
      {"held, ignored", LINECALLSTATE_ONHOLD, 0, true, true, true, 0},
      {"held, counted", LINECALLSTATE_ONHOLD, 0, true, false, true, 1},
      {"held for transfer, counted", LINECALLSTATE_ONHOLDPENDTRANSFER, 0, true, false, true, 1},
      {"shared line in use elsewhere, setting on", LINECALLSTATE_CONNECTED, 1, true, true, true, 1},
      {"shared line in use elsewhere, setting off", LINECALLSTATE_CONNECTED, 1, false, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRecorder::Clear();
    line_->m_pCallInfoList->RemoveAll();
    // State 0 stands for a case without a call, so the list stays empty.
    if (c.state) Add(0x50, 50, 5, 2, c.state, c.callType);
    line_->m_bIgnoreSharedLine = c.ignoreShared;
    line_->m_bIgnoreHeldCalls = c.ignoreHeld;
    line_->m_bIgnoreRingingCalls = c.ignoreRinging;
    line_->UpdateBusyIdleState();
    // A notice goes out at each update, also when the answer is 0, so each case expects exactly
    // one event.
    EXPECT_EQ(Described(EventRecorder::Events()),
              std::vector<std::string>{"FEATURE 29 " + std::to_string(c.busy)});
  }
  EventRecorder::Clear();
  line_->m_htLine = 0;
  line_->UpdateBusyIdleState();
  EXPECT_TRUE(EventRecorder::Events().empty()) << "only while the line is open";
}

}  // namespace
