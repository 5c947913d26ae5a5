// One event sink of the add-in: bound to one event interface and one dispatch id of it, advised on one source
// object at a time. Advising an advised sink is refused; unadvising returns it to not advised.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/com.h"

namespace mailaddin {

class EventSink final : public platform::com::Object<platform::com::IDispatch> {
 public:
  using Handler = std::function<void(const std::vector<platform::com::Argument>& arguments)>;
  EventSink(int id, const platform::com::Guid& events, int32_t dispatchId, Handler handler);

  platform::com::HRESULT Invoke(int32_t dispatchId, const std::vector<platform::com::Argument>& arguments) override;

  // Connects to the source's connection point of the sink's event interface; CONNECT_E_ADVISELIMIT when the
  // sink is advised already, E_POINTER without a source, the point's failure otherwise.
  platform::com::HRESULT Advise(platform::com::IUnknown* source);
  platform::com::HRESULT Unadvise();
  bool Advised() const { return static_cast<bool>(point_); }
  int Id() const { return id_; }
  // Events that still arrive (a source delivering while it is taken down) find no handler.
  void Forget() { handler_ = nullptr; }

 private:
  int id_;
  platform::com::Guid events_;
  int32_t dispatchId_;
  Handler handler_;
  platform::com::Ptr<platform::com::IConnectionPoint> point_;
  uint32_t cookie_ = 0;
};

}  // namespace mailaddin
