#include "platform/ui/shell.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/base/base.h"
#include "platform/base/process.h"
#include "platform/base/utf.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_window.h"

// One opener for the program and the plug-ins it loads (each brings its own copy of this layer), so that a host
// that records what is opened sees the plug-ins' opens too.
extern "C" __attribute__((visibility("default"))) void* zv_platform_ui_url_opener() {
  static platform::ui::UrlOpener* opener = nullptr;
  return &opener;
}

namespace platform::ui {
namespace {

constexpr const char* kXdgOpen = "/usr/bin/xdg-open";
constexpr const char* kSuiteKey = "Software\\Kestrin Systems\\Parleon Office";

class XdgOpener : public UrlOpener {
 public:
  bool Start(const std::vector<std::string>& argv) override {
    const int pid = StartProgram(argv, -1);
    // The opener may run for a while (it starts the browser); it is reaped when it ends.
    if (pid >= 0) ReapInBackground(pid);
    return pid >= 0;
  }
};

UrlOpener*& CurrentOpener() { return *static_cast<UrlOpener**>(zv_platform_ui_url_opener()); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The characters a link may hold as they are: unreserved, reserved and the "%" of an encoded byte.
bool MayStandInLink(unsigned char c) { return IsUnreserved(c) || (c < 0x80 && std::strchr(":/?#[]@!$&'()*+,;=%", c)); }

void AppendEncoded(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The path of a "file:///..." or "file://localhost/..." link, %XX decoded; none for a link of another host, with a
// query or fragment, with a bad escape or an encoded NUL.
std::optional<std::string> LocalFilePath(std::string_view link) {
  std::string_view rest = link.substr(std::strlen("file://"));
  if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(std::strlen("localhost"));
  if (rest.empty() || rest.front() != '/' || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1, low = high >= 0 ? HexValue(rest[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

// A local document link is opened only when it names, once links and ".." are resolved, a regular file that no one
// may run, inside the application's folder: the suite's own help, never any other file of the machine.
std::optional<std::string> SafeLocalDocument(std::string_view link) {
  std::optional<std::string> path = LocalFilePath(link);
  if (!path) return std::nullopt;
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(*path, error);
  if (error) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::canonical(AppDir(), error);
  if (error) return std::nullopt;
  const std::filesystem::path inside = file.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0111) != 0) {
    return std::nullopt;
  }
  return FileLink(file.string());
}

}  // namespace

UrlOpener& DesktopUrlOpener() {
  static XdgOpener opener;
  return opener;
}

void SetUrlOpener(UrlOpener* opener) { CurrentOpener() = opener; }

std::string OpenerProgram() {
  std::string path;
  RegKey key;
  if (RegKey::Open(RegRoot::LocalMachine, kSuiteKey, KEY_READ, key) == ERROR_SUCCESS) key.ReadString("Launcher", path);
  return path.empty() ? kXdgOpen : path;
}

std::string PercentEncode(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (IsUnreserved(c)) out += static_cast<char>(c);
    else AppendEncoded(out, c);
  }
  return out;
}

std::string FileLink(std::string_view path) {
  std::string link = "file://";
  for (unsigned char c : path) {
    if (IsUnreserved(c) || c == '/') link += static_cast<char>(c);
    else AppendEncoded(link, c);
  }
  return link;
}

intptr_t ShellExecute(HWND, const char* verb, const char* file, const char* parameters, const char* directory, int) {
  if (verb && *verb && std::strcmp(verb, "open") != 0) return kShellNoAssociation;
  if (!file || (parameters && *parameters) || (directory && *directory)) return kShellFileNotFound;
  std::string_view target(file);
  std::string link;
  if (StartsWithNoCase(target, "file://")) {
    std::optional<std::string> document = SafeLocalDocument(target);
    if (!document) return kShellFileNotFound;
    link = *document;
  } else if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://") ||
             StartsWithNoCase(target, "mailto:")) {
    for (unsigned char c : target) {
      if (MayStandInLink(c)) link += static_cast<char>(c);
      else AppendEncoded(link, c);
    }
  } else {
    return kShellFileNotFound;
  }
  return OpenWithLauncher(OpenerProgram(), link);
}

intptr_t OpenWithLauncher(const std::string& launcher, const std::string& target) {
  if (target.empty()) return kShellFileNotFound;
  if (launcher.empty() || launcher.front() != '/') return kShellNoAssociation;
  UrlOpener& opener = CurrentOpener() ? *CurrentOpener() : DesktopUrlOpener();
  return opener.Start({launcher, target}) ? kShellOpened : kShellNoAssociation;
}

void TellNoOpener(HWND owner, const std::u16string& caption, const std::string& target) {
  const std::string text = "Cannot open " + target + ": there is no program to open it with (" + OpenerProgram() +
                           " could not be started). The package xdg-utils brings the desktop's opener.";
  MessageBox(owner, Utf16FromUtf8(text), caption, kMbOk | kMbIconWarning);
}

}  // namespace platform::ui
