// The hub side of the quick-search tests: zvLSS started as a service with the scripted call controller's agents
// and a probe party logged in, the phone models the requests are made with, and the request texts as the
// controller records them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/messaging/CallInfo.h"
#include "client/messaging/Ephone.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace quick_search_testing {

constexpr const char* kComboClient = "zvPopup_QuickSearch";

inline EphoneButton Button(int id, int index, const char* number, const std::vector<CCallInfo>& calls = {}) {
  EphoneDn dn;
  dn.setNumber(number);
  dn.setType(BUTTON_TYPE_QUAD_LINE);
  dn.setLineInstance(id + 1);
  for (const CCallInfo& call : calls) dn.addCall(&call);
  EphoneButton button;
  button.setID(id);
  button.setIndex(index);
  button.setDn(dn);
  button.setFunction(BUTTON_FUNCTION_CALL_HANDLING);
  return button;
}

// Two line buttons, the second one selected; with a call, a connected call on it (call 77, line 21, button 1).
inline std::unique_ptr<Ephone> Phone(bool withCall) {
  auto phone = std::make_unique<Ephone>();
  std::vector<CCallInfo> calls;
  if (withCall) {
    CCallInfo call;
    call.setCallID(77);
    call.setLineID(21);
    call.setButtonID(1);
    call.setCallState(CALL_STATE_CONNECTED);
    calls.push_back(call);
  }
  phone->setButton(Button(0, 10, "1000"));
  phone->setButton(Button(1, 20, "1001", calls));
  phone->setTotalButtons(2);
  phone->setSelectedButton(1);
  phone->setAutoLineButton(0);
  return phone;
}

// Waits until the hub has admitted the combo's client: it answers a subscription then.
inline bool Admitted(hub_testing::HubParty& probe) {
  return testing_support::WaitUntil([&] {
    hub_testing::Sent sent = probe.Subscribe(kComboClient, "Probe.Event");
    return sent.ok() && probe.WaitAnswerStatus(sent.cseq, 2000) == 200;
  }, 15000);
}

struct HubSide {
  HubSide() {
    EXPECT_TRUE(hub.Ready()) << hub.Status();
    EXPECT_TRUE(controller.LogIn(hub.Port()));
    EXPECT_TRUE(probe.LogInAuthorized(hub.Port()));
  }
  hub_testing::HubService hub;
  callcontroller_testing::ScriptedController controller;
  hub_testing::HubParty probe{"zvProbe"};
};

inline std::string Line(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string text = "ViewClass=" + kind + "\r\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  return text;
}

}  // namespace quick_search_testing
