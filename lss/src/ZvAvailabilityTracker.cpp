#include "lss/src/ZvAvailabilityTracker.h"

#include "common/ZvLoggerUtil.h"
#include "ipc/src/ISIPora.h"
#include "lss/src/Configuration.h"

namespace {
constexpr const char* kLoopback = "127.0.0.1";
}

ZvAvailabilityTracker::ZvAvailabilityTracker(int port) : port_(port), client_(CreateSIPoraClient(kName)) {}

ZvAvailabilityTracker::~ZvAvailabilityTracker() { Shutdown(); }

void ZvAvailabilityTracker::ConnectToServer() {
  if (!client_) return;
  std::string password;
  GetConfigString("LSS Availability Tracker Password", password);
  ZV_TRACE5("[ZvAvailabilityTracker::ConnectToServer()] Client '%s' connecting to %s:%d as '%s'.", kName, kLoopback,
            port_, kName);
  client_->ConnectTo(kLoopback, port_, kName, password.c_str());
}

void ZvAvailabilityTracker::Shutdown() {
  if (!client_) return;
  client_->CloseConnection();
  client_->Release();
  client_ = nullptr;
}

void ZvAvailabilityTracker::OnClientAuthorized(ISIPoraUserAgent*) {}
void ZvAvailabilityTracker::OnClientDisconnected(ISIPoraUserAgent*) {}
void ZvAvailabilityTracker::StartUserAgent() {}
void ZvAvailabilityTracker::StopUserAgent() {}
void ZvAvailabilityTracker::DoSubscribe() {}
