// zvLSS in local mode under connections that never log in: silent ones, ones that trickle a byte a second and
// ones stalled at each step of the log-in, each reopened as the hub closes it, while real clients log in; and
// many clients logging in at once; and a hub started while stalled log-ins already hammer its port.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace hub_testing;
using Clock = std::chrono::steady_clock;

// The log-in frames by this test's own table, as the wire carries them: a 16-bit total length, the text
// "SiPora", a 16-bit type and the frame's texts, each a length byte (counting its NUL), its bytes and a NUL.
constexpr int kRegisterFrame = 1;
constexpr int kAuthenChallengeFrame = 2;
constexpr int kAuthenResponseFrame = 3;
constexpr int kOkFrame = 200;
// Where a frame's type stands: behind its length and the text "SiPora" with its length byte and NUL.
constexpr size_t kFrameTypeAt = 2 + 1 + 6 + 1;

std::string WireFrame(int type, std::initializer_list<std::string> texts) {
  std::string body;
  auto text = [&](const std::string& t) {
    body += static_cast<char>(t.size() + 1);
    body += t;
    body += '\0';
  };
  text("SiPora");
  body += static_cast<char>(type >> 8);
  body += static_cast<char>(type & 0xFF);
  for (const std::string& t : texts) text(t);
  const size_t total = body.size() + 2;
  return std::string{static_cast<char>(total >> 8), static_cast<char>(total & 0xFF)} + body;
}

// Where the connections of a flood stop on their way through the log-in.
enum class Stall {
  kSilent,         // connected, nothing sent
  kTrickle,        // one byte a second, of a frame that would take over a minute to come
  kHalfRegister,   // half a REGISTER
  kNoAnswer,       // a whole REGISTER, the challenge read, no answer
  kHalfAnswer,     // a whole REGISTER, the challenge read, half an answer
};

// Keeps count connections to 127.0.0.1:port open from one thread, each stalled where stall says, reopening
// each one the far end ends.
class Flood {
 public:
  Flood(int port, int count, Stall stall) : port_(port), stall_(stall), connections_(count) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (Connection& connection : connections_) {
      if (connection.fd >= 0) ::close(connection.fd);
    }
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Waits (bounded) until at least so many connections were opened, ended by the far end, and bytes sent.
  bool WaitFor(int opened, int ended, int bytes, int timeoutMs) {
    return testing_support::WaitUntil(
        [&] { return opened_.Value() >= opened && ended_.Value() >= ended && bytes_.Value() >= bytes; }, timeoutMs);
  }
  // Waits (bounded) until the hub has answered so many REGISTERs of the flood with its challenge.
  bool WaitChallenged(int count, int timeoutMs) { return challenged_.WaitAtLeast(count, timeoutMs); }
  int Ended() { return static_cast<int>(ended_.Value()); }

 private:
  struct Connection {
    int fd = -1;
    int trickled = 0;
    bool challenged = false;
    std::string unsent;  // what goes out as soon as the connection takes it
  };

  void Open(size_t i) {
    Connection& connection = connections_[i];
    connection = Connection{};
    connection.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connection.fd < 0) return;
    sockaddr_in address = Loopback(port_);
    ::connect(connection.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // completes in the background
    const std::string registerFrame = WireFrame(kRegisterFrame, {"stalled" + std::to_string(i)});
    if (stall_ == Stall::kHalfRegister) connection.unsent = registerFrame.substr(0, registerFrame.size() / 2);
    if (stall_ == Stall::kNoAnswer || stall_ == Stall::kHalfAnswer) connection.unsent = registerFrame;
    opened_.Add();
  }

  // What came from the hub on connection i: false once the hub has ended it.
  bool Read(size_t i) {
    Connection& connection = connections_[i];
    char buffer[256];
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    if (!connection.challenged && (stall_ == Stall::kNoAnswer || stall_ == Stall::kHalfAnswer)) {
      connection.challenged = true;
      if (stall_ == Stall::kHalfAnswer) {
        const std::string answer = WireFrame(kAuthenResponseFrame, {"user", "password"});
        connection.unsent = answer.substr(0, answer.size() / 2);
      }
      challenged_.Add();
    }
    return true;
  }

