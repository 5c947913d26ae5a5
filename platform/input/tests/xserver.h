// A private virtual X server for a test, and xdotool to type into it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// Starts Xvfb on a free display number (the server picks it), points DISPLAY at it, and stops the server
// when it goes.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string name_, error_, oldDisplay_;
  bool hadDisplay_ = false;
};

// Runs xdotool with these arguments against DISPLAY; true when it exits with 0.
bool Xdotool(const std::vector<std::string>& args);

}  // namespace testing_support
