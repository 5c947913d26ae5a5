#include "platform/ui/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform::ui {
namespace {

constexpr const char* kXdgOpen = "/usr/bin/xdg-open";

class XdgOpener : public UrlOpener {
 public:
  bool Start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return false;
    std::vector<char*> raw;
    for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    bool started = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, raw.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (started) {
      // The opener may run for a while (it starts the browser); it is reaped when it ends.
      std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    return started;
  }
};

UrlOpener*& CurrentOpener() {
  static UrlOpener* opener = nullptr;
  return opener;
}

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

}  // namespace

UrlOpener& DesktopUrlOpener() {
  static XdgOpener opener;
  return opener;
}

void SetUrlOpener(UrlOpener* opener) { CurrentOpener() = opener; }

std::string PercentEncode(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (IsUnreserved(c)) out += static_cast<char>(c);
    else AppendEncoded(out, c);
  }
  return out;
}

intptr_t ShellExecute(HWND, const char* verb, const char* file, const char* parameters, const char* directory, int) {
  if (verb && *verb && std::strcmp(verb, "open") != 0) return kShellNoAssociation;
  if (!file || (parameters && *parameters) || (directory && *directory)) return kShellFileNotFound;
  std::string_view target(file);
  if (!StartsWithNoCase(target, "http://") && !StartsWithNoCase(target, "https://") &&
      !StartsWithNoCase(target, "mailto:")) {
    return kShellFileNotFound;
  }
  std::string link;
  for (unsigned char c : target) {
    if (MayStandInLink(c)) link += static_cast<char>(c);
    else AppendEncoded(link, c);
  }
  UrlOpener& opener = CurrentOpener() ? *CurrentOpener() : DesktopUrlOpener();
  return opener.Start({kXdgOpen, link}) ? kShellOpened : kShellNoAssociation;
}

intptr_t OpenWithLauncher(const std::string& launcher, const std::string& target) {
  if (target.empty()) return kShellFileNotFound;
  if (launcher.empty() || launcher.front() != '/') return kShellNoAssociation;
  UrlOpener& opener = CurrentOpener() ? *CurrentOpener() : DesktopUrlOpener();
  return opener.Start({launcher, target}) ? kShellOpened : kShellNoAssociation;
}

}  // namespace platform::ui
