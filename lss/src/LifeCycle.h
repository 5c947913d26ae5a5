// The body of the service: trace set-up, the start-up banner, and the loop that creates, starts, waits for,
// stops and destroys the server, again while a restart is requested. Every step goes to the status record.
#pragma once

#include <string>

void RunLocalSipServer();
// The trace file of a configured name: always in the log folder, whatever folder the name gives.
std::string ConfinedTraceFile(const std::string& configured);
void LogModuleVersions(const char* version, const char* releaseDate);
// One banner line for a loaded module (null: the program itself); false when its path cannot be found.
bool GetModuleInfo(const char* moduleName, std::string& out);
bool GetFileVersionString(const char* path, char* buffer, int size);

constexpr const char* kLssVersion = "2.1.4.221";
constexpr const char* kLssReleaseDate = "06/01/2010";
