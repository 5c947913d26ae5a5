// A picture of the hub's health, written as one text to "LastServerStatus" each time a part of it changes.
#pragma once

#include <map>
#include <string>

#include "common/Lockable.h"

class StatusRecorder {
 public:
  static StatusRecorder& Instance();
  StatusRecorder();
  virtual ~StatusRecorder();
  StatusRecorder(const StatusRecorder&) = delete;
  StatusRecorder& operator=(const StatusRecorder&) = delete;

  void SetStopReason(int code, const std::string& text);  // carried out by the next write
  void SetServerState(int code, const std::string& text);
  void SetReadiness(int code, const std::string& text);
  void SetAdapter(const std::string& text);
  void SetSystemTracker(const std::string& text);
  void SetUserAgent(const std::string& user, int port);
  void RemoveUserAgent(const std::string& user);

  static constexpr int kBufferSize = 2048;

 private:
  void WriteStatus();  // with lock_ held

  CriticalSection lock_;
  std::string serverStateText_;
  std::string adapterText_;
  std::string systemTrackerText_;
  std::string userAgentsText_;
  std::string readinessText_ = "Initializing";
  std::string stopReasonText_;
  int stopReasonCode_ = 0;
  int serverStateCode_ = 1;
  int readinessCode_ = 0;
  char* statusBuffer_;
  std::map<std::string, int> userAgents_;
};
