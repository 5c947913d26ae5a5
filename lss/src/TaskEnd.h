// How the hub stops one of its tasks: cooperatively, and for as long as the handler under way takes.
#pragma once

#include "platform/portlib/task.h"

// Asks the task to stop and waits until its thread has ended, without limit: what the caller gives back next
// is what that handler may still use. Each second of waiting is traced, so that a stop that hangs says on what.
void WaitForTaskEnd(platform::Task& task, const char* name);
