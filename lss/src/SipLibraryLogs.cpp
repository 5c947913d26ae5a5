/*
 * Opens and closes the traces of two libraries through one process-wide object, which the free
 * functions at the end reach. Each path tests closed_ before and again under lock_, so a call that
 * waited while Close ran opens nothing. Open stores the first usable file name, and the emergency
 * path feeds that name back through Open with fixed parameter texts. Open calls SetTraceFile with
 * lock_ held, so the code relies on a re-entrant lock.
 */
#include "lss/src/SipLibraryLogs.h"

#include <cstdio>
#include <cstring>

#include "common/ZvLoggerUtil.h"
#include "ipc/src/ISIPora.h"
#include "lss/src/SipLibrary.h"

SipLibraryLogs& SipLibraryLogs::Instance() {
  static SipLibraryLogs logs;
  return logs;
}

SipLibraryLogs::~SipLibraryLogs() {
  closed_ = true;
  traceFile_[0] = '\0';
}

void SipLibraryLogs::SetTraceFile(const char* file) {
  if (closed_ || !file) return;
  CriticalSectionLock guard(lock_);
  if (closed_) return;
  // The first name wins. One of 500 characters or more is ignored, not cut, since the terminator
  // must fit too.
  if (traceFile_[0] == '\0' && std::strlen(file) < kTraceFileSize) std::strcpy(traceFile_, file);
}

void SipLibraryLogs::Open(const char* traceFile, const char* sipParams, const char* siporaParams) {
  if (closed_) return;
  CriticalSectionLock guard(lock_);
  if (closed_) return;
  SetTraceFile(traceFile);
  int level = 0, enable = 0, width = 0, flag = 0;
  // "5 1 30" converts three numbers, not four, and leaves this log closed.
  if (!sipLogOpen_ && sipParams &&
      std::sscanf(sipParams, "%d %d %d %d", &level, &enable, &width, &flag) == 4 && enable != 0) {
    if (IZvSipLog* log = LibreSipLibrary().CreateLog()) {
      log->Open(traceFile, level, enable != 0, width, flag != 0);
      log->Release();
      // No log pointer is kept: Close asks for the log again and relies on this flag.
      sipLogOpen_ = true;
    }
  }
  if (!siporaLogOpen_ && siporaParams && std::sscanf(siporaParams, "%d %d %d", &level, &enable, &width) == 3 &&
      enable != 0) {
    if (ISIPoraLog* log = CreateSiporaLog()) {
      log->Open(traceFile, level, enable != 0, width);
      log->Release();
      siporaLogOpen_ = true;
    }
  }
}

void SipLibraryLogs::OpenEmergencyLog() {
  if (closed_) return;
  CriticalSectionLock guard(lock_);
  if (closed_ || traceFile_[0] == '\0') return;
  int width = ZvLoggerUtil::GetLocationWidth();
  // A width outside 1 to 30 becomes 30, giving "5 1 30 1".
  if (width <= 0 || width > 30) width = 30;
  char sipParams[32], siporaParams[32];
  std::snprintf(sipParams, sizeof sipParams, "5 1 %d 1", width);
  std::snprintf(siporaParams, sizeof siporaParams, "5 1 %d  ", width);
  char file[kTraceFileSize];
  std::strcpy(file, traceFile_);
  Open(file, sipParams, siporaParams);
}

void SipLibraryLogs::Close() {
  if (closed_) return;
  CriticalSectionLock guard(lock_);
  if (closed_) return;
  if (sipLogOpen_) {
    if (IZvSipLog* log = LibreSipLibrary().CreateLog()) {
      log->Close();
      log->Release();
    }
  }
  if (siporaLogOpen_) {
    if (ISIPoraLog* log = CreateSiporaLog()) {
      log->Close();
      log->Release();
    }
  }
  closed_ = true;
}

void OpenSipLibraryLogs(const char* traceFile, const char* sipParams, const char* siporaParams) {
  SipLibraryLogs::Instance().Open(traceFile, sipParams, siporaParams);
}
void OpenEmergencyLog() { SipLibraryLogs::Instance().OpenEmergencyLog(); }
void CloseSipLibraryLogs() { SipLibraryLogs::Instance().Close(); }
