// The log-in word of the desktop client's own hub clients beside the tray window's (the quick-search combo, the
// IM windows), used as user and as password. It is never logged.
#pragma once

#include <filesystem>
#include <string>

namespace support {

// The first line of the file HubLogInFile(), when it is a file of the calling user that no one else may read or
// write; the shipped word otherwise, which a hub in local mode does not look at (it admits local clients by the
// owner of their socket).
std::string HubLogInWord();
std::filesystem::path HubLogInFile();

}  // namespace support
