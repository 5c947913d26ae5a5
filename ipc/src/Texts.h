// The texts the library reads from objects that hand out null for none.
#pragma once

inline const char* Text(const char* text) { return text ? text : ""; }
