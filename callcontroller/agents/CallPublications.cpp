/*
 * Builds the text that announces a call and hands it to a sender. The entry points differ only in
 * the payload kind they pass and in whether the text is returned or sent; all of them meet in
 * CallText, which settles the row's conference flags before it writes the payload. That is why the
 * row is taken as non-const: even asking for the text can change it.
 */
#include "callcontroller/agents/CallPublications.h"

#include "callcontroller/agents/PayloadText.h"
#include "callcontroller/app/Trace.h"

namespace {

const char* Flag(bool on) { return on ? "1" : "0"; }

// Once either state has been seen the two flags exclude each other: CONFERENCED gives Conferenced
// 1 and Conference 0. In any other state both keep their last value, so the mark survives later
// state changes.
void SetConferenceFlags(TCallInfo& row) {
  if (static_cast<uint32_t>(row.CallState) == LINECALLSTATE_ONHOLDPENDCONF) {
    row.Conferenced = false;
    row.Conference = true;
  } else if (static_cast<uint32_t>(row.CallState) == LINECALLSTATE_CONFERENCED) {
    row.Conference = false;
    row.Conferenced = true;
  }
}

enum class TCallTextKind { Info, State };

// The two kinds carry the same keys; only the place of "Id" differs (after the kind, or after address_id).
std::string CallText(TCallInfo& row, const std::string& phoneName, TCallTextKind kind) {
  // Has to run before the Add calls, which read both flags.
  SetConferenceFlags(row);
  const bool info = kind == TCallTextKind::Info;
  TPayloadText text(info ? "CallInfo" : "CallState");
  if (!info) text.Add("Id", row.Id);
  text.Add("phone_id", phoneName)
      .Add("call_id", SignedValue(row.CallID))
      .Add("call_state", row.CallState)
      .Add("is_conferenced", Flag(row.Conferenced))
      .Add("is_conference", Flag(row.Conference))
      .Add("is_transfered", Flag(row.Transfered))
      .Add("line_id", row.LineID)
      .Add("address_id", row.AddressID);
  if (info) text.Add("Id", row.Id);
  text.Add("call_type", row.Outbound ? "Outbound" : "Inbound")
      .Add("called_number", row.CalledNumber)
      .Add("called_name", row.CalledName)
      .Add("caller_name", row.CallerName)
      .Add("caller_number", row.CallerNumber)
      .Add("origin", row.Origin)
      .Add("ButtonID", row.ButtonID)
      .Add("RemoteMultiline", row.RemoteMultiline);
  return text.Text();
}

void Publish(const char* name, TCallInfo& row, const std::string& phoneName, TCallTextKind kind,
             const TPublicationSender& send) {
  TraceOut("%s: CallID=%d, CallState=%d\n", name, static_cast<int>(SignedValue(row.CallID)), row.CallState);
  // Built even when there is no sender, because building updates the row's flags and the trace
  // shows the text.
  std::string text = CallText(row, phoneName, kind);
  TraceOut("%s\n", text.c_str());
  // Calling an empty std::function would throw, hence the test.
  if (send) send(text);
}

}  // namespace

std::string CallInfoText(TCallInfo& row, const std::string& phoneName) {
  return CallText(row, phoneName, TCallTextKind::Info);
}

std::string CallStateText(TCallInfo& row, const std::string& phoneName) {
  return CallText(row, phoneName, TCallTextKind::State);
}

void PublishCallInfo(TCallInfo& row, const std::string& phoneName, const TPublicationSender& send) {
  Publish("PublishCallInfo", row, phoneName, TCallTextKind::Info, send);
}

void PublishCallState(TCallInfo& row, const std::string& phoneName, const TPublicationSender& send) {
  Publish("PublishCallState", row, phoneName, TCallTextKind::State, send);
}
