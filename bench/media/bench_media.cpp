// Calls of two soft phones on 127.0.0.1, each phone registered with its own scripted call-control server and
// playing and recording on clocked virtual devices: the server opens both receive channels and starts each
// phone towards the other. What the table shows per codec: the process's CPU time per call in % of one core,
// and the mouth-to-ear latency from A's virtual input to B's virtual output by the devices' clocks (p50, p95),
// beside a floor that moves the same 20 ms frames both ways between the same inputs and outputs by raw UDP, two
// threads a way at the audio threads' priority, through the same sound channels with the same buffers. The
// floor's receiver keeps the engine's rule: it takes every waiting frame and plays the oldest that is no more
// than the engine's backlog behind the newest, so that both shed the delay a stall builds up.
//
// A's input carries a short tone burst every 500 ms and silence between; the latency of a burst is the time
// from its first loud sample at A's input (the device clock when the buffer holding it was filled, less what
// follows it in the buffer) to its first loud sample at B's output (likewise, when the buffer was played). A
// side counts only if every burst of every call reached B. The floor and the two codecs run in rounds whose
// order turns; the table shows the medians of the rounds.
//   bench_media [calls] [seconds-per-side] [rounds]
// Everything runs in a private machine root; what the benchmark starts it stops.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Verdict.h"
#include "phoneproto/ZvLanko.h"
#include "phoneproto/media/RtpRxRing.h"
#include "phoneproto/media/SoundChannel.h"
#include "phoneproto/tests/event_recorder.h"
#include "platform/ptlib/thread.h"
#include "platform/sound/sound.h"
#include "testing/fixtures.h"
#include "testing/lanko/ScriptedLankoServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;
constexpr int kBytesPerMs = 16;
constexpr int kBurstEveryMs = 500;
constexpr int kBurstMs = 30;
constexpr int kLoud = 3000;              // a sample above this (in magnitude) is part of a burst
constexpr int kQuietBeforeOnset = 1600;  // 200 ms below it before a burst counts as a new one
constexpr int kPacketMs = 20;
constexpr int kFrameBytes = kPacketMs * kBytesPerMs;
constexpr int kDeviceBufferBytes = kPacketMs * 8;  // the soft phone's sound buffers: packet time x 8 bytes
constexpr int kDeviceBuffers = 8;                  // the soft phone's default count
constexpr double kGoalAddedMs = 60.0;
constexpr int kWaitMs = 15000;

// A device's loud onsets by its own clock, and what maps its clock onto the steady clock.
class OnsetWatch {
 public:
  void See(const uint8_t* data, size_t length, int64_t deviceMs) {
    const auto now = Clock::now();
    std::lock_guard hold(lock_);
    // The device's open, on the steady clock: the earliest that its hook calls allow.
    const Clock::time_point epoch = now - std::chrono::milliseconds(deviceMs);
    if (!haveEpoch_ || epoch < epoch_) epoch_ = epoch;
    haveEpoch_ = true;
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    const size_t count = length / 2;
    for (size_t i = 0; i < count; ++i) {
      if (std::abs(int(samples[i])) < kLoud) {
        ++quiet_;
        continue;
      }
      if (quiet_ >= kQuietBeforeOnset && active_)
        onsets_.push_back(double(deviceMs) - double(length - i * 2) / kBytesPerMs);
      quiet_ = 0;
    }
  }
  void SetActive(bool active) {
    std::lock_guard hold(lock_);
    active_ = active;
  }
  // The run of quiet samples goes on: a burst the window opens in is not a new one.
  void Clear() {
    std::lock_guard hold(lock_);
    onsets_.clear();
    haveEpoch_ = false;
  }
  // The onsets on the steady clock, in ms since base.
  std::vector<double> Onsets(Clock::time_point base) const {
    std::lock_guard hold(lock_);
    std::vector<double> out;
    const double offset = std::chrono::duration<double, std::milli>(epoch_ - base).count();
    for (double ms : onsets_) out.push_back(ms + offset);
    return out;
  }

 private:
  mutable std::mutex lock_;
  std::vector<double> onsets_;  // device-clock ms
  Clock::time_point epoch_;
  bool haveEpoch_ = false;
  bool active_ = false;
  size_t quiet_ = 0;
};

