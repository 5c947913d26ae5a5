// The two payloads that tell the suite's clients about a call: CallInfo after the call's identification was
// read again, CallState on every state change. Both publish the call's row, 18 lines in a fixed order.
#pragma once

#include <functional>
#include <string>

#include "callcontroller/calls/CallInfo.h"

// Sends a publication text (a NOTIFY on the publication event); false when it could not be sent.
using TPublicationSender = std::function<bool(const std::string& text)>;

// The texts of the row after its conference flags were set from its state (ONHOLDPENDCONF: a conference
// being set up; CONFERENCED: a party of one). The flag changes stay in the row.
std::string CallInfoText(TCallInfo& row, const std::string& phoneName);
std::string CallStateText(TCallInfo& row, const std::string& phoneName);

// Build, trace and send one payload for the row; without a sender the text is built and dropped.
void PublishCallInfo(TCallInfo& row, const std::string& phoneName, const TPublicationSender& send);
void PublishCallState(TCallInfo& row, const std::string& phoneName, const TPublicationSender& send);
