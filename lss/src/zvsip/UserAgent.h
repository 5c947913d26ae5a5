// The library's SIP user agent and the objects it hands to callbacks, on libre.
#pragma once

#include <string>

#include "lss/src/zvsip/ZvSip.h"

namespace zvsip {

IZvSipUserAgent* CreateUserAgent();
IZvSipEvent* CreateEvent(const char* name);
IZvSipPayload* CreatePayload(int size);
IZvSipString* MakeString(const char* text);
// The bytes a payload of this library carries; empty for any other object.
std::string PayloadBytes(IZvSipPayload* payload);

// The IPv4 address agents bind to when they start (ZvSip.cpp).
std::string BindAddress();

}  // namespace zvsip
