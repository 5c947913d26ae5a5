/*
 * Copies C-string arguments into owned std::string members, so that a request or response record
 * outlives the buffers it was built from; a null text leaves the member empty.
 */
#include "client/shell/ResponseMessage.h"

ResponseMessage::ResponseMessage(unsigned cseq, SIPMsgType type, int error, const char* target, const char* event,
                                 const char* payload, unsigned maxRetryCount)
    : cseq_(cseq), error_(error), type_(type), maxRetryCount_(maxRetryCount) {
  Set(target_, target);
  Set(event_, event);
  Set(payload_, payload);
}

// retryCount_ and maxRetryCount_ are left out: an assigned object keeps its own, and a
// copy-constructed one, which also comes through here, starts at 0 and kDefaultMaxRetryCount.
ResponseMessage& ResponseMessage::operator=(const ResponseMessage& other) {
  cseq_ = other.cseq_;
  type_ = other.type_;
  error_ = other.error_;
  target_ = other.target_;
  event_ = other.event_;
  payload_ = other.payload_;
  return *this;
}

namespace {
std::string TextOf(const char* text) { return text ? text : ""; }
}  // namespace

CSIPoraResponseMsg::CSIPoraResponseMsg(const char* senderIP, const char* senderName, int senderPort,
                                       const char* targetIP, const char* targetName, int targetPort, int error,
                                       const char* payload, unsigned cseq)
    : senderIP_(TextOf(senderIP)),
      senderName_(TextOf(senderName)),
      senderPort_(senderPort),
      targetIP_(TextOf(targetIP)),
      targetName_(TextOf(targetName)),
      targetPort_(targetPort),
      error_(error),
      payload_(TextOf(payload)),
      cseq_(cseq) {}
