/*
 * Moves the window layout, phone lines, directory paths, tools, links and server entries between
 * the registry and the program's settings objects. LoadSettings sets window defaults, picks one
 * location and has a reader per section fill the objects in place, so an absent value keeps what
 * was there. SaveSettings goes the other way but writes to the machine location whatever the load
 * used. The directory part is shared through a mutex and passes as a whole copy. The options have
 * their own load and save, called at the end of both.
 */
#include <charconv>
#include <cstdio>
#include <string>

#include "callcontroller/app/Trace.h"
#include "callcontroller/settings/Location.h"
#include "callcontroller/settings/OptionsDlg.h"
#include "callcontroller/settings/Settings.h"

using namespace platform;

std::string LocalPhoneName;

namespace {

constexpr const char* kMainSection = "Main";
constexpr const char* kPhoneSection = "Phone";
// LoadSettings looks for this section to choose the location from which it reads the others too.
constexpr const char* kDirectorySection = "Directory";
constexpr const char* kCallLogSection = "CallLog";
constexpr const char* kToolSection = "Tool";
constexpr const char* kLinkSection = "Link";
constexpr const char* kServerSection = "Server";

// Numbers start at 1, giving "Line Device 1". The plain "Line Device" without a number is a
// separate value for a single line.
std::string LineDeviceName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "Line Device %d", k);
  return name;
}

// The framework's text-to-integer rule: blanks around, an optional sign, decimal or "$"/"0x" hexadecimal.
bool TextToInt(std::string_view text, int32_t& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The sign comes before the hexadecimal mark, so "-$1F" is read as -31.
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("$")) {
    text.remove_prefix(1);
    base = 16;
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  // A lone sign or a bare "$" or "0x" ends up here with nothing left and is no number.
  if (text.empty()) return false;
  // The wider type holds 2147483648, so that "-2147483648" can be read and negated before the
  // range check. "$FFFFFFFF" is 4294967295 and is refused there.
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The digits must reach the end of the text: "12x" fails instead of giving 12.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// For numbers stored as text, as WriteServer stores the timeout. An absent or unreadable text
// leaves out unchanged, because TextToInt writes it only on success.
void ReadIntegerText(const TRegistry& reg, std::string_view name, int32_t& out) {
  std::string text;
  if (reg.ReadString(name, text)) TextToInt(text, out);
}

void ReadDirectory(const TRegistry& reg, TFormSettings& settings) {
  // Works on a copy and sets it back in one step, so another thread sees either the old directory
  // settings or the new ones, never a mixture. Values absent from the registry keep their current
  // contents.
  TDirectorySettings d = settings.Directory();
  reg.ReadString("DirCorporatePath", d.DirCorporatePath);
  reg.ReadString("DirPersonalPath", d.DirPersonalPath);
  reg.ReadInteger("MaxDirResults", d.MaxDirResults);
  reg.ReadInteger("MaxLogResults", d.MaxLogResults);
  reg.ReadBool("DBQueryEnabled", d.DBQueryEnabled);
  settings.SetDirectory(d);
}

void ReadTools(const TRegistry& reg, TWindowModel& window) {
  int32_t count = 0;
  reg.ReadInteger("Count", count);
  std::string name, command;  // an absent text repeats the previous tool's
  for (int i = 1; i <= count; ++i) {
    reg.ReadString(Numbered("ToolName", i), name);
    reg.ReadString(Numbered("ToolCommand", i), command);
    // Adds to the end of the menu and does not clear it first.
    window.ToolsMenu.push_back(TMenuItem{name, command, 0, window.ToolClick});
  }
}

void ReadPhone(const TRegistry& reg, TFormSettings& s) {
  reg.ReadInteger("Line Device", s.LineDevice);
  reg.ReadInteger("Phone Device", s.PhoneDevice);
  // The numbered list wins if its count is above zero: "Line Devices" 2 reads "Line Device 1" and
  // "Line Device 2". Otherwise a single "Line Device" of 5 becomes a list with the one entry 5,
  // and a negative one leaves the list empty.
  s.LineDeviceCount = 0;
  int32_t n = 0;
  reg.ReadInteger("Line Devices", n);
  // Keeps a stored count from running past the fixed array of device ids.
  n = std::min(n, kMaxLineDevices);
  if (n > 0) {
    for (int k = 1; k <= n; ++k) {
      // A missing entry names no device rather than device 0.
      s.LineDeviceIds[k - 1] = kNoDevice;
      reg.ReadInteger(LineDeviceName(k), s.LineDeviceIds[k - 1]);
    }
    s.LineDeviceCount = n;
  } else if (s.LineDevice >= 0) {
    s.LineDeviceIds[0] = s.LineDevice;
    s.LineDeviceCount = 1;
  }
}

// The suffix tells the two servers apart within one section: "Host" belongs to the primary and
// "Host2" to the secondary.
void ReadServer(const TRegistry& reg, TQDServerInfo& server, const char* suffix) {
  std::string end(suffix);
  reg.ReadString("Host" + end, server.Host);
  reg.ReadString("Port" + end, server.Port);
  reg.ReadBool("Secure" + end, server.Secure);
  ReadIntegerText(reg, "Timeout" + end, server.Timeout);
  ReadIntegerText(reg, "Heartbeat" + end, server.Heartbeat);
}

void ReadMain(const TRegistry& reg, TWindowModel& window) {
  reg.ReadInteger("Left", window.Left);
  reg.ReadInteger("Top", window.Top);
  reg.ReadInteger("Width", window.Width);
  reg.ReadInteger("Height", window.Height);
  int32_t columns = 0;
  reg.ReadInteger("ColumnCount", columns);
  // A stored count larger than the number of columns in the window is cut here, so the index stays
  // inside the list.
  for (int i = 1; i <= columns && i <= static_cast<int>(window.Columns.size()); ++i) {
    reg.ReadInteger(Numbered("ColumnWidth", i), window.Columns[i - 1].Width);
  }
  int32_t style = window.ViewStyle;
  // A style outside vsIcon to vsReport is ignored and the present one stays.
  if (reg.ReadInteger("ViewStyle", style) && style >= vsIcon && style <= vsReport) window.ViewStyle = style;
}

// The heartbeat is read by ReadServer but not written here, so a save leaves its stored value
// alone.
void WriteServer(const TRegistry& reg, const TQDServerInfo& server, const char* suffix) {
  std::string end(suffix);
  reg.WriteString("Host" + end, server.Host);
  reg.WriteString("Port" + end, server.Port);
  reg.WriteBool("Secure" + end, server.Secure);
  reg.WriteString("Timeout" + end, std::to_string(server.Timeout));
}

}  // namespace

