/*
 * Gives tests isolated surroundings: a temporary machine root announced through environment
 * variables, child processes driven over pipes, bounded waits, CPU pinning and loopback sockets. A
 * TempRoot has to exist before the children that should see it, since a child gets the environment
 * as it stands when it starts. Child starts its program from the calling thread or through the
 * Starter thread, and that choice decides whose end brings the child down. Its line and end
 * readers share one buffer, so what one of them takes is gone for the other.
 */
#include "testing/fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/base.h"
#include "platform/services/services.h"

extern char** environ;

namespace testing_support {

TempRoot::TempRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zvroot-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::path();
  // The old value is copied before setenv below, which may invalidate the pointer getenv gave. The
  // flag keeps "was not set" apart from "was set", so that the destructor knows whether to restore
  // the variable or remove it.
  if (const char* old = std::getenv("ZV_ROOT")) {
    hadRoot_ = true;
    oldRoot_ = old;
  }
  if (const char* old = std::getenv("ZV_APP_DIR")) {
    hadApp_ = true;
    oldApp_ = old;
  }
  setenv("ZV_ROOT", path_.c_str(), 1);
  // Whatever service the test starts from now on ends with this program, however the program ends.
  setenv(platform::kServicesEndWithVariable, std::to_string(getpid()).c_str(), 1);
  std::filesystem::create_directories(path_ / "app");
  setenv("ZV_APP_DIR", (path_ / "app").c_str(), 1);
}

TempRoot::~TempRoot() {
  if (hadRoot_) {
    setenv("ZV_ROOT", oldRoot_.c_str(), 1);
  } else {
    unsetenv("ZV_ROOT");
  }
  if (hadApp_) {
    setenv("ZV_APP_DIR", oldApp_.c_str(), 1);
  } else {
    unsetenv("ZV_APP_DIR");
  }
  // The variable only has to exist, whatever its value, for the folder to stay for a look
  // afterwards.
  if (!std::getenv("ZV_KEEP_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

std::filesystem::path BinDir() { return platform::MainModulePath().parent_path(); }

std::filesystem::path TestOutputDir() {
  const char* folder = std::getenv("ZV_TEST_OUTPUT");
  const std::filesystem::path dir =
      folder && *folder ? std::filesystem::path(folder) : std::filesystem::current_path() / "test-output";
  // A folder that cannot be made shows as the file written into it that is missing.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

namespace {

// Starts a program whose standard output and input are the given ends, told to end (SIGTERM) when the thread
// that calls this ends. posix_spawn cannot ask for the parent's death signal: fork, and only async-signal-safe
// calls before exec.
pid_t StartEndingWithThisThread(const std::string& program, char* const* argv, int out, int in) {
  // Taken before the fork, so that the child can compare it with its own parent below.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The kernel ties the death signal to the thread that forked, not to the whole process, and
    // keeps it across this exec. If the parent ended between fork and prctl the signal would never
    // come; getppid then gives another process, and the child ends itself with 127.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    // The pipe ends are close-on-exec but the copies dup2 makes are not, so the program starts
    // with its standard streams and without the original descriptors.
    if (dup2(out, STDOUT_FILENO) < 0 || dup2(in, STDIN_FILENO) < 0) _exit(127);
    execve(program.c_str(), argv, environ);
    _exit(127);
  }
  return pid;
}

// A thread that lives as long as the program and starts children for other threads: a child it starts ends
// when the program ends, however the program ends.
class Starter {
 public:
  static Starter& Instance() {
    // Never destroyed: its thread must outlive every other thread of the program.
    static Starter* starter = new Starter;
    return *starter;
  }
  pid_t Start(const std::string& program, char* const* argv, int out, int in) {
    std::unique_lock guard(lock_);
    const uint64_t ticket = ++asked_;
    // Capturing by reference holds because this call stays blocked until its ticket is done, which
    // keeps program and argv alive while the other thread forks.
    request_ = [&] { return StartEndingWithThisThread(program, argv, out, in); };
    changed_.notify_all();
    changed_.wait(guard, [&] { return done_ == ticket; });
    return result_;
  }

 private:
  Starter() { std::thread([this] { Run(); }).detach(); }
  void Run() {
    std::unique_lock guard(lock_);
    for (;;) {
      // Waiting releases the lock, which lets Start hand in a request; the fork itself runs with
      // the lock held.
      changed_.wait(guard, [&] { return asked_ > done_ && request_; });
      result_ = request_();
      request_ = nullptr;
      ++done_;
      changed_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<pid_t()> request_;
  uint64_t asked_ = 0, done_ = 0;
  pid_t result_ = -1;
};

}  // namespace

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args, Lifetime lifetime) {
  int outPipe[2], inPipe[2];
  // Close-on-exec keeps these ends out of other children started meanwhile. An inherited write end
  // would keep the pipe open and hide the end of this child's output.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // The pointers lead into the strings of argv, which must not change or go before the start has
  // returned.
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_ = lifetime == Lifetime::EndsWithStarter
             ? StartEndingWithThisThread(program.string(), raw.data(), outPipe[1], inPipe[0])
             : Starter::Instance().Start(program.string(), raw.data(), outPipe[1], inPipe[0]);
  // The parent gives up the child's ends. With its own copy of the write end open, reading would
  // never see the end of the output.
  close(outPipe[1]);
  close(inPipe[0]);
  out_ = outPipe[0];
  in_ = inPipe[1];
}

Child::~Child() {
  // A status of 0 or more means Wait has reaped the child already; its pid may belong to another
  // process by then and must not be signalled.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (in_ >= 0) close(in_);
}

bool Child::WaitForLine(const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each line gets only what is left of the one deadline. With 0 left, lines already in the
    // buffer are still looked through before this gives up. Lines that do not match are consumed.
    if (!ReadLine(line, static_cast<int>(std::max<int64_t>(0, left.count())))) return false;
    if (line == text) return true;
  }
}

// Reads more of what fd delivers into the buffer; false at its end or when nothing came in time.
static bool ReadMore(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0 || fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  // 0 is the end of the stream and a negative value an error; callers see both as they see a
  // time-out.
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

bool ReadLineFrom(int fd, std::string& buffer, std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched before the descriptor is read, since one read may bring several
    // lines: "ab\ncd" gives "ab" and leaves "cd". A last piece without a newline is not returned
    // as a line; it stays in the buffer, where ReadToEnd finds it.
    size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return true;
    }
    if (!ReadMore(fd, buffer, deadline)) return false;
  }
}

bool Child::ReadLine(std::string& line, int timeoutMs) { return ReadLineFrom(out_, buffer_, line, timeoutMs); }

std::string Child::ReadToEnd(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (ReadMore(out_, buffer_, deadline)) {
  }
  std::string all;
  // Includes what earlier line reads left over, and leaves the buffer empty for the next call.
  all.swap(buffer_);
  return all;
}

int Child::Wait(int timeoutMs) {
  // A child can be reaped only once, so the first result is kept and later calls return it at
  // once.
  if (status_ >= 0) return status_;
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // On a time-out the child keeps running and status_ stays -1, so Wait can be called again.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Child::Kill(int signal) {
  if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

void Child::Send(const std::string& text) {
  if (in_ >= 0) {
    ssize_t ignored = write(in_, text.data(), text.size());
    (void)ignored;
  }
}

void Child::CloseInput() {
  if (in_ >= 0) close(in_);
  // Marks the end as closed: Send then does nothing and the destructor does not close the
  // descriptor twice.
  in_ = -1;
}

// A file that cannot be opened reads as empty text, which lets callers poll for a file that is yet
// to be written.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Empty lines in between are kept, but an end at the very end adds none: "a\r\n\r\nb\r\n" gives
// "a", "" and "b". The separator must not be empty, or the search would not advance.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0, found;
  while ((found = text.find(end, start)) != std::string::npos) {
    lines.push_back(text.substr(start, found - start));
    start = found + end.size();
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Continues behind each match, so "aa" stands once in "aaa". An empty what would never move on.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

std::string LineWith(const std::string& text, const std::string& what) {
  size_t at = text.find(what);
  if (at == std::string::npos) return "";
  size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  // For "x\nab\ny" and "b" the match is at 3, the line begins at 2 and the newline at 4 gives
  // "ab". Without a newline behind the match the rest of the text is taken.
  return text.substr(begin, text.find('\n', at) - begin);
}

bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!predicate()) {
    // Asks once more at the deadline, so that a change since the last check still counts. The
    // predicate runs at least once even with a time-out of 0.
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Counter::Add(long count) {
  std::lock_guard guard(lock_);
  value_ += count;
  changed_.notify_all();
}

void Counter::Reset() {
  std::lock_guard guard(lock_);
  // Waiters need no wake-up here: going back to 0 does not help them reach a positive count.
  value_ = 0;
}

long Counter::Value() const {
  std::lock_guard guard(lock_);
  return value_;
}

bool Counter::WaitAtLeast(long count, int timeoutMs) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return value_ >= count; });
}

std::string IpProgram() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

int Ip(const std::vector<std::string>& args) {
  // With no ip program found the path is empty, exec fails and the result is 127; a run longer
  // than 30 seconds gives -1.
  Child ip(IpProgram(), args);
  return ip.Wait(30000);
}

}  // namespace testing_support