  void Run() {
    for (size_t i = 0; i < connections_.size(); ++i) Open(i);
    std::vector<pollfd> entries(connections_.size());
    auto nextByte = Clock::now() + std::chrono::seconds(1);
    while (!stop_) {
      for (size_t i = 0; i < connections_.size(); ++i) {
        const Connection& connection = connections_[i];
        entries[i] = {connection.fd, static_cast<short>(POLLIN | POLLRDHUP | (connection.unsent.empty() ? 0 : POLLOUT)),
                      0};
      }
      ::poll(entries.data(), entries.size(), 100);
      int ended = 0;
      for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& connection = connections_[i];
        const short events = entries[i].revents;
        if (connection.fd >= 0 && events == 0) continue;
        if (connection.fd < 0 || ((events & ~POLLOUT) != 0 && !Read(i))) {
          if (connection.fd >= 0) ::close(connection.fd);
          ++ended;
          Open(i);
          continue;
        }
        if ((events & POLLOUT) != 0 && !connection.unsent.empty()) {
          const ssize_t put = ::send(connection.fd, connection.unsent.data(), connection.unsent.size(),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
          if (put > 0) connection.unsent.erase(0, static_cast<size_t>(put));
        }
      }
      if (ended) ended_.Add(ended);
      if (stall_ == Stall::kTrickle && Clock::now() >= nextByte) {
        nextByte += std::chrono::seconds(1);
        // A frame length of 0x4000 and then filler: never whole within the log-in time.
        int bytes = 0;
        for (Connection& connection : connections_) {
          const char byte = connection.trickled == 0 ? '\x40' : 'x';
          if (::send(connection.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) continue;
          ++connection.trickled;
          ++bytes;
        }
        bytes_.Add(bytes);
      }
    }
  }

  const int port_;
  const Stall stall_;
  std::vector<Connection> connections_;
  std::atomic<bool> stop_{false};
  testing_support::Counter opened_, ended_, bytes_, challenged_;
  std::thread thread_;
};

// Raises this process's descriptor limit as far as allowed; whether need descriptors are available.
bool HaveDescriptors(rlim_t need) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur < need && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min(limit.rlim_max, need);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur >= need;
}

// The soft descriptor limit of another process, 0 when unknown.
long DescriptorLimitOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    long soft = 0;
    fields >> soft;
    return soft;
  }
  return 0;
}

// The files the hub must be allowed to open for these tests: beside its log-in slots and its own files, a
// waiting room (sized by that limit) that holds 300 clients started at once.
constexpr long kHubDescriptors = 1024;

// Logs in count clients to the hub on port one after another; each must get in. The slowest log-in's time.
long LogInOneAfterAnother(int port, int count, const std::string& prefix) {
  long slowest = 0;
  std::vector<std::unique_ptr<HubParty>> parties;
  for (int i = 0; i < count; ++i) {
    parties.push_back(std::make_unique<HubParty>(prefix + std::to_string(i)));
    const auto began = Clock::now();
    const EnumSIPoraStatus status = parties.back()->LogIn("127.0.0.1", port, "", "");
    EXPECT_EQ(status, SIPORA_OK) << "client " << i;
    if (status == SIPORA_OK) {
      EXPECT_TRUE(parties.back()->WaitAuthorized()) << "client " << i;
    }
    slowest = std::max<long>(
        slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
  }
  return slowest;
}

class HubAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    const long hubLimit = DescriptorLimitOf(hub_.Pid());
    if (hubLimit != 0 && hubLimit < kHubDescriptors) {
      GTEST_SKIP() << "the hub may open only " << hubLimit << " files; these tests need " << kHubDescriptors;
    }
  }

  HubService hub_;
  const int port_ = hub_.Port();
};

// More than its waiting room holds: the silent ones give way to newcomers as well as end after their time.
TEST_F(HubAdmission, LogInsGetInPastTwoThousandSilentConnectionsReopenedAsTheyClose) {
  constexpr int kSilent = 2000;
  if (!HaveDescriptors(kSilent + 256)) GTEST_SKIP() << "this test needs " << kSilent + 256 << " open files";
  Flood flood(port_, kSilent, Stall::kSilent);
  // All opened, and the hub has closed enough of them that it must have met every one.
  ASSERT_TRUE(flood.WaitFor(kSilent, kSilent, 0, 60000)) << flood.Ended();
  const long slowest = LogInOneAfterAnother(port_, 20, "silent");
  EXPECT_GT(flood.Ended(), kSilent);
  EXPECT_TRUE(hub_.LogHas("connections closed that sent nothing in"));
  std::cout << "slowest of 20 log-ins past " << kSilent << " silent connections: " << slowest << " ms, "
            << flood.Ended() << " closed by the hub\n";
  RecordProperty("slowest_login_ms", std::to_string(slowest));
}

TEST_F(HubAdmission, LogInsGetInPastConnectionsThatSendAByteASecond) {
  constexpr int kTrickling = 32;
  Flood flood(port_, kTrickling, Stall::kTrickle);
  // Every one has sent its first bytes twice over: the trickling ones hold log-in slots.
  ASSERT_TRUE(flood.WaitFor(kTrickling, 0, 2 * kTrickling, 30000));
  const long slowest = LogInOneAfterAnother(port_, 20, "trickle");
  std::cout << "slowest of 20 log-ins past " << kTrickling << " trickling connections: " << slowest << " ms, "
            << flood.Ended() << " closed by the hub\n";
  RecordProperty("slowest_login_ms", std::to_string(slowest));
}