struct CallDevices {
  std::string micA, speakerA, micB, speakerB;
  OnsetWatch mouth, ear;
};

// Each mouth onset against the first ear onset after it and before the next burst; the number of mouth onsets
// that reached no ear.
size_t AddLatencies(const CallDevices& call, Clock::time_point base, std::vector<double>& out) {
  const auto mouth = call.mouth.Onsets(base);
  const auto ear = call.ear.Onsets(base);
  size_t missed = 0;
  for (double said : mouth) {
    const auto heard = std::lower_bound(ear.begin(), ear.end(), said);
    if (heard != ear.end() && *heard - said < kBurstEveryMs)
      out.push_back(*heard - said);
    else
      ++missed;
  }
  return missed;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
  return values[at];
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
  double cpuPerCallPercent = NAN;
  double p50 = NAN, p95 = NAN;
  size_t bursts = 0, missed = 0;
  bool ok = false;
};

// Measures the window in which every call runs: CPU of the whole process, latencies of every call. The ears
// listen one burst period longer, for the bursts said at the window's end.
Result Measure(std::vector<std::unique_ptr<CallDevices>>& calls, int seconds) {
  for (auto& call : calls) {
    call->mouth.Clear();
    call->ear.Clear();
    call->mouth.SetActive(true);
    call->ear.SetActive(true);
  }
  const auto base = Clock::now();
  const double cpuStart = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(Clock::now() - base).count();
  for (auto& call : calls) call->mouth.SetActive(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(kBurstEveryMs));
  for (auto& call : calls) call->ear.SetActive(false);
  Result result;
  std::vector<double> latencies;
  for (auto& call : calls) result.missed += AddLatencies(*call, base, latencies);
  result.cpuPerCallPercent = cpu / wall / double(calls.size()) * 100.0;
  result.p50 = Percentile(latencies, 50);
  result.p95 = Percentile(latencies, 95);
  result.bursts = latencies.size();
  result.ok = !latencies.empty() && result.missed == 0;
  return result;
}

// ---- the engine: two soft phones a call

struct PhoneRelease {
  void operator()(ZvLankoPhone* phone) const { phone->Release(); }
};

struct SoftPhone {
  SoftPhone() : server(Script()), phone(CreateZvLankoPhone(&events)) { phone->SetReadTimeout(0); }
  static testing_lanko::ServerScript Script() {
    testing_lanko::ServerScript script;
    script.lines = {{1, "2001", "Soft"}};
    return script;
  }
  testing_lanko::ScriptedLankoServer server;
  lanko_test::Recorder events;
  std::unique_ptr<ZvLankoPhone, PhoneRelease> phone;
};

Result RunEngine(std::vector<std::unique_ptr<CallDevices>>& calls, uint32_t code, int seconds) {
  std::vector<std::unique_ptr<SoftPhone>> a, b;
  for (auto& call : calls) {
    a.push_back(std::make_unique<SoftPhone>());
    b.push_back(std::make_unique<SoftPhone>());
    a.back()->phone->SetRecordDevice(call->micA.c_str());
    a.back()->phone->SetPlayDevice(call->speakerA.c_str());
    b.back()->phone->SetRecordDevice(call->micB.c_str());
    b.back()->phone->SetPlayDevice(call->speakerB.c_str());
  }
  // Registrations block for their answers: all at once.
  std::atomic<int> registered{0};
  {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < calls.size(); ++i)
      for (SoftPhone* p : {a[i].get(), b[i].get()})
        threads.emplace_back([p, &registered, i] {
          const std::string user = "SEP" + std::to_string(100000 + i);
          if (p->phone->ConnectToRouter("127.0.0.1", p->server.Port(), user.c_str(), "")) ++registered;
        });
    for (auto& t : threads) t.join();
  }
  if (registered != int(calls.size() * 2)) {
    std::fprintf(stderr, "only %d of %zu phones registered\n", registered.load(), calls.size() * 2);
    return {};
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    testing_lanko::ChannelAck ackA, ackB;
    if (!a[i]->server.SendOpenReceiveChannel(uint32_t(2 * i + 1), kPacketMs, code) ||
        !b[i]->server.SendOpenReceiveChannel(uint32_t(2 * i + 2), kPacketMs, code) ||
        !a[i]->server.WaitChannelAck(ackA, 1, kWaitMs) || !b[i]->server.WaitChannelAck(ackB, 1, kWaitMs) ||
        ackA.status != 0 || ackB.status != 0) {
      std::fprintf(stderr, "call %zu: no receive channel\n", i);
      return {};
    }
    if (!b[i]->server.SendStartMediaTransmission("127.0.0.1", uint16_t(ackA.port), code, kPacketMs) ||
        !a[i]->server.SendStartMediaTransmission("127.0.0.1", uint16_t(ackB.port), code, kPacketMs) ||
        !a[i]->events.WaitFor("MediaChannelReady", kWaitMs) || !b[i]->events.WaitFor("MediaChannelReady", kWaitMs)) {
      std::fprintf(stderr, "call %zu: no media\n", i);
      return {};
    }
  }
  // A first burst through every call before the window opens.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Result result = Measure(calls, seconds);
  for (auto& p : a) p->phone.reset();
  for (auto& p : b) p->phone.reset();
  return result;
}

