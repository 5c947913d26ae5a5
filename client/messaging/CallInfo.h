// The client's record of one call on the user's phone, and the calls of one directory number by call id.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/messaging/ContactRecords.h"

// The call states as the call controller publishes them: the TAPI LINECALLSTATE_ bit values.
enum LineCallState : int {
  CALL_STATE_IDLE = 0x1,
  CALL_STATE_OFFERING = 0x2,
  CALL_STATE_ACCEPTED = 0x4,
  CALL_STATE_DIALTONE = 0x8,
  CALL_STATE_DIALING = 0x10,
  CALL_STATE_RINGBACK = 0x20,
  CALL_STATE_BUSY = 0x40,
  CALL_STATE_CONNECTED = 0x100,
  CALL_STATE_PROCEEDING = 0x200,
  CALL_STATE_ONHOLD = 0x400,
  CALL_STATE_CONFERENCED = 0x800,
  CALL_STATE_ONHOLDPENDCONF = 0x1000,
  CALL_STATE_ONHOLDPENDTRANSFER = 0x2000,
  CALL_STATE_DISCONNECTED = 0x4000,
};

enum CallType { CALL_TYPE_UNKNOWN = 0, CALL_TYPE_INBOUND = 1, CALL_TYPE_OUTBOUND = 2, CALL_TYPE_FORWARD = 3 };

class CCallInfo {
 public:
  static constexpr size_t kMaxText = 4095;  // toString's line
  static constexpr int kStateNameWidth = 18;

  CCallInfo() = default;
  CCallInfo(const CCallInfo& other) { *this = other; }
  // Copies every field that has an accessor; the description is rebuilt by toString.
  CCallInfo& operator=(const CCallInfo& other);
  virtual ~CCallInfo() = default;

  virtual void setCallID(int value) { callId_ = value; }
  virtual void setLineID(int value) { lineId_ = value; }
  virtual void setButtonID(int value) { buttonId_ = value; }
  virtual void setCallState(int value) { callState_ = value; }
  virtual void setPhoneID(const char* text) { Copy(phoneId_, text); }
  virtual void setCallingParty(const char* text) { Copy(callingParty_, text); }
  virtual void setCallingPartyName(const char* text) { Copy(callingPartyName_, text); }
  virtual void setCalledParty(const char* text) { Copy(calledParty_, text); }
  virtual void setCalledPartyName(const char* text) { Copy(calledPartyName_, text); }
  virtual void setOriginalRedirectParty(const char* text) { Copy(originalRedirectParty_, text); }
  virtual void setOriginalRedirectName(const char* text) { Copy(originalRedirectName_, text); }
  virtual void setLastRedirectParty(const char* text) { Copy(lastRedirectParty_, text); }
  virtual void setLastRedirectName(const char* text) { Copy(lastRedirectName_, text); }
  virtual void setCallType(CallType value) { callType_ = value; }
  virtual void setTransfering(bool value) { transfering_ = value; }
  virtual void setConferencing(bool value) { conferencing_ = value; }
  virtual void setTransferred(bool value) { transferred_ = value; }
  virtual void setConferenced(bool value) { conferenced_ = value; }
  virtual void setRemoteMultiline(bool value) { remoteMultiline_ = value; }
  virtual void setCommandID(unsigned value) { commandId_ = value; }
  virtual void setContactInfo(const ContactInfo& contact) { contact_ = contact; }
  virtual void setContactInfo(const ContactInfo* contact) {
    if (contact) contact_ = *contact;
  }
  virtual void setInsertedToLinesMenu(bool value) { insertedToLinesMenu_ = value; }
  virtual void setInsertedToAnswerMenu(bool value) { insertedToAnswerMenu_ = value; }

  virtual int getCallID() const { return callId_; }
  virtual int getLineID() const { return lineId_; }
  virtual int getButtonID() const { return buttonId_; }
  virtual int getCallState() const { return callState_; }
  virtual const char* getPhoneID() const { return phoneId_.c_str(); }
  virtual const char* getCallingParty() const { return callingParty_.c_str(); }
  virtual const char* getCallingPartyName() const { return callingPartyName_.c_str(); }
  virtual const char* getCalledParty() const { return calledParty_.c_str(); }
  virtual const char* getCalledPartyName() const { return calledPartyName_.c_str(); }
  virtual const char* getOriginalRedirectParty() const { return originalRedirectParty_.c_str(); }
  virtual const char* getOriginalRedirectName() const { return originalRedirectName_.c_str(); }
  virtual const char* getLastRedirectParty() const { return lastRedirectParty_.c_str(); }
  virtual const char* getLastRedirectName() const { return lastRedirectName_.c_str(); }
  virtual CallType getCallType() const { return callType_; }
  virtual bool isTransfering() const { return transfering_; }
  virtual bool isConferencing() const { return conferencing_; }
  virtual bool isTransferred() const { return transferred_; }
  virtual bool isConferenced() const { return conferenced_; }
  virtual bool isRemoteMultiline() const { return remoteMultiline_; }
  // A heap copy that the caller deletes.
  virtual CCallInfo* clone() const { return new CCallInfo(*this); }
  // One log line of at most kMaxText characters, kept until the next call.
  virtual const char* toString();
  // The state's name, padded with blanks to kStateNameWidth.
  virtual void getCallStateString(std::string& out) const;
  virtual unsigned getCommandID() const { return commandId_; }
  virtual ContactInfo* getContactInfo() { return &contact_; }
  virtual bool isInsertedToLinesMenu() const { return insertedToLinesMenu_; }
  virtual bool isInsertedToAnswerMenu() const { return insertedToAnswerMenu_; }

 private:
  static void Copy(std::string& field, const char* text) { field = text ? text : ""; }

  std::string phoneId_ = "MyPhoneName";
  int callId_ = 0;
  int callState_ = CALL_STATE_IDLE;
  int lineId_ = -1;
  int buttonId_ = 0;
  unsigned commandId_ = 0;
  bool remoteMultiline_ = false;
  bool transfering_ = false;
  bool transferred_ = false;
  bool conferencing_ = false;
  bool conferenced_ = false;
  bool insertedToLinesMenu_ = false;
  bool insertedToAnswerMenu_ = false;
  CallType callType_ = CALL_TYPE_UNKNOWN;
  std::string callingParty_;
  std::string callingPartyName_;
  std::string calledParty_;
  std::string calledPartyName_;
  std::string originalRedirectParty_;
  std::string originalRedirectName_;
  std::string lastRedirectParty_;
  std::string lastRedirectName_;
  std::string description_;
  ContactInfo contact_;
};

// The calls of one directory number, by call id in ascending order; the list keeps its own copies.
class CallInfoList {
 public:
  virtual ~CallInfoList() { removeAll(); }
  // Inserts a copy under the record's call id, or overwrites the record stored there.
  virtual void add(const CCallInfo& call);
  virtual void remove(int callId) { calls_.erase(callId); }
  // The stored record (changes through it change the list's), or null.
  virtual CCallInfo* get(int callId);
  // Append to out (which is not emptied), in ascending call id.
  virtual void getAll(std::vector<CCallInfo*>& out);
  virtual void getAll(std::vector<CCallInfo>& out) const;
  virtual void removeAll() { calls_.clear(); }
  virtual unsigned size() const { return static_cast<unsigned>(calls_.size()); }

 private:
  std::map<int, CCallInfo> calls_;
};
