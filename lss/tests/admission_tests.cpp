// zvLSS in local mode under connections that never log in: silent ones and ones that trickle a byte a second,
// each reopened as the hub closes it, while real clients log in; and many clients logging in at once.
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
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace hub_testing;
using Clock = std::chrono::steady_clock;

// Keeps count connections to 127.0.0.1:port open from one thread, reopening each one the far end ends. A
// trickling flood sends each connection one byte a second, of a frame that would take over a minute to come.
class Flood {
 public:
  Flood(int port, int count, bool trickle) : port_(port), trickle_(trickle), sockets_(count, -1), sent_(count, 0) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (int fd : sockets_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Waits (bounded) until at least so many connections were opened, ended by the far end, and bytes sent.
  bool WaitFor(int opened, int ended, int bytes, int timeoutMs) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return opened_ >= opened && ended_ >= ended && bytes_ >= bytes; });
  }
  int Ended() {
    std::lock_guard guard(lock_);
    return ended_;
  }

 private:
  void Open(size_t i) {
    sent_[i] = 0;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockets_[i] = fd;
    if (fd < 0) return;
    sockaddr_in address = Loopback(port_);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // completes in the background
    std::lock_guard guard(lock_);
    ++opened_;
    changed_.notify_all();
  }

  void Run() {
    for (size_t i = 0; i < sockets_.size(); ++i) Open(i);
    std::vector<pollfd> entries(sockets_.size());
    auto nextByte = Clock::now() + std::chrono::seconds(1);
    while (!stop_) {
      for (size_t i = 0; i < sockets_.size(); ++i) entries[i] = {sockets_[i], POLLIN | POLLRDHUP, 0};
      ::poll(entries.data(), entries.size(), 100);
      int ended = 0;
      for (size_t i = 0; i < sockets_.size(); ++i) {
        if (entries[i].revents == 0 && sockets_[i] >= 0) continue;
        char buffer[256];
        if (sockets_[i] >= 0 && ::recv(sockets_[i], buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;
        if (sockets_[i] >= 0) ::close(sockets_[i]);
        ++ended;
        Open(i);
      }
      if (ended) {
        std::lock_guard guard(lock_);
        ended_ += ended;
        changed_.notify_all();
      }
      if (trickle_ && Clock::now() >= nextByte) {
        nextByte += std::chrono::seconds(1);
        // A frame length of 0x4000 and then filler: never whole within the log-in time.
        int bytes = 0;
        for (size_t i = 0; i < sockets_.size(); ++i) {
          const char byte = sent_[i] == 0 ? '\x40' : 'x';
          if (::send(sockets_[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) continue;
          ++sent_[i];
          ++bytes;
        }
        std::lock_guard guard(lock_);
        bytes_ += bytes;
        changed_.notify_all();
      }
    }
  }

  const int port_;
  const bool trickle_;
  std::vector<int> sockets_;
  std::vector<int> sent_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  int opened_ = 0;
  int ended_ = 0;
  int bytes_ = 0;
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

// Room the hub needs beyond the clients of a test: its waiting room, its log-in slots and its own files.
constexpr long kHubDescriptors = 512;

class HubAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    const long hubLimit = DescriptorLimitOf(hub_.Pid());
    if (hubLimit != 0 && hubLimit < kHubDescriptors) {
      GTEST_SKIP() << "the hub may open only " << hubLimit << " files; these tests need " << kHubDescriptors;
    }
  }

  // Logs in count clients one after another; each must get in. The slowest log-in's time.
  long LogInOneAfterAnother(int count, const std::string& prefix) {
    long slowest = 0;
    std::vector<std::unique_ptr<HubParty>> parties;
    for (int i = 0; i < count; ++i) {
      parties.push_back(std::make_unique<HubParty>(prefix + std::to_string(i)));
      const auto began = Clock::now();
      EXPECT_EQ(parties.back()->LogIn("127.0.0.1", port_, "", ""), SIPORA_OK) << "client " << i;
      EXPECT_TRUE(parties.back()->WaitAuthorized()) << "client " << i;
      slowest = std::max<long>(
          slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
    }
    return slowest;
  }

  HubService hub_;
  const int port_ = hub_.Port();
};

TEST_F(HubAdmission, LogInsGetInPastAThousandSilentConnectionsReopenedAsTheyClose) {
  constexpr int kSilent = 1000;
  if (!HaveDescriptors(kSilent + 256)) GTEST_SKIP() << "this test needs " << kSilent + 256 << " open files";
  Flood flood(port_, kSilent, false);
  // All opened, and the hub has closed enough of them that it must have met every one.
  ASSERT_TRUE(flood.WaitFor(kSilent, kSilent, 0, 60000)) << flood.Ended();
  const long slowest = LogInOneAfterAnother(20, "silent");
  EXPECT_GT(flood.Ended(), kSilent);
  EXPECT_TRUE(hub_.LogHas("connections closed that sent nothing in"));
  std::cout << "slowest of 20 log-ins past " << kSilent << " silent connections: " << slowest << " ms, "
            << flood.Ended() << " closed by the hub\n";
  RecordProperty("slowest_login_ms", std::to_string(slowest));
}

TEST_F(HubAdmission, LogInsGetInPastConnectionsThatSendAByteASecond) {
  constexpr int kTrickling = 32;
  Flood flood(port_, kTrickling, true);
  // Every one has sent its first bytes twice over: the trickling ones hold log-in slots.
  ASSERT_TRUE(flood.WaitFor(kTrickling, 0, 2 * kTrickling, 30000));
  const long slowest = LogInOneAfterAnother(20, "trickle");
  std::cout << "slowest of 20 log-ins past " << kTrickling << " trickling connections: " << slowest << " ms, "
            << flood.Ended() << " closed by the hub\n";
  RecordProperty("slowest_login_ms", std::to_string(slowest));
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
}

}  // namespace
