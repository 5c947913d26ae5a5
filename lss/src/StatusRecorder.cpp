/*
 * Keeps the latest known state of several parts of the hub and writes them together as one text to
 * the local machine's registry. The setters run under one lock and store their part; those that
 * find a change then have WriteStatus compose the whole text anew in a shared buffer, which is why
 * it may only run with that lock held. The stop reason is the exception: it is stored without a
 * write.
 */
#include "lss/src/StatusRecorder.h"

#include <cstdio>
#include <memory>

#include "common/ZvLoggerUtil.h"
#include "lss/src/RegistryAccess.h"
#include "platform/base/per_machine_root.h"

StatusRecorder& StatusRecorder::Instance() {
  // What was last written is that root's record, so a program moving to a fresh root (a test program does for
  // each test) writes its first change there too.
  static auto& recorders = *new platform::PerMachineRoot<StatusRecorder>;
  // The table of recorders is allocated once and never deleted, so code that runs during program
  // exit can still use it.
  return *recorders.Get([] { return std::make_unique<StatusRecorder>(); });
}

StatusRecorder::StatusRecorder() : statusBuffer_(new char[kBufferSize]()) {}

StatusRecorder::~StatusRecorder() { delete[] statusBuffer_; }

void StatusRecorder::SetStopReason(int code, const std::string& text) {
  CriticalSectionLock guard(lock_);
  stopReasonCode_ = code;
  stopReasonText_ = text;
}

void StatusRecorder::SetServerState(int code, const std::string& text) {
  CriticalSectionLock guard(lock_);
  // Repeated reports of the same state cost no registry write.
  if (code == serverStateCode_ && text == serverStateText_) return;
  serverStateCode_ = code;
  serverStateText_ = text;
  WriteStatus();
}

void StatusRecorder::SetReadiness(int code, const std::string& text) {
  CriticalSectionLock guard(lock_);
  if (code == readinessCode_ && text == readinessText_) return;
  readinessCode_ = code;
  readinessText_ = text;
  WriteStatus();
}

void StatusRecorder::SetAdapter(const std::string& text) {
  CriticalSectionLock guard(lock_);
  if (text == adapterText_) return;
  adapterText_ = text;
  WriteStatus();
}

void StatusRecorder::SetSystemTracker(const std::string& text) {
  CriticalSectionLock guard(lock_);
  if (text == systemTrackerText_) return;
  systemTrackerText_ = text;
  WriteStatus();
}

namespace {

// The map sorts by user name, so the same agents give the same text. Example: bob on 5062 and ann
// on 5060 give "ann@5060;bob@5062;".
std::string UserAgentsText(const std::map<std::string, int>& agents) {
  std::string text;
  for (const auto& [user, port] : agents) text += user + "@" + std::to_string(port) + ";";
  return text;
}

}  // namespace

// Unlike the setters above, this one writes even when the user already has that port.
void StatusRecorder::SetUserAgent(const std::string& user, int port) {
  CriticalSectionLock guard(lock_);
  userAgents_[user] = port;
  userAgentsText_ = UserAgentsText(userAgents_);
  WriteStatus();
}

void StatusRecorder::RemoveUserAgent(const std::string& user) {
  CriticalSectionLock guard(lock_);
  if (userAgents_.erase(user) == 0) return;
  userAgentsText_ = UserAgentsText(userAgents_);
  WriteStatus();
}

void StatusRecorder::WriteStatus() {
  // snprintf cuts the text to the buffer and always terminates it.
  std::snprintf(statusBuffer_, kBufferSize,
                "PID=%d\nStopReason=%d %s\nServerState=%d %s\nReadiness=%d %s\nAdapter=%s\nSystemTracker=%s\n"
                "UserAgents=%s",
                static_cast<int>(platform::CurrentProcessId()), stopReasonCode_, stopReasonText_.c_str(),
                serverStateCode_, serverStateText_.c_str(), readinessCode_, readinessText_.c_str(),
                adapterText_.c_str(), systemTrackerText_.c_str(), userAgentsText_.c_str());
  ZV_DEBUG("Server status:\n%s", statusBuffer_);
  // A failed write is only logged; the values stay in memory and go out with the next change.
  if (RegWriteString(platform::RegRoot::LocalMachine, kLssKeyPath, "LastServerStatus", statusBuffer_, false) !=
      platform::ERROR_SUCCESS) {
    ZV_WARN("Failed to log server status into registry.");
  }
}
