/*
 * Acts as a channel with nothing behind it: reads and writes fail as not open, and Close only
 * marks the handle closed. Failures pass through SetErrorValues, which stores a code and a system
 * error number per group and yields the bool to return. The getters read those slots back, and
 * ErrorText turns them into words.
 */
#include "platform/ptlib/channel.h"

#include <cerrno>
#include <cstring>

namespace platform {

bool PChannel::Read(void*, int) {
  lastReadCount_ = 0;
  return SetErrorValues(NotOpen, EBADF, LastReadError);
}

bool PChannel::Write(const void*, int) {
  lastWriteCount_ = 0;
  return SetErrorValues(NotOpen, EBADF, LastWriteError);
}

bool PChannel::Close() {
  if (osHandle_ < 0) return SetErrorValues(NotOpen, EBADF);
  osHandle_ = kClosedHandle;
  return true;
}

PChannel::Errors PChannel::GetErrorCode(ErrorGroup group) const {
  return group >= 0 && group < NumErrorGroups ? codes_[group] : NoError;
}

int PChannel::GetErrorNumber(ErrorGroup group) const {
  return group >= 0 && group < NumErrorGroups ? numbers_[group] : 0;
}

std::string PChannel::GetErrorText(ErrorGroup group) const {
  return ErrorText(GetErrorCode(group), GetErrorNumber(group));
}

std::string PChannel::ErrorText(Errors code, int osError) {
  // The system's number wins: after a failed Read here the text describes EBADF, not "Channel not
  // open".
  if (osError != 0) return std::strerror(osError);
  static const char* const kTexts[] = {
      "",
      "Object not found",
      "Object already exists",
      "Disk full",
      "Protocol failure",
      "Device in use",
      "Access denied",
      "Out of memory",
      "Channel not open",
      "Timed out",
      "Interrupted",
      "Buffer too small",
      "Miscellaneous error",
  };
  // Codes index the 13 texts directly, so their order must follow Errors; code 13 gives "High
  // level error 13".
  if (code >= 0 && code < static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]))) return kTexts[code];
  return "High level error " + std::to_string(static_cast<int>(code));
}

bool PChannel::SetErrorValues(Errors code, int osError, ErrorGroup group) {
  // The general slot takes the latest result whatever the group.
  codes_[LastGeneralError] = code;
  numbers_[LastGeneralError] = osError;
  if (group >= 0 && group < NumErrorGroups) {
    codes_[group] = code;
    numbers_[group] = osError;
  }
  return code == NoError;
}

}  // namespace platform
