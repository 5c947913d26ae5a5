// The hub's availability tracker: an IPC client of its own hub that tells subscribers of "Availability." + name
// whether a party of that name is logged in, with the status the party publishes on "Tracker.Tracked.Status".
// Its NOTIFYs go out from its own task. Parties that are not logged in here are followed at the site's system
// tracker through a SIP subscription of the tracker's own SIP agent.
#pragma once

#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "lss/src/SipLibrary.h"
#include "platform/portlib/task.h"

class ZvAvailabilityTracker : public ISIPoraClientDataEventListener, public platform::ServerTask {
 public:
  static constexpr const char* kName = "zvLocalAvailabilityTracker";
  static constexpr const char* kTrackedStatusEvent = "Tracker.Tracked.Status";
  // A party that is not logged in is kept only while some client subscribes to it: their number is bounded.
  // Every party that logs in is kept while it is logged in, whatever their number.
  static constexpr size_t kMaxTrackedClients = 1024;
  static constexpr uint8_t EVENT_TRACKER_NOTIFY = 0x80;
  static constexpr uint8_t EVENT_TRACKER_RESET_NOTIFY = 0x81;

  // The password is the one the hub made for this start; it never leaves the process. The SIP library is the
  // hub's.
  ZvAvailabilityTracker(int port, std::string password, ISipLibrary& sip = LibreSipLibrary());
  ~ZvAvailabilityTracker() override;

  void ConnectToServer();
  void Shutdown();
  void OnClientAuthorized(ISIPoraUserAgent* agent);
  void OnClientDisconnected(ISIPoraUserAgent* agent);
  void PostNotify(const std::string& name, ISIPoraUserAgent* to);
  void PostResetNotify(const std::string& name, ISIPoraUserAgent* to);
  static bool ParseAvailabilityEvent(const char* eventName, std::string& name);
  size_t TrackedCount();

  // The SIP side: the agent lives from StartUserAgent to StopUserAgent; DoSubscribe requests every missing
  // subscription and writes their summary into the status record.
  void StartUserAgent();
  void StopUserAgent();
  void DoSubscribe();

  // The library's callbacks (on its thread); a subscription's user data is the tracker.
  static void OnSipNotify(IZvSipSubscription* subscription, IZvSipMessage* message, void* userData);
  static int OnSipSubscriptionAuthenticating(IZvSipSubscription* subscription, const char* realm, void* userData,
                                             IZvSipString** user, IZvSipString** password);
  static void OnSipSubscriptionAccepted(IZvSipSubscription* subscription, void* userData);
  static void OnSipSubscriptionTerminated(IZvSipSubscription* subscription, void* userData);
  static void OnSipSubscribeError(int status, void* subscription, void* userData);
  static void OnSipSubscribeSuccess(IZvSipSubscription* subscription, void* userData);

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
  // A party's record stays while the party is logged in or a client subscribes to it. It holds no more than it
  // must: its event names are made when a NOTIFY or a SUBSCRIBE needs them.
  struct ZvTrackedClient {
    ZvTrackedClient(std::string_view trackedName, std::pmr::memory_resource* memory) : name(trackedName, memory) {}
    ~ZvTrackedClient();
    bool Available() const { return localConnected || remoteConnected; }
    const std::string* StatusData() const;
    std::string EventName() const { return "Availability." + std::string(name); }
    std::pmr::string name;
    bool localConnected = false;
    bool remoteConnected = false;
    IZvSipSubscription* sipSubscription = nullptr;  // own reference, from acceptance to termination
    bool subscriptionEnabled = true;
    std::set<std::string, std::less<>> watchers;  // the clients subscribed to it
    int subscriptionState = 0;
    std::unique_ptr<std::string> remoteStatus;
    std::unique_ptr<std::string> localStatus;
  };
  // The parties' records, keys and names come from a pool of their own. Taken from the heap they would lie
  // between the buffers of the connections that come and go, and once those have gone every record would keep a
  // page of them.
  struct PartyDeleter {
    std::pmr::memory_resource* memory;
    void operator()(ZvTrackedClient* party) const {
      std::pmr::polymorphic_allocator<ZvTrackedClient>(memory).delete_object(party);
    }
  };
  struct ByText {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
  };
  using PartyBag = std::pmr::map<std::pmr::string, std::unique_ptr<ZvTrackedClient, PartyDeleter>, ByText>;
  ZvTrackedClient* FindClient(const std::string& name);
  // Null when the party is not logged in and the bound of such parties is reached.
  ZvTrackedClient* CreateClient(const std::string& name, bool loggedIn);
  // Drops the party when it is neither logged in nor watched; ends its SIP subscription with it.
  void DropIfUnused(const std::string& name);
  void Unwatch(const std::string& watcher, const std::string& name);
  void Post(uint8_t type, const std::string& name, ISIPoraUserAgent* to);
  void SendNotify(ISIPoraUserAgent* to, const ZvTrackedClient& party, const std::string& text);
  static ZvAvailabilityTracker* TrackerOf(IZvSipSubscription* subscription);
  ZvTrackedClient* PartyOf(IZvSipSubscription* subscription);  // with trackerLock_ held; null when none
  // Runs change (tracker, party) on the party of a subscription under trackerLock_; nothing when there is none.
  template <class Change>
  static void WithParty(IZvSipSubscription* subscription, Change change);
  void RemoteDisconnect(ZvTrackedClient& party);

  ISipLibrary& sip_;
  int port_;
  std::string password_;
  std::mutex clientMutex_;  // client_ against its release
  ISIPoraClient* client_;
  ISIPoraEvent* trackedStatusEvent_;
  CriticalSection trackerLock_;
  std::pmr::unsynchronized_pool_resource partyMemory_;  // under trackerLock_, like the bag
  PartyBag trackedClients_{&partyMemory_};
  size_t notLoggedIn_ = 0;                                  // of the parties, those not logged in
  std::map<std::string, std::set<std::string>> watching_;  // each watcher's parties
  IZvSipUserAgent* sipUserAgent_ = nullptr;  // under trackerLock_; shut down outside it
  bool threadNamePending_ = true;
};
