// The texts the hub reads from its libraries' objects, which hand out null for none.
#pragma once

#include "ipc/src/ISIPora.h"

inline const char* Text(const char* text) { return text ? text : ""; }

inline const char* NameOf(ISIPoraUserAgent* agent) { return agent ? Text(agent->GetName()) : ""; }
