// The hub in local mode against the floor (a relay process of our own over 127.0.0.1, passing on what it reads)
// and mosquitto:
//   (a) request + reply round trip between two clients at fixed offered rates (open loop: each request is
//       timed from its scheduled send time to its reply); on every side through the relay to the answerer and
//       back through the relay, two hops each way,
//   (b) one publication fanned out to N subscribers, time until the last has it,
//   (c) resident memory of the relay (hub, floor process, mosquitto) before any client, with N clients connected
//       after the traffic, and once they have left.
// The three relays run side by side for the whole run; each round runs every scenario on each of them in turn
// (the order turning from round to round), and the table shows the medians of the rounds, so a busy moment of
// the machine falls on one round of every side rather than on one side. Every reply and arrival is matched to
// its request; what did not come is "lost" and sorts last.
// Everything runs on loopback in a private machine root; what the benchmark starts it stops.
//   bench_hub [seconds-per-rate] [fan-out-repeats] [clients] [rounds]
// The hub's side is played by the suite's hub test party and fixture.
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Verdict.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using hub_testing::Loopback;
using testing_support::Counter;
constexpr int kReplyWaitMs = 5000;  // after the last request, how long late replies still count
constexpr int64_t kLost = INT64_MAX;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ---- results ----------------------------------------------------------------------------------------------

struct Stats {
  int64_t p50 = kLost, p99 = kLost;  // nanoseconds; kLost when that share never arrived
  int lost = 0, count = 0;
  bool ran = false;
};

Stats Summarize(std::vector<int64_t> samples) {
  Stats stats;
  stats.ran = true;
  stats.count = static_cast<int>(samples.size());
  if (samples.empty()) return stats;
  stats.lost = static_cast<int>(std::count(samples.begin(), samples.end(), kLost));
  std::sort(samples.begin(), samples.end());
  auto at = [&](double share) {
    size_t index = static_cast<size_t>(share * static_cast<double>(samples.size()));
    return samples[std::min(index, samples.size() - 1)];
  };
  stats.p50 = at(0.50);
  stats.p99 = at(0.99);
  return stats;
}

// Latencies of an open-loop run: request i is due at start + i / rate; a reply fills its slot. Requests carry
// base + i, so a late reply of an earlier run cannot fill a slot of this one.
class OpenLoop {
 public:
  OpenLoop(int rate, double seconds, long base)
      : count_(static_cast<int>(rate * seconds)), periodNs_(1000000000LL / rate), base_(base), latency_(count_) {
    for (auto& slot : latency_) slot.store(kLost);
  }
  // Sends every request on its schedule (late ones at once), then waits for the replies.
  Stats Run(const std::function<void(long)>& send) {
    startNs_ = NowNs() + 20000000;  // a little ahead, so request 0 is not late already
    for (int i = 0; i < count_; ++i) {
      int64_t due = startNs_ + i * periodNs_;
      int64_t wait = due - NowNs();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
      send(base_ + i);
    }
    WaitFor([&] { return answered_.load() >= count_; }, kReplyWaitMs);
    std::vector<int64_t> samples;
    for (auto& slot : latency_) samples.push_back(slot.load());
    return Summarize(samples);
  }
  void Replied(long seq) {
    long index = seq - base_;
    if (index < 0 || index >= count_) return;
    int64_t expected = kLost;
    if (latency_[index].compare_exchange_strong(expected, NowNs() - (startNs_ + index * periodNs_))) ++answered_;
  }

 private:
  int count_;
  int64_t periodNs_;
  long base_;
  std::atomic<int64_t> startNs_{0};
  std::vector<std::atomic<int64_t>> latency_;
  std::atomic<int> answered_{0};
};

// The round trips at each offered rate, one after the other; replies reach the run under way. The runs live
// as long as this, so a reply thread never holds a run that is gone.
class RoundTrips {
 public:
  static constexpr int kRates[] = {1000, 10000};
  explicit RoundTrips(double seconds) {
    long base = 0;
    for (int rate : kRates) {
      runs_.push_back(std::make_unique<OpenLoop>(rate, seconds, base));
      base += 10000000;
    }
  }
  Stats Run(size_t which, const std::function<void(long)>& send) {
    current_.store(runs_[which].get());
    Stats stats = runs_[which]->Run(send);
    current_.store(nullptr);
    return stats;
  }
  void Replied(long seq) {
    if (OpenLoop* run = current_.load()) run->Replied(seq);
  }

