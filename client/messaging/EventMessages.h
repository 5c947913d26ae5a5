// Notices of the hub (an ended subscription, the availability tracker's report) and the requests that the
// add-ins and the client's own popups send to the tray window's hub client.
#pragma once

#include <string>

#include "client/messaging/PayloadText.h"

constexpr const char* kCallEventPrefix = "Call.Phone.";
constexpr const char* kCallControllerName = "zvCallController";

class SubscriptionStateMessage {
 public:
  void loadData(const char* text);
  std::string Event;
  std::string SubscriptionState;
  bool terminated = false;
  std::string eventKind;
  std::string agentName;
  std::string phoneName;
};

class AvailabilityMessage {
 public:
  void loadData(const char* text);
  std::string TrackedName;
  bool connected = false;
  bool ready = false;
};

// The request classes read with the case-blind lookup on the text; a key that is absent leaves its field.
class LineDialMessage {
 public:
  explicit LineDialMessage(const char* text);
  std::string Id;
  std::string Number;
  std::string ViewClass;
};

class ShowOptionsMessage {
 public:
  void loadData(const char* text);
  int Tab = 0;
};

// The ten texts of a text-message or instant-message request.
class SessionRequestFields {
 public:
  std::string Id;
  std::string AgentID;  // key "Agent-ID"
  std::string RecipientName;
  std::string RecipientAddress;
  std::string SenderName;
  std::string SenderAddress;
  std::string SenderPassword;
  std::string SenderNumber;
  std::string Credentials;
  std::string MessageText;  // as it arrives, escapes and all

 protected:
  void ReadFields(const char* text, size_t bufferSize, bool withViewClass, std::string* viewClass);
};

class SMSMessage : public SessionRequestFields {
 public:
  void loadData(const char* text);
};

class CIMMessage : public SessionRequestFields {
 public:
  void loadData(const char* text);
  std::string ViewClass;
  int cseq = 0;        // filled by the listener
  std::string extra;   // filled by the listener
};

class CIMMessageStatus : public SessionRequestFields {
 public:
  void loadData(const char* text);
  std::string ViewClass;
  int cseq = 0;
  std::string extra;
};