TEST_F(HubAdmission, LogInsGetInPastHundredsOfLogInsStalledAtEachStep) {
  constexpr int kPerStep = 100;
  constexpr Stall kSteps[] = {Stall::kSilent, Stall::kHalfRegister, Stall::kNoAnswer, Stall::kHalfAnswer};
  constexpr int kStalled = kPerStep * std::size(kSteps);
  if (!HaveDescriptors(kStalled + 256)) GTEST_SKIP() << "this test needs " << kStalled + 256 << " open files";
  std::vector<std::unique_ptr<Flood>> floods;
  for (Stall step : kSteps) floods.push_back(std::make_unique<Flood>(port_, kPerStep, step));
  Flood& noAnswer = *floods[2];
  Flood& halfAnswer = *floods[3];
  for (auto& flood : floods) ASSERT_TRUE(flood->WaitFor(kPerStep, 0, 0, 60000));
  // Log-ins stalled after the challenge hold slots, of each kind a quarter of its count at least.
  ASSERT_TRUE(noAnswer.WaitChallenged(kPerStep / 4, 60000));
  ASSERT_TRUE(halfAnswer.WaitChallenged(kPerStep / 4, 60000));
  const long slowest = LogInOneAfterAnother(port_, 20, "stalled-past");
  // Within the time a client waits for each step of its log-in.
  EXPECT_LT(slowest, 3000);
  std::cout << "slowest of 20 log-ins past " << kStalled << " log-ins stalled at each step: " << slowest << " ms, "
            << noAnswer.Ended() << " and " << halfAnswer.Ended() << " of those stalled after the challenge closed\n";
  RecordProperty("slowest_login_ms", std::to_string(slowest));
}

// The hub's own parties log in to its IPC server like any client: a hub restarted while a program keeps
// stalled log-ins coming must still let them in, or it never becomes ready and refuses everyone after.
TEST(HubStartUnderLoad, BecomesReadyAndAdmitsClientsWhileStalledLogInsHammerItsPort) {
  for (const int stalled : {80, 300}) {
    SCOPED_TRACE(std::to_string(stalled) + " stalled log-ins");
    if (!HaveDescriptors(stalled + 256)) GTEST_SKIP() << "this test needs " << stalled + 256 << " open files";
    // Connecting again and again from before the hub listens, so that they are there as it opens its port.
    std::unique_ptr<Flood> flood;
    HubSettings settings;
    settings.beforeStart = [&](int port) {
      flood.reset();
      flood = std::make_unique<Flood>(port, stalled, Stall::kNoAnswer);
    };
    const auto began = Clock::now();
    HubService hub(settings);
    const long toReady = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    const long hubLimit = DescriptorLimitOf(hub.Pid());
    if (hubLimit != 0 && hubLimit < kHubDescriptors) {
      GTEST_SKIP() << "the hub may open only " << hubLimit << " files; this test needs " << kHubDescriptors;
    }
    // The hub has challenged as many of the load's REGISTERs as the load keeps open: the load is on it, past its
    // log-in slots at 300.
    ASSERT_TRUE(flood->WaitChallenged(stalled, 60000));
    const int endedBefore = flood->Ended();  // also the connects refused before the hub listened
    const long slowest = LogInOneAfterAnother(hub.Port(), 10, "after-start");
    // Within the time a client waits for each step of its log-in.
    EXPECT_LT(slowest, 3000);
    std::cout << "hub ready " << toReady << " ms after its start under " << stalled
              << " stalled log-ins; slowest of 10 log-ins after: " << slowest << " ms, while the hub closed "
              << flood->Ended() - endedBefore << " stalled ones\n";
    RecordProperty("ready_ms_" + std::to_string(stalled), std::to_string(toReady));
    flood.reset();  // first, so that the hub stops as it would without the load
  }
}