 private:
  std::vector<std::unique_ptr<OpenLoop>> runs_;
  std::atomic<OpenLoop*> current_{nullptr};
};

// One publication to many subscribers: each repetition is timed from the send to the last arrival.
class FanOutTimer {
 public:
  explicit FanOutTimer(int subscribers) : subscribers_(subscribers) {}
  Stats Run(int repeats, const std::function<void(int)>& publish) {
    std::vector<int64_t> samples;
    for (int r = 1; r <= repeats; ++r) {
      arrived_.Reset();
      round_.store(r);
      int64_t start = NowNs();
      publish(r);
      samples.push_back(arrived_.WaitAtLeast(subscribers_, kReplyWaitMs) ? lastNs_.load() - start : kLost);
    }
    return Summarize(samples);
  }
  void Arrived(long round) {
    if (round != round_.load()) return;
    lastNs_.store(NowNs());
    arrived_.Add();
  }

 private:
  int subscribers_;
  std::atomic<long> round_{0};
  std::atomic<int64_t> lastNs_{0};
  Counter arrived_;
};

// One side's scenarios in one round.
struct Results {
  Stats rtt[2], fanout;
  long idleKiB = -1;  // the relay before any client came
  long rssKiB = -1;   // with the subscribers connected, after the traffic
  long leftKiB = -1;  // once they have left
  std::string note;
};

// How long the relays are given to settle after the clients left before their memory is taken (the hub gives
// its memory back a second after the last client of a burst has gone).
constexpr int kSettleMs = 3000;

// ---- processes and sockets --------------------------------------------------------------------------------

long VmRssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Starts program with an argument vector (no shell); its standard output on a pipe when out is given.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int* out = nullptr,
            int* in = nullptr) {
  int outPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out && pipe2(outPipe, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  if (in && pipe2(inPipe, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  if (out) *out = outPipe[0];
  if (in) *in = inPipe[1];
  return pid;
}

// Waits for pid to end; on time-out kills it. Its exit status, or -1.
int Reap(pid_t pid, int timeoutMs) {
  int status = 0;
  pid_t done = 0;
  WaitFor([&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; }, timeoutMs);
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Stop(pid_t pid, int timeoutMs) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  Reap(pid, timeoutMs);
}

// A connection to 127.0.0.1:port, retried until the listener is up or the time is out; -1 then.
int Connect(int port, int timeoutMs) {
  int fd = -1;
  WaitFor([&] {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    ::close(fd);
    fd = -1;
    return false;
  }, timeoutMs);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// The whole of size bytes through op (read or write); false when the connection ends first.
template <typename Byte, typename Op>
bool Whole(int fd, Byte* bytes, size_t size, Op op) {
  while (size > 0) {
    ssize_t n = op(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
bool WriteAll(int fd, const void* data, size_t size) {
  return Whole(fd, static_cast<const char*>(data), size, ::write);
}
bool ReadAll(int fd, void* data, size_t size) { return Whole(fd, static_cast<char*>(data), size, ::read); }

long NumberAfter(const char* text, const char* key) {
  const char* at = text ? std::strstr(text, key) : nullptr;
  return at ? std::strtol(at + std::strlen(key), nullptr, 10) : -1;
}

// ---- the floor: our own relay process ---------------------------------------------------------------------

// Run as "bench_hub --floor": listens on 127.0.0.1, prints its port, then serves connections until its
// standard input closes. A connection's first byte says what it is, and the floor answers it with one byte once
// it is known: what an 'A' (asker) sends goes to every 'R' (answerer) and back, and what a 'P' sends goes to
// every 'S'. One thread on poll() that passes on what it read: the least a relay can do.
int FloorMain() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 256) != 0)
    return 1;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  struct Peer {
    int fd;
    char role;
  };
  auto targetOf = [](char role) { return role == 'A' ? 'R' : role == 'R' ? 'A' : role == 'P' ? 'S' : 0; };
  std::vector<Peer> peers;
  char buffer[65536];
  for (;;) {
    std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
    for (const Peer& peer : peers) fds.push_back({peer.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) return 0;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char role = 0;
      if (fd >= 0 && ReadAll(fd, &role, 1) && WriteAll(fd, &role, 1)) peers.push_back({fd, role});
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Peer peer = peers[i - 2];
      ssize_t n = ::read(peer.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(peer.fd);
        peers[i - 2].fd = -1;
        continue;
      }
      const char target = targetOf(peer.role);
      for (const Peer& other : peers) {
        if (target && other.role == target && other.fd >= 0) WriteAll(other.fd, buffer, static_cast<size_t>(n));
      }
    }
    peers.erase(std::remove_if(peers.begin(), peers.end(), [](const Peer& p) { return p.fd < 0; }), peers.end());
  }
}

class FloorProcess {
 public:
  FloorProcess() {
    pid_ = Spawn(std::filesystem::canonical("/proc/self/exe").string(), {"--floor"}, &out_, &in_);
    char text[16] = {};
    size_t used = 0;
    pollfd wait{out_, POLLIN, 0};
    while (used + 1 < sizeof text && ::poll(&wait, 1, 5000) > 0) {
      if (::read(out_, text + used, 1) != 1 || text[used] == '\n') break;
      ++used;
    }
    port_ = std::atoi(text);
  }
  ~FloorProcess() {
    if (in_ >= 0) ::close(in_);  // the floor ends when its input closes
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && Reap(pid_, 5000) < 0) std::fprintf(stderr, "floor process did not end in time\n");
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // A connection in role, once the floor knows it; -1 when it could not be made.
  int Open(char role) {
    int fd = Connect(port_, 5000);
    char known = 0;
    if (fd >= 0 && !(WriteAll(fd, &role, 1) && ReadAll(fd, &known, 1) && known == role)) {
      ::close(fd);
      fd = -1;
    }
    return fd;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1, port_ = 0;
};

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs)); }

// The size of the hub's MESSAGE and of its RESPONSE between the benchmark's two parties: the header (length,
// magic, type), the sender and the target (name, address, port; each text with its length byte and NUL), the
// payload "Seq=" and up to eight digits with its NUL, and the CSeq. The floor's frames are as long.
size_t HubFrameBytes(const std::string& asker, const std::string& answerer) {
  auto text = [](size_t n) { return n + 2; };
  auto agent = [&](const std::string& name) { return text(name.size()) + text(std::strlen("127.0.0.1")) + 2; };
  return 2 + text(std::strlen("SiPora")) + 2 + agent(asker) + agent(answerer) + 2 + std::strlen("Seq=12345678") + 1 +
         2;
}

// One round of the floor: the round trips through the floor's relay to an answerer of this process and back,
// as the hub relays them (asker, relay, answerer, relay, asker) in frames as long as the hub's; then the
// fan-out to clients subscribers, its memory with them connected and once they have gone.
Results FloorRound(FloorProcess& floor, int round, double seconds, int repeats, int clients) {
  Results results;
  RoundTrips trips(seconds);
  const std::string tag = "_r" + std::to_string(round);
  const size_t frame = HubFrameBytes("bench_asker" + tag, "bench_answerer" + tag);
  int asker = floor.Open('A'), answerer = floor.Open('R');
  if (asker < 0 || answerer < 0) {
    results.note = "floor: the asker or the answerer could not connect";
    for (int fd : {asker, answerer}) {
      if (fd >= 0) ::close(fd);
    }
    return results;
  }
  // The answerer sends every request back as its answer, the asker's reader takes the sequence numbers.
  std::thread answering([&] {
    std::vector<char> bytes(frame);
    while (ReadAll(answerer, bytes.data(), frame) && WriteAll(answerer, bytes.data(), frame)) {
    }
  });
  std::thread reader([&] {
    std::vector<char> bytes(frame);
    while (ReadAll(asker, bytes.data(), frame)) {
      uint32_t seq;
      std::memcpy(&seq, bytes.data(), sizeof seq);
      trips.Replied(seq);
    }
  });
  std::vector<char> request(frame, 'x');
  for (size_t k = 0; k < 2; ++k) {
    results.rtt[k] = trips.Run(k, [&](long seq) {
      uint32_t wire = static_cast<uint32_t>(seq);
      std::memcpy(request.data(), &wire, sizeof wire);
      WriteAll(asker, request.data(), frame);
    });
  }
  for (int fd : {asker, answerer}) ::shutdown(fd, SHUT_RDWR);
  reader.join();
  answering.join();
  for (int fd : {asker, answerer}) ::close(fd);

  std::vector<int> subscribers;
  for (int i = 0; i < clients; ++i) subscribers.push_back(floor.Open('S'));
  int publisher = floor.Open('P');
  FanOutTimer timer(clients);
  // A thread per subscriber, as each client of the hub and of mosquitto has its own.
  std::vector<std::thread> readers;
  for (int fd : subscribers) {
    readers.emplace_back([&timer, fd] {
      uint32_t round;
      while (ReadAll(fd, &round, sizeof round)) timer.Arrived(round);
    });
  }
  auto publish = [&](int r) {
    uint32_t round = static_cast<uint32_t>(r);
    WriteAll(publisher, &round, sizeof round);
  };
  // Every subscriber is known to the floor once a round reaches them all.
  if (timer.Run(1, publish).lost > 0) results.note = "floor: a subscriber was not reached";
  results.fanout = timer.Run(repeats, publish);
  results.rssKiB = VmRssKiB(floor.pid());
  for (int fd : subscribers) ::shutdown(fd, SHUT_RDWR);
  for (auto& reader : readers) reader.join();
  for (int fd : subscribers) ::close(fd);
  ::close(publisher);
  Settle();
  results.leftKiB = VmRssKiB(floor.pid());
  return results;
}

// Makes the subscribers (make starts one and gives null when that fails, join completes it and says whether it
// is subscribed), times the publications, takes the relay's resident memory with them all connected, lets them
// leave and takes it again. All are started before the first is joined: a hub client may send only once its
// AUTHORIZED came, a fixed while after its log-in, and one after the other 1,000 of them would wait that while
// 1,000 times. False when a subscriber could not be made.
template <typename Party>
bool FanOutWith(Results& results, pid_t relay, int repeats, int clients,
                const std::function<std::unique_ptr<Party>(int, FanOutTimer&)>& make,
                const std::function<bool(Party&)>& join, const std::function<void(int)>& publish) {
  FanOutTimer timer(clients);
  std::vector<std::unique_ptr<Party>> subscribers;
  for (int i = 0; i < clients; ++i) {
    subscribers.push_back(make(i, timer));
    if (!subscribers.back()) return false;
  }
  for (auto& subscriber : subscribers) {
    if (!join(*subscriber)) return false;
  }
  results.fanout = timer.Run(repeats, publish);
  results.rssKiB = VmRssKiB(relay);
  subscribers.clear();  // before the timer they report to
  Settle();
  results.leftKiB = VmRssKiB(relay);
  return true;
}

// ---- the hub ----------------------------------------------------------------------------------------------

// One round of the hub: the round trips between two clients, then the fan-out. Names carry the round, so no
// log-in waits for the end of a connection of the round before.
Results HubRound(const hub_testing::HubService& hub, int round, double seconds, int repeats, int clients) {
  using hub_testing::Frame;
  using hub_testing::FrameKind;
  using hub_testing::HubParty;
  Results results;
  const std::string tag = "_r" + std::to_string(round);
  {
    RoundTrips trips(seconds);
    HubParty asker("bench_asker" + tag);
    HubParty answerer("bench_answerer" + tag, {.rules = {.answerMessages = 200}});  // each request echoed back
    asker.SetObserver([&](const Frame& f) {
      if (f.kind == FrameKind::kResponse && f.status == 200) trips.Replied(NumberAfter(f.Text().c_str(), "Seq="));
    });
    if (!asker.LogInAuthorized(hub.Port()) || !answerer.LogInAuthorized(hub.Port())) {
      results.note = "hub: the two clients could not log in";
      return results;
    }
    for (size_t k = 0; k < 2; ++k) {
      results.rtt[k] = trips.Run(k, [&](long seq) { asker.Message(answerer.Name(), "Seq=" + std::to_string(seq)); });
    }
  }
  HubParty publisher("bench_publisher" + tag);
  bool done = publisher.LogInAuthorized(hub.Port()) &&
              FanOutWith<HubParty>(
                  results, hub.Pid(), repeats, clients,
                  [&](int i, FanOutTimer& timer) {
                    char name[40];
                    std::snprintf(name, sizeof name, "bench_sub%04d%s", i, tag.c_str());
                    auto party = std::make_unique<HubParty>(name);
                    party->SetObserver([&timer](const Frame& f) {
                      if (f.kind == FrameKind::kNotify) timer.Arrived(NumberAfter(f.Text().c_str(), "Round="));
                    });
                    bool in = party->LogIn("127.0.0.1", hub.Port(), name, "") == SIPORA_OK;
                    return in ? std::move(party) : nullptr;
                  },
                  [&](HubParty& party) {
                    return party.WaitAuthorized() &&
                           party.WaitResponse(party.Subscribe(publisher.Name(), "Call.Phone.x").cseq, 200);
                  },
                  [&](int r) { publisher.Notify("Call.Phone.x", "Round=" + std::to_string(r)); });
  if (!done) results.note = "hub: the publisher or a subscriber could not log in and subscribe";
  return results;
}

// ---- mosquitto --------------------------------------------------------------------------------------------

class Broker {
 public:
  Broker() {
    char pattern[] = "/tmp/bench_hub_mqtt-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    port_ = hub_testing::FreeTcpPort();
    std::ofstream(folder_ / "mosquitto.conf")
        << "listener " << port_ << " 127.0.0.1\n"
        << "allow_anonymous true\npersistence false\nlog_dest none\nset_tcp_nodelay true\n";
    const char* program = "/usr/sbin/mosquitto";
    if (::access(program, X_OK) != 0) return;
    pid_ = Spawn(program, {"-c", (folder_ / "mosquitto.conf").string()});
    int probe = Connect(port_, 5000);
    if (probe >= 0) ::close(probe);
    ready_ = probe >= 0;
  }
  ~Broker() {
    Stop(pid_, 5000);
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// One MQTT client with its own network thread; messages go to onMessage. The thread is this benchmark's own, on
// poll(): the library's loop thread waits in select(), which cannot watch a descriptor past 1,023, and with a
// thousand clients (three descriptors each) this process holds some three thousand.
class MqttClient {
 public:
  std::function<void(const mosquitto_message*)> onMessage;

  explicit MqttClient(const std::string& id) : handle_(mosquitto_new(id.c_str(), true, this)) {
    mosquitto_subscribe_callback_set(handle_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<MqttClient*>(self)->subscribed_.Add();
    });
    mosquitto_message_callback_set(handle_, [](mosquitto*, void* self, const mosquitto_message* message) {
      auto* client = static_cast<MqttClient*>(self);
      if (client->onMessage) client->onMessage(message);
    });
  }
  ~MqttClient() {
    running_ = false;
    // The broker answers the disconnect by closing, which wakes the network thread.
    mosquitto_disconnect(handle_);
    if (network_.joinable()) network_.join();
    mosquitto_destroy(handle_);
  }
  bool Connect(int port) {
    // Without it small publications wait for Nagle's algorithm; the hub's and the floor's sockets send at once.
    mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1);
    if (mosquitto_connect(handle_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) return false;
    running_ = true;
    network_ = std::thread([this] { Network(); });
    return true;
  }
  bool Subscribe(const char* topic) {
    return mosquitto_subscribe(handle_, nullptr, topic, 0) == MOSQ_ERR_SUCCESS && subscribed_.WaitAtLeast(1, 10000);
  }
  // Sent at once from the calling thread; a publication from a callback goes out when the callback returns.
  void Publish(const char* topic, const std::string& text) {
    mosquitto_publish(handle_, nullptr, topic, static_cast<int>(text.size()), text.c_str(), 0, false);
  }

 private:
  void Network() {
    while (running_) {
      pollfd watched{mosquitto_socket(handle_), POLLIN, 0};
      if (watched.fd < 0) break;
      if (mosquitto_want_write(handle_)) watched.events |= POLLOUT;
      // A connection that broke (or was closed by the disconnect) ends the thread: what it missed counts as lost.
      if (::poll(&watched, 1, 1000) > 0 && (watched.revents & (POLLIN | POLLERR | POLLHUP)) && !ReadWaiting()) break;
      if (mosquitto_want_write(handle_)) mosquitto_loop_write(handle_, 1);
      mosquitto_loop_misc(handle_);
    }
  }

  // Every packet that has come, as the hub's clients handle every frame one read brings (the library reads one
  // packet a call); what a callback published goes out before the next is read, as the hub's clients send
  // theirs from their callbacks. False when the connection failed.
  bool ReadWaiting() {
    int waiting = 0;
    do {
      if (mosquitto_loop_read(handle_, 1) != MOSQ_ERR_SUCCESS) return false;
      if (mosquitto_want_write(handle_)) mosquitto_loop_write(handle_, 1);
    } while (::ioctl(mosquitto_socket(handle_), FIONREAD, &waiting) == 0 && waiting > 0);
    return true;
  }

  mosquitto* handle_;
  Counter subscribed_;
  std::atomic<bool> running_{false};
  std::thread network_;
};

std::string Text(const mosquitto_message* message) {
  return std::string(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
}

// One round of mosquitto: the same scenarios, request and reply as two topics.
Results MosquittoRound(const Broker& broker, int round, double seconds, int repeats, int clients) {
  Results results;
  const std::string tag = "_r" + std::to_string(round);
  {
    RoundTrips trips(seconds);
    MqttClient asker("bench_asker" + tag), answerer("bench_answerer" + tag);
    asker.onMessage = [&](const mosquitto_message* m) { trips.Replied(NumberAfter(Text(m).c_str(), "Seq=")); };
    answerer.onMessage = [&](const mosquitto_message* m) { answerer.Publish("bench/reply", Text(m)); };
    if (!asker.Connect(broker.port()) || !answerer.Connect(broker.port()) || !asker.Subscribe("bench/reply") ||
        !answerer.Subscribe("bench/request")) {
      results.note = "mosquitto: the two clients could not subscribe";
      return results;
    }
    for (size_t k = 0; k < 2; ++k) {
      results.rtt[k] = trips.Run(k, [&](long seq) { asker.Publish("bench/request", "Seq=" + std::to_string(seq)); });
    }
  }
  MqttClient publisher("bench_publisher" + tag);
  bool done = publisher.Connect(broker.port()) &&
              FanOutWith<MqttClient>(
                  results, broker.pid(), repeats, clients,
                  [&](int i, FanOutTimer& timer) {
                    auto client = std::make_unique<MqttClient>("bench_sub" + std::to_string(i) + tag);
                    client->onMessage = [&timer](const mosquitto_message* m) {
                      timer.Arrived(NumberAfter(Text(m).c_str(), "Round="));
                    };
                    bool in = client->Connect(broker.port()) && client->Subscribe("call/phone/x");
                    return in ? std::move(client) : nullptr;
                  },
                  [](MqttClient&) { return true; },
                  [&](int r) { publisher.Publish("call/phone/x", "Round=" + std::to_string(r)); });
  if (!done) results.note = "mosquitto: the publisher or a subscriber could not connect and subscribe";
  return results;
}

// ---- the table --------------------------------------------------------------------------------------------

std::string Micros(int64_t ns) {
  if (ns == kLost) return "lost";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns) / 1000.0);
  return text;
}

std::string Ratio(double hub, double other, bool valid) {
  if (!valid || other <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", hub / other);
  return text;
}

// A row's goal: the hub's value at most limit times that of the floor, of mosquitto or of its own memory before
// any client came; none when limit is 0.
struct Goal {
  enum Against { kFloor, kMosquitto, kOwnIdle } against = kMosquitto;
  double limit = 0;
};

std::string GoalText(const Goal& goal) {
  if (goal.limit <= 0) return "-";
  char text[32];
  const char* against = goal.against == Goal::kFloor ? "floor" : goal.against == Goal::kMosquitto ? "mqtt" : "idle";
  std::snprintf(text, sizeof text, "<= %.1fx %s", goal.limit, against);
  return text;
}

// The word of a row's "met" column. A row where a side lost work fails ("lost"), with or without a goal; a goal
// is judged on the ratio printed for its comparison, and a goal whose ratio could not be had (a side that did
// not run) is not met. "-" for a row without goal or loss.
std::string Met(bench::Verdict& verdict, const std::string& what, const Goal& goal, const std::string& toFloor,
                const std::string& toMqtt, const std::string& toIdle, bool lost) {
  if (lost) return verdict.Row(what, false, true);
  if (goal.limit <= 0) return "-";
  const std::string& ratio = goal.against == Goal::kFloor ? toFloor : goal.against == Goal::kMosquitto ? toMqtt : toIdle;
  return verdict.Row(what, ratio != "-" && std::atof(ratio.c_str()) <= goal.limit);
}

void PrintRow(bench::Verdict& verdict, const std::string& what, const std::string& hub, const std::string& floor,
              const std::string& mqtt, const std::string& toFloor, const std::string& toMqtt, const Goal& goal = {},
              const std::string& toIdle = "-", bool lost = false) {
  std::printf("| %-40s | %10s | %10s | %10s | %10s | %13s | %14s | %4s |\n", what.c_str(), hub.c_str(),
              floor.c_str(), mqtt.c_str(), toFloor.c_str(), toMqtt.c_str(), GoalText(goal).c_str(),
              Met(verdict, what, goal, toFloor, toMqtt, toIdle, lost).c_str());
}

void PrintLatencyRow(bench::Verdict& verdict, const std::string& what, int64_t Stats::*field, const Stats& hub,
                     const Stats& floor, const Stats& mqtt, const Goal& goal = {}) {
  auto value = [&](const Stats& s) { return s.ran ? Micros(s.*field) : std::string("-"); };
  auto ratio = [&](const Stats& other) {
    bool valid = hub.ran && other.ran && hub.*field != kLost && other.*field != kLost;
    return Ratio(static_cast<double>(hub.*field), static_cast<double>(other.*field), valid);
  };
  const bool lost = hub.lost > 0 || floor.lost > 0 || mqtt.lost > 0;
  PrintRow(verdict, what, value(hub), value(floor), value(mqtt), ratio(floor), ratio(mqtt), goal, "-", lost);
}

void PrintMemoryRow(bench::Verdict& verdict, const std::string& what, long Results::*field, const Results& hub,
                    const Results& floor, const Results& mqtt, const Goal& goal) {
  auto mib = [&](const Results& r) -> std::string {
    if (r.*field < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(r.*field) / 1024.0);
    return text;
  };
  auto ratio = [&](const Results& other) {
    return Ratio(static_cast<double>(hub.*field), static_cast<double>(other.*field), hub.*field > 0);
  };
  std::string toIdle = Ratio(static_cast<double>(hub.*field), static_cast<double>(hub.idleKiB), hub.*field > 0);
  PrintRow(verdict, what, mib(hub), mib(floor), mib(mqtt), ratio(floor), ratio(mqtt), goal, toIdle);
}

// The median of each figure over the rounds (a lost share sorts last); the losses and notes of all rounds.
Results Median(const std::vector<Results>& rounds) {
  Results median;
  auto middle = [&](auto get) {
    std::vector<decltype(get(rounds.front()))> values;
    for (const Results& r : rounds) values.push_back(get(r));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (size_t k = 0; k < 3; ++k) {
    auto stats = [k](const Results& r) -> const Stats& { return k < 2 ? r.rtt[k] : r.fanout; };
    Stats& into = k < 2 ? median.rtt[k] : median.fanout;
    into.p50 = middle([&](const Results& r) { return stats(r).p50; });
    into.p99 = middle([&](const Results& r) { return stats(r).p99; });
    for (const Results& r : rounds) {
      into.ran = into.ran || stats(r).ran;
      into.lost += stats(r).lost;
      into.count += stats(r).count;
    }
  }
  median.rssKiB = middle([](const Results& r) { return r.rssKiB; });
  median.leftKiB = middle([](const Results& r) { return r.leftKiB; });
  for (const Results& r : rounds) {
    if (!r.note.empty()) median.note += r.note + "\n";
  }
  return median;
}

void PrintTable(bench::Verdict& verdict, const Results& hub, const Results& floor, const Results& mqtt,
                double seconds, int repeats, int clients, int rounds) {
  std::printf("| %-40s | %10s | %10s | %10s | %10s | %13s | %14s | %4s |\n", "scenario (median of rounds)", "hub",
              "floor", "mosquitto", "hub/floor", "hub/mosquitto", "goal", "met");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str(), std::string(12, '-').c_str(), std::string(12, '-').c_str(),
              std::string(15, '-').c_str(), std::string(16, '-').c_str(), std::string(6, '-').c_str());
  const char* labels[2][2] = {{"(a) round trip @ 1,000/s  p50 (us)", "(a) round trip @ 1,000/s  p99 (us)"},
                              {"(a) round trip @ 10,000/s p50 (us)", "(a) round trip @ 10,000/s p99 (us)"}};
  const Goal p50Goals[2] = {{Goal::kFloor, 1.5}, {Goal::kMosquitto, 1.0}};
  const Goal p99Goals[2] = {{}, {Goal::kMosquitto, 1.2}};
  for (size_t k = 0; k < 2; ++k) {
    PrintLatencyRow(verdict, labels[k][0], &Stats::p50, hub.rtt[k], floor.rtt[k], mqtt.rtt[k], p50Goals[k]);
    PrintLatencyRow(verdict, labels[k][1], &Stats::p99, hub.rtt[k], floor.rtt[k], mqtt.rtt[k], p99Goals[k]);
  }
  const std::string n = std::to_string(clients);
  PrintLatencyRow(verdict, "(b) fan-out to " + n + ", last  p50 (us)", &Stats::p50, hub.fanout, floor.fanout, mqtt.fanout,
                  {Goal::kMosquitto, 0.8});
  PrintLatencyRow(verdict, "(b) fan-out to " + n + ", last  p99 (us)", &Stats::p99, hub.fanout, floor.fanout, mqtt.fanout);
  PrintMemoryRow(verdict, "(c) resident, before any client (MiB)", &Results::idleKiB, hub, floor, mqtt,
                 {Goal::kMosquitto, 1.5});
  PrintMemoryRow(verdict, "(c) resident, " + n + " clients after traffic", &Results::rssKiB, hub, floor, mqtt,
                 {Goal::kMosquitto, 2.0});
  PrintMemoryRow(verdict, "(c) resident, the " + n + " clients left", &Results::leftKiB, hub, floor, mqtt,
                 {Goal::kOwnIdle, 1.5});
  std::printf("\n%d rounds, the sides in turn; (a) open loop, %.1f s per rate, latency from the scheduled send to\n"
              "the reply; (b) %d publications, from the send to the last arrival; (c) VmRSS of the relay before any\n"
              "client, with %d subscribers and the publisher connected after (a) and (b), and %d ms after they\n"
              "left. floor = a relay process of our own (for (a) from the asker through it to an answerer and back,\n"
              "as the hub's hops, in frames as long as the hub's); \"lost\" = no reply in %d ms.\n",
              rounds, seconds, repeats, clients, kSettleMs, kReplyWaitMs);
  for (const Results* r : {&hub, &floor, &mqtt}) {
    for (const Stats* s : {&r->rtt[0], &r->rtt[1], &r->fanout}) {
      if (s->lost > 0) {
        const char* who = r == &hub ? "hub" : r == &floor ? "floor" : "mosquitto";
        const char* what = s == &r->rtt[0] ? "(a) 1,000/s" : s == &r->rtt[1] ? "(a) 10,000/s" : "(b)";
        std::printf("%s %s: %d of %d lost\n", who, what, s->lost, s->count);
      }
    }
    if (!r->note.empty()) std::printf("%s", r->note.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--floor") return FloorMain();
  ::signal(SIGPIPE, SIG_IGN);
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  int repeats = argc > 2 ? std::atoi(argv[2]) : 50;
  int clients = argc > 3 ? std::atoi(argv[3]) : 100;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  if (seconds <= 0 || repeats <= 0 || clients <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_hub [seconds-per-rate] [fan-out-repeats] [clients] [rounds]\n");
    return bench::kExitUsage;
  }
  // A thousand clients of each side take more descriptors than the usual soft limit of 1,024, in this process
  // and in the relays it starts (which inherit the limit).
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  mosquitto_lib_init();
  // The three relays run for the whole run; their memory before any client is taken first.
  hub_testing::HubService hub;
  FloorProcess floor;
  Broker broker;
  if (!hub.Ready() || floor.port() <= 0 || !broker.ready()) {
    std::fprintf(stderr, "%s%s%s", hub.Ready() ? "" : ("hub: not ready: " + hub.Status() + "\n").c_str(),
                 floor.port() > 0 ? "" : "floor: the echo process did not start\n",
                 broker.ready() ? "" : "mosquitto: the broker did not start (is the package mosquitto installed?)\n");
    return 1;
  }
  const long idle[3] = {VmRssKiB(hub.Pid()), VmRssKiB(floor.pid()), VmRssKiB(broker.pid())};
  std::vector<Results> perSide[3];
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      int side = (round + turn) % 3;
      perSide[side].push_back(side == 0   ? HubRound(hub, round, seconds, repeats, clients)
                              : side == 1 ? FloorRound(floor, round, seconds, repeats, clients)
                                          : MosquittoRound(broker, round, seconds, repeats, clients));
    }
    const Results& h = perSide[0].back();
    const Results& f = perSide[1].back();
    const Results& m = perSide[2].back();
    auto ratio = [](int64_t a, int64_t b) { return a == kLost || b == kLost || b <= 0 ? 0.0 : double(a) / double(b); };
    std::fprintf(stderr, "round %d: 1,000/s p50 hub/floor %.2f; 10,000/s p50 hub/mqtt %.2f; fan-out p50 hub/mqtt %.2f\n",
                 round + 1, ratio(h.rtt[0].p50, f.rtt[0].p50), ratio(h.rtt[1].p50, m.rtt[1].p50),
                 ratio(h.fanout.p50, m.fanout.p50));
  }
  Results median[3];
  for (int side = 0; side < 3; ++side) {
    median[side] = Median(perSide[side]);
    median[side].idleKiB = idle[side];
  }
  bench::Verdict verdict;
  PrintTable(verdict, median[0], median[1], median[2], seconds, repeats, clients, rounds);
  for (const Results& side : median) {
    if (!side.note.empty()) verdict.Lost(side.note.substr(0, side.note.find('\n')));
  }
  mosquitto_lib_cleanup();
  return verdict.Finish();
}
