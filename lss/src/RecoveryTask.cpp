/*
 * Runs a task that watches the network and takes the hub into recovery and back. In normal mode
 * one timer checks the adapter and sets networkState_, which the recovery round then acts on. When
 * the network is not OK, the round has the host drop its clients and stop the tracker's agent.
 * Once it is OK again, the round starts the agent and reports ready when the host has no user
 * agents left. The network and tracker states and recovering_ are shared under lock_, and the
 * adapter check leaves a bad state only after a round has entered recovery.
 */
#include "lss/src/RecoveryTask.h"

#include <chrono>

#include "common/ZvLoggerUtil.h"
#include "lss/src/RegistryAccess.h"
#include "lss/src/SipLibraryLogs.h"
#include "lss/src/StatusRecorder.h"
#include "lss/src/TaskEnd.h"
#include "platform/base/base.h"

namespace {

// The first round at once, the others every period.
void StartPeriodic(platform::Timer& timer, int periodMs) {
  // Widened before the multiplication, since an hour, 3,600,000 ms, gives 3,600,000,000 µs, more
  // than a 32-bit int holds.
  std::chrono::microseconds period(static_cast<int64_t>(periodMs) * 1000);
  timer.Periodic(std::chrono::microseconds(0), period);
}

// Asks the task for a recovery check out of its period.
class CheckNowMessage : public platform::TaskMessage {
 public:
  static constexpr uint8_t kType = kUserStart;
  CheckNowMessage() : TaskMessage(kType, 0) {}
};

}  // namespace

RecoveryTask::RecoveryTask(RecoveryHost& host, bool normalMode) : RecoveryTask(host, normalMode, Periods()) {}

// Outside normal mode no adapter timer exists, so the network state starts as OK and
// HandleCheckIpTimer never runs to change it.
RecoveryTask::RecoveryTask(RecoveryHost& host, bool normalMode, Periods periods)
    : host_(host), normalMode_(normalMode), networkState_(normalMode ? kNetworkDisconnected : kNetworkOk) {
  if (normalMode_) {
    checkIpTimer_ = std::make_unique<platform::Timer>(Queue(), 0);
    trackerSubscribeTimer_ = std::make_unique<platform::Timer>(Queue(), 0);
  }
  recoveryTimer_ = std::make_unique<platform::Timer>(Queue(), 0);
  // The timer pointers are all set before the thread runs, because HandleMessage compares against
  // them without the lock.
  Start();
  if (checkIpTimer_) StartPeriodic(*checkIpTimer_, periods.checkIpMs);
  if (trackerSubscribeTimer_) StartPeriodic(*trackerSubscribeTimer_, periods.trackerSubscribeMs);
  StartPeriodic(*recoveryTimer_, periods.recoveryMs);
}

RecoveryTask::~RecoveryTask() {
  // After an explicit Stop() the task has already ended and must not be waited for again.
  if (!stopped_) Stop();
}

void RecoveryTask::Stop() {
  for (auto* timer : {&checkIpTimer_, &recoveryTimer_, &trackerSubscribeTimer_}) {
    if (*timer) (*timer)->Stop();
  }
  // A check under way is waited for to its end: the timers, the lock and the queue go with this object.
  WaitForTaskEnd(*this, "RecoveryTask");
  // The timers may go only now that the thread has ended, as a message still being handled could
  // compare against them.
  checkIpTimer_.reset();
  recoveryTimer_.reset();
  trackerSubscribeTimer_.reset();
  stopped_ = true;
}

const char* RecoveryTask::NetworkStateName(int state) {
  switch (state) {
    case kNetworkOk: return "OK";
    case kNetworkChanged: return "Change";
    case kNetworkDisconnected: return "Disconnected";
    default: return "Unknown";
  }
}

// Called with lock_ held after a change to any of the three states it combines, or statesReady_
// goes stale.
void RecoveryTask::UpdateReadySnapshot() {
  statesReady_ = trackerState_ == 2 && networkState_ == kNetworkOk && !recovering_;
}

