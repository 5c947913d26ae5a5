// Names of soft keys, tones, ring modes, stimuli and call states for the provider's traces.
#pragma once

#include <cstdint>

const char* GetSoftKeyName(int softKey);  // null outside 1 to 32
const char* GetToneName(int tone);        // "undefine" for an unknown number (likewise the next two)
const char* GetRingModeName(int ringMode);
const char* GetStimulusName(int stimulus);
const char* GetLankoCallStateName(int state);
const char* GetLineCallStateName(uint32_t callState);  // one LINECALLSTATE bit, without the prefix

// True for the server's idle banner, which the prompt trace leaves out.
bool IsIdlePrompt(int promptIndex, const char* text);
