// The call controller's line, call and button notices as the tray window reads them.
#pragma once

#include <array>
#include <string>

#include "client/messaging/PayloadText.h"

// One line (button) of the user's phone from a "LineQueryResult"; per-button keys carry Index + 1.
class LineQueryResultV2 {
 public:
  void loadData(const char* text);

  std::string ViewClass;
  std::string Id;
  int Index = 0;
  int Count = 0;
  std::string PhoneID;
  std::string Name;
  int LineID = -1;
  std::string LineIDText;
  int CallID = 0;
  int CallState = 0;
  bool Conferenced = false;
  bool Transfered = false;
  int CallType = 0;  // 1 inbound, 2 outbound, 3 forward
  std::string CallerNumber;
  std::string CalledNumber;
  std::string CallerName;
  std::string CalledName;
  bool RemoteMultiline = false;
  std::string BrelIP;
  int QueryType = -1;
  int version = 2;
  int TAPIMode = 0;
  std::string MainNumber;
  int AutoSelectButton = 0;
  bool autoSelected = false;
  int TotalButtonCount = 0;
  std::string ButtonDisplayName;
  int ButtonType = 2;
  int ButtonFunction = 0;
  int ButtonLineInstance = 0;
  bool ButtonIgnored = false;
  std::string ButtonCallForwardAll;
  std::string ButtonCallForwardBusy;
  std::string ButtonCallForwardNoAnswer;
  std::string ButtonLabel;
  std::string ButtonIntercomTo;
  bool hasIntercom = false;
  std::string RedirectNumber;
  std::string RedirectName;
  int AddressID = 0;
  std::string addressText;
  int ButtonID = 0;
  std::string payloadText;
};

// Values of call_type.
constexpr int kCallTypeInbound = 1;
constexpr int kCallTypeOutbound = 2;
constexpr int kCallTypeForward = 3;

// TAPI call states that decide the direction of a call.
constexpr int kCallStateOffering = 0x2;
constexpr int kCallStateRingback = 0x20;

// One call as the call controller publishes it ("CallInfo" or "CallState").
class CallInfoMessage : public Message {
 public:
  void loadData(const char* text);

  std::string ViewClass;
  std::string phone_id;
  int call_id = -1;
  int call_state = 0;
  bool is_transfered = false;
  bool is_conferenced = false;
  bool is_conference = false;
  int line_id = -1;
  int address_id = -1;
  std::string Id;
  int call_type = 0;
  std::string called_number;
  std::string called_name;
  std::string caller_number;
  std::string caller_name;
  int origin = 0;
  bool shared = false;
  int ButtonID = 0;
  bool RemoteMultiline = false;
  std::string formattedCallerNumber;
  std::string formattedCalledNumber;
  std::string OriginalRedirectNumber;
  std::string OriginalRedirectName;
  std::string LastRedirectNumber;
  std::string LastRedirectName;
};

// A call record extended by twelve further texts; it reads nothing itself.
class LineQueryMessage : public CallInfoMessage {
 public:
  std::array<std::string, 12> texts;
};

// One phone button as the call controller publishes it ("ButtonInfo"); its keys carry no suffix.
class ButtonInfoMessage {
 public:
  explicit ButtonInfoMessage(const char* text);
  void loadData(const char* text);

  std::string ViewClass;
  std::string PhoneID;
  std::string Name;
  std::string DisplayName;
  std::string ButtonCallForwardAll;
  std::string ButtonCallForwardBusy;
  std::string ButtonCallForwardNoAnswer;
  std::string ButtonLabel;
  std::string ButtonIntercomTo;
  int ButtonType = 2;
  int ButtonFunction = 0;
  int ButtonLineInstance = -1;
  int ButtonID = 0;
  bool ButtonIgnored = false;
};
