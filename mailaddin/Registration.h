// The add-in module's classes with their registration scripts, and the removal of the stale machine-wide add-in
// key that registration and unregistration do first.
#pragma once

#include "platform/com/com.h"

namespace mailaddin {

// The three classes (the add-in, the two option pages) and the type library.
const platform::com::ModuleClasses& AddinModuleClasses();

// Deletes HKLM "Software\Microsoft\Office\Outlook\Addins\zvXKUToolbarOutlook" with its sub-keys; true when it
// was there and is gone (the debugger hears of it), false when there was none or it stays.
bool RemoveStaleMachineKey();

}  // namespace mailaddin
