// The record of a pending request: copies of its target, sender, event and payload, owned by the record.
#pragma once

#include "ipc/src/ISIPora.h"

class SIPoraResponseTracker {
 public:
  SIPoraResponseTracker() = default;  // every part null
  SIPoraResponseTracker(ISIPoraUserAgent* target, ISIPoraUserAgent* sender, ISIPoraPayload* data,
                        ISIPoraEvent* event);
  SIPoraResponseTracker(const SIPoraResponseTracker& other);
  SIPoraResponseTracker& operator=(const SIPoraResponseTracker& other);
  virtual ~SIPoraResponseTracker();

  // Each keeps a copy of its own, made the first time; a null argument leaves the part empty (null event, empty
  // payload) or unchanged (the agents).
  virtual void setTarget(ISIPoraUserAgent* target);
  virtual void setSender(ISIPoraUserAgent* sender);
  virtual void setEvent(ISIPoraEvent* event);
  virtual void setData(ISIPoraPayload* data);
  virtual ISIPoraUserAgent* getTarget() const { return target_; }
  virtual ISIPoraUserAgent* getSender() const { return sender_; }
  virtual ISIPoraEvent* getEvent() const { return event_; }
  virtual ISIPoraPayload* getData() const { return data_; }

 private:
  static void CopyAgent(ISIPoraUserAgent*& own, ISIPoraUserAgent* given);

  ISIPoraUserAgent* target_ = nullptr;
  ISIPoraUserAgent* sender_ = nullptr;
  ISIPoraEvent* event_ = nullptr;
  ISIPoraPayload* data_ = nullptr;
};
