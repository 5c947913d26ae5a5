// The hub's availability tracker: an IPC client of its own hub that tells subscribers of "Availability." + name
// whether a party of that name is logged in, with the status the party publishes on "Tracker.Tracked.Status".
// Its NOTIFYs go out from its own task. The SIP side (the system tracker) is a hook that does nothing yet.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "platform/portlib/task.h"

class ZvAvailabilityTracker : public ISIPoraClientDataEventListener, public platform::ServerTask {
 public:
  static constexpr const char* kName = "zvLocalAvailabilityTracker";
  static constexpr const char* kTrackedStatusEvent = "Tracker.Tracked.Status";
  // Every subscribed name makes a party that lives until shut-down: their number is bounded.
  static constexpr size_t kMaxTrackedClients = 1024;
  static constexpr uint8_t EVENT_TRACKER_NOTIFY = 0x80;
  static constexpr uint8_t EVENT_TRACKER_RESET_NOTIFY = 0x81;

  // The password is the one the hub made for this start; it never leaves the process.
  ZvAvailabilityTracker(int port, std::string password);
  ~ZvAvailabilityTracker() override;

  void ConnectToServer();
  void Shutdown();
  void OnClientAuthorized(ISIPoraUserAgent* agent);
  void OnClientDisconnected(ISIPoraUserAgent* agent);
  void PostNotify(const std::string& name, ISIPoraUserAgent* to);
  void PostResetNotify(const std::string& name, ISIPoraUserAgent* to);
  static bool ParseAvailabilityEvent(const char* eventName, std::string& name);
  size_t TrackedCount();

  // The SIP side.
  void StartUserAgent();
  void StopUserAgent();
  void DoSubscribe();

  // ISIPoraClientDataEventListener
  void OnMessage(ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override;
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                      int cseq) override;
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                        int cseq) override;
  void OnResponse(ISIPoraUserAgent*, ISIPoraUserAgent*, int, ISIPoraPayload*, int) override {}

 protected:
  bool HandleMessage(platform::TaskMessage& message) override;

 private:
  struct ZvTrackedClient {
    explicit ZvTrackedClient(const std::string& trackedName);
    ~ZvTrackedClient();
    bool Available() const { return localConnected || remoteConnected; }
    const std::string* StatusData() const;
    std::string name;
    bool localConnected = false;
    bool remoteConnected = false;
    ISIPoraEvent* ipcEvent;
    bool subscriptionEnabled = true;
    bool hasSubscribers = false;
    int subscriptionState = 0;
    std::unique_ptr<std::string> remoteStatus;
    std::unique_ptr<std::string> localStatus;
  };
  ZvTrackedClient* FindClient(const std::string& name);
  ZvTrackedClient* CreateClient(const std::string& name);  // null once the bound is reached
  void Post(uint8_t type, const std::string& name, ISIPoraUserAgent* to);
  void SendNotify(ISIPoraUserAgent* to, ISIPoraEvent* event, const std::string& text);

  int port_;
  std::string password_;
  std::mutex clientMutex_;  // client_ against its release
  ISIPoraClient* client_;
  ISIPoraEvent* trackedStatusEvent_;
  std::map<std::string, std::unique_ptr<ZvTrackedClient>> trackedClients_;
  CriticalSection trackerLock_;
  bool threadNamePending_ = true;
};
