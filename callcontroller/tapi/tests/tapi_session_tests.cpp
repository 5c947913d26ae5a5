// The session's handling of line and phone messages: which raise events, in which order, and which are lost.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "callcontroller/tapi/tests/session_fixture.h"

using cctapi_test::SessionTest;
using Mode = testing_tapi::FakeTspControl::Mode;

namespace {

// Two lines and two phones come from the fixture's script, so id 2 is the first without a device.
// Initializing must not open any line at the provider.
TEST_F(SessionTest, InitializeCreatesClosedDevicesInIdOrder) {
  EXPECT_EQ(session_.LineCount(), 2u);
  EXPECT_EQ(session_.PhoneCount(), 2u);
  for (uint32_t id = 0; id < 2; ++id) {
    ASSERT_NE(session_.GetLineDevice(id), nullptr);
    EXPECT_EQ(session_.GetLineDevice(id)->m_dwIndex, id);
    EXPECT_EQ(session_.GetLineDevice(id)->m_bOpened, 0u);
    EXPECT_EQ(session_.GetPhoneDevice(id)->m_dwIndex, id);
  }
  EXPECT_EQ(session_.GetLineDevice(2), nullptr);
  EXPECT_TRUE(control_.Calls("TSPI_lineOpen").empty());
}

// The order matters to the application: the handler can still use the call while the event runs,
// because the drop and the release of the handle follow it.
TEST_F(SessionTest, DisconnectedRaisesThenDropsThenReleasesAndLaterIdleRaisesNothing) {
  TTapiLineDevice* line = OpenLine0();
  uint32_t hd = 0;
  HCALL call = Connected(line, &hd);
  ASSERT_NE(call, 0u);
  control_.ClearCalls();
  // The fixture notes, at each call-state event, how many drops were recorded so far. Clearing
  // both lists makes entry 0 belong to the disconnect alone.
  dropsAtCallState_.clear();

  ASSERT_TRUE(control_.CallState(hd, LINECALLSTATE_DISCONNECTED));
  // The third event, as making and connecting the call raised two.
  ASSERT_TRUE(WaitEvent("CallState", 3));
  EXPECT_EQ(events_.back().b, LINECALLSTATE_DISCONNECTED);
  ASSERT_EQ(dropsAtCallState_.size(), 1u);
  EXPECT_EQ(dropsAtCallState_[0], 0u) << "the event comes before the drop";
  testing_tapi::TspiCall drop;
  ASSERT_TRUE(control_.WaitForCall("TSPI_lineDrop", &drop));
  EXPECT_EQ(drop.Num("hdCall"), hd);
  LINECALLSTATUS status{};
  // TAPI requires the caller to state the record's size before the call.
  status.dwTotalSize = sizeof status;
  EXPECT_EQ(lineGetCallStatus(call, &status), LINEERR_INVALCALLHANDLE) << "the handle is released";

  // The provider finishes the call; its handle is closed there and the application hears nothing.
  control_.CallState(hd, LINECALLSTATE_IDLE);
  ASSERT_TRUE(Pump([&] { return !control_.Calls("TSPI_lineCloseCall").empty(); }));
  // The marker is raised after the idle state, so once it arrives the idle message has been
  // handled and an unchanged count means it raised nothing.
  ASSERT_TRUE(Marker(1));
  EXPECT_EQ(Count("CallState"), 3u);
}

// Call-state messages that find no line, sent as TAPI would send them.
TEST_F(SessionTest, CallStateWithoutAnOpenLineRaisesNothing) {
  TTapiLineDevice* line = OpenLine0();
  uint32_t hd = 0;
  HCALL call = Connected(line, &hd);
  size_t before = events_.size();
  struct Case {
    const char* name;
    HCALL call;
    bool closeFirst;
  } cases[] = {
      {"call information cannot be read", 0x7777, false},
      {"line closed", call, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.closeFirst) line->Close();
    // The callback is called directly and does its work before returning, so the events can be
    // compared without running the loop. The case that closes the line must stay last, because the
    // line is not opened again.
    TTapiSession::LineCallbackFunc(c.call, LINE_CALLSTATE, 0, LINECALLSTATE_CONNECTED, 0, 0);
    EXPECT_EQ(events_.size(), before);
  }
  // The ignored messages must leave the line's stored state as it was, even after closing.
  EXPECT_EQ(line->GetCallState(), LINECALLSTATE_CONNECTED);
}

TEST_F(SessionTest, RepliesRaiseAnErrorOnlyForAFailedRequestOfALine) {
  TTapiLineDevice* line = OpenLine0();
  // Stands for a request still waiting for its reply; a reply belongs to the line whose m_dwReply
  // equals its id, so 42 finds none.
  line->m_dwReply = 41;
  struct Case {
    const char* name;
    uintptr_t id;
    int32_t result;
    bool raised;
  } cases[] = {
      {"success", 41, 0, false},
      {"failure of an unknown request", 42, LINEERR_OPERATIONFAILED, false},
      {"failure of the line's request", 41, LINEERR_OPERATIONFAILED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = Count("LineError");
    // The cast to 32 bits keeps a negative code from being sign-extended when it widens to the
    // pointer-sized parameter.
    TTapiSession::LineCallbackFunc(0, LINE_REPLY, 0, c.id, static_cast<uint32_t>(c.result), 0);
    EXPECT_EQ(Count("LineError"), before + (c.raised ? 1 : 0));
  }
  EXPECT_EQ(events_.back().b, static_cast<uint32_t>(LINEERR_OPERATIONFAILED));
}

TEST_F(SessionTest, OnlyMakeCallRequestsOfTheRegistrationAreFetched) {
  struct Case {
    const char* name;
    uintptr_t instance, mode;
  } ignored[] = {
      {"another instance", 1, LINEREQUESTMODE_MAKECALL},
      {"another mode", kRequestRegistrationInstance, 2},
  };
  for (const Case& c : ignored) {
    SCOPED_TRACE(c.name);
    TTapiSession::LineCallbackFunc(0, LINE_REQUEST, c.instance, c.mode, 0, 0);
  }
  // Both counts are checked because ignored requests must not slip out as ordinary device messages
  // either.
  EXPECT_EQ(Count("Request"), 0u);
  EXPECT_EQ(Count("LineDeviceMsg"), 0u);

  // A make-call request from another program reaches the registered recipient.
  ASSERT_EQ(tapiRequestMakeCall("5551234", "dialer", "Bob", ""), 0);
  // This request travels through TAPI itself, unlike the direct calls above, and so needs the loop
  // to run.
  ASSERT_TRUE(WaitEvent("Request"));
  EXPECT_EQ(events_.back().a, LINEREQUESTMODE_MAKECALL);
  EXPECT_EQ(requested_, "5551234");
}

TEST_F(SessionTest, OtherLineMessagesPassThrough) {
  OpenLine0();
  EXPECT_TRUE(Marker(77)) << "passed through with its message and parameters";
}

// The session waits for the call mutex no longer than the fixture's 200 ms and then gives the
// message up; it is not queued for later. The holder opens the mutex by name, as another owner
// would.
TEST_F(SessionTest, CallStateIsDroppedWhileAnotherThreadHoldsTheCallMutex) {
  TTapiLineDevice* line = OpenLine0();
  uint32_t hd = 0;
  Connected(line, &hd);
  std::mutex lock;
  std::condition_variable changed;
  bool held = false, release = false;
  std::thread holder([&] {
    auto mutex = platform::NamedMutex::Open(kCallMutexName);
    platform::NamedMutexLock guard(mutex.get());
    std::unique_lock l(lock);
    held = true;
    changed.notify_all();
    // Waiting releases only the local lock; the call mutex stays held by the guard until release
    // is set.
    changed.wait_for(l, std::chrono::seconds(10), [&] { return release; });
  });
  {
    std::unique_lock l(lock);
    // The state must not be sent before the mutex is really held, or it could be handled normally.
    ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(5), [&] { return held; }));
  }
  ASSERT_TRUE(control_.CallState(hd, LINECALLSTATE_ONHOLD));
  // The marker arrives only after the state message was dealt with, so the mutex is known to have
  // been held throughout.
  ASSERT_TRUE(Marker(2));
  {
    std::lock_guard l(lock);
    release = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_EQ(Count("CallState"), 2u) << "the held state was lost";
  EXPECT_EQ(line->GetCallState(), LINECALLSTATE_CONNECTED);

  // The same state sent again gets through, which shows that the loss came from the held mutex
  // alone.
  ASSERT_TRUE(control_.CallState(hd, LINECALLSTATE_ONHOLD));
  ASSERT_TRUE(WaitEvent("CallState", 3));
}

// The number cannot be dialled at once: SetupTransfer stores it and sets the pending flag, and the
// dialling follows when the loop delivers the dial tone of the consultation call.
TEST_F(SessionTest, SetupTransferDialsThePendingNumberAtTheConsultationDialTone) {
  TTapiLineDevice* line = OpenLine0();
  uint32_t hd = 0;
  HCALL call = Connected(line, &hd);
  control_.ClearCalls();
  ASSERT_NE(line->SetupTransfer(call, "2002"), nullptr);
  EXPECT_EQ(line->PendingXsferDialing, 1u);
  testing_tapi::TspiCall dial;
  bool dialled = Pump([&] { return !control_.Calls("TSPI_lineDial").empty(); });
  ASSERT_TRUE(dialled);
  dial = control_.Calls("TSPI_lineDial").front();
  EXPECT_EQ(dial.Text("dest"), "2002");
  // The number has to be dialled on the consultation call, not on the original one that is being
  // transferred.
  EXPECT_EQ(dial.Num("hdCall"), control_.DriverCall(line->m_hCallConsult));
  EXPECT_EQ(line->PendingXsferDialing, 0u);
}

TEST_F(SessionTest, ShutDownClosesAndForgetsEveryDevice) {
  OpenLine0();
  ASSERT_TRUE(session_.OpenPhoneDevice(0, PHONEPRIVILEGE_OWNER));
  EXPECT_TRUE(session_.ShutDown());
  EXPECT_EQ(session_.GetLineDevice(0), nullptr);
  EXPECT_EQ(session_.LineDevices.Count(), 0);
  EXPECT_EQ(session_.PhoneDevices.Count(), 0);
  // The fake reports its calls over its control socket: wait for the closes to be told.
  EXPECT_TRUE(control_.WaitForCall("TSPI_lineClose"));
  EXPECT_TRUE(control_.WaitForCall("TSPI_phoneClose"));
  // Exactly one close each, because the second line and the second phone were never opened.
  EXPECT_EQ(control_.Calls("TSPI_lineClose").size(), 1u);
  EXPECT_EQ(control_.Calls("TSPI_phoneClose").size(), 1u);
  // The form restarts the session this way.
  EXPECT_TRUE(session_.Initialize(1));
  EXPECT_EQ(session_.LineDevices.Count(), 2);
}

}  // namespace
