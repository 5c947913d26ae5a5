/*
 * Keeps a pending request's parts as private copies, so the record does not depend on the caller's
 * objects. Construction and assignment both run through the setters, which do the copying. The
 * destructor releases whatever parts the record holds.
 */
#include "client/support/SIPoraResponseTracker.h"

SIPoraResponseTracker::SIPoraResponseTracker(ISIPoraUserAgent* target, ISIPoraUserAgent* sender, ISIPoraPayload* data,
                                             ISIPoraEvent* event) {
  setTarget(target);
  setSender(sender);
  setData(data);
  setEvent(event);
}

// The assignment may run here because the member initializers have already set all four pointers
// to null.
SIPoraResponseTracker::SIPoraResponseTracker(const SIPoraResponseTracker& other) { *this = other; }

SIPoraResponseTracker& SIPoraResponseTracker::operator=(const SIPoraResponseTracker& other) {
  if (this == &other) return *this;
  setTarget(other.getTarget());
  setSender(other.getSender());
  setEvent(other.getEvent());
  setData(other.getData());
  return *this;
}

SIPoraResponseTracker::~SIPoraResponseTracker() {
  if (event_) event_->Release();
  event_ = nullptr;
  // The record's own agents and payload go with it.
  if (target_) target_->Release();
  if (sender_) sender_->Release();
  if (data_) data_->Release();
}

void SIPoraResponseTracker::CopyAgent(ISIPoraUserAgent*& own, ISIPoraUserAgent* given) {
  if (!given) return;
  // The own object is created once and then overwritten, so a pointer from the getter stays the
  // same across later calls.
  if (!own) own = CreateSIPoraUserAgent();
  if (own) own->CopyFrom(given);
}

void SIPoraResponseTracker::setTarget(ISIPoraUserAgent* target) { CopyAgent(target_, target); }

void SIPoraResponseTracker::setSender(ISIPoraUserAgent* sender) { CopyAgent(sender_, sender); }

void SIPoraResponseTracker::setEvent(ISIPoraEvent* event) {
  // Cloned before the old event is released, because the argument may be that very event.
  ISIPoraEvent* clone = event ? event->Clone() : nullptr;
  if (event_) event_->Release();
  event_ = clone;
}

void SIPoraResponseTracker::setData(ISIPoraPayload* data) {
  if (!data_) data_ = CreateSIPoraPayload(data ? data->GetCapacity() : 0);
  if (!data_) return;
  data_->Clear();
  if (!data) return;
  data_->Allocate(data->GetCapacity());
  data_->SetData(data->GetData(), data->GetSize());
}
