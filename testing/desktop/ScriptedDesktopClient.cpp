/*
 * Plays the desktop client's side of the hub for tests through one HubParty that lives as long as
 * the object. LogIn puts the party on the hub; the publish methods turn key and value pairs into
 * text with Lines and pass it to Notify under the event it belongs to. Subscriptions, Messages and
 * WaitSubscriptions read the frames the party has recorded, picked by frame kind.
 */
#include "testing/desktop/ScriptedDesktopClient.h"

namespace desktop_testing {

using hub_testing::Frame;
using hub_testing::FrameKind;
using hub_testing::HubParty;

namespace {

// Pairs keep their order and each ends in CRLF, the last one too: Status with Out becomes
// "Status=Out\r\n".
std::string Lines(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string text;
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  return text;
}

}  // namespace

ScriptedDesktopClient::ScriptedDesktopClient()
    : party_(std::make_unique<HubParty>(kDesktopClient, hub_testing::PartyOptions{})) {}

ScriptedDesktopClient::~ScriptedDesktopClient() { party_->Leave(); }

bool ScriptedDesktopClient::LogIn(int port, const std::string& host) {
  // Ends the session of an earlier LogIn first, so that one object can log in repeatedly.
  party_->Leave();
  return party_->LogInAuthorized(host, port);
}

void ScriptedDesktopClient::LogOut() { party_->Leave(); }

hub_testing::Sent ScriptedDesktopClient::PublishLoginStatus(const std::string& status) {
  return party_->Notify(kLoginStatusEvent, Lines({{"ViewClass", "LoginStatus"}, {"Status", status}}));
}

hub_testing::Sent ScriptedDesktopClient::PublishCallInfoLookup(
    const std::vector<std::pair<std::string, std::string>>& keys) {
  std::vector<std::pair<std::string, std::string>> all = {{"ViewClass", "CallInfoLookup"}};
  all.insert(all.end(), keys.begin(), keys.end());
  return party_->Notify(kLookupEvent, Lines(all));
}

hub_testing::Sent ScriptedDesktopClient::PublishDialPlanSync() {
  return party_->Notify(kClientSyncEvent, Lines({{"ViewClass", "Sync.DialPlan"}}));
}

std::vector<Frame> ScriptedDesktopClient::Subscriptions() { return party_->Frames(hub_testing::IsKind(FrameKind::kSubscribe)); }

bool ScriptedDesktopClient::WaitSubscriptions(const std::string& event, size_t count, const std::string& from,
                                              int timeoutMs) {
  return party_->WaitCount(
      [&](const Frame& f) {
        return f.kind == FrameKind::kSubscribe && f.event == event && (from.empty() || f.from == from);
      },
      count, timeoutMs);
}

std::vector<Frame> ScriptedDesktopClient::Messages() { return party_->Frames(hub_testing::IsKind(FrameKind::kMessage)); }

}  // namespace desktop_testing
