// Beside the tray window's settings commit (CMyTrayDlg::UpdateXml and UpdateDB): the user's start with the
// session, and the normaliser of dialling patterns.
#pragma once

#include <filesystem>
#include <string>

// The user's autostart entry: "autostart/zvPopup.desktop" in the user's configuration folder ($XDG_CONFIG_HOME
// when it names an absolute folder, else ~/.config).
std::filesystem::path AutostartEntryPath();
// With enable, the entry starts installDir's zvPopup (installDir ends with a separator) on this machine root;
// without, it is removed.
// The start belongs to the user who set it, never to the whole machine. Failures are logged, not reported.
void SetReg(bool enable, const char* installDir);
// A directory record id as the statements may hold it: not empty, digits only.
bool AllDigits(const std::string& text);
// Blanks at both ends go; blanks and "," become ";", runs of ";" one; then only '0' to '9', 'x' and ';' stay.
void PreprocessPattern(std::string& pattern);
