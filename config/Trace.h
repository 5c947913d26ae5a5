// The configuration store's reports go to the debugger output, never to a log file.
#pragma once

namespace xku {

// Formats printf-style into a 4096-byte buffer and passes it to the debugger output.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace xku
