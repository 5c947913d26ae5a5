// The call controller's trace (debugger output and the shared trace file) and its event-log entries.
#pragma once

#include <cstddef>
#include <string>

// Size of the formatting buffer of one trace line: a line, prefix included, holds at most one byte less.
constexpr size_t TraceBufferSize = 16384;
constexpr const char* kTracePrefix = "[zvLCC]  ";
// The source of every event-log entry of the program.
constexpr const char* kEventSourceName = "QDZVTLR";

// Event-log entry types that LogEvent writes (any other type is traced only).
constexpr int kEventSuccess = 0;
constexpr int kEventError = 1;
constexpr int kEventWarning = 2;
constexpr int kEventInformation = 4;

void TraceOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteTraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InitTraceLog();
void CloseTraceLog();
void LogEvent(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The trace file InitTraceLog opens: the suite's InstallDir followed directly by "Trace Log/..." when the
// registry names one, else "zvLocalCallController.log" in the machine root.
std::string TraceLogPath();
// -1 while no trace file is open, 5 while one is.
int TraceLevel();
