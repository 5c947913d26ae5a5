// The reserved users of the monitor and where their passwords come from.
#pragma once

#include <string>

inline constexpr const char* kMonitorUser = "zvSIPoraMonitor";
inline constexpr const char* kMonitorClientUser = "zvSIPoraMonitorCLIENT";
inline constexpr const char* kMonitorPasswordValue = "MonitorPassword";
inline constexpr const char* kMonitorClientPasswordValue = "MonitorClientPassword";
// Under HKEY_LOCAL_MACHINE.
inline constexpr const char* kSIPoraSettingsKey = "SOFTWARE\\Kestrin Systems\\zvSIPora";

// The password provisioned for a reserved user in the service-only part of the settings key, or empty when
// there is none: without one the reserved user is refused.
std::string ProvisionedPassword(const char* valueName);
