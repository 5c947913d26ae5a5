// Streamed trace statements: the text is only formatted when its level is traced.
#pragma once

#include <sstream>

#include "platform/ptlib/trace.h"

#define PTRACE(level, args)                                                              \
  do {                                                                                   \
    if (platform::trace::CanTrace(level)) {                                              \
      std::ostringstream ptrace_text_;                                                   \
      ptrace_text_ << args;                                                              \
      platform::trace::Write((level), __FILE__, __LINE__, ptrace_text_.str());           \
    }                                                                                    \
  } while (0)

// A failed assertion is traced and the program goes on.
#define PAssert(condition, text) \
  ((condition) ? true : (platform::trace::Assertion((text), __FILE__, __LINE__), false))
