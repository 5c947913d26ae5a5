// An I/O channel as the media engine sees it: an open state (a handle that is not negative), the byte counts of
// the last read and write, and an error code with an OS error number for each of three groups.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class PChannel {
 public:
  enum Errors {
    NoError = 0,
    NotFound = 1,
    FileExists = 2,
    DiskFull = 3,
    ProtocolFailure = 4,
    DeviceInUse = 5,
    AccessDenied = 6,
    NoMemory = 7,
    NotOpen = 8,
    Timeout = 9,
    Interrupted = 10,
    BufferTooSmall = 11,
    Miscellaneous = 12,
  };
  enum ErrorGroup { LastReadError = 0, LastWriteError = 1, LastGeneralError = 2, NumErrorGroups = 3 };
  static constexpr int kClosedHandle = -1;

  PChannel() = default;
  virtual ~PChannel() = default;  // the handle is only a marker here; channels that own one close it themselves
  PChannel(const PChannel&) = delete;
  PChannel& operator=(const PChannel&) = delete;

  virtual bool IsOpen() const { return osHandle_ >= 0; }
  // The base channel carries no data: reads and writes fail as not open, closing fails when nothing is open.
  virtual bool Read(void* buffer, int length);
  virtual bool Write(const void* buffer, int length);
  // A write that carries a mark for the channel; channels that have no use for it ignore it.
  virtual bool Write(const void* buffer, int length, const void* /*mark*/) { return Write(buffer, length); }
  virtual bool Close();

  int GetHandle() const { return osHandle_; }
  int GetLastReadCount() const { return lastReadCount_; }
  int GetLastWriteCount() const { return lastWriteCount_; }
  Errors GetErrorCode(ErrorGroup group = LastGeneralError) const;
  int GetErrorNumber(ErrorGroup group = LastGeneralError) const;
  virtual std::string GetErrorText(ErrorGroup group = LastGeneralError) const;
  // The text of a channel error code with its OS error number (errno); the code's own text when the number is 0.
  static std::string ErrorText(Errors code, int osError);

  // Records the error in its group and in the general group; true only for no error.
  bool SetErrorValues(Errors code, int osError, ErrorGroup group = LastGeneralError);

 protected:
  int osHandle_ = kClosedHandle;
  int lastReadCount_ = 0;
  int lastWriteCount_ = 0;

 private:
  Errors codes_[NumErrorGroups] = {NoError, NoError, NoError};
  int numbers_[NumErrorGroups] = {0, 0, 0};
};

}  // namespace platform
