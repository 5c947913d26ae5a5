// The shell's "open" of a link: web and mail links, and the suite's own local documents, handed to the opener (the
// desktop's xdg-open unless the suite names another) as one argument of an argument vector, never through a shell. Results follow the shell's rule: above 32 is success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

// Starts a program with an argument vector (argv[0] is its path); false when it could not be started.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool Start(const std::vector<std::string>& argv) = 0;
};

// Starts the program the vector names; it is reaped in the background.
UrlOpener& DesktopUrlOpener();
// The program that opens links and the suite's documents: the suite's "Launcher" setting (HKLM "Software\Kestrin
// Systems\Parleon Office") when it is set, else the desktop's opener /usr/bin/xdg-open (of the package xdg-utils).
std::string OpenerProgram();
// The opener ShellExecute uses, one for the program and the plug-ins it loaded; null brings back the desktop's.
void SetUrlOpener(UrlOpener* opener);

class RecordingUrlOpener : public UrlOpener {
 public:
  bool Start(const std::vector<std::string>& argv) override {
    calls.push_back(argv);
    return answer;
  }
  std::vector<std::vector<std::string>> calls;
  bool answer = true;
};

constexpr intptr_t kShellOpened = 42;          // above 32
constexpr intptr_t kShellFileNotFound = 2;     // the target is no link that may be opened
constexpr intptr_t kShellNoAssociation = 31;   // the opener could not be started

// Every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") as %XX: for a value that goes
// into a link ("Smith & Co" gives "Smith%20%26%20Co").
std::string PercentEncode(std::string_view value);
// The "file://" link of an absolute path: each byte but the unreserved characters and "/" as %XX.
std::string FileLink(std::string_view path);

// Opens file with the verb "open" (or no verb) when it is an "http:", "https:" or "mailto:" link; bytes that no
// link may hold (blanks, quotes, control and non-ASCII bytes) reach the opener percent-encoded. A "file://" link
// (no host or "localhost", no query or fragment, %XX decoded) is opened only when its path, links and ".."
// resolved, is a regular file inside the application's folder (AppDir) that no one may run; the opener gets that
// resolved path as a "file://" link. Anything else, other files and plain texts among them, is refused without
// starting anything. Parameters and folder must be empty. The opener is OpenerProgram: kShellNoAssociation when it
// is no absolute path or could not be started.
intptr_t ShellExecute(HWND owner, const char* verb, const char* file, const char* parameters, const char* directory,
                      int show);

// Opens target with the launcher program at launcher, which must be an absolute path: the program is started
// with the argument vector {launcher, target}, the target handed over as it is (no encoding, no shell), through
// the opener set with SetUrlOpener. kShellOpened; kShellNoAssociation when the launcher is no absolute path or
// could not be started; kShellFileNotFound for an empty target.
intptr_t OpenWithLauncher(const std::string& launcher, const std::string& target);

// Tells the user in a message box (with caption, owned by owner) that target could not be opened since there is
// no program to open it with: what the user meets instead of nothing when the opener is missing.
void TellNoOpener(HWND owner, const std::u16string& caption, const std::string& target);

}  // namespace platform::ui
