// A telephony session of the call controller on the test thread's loop, against the fake provider loaded
// through the provider host, with the call mutex its owner would create and every event it raised.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callcontroller/tapi/TapiSession.h"
#include "platform/loop/thread_loop.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_tsp_control.h"

namespace cctapi_test {

// Line 0 is a voice line, line 1 lacks interactive voice; phone 0 has a 2 × 20 display, phone 1 none.
inline const char* const kScript =
    "[line]\n"
    "LineName=Line 1\n"
    "DevSpecific=1;9;2;<null>;10.1.1.5\n"
    "Address=2001\n"
    "[line]\n"
    "LineName=Data line\n"
    "MediaModes=0\n"
    "Address=3001\n"
    "[phone]\n"
    "PhoneName=Desk phone\n"
    "Display=Hello display\n"
    "Rows=2\n"
    "Columns=20\n"
    "[phone]\n"
    "PhoneName=Plain phone\n"
    "Rows=0\n"
    "Columns=0\n";

struct Event {
  std::string name;
  uint32_t a = 0, b = 0, c = 0;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mutex_ = platform::NamedMutex::Open(kCallMutexName);
    ASSERT_TRUE(mutex_);
    session_.CallMutex = mutex_.get();
    session_.CallMutexWaitMs = 200;
    session_.OnCallState = [this](TTapiLineDevice*, HCALL call, uint32_t state, uint32_t mode, uint32_t) {
      events_.push_back({"CallState", call, state, mode});
      dropsAtCallState_.push_back(control_.Calls("TSPI_lineDrop").size());
    };
    session_.OnLineError = [this](TTapiLineDevice* line, uint32_t, int32_t result, uintptr_t) {
      events_.push_back({"LineError", line->m_dwDeviceID, static_cast<uint32_t>(result)});
    };
    session_.OnRequest = [this](const LINEREQMAKECALL* request, uint32_t mode, uintptr_t, uintptr_t) {
      events_.push_back({"Request", mode});
      requested_ = request->szDestAddress;
    };
    session_.OnLineDeviceMsg = [this](uint32_t, uint32_t msg, uintptr_t p1, uintptr_t, uintptr_t) {
      events_.push_back({"LineDeviceMsg", msg, static_cast<uint32_t>(p1)});
    };
    session_.OnPhoneState = [this](TTapiPhoneDevice* phone, HPHONE, uintptr_t p1, uintptr_t, uintptr_t) {
      events_.push_back({"PhoneState", phone->m_dwDeviceID, static_cast<uint32_t>(p1)});
    };
    ASSERT_TRUE(session_.Initialize(1));
    ASSERT_TRUE(control_.WaitConnected());
  }
  void TearDown() override { session_.ShutDown(); }

  TTapiLineDevice* OpenLine0() {
    EXPECT_TRUE(session_.OpenLineDevice(0, 4, 4));
    return session_.GetLineDevice(0);
  }
  // Runs the loop until an event of that name has come (count of them); bounded.
  bool WaitEvent(const std::string& name, size_t count = 1) {
    return Pump([&] { return Count(name) >= count; });
  }
  // Runs the loop until done holds; the fake's reports come on their own thread, so it is checked also
  // between items. Bounded.
  bool Pump(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop_.RunOne(10);
    }
    return true;
  }
  size_t Count(const std::string& name) const {
    size_t n = 0;
    for (const Event& e : events_) n += e.name == name;
    return n;
  }
  // Every message the provider raised before this marker has been handled once the marker arrives.
  bool Marker(uint32_t value) {
    if (!control_.LineEvent(0, 0, LINE_DEVSPECIFIC, value, 0, 0)) return false;
    return Pump([&] {
      for (const Event& e : events_)
        if (e.name == "LineDeviceMsg" && e.a == LINE_DEVSPECIFIC && e.b == value) return true;
      return false;
    });
  }
  // A call made on line 0 and connected; its handle and the fake's handle.
  HCALL Connected(TTapiLineDevice* line, uint32_t* driverCall) {
    EXPECT_TRUE(line->MakeCall("2002"));
    EXPECT_TRUE(WaitEvent("CallState"));
    HCALL call = line->m_hCall;
    *driverCall = control_.DriverCall(call);
    EXPECT_TRUE(control_.CallState(*driverCall, LINECALLSTATE_CONNECTED));
    EXPECT_TRUE(WaitEvent("CallState", 2));
    return call;
  }

  testing_support::TempRoot root_;
  testing_tapi::FakeTspControl control_{kScript};
  platform::ThreadLoop loop_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  TTapiSession session_;
  std::vector<Event> events_;
  std::vector<size_t> dropsAtCallState_;
  std::string requested_;
};

}  // namespace cctapi_test
