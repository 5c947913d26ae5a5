/*
 * Builds the request texts that the call actions and the messaging features send. Each function
 * names a request kind, adds keys and values from a line or a contact, and returns the finished
 * text; nothing is sent or stored here. Small helpers add the keys that several requests share.
 * The key spelling differs between requests (line_id in most, LineID in the do-not-disturb
 * request), so a key must not be unified across them without the receiver.
 */
#include "addincommon/CallPayloads.h"

#include "addincommon/RequestPayload.h"

namespace call_payloads {

namespace {

// Names an existing call, for requests that act on it. The reference returned is the caller's own
// payload, so further Add calls can be chained while that object lives.
RequestPayload& LineCall(RequestPayload& payload, const PhoneLine& line) {
  return payload.Add("line_id", line.lineId).Add("call_id", line.callId).Add("phone_id", line.phoneId);
}

// Names the line by its address instead of a call; requests that also need the call add call_id
// themselves.
RequestPayload& LineAddress(RequestPayload& payload, const PhoneLine& line) {
  return payload.Add("line_id", line.lineId).Add("address_id", line.addressId).Add("phone_id", line.phoneId);
}

// The first step of a conference or a transfer towards the number.
std::string SetupStep(const char* kind, const PhoneLine& line, const std::string& number) {
  // The payload needs a name because LineAddress takes a non-const reference, which a temporary
  // cannot bind to.
  RequestPayload payload(kind);
  return LineAddress(payload, line)
      .Add("call_id", line.callId)
      .Add("Name", line.m_strName)
      .Add("Number", number)
      .Add("Company", line.m_strCompany)
      .Text();
}

// Both session kinds share this form; Id and Agent-ID are sent as empty values, not left out.
std::string StartSession(const char* kind, const std::string& recipientName, const std::string& recipientAddress,
                         const std::string& senderName, const std::string& senderAddress) {
  return RequestPayload(kind)
      .Add("Id", "")
      .Add("Agent-ID", "")
      .Add("RecipientName", recipientName)
      .Add("RecipientAddress", recipientAddress)
      .Add("SenderName", senderName)
      .Add("SenderAddress", senderAddress)
      .Text();
}

}  // namespace

// Without withNumber the Number key is missing altogether; with it, an empty number still goes out
// as an empty value.
std::string LineDial(const PhoneLine& line, const std::string& number, bool withNumber) {
  RequestPayload payload("LineDial");
  LineAddress(payload, line).Add("Name", line.m_strName);
  if (withNumber) payload.Add("Number", number);
  return payload.Add("Company", line.m_strCompany).Text();
}

std::string LineAnswer(const PhoneLine& line) {
  RequestPayload payload("LineAnswer");
  return LineCall(payload, line).Text();
}

std::string LineHangup(const PhoneLine& line) {
  RequestPayload payload("LineHangup");
  return LineCall(payload, line).Add("Type", "EndCall").Text();
}

std::string LineHold(const PhoneLine& line) {
  RequestPayload payload("LineHold");
  return LineCall(payload, line).Text();
}

std::string LineUnhold(const PhoneLine& line) {
  RequestPayload payload("LineUnhold");
  return LineCall(payload, line).Text();
}

std::string LineDevSpecificDND(const PhoneLine& line) {
  RequestPayload payload("LineDevSpecificDND");
  payload.Add("PhoneID", line.phoneId);
  if (line.callState == line_state::kIdle) return payload.Add("LineID", 1).Add("CallID", 0).Text();
  return payload.Add("LineID", line.lineId).Add("CallID", line.callId).Text();
}

std::string LinePark(const PhoneLine& line, const std::string& number) {
  RequestPayload payload("LinePark");
  payload.Add("line_id", line.lineId)
      .Add("address_id", line.addressId)
      .Add("call_id", line.callId)
      .Add("phone_id", line.phoneId)
      .Add("Name", line.m_strName);
  // An empty number leaves the key out, unlike in the setup requests, where Number is added in any
  // case.
  if (!number.empty()) payload.Add("Number", number);
  return payload.Add("Company", line.m_strCompany).Text();
}


std::string LineSetupConference(const PhoneLine& line, const std::string& number) {
  return SetupStep("LineSetupConference", line, number);
}

// Carries the same fields as SetupStep but adds Name before call_id, so using that helper would
// change the order of the fields.
std::string LineCompleteConference(const PhoneLine& line, const std::string& number) {
  RequestPayload payload("LineCompleteConference");
  return LineAddress(payload, line)
      .Add("Name", line.m_strName)
      .Add("call_id", line.callId)
      .Add("Number", number)
      .Add("Company", line.m_strCompany)
      .Text();
}

// Shares the kind LinePickup with the group pickup, and Type tells them apart. An empty number is
// sent as "*".
std::string LinePickup(const PhoneLine& line, const std::string& number) {
  RequestPayload payload("LinePickup");
  return LineAddress(payload, line).Add("Type", "Directed").Add("Number", number.empty() ? "*" : number).Text();
}

// An empty number stays empty here; the "*" belongs to the directed pickup only.
std::string LineGroupPickup(const PhoneLine& line, const std::string& number) {
  RequestPayload payload("LinePickup");
  return LineAddress(payload, line).Add("Type", "Group").Add("Number", number).Text();
}

std::string LineSetupTransfer(const PhoneLine& line, const std::string& number) {
  return SetupStep("LineSetupTransfer", line, number);
}

// Unlike the setup of a transfer, this request carries no call_id.
std::string LineCompleteTransfer(const PhoneLine& line, const std::string& number) {
  RequestPayload payload("LineCompleteTransfer");
  return LineAddress(payload, line)
      .Add("Name", line.m_strName)
      .Add("Number", number)
      .Add("Company", line.m_strCompany)
      .Text();
}

// Cancelling is expressed by the missing Number key, and number is then ignored.
std::string LineForward(const PhoneLine& line, const std::string& number, bool cancel) {
  RequestPayload payload("LineForward");
  LineAddress(payload, line);
  if (!cancel) payload.Add("Number", number);
  return payload.Text();
}

std::string ShowOptions() { return RequestPayload("ShowOptions").Add("ID", "ZVXKUParleonAddIns").Add("Tab", 0).Text(); }

// The contact's pkid goes out as Agent-ID and its department as GroupName.
std::string PresenceInfoRequest(const ContactInfo& contact) {
  return RequestPayload("PresenceInfoRequest.User")
      .Add("Agent-ID", contact.pkid)
      .Add("GroupName", contact.department)
      .Text();
}


std::string IMStartSession(const ContactInfo& recipient, const std::string& senderName,
                           const std::string& senderAddress) {
  return StartSession("IMStartSession", recipient.displayName, recipient.imAddress, senderName, senderAddress);
}

// Differs from the IM session in its kind and in taking the recipient's smsAddress.
std::string SMSStartSession(const ContactInfo& recipient, const std::string& senderName,
                            const std::string& senderAddress) {
  return StartSession("SMSStartSession", recipient.displayName, recipient.smsAddress, senderName, senderAddress);
}

// Drops everything but 0 to 9, a leading plus included: "+1 (555) 010" becomes "1555010". A text
// without digits gives an empty string.
std::string DigitsOnly(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace call_payloads
