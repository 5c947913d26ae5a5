// The objects behind the read-only interfaces, filled from the fixed-layout (version 1) or the variable-layout
// (version 2) messages, and two holders of display messages. Every filling takes the received length and
// refuses a payload shorter than its layout, leaving the object as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "phoneproto/LankoInterfaces.h"
#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoStationMessages.h"

class LankoCallInfo : public ILankoCallInfo {
 public:
  bool FillFromV1(const uint8_t* payload, size_t length);  // CallInfoMessage
  bool FillFromV2(const uint8_t* payload, size_t length);  // StationCallInfoV2Message

  const char* GetCallingPartyName() override { return CallingPartyName.c_str(); }
  const char* GetCallingParty() override { return CallingParty.c_str(); }
  const char* GetCalledPartyName() override { return CalledPartyName.c_str(); }
  const char* GetCalledParty() override { return CalledParty.c_str(); }
  int GetLineInstance() override { return LineInstance; }
  int GetCallReference() override { return CallReference; }
  int GetCallType() override { return CallType; }
  const char* GetOriginalCalledPartyName() override { return OriginalCalledPartyName.c_str(); }
  const char* GetOriginalCalledParty() override { return OriginalCalledParty.c_str(); }
  const char* GetLastRedirectingPartyName() override { return LastRedirectingPartyName.c_str(); }
  const char* GetLastRedirectingParty() override { return LastRedirectingParty.c_str(); }
  int GetOriginalCdpnRedirectReason() override { return OriginalCdpnRedirectReason; }
  int GetLastRedirectingReason() override { return LastRedirectingReason; }
  const char* GetCgpnVoiceMailbox() override { return CgpnVoiceMailbox.c_str(); }
  const char* GetCdpnVoiceMailbox() override { return CdpnVoiceMailbox.c_str(); }
  const char* GetOriginalCdpnVoiceMailbox() override { return OriginalCdpnVoiceMailbox.c_str(); }
  const char* GetLastRedirectingVoiceMailbox() override { return LastRedirectingVoiceMailbox.c_str(); }
  int GetMessageId() override { return MsgId; }

  int32_t MsgId = 0;
  int32_t LineInstance = 0, CallReference = 0, CallType = 0, OriginalCdpnRedirectReason = 0,
          LastRedirectingReason = 0, CallInstance = 0, CallSecurityStatus = 0;
  uint32_t PartyPIRestrictionBits = 0;
  std::string CallingParty, CalledParty, OriginalCalledParty, LastRedirectingParty, CgpnVoiceMailbox,
      CdpnVoiceMailbox, OriginalCdpnVoiceMailbox, LastRedirectingVoiceMailbox, CallingPartyName, CalledPartyName,
      OriginalCalledPartyName, LastRedirectingPartyName;
};

class LankoLineStatus final : public ILankoLineStatus {
 public:
  bool FillFromV1(const uint8_t* payload, size_t length);  // LineStatMessage
  bool FillFromV2(const uint8_t* payload, size_t length);  // StationLineStatV2Message

  int GetLineNumber() override { return LineNumber; }
  const char* GetDirNumber() override { return DirNumber.c_str(); }
  const char* GetDisplayName() override { return DisplayName.c_str(); }
  int GetCallStateCount() override { return CallStateCount; }
  const char* GetTextLabel() override { return TextLabel.c_str(); }

  int32_t MsgId = 0;
  int32_t LineNumber = 0;
  uint32_t DisplayOptions = 0;
  std::string DirNumber, DisplayName, TextLabel;
  int32_t CallStateCount = 0;  // CallStateMessages that arrived for the line while the lines were queried
};

class LankoSpeedDialLinesStatus final : public ILankoLineStatus {
 public:
  bool FillFromV1(const uint8_t* payload, size_t length);  // SpeedDialStatMessage
  bool FillFromV2(const uint8_t* payload, size_t length);  // StationSpeedDialStatV2Message

  int GetLineNumber() override { return SpeedDialNumber; }
  const char* GetDirNumber() override { return DirNumber.c_str(); }
  const char* GetDisplayName() override { return DisplayName.c_str(); }
  int GetCallStateCount() override { return 1; }
  const char* GetTextLabel() override { return ""; }

  int32_t MsgId = 0;
  int32_t SpeedDialNumber = 0;
  std::string DirNumber, DisplayName;
};

