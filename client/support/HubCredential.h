// The desktop client's secrets for the hub: the log-in word of its own hub clients (the tray window's, the
// quick-search combo's, the IM windows'), used as user and as password, and the passwords of the tray window's
// two availability subscriptions. None of them is ever logged.
//
// They live in the file HubLogInFile(), used only when it is a file of the calling user that no one else may
// read or write: its first line is the log-in word, later lines may be "DatabaseTrackerPassword=<word>" and
// "CallControllerTrackerPassword=<word>". Whatever the file does not give is the shipped word, which a hub in
// local mode does not look at (it admits local clients by the owner of their socket).
#pragma once

#include <filesystem>
#include <string>

namespace support {

std::string HubLogInWord();
// The password of the subscription to the database agent's availability (user "DBTracker").
std::string DatabaseTrackerPassword();
// The password of the subscription to the call-control agent's availability (user "zvTracker").
std::string CallControllerTrackerPassword();
std::filesystem::path HubLogInFile();

}  // namespace support