void RecoveryTask::SetServerConnected(bool value) {
  // Written before the event is set, so that a thread woken by it finds the new value; false
  // leaves the event as it is.
  listening_ = value;
  if (value) listeningReported_.Set();
}

void RecoveryTask::NotifyTrackerSIPoraConnected() {
  {
    CriticalSectionLock guard(lock_);
    ZV_DEBUG("[RecoveryTask::NotifyTrackerSIPoraConnected()]");
    // Only the first report counts. In normal mode it leads to 1, and a recovery round makes the
    // step to 2; otherwise it leads straight to 2.
    if (trackerState_ == 0) trackerState_ = normalMode_ ? 1 : 2;
    UpdateReadySnapshot();
  }
  CheckSoon();
}

void RecoveryTask::CheckSoon() {
  // Without waiting for room: a full queue holds timer rounds that check as well.
  PostMessage(std::make_unique<CheckNowMessage>(), 0);
}

void RecoveryTask::Run() {
  ZvLoggerUtil::SetThreadLogName("RecoveryTask");
  ZV_DEBUG("[RecoveryTask::run() : ***************** thread start]");
  ServerTask::Run();
  ZV_DEBUG("[RecoveryTask::run() : ***************** thread end]");
}

bool RecoveryTask::HandleMessage(platform::TaskMessage& message) {
  if (message.Type() == CheckNowMessage::kType) {
    HandleRecoveryTimer();
    return true;
  }
  // Other messages are dropped here, and the cast below relies on that.
  if (message.Type() != platform::TaskMessage::kEvent || message.Subtype() != platform::TaskMessage::kNotify) {
    return true;
  }
  platform::Timer* source = static_cast<platform::TimerMessage&>(message).Source();
  if (source == checkIpTimer_.get()) {
    HandleCheckIpTimer();
  } else if (source == recoveryTimer_.get()) {
    HandleRecoveryTimer();
    CheckEmergencyLog();
  } else if (source == trackerSubscribeTimer_.get()) {
    host_.RequestTrackerSubscriptions();
  }
  return true;
}

void RecoveryTask::HandleCheckIpTimer() {
  // The library is asked before the lock is taken: nothing else changes what it answers.
  std::string mac;
  int count = 0;
  bool changed = false;
  bool acceptable = host_.BindNetworkAdapter(mac, count, changed, false);
  std::string ip = host_.GetHostIp();
  bool usable = !ip.empty() && acceptable;

  CriticalSectionLock guard(lock_);
  int previous = networkState_;
  auto disconnected = [&] {
    ZV_INFO("[RecoveryTask::HandleCheckIpTimer()] Network disconnected.");
    networkState_ = kNetworkDisconnected;
    StatusRecorder::Instance().SetAdapter("Disconnected");
  };
  auto connected = [&] {
    ZV_INFO("[RecoveryTask::HandleCheckIpTimer()] Network connected on IP '%s'.", ip.c_str());
    networkState_ = kNetworkOk;
    StatusRecorder::Instance().SetAdapter("IP:" + ip + ";MAC:" + mac);
  };
  if (previous == kNetworkOk) {
    if (!usable) {
      disconnected();
    } else if (ip != lastIp_ || changed) {
      ZV_INFO("[RecoveryTask::HandleCheckIpTimer()] Network configuration has changed.");
      // Even a usable new address passes through this state, so that the clients of the old one
      // are dropped. With address A replaced by B, this check sets Changed, the next recovery
      // round sets recovering_, and the check after that finds B usable and returns to OK.
      networkState_ = kNetworkChanged;
    }
  } else if (previous == kNetworkChanged) {
    if (recovering_) {
      if (!usable) {
        disconnected();
      } else {
        connected();
      }
    }
  } else if (previous == kNetworkDisconnected) {
    // A network that is back before recovery has begun stays Disconnected, so a short outage
    // cannot slip past the recovery round.
    if (recovering_ && usable) connected();
  }
  lastIp_ = ip;
  sameStateChecks_ = networkState_ != previous ? 0 : sameStateChecks_ + 1;
  // Logs a transition (count 0) and the ten checks after it, then only a lasting disconnection, at
  // counts 30, 60, 90 and so on.
  if (sameStateChecks_ <= 10 || (networkState_ == kNetworkDisconnected && sameStateChecks_ % 30 == 0)) {
    ZV_DEBUG("[RecoveryTask::HandleCheckIpTimer()] prevNetworkState = %s, curState = %s, macAddress = '%s', "
             "IP = '%s'.",
             NetworkStateName(previous), NetworkStateName(networkState_), mac.empty() ? "default" : mac.c_str(),
             ip.c_str());
  }
  UpdateReadySnapshot();
  // Back to OK during recovery, so the next round is brought forward. Posting under the lock is
  // harmless, as CheckSoon neither takes it nor waits.
  if (recovering_ && networkState_ == kNetworkOk && previous != kNetworkOk) CheckSoon();
}