TWindowModel::TWindowModel()
    : Columns{{"", 45}, {"Line", 135}, {"Status", 169}, {"To/From", 169}, {"Duration", 90}, {"Comments", 225}},
      HelpMenu{{"&Contents", "Displays help topics.", 0, {}}, {"&Index", "Displays help index.", 0, {}}} {}

TFormSettings::TFormSettings() : Options(std::make_unique<TSetupOptions>()) { LineDeviceIds.fill(kNoDevice); }

// Returns a copy made under the lock, which the caller can use without holding it.
TDirectorySettings TFormSettings::Directory() const {
  std::lock_guard<std::mutex> guard(directoryLock_);
  return directory_;
}

void TFormSettings::SetDirectory(const TDirectorySettings& directory) {
  std::lock_guard<std::mutex> guard(directoryLock_);
  directory_ = directory;
}

void LoadSettings(TFormSettings& s, TWindowModel& window) {
  // These defaults must be set before the main section is read, as ReadMain replaces only the
  // values it finds.
  window.Left = 0;
  window.Top = 0;
  window.Width = kWorkAreaWidth;
  window.Height = kWorkAreaHeight;

  TRegistryEx reg;
  reg.Security = KEY_READ;
  // Chosen once, by the directory section alone, so the sections below come from the same place.
  // One that can't be opened there is skipped.
  SettingsLocation where = ChooseLocation(kDirectorySection, reg.Security);

  TraceOut("Reading dir info");
  if (OpenSection(reg, where, kDirectorySection)) ReadDirectory(reg, s);
  TraceOut("Reading log info");
  if (OpenSection(reg, where, kCallLogSection)) reg.ReadString("Path", s.CallLogPath);
  TraceOut("Reading tool info");
  if (OpenSection(reg, where, kToolSection)) ReadTools(reg, window);
  TraceOut("Reading phone info");
  if (OpenSection(reg, where, kPhoneSection)) ReadPhone(reg, s);
  LocalPhoneName = kMyPhoneName;
  TraceOut("Reading server info");
  if (OpenSection(reg, where, kServerSection)) {
    ReadServer(reg, s.PrimaryServer, "");
    ReadServer(reg, s.SecondaryServer, "2");
    reg.ReadString("User", s.AgentInfo.User());
  }
  TraceOut("Reading main info");
  if (OpenSection(reg, where, kMainSection)) ReadMain(reg, window);
  reg.CloseKey();

  // LoadOptions opens its own key and chooses its own location. The two flags are cleared after
  // it, since it would otherwise bring back their stored values.
  TOptionsDlg::LoadOptions(*s.Options);
  s.Options->AutoConference = false;
  s.Options->AutoTransfer = false;

  // A window whose left or top edge lies at or past the end of the work area would not be visible,
  // so it returns to the edge.
  if (window.Left >= kWorkAreaWidth) window.Left = 0;
  if (window.Top >= kWorkAreaHeight) window.Top = 0;
}

