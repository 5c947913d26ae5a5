// Read-only objects that the phone protocol client hands to its user with its events. The slot order of each
// interface is part of the library's interface; the user never deletes these objects through them.
#pragma once

#include <cstdint>

// The class has no virtual destructor, so the slot table holds just the getters in the order
// written here; adding, removing or moving one shifts the slots that follow it for users built
// against the old order.
class ILankoCallInfo {
 public:
  virtual const char* GetCallingPartyName() = 0;
  virtual const char* GetCallingParty() = 0;
  virtual const char* GetCalledPartyName() = 0;
  virtual const char* GetCalledParty() = 0;
  virtual int GetLineInstance() = 0;
  virtual int GetCallReference() = 0;
  virtual int GetCallType() = 0;  // 1 inbound, 2 outbound, 3 forward
  virtual const char* GetOriginalCalledPartyName() = 0;
  virtual const char* GetOriginalCalledParty() = 0;
  virtual const char* GetLastRedirectingPartyName() = 0;
  virtual const char* GetLastRedirectingParty() = 0;
  virtual int GetOriginalCdpnRedirectReason() = 0;
  virtual int GetLastRedirectingReason() = 0;
  virtual const char* GetCgpnVoiceMailbox() = 0;
  virtual const char* GetCdpnVoiceMailbox() = 0;
  virtual const char* GetOriginalCdpnVoiceMailbox() = 0;
  virtual const char* GetLastRedirectingVoiceMailbox() = 0;
  virtual int GetMessageId() = 0;

 protected:
  // A protected, non-virtual destructor makes a delete through this pointer fail to compile, and
  // it takes up no slot in the table.
  ~ILankoCallInfo() = default;
};

class ILankoLineStatus {
 public:
  virtual int GetLineNumber() = 0;
  virtual const char* GetDirNumber() = 0;
  virtual const char* GetDisplayName() = 0;
  virtual int GetCallStateCount() = 0;
  virtual const char* GetTextLabel() = 0;

 protected:
  ~ILankoLineStatus() = default;
};

// During discovery the object behind this interface lives on the stack of Discovery::ReportLines,
// so a callback that wants to keep lines must copy what it needs before it returns.
class ILankoLines {
 public:
  virtual int GetCount() = 0;
  virtual ILankoLineStatus* GetAt(int index) = 0;  // index below GetCount

 protected:
  ~ILankoLines() = default;
};

class ILankoForwardStatus {
 public:
  // This getter has a body, unlike the pure ones after it, so a class that does not override it
  // reports 1. It still holds the first slot, and the slots below count from there.
  virtual int GetVersion() { return 1; }
  virtual int GetLineInst() = 0;
  virtual int GetActiveForward() = 0;
  virtual int GetForwardAllActive() = 0;
  virtual const char* GetForwardAllDirnum() = 0;
  virtual int GetForwardBusyActive() = 0;
  virtual const char* GetForwardBusyDirnum() = 0;
  virtual int GetForwardNoAnswerActive() = 0;
  virtual const char* GetForwardNoAnswerDirnum() = 0;

 protected:
  ~ILankoForwardStatus() = default;
};

class IUserAndDeviceDataVersion1 {
 public:
  virtual int GetApplicationId() = 0;
  virtual int GetLineInstance() = 0;
  virtual int GetCallReference() = 0;
  virtual int GetTransactionId() = 0;
  virtual int GetDataLength() = 0;
  virtual int GetSequenceFlag() = 0;
  virtual int GetDisplayPriority() = 0;
  virtual int GetConferenceId() = 0;
  virtual int GetAppInstanceId() = 0;
  virtual int GetRoutingId() = 0;
  // Read together with GetDataLength, which gives the length that belongs to these bytes.
  virtual const char* GetData() = 0;

 protected:
  ~IUserAndDeviceDataVersion1() = default;
};
