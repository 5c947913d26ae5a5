// Drives a browser host started as a child of the test in the test's machine root: its script socket, the
// probe band's record, and registrations written the way a module writes them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/browser/probe_ids.h"
#include "testing/fixtures.h"

namespace browser_testing {

std::filesystem::path ProbeModule();      // libzvProbeBand.so beside the tests
std::filesystem::path NoExportsModule();  // libzvNoExports.so
// Runs a program with these arguments (no shell); its exit code and what it wrote to its standard output and
// error.
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args, std::string* output = nullptr);
// The same for zvregsvr beside the tests.
int RunRegsvr(const std::vector<std::string>& args, std::string* output = nullptr);

// The probe's record, a line per call; empty when it wrote none.
std::vector<std::string> ProbeRecord();
// Lines of the record that hold every one of the parts.
std::vector<std::string> ProbeLines(const std::vector<std::string>& parts);
// Waits (bounded) until some line holds every one of the parts.
bool WaitForProbe(const std::vector<std::string>& parts, int timeoutMs = 10000);

// A band class registered by hand: InprocServer32 naming the module, listed as a toolbar shown by default.
void RegisterBand(const std::string& clsid, const std::string& module, const std::string& menuText);

class HostClient {
 public:
  // Starts zvbrowserhost with these arguments and connects to its socket; ok() tells whether both worked. With
  // answerPopups the host's script answers menus and boxes (menu-answer, box-answer); without it they are
  // shown on the screen for the user (xdotool) to answer.
  explicit HostClient(const std::vector<std::string>& args = {}, bool answerPopups = true);
  ~HostClient();
  bool ok() const { return socket_ >= 0; }
  // One command; the answer's lines (a dump's up to "end").
  std::vector<std::string> Command(const std::string& line, int timeoutMs = 10000);
  // The answer's single line.
  std::string Ask(const std::string& line) {
    auto lines = Command(line);
    return lines.empty() ? std::string() : lines.back();
  }
  // Quits the host and waits for it; its exit status.
  int Quit();
  testing_support::Child& child() { return *child_; }

 private:
  bool ReadLine(std::string& line, int timeoutMs);
  std::unique_ptr<testing_support::Child> child_;
  int socket_ = -1;
  std::string buffer_;
};

// A dump's line that starts with prefix ("band 0"), and the value of a field ("name=value") of a line; empty
// when there is none.
std::string DumpLine(const std::vector<std::string>& lines, const std::string& prefix);
std::string DumpField(const std::string& line, const std::string& name);

// The host's log.
std::string HostLog();

}  // namespace browser_testing