// ---- the floor: the same frames by raw UDP between two threads

// A floor packet: the sender's sample count, then a 20 ms frame of PCM.
struct FloorPacket {
  uint32_t timestamp = 0;
  uint8_t pcm[kFrameBytes];
};

// The floor's receive side keeps the engine's receive ring's rule: each turn it takes every packet waiting,
// keeps at most as many as the ring holds, and hands out the oldest that is no more than the ring's backlog
// behind the newest.
class FloorRxQueue {
 public:
  explicit FloorRxQueue(int socket) : socket_(socket) {}
  // The next packet; false when the stop flag is up.
  bool Next(FloorPacket& out, const std::atomic<bool>& stop) {
    while (waiting_.empty()) {
      if (stop) return false;
      Receive(0);  // bounded by the socket's receive timeout
    }
    while (Receive(MSG_DONTWAIT)) {
    }
    const uint32_t newest = waiting_.back().timestamp;
    while (waiting_.size() > 1 && newest - waiting_.front().timestamp > RtpRxRing::kMaxBacklogUnits)
      waiting_.pop_front();
    out = waiting_.front();
    waiting_.pop_front();
    return true;
  }

 private:
  bool Receive(int flags) {
    FloorPacket packet;
    if (recv(socket_, &packet, sizeof packet, flags) != ssize_t(sizeof packet)) return false;
    if (waiting_.size() >= size_t(RtpRxRing::kFrames - 1)) waiting_.pop_front();
    waiting_.push_back(packet);
    return true;
  }
  int socket_;
  std::deque<FloorPacket> waiting_;
};

