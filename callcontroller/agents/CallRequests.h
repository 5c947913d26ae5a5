// The call-control requests of the suite's programs and the line query. Each handler reads its keys, chooses
// the line and calls a call action of the call model or an operation of the line's device; the park request
// and the line query answer the requester through the call-control agent, the others answer nothing.
//
// They run on the main loop (the dispatcher hands them over), like the telephony callbacks that change the
// rows, so each sees one state of the call table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "callcontroller/agents/Dispatcher.h"
#include "callcontroller/agents/PayloadText.h"
#include "callcontroller/calls/CallModel.h"
#include "common/DialledNumber.h"

// A "Number" longer than this many characters is cut to them.
constexpr size_t kMaxNumberLength = kDialledNumberCharacters;
// The pickup type that picks up a call of the group the number names.
constexpr const char* kGroupPickupType = "Group";

// The first 20 characters (not bytes) of a number.
std::string CutNumber(std::string_view number);
// The value of a key converted as a decimal integer (blanks before it, a sign, digits, in 32 bits); fallback
// when the key is missing. False when the value is not such a number: the request ends there.
bool IntegerKey(const TStringList& request, std::string_view key, int32_t fallback, int32_t& value);
// Converted as a C library's atoi does: blanks, a sign and the leading digits, 0 when there are none, held to
// the 32-bit range.
int32_t LenientInteger(std::string_view text);

// What the handlers work on: the call model, the call-control agent's reply and the phone name of the replies.
struct TCallRequestContext {
  TCallModel& Calls;
  TReplySender Reply;
  std::string PhoneName;
};

void ProcessLineDial(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineContinueDial(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineAnswer(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineDrop(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineHangup(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineHold(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineUnhold(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineSetupTransfer(TCallRequestContext& context, const std::string& requester,
                              const TStringList& request);
void ProcessLineCompleteTransfer(TCallRequestContext& context, const std::string& requester,
                                 const TStringList& request);
void ProcessLineConference(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineCompleteConference(TCallRequestContext& context, const std::string& requester,
                                   const TStringList& request);
void ProcessLineForward(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLinePickup(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLinePark(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineUnpark(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessLineDND(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessCallInfoLookup(TCallRequestContext& context, const std::string& requester, const TStringList& request);

// One LineQueryResult per item of the call table that carries a row, or the four-line answer of an empty table.
void ProcessLineQuery(TCallRequestContext& context, const std::string& requester, const TStringList& request);
void ProcessKeepAlive(TCallRequestContext& context, const std::string& requester, const TStringList& request);

// The reply texts, as they go out.
std::string LineParkResultText(bool parked);
std::string EmptyLineQueryResultText(const std::string& id);
std::string LineQueryResultText(const TCallInfo& row, const std::string& id, const std::string& phoneName, int index,
                                int count);

// Puts every handler above into the dispatcher; context must outlive it.
void InstallCallRequests(TRequestDispatcher& dispatcher, TCallRequestContext& context);
