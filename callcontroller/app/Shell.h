// The program entry of the call controller: single instance, the main loop, and the ways a close reaches it
// (SIGTERM, SIGINT, and the service layer's STOP and SHUTDOWN).
#pragma once

#include <functional>

constexpr const char* kInstanceMutexName = "zvLocalCallController";
constexpr const char* kServiceName = "zvLocalCallController";

struct TRunReports {
  std::function<void()> running;  // the form is built and the loop about to run
  std::function<void()> stopped;  // the form is destroyed (or never built)
};

// Runs one instance of the program on the calling thread; returns 0 in every case.
int WinMain(const TRunReports& reports);
// Asks the running instance to close, from any thread; false when no loop runs yet (the loop then closes as
// soon as it exists).
bool PostCloseRequest();
// main: blocks the close signals for every thread, then runs under the service dispatcher when the service
// layer started the program, else directly.
int ProgramMain();
