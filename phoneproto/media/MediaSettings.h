// Integer settings of the media engine in the library's configuration store.
#pragma once

// The value of name under HKEY_LOCAL_MACHINE\SOFTWARE\Zorvane\VoiceStackLib, or fallback when it is absent.
// Read afresh at every call, so that a changed value counts from the next use on.
int ReadMediaSetting(const char* name, int fallback);
