// The traces of the SIP library and of the IPC library: opened from the log-parameter settings at start, or
// at the most detailed level when an operator asks for the emergency trace, and closed for good at exit.
#pragma once

#include <atomic>

#include "common/Lockable.h"

class SipLibraryLogs {
 public:
  static SipLibraryLogs& Instance();
  SipLibraryLogs() = default;
  virtual ~SipLibraryLogs();

  void SetTraceFile(const char* file);
  // sipParams "level enable width flag", siporaParams "level enable width"; a log whose text does not give all
  // of its numbers, or whose enable number is 0, stays off. A log once open is never opened again.
  void Open(const char* traceFile, const char* sipParams, const char* siporaParams);
  void OpenEmergencyLog();
  void Close();

  bool SipLogOpen() const { return sipLogOpen_; }
  bool SiporaLogOpen() const { return siporaLogOpen_; }

  static constexpr int kTraceFileSize = 500;

 private:
  std::atomic<bool> sipLogOpen_{false};
  std::atomic<bool> siporaLogOpen_{false};
  std::atomic<bool> closed_{false};
  char traceFile_[kTraceFileSize] = {};
  CriticalSection lock_;
};

void OpenSipLibraryLogs(const char* traceFile, const char* sipParams, const char* siporaParams);
void OpenEmergencyLog();
void CloseSipLibraryLogs();
