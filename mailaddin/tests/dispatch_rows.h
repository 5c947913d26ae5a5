// The payloads a party sends the add-in and the IAddin method each reaches on the mail client's thread: the same
// rows for the add-in in the test's own process and for the registered add-in in the mail host.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "mailaddin/AddinIds.h"

namespace addin_testing {

inline std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct DispatchCase {
  bool notify;
  std::string event;  // of a notification
  std::string text;
  int32_t method;  // 0: none
  int32_t source;
};

// The cases for the add-in whose replies carry this suffix.
inline std::vector<DispatchCase> DispatchCases(const std::string& suffix) {
  using namespace mailaddin;
  auto dir = [](const std::string& id) { return "ViewClass=DirQueryResult\r\nId=" + id + "\r\nPage=1\r\n"; };
  return {
      {false, "", dir(Lower(std::string(addin_ids::kSpeedQuery) + suffix)), kDispProcessSpeedQueryResult, 0},
      {false, "", dir(std::string(addin_ids::kSpeedQuery)), 0, 0},
      {false, "", dir(std::string(addin_ids::kSpeedQuery) + suffix + "7"), 0, 0},
      {false, "", dir(std::string(addin_ids::kSearchPersonal) + suffix), kDispProcessDirQueryResult, 2},
      {false, "", dir(std::string(addin_ids::kSearchCorporate) + suffix), kDispProcessDirQueryResult, 1},
      {false, "", dir(std::string(addin_ids::kUserAccountQuery) + suffix), kDispProcessUserAccountQueryResult, 0},
      {false, "", dir(Lower(std::string(addin_ids::kCallSearchCorporate) + suffix)),
       kDispProcessCallContactQueryMessage, 1},
      {false, "", dir(std::string(addin_ids::kCallSearchPersonal) + suffix), kDispProcessCallContactQueryMessage, 2},
      {false, "", dir(std::string(addin_ids::kUserPhoneListQuery) + suffix) + "PhonePassword1=Phone-Secret-3\r\n",
       kDispProcessUserPhoneListQueryResult, 0},
      {false, "", dir(std::string(addin_ids::kUserContactQuery) + suffix), kDispProcessUserContactQueryResult, 0},
      {false, "", "ViewClass=LineQueryResult\r\nId=" + std::string(addin_ids::kLineQuery) + suffix + "\r\nIndex=-1\r\n",
       kDispProcessLineQuery, 0},
      {false, "", "ViewClass=LineQueryResult\r\nIndex=-1\r\n", 0, 0},
      {false, "", "ViewClass=logqueryresult\r\nPage=1\r\n", kDispProcessLogQueryMessage, 0},
      {false, "", "ViewClass=PresenceInfoUpdateResponse.User\r\n", kDispProcessPresenceUpdateResponseMessage, 0},
      {false, "", "ViewClass=PresenceInfoResponse.User\r\n", kDispProcessPresenceUserInfoResponseMessage, 0},
      {false, "", "ViewClass=CallInfo\r\n", 0, 0},  // a publication, not a message
      {true, "Ev", "ViewClass=CallInfoLookup\r\n", kDispProcessCallInfoLookup, 0},
      {true, "Ev", "ViewClass=LoginStatus\r\nStatus=Other\r\n", kDispProcessCallInfoLogin, 0},
      {true, "Ev", "ViewClass=LineNotification\r\n", kDispProcessLineNotification, 0},
      {true, "Ev", "ViewClass=TrackerNotify\r\nTrackedName=zvNobody\r\n", kDispProcessTrackerNotification, 0},
      {true, "Ev", "ViewClass=PresenceInfoUpdateResponse.User\r\n", kDispProcessPresenceUpdateResponseMessage, 0},
      {true, "Ev", "ViewClass=CALLINFO\r\n", kDispProcessCallInfoMessage, 0},
      {true, "Ev", "ViewClass=CallState\r\n", kDispProcessCallStateMessage, 0},
      {true, "Ev", "ViewClass=LineSelectedRequest\r\n", kDispProcessLineSelectRequest, 0},
      {true, "Ev", "ViewClass=PhoneStatus\r\n", kDispProcessPhoneStatusMessage, 0},
      {true, "Ev", "ViewClass=ButtonInfo\r\n", kDispProcessPhoneButtonInfoUpdateNotification, 0},
      {true, "Ev", "ViewClass=Sync.DialPlan\r\n", kDispProcessDialPlanSyncNotification, 0},
      {true, "Ev", "ViewClass=PresenceInfoUpdateNotification\r\n", kDispProcessPresenceUserUpdateInfo, 0},
      {true, "Ev", "ViewClass=sUbScRiPtIoN.sTaTe\r\n", kDispProcessSubscriptionState, 0},
      {true, "Subscription.State", "ViewClass=CallInfo\r\n", kDispProcessSubscriptionState, 0},
      {true, "Ev", "ViewClass=XkuMAPINotification\r\n", kDispProcessMAPISync, 0},
      {true, "Ev", "ViewClass=KeepAliveResponse\r\n", 0, 0},
      {true, "Ev", "ViewClass=LogQueryResult\r\n", 0, 0},  // a reply, not a publication
      {true, "Ev", "Id=none\r\n", 0, 0},
  };
}

// The call-log reply that marks the end of case n: the hub keeps one party's order.
inline std::string DispatchMarker(int n) { return "ViewClass=LogQueryResult\r\nMarker=" + std::to_string(n) + "\r\n"; }

}  // namespace addin_testing