namespace testing_support {
namespace {

// Sets the CPUs of every thread of the process; false when one could not be set.
bool SetEveryThread(const cpu_set_t& cpus) {
  bool ok = true;
  std::error_code error;
  // sched_setaffinity changes a single thread, so each entry of the process's task folder, named
  // by thread id, is set in turn.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    pid_t thread = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    // A thread that has ended since the listing is no failure.
    if (sched_setaffinity(thread, sizeof cpus, &cpus) != 0 && errno != ESRCH) ok = false;
  }
  return ok && !error;
}

}  // namespace

OneCpu::OneCpu() {
  // An empty set stands for "nothing saved": if reading the mask fails, the destructor finds no
  // CPU in it and leaves the threads alone.
  CPU_ZERO(&saved_);
  if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ok_ = SetEveryThread(one);
}

OneCpu::~OneCpu() {
  if (CPU_COUNT(&saved_) > 0) SetEveryThread(saved_);
}

bool LowerToIdlePriority() {
  // SCHED_IDLE accepts only a static priority of 0, which the empty braces give.
  sched_param param{};
  return sched_setscheduler(0, SCHED_IDLE, &param) == 0;
}

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // Reads the address back from the socket, which is how a port the system picked for a bind to
  // port 0 becomes known.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int ListenOnLoopback(int backlog, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = LoopbackAddress(0);
  // The port is written only on success, so the caller passes it in as 0 to recognise a failure.
  // The descriptor is returned either way and is the caller's to close.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, backlog) == 0) {
    port = BoundPort(fd);
  }
  return fd;
}

}  // namespace testing_support