// A view of a list that its creator owns and keeps unchanged while the view is in use.
template <class T>
class LankoLines : public ILankoLines {
 public:
  explicit LankoLines(std::vector<T>& lines) : lines_(lines) {}
  int GetCount() override { return static_cast<int>(lines_.size()); }
  // Null for an index outside the list, rather than an exception thrown into the caller.
  ILankoLineStatus* GetAt(int index) override {
    return index >= 0 && static_cast<size_t>(index) < lines_.size() ? &lines_[static_cast<size_t>(index)] : nullptr;
  }

 private:
  std::vector<T>& lines_;
};

class LankoForwardStat : public ILankoForwardStatus {
 public:
  bool Fill(const uint8_t* payload, size_t length);  // ForwardStatMessage

  int GetLineInst() override { return payload_.LineInst; }
  int GetActiveForward() override { return payload_.ActiveForward; }
  int GetForwardAllActive() override { return payload_.ForwardAllActive; }
  const char* GetForwardAllDirnum() override { return allDirnum_.c_str(); }
  int GetForwardBusyActive() override { return payload_.ForwardBusyActive; }
  const char* GetForwardBusyDirnum() override { return busyDirnum_.c_str(); }
  int GetForwardNoAnswerActive() override { return payload_.ForwardNoAnswerActive; }
  const char* GetForwardNoAnswerDirnum() override { return noAnswerDirnum_.c_str(); }

 private:
  ForwardStatMessage payload_;
  // The numbers, each ended within its array even when the server fills the array.
  std::string allDirnum_, busyDirnum_, noAnswerDirnum_;
};

class LankoUserAndDeviceDataVersion1 : public IUserAndDeviceDataVersion1 {
 public:
  // A received UserToDeviceDataVersion1IdMessage; an empty record when it is shorter than its header.
  LankoUserAndDeviceDataVersion1(const uint8_t* payload, size_t length);
  bool Valid() const { return valid_; }

  int GetApplicationId() override { return data_.ApplicationId; }
  int GetLineInstance() override { return data_.LineInstance; }
  int GetCallReference() override { return data_.CallReference; }
  int GetTransactionId() override { return data_.TransactionId; }
  int GetDataLength() override { return data_.DataLength; }
  int GetSequenceFlag() override { return data_.SequenceFlag; }
  int GetDisplayPriority() override { return data_.DisplayPriority; }
  int GetConferenceId() override { return data_.ConferenceId; }
  int GetAppInstanceId() override { return data_.AppInstanceId; }
  int GetRoutingId() override { return data_.RoutingID; }
  const char* GetData() override { return data_.Data; }

 private:
  UserAndDeviceDataVersion1 data_{LankoId::UserToDeviceDataVersion1IdMessage};
  bool valid_ = false;
};

// Fills a user-and-device data structure to send from the user's object: the ten numbers and the data text in
// getter order; DataLength is held to the text copied (with its NUL) and to 2000.
UserAndDeviceDataVersion1 BuildUserAndDeviceData(uint32_t id, IUserAndDeviceDataVersion1& source);

class LankoDisplayPromptStatusMessage : public DisplayPromptStatusMessage {
 public:
  bool FillFromV1(const uint8_t* payload, size_t length);  // DisplayPromptStatusMessage
  bool FillFromV2(const uint8_t* payload, size_t length);  // StationDisplayPromptStatusV2Message

  virtual uint32_t GetMessageTimeout() { return m_MessageTimeout; }
  virtual uint32_t GetLineInstance() { return m_LineInstance; }
  virtual uint32_t GetCallReference() { return m_CallReference; }
  virtual const char* GetDisplayMessage() { return m_DisplayMessage.c_str(); }
  bool IsIdleBannerPrompt() const;

  int32_t m_MsgId = 0;
  uint32_t m_MessageTimeout = 0, m_LineInstance = 0, m_CallReference = 0;
  std::string m_DisplayMessage;
};

class LankoDisplayPriNotifyMessage {
 public:
  bool FillFromV1(const uint8_t* payload, size_t length);  // StationDisplayPriNotifyMessage: at most 31
  bool FillFromV2(const uint8_t* payload, size_t length);  // StationDisplayPriNotifyV2Message: at most 96

  virtual ~LankoDisplayPriNotifyMessage() = default;
  virtual const char* GetNotify() { return Notify; }
  virtual uint32_t GetTimeOutValue() { return TimeOutValue; }
  virtual uint32_t GetPriority() { return Priority; }

  int32_t MsgId = 0;
  uint32_t TimeOutValue = 0, Priority = 0;
  char Notify[97] = {};
};
