// What the service shell, the life cycle and the server share process-wide: the stop event and the restart
// flag. The restart path sets the flag first and then signals the stop.
#pragma once

#include "platform/base/sync.h"

// Auto-reset: one signal releases one wait of the life cycle; a signal while nobody waits stays set.
platform::Event& StopEvent();
void SignalStop();
bool IsRestartRequested();
void SetRestartRequested(bool value);
