// Arbitrary bytes as payload text for every parser: none reads past the text's end.
#include <cstdint>
#include <string>

#include "addincommon/CallMessages.h"
#include "addincommon/QueryMessages.h"

// Results are thrown away: there is nothing to compare with, so a fault shows only as a crash, a
// hang or a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as the hub's text does
  const char* p = text.c_str();
  Message::getMessageType(p, ToolbarMessageKinds());
  Message::getMessageType(p, AddinMessageKinds());
  GetPayloadValue(p, "Id");
  MaskPasswords(p);
  // Handed the whole string, bytes after an embedded NUL included, unlike the calls on p.
  ToWide(text);
  RouteReply(p, {"SEARCH_PERSONAL_ID"}, "zvXKUIEToolbar1");
  // A new object for each parse, so no input meets fields left by an earlier one.
  CallInfoMessage().Parse(p);
  CallInfoLookupMessage().Parse(p);
  LineQueryResultMessage().Parse(p);
  LineNotificationMessage().Parse(p);
  NotificationMessage().Parse(p);
  ButtonInfoMessage().Parse(p);
  TrackerNotificationMessage().Parse(p);
  SubscriptionStateMessage().Parse(p);
  MAPISyncMessage().Parse(p);
  SIPResponseMessage().Parse(p);
  ContactQueryResultMessage().Parse(p);
  // The same parser set up with AddinPayloads().
  ContactQueryResultMessage(AddinPayloads()).Parse(p);
  SpeedDialQueryResultMessage().Parse(p);
  UserPhonesQueryMessage().Parse(p);
  UserAccountQueryMessage().Parse(p);
  LogQueryResultMessage().Parse(p);
  PresenceUserInfoResponseMessage().Parse(p);
  PresenceUserInfoUpdateNotification().Parse(p);
  return 0;
}
