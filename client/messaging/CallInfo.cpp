/*
 * Copies, prints and stores call records. Copying goes field by field through the accessors, and
 * CallInfoList relies on it to keep its own record under each call id. Its pointer lookups lead
 * into the map itself, so a caller can change a stored call in place. The printed line is built on
 * request from the current fields and kept in the record.
 */
#include "client/messaging/CallInfo.h"

#include <cstdio>

namespace {

const char* StateName(int state) {
  switch (state) {
    case CALL_STATE_IDLE: return "IDLE";
    case CALL_STATE_OFFERING: return "OFFERING";
    case CALL_STATE_DIALTONE: return "DIALTONE";
    case CALL_STATE_RINGBACK: return "RINGBACK";
    case CALL_STATE_BUSY: return "BUSY";
    case CALL_STATE_CONNECTED: return "CONNECTED";
    case CALL_STATE_ONHOLD: return "ON-HOLD";
    case CALL_STATE_CONFERENCED: return "CONFERENCED";
    case CALL_STATE_ONHOLDPENDCONF: return "ONHOLDPENDCONF";
    case CALL_STATE_ONHOLDPENDTRANSFER: return "ONHOLDPENDTRANSFER";
    case CALL_STATE_DISCONNECTED: return "DISCONNECTED";
    default: return "UNKNOWN";  // accepted, dialing, proceeding and combinations have no name of their own
  }
}

}  // namespace

CCallInfo& CCallInfo::operator=(const CCallInfo& other) {
  if (this == &other) return *this;
  setPhoneID(other.getPhoneID());
  setCallID(other.getCallID());
  setLineID(other.getLineID());
  setButtonID(other.getButtonID());
  setCallState(other.getCallState());
  setCallType(other.getCallType());
  setCommandID(other.getCommandID());
  setRemoteMultiline(other.isRemoteMultiline());
  setTransfering(other.isTransfering());
  setTransferred(other.isTransferred());
  setConferencing(other.isConferencing());
  setConferenced(other.isConferenced());
  setInsertedToLinesMenu(other.isInsertedToLinesMenu());
  setInsertedToAnswerMenu(other.isInsertedToAnswerMenu());
  setCallingParty(other.getCallingParty());
  setCallingPartyName(other.getCallingPartyName());
  setCalledParty(other.getCalledParty());
  setCalledPartyName(other.getCalledPartyName());
  setOriginalRedirectParty(other.getOriginalRedirectParty());
  setOriginalRedirectName(other.getOriginalRedirectName());
  setLastRedirectParty(other.getLastRedirectParty());
  setLastRedirectName(other.getLastRedirectName());
  // The contact's assignment leaves m_dataSource out, so this record keeps its own: "Unknown" in a
  // newly copied call.
  setContactInfo(other.contact_);
  return *this;
}

void CCallInfo::getCallStateString(std::string& out) const {
  out = StateName(callState_);
  // The longest name, ONHOLDPENDTRANSFER, fills the 18 characters exactly; IDLE gets 14 blanks. A
  // longer name would be cut here.
  out.resize(kStateNameWidth, ' ');
}

const char* CCallInfo::toString() {
  std::string state;
  getCallStateString(state);
  char line[kMaxText + 1];
  std::snprintf(line, sizeof line, "   %s  -  CallID: %d,  RM: %d,  Caller:%s,  CallerName: %s,  Called:%s,  CalledName: %s",
                state.c_str(), callId_, remoteMultiline_ ? 1 : 0, callingParty_.c_str(), callingPartyName_.c_str(),
                calledParty_.c_str(), calledPartyName_.c_str());
  // The member outlives the local buffer, which makes the returned pointer usable after the call.
  description_ = line;
  return description_.c_str();
}

// A new id first gets a default record, which the assignment then fills.
void CallInfoList::add(const CCallInfo& call) { calls_[call.getCallID()] = call; }

CCallInfo* CallInfoList::get(int callId) {
  auto it = calls_.find(callId);
  // Map entries don't move, so the pointer holds until this call is removed or the list is
  // cleared.
  return it == calls_.end() ? nullptr : &it->second;
}

void CallInfoList::getAll(std::vector<CCallInfo*>& out) {
  for (auto& entry : calls_) out.push_back(&entry.second);
}

void CallInfoList::getAll(std::vector<CCallInfo>& out) const {
  for (const auto& entry : calls_) out.push_back(entry.second);
}
