// Watches requests the hub has forwarded and reports, on its own task, the first matching response or the
// time-out of each, never both.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraValues.h"
#include "platform/portlib/task.h"
#include "platform/portlib/timer.h"

class SIPoraResponseTracker : public ISIPoraResponseTracker, private platform::ServerTask {
 public:
  explicit SIPoraResponseTracker(ISIPoraResponseListener* listener);
  ~SIPoraResponseTracker() override;

  void Release() override { delete this; }
  void SetListener(ISIPoraResponseListener* listener) override { listener_ = listener; }
  void Track(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int tag, int timeoutMs) override;
  void OnResponse(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int status, ISIPoraPayload* payload,
                  int cseq) override;

  // ";<cseq>;<name of a>;<name of b>;", an absent agent giving an empty name.
  static std::string Key(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq);

 protected:
  bool HandleMessage(platform::TaskMessage& message) override;

 private:
  struct TrackingData {
    std::unique_ptr<SIPoraUserAgent> a, b;
    int cseq = 0;
    int id = 0;
    int tag = 0;
    std::unique_ptr<platform::Timer> timer;
  };

  std::atomic<ISIPoraResponseListener*> listener_{nullptr};
  std::map<std::string, TrackingData> entries_;
  std::map<int, std::string> timers_;
  CriticalSection lock_;
  int nextId_ = 0;
};
