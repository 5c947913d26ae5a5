// The host's handle on the library's own trace.
#pragma once

#include "ipc/src/ISIPora.h"

class SIPoraLogImp : public ISIPoraLog {
 public:
  // The object deletes itself, so it must have been created with plain new, and the caller's
  // pointer is dead afterwards.
  void Release() override { delete this; }
  int GetInterfaceVersion() override { return 1; }
  void Open(const char* logFile, int level, bool enable, int locationWidth) override;
  void Close() override;
  void SetTraceLevel(int level, bool enable, int locationWidth) override;
  void LogMemoryUsage(const char* prefix) override;
};
