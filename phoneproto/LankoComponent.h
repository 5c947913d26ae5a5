// The library's process object: who made the library and which version it is.
#pragma once

struct ZorvaneLanko {
  const char* className;
  const char* manufacturer;
  const char* productName;
  int majorVersion, minorVersion;
  int codeStatus;  // 2: release
  int buildNumber;
};

// The one process object, ready before any code of the library runs.
const ZorvaneLanko& LankoProcess();
