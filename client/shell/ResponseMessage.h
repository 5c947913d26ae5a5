// The tray window's records of requests awaiting their hub response, and the copy of one response.
#pragma once

#include <string>

// The kinds of tracked request.
enum SIPMsgType : int { SIPMSG_MESSAGE = 0, SIPMSG_SUBSCRIBE = 2 };

// A request awaiting its response. Copies carry the request itself (CSeq, kind, send status, target, event and
// payload), not the retry bookkeeping, which the one who resends sets.
class ResponseMessage {
 public:
  static constexpr unsigned kDefaultMaxRetryCount = 5;

  ResponseMessage() = default;
  ResponseMessage(unsigned cseq, SIPMsgType type, int error, const char* target, const char* event,
                  const char* payload, unsigned maxRetryCount);
  ResponseMessage(const ResponseMessage& other) { *this = other; }
  ResponseMessage& operator=(const ResponseMessage& other);

  void setType(SIPMsgType value) { type_ = value; }
  void setError(int value) { error_ = value; }
  void setTarget(const char* text) { Set(target_, text); }
  void setEvent(const char* text) { Set(event_, text); }
  void setPayload(const char* text) { Set(payload_, text); }
  void setMaxRetryCount(unsigned value) { maxRetryCount_ = value; }
  void setRetryCount(int value) { retryCount_ = value; }

  unsigned getCSeq() const { return cseq_; }
  int getError() const { return error_; }
  SIPMsgType getType() const { return type_; }
  const std::string& getTarget() const { return target_; }
  const std::string& getEvent() const { return event_; }
  const std::string& getPayload() const { return payload_; }
  int getRetryCount() const { return retryCount_; }
  unsigned getMaxRetryCount() const { return maxRetryCount_; }

 private:
  static void Set(std::string& field, const char* text) {
    if (text) field = text;
  }

  unsigned cseq_ = 0;
  int error_ = 0;
  SIPMsgType type_ = SIPMSG_MESSAGE;
  std::string target_, event_, payload_;
  int retryCount_ = 0;
  unsigned maxRetryCount_ = kDefaultMaxRetryCount;
};

// A copy of one hub response with both parties' addresses.
class CSIPoraResponseMsg {
 public:
  CSIPoraResponseMsg(const char* senderIP, const char* senderName, int senderPort, const char* targetIP,
                     const char* targetName, int targetPort, int error, const char* payload, unsigned cseq);

  const std::string& getSenderName() const { return senderName_; }
  const std::string& getSenderIPAddress() const { return senderIP_; }
  int getSenderNetPort() const { return senderPort_; }
  const std::string& getTargetName() const { return targetName_; }
  const std::string& getTargetIPAddress() const { return targetIP_; }
  int getTargetNetPort() const { return targetPort_; }
  unsigned getCSeq() const { return cseq_; }
  int getError() const { return error_; }
  const std::string& getPayload() const { return payload_; }
  void destroy() { delete this; }

 private:
  std::string senderIP_, senderName_;
  int senderPort_;
  std::string targetIP_, targetName_;
  int targetPort_;
  int error_;
  std::string payload_;
  unsigned cseq_;
};