// One direction of a floor call: a thread reads 20 ms frames from an input and sends each by UDP to a thread
// that plays them on an output. Both threads run at the priority of the soft phone's audio threads.
class FloorPath {
 public:
  FloorPath(const std::string& input, const std::string& output) {
    mic_.Open(input, PSoundChannel::Recorder);
    speaker_.Open(output, PSoundChannel::Player);
    for (PSoundChannel* channel : {&mic_, &speaker_}) channel->SetBuffers(kDeviceBufferBytes, kDeviceBuffers);
    receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
    sender_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ok_ = mic_.IsOpen() && speaker_.IsOpen() && receiver_ >= 0 && sender_ >= 0 &&
          bind(receiver_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          getsockname(receiver_, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
          connect(sender_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The receiver looks at the stop flag at least this often.
    timeval timeout{0, 100000};
    if (ok_) setsockopt(receiver_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~FloorPath() {
    Stop();
    mic_.Close();
    speaker_.Close();
    if (receiver_ >= 0) close(receiver_);
    if (sender_ >= 0) close(sender_);
  }
  bool Start() {
    if (!ok_) return false;
    const platform::ThreadOptions audio{platform::ThreadPriority::Highest, 0};
    send_ = std::make_unique<platform::NamedThread>("FloorTx", audio, [this] {
      FloorPacket packet;
      while (!stop_ && mic_.Read(packet.pcm, kFrameBytes)) {
        if (send(sender_, &packet, sizeof packet, 0) != ssize_t(sizeof packet)) break;
        packet.timestamp += kFrameBytes / 2;
      }
    });
    receive_ = std::make_unique<platform::NamedThread>("FloorRx", audio, [this] {
      FloorRxQueue queue(receiver_);
      FloorPacket packet;
      while (queue.Next(packet, stop_))
        if (!speaker_.Write(packet.pcm, kFrameBytes)) break;
    });
    return send_->Started() && receive_->Started();
  }
  void Stop() {
    stop_ = true;
    send_.reset();  // each waits for its thread
    receive_.reset();
  }

 private:
  PSoundChannel mic_, speaker_;
  int receiver_ = -1, sender_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::unique_ptr<platform::NamedThread> send_, receive_;
};

// A floor call moves frames both ways on the four devices of the call, as the two phones do.
struct FloorCall {
  explicit FloorCall(const CallDevices& devices)
      : aToB(devices.micA, devices.speakerB), bToA(devices.micB, devices.speakerA) {}
  bool Start() { return aToB.Start() && bToA.Start(); }
  void Stop() {
    aToB.Stop();
    bToA.Stop();
  }
  FloorPath aToB, bToA;
};

Result RunFloor(std::vector<std::unique_ptr<CallDevices>>& calls, int seconds) {
  std::vector<std::unique_ptr<FloorCall>> floor;
  for (auto& call : calls) {
    floor.push_back(std::make_unique<FloorCall>(*call));
    if (!floor.back()->Start()) {
      std::fprintf(stderr, "floor: a device or socket did not open\n");
      return {};
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Result result = Measure(calls, seconds);
  for (auto& f : floor) f->Stop();
  return result;
}

// A burst of a pitch with its first harmonics every kBurstEveryMs, silence between.
bool WriteBursts(const std::string& path, int seconds) {
  std::vector<int16_t> samples(size_t(kRate) * size_t(seconds), 0);
  const size_t every = size_t(kRate) * kBurstEveryMs / 1000, burst = size_t(kRate) * kBurstMs / 1000;
  for (size_t start = 0; start + burst <= samples.size(); start += every)
    for (size_t i = 0; i < burst; ++i) {
      const double t = double(i) / kRate;
      samples[start + i] = int16_t(9000 * std::sin(2 * M_PI * 400 * t) + 4000 * std::sin(2 * M_PI * 800 * t) +
                                   2000 * std::sin(2 * M_PI * 1200 * t));
    }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  int callCount = 0, seconds = 0, rounds = 0;
  if (argc > 4 || !bench::CountArgument(argc, argv, 1, 1, 10, callCount) ||
      !bench::CountArgument(argc, argv, 2, 2, 10, seconds) || !bench::CountArgument(argc, argv, 3, 1, 3, rounds)) {
    std::fprintf(stderr,
                 "usage: bench_media [calls] [seconds-per-side] [rounds]\n"
                 "  calls at least 1 (10), seconds a side at least 2 (10), rounds at least 1 (3)\n");
    return bench::kExitUsage;
  }
  testing_support::TempRoot root;
  const std::string bursts = (root.path() / "bursts.raw").string();
  // Long enough for the set-up, the warm-up and the window of every run.
  if (!WriteBursts(bursts, (seconds + 20) * 3 * rounds + 60)) {
    std::fprintf(stderr, "cannot write %s\n", bursts.c_str());
    return 1;
  }
  std::vector<std::unique_ptr<CallDevices>> calls;
  std::vector<std::string> table;
  for (int i = 0; i < callCount; ++i) {
    auto call = std::make_unique<CallDevices>();
    const std::string n = std::to_string(i);
    call->micA = "MicA" + n;
    call->speakerA = "SpeakerA" + n;
    call->micB = "MicB" + n;
    call->speakerB = "SpeakerB" + n;
    table.push_back("in virtual " + call->micA + " source=" + bursts);
    table.push_back("out virtual " + call->speakerA);
    table.push_back("in virtual " + call->micB);
    table.push_back("out virtual " + call->speakerB);
    CallDevices* watched = call.get();
    platform::sound::SetCaptureHook(call->micA, [watched](const uint8_t* data, size_t length, int64_t ms) {
      watched->mouth.See(data, length, ms);
    });
    platform::sound::SetPlayHook(call->speakerB, [watched](const uint8_t* data, size_t length, int64_t ms) {
      watched->ear.See(data, length, ms);
    });
    calls.push_back(std::move(call));
  }
  platform::sound::WriteDeviceTable(table);

  std::printf("Soft phone media: %d calls of two phones, %d rounds of %d s a side, 20 ms packets, sound buffers "
              "%d x %d bytes\n", callCount, rounds, seconds, kDeviceBuffers, kDeviceBufferBytes);
  std::fflush(stdout);
  struct Codec {
    const char* name;
    uint32_t code;
    double cpuGoal;
  };
  const Codec codecs[] = {{"G.711 mu-law (code 4)", 4, 2.0}, {"G.729A (code 12)", 12, 3.0}};
  constexpr int kSides = 3;  // the floor, then the codecs
  std::vector<Result> results[kSides];
  std::vector<double> added50[2], added95[2];
  for (int r = 0; r < rounds; ++r) {
    Result round[kSides];
    for (int k = 0; k < kSides; ++k) {
      const int side = (k + r) % kSides;
      round[side] = side == 0 ? RunFloor(calls, seconds) : RunEngine(calls, codecs[side - 1].code, seconds);
      results[side].push_back(round[side]);
    }
    std::printf("round %d:", r + 1);
    for (int c = 0; c < 2; ++c) {
      added50[c].push_back(round[c + 1].p50 - round[0].p50);
      added95[c].push_back(round[c + 1].p95 - round[0].p95);
      std::printf(" %s added p95 %.1f ms (%zu/%zu bursts, floor %zu/%zu);", codecs[c].name, added95[c].back(),
                  round[c + 1].bursts, round[c + 1].bursts + round[c + 1].missed, round[0].bursts,
                  round[0].bursts + round[0].missed);
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  auto median = [](std::vector<double> values) { return Percentile(std::move(values), 50); };
  // A side's medians over the rounds; it counts only if no round of it lost a burst.
  auto summary = [&](const std::vector<Result>& runs) {
    Result out;
    std::vector<double> cpu, p50, p95;
    out.ok = true;
    for (const Result& run : runs) {
      cpu.push_back(run.cpuPerCallPercent);
      p50.push_back(run.p50);
      p95.push_back(run.p95);
      out.bursts += run.bursts;
      out.missed += run.missed;
      out.ok = out.ok && run.ok;
    }
    out.cpuPerCallPercent = median(cpu);
    out.p50 = median(p50);
    out.p95 = median(p95);
    return out;
  };
  const Result floor = summary(results[0]);
  std::printf("\n%-22s %-7s %10s %8s %8s %11s %11s %11s %s\n", "codec", "path", "CPU/call%", "p50 ms", "p95 ms",
              "bursts", "added p50", "added p95", "goals (added p95 <= 60 ms, CPU/call)");
  auto row = [](const char* codec, const char* path, const Result& r) {
    char bursts[32];
    std::snprintf(bursts, sizeof bursts, "%zu/%zu", r.bursts, r.bursts + r.missed);
    std::printf("%-22s %-7s %10.2f %8.1f %8.1f %11s", codec, path, r.cpuPerCallPercent, r.p50, r.p95, bursts);
  };
  bench::Verdict verdict;
  if (!floor.ok) verdict.Lost("floor");
  row("raw PCM by UDP", "floor", floor);
  std::printf("%s\n", floor.ok ? "" : "  bursts lost: the run does not count");
  for (int c = 0; c < 2; ++c) {
    const Result r = summary(results[c + 1]);
    const double a50 = median(added50[c]), a95 = median(added95[c]);
    const char* met = verdict.Row(codecs[c].name, a95 <= kGoalAddedMs && r.cpuPerCallPercent <= codecs[c].cpuGoal,
                                  !floor.ok || !r.ok);
    row(codecs[c].name, "engine", r);
    std::printf(" %11.1f %11.1f %s (CPU <= %.0f %%)%s\n", a50, a95, met, codecs[c].cpuGoal,
                r.ok ? "" : ", bursts lost: the run does not count");
  }
  std::printf("%d rounds, the sides in turn; medians of the rounds; added = engine minus floor in the same round\n",
              rounds);
  for (auto& call : calls) {
    platform::sound::SetCaptureHook(call->micA, nullptr);
    platform::sound::SetPlayHook(call->speakerB, nullptr);
  }
  return verdict.Finish();
}
