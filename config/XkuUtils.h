// Exports of the configuration store library (XkuUtils).
#pragma once

#include <cstddef>
#include <functional>

#include "config/IXKUUtils.h"

#define XKU_EXPORT __attribute__((visibility("default")))

extern "C" {
// A new configuration object over the shared block, or null when none can be made. Give it back to
// DestroyUtilsObject; never delete it yourself.
XKU_EXPORT IXKUUtils* CreateUtilsObject();
XKU_EXPORT void DestroyUtilsObject(IXKUUtils* object);

// One-shot password setters that go through the configuration file.
XKU_EXPORT void SetSIPPassword(const char* password);
XKU_EXPORT void SetMAPIPassword(const char* password);

// Per-process log settings; GetLogPath and SetLogFileName reload the configuration file (and create it
// when it does not exist yet).
XKU_EXPORT const char* GetLogPath();
XKU_EXPORT int SetLogPath(const char* path);
XKU_EXPORT bool SetLogFileName(const char* name);
XKU_EXPORT bool SetDebugHeader(const char* header);

// "month/day/year hour:minute:second AM|PM" in the user's date and time format, written into output (at most
// outputSize - 1 characters and a terminator). 0 done, 1 no input, 2 neither AM nor PM, 3 no output buffer.
XKU_EXPORT int GetCurrentLocaleDateTime(const char* input, char* output, size_t outputSize);
XKU_EXPORT bool IsEnableLogging();

// Writes a copy of the settings file at source to target, owner-only, with the text of every value the store
// keeps enciphered (the passwords, in whichever form the file holds them) removed: a copy that may leave the
// machine. False when the source cannot be read as settings or the copy cannot be written.
XKU_EXPORT bool CopySettingsWithoutPasswords(const char* source, const char* target);
}

// Runs read over object while no thread or process changes the block. A getter's text points into the block,
// which a load or a setter rewrites in place: a thread that copies texts while another may reload does it here,
// and so gets them whole and of one state. read may call the object's getters only.
XKU_EXPORT void ReadSettingsUnchanged(IXKUUtils* object, const std::function<void(IXKUUtils&)>& read);
