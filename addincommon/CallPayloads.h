// The texts of the call actions sent to the call controller, of the requests sent to the desktop client and of
// the presence request sent to the presence server, each in its fixed key order, and the dial box's digits-only rule. Nothing here knows a window.
#pragma once

#include <string>

#include "addincommon/Records.h"
#include "addincommon/PhoneLine.h"

namespace call_payloads {

// The Number line is left out for an auto-dial of a special DN.
std::string LineDial(const PhoneLine& line, const std::string& number, bool withNumber);
std::string LineAnswer(const PhoneLine& line);
std::string LineHangup(const PhoneLine& line);
std::string LineHold(const PhoneLine& line);
std::string LineUnhold(const PhoneLine& line);
// On an idle line the request names line 1 and call 0 (the call controller presses no key for call 0).
std::string LineDevSpecificDND(const PhoneLine& line);
// Without a number the call is parked at the phone's own choice: no Number line.
std::string LinePark(const PhoneLine& line, const std::string& number);
std::string LineSetupConference(const PhoneLine& line, const std::string& number);
std::string LineCompleteConference(const PhoneLine& line, const std::string& number);
// A directed pick-up of an empty number picks up any call: "*".
std::string LinePickup(const PhoneLine& line, const std::string& number);
std::string LineGroupPickup(const PhoneLine& line, const std::string& number);
std::string LineSetupTransfer(const PhoneLine& line, const std::string& number);
std::string LineCompleteTransfer(const PhoneLine& line, const std::string& number);
// Cancelling sends no Number line: the call controller switches forwarding off only so.
std::string LineForward(const PhoneLine& line, const std::string& number, bool cancel);

std::string ShowOptions();
std::string IMStartSession(const ContactInfo& recipient, const std::string& senderName,
                           const std::string& senderAddress);
std::string SMSStartSession(const ContactInfo& recipient, const std::string& senderName,
                            const std::string& senderAddress);

// The presence of the contact, asked of the presence server: its PKID and its group (the Department).
std::string PresenceInfoRequest(const ContactInfo& contact);

// The digits of the text: the dial box dials numbers only.
std::string DigitsOnly(const std::string& text);

}  // namespace call_payloads
