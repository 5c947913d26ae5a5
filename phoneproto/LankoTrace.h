// The trace object of the library and its size-limited log file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "phoneproto/ZvLankoApi.h"
#include "platform/ptlib/textfile.h"

// The log file: checks its size every 50th line, and after a rotation starts again with its header and a line
// that counts the resets.
class PZvLogFile : public platform::SizeLimitedTextFile {
 public:
  bool Write(std::string_view text) override;
  bool CheckSizeLimit() override;

  void SetAppend(bool append) { append_ = append; }
  void SetHeaderText(std::string header) { m_headerText = std::move(header); }
  int ResetCount() const { return m_resetCount; }

 private:
  int m_checkCount = 0;
  int m_resetCount = 0;
  std::string m_headerText;
  bool append_ = false;
};

class ImpTrace : public ZorvaneTrace {
 public:
  ImpTrace();
  ~ImpTrace() override;
  void Release() override { delete this; }
  bool OpenTraceFile(const char* path) override;
  void CloseTraceFile() override { OpenTraceFile(nullptr); }
  void SetTraceLevel(int level) override;
  int GetTraceLevel() override;
  int GetVersion() override { return 2; }
  void SetMaxFileSize(int bytes) override;
  void SetFileFlag(bool append) override;

  // The header written at the top of the file.
  std::string HeaderText(const std::string& fullPath) const;

 private:
  std::unique_ptr<PZvLogFile> m_file;
  uint32_t m_maxFileSize = 10485760;
  bool m_appendFlag = true;
};

// The full path of a trace file name: relative names are taken from the current directory.
std::string TraceFullPath(const std::string& path);

// Names an exception code of a channel thread in the trace; returns the filter's "handle it" answer.
int ExceptionCodeName(uint32_t code);
