/*
 * Stops a task by waiting in rounds of 1000 ms, warning after each unfinished one.
 */
#include "lss/src/TaskEnd.h"

#include "common/ZvLoggerUtil.h"

void WaitForTaskEnd(platform::Task& task, const char* name) {
  for (int seconds = 1; !task.WaitUntilShutDown(1000); ++seconds) {
    ZV_WARN("[%s] Still waiting for the task to end after %d s: a handler is still under way.", name, seconds);
  }
}
