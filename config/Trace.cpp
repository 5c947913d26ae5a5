/*
 * Sends a formatted report to the debugger, skipping the formatting when debug output is off and
 * cutting texts over 4095 bytes.
 */
#include "config/Trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/base.h"

namespace xku {

void Trace(const char* format, ...) {
  if (!platform::DebugOutputEnabled()) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  platform::DebugOutput(text);
}

}  // namespace xku
