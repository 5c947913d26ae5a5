// The probe band module's classes and where it records the calls it gets; shared by the module and its tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace browser_testing {

// Registered by the module itself, like the toolbar.
constexpr const char* kProbeBandClsid = "{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F01}";
// Served by the module; tests register them by hand: a second band, and one whose SetSite fails.
constexpr const char* kProbeOtherBandClsid = "{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F02}";
constexpr const char* kProbeRefusingSiteClsid = "{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F03}";
// Not served: the module's factory fails for it.
constexpr const char* kProbeUnservedClsid = "{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F04}";
constexpr const char* kProbeTypeLib = "{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F10}";
// The colour the probe's band window is filled with.
constexpr unsigned kProbeBandColour = 0xC03060;
// The probe's ideal width in pixels.
constexpr int kProbeIdealWidth = 420;

// One line per call, "<band>#<instance> <call> <details>", in the machine root.
std::filesystem::path ProbeRecordPath();

}  // namespace browser_testing
