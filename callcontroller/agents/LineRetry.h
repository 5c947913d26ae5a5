// The line half of the poll timer: lines that failed to open at start are tried again every 30th tick while
// they stay down, and a retry that brings them up tells the subscribers with one PhoneStatus publication.
#pragma once

#include <functional>
#include <string>

// Ticks of the poll timer between two retries of lines that failed to open.
constexpr int kLineRetryTicks = 30;

// The publication a successful retry sends: ViewClass=PhoneStatus, PhoneID=MyPhoneName, Status=Connected.
std::string PhoneConnectedText();

class TLineRetry {
 public:
  using Retry = std::function<bool()>;                      // reopens the lines and the phone; true when up
  using Publish = std::function<void(const std::string&)>;  // a publication through the call-control agent

  // One tick: counts it and, on every 30th while linesUp is false and lineStartFailed true, runs retry;
  // linesUp becomes its result and lineStartFailed the opposite. True when a retry ran.
  bool Tick(bool& linesUp, bool& lineStartFailed, const Retry& retry, const Publish& publish);
  int Counter() const { return counter_; }

 private:
  int counter_ = 0;
};
