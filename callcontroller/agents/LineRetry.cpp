/*
 * Counts poll ticks and, at fixed intervals, reopens lines that failed to start.
 */
#include "callcontroller/agents/LineRetry.h"

#include "callcontroller/app/Trace.h"
#include "callcontroller/calls/DeviceMessages.h"

std::string PhoneConnectedText() { return PhoneStatusText("Connected"); }

bool TLineRetry::Tick(bool& linesUp, bool& lineStartFailed, const Retry& retry, const Publish& publish) {
  ++counter_;
  // Ticks count while lines are up too, so a failure at count 29 is retried on the next tick.
  if (linesUp || !lineStartFailed || counter_ % kLineRetryTicks != 0) return false;
  counter_ = 0;
  TraceOut("[PollTask]: Retry to open all lines");
  linesUp = retry && retry();
  lineStartFailed = !linesUp;
  if (linesUp && publish) publish(PhoneConnectedText());
  return true;
}
