/*
 * Runs helper programs and a browser host as child processes and reads back what they did. A
 * HostClient starts the host, waits for its "ready" line and only then connects to its Unix
 * socket. Commands go out as single lines, and answers are cut into lines through one buffer kept
 * between reads. What the probe module did is learned another way, from a record file that is
 * reread and filtered at each look.
 */
#include "testing/browser/host_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/base.h"
#include "platform/registry/registry.h"

namespace browser_testing {

std::filesystem::path ProbeModule() { return testing_support::BinDir() / "libzvProbeBand.so"; }
std::filesystem::path NoExportsModule() { return testing_support::BinDir() / "libzvNoExports.so"; }

// Exit codes follow the shell's habit: 127 when the program could not be executed, 128 plus the
// signal number when a signal ended it (signal 9 gives 137). -1 means that no pipe could be made.
int RunProgram(const std::filesystem::path& path, const std::vector<std::string>& args, std::string* output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::string program = path.string();
    std::vector<char*> argv{program.data()};
    // execv wants writable char pointers, so argv points into these copies, which must stay
    // unchanged until the call.
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit leaves out the exit handlers and stdio buffers that the child inherited from the test.
    _exit(127);
  }
  // Without this the parent would itself hold a write end open and the read loop would never see
  // end of file.
  close(pipeFds[1]);
  std::string text;
  char chunk[512];
  // The pipe is drained before waitpid, because a child that filled it would block and never exit.
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunRegsvr(const std::vector<std::string>& args, std::string* output) {
  return RunProgram(testing_support::BinDir() / "zvregsvr", args, output);
}

std::vector<std::string> ProbeRecord() {
  std::error_code error;
  if (!std::filesystem::exists(ProbeRecordPath(), error)) return {};
  return testing_support::SplitLines(testing_support::ReadFile(ProbeRecordPath()), "\n");
}

// An empty list of parts matches every line.
std::vector<std::string> ProbeLines(const std::vector<std::string>& parts) {
  std::vector<std::string> found;
  for (const auto& line : ProbeRecord()) {
    bool all = true;
    for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) found.push_back(line);
  }
  return found;
}

// Rereads the whole record at each try, so a line written before the call satisfies it too.
bool WaitForProbe(const std::vector<std::string>& parts, int timeoutMs) {
  return testing_support::WaitUntil([&] { return !ProbeLines(parts).empty(); }, timeoutMs);
}

void RegisterBand(const std::string& clsid, const std::string& module, const std::string& menuText) {
  using namespace platform;
  RegKey key;
  // The one key object is opened three times; each write goes to the key opened last.
  RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32", KEY_ALL_ACCESS, key);
  key.WriteString("", module);
  key.WriteString("ThreadingModel", "Apartment");
  RegKey::Create(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar", KEY_ALL_ACCESS, key);
  key.SetValue(clsid, RegValue{REG_BINARY, {}});
  RegKey::Create(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Extensions\\" + clsid, KEY_ALL_ACCESS,
                 key);
  key.WriteString("Default Visible", "Yes");
  key.WriteString("MenuText", menuText);
}

// Each early return leaves socket_ at -1, which is what ok() reports.
HostClient::HostClient(const std::vector<std::string>& args, bool answerPopups) {
  std::vector<std::string> all = args;
  if (answerPopups) all.insert(all.begin(), "--answer");
  child_ = std::make_unique<testing_support::Child>(testing_support::BinDir() / "zvbrowserhost", all);
  // A loaded machine takes its time to start the host and load the module.
  if (!child_->WaitForLine("ready", 60000)) return;
  std::string path = (platform::RootDir("run") / "zvbrowserhost.sock").string();
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and its last byte is never written, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return;
  }
  socket_ = fd;
}

HostClient::~HostClient() {
  if (socket_ >= 0) close(socket_);
}

bool HostClient::ReadLine(std::string& line, int timeoutMs) {
  return testing_support::ReadLineFrom(socket_, buffer_, line, timeoutMs);
}

// The timeout holds for each line, not for the whole answer. When it runs out, the lines read so
// far are returned.
std::vector<std::string> HostClient::Command(const std::string& line, int timeoutMs) {
  std::vector<std::string> lines;
  if (socket_ < 0) return lines;
  std::string text = line + "\n";
  if (write(socket_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return lines;
  bool dump = line.rfind("dump", 0) == 0;
  for (std::string answer; ReadLine(answer, timeoutMs);) {
    lines.push_back(answer);
    // A dump runs until "end" or a line starting with "error"; other commands are answered by one
    // line.
    if (dump ? answer == "end" || answer.rfind("error", 0) == 0 : true) break;
  }
  return lines;
}

int HostClient::Quit() {
  Command("quit");
  return child_->Wait(20000);
}

std::string DumpLine(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& line : lines) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

// The leading blank keeps "id" from matching inside "bandid=". In "band 0 id=7 width=200" the
// match for "id" is at 6, the value starts at 6 + 2 + 2 = 10 and ends before the blank at 11,
// giving "7". For the last field no blank is found and substr takes the rest of the line.
std::string DumpField(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

std::string HostLog() {
  std::error_code error;
  auto path = platform::RootDir("log") / "zvbrowserhost.log";
  return std::filesystem::exists(path, error) ? testing_support::ReadFile(path) : std::string();
}

}  // namespace browser_testing