void RecoveryTask::HandleRecoveryTimer() {
  if (stopping_) return;
  // Decide under the lock, act after it: the clients are dropped and the tracker's agent is driven without the
  // lock held, so that no other lock of the hub is ever waited for while holding this one.
  bool enterRecovery = false, startTracker = false;
  bool wasRecovering = false, trackerReady = false;
  {
    CriticalSectionLock guard(lock_);
    if (stopping_) return;
    if (!recovering_ && networkState_ != kNetworkOk) {
      ZV_ERROR("[RecoveryTask::HandleRecoveryTimer()] Network problem. Entering recovery state.");
      enterRecovery = true;
      // Set back from 0 or 2 alike, so that the way out of recovery always passes through the step
      // from 1 to 2 below.
      trackerState_ = 1;
      recovering_ = 1;
    } else if (recovering_) {
      wasRecovering = true;
      if (trackerState_ == 1 && networkState_ == kNetworkOk) {
        if (normalMode_) {
          ZV_INFO("[RecoveryTask::HandleRecoveryTimer()] Network has become OK. Starting up local tracker SIP "
                  "agent.");
          startTracker = true;
        } else {
          ZV_INFO("[RecoveryTask::HandleRecoveryTimer()] Network has become OK.");
        }
        // Set before the lock is released, so later rounds of this recovery do not start the agent
        // again.
        trackerState_ = 2;
      }
      trackerReady = networkState_ == kNetworkOk && trackerState_ == 2;
    }
    UpdateReadySnapshot();
  }
  if (enterRecovery) {
    host_.DisconnectAllClients();
    if (normalMode_) host_.StopTrackerAgent();
    StatusRecorder::Instance().SetReadiness(501, "Network problem");
    return;
  }
  if (!wasRecovering) return;
  if (startTracker) host_.StartTrackerAgent();
  // Recovery lasts while the host still has user agents; nothing waits for them here, each later
  // round asks again.
  if (!trackerReady || host_.HasUserAgents()) return;
  {
    CriticalSectionLock guard(lock_);
    // A check of the network may have found a problem meanwhile; then the next round decides.
    if (stopping_ || networkState_ != kNetworkOk || trackerState_ != 2 || !recovering_) return;
    ZV_INFO("[RecoveryTask::HandleRecoveryTimer()] Things are OK. Server has come back to normal functioning.");
    recovering_ = 0;
    UpdateReadySnapshot();
  }
  StatusRecorder::Instance().SetReadiness(200, "Ready");
}

void RecoveryTask::CheckEmergencyLog() {
  if (emergencyLogOpened_) return;
  // Read every recovery timer round until it is non-zero, so the log can be switched on while the
  // hub runs; after that the value is no longer looked at.
  if (RegistryKey(kLssKeyPath).ReadDword("EmergencyLog", 0) == 0) return;
  emergencyLogOpened_ = true;
  ZV_INFO("******************** Open emergency log **********************");
  OpenEmergencyLog();
}