// Reads the directory section again without touching the window or the other settings. The
// location is chosen anew, so it can differ from that of the first load.
void LoadDirectorySettings(TFormSettings& s) {
  TRegistryEx reg;
  reg.Security = KEY_READ;
  SettingsLocation where = ChooseLocation(kDirectorySection, reg.Security);
  if (OpenSection(reg, where, kDirectorySection)) ReadDirectory(reg, s);
}

void SaveSettings(TFormSettings& s, const TWindowModel& window) {
  TRegistry reg;
  // Opening the directory section below creates it here if it was absent, so a later load finds it
  // and chooses the machine location even if this one came from the default user.
  const SettingsLocation where = MachineLocation();

  if (OpenSection(reg, where, kMainSection)) {
    reg.WriteInteger("Left", window.Left);
    reg.WriteInteger("Top", window.Top);
    reg.WriteInteger("Width", window.Width);
    reg.WriteInteger("Height", window.Height);
    for (size_t i = 1; i <= window.Columns.size(); ++i) {
      reg.WriteInteger(Numbered("ColumnWidth", static_cast<int>(i)), window.Columns[i - 1].Width);
    }
    reg.WriteInteger("ColumnCount", static_cast<int32_t>(window.Columns.size()));
    reg.WriteInteger("ViewStyle", window.ViewStyle);
  }
  if (OpenSection(reg, where, kPhoneSection)) {
    // Lines are chosen by the provider at every start, so the single-line value is always written as none.
    reg.WriteInteger("Line Device", kNoDevice);
    reg.WriteInteger("Phone Device", s.PhoneDevice);
    for (int k = 1; k <= s.LineDeviceCount && k <= kMaxLineDevices; ++k) {
      reg.WriteInteger(LineDeviceName(k), s.LineDeviceIds[k - 1]);
    }
    reg.WriteInteger("Line Devices", s.LineDeviceCount);
  }
  // Only the two paths are written. The result limits and the query flag are read from this
  // section but stay as stored.
  if (OpenSection(reg, where, kDirectorySection)) {
    TDirectorySettings d = s.Directory();
    reg.WriteString("DirCorporatePath", d.DirCorporatePath);
    reg.WriteString("DirPersonalPath", d.DirPersonalPath);
  }
  if (OpenSection(reg, where, kCallLogSection)) reg.WriteString("Path", s.CallLogPath);
  // An empty menu writes nothing, so the stored tools and their count remain.
  if (OpenSection(reg, where, kToolSection) && !window.ToolsMenu.empty()) {
    for (size_t k = 1; k <= window.ToolsMenu.size(); ++k) {
      reg.WriteString(Numbered("ToolName", static_cast<int>(k)), window.ToolsMenu[k - 1].Caption);
      reg.WriteString(Numbered("ToolCommand", static_cast<int>(k)), window.ToolsMenu[k - 1].Hint);
    }
    reg.WriteInteger("Count", static_cast<int32_t>(window.ToolsMenu.size()));
  }
  if (OpenSection(reg, where, kLinkSection)) {
    // Counts only the link items, so the stored numbers run from 1 without gaps whatever other
    // help items lie between them. The count is written even when it is 0.
    int k = 0;
    for (const TMenuItem& item : window.HelpMenu) {
      if (item.Tag != kLinkItemTag) continue;
      ++k;
      reg.WriteString(Numbered("LinkName", k), item.Caption);
      reg.WriteString(Numbered("LinkLocation", k), item.Hint);
    }
    reg.WriteInteger("Count", k);
  }
  if (OpenSection(reg, where, kServerSection)) {
    WriteServer(reg, s.PrimaryServer, "");
    WriteServer(reg, s.SecondaryServer, "2");
    reg.WriteString("User", s.AgentInfo.User());
  }
  reg.CloseKey();

  TOptionsDlg::SaveOptions(*s.Options);
}
