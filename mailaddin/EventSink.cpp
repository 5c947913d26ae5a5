// The add-in's event sinks.
#include "mailaddin/EventSink.h"

namespace mailaddin {

using namespace platform::com;

EventSink::EventSink(int id, const Guid& events, int32_t dispatchId, Handler handler)
    : id_(id), events_(events), dispatchId_(dispatchId), handler_(std::move(handler)) {}

HRESULT EventSink::Invoke(int32_t dispatchId, const std::vector<Argument>& arguments) {
  // Events of the interface with another dispatch id end here too, as do events after Forget; both
  // get S_OK, so the source sees no failure.
  if (dispatchId != dispatchId_ || !handler_) return S_OK;
  Handler handler = handler_;  // the handler may unadvise this sink
  handler(arguments);
  return S_OK;
}

HRESULT EventSink::Advise(IUnknown* source) {
  if (point_) return CONNECT_E_ADVISELIMIT;
  if (!source) return E_POINTER;
  Ptr<IConnectionPointContainer> container = Query<IConnectionPointContainer>(source);
  if (!container) return E_NOINTERFACE;
  Ptr<IConnectionPoint> point;
  HRESULT result = container->FindConnectionPoint(events_, point.Put());
  if (Failed(result) || !point) return Failed(result) ? result : E_FAIL;
  result = point->Advise(static_cast<IDispatch*>(this), &cookie_);
  if (Failed(result)) return result;
  // Kept only once Advise has succeeded, so a refused sink still counts as not advised and can be
  // tried again.
  point_ = std::move(point);
  return S_OK;
}

HRESULT EventSink::Unadvise() {
  if (!point_) return CONNECT_E_NOCONNECTION;
  // Taking the point out first makes Advised() false whatever Unadvise returns; the cookie is
  // cleared after the call has used it.
  Ptr<IConnectionPoint> point = std::move(point_);
  HRESULT result = point->Unadvise(cookie_);
  cookie_ = 0;
  return result;
}

}  // namespace mailaddin
