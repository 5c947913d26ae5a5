// The call and line family of payload messages and the small notices. Each is filled by its Parse from one
// payload text; an absent key leaves an empty text, 0 for a number and false for a flag.
#pragma once

#include <string>

#include "addincommon/Payload.h"
#include "addincommon/Records.h"

class CallInfoMessage : public Message, public CallInfoRecord {
 public:
  virtual void Parse(const char* text);
};

class CallStateMessage : public CallInfoMessage {};

class CallInfoLookupMessage : public CallInfoMessage, public ContactRecord {
 public:
  void Parse(const char* text) override;
  std::string m_strDataSource;
};

class LineQueryResultMessage : public CallInfoMessage {
 public:
  void Parse(const char* text) override;
  PhoneSettingsRecord settings;
  PhoneButtonRecord button;
  int index = -1;
  int count = 0;
};

class LineNotificationMessage : public Message {
 public:
  void Parse(const char* text);
  static int GetLineErrorCode(const std::string& message);
  int errorCode = 0;
  int knownType = 0;
  int lineId = 0;
  std::string message;
};

// Read by position: the first three CR LF lines carry ViewClass, Type and Message in this order.
class NotificationMessage : public Message {
 public:
  static constexpr size_t kMaxValue = 199;
  void Parse(const char* text);
  std::string firstLineValue, type, message;
};

class ButtonInfoMessage : public Message {
 public:
  void Parse(const char* text);
  PhoneButtonRecord button;
};

class PhoneStatusMessage : public Message {
 public:
  void Parse(const char* text);
  std::string status;
};

class CallInfoLoginMessage : public Message {
 public:
  void Parse(const char* text);
  std::string status;
};

class TrackerNotificationMessage : public Message {
 public:
  void Parse(const char* text);
  std::string trackedName, availability, serverStatus, statusData;
  bool connected = false;
};

// True for exactly "terminated".
inline bool IsTerminated(const std::string& state) { return state == "terminated"; }

class SubscriptionStateMessage : public Message {
 public:
  void Parse(const char* text);
  bool IsTerminated() const { return ::IsTerminated(subscriptionState); }
  std::string event, subscriptionState;
};

class MAPISyncMessage : public Message {
 public:
  void Parse(const char* text);
  std::string event, action, status, reason, profile, session;
};

// The kinds that carry nothing but their ViewClass.
class LineSelectedRequestMessage : public Message {
 public:
  void Parse(const char* text);
};
class SpeedDialCreateSyncMessage : public Message {
 public:
  void Parse(const char* text);
};
class DialPlanSyncMessage : public Message {};

// A hub response, built from the response callback's arguments.
class SIPResponseMessage : public Message {
 public:
  SIPResponseMessage() = default;
  SIPResponseMessage(std::string sender, std::string target, int statusCode, int sequence)
      : sender(std::move(sender)), target(std::move(target)), statusCode(statusCode), sequence(sequence) {}
  // The text form in which it crosses to the mail client's thread, and back.
  std::string ToPayloadText() const;
  void Parse(const char* text);
  std::string sender, target;
  int statusCode = -1;
  int sequence = -1;
};
