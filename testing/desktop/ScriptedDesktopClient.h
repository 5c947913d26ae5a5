// The desktop client as the add-ins meet it on the hub: a party logged in as zvPopup_FreeToolbar that the hub's
// availability tracker reports as it logs in and out, grants every subscription to its four events, publishes
// LoginStatus, CallInfoLookup and Sync.DialPlan to their subscribers, and records what reaches it.
//
// Its payload texts are written here, so that a fault of the add-ins' payload readers is never mirrored.
//
//   desktop_testing::ScriptedDesktopClient desk;
//   ASSERT_TRUE(desk.LogIn(hub.Port()));
//   desk.PublishLoginStatus("Out");
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/hub/HubParty.h"

namespace desktop_testing {

constexpr const char* kDesktopClient = "zvPopup_FreeToolbar";
// Its events, each with the kind it carries.
constexpr const char* kClientSyncEvent = "Popup.Client.Sync";     // Sync.DialPlan
constexpr const char* kMapiAdviseEvent = "Popup.Mapi.Advise";
constexpr const char* kLookupEvent = "CallInfo.Lookup";           // CallInfoLookup
constexpr const char* kLoginStatusEvent = "CallInfo.FreeToolbar";  // LoginStatus

class ScriptedDesktopClient {
 public:
  ScriptedDesktopClient();
  ~ScriptedDesktopClient();
  ScriptedDesktopClient(const ScriptedDesktopClient&) = delete;
  ScriptedDesktopClient& operator=(const ScriptedDesktopClient&) = delete;

  // Logs in (again) and waits until the hub let it through.
  bool LogIn(int port, const std::string& host = "127.0.0.1");
  // Leaves the hub: the tracker reports it disconnected.
  void LogOut();

  // "LoginStatus" with Status In or Out, on its log-in event.
  hub_testing::Sent PublishLoginStatus(const std::string& status);
  // "CallInfoLookup": the call's line keys and the caller's contact, in this order.
  hub_testing::Sent PublishCallInfoLookup(const std::vector<std::pair<std::string, std::string>>& keys);
  hub_testing::Sent PublishDialPlanSync();

  // The SUBSCRIBEs that reached it (all granted), in order.
  std::vector<hub_testing::Frame> Subscriptions();
  // Waits until count SUBSCRIBEs of the event have come from the sender (any when empty).
  bool WaitSubscriptions(const std::string& event, size_t count, const std::string& from = "", int timeoutMs = 10000);
  // The MESSAGEs that reached it.
  std::vector<hub_testing::Frame> Messages();

  hub_testing::HubParty& Party() { return *party_; }

 private:
  std::unique_ptr<hub_testing::HubParty> party_;
};

}  // namespace desktop_testing