TEST_F(HubAdmission, ThreeHundredClientsStartedAtOnceAllLogIn) {
  constexpr int kClients = 300;
  if (!HaveDescriptors(kClients * 2 + 256)) GTEST_SKIP() << "this test needs " << kClients * 2 + 256 << " open files";
  std::vector<std::unique_ptr<HubParty>> parties;
  for (int i = 0; i < kClients; ++i) parties.push_back(std::make_unique<HubParty>("many" + std::to_string(i)));
  std::vector<EnumSIPoraStatus> results(kClients, SIPORA_NETWORK_ERROR);
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable go;
  bool started = false;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock guard(lock);
        go.wait(guard, [&] { return started; });
      }
      results[i] = parties[i]->LogIn("127.0.0.1", port_, "", "");
    });
  }
  {
    std::lock_guard guard(lock);
    started = true;
  }
  const auto began = Clock::now();
  go.notify_all();
  for (auto& thread : threads) thread.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
  int loggedIn = 0;
  for (int i = 0; i < kClients; ++i) {
    if (results[i] == SIPORA_OK && parties[i]->WaitAuthorized()) ++loggedIn;
    else ADD_FAILURE() << "client " << i << ": " << results[i];
  }
  std::cout << loggedIn << " of " << kClients << " clients started at once logged in, in " << took << " ms\n";
  EXPECT_EQ(loggedIn, kClients);
  if (loggedIn != kClients) {
    // Why the hub closed them.
    std::istringstream log(testing_support::ReadFile(hub_.Root() / "app" / "Trace Log" / "zvLssTrace.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.find("[Server]") != std::string::npos) std::cout << line << "\n";
    }
  }
}

// Opens count connections to 127.0.0.1:port at once, keeps them silent for silenceMs and then logs each in, as
// clients do whose threads come to send only a while after their connect. How many logged in.
int LogInAfterASilence(int port, int count, int silenceMs) {
  struct Connection {
    int fd = -1;
    std::string unsent, received;
    bool done = false;
  };
  std::vector<Connection> connections(static_cast<size_t>(count));
  for (Connection& connection : connections) {
    connection.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    ::connect(connection.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // completes in the background
  }
  // The silence is the case: no event to wait for.
  std::this_thread::sleep_for(std::chrono::milliseconds(silenceMs));
  for (size_t i = 0; i < connections.size(); ++i) {
    connections[i].unsent = WireFrame(kRegisterFrame, {"late" + std::to_string(i)});
  }
  int loggedIn = 0;
  int ended = 0;
  std::vector<pollfd> entries(connections.size());
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (loggedIn + ended < count && Clock::now() < deadline) {
    for (size_t i = 0; i < connections.size(); ++i) {
      const Connection& connection = connections[i];
      const bool open = !connection.done && connection.fd >= 0;
      entries[i] = {open ? connection.fd : -1,
                    static_cast<short>(POLLIN | POLLRDHUP | (connection.unsent.empty() ? 0 : POLLOUT)), 0};
    }
    ::poll(entries.data(), entries.size(), 100);
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      const short events = entries[i].revents;
      if (events == 0) continue;
      if ((events & POLLOUT) != 0 && !connection.unsent.empty()) {
        const ssize_t put =
            ::send(connection.fd, connection.unsent.data(), connection.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) connection.unsent.erase(0, static_cast<size_t>(put));
      }
      if ((events & ~POLLOUT) == 0) continue;
      char buffer[512];
      const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got <= 0) {
        ADD_FAILURE() << "the hub closed late" << i << " before it logged in";
        connection.done = true;
        ++ended;
        continue;
      }
      connection.received.append(buffer, static_cast<size_t>(got));
      // Each whole frame: the challenge is answered, the OK ends the log-in.
      while (connection.received.size() > kFrameTypeAt + 1) {
        const size_t length = static_cast<unsigned char>(connection.received[0]) << 8 |
                              static_cast<unsigned char>(connection.received[1]);
        if (connection.received.size() < length) break;
        const int type = static_cast<unsigned char>(connection.received[kFrameTypeAt]) << 8 |
                         static_cast<unsigned char>(connection.received[kFrameTypeAt + 1]);
        connection.received.erase(0, length);
        if (type == kAuthenChallengeFrame) connection.unsent = WireFrame(kAuthenResponseFrame, {"", ""});
        if (type == kOkFrame && !connection.done) {
          connection.done = true;
          ++loggedIn;
        }
      }
    }
  }
  for (Connection& connection : connections) {
    if (connection.fd >= 0) ::close(connection.fd);
  }
  return loggedIn;
}

// Clients whose threads come to send a while after their connect, more of them at once than the hub has log-in
// slots (as when many start together on a busy machine): none is closed to make room for another.
TEST_F(HubAdmission, ClientsStartedAtOnceThatSendAWhileAfterTheirConnectAllLogIn) {
  constexpr int kClients = 300;
  if (!HaveDescriptors(kClients + 256)) GTEST_SKIP() << "this test needs " << kClients + 256 << " open files";
  // Longer than a silent connection keeps its place when newcomers wait, shorter than its time for first bytes.
  EXPECT_EQ(LogInAfterASilence(port_, kClients, 500), kClients);
}

}  // namespace
