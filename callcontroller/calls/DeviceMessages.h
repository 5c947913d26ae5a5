// The texts the line device messages publish (LineNotification, PhoneStatus, ButtonInfo), and the button
// record a forward-set event publishes.
#pragma once

#include <cstdint>
#include <string>

#include "callcontroller/tapi/DevSpecific.h"

// Values of the provider's information and error events (parameter 2 of LINE_DEVSPECIFICFEATURE).
enum TLankoInfo : uint32_t {
  info_zvLankoInfo_Disconnect = 1,
  info_zvLankoInfo_Connect = 2,
  info_zvLankoInfo_Reset = 3,
};
enum TLankoError : uint32_t {
  error_zvLankoError_Read = 2,
  error_zvLankoError_Write = 3,
  error_zvLankoError_Disconnect = 6,
  error_zvLankoError_Reset = 7,
};
// The park feature's event code, which has no name of its own.
constexpr uint32_t kParkFeature = 15;
// At most this much of an address text names a button.
constexpr size_t kButtonNameLimit = 1023;

constexpr const char* kSessionClosedText = "Telephony Session was closed by the provider";
constexpr const char* kSessionReconnectedText =
    "Telephony Session was reconnected by the provider. Please restart the application.";
constexpr const char* kOutOfServiceText = "Telephone line is out of service";

// "ViewClass=LineNotification", "Type=Event", "Message=" + message (LINE_CLOSE, LINE_CREATE).
std::string LineEventText(const std::string& message);
// "ViewClass=LineNotification", "Type=Feature", "Message=" + state (LINEDEVSTATE_...).
std::string LineStateText(const std::string& state);
// "ViewClass=LineNotification", "Type=LineError", "LineID=" + line, "Message=" + error (LINE_ERR_...).
std::string LineErrorText(int line, const std::string& error);
// "ViewClass=PhoneStatus", "PhoneID=MyPhoneName", "Status=" + status.
std::string PhoneStatusText(const std::string& status);
// "This line operation is not available. (0x80000048)", or the phone's text.
std::string LineErrorStatusText(int32_t result);
std::string PhoneErrorStatusText(int32_t result);

// One button as the suite's clients see it: made from the button's parsed address text, named by its
// address, published once and destroyed.
class TButtonInfo {
 public:
  explicit TButtonInfo(const TAddressCaps_DevSpecific& button) : Button(button) {}

  std::string PhoneID;
  std::string Name;
  TAddressCaps_DevSpecific Button;

  // The ButtonInfo payload text, kept by the record. ButtonDisplayName is the button's name (its address),
  // as the clients show it.
  const std::string& GetText();

 private:
  std::string text_;
};
